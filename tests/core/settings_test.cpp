// Settings file: defaults, names without letter case, value parsing, the
// recent-file list and toolbar positions, written back the way they were read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/ProgramFolder.h"
#include "core/Registry.h"
#include "core/Settings.h"
#include "core/Shortcut.h"

namespace vl {
namespace {

// Replaces the whole file on each call. Binary mode keeps the line ends exactly as the test spells
// them.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(SettingsTest, MissingFileGivesEveryDefault) {
    test::TempDir dir;
    Settings s(dir.File("Vellichorum.ini"));
    s.Load();
    EXPECT_EQ(s.Language, "English");
    EXPECT_EQ(s.HelpLanguage, "English");
    EXPECT_EQ(s.SkinName, "Default");
    EXPECT_TRUE(s.XPStyle);
    EXPECT_TRUE(s.FlatMenu);
    EXPECT_TRUE(s.GroupByInitial);
    EXPECT_TRUE(s.ConfirmUndo);
    EXPECT_TRUE(s.ConfirmDelete);
    EXPECT_FALSE(s.AutoLoad);
    EXPECT_FALSE(s.ShowIndexColumn);
    EXPECT_EQ(s.RecentFiles.Max(), 4);
    EXPECT_TRUE(s.RecentFiles.Items().empty());
    EXPECT_TRUE(s.ShowBirthday);
    EXPECT_EQ(s.BirthdayReminderDays, 365);
    EXPECT_DOUBLE_EQ(s.CallLogStorage, 3.0);
    EXPECT_EQ(s.DialAttempts, 3);
    EXPECT_EQ(s.RetryWait, 60);
    EXPECT_EQ(s.SendQueryInterval, 30);
    EXPECT_FALSE(s.Monitor);
    EXPECT_EQ(s.CoverFont, FaxFontSetting{});
    EXPECT_EQ(s.CoverFont.Name, "MS Sans Serif");
    EXPECT_EQ(s.HeaderFont.Size, 8);
    EXPECT_EQ(s.DialingMode, 1);
    EXPECT_EQ(s.DialingMethod, 0);
    // 16464 is 0x4000 + 0x50, Ctrl+P, and 16462 is 0x4000 + 0x4E, Ctrl+N. ShortcutTest below
    // checks the same two numbers against Qt's keys.
    EXPECT_EQ(s.ShortcutPrevious, 16464);
    EXPECT_EQ(s.ShortcutNext, 16462);
    EXPECT_EQ(s.Layout, WindowLayout{});
    EXPECT_EQ(s.Layout.FormX, 800);
    EXPECT_EQ(s.Layout.FormY, 640);
    EXPECT_EQ(s.Layout.ListX, 251);
    EXPECT_EQ(s.Layout.Col1, 110);
    EXPECT_EQ(s.Layout.Col2, 130);
    EXPECT_EQ(s.UserIdentity, TUser{});
    // The expected values come from the key table itself, so this loop checks that Load applies
    // the table's defaults, not what those defaults are.
    for (int i = 0; i < kToolbarButtonCount; ++i)
        EXPECT_EQ(s.ToolbarButtons[i], kToolbarButtonKeys[i].Default) << kToolbarButtonKeys[i].Key;
    EXPECT_FALSE(FileExists(s.FileName())) << "reading must not create the file";
}

TEST(SettingsTest, NamesIgnoreLetterCase) {
    test::TempDir dir;
    WriteText(dir.File("Vellichorum.ini"),
              "[preferences]\nautoload=1\nLANGUAGE=french\n[icones]\nstat=1\n[SIZE]\nformx=1024\n");
    Settings s(dir.File("Vellichorum.ini"));
    s.Load();
    EXPECT_TRUE(s.AutoLoad);
    EXPECT_EQ(s.Language, "french");
    EXPECT_EQ(s.HelpLanguage, "English") << "the help language compares letter for letter";
    // The button is asked for by its command name, but its key in the file is Stat in the section
    // Icones.
    EXPECT_TRUE(s.ToolbarButtonVisible("TBHistory"));
    EXPECT_EQ(s.Layout.FormX, 1024);

    // The dialog writes "Autoload", start-up reads "AutoLoad": one key.
    s.AutoLoad = false;
    // The section held two keys, autoload and LANGUAGE, and this call adds three others. A total
    // of 5 therefore means autoload was overwritten in place; a second spelling of it would make
    // 6.
    s.WriteFilesPage();
    Settings again(s.FileName());
    again.Load();
    EXPECT_FALSE(again.AutoLoad);
    EXPECT_EQ(IniFile(s.FileName()).ReadSection("Preferences").size(), 5u) << "no second AutoLoad key";
}

TEST(SettingsTest, ValueParsingRules) {
    struct Case {
        const char* value;
        int32_t integer;  // read with default 7
        bool boolean;     // read with default false
    };
    // The whole value has to be a number, decimal or with 0x in either case; "12abc" is not read
    // as 12 but falls back to the default 7. A boolean is the same number tested against zero, so
    // "2" is true, while text that is no number gives the boolean's own default.
    const Case cases[] = {
        {"0x10", 16, true}, {"0X1f", 31, true}, {"0x", 7, false}, {"12", 12, true},
        {"-5", -5, true},   {"abc", 7, false},  {"2", 2, true},   {"0", 0, false},
        {"", 7, false},     {"12abc", 7, false},
    };
    test::TempDir dir;
    const std::string file = dir.File("Vellichorum.ini");
    for (const Case& c : cases) {
        // The same text goes under both keys, so each row tests the integer and the boolean
        // reading of one value.
        WriteText(file, std::string("[Birthday]\nReminder=") + c.value + "\nShowBirthday=" + c.value + "\n");
        IniFile ini(file);
        EXPECT_EQ(ini.ReadInteger("Birthday", "Reminder", 7), c.integer) << c.value;
        EXPECT_EQ(ini.ReadBool("Birthday", "ShowBirthday", false), c.boolean) << c.value;
    }
    // The same rules seen through Load: the unreadable Reminder and Storage fall back to 365 and
    // 3.0, ShowBirthday=2 counts as true and Number=0x2 gives a maximum of 2.
    WriteText(file, "[Birthday]\nReminder=letters\nShowBirthday=2\n[History]\nStorage=abc\n[MRUList]\nNumber=0x2\n");
    Settings s(file);
    s.Load();
    EXPECT_EQ(s.BirthdayReminderDays, 365);
    EXPECT_TRUE(s.ShowBirthday);
    EXPECT_DOUBLE_EQ(s.CallLogStorage, 3.0);
    EXPECT_EQ(s.RecentFiles.Max(), 2);
}

TEST(SettingsTest, LongValuesComeBackCutTo2047) {
    test::TempDir dir;
    Settings s(dir.File("Vellichorum.ini"));
    // The lengths lie on both sides of the limit: 2046 and 2047 come back whole, 2048 loses one
    // character and 5000 is cut to 2047. Only the round trip is checked, not whether writing or
    // reading does the cutting.
    for (size_t length : {2046u, 2047u, 2048u, 5000u}) {
        s.SmtpHost = std::string(length, 'h');
        s.WriteMailFax();
        Settings read(s.FileName());
        read.Load();
        EXPECT_EQ(read.SmtpHost.size(), std::min<size_t>(length, 2047)) << length;
    }
}

TEST(SettingsTest, EveryOwnerWritesWhatLoadReads) {
    test::TempDir dir;
    Settings s(dir.File("Vellichorum.ini"));
    // The flags, numbers and names set from here on differ from the defaults wherever
    // MissingFileGivesEveryDefault checks them too. A value that is not written or not read back
    // then shows up as its default and fails the comparison.
    s.UserIdentity = {"Acme", "Ann", "1 Road", "75001", "IDF", "France", "0102", "0103", "ann@example.org"};
    s.SkinName = "Office";
    s.XPStyle = false;
    s.SetLanguage("French");
    s.ToolbarButtons.fill(true);
    // Index 23 is the button that ToolbarButtonVisible knows as TBHistory, which is checked by
    // name after reading back.
    s.ToolbarButtons[23] = false;  // Stat
    s.AutoLoad = true;
    s.BackupOnSave = true;
    s.LastUsed = true;
    s.StartupFileName = "/books/a.kxd";
    s.RecentFiles.SetMax(3);
    s.ShowTreeImages = true;
    s.Hottrack = true;
    s.ConfirmUndo = false;
    s.GroupByInitial = false;
    s.ShowIndexColumn = true;
    s.CheckBoxes = true;
    s.AdvScrollBars = true;
    s.DialingMode = 0;
    s.DialingMethod = 1;
    // Ctrl+Shift+P, and on the next line Alt+F1: 0x8000 is Alt, 0x4000 Ctrl, 0x2000 Shift, and the
    // low byte is the key.
    s.ShortcutPrevious = 0x4000 | 0x2000 | 'P';
    s.ShortcutNext = 0x8000 | 0x70;
    s.BirthdayReminderDays = 10;
    s.ShowBirthday = false;
    s.CallLogStorage = 2;
    s.SmtpHost = "smtp.example.org";
    s.StationId = "+33 1 02";
    s.DialPrefix = "0,";
    s.DialAttempts = 5;
    s.RetryWait = 90;
    s.Monitor = true;
    s.PrintOnReceive = true;
    s.SendQueryInterval = 45;
    s.EnhancedFonts = true;
    s.CoverFont = {"Arial", 12, true, true, false, true};
    s.HeaderFont = {"Courier", 9, false, false, true, false};
    s.ForwardFax = true;
    s.ForwardEMail = "fax@example.org";

    // Each call stores its own group of settings, all in one file and several of them in the same
    // Preferences section, so a writer must leave the keys of the others alone. A new setting
    // needs a value above, a writer here and a check after Load.
    s.WriteUser();
    s.WriteDisplay();
    s.WriteLanguage();
    s.WriteToolbarButtons();
    s.WriteFilesPage();
    s.WriteContactListPage(true);
    s.WriteModemPage();
    s.WriteShortcuts();
    s.WriteBirthday();
    s.WriteHistory();
    s.WriteMailFax();
    WindowLayout layout{true, 1000, 700, 300, 310, 120, 140, 70};
    // Passing true writes Col3 as well. Load takes it back only because WriteContactListPage(true)
    // has stored the Index column as shown.
    s.WriteWindowLayout(layout, true);

    Settings r(s.FileName());
    r.Load();
    EXPECT_EQ(r.UserIdentity, s.UserIdentity);
    EXPECT_EQ(r.SkinName, "Office");
    EXPECT_FALSE(r.XPStyle);
    EXPECT_EQ(r.Language, "French");
    // The help language is never set directly here. It follows the exact spelling "French",
    // whereas "french" in NamesIgnoreLetterCase gave English.
    EXPECT_EQ(r.HelpLanguage, "French");
    EXPECT_EQ(r.ToolbarButtons, s.ToolbarButtons);
    EXPECT_FALSE(r.ToolbarButtonVisible("TBHistory"));
    EXPECT_TRUE(r.AutoLoad);
    EXPECT_TRUE(r.BackupOnSave);
    EXPECT_TRUE(r.LastUsed);
    EXPECT_EQ(r.StartupFileName, "/books/a.kxd");
    EXPECT_EQ(r.RecentFiles.Max(), 3);
    EXPECT_TRUE(r.ShowTreeImages);
    EXPECT_TRUE(r.Hottrack);
    EXPECT_FALSE(r.ConfirmUndo);
    EXPECT_FALSE(r.GroupByInitial);
    EXPECT_TRUE(r.ShowIndexColumn);
    EXPECT_TRUE(r.CheckBoxes);
    EXPECT_TRUE(r.AdvScrollBars);
    EXPECT_EQ(r.DialingMode, 0);
    EXPECT_EQ(r.DialingMethod, 1);
    EXPECT_EQ(r.ShortcutPrevious, s.ShortcutPrevious);
    EXPECT_EQ(r.ShortcutNext, s.ShortcutNext);
    EXPECT_EQ(r.BirthdayReminderDays, 10);
    EXPECT_FALSE(r.ShowBirthday);
    EXPECT_DOUBLE_EQ(r.CallLogStorage, 2.0);
    EXPECT_EQ(r.SmtpHost, s.SmtpHost);
    EXPECT_EQ(r.StationId, s.StationId);
    EXPECT_EQ(r.DialPrefix, s.DialPrefix);
    EXPECT_EQ(r.DialAttempts, 5);
    EXPECT_EQ(r.RetryWait, 90);
    EXPECT_TRUE(r.Monitor);
    EXPECT_TRUE(r.PrintOnReceive);
    EXPECT_EQ(r.SendQueryInterval, 45);
    EXPECT_TRUE(r.EnhancedFonts);
    EXPECT_EQ(r.CoverFont, s.CoverFont);
    EXPECT_EQ(r.HeaderFont, s.HeaderFont);
    EXPECT_TRUE(r.ForwardFax);
    EXPECT_EQ(r.ForwardEMail, s.ForwardEMail);
    EXPECT_EQ(r.Layout, layout);
    // No field set above stands for this key, so one of the writers stores it by itself. The
    // default passed is false, so true can only come from the file.
    EXPECT_TRUE(IniFile(s.FileName()).ReadBool("Preferences", "CategoriesModified", false));
}

TEST(SettingsTest, IndexAndCol3AreWrittenOnlyWhenAsked) {
    test::TempDir dir;
    Settings s(dir.File("Vellichorum.ini"));
    // The false arguments here and in the next call leave out Index and Col3, even though the
    // other keys of both groups are written.
    s.WriteContactListPage(false);
    s.WriteWindowLayout(WindowLayout{}, false);
    IniFile ini(s.FileName());
    EXPECT_FALSE(ini.ValueExists("Preferences", "Index"));
    EXPECT_FALSE(ini.ValueExists("Size", "Col3"));

    // Col3 is read only while the Index column is shown.
    WriteText(s.FileName(), "[Size]\nCol3=99\n");
    s.Load();
    EXPECT_EQ(s.Layout.Col3, 60);
    // Same Col3 value as before, now with Index on: 99 is taken instead of the default 60.
    WriteText(s.FileName(), "[Preferences]\nIndex=1\n[Size]\nCol3=99\n");
    s.Load();
    EXPECT_EQ(s.Layout.Col3, 99);
}

TEST(SettingsTest, RecentFileListRules) {
    test::TempDir dir;
    const std::string file = dir.File("Vellichorum.ini");
    WriteText(file, "[MRUList]\nNumber=4\nMRU1=/a\nMRU2=\nMRU3=/c\nMRU4=/d\nMRU5=/e\n");
    Settings s(file);
    s.Load();
    EXPECT_EQ(s.RecentFiles.Items(), (std::vector<std::string>{"/a", "/c", "/d"})) << "empty values skipped, key 5 not read";

    s.RecentFiles.Add("/c");
    EXPECT_EQ(s.RecentFiles.Items(), (std::vector<std::string>{"/c", "/a", "/d"})) << "a known entry moves to the top";
    // The list is full at four entries. Adding /n gives /n, /c, /a, /d, and adding /m then pushes
    // out the oldest entry, /d.
    s.RecentFiles.Add("/n");
    s.RecentFiles.Add("/m");
    EXPECT_EQ(s.RecentFiles.Items(), (std::vector<std::string>{"/m", "/n", "/c", "/a"}));
    s.SaveRecentFiles();
    // This reader is used again after later saves, so the checks below rely on it seeing the
    // file's present content and not a copy taken here.
    IniFile ini(file);
    EXPECT_EQ(ini.ReadString("MRUList", "MRU1", ""), "/m");
    EXPECT_EQ(ini.ReadString("MRUList", "MRU4", ""), "/a");
    EXPECT_EQ(ini.ReadString("MRUList", "MRU5", ""), "/e") << "keys past the maximum are left alone";

    // Lowering the maximum to 2 and saving writes 1 and 2 and leaves 3 and 4.
    s.RecentFiles.SetMax(2);
    // Stores the new maximum as Number, which LoadRecentFiles reads again below. MRU3 and MRU4 are
    // still in the file then, but lie beyond the maximum of 2 and are not loaded.
    s.WriteFilesPage();
    s.SaveRecentFiles();
    EXPECT_EQ(ini.ReadString("MRUList", "MRU3", ""), "/c");
    s.LoadRecentFiles();
    EXPECT_EQ(s.RecentFiles.Items(), (std::vector<std::string>{"/m", "/n"}));

    // A shorter list deletes the keys it no longer fills.
    s.RecentFiles.Clear();
    s.RecentFiles.Add("/only");
    // With a maximum of 2 and one entry, MRU1 becomes /only and MRU2 is removed. Without the
    // removal the next load would bring back the old /n.
    s.SaveRecentFiles();
    EXPECT_FALSE(ini.ValueExists("MRUList", "MRU2"));

    // Number 0: nothing loaded, nothing deleted.
    WriteText(file, "[MRUList]\nNumber=0\nMRU1=/a\n");
    // Number is read anew here and replaces the maximum of 2. With 0, neither loading nor saving
    // touches an MRU key, so /a stays in the file.
    s.LoadRecentFiles();
    EXPECT_TRUE(s.RecentFiles.Items().empty());
    s.SaveRecentFiles();
    EXPECT_EQ(ini.ReadString("MRUList", "MRU1", ""), "/a");
}

// A huge Number is bounded (it once made the start-up read the file two thousand
// million times); a path holding a line break cannot change another key.
TEST(SettingsTest, RecentFileNumberIsBoundedAndPathsStayOneValue) {
    test::TempDir dir;
    const std::string file = dir.File("Vellichorum.ini");
    // 2147483647 is the largest 32-bit signed number. The 40 entries that follow are more than the
    // bound allows, so only the bound can end the list, at /b16.
    std::string text = "[Preferences]\nLanguage=French\n[MRUList]\nNumber=2147483647\n";
    for (int n = 1; n <= 40; ++n) text += "MRU" + std::to_string(n) + "=/b" + std::to_string(n) + "\n";
    WriteText(file, text);
    Settings s(file);
    s.Load();
    EXPECT_EQ(s.RecentFiles.Max(), RecentFileList::kMaxEntries);
    ASSERT_EQ(s.RecentFiles.Items().size(), static_cast<size_t>(RecentFileList::kMaxEntries));
    EXPECT_EQ(s.RecentFiles.Items().back(), "/b16");

    // Written as it is, this path would start a second Preferences section and set another
    // language. Each CR and each LF becomes one space instead, so "\r\n" leaves two spaces and the
    // lone "\n" one.
    s.RecentFiles.Add("/books/odd\r\n[Preferences]\r\nLanguage=Evil\n.kxd");
    s.SaveRecentFiles();
    Settings again(file);
    again.Load();
    EXPECT_EQ(again.Language, "French");
    EXPECT_EQ(again.RecentFiles.Items().front(), "/books/odd  [Preferences]  Language=Evil .kxd");
    // Still just the two sections of the original text, so the bracketed part of the path stayed
    // inside its value.
    EXPECT_EQ(IniFile(file).ReadSections(), (std::vector<std::string>{"Preferences", "MRUList"}));
}

TEST(SettingsTest, LoadFileRuleOfTheFilesPage) {
    struct Case {
        bool autoLoad, lastUsed;
        const char* expected;
    };
    const Case cases[] = {
        {true, true, "/open.kxd"},   // both on: the open book
        {true, false, "/box.kxd"},   // the file name box
        {false, false, "/open.kxd"}, // both off: the open book
        {false, true, "/old.kxd"},   // unchanged
    };
    // The three paths differ, so the result shows which argument was chosen. The rule is static
    // and needs no settings file.
    for (const Case& c : cases)
        EXPECT_EQ(Settings::ResolveLoadFile(c.autoLoad, c.lastUsed, "/box.kxd", "/open.kxd", "/old.kxd"), c.expected)
            << c.autoLoad << c.lastUsed;
}

TEST(SettingsTest, ToolbarPositionsRoundTripUnderTheirSection) {
    test::TempDir dir;
    Settings s(dir.File("Vellichorum.ini"));
    // Nothing has been written yet, so a toolbar without a section gets the default position.
    EXPECT_EQ(s.ReadToolbarPosition("TBToolbar"), ToolbarPosition{});
    ToolbarPosition floating;
    floating.Visible = false;
    floating.DockedTo = "";
    floating.LastDock = "Left";
    floating.FloatLeft = 40;
    floating.FloatTop = 50;
    floating.DockRow = 1;
    s.WriteToolbarPosition("TBToolbar", floating);
    EXPECT_EQ(s.ReadToolbarPosition("TBToolbar"), floating);
    // TBToolbar is the beginning of TBToolbarMenu, so this also shows that the section is found by
    // the full toolbar name.
    EXPECT_EQ(s.ReadToolbarPosition("TBToolbarMenu"), ToolbarPosition{});
    IniFile ini(s.FileName());
    EXPECT_TRUE(ini.SectionExists("PositionTBToolbar"));
    EXPECT_EQ(ini.ReadString("PositionTBToolbar", "LastDock", ""), "Left");
}

TEST(SettingsTest, RefusedWriteNamesTheFile) {
    // A folder in the file's place refuses the write even to root.
    test::TempDir dir;
    const std::string file = dir.File("Vellichorum.ini");
    std::filesystem::create_directory(file);
    Settings s(file);
    // Only ESettingsWriteError is caught; an exception of another type leaves the test body and
    // fails it. The message must contain the full path so that the user can tell which file
    // refused the write.
    try {
        s.WriteUser();
        FAIL() << "a write into a folder must fail";
    } catch (const ESettingsWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + file);
    }
}

TEST(ShortcutTest, NumbersAndKeyCombinations) {
    struct Case {
        int number;
        Qt::KeyboardModifiers mods;
        Qt::Key key;
    };
    // The low byte is a Windows virtual key code, and 0x2000, 0x4000 and 0x8000 add Shift, Ctrl
    // and Alt. Code 0x61 is the 1 on the number pad, which Qt tells apart from the upper row by
    // KeypadModifier.
    const Case cases[] = {
        {16464, Qt::ControlModifier, Qt::Key_P},
        {16462, Qt::ControlModifier, Qt::Key_N},
        {0x2000 | 0x70, Qt::ShiftModifier, Qt::Key_F1},
        {0x8000 | 0x4000 | 0x2000 | 'Z', Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z},
        {0x4000 | 0x2E, Qt::ControlModifier, Qt::Key_Delete},
        {0x4000 | '5', Qt::ControlModifier, Qt::Key_5},
        {0x61, Qt::KeypadModifier, Qt::Key_1},
        {0x8000 | 0x0D, Qt::AltModifier, Qt::Key_Return},
        {0xBC, Qt::NoModifier, Qt::Key_Comma},
    };
    for (const Case& c : cases) {
        std::optional<QKeyCombination> combination = ShortcutToKeyCombination(c.number);
        ASSERT_TRUE(combination) << c.number;
        EXPECT_EQ(combination->key(), c.key) << c.number;
        EXPECT_EQ(combination->keyboardModifiers(), c.mods) << c.number;
        // The way back must give the same number, so a shortcut survives being turned into a Qt
        // key and stored again.
        EXPECT_EQ(ShortcutFromKeyCombination(*combination), c.number) << c.number;
    }
    // 0 and 0x07 name no usable key, 0x1000 and 0x10000 are bits outside the key byte and the
    // three modifiers, and -1 has all of these bits set. Each gives an empty optional, not a
    // partly decoded key.
    for (int bad : {0, 0x07, 0x1000 | 'A', 0x10000 | 'A', -1})
        EXPECT_FALSE(ShortcutToKeyCombination(bad)) << bad;
    // The number has no bit for the Meta key, so such a combination is refused; dropping the
    // modifier would turn Meta+A into a plain A.
    EXPECT_FALSE(ShortcutFromKeyCombination(QKeyCombination(Qt::MetaModifier, Qt::Key_A)));
    EXPECT_FALSE(ShortcutFromKeyCombination(QKeyCombination(Qt::NoModifier, Qt::Key_VolumeUp)));
    // Enter and Return share the code 0x0D. This direction is not reversible, since 0x0D is turned
    // back into Key_Return.
    EXPECT_EQ(ShortcutFromKeyCombination(QKeyCombination(Qt::NoModifier, Qt::Key_Enter)), 0x0D);
}

TEST(ProgramFolderTest, HomeVariableAndNamesWithoutLetterCase) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "Languages");
    // The folder and file are spelled unlike the names asked for below, so the lookups have to
    // match without letter case and return the spelling found on the disk.
    WriteText(dir.File("Languages/ENGLISH.LANG"), "[Message]\n");
    std::filesystem::create_directory(dir.Path() / "HELP");

    ::setenv("VELLICHORUM_HOME", (dir.Path().string() + "/").c_str(), 1);
    // The variable was set with a slash at its end, which must be gone here, or names joined to
    // the folder would hold two.
    EXPECT_EQ(ProgramFolder(), dir.Path().string());
    EXPECT_EQ(SettingsFileName(), dir.File("Vellichorum.ini"));
    EXPECT_EQ(LanguageFileName("English"), dir.File("Languages/ENGLISH.LANG"));
    EXPECT_EQ(LanguageFileName("French"), dir.File("Languages/French.lang")) << "missing files keep the name asked for";
    EXPECT_EQ(HelpFileName("English"), dir.File("HELP/KestrowindEnglish.html")) << "the shipped HTML help";
    // An empty file is enough, as HelpFileName goes by the file's presence and not its content.
    WriteText(dir.File("HELP/kestrowindenglish.CHM"), "");
    EXPECT_EQ(HelpFileName("English"), dir.File("HELP/kestrowindenglish.CHM")) << "an installed compiled help wins";

    test::TempDir other;
    SetProgramFolder(other.Path().string());
    EXPECT_EQ(ProgramFolder(), other.Path().string()) << "a pinned folder wins over the variable";
    // An empty name removes the pin. The pin belongs to the whole process and would otherwise
    // reach later tests.
    SetProgramFolder("");
    ::unsetenv("VELLICHORUM_HOME");
    // With neither pin nor variable left, the folder of the running executable is used; on Linux
    // /proc/self/exe is a link to it.
    EXPECT_EQ(ProgramFolder(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

// What the program writes goes to the user's folders: the settings under
// $XDG_CONFIG_HOME/Vellichorum, the rest under $XDG_DATA_HOME/Vellichorum, both under
// the home folder's defaults without the variables, and both in $VELLICHORUM_HOME
// when that is set. A pinned program folder does not move them.
TEST(ProgramFolderTest, UserFoldersFollowTheXdgFoldersAndTheHomeVariable) {
    test::TempDir dir;
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // HOME is changed. The environment is shared by the whole process, so HOME is put back at the
    // end.
    const std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("VELLICHORUM_HOME");
    ::setenv("HOME", dir.File("home").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(UserConfigFolder(), dir.File("home/.config/Vellichorum"));
    EXPECT_EQ(UserDataFolder(), dir.File("home/.local/share/Vellichorum"));
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // ignored, as the XDG rules say
    EXPECT_EQ(UserConfigFolder(), dir.File("home/.config/Vellichorum"));

    ::setenv("XDG_CONFIG_HOME", dir.File("cfg/").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir.File("share").c_str(), 1);
    // Pinned to a folder of its own, so a user file that wrongly followed the program folder would
    // show up in the paths below.
    SetProgramFolder(dir.File("program"));
    EXPECT_EQ(UserConfigFolder(), dir.File("cfg/Vellichorum"));
    EXPECT_EQ(UserDataFolder(), dir.File("share/Vellichorum"));
    // Asking for the folder's name does not create it. This has to be checked before
    // SettingsFileName is called, since that call does create it.
    EXPECT_FALSE(std::filesystem::exists(dir.File("cfg/Vellichorum")));
    // The settings file: in the config folder, which a first start creates.
    EXPECT_EQ(SettingsFileName(), dir.File("cfg/Vellichorum/Vellichorum.ini"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("cfg/Vellichorum")));
    // A real write, to show that the settings land in the config folder and, by the next check,
    // not in the pinned program folder.
    EXPECT_TRUE(IniFile(SettingsFileName()).WriteString("Preferences", "Language", "French"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("program/Vellichorum.ini")));
    EXPECT_EQ(Registry::DefaultFileName(), dir.File("cfg/Vellichorum/registry.ini"));
    // Names inside the data folder are matched without letter case, as in the program folder.
    std::filesystem::create_directories(dir.File("share/Vellichorum/TEMPLATE"));
    // TEMPLATE exists and is used in its own spelling; a.vrt does not exist and keeps the name
    // asked for.
    EXPECT_EQ(UserPath("Template/a.vrt"), dir.File("share/Vellichorum/TEMPLATE/a.vrt"));
    EXPECT_EQ(UserPath("Default.fxi"), dir.File("share/Vellichorum/Default.fxi"));

    // A portable copy: one folder for everything.
    ::setenv("VELLICHORUM_HOME", dir.File("portable").c_str(), 1);
    // The XDG variables are still set here, so this shows that VELLICHORUM_HOME wins over them.
    // Its folder is used as it is, with no Vellichorum folder added below it.
    EXPECT_EQ(UserConfigFolder(), dir.File("portable"));
    EXPECT_EQ(UserDataFolder(), dir.File("portable"));
    EXPECT_EQ(SettingsFileName(), dir.File("portable/Vellichorum.ini"));
    // The modem choice lives beside the settings, there as everywhere.
    EXPECT_EQ(Registry::DefaultFileName(), dir.File("portable/registry.ini"));
    // A Registry made without a file name writes to DefaultFileName, so the file must appear in
    // the portable folder and not in the config folder that XDG_CONFIG_HOME still names.
    EXPECT_TRUE(Registry().WriteString(kModemClassKey, "AttachedTo", "COM3"));
    EXPECT_TRUE(std::filesystem::exists(dir.File("portable/registry.ini")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("cfg/Vellichorum/registry.ini")));
    // Once the pin is gone, the program folder follows the variable too, so all three folders are
    // the same one.
    SetProgramFolder("");
    EXPECT_EQ(ProgramFolder(), dir.File("portable"));

    ::unsetenv("VELLICHORUM_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", saved.c_str(), 1);
}

} // namespace
} // namespace vl
