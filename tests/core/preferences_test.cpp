// The Preferences dialog (offscreen): OK writes exactly the pages shown in that
// opening, Cancel nothing; the column, shortcut and LoadFile rules; the stored
// fax settings survive a machine without a modem; the call log is cleared.
#include "core/gui/PreferencesWindow.h"

#include "FieldTyping.h"
#include "QtTestApp.h"
#include "core/TempDir.h"

#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ProgramFolder.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace vl {
namespace {

// Gives each test its own program folder, settings file and language files, and records the
// dialog's messages and errors in lists. The member order matters: settings is initialised from
// dir, so dir must stay declared before it.
class PreferencesTest : public ::testing::Test {
protected:
    PreferencesTest()
    {
        // Qt needs its application object before any widget is built, so this comes before
        // everything else.
        test::App();
        SetProgramFolder(dir.Path().string());
        settingsFile = dir.File("Vellichorum.ini");
        std::filesystem::create_directory(dir.Path() / "languages");
        WriteFileAtomically(settingsFile, "[Preferences]\r\nLanguage=English\r\n");
        // These two files are what the Language page lists; LanguageChosenByAClick counts on
        // exactly two entries, with French second.
        WriteFileAtomically(dir.File("languages/English.lang"), "[Message]\r\n");
        WriteFileAtomically(dir.File("languages/French.lang"), "[Message]\r\n");
        hooks.OnMessage = [this](int n) { messages.push_back(n); };
        hooks.OnError = [this](const QString& text) { errors << text; };
        // The settings member is built before this constructor body writes the file, so its
        // content has to be loaded explicitly here.
        settings.Load();
    }
    // The program folder is set outside the fixture object, so it is put back to empty before the
    // temporary directory goes away.
    ~PreferencesTest() override { SetProgramFolder(""); }

    // Calls FormShow directly, so the opening logic runs without a visible window; tests that need
    // focus or real clicks call show() themselves. The tests set up hooks and settings before
    // calling this.
    std::unique_ptr<TFPreference> Open()
    {
        auto dialog = std::make_unique<TFPreference>(settings, hooks);
        dialog->FormShow();
        return dialog;
    }
    std::string FileText() const { return ReadWholeFile(settingsFile); }
    // Opens the file anew on each call, so the answer reflects what is on disk at that moment.
    bool Has(const char* section, const char* key) const { return IniFile(settingsFile).ValueExists(section, key); }

    test::TempDir dir;
    std::string settingsFile;
    Settings settings{dir.File("Vellichorum.ini")};
    PreferencesHooks hooks;
    std::vector<int> messages;
    QStringList errors;
};

TEST_F(PreferencesTest, OkAtOnceWritesUserAndMailPagesOnly)
{
    auto dialog = Open();
    EXPECT_TRUE(dialog->PageVisited[TFPreference::pgUser]);
    // Opening marks the Mail page as visited along with the User page, although only the User page
    // is current. That is why an immediate OK writes the keys of both.
    EXPECT_TRUE(dialog->PageVisited[TFPreference::pgMail]);
    EXPECT_EQ(dialog->CurrentPage(), TFPreference::pgUser);
    dialog->EName->setText(QStringLiteral("Ren\u00E9e"));
    dialog->ESmtp->setText(QStringLiteral("127.0.0.1"));
    dialog->CorelButtonOkClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    IniFile ini(settingsFile);
    // The accented letter is stored as the single byte E9. The literal is split in two because a
    // hex escape takes in all hex digits after it, and the final "e" is one.
    EXPECT_EQ(ini.ReadString("User", "Name", "?"), "Ren\xE9" "e");
    EXPECT_TRUE(Has("User", "EMail"));
    EXPECT_EQ(ini.ReadString("MailFax", "Smtp", "?"), "127.0.0.1");
    for (const char* key : {"StationId", "DialAttempts", "RetryWait", "Monitor", "PrintOnReceive",
                            "SendQueryInterval", "EnhancedFonts", "CoverFontName", "HeaderFontStrikeOut",
                            "ForwardFax", "ForwardEMail"})
        EXPECT_TRUE(Has("MailFax", key)) << key;
    // These sections belong to pages not shown in this opening. The file had only the Language key
    // beforehand, so one of them appearing would mean that OK wrote too much.
    for (const char* section : {"Display", "Icones", "MRUList", "Birthday", "History"})
        EXPECT_FALSE(ini.SectionExists(section)) << section;
    for (const char* key : {"Autoload", "Backup", "LoadFile", "Checkbox", "Index", "DialingMode",
                            "ShortcutNext"})
        EXPECT_FALSE(Has("Preferences", key)) << key;
    EXPECT_TRUE(messages.empty());
}

TEST_F(PreferencesTest, EachPageWritesOnlyInTheOpeningThatShowedIt)
{
    {
        // The inner block destroys the first dialog before the second is opened, so no visited
        // page can carry over.
        auto dialog = Open();
        dialog->ShowPage(TFPreference::pgAnniversaire);
        dialog->JvIntegerEdit1->setValue(30);
        dialog->CBRemind->setChecked(false);
        dialog->ShowPage(TFPreference::pgHistory);
        dialog->JvSpinEdit2->setValue(2);
        dialog->CorelButtonOkClick();
    }
    IniFile ini(settingsFile);
    EXPECT_EQ(ini.ReadInteger("Birthday", "Reminder", 0), 30);
    // The fallback is the opposite of the expected value, so a key that was never written fails
    // the check too. Other reads in these tests choose their fallback in the same way.
    EXPECT_FALSE(ini.ReadBool("Birthday", "ShowBirthday", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("History", "Storage", 0), 2.0);
    // OK updates the settings in memory as well as the file.
    EXPECT_EQ(settings.BirthdayReminderDays, 30);
    EXPECT_FALSE(ini.SectionExists("Display"));

    // The next opening does not show the Birthday page: a value changed in memory
    // meanwhile is not written by its OK.
    settings.BirthdayReminderDays = 5;
    {
        // Memory now holds 5 and the file 30. Only the Display page is added in this opening, so
        // the file must still say 30 after OK.
        auto dialog = Open();
        dialog->ShowPage(TFPreference::pgAffichage);
        dialog->CorelButtonOkClick();
    }
    EXPECT_EQ(ini.ReadInteger("Birthday", "Reminder", 0), 30);
    // The same IniFile object saw no Display section earlier, so finding the value now shows that
    // it picks up writes made after it was constructed.
    EXPECT_EQ(ini.ReadString("Display", "Skin", "?"), "Default");
}

TEST_F(PreferencesTest, CancelWritesNothingButBackupActsAtOnce)
{
    const std::string before = FileText();
    auto dialog = Open();
    // Visiting every page makes each one eligible for writing, so the unchanged file below is due
    // to Cancel and not to pages that were never shown.
    for (int page = 0; page < TFPreference::kPageCount; ++page)
        dialog->ShowPage(static_cast<TFPreference::Page>(page));
    dialog->CbBackup->setChecked(true);
    // Changing a check box from code does not emit its clicked signal, so the handler is called by
    // hand. It changes BackupOnSave in memory at once, and Cancel does not take that back.
    dialog->CbBackupClick();
    dialog->EName->setText(QStringLiteral("Nobody"));
    dialog->CorelButtonCancelClick();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(FileText(), before);
    EXPECT_TRUE(settings.BackupOnSave);
    EXPECT_EQ(settings.UserIdentity.Name, "");
}

TEST_F(PreferencesTest, TypedValuesSurviveAVisitToAnotherPage)
{
    auto dialog = Open();
    dialog->EName->setText(QStringLiteral("Kept"));
    dialog->ShowPage(TFPreference::pgModem);
    // Coming back to a page must not fill its fields from the settings again, or the typed name
    // would be lost.
    dialog->ShowPage(TFPreference::pgUser);
    EXPECT_EQ(dialog->EName->text(), "Kept");
}

TEST_F(PreferencesTest, WithoutModemTheStoredFaxSettingsAreKept)
{
    WriteFileAtomically(settingsFile,
                        "[MailFax]\r\nMonitor=1\r\nPrintOnReceive=1\r\nSendQueryInterval=45\r\nEnhancedFonts=1\r\n"
                        "ForwardFax=1\r\nForwardEMail=me@example.com\r\nStationId=OLD\r\n");
    // The file has just been replaced as a whole, and the dialog works from the settings in
    // memory, so they are reloaded before it opens.
    settings.Load();
    hooks.ModemFound = false;
    auto dialog = Open();
    // Without a modem these controls are disabled but still filled with the stored values. OK can
    // then write them back unchanged instead of overwriting them with defaults.
    EXPECT_FALSE(dialog->CBMonitor->isEnabled());
    EXPECT_FALSE(dialog->EForwardEMail->isEnabled());
    EXPECT_EQ(dialog->EForwardEMail->text(), "me@example.com");
    dialog->EStationId->setText(QStringLiteral("NEW"));
    dialog->CorelButtonOkClick();

    IniFile ini(settingsFile);
    EXPECT_TRUE(ini.ReadBool("MailFax", "Monitor", false));
    EXPECT_TRUE(ini.ReadBool("MailFax", "PrintOnReceive", false));
    EXPECT_EQ(ini.ReadInteger("MailFax", "SendQueryInterval", 0), 45);
    EXPECT_TRUE(ini.ReadBool("MailFax", "EnhancedFonts", false));
    EXPECT_TRUE(ini.ReadBool("MailFax", "ForwardFax", false));
    EXPECT_EQ(ini.ReadString("MailFax", "ForwardEMail", ""), "me@example.com");
    // The station identifier can be changed without a modem, unlike the values checked above: OLD
    // is replaced by NEW.
    EXPECT_EQ(ini.ReadString("MailFax", "StationId", ""), "NEW");
}

// The dial prefix goes before every fax number, and a modem skips a "+" (it
// would call a national number of someone else) and every other character it
// cannot dial: one typed or pasted there is refused with a message at the field
// that names the dial prefix, said without taking the keys typed after it (no
// message box), and one already in the settings (from an earlier version) keeps
// OK from writing anything until it is mended.
TEST_F(PreferencesTest, TheDialPrefixRefusesAPlus)
{
    QStringList boxes;
    // The handler keeps a reference to the local list, so the end of the test installs an empty
    // one before that list is destroyed.
    SetMessageBoxHandler([&boxes](QWidget*, const QString& text) { boxes << text; });
    const QString noPlus = UiQText(kTxtDialPrefixNoPlus);
    EXPECT_TRUE(noPlus.startsWith("The dial prefix")) << noPlus.toStdString();
    {
        auto dialog = Open();
        dialog->ShowPage(TFPreference::pgMail);
        dialog->show();
        QLineEdit* prefix = dialog->EPrefix;
        prefix->setFocus();
        // Counts the messages shown at the field and keeps the text and area of the current one.
        // Reset clears the count, so each refusal is checked on its own.
        test::FieldMessageWatch message(prefix);
        // A refusal leaves `kept` and says the message once; it stays up.
        auto expectRefused = [&](const QString& kept) {
            EXPECT_EQ(prefix->text(), kept);
            EXPECT_EQ(message.Shown(), 1);
            EXPECT_EQ(message.Text(), noPlus);
            message.Reset();
        };
        // Typed at normal speed, the "1" after the "+" goes in.
        test::TypeKeyByKey(prefix, "+1");
        expectRefused("1");
        test::PasteWithKeys(prefix, "+44");
        // A paste is taken whole or not at all: "+44" is not trimmed to "44", and the field keeps
        // its "1".
        expectRefused("1");
        // Look-alikes of "+", characters beyond ASCII (the code page's own too)
        // and letters the modem does not dial are refused the same way.
        const struct {
            const char* what;
            QString typed;
        } refused[] = {
            {"full-width plus", QString(QChar(0xFF0B))},     {"small plus", QString(QChar(0xFE62))},
            {"superscript plus", QString(QChar(0x207A))},    {"subscript plus", QString(QChar(0x208A))},
            {"a character of the code page", QStringLiteral("\u00E9")},
            {"a character the code page cannot hold", QString(QChar(0x4E00))},
            {"a letter", QStringLiteral("x")},               {"a semicolon", QStringLiteral(";")},
        };
        for (const auto& c : refused) {
            SCOPED_TRACE(c.what);
            // The refused key is dropped and the "2" after it still goes in, so "1" becomes "12".
            // The backspace below returns to "1" for the paste, where even the valid "0" is
            // refused with its neighbour.
            test::TypeKeyByKey(prefix, c.typed + "2");
            expectRefused("12");
            prefix->backspace();
            test::PasteWithKeys(prefix, "0" + c.typed);
            expectRefused("1");
        }
        // What the modem dials, and the reader's blanks and punctuation, go in.
        test::TypeKeyByKey(prefix, "w,9 (0)-./*#");
        EXPECT_EQ(prefix->text(), "1w,9 (0)-./*#");
        // expectRefused reset the count after the last refusal, so zero here means that none of
        // these characters raised a message.
        EXPECT_EQ(message.Shown(), 0);
        // No longer than the fax server keeps: the key or the paste that
        // would pass it is refused and said, never cut when it is saved.
        const QString tooLong = UiQText(kTxtDialPrefixTooLong, {"40"});
        EXPECT_TRUE(tooLong.startsWith("The dial prefix can hold at most 40 characters")) << tooLong.toStdString();
        prefix->setText("");
        // Forty zeros fill the field to its limit, and the "1" typed after them is the 41st
        // character, the only one refused.
        test::TypeKeyByKey(prefix, QString(40, u'0') + "1");
        EXPECT_EQ(prefix->text(), QString(40, u'0'));
        EXPECT_EQ(message.Shown(), 1);
        EXPECT_EQ(message.Text(), tooLong);
        message.Reset();
        prefix->setText(QString(35, u'0'));
        // The paste has 6 characters, blank included, and 35 + 6 = 41 is one over the limit. The
        // whole paste is refused and not cut to the 5 that would fit.
        test::PasteWithKeys(prefix, "00 (0)");
        EXPECT_EQ(prefix->text(), QString(35, u'0'));
        EXPECT_EQ(message.Shown(), 1);
        EXPECT_EQ(message.Text(), tooLong);
        message.Reset();
        prefix->setText("1");
        // All refusals so far were shown at the field; none went through the message box handler.
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
        dialog->CorelButtonOkClick();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(IniFile(settingsFile).ReadString("MailFax", "DialPrefix", "?"), "1");
    }

    WriteFileAtomically(settingsFile, "[MailFax]\r\nDialPrefix=+1\r\nStationId=OLD\r\n");
    settings.Load();
    auto dialog = Open();
    dialog->show();
    // Loading from the settings does not go through the check on typed keys, so the stored "+1" is
    // displayed as it stands.
    EXPECT_EQ(dialog->EPrefix->text(), "+1");
    dialog->EStationId->setText(QStringLiteral("NEW"));
    // Leaves the Mail page on purpose, so the check below can show that the refused OK brings the
    // user back to the page with the bad field.
    dialog->ShowPage(TFPreference::pgUser);
    dialog->CorelButtonOkClick();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(errors, QStringList({noPlus}));
    EXPECT_EQ(dialog->CurrentPage(), TFPreference::pgMail);
    EXPECT_EQ(IniFile(settingsFile).ReadString("MailFax", "DialPrefix", "?"), "+1");
    // The station identifier was valid, yet it is not written either, and neither is the User
    // page: one bad prefix stops the whole OK before the first write.
    EXPECT_EQ(IniFile(settingsFile).ReadString("MailFax", "StationId", "?"), "OLD");
    EXPECT_FALSE(Has("User", "Name"));
    // The "+" that was there can be mended in place.
    dialog->EPrefix->setFocus();
    // Position 1 is right behind the "+", so the backspace removes it and leaves "1" with the
    // cursor in front. Typing "001" there gives "0011".
    dialog->EPrefix->setCursorPosition(1);
    QTest::keyClick(dialog->EPrefix, Qt::Key_Backspace);
    QTest::keyClicks(dialog->EPrefix, "001");
    EXPECT_EQ(dialog->EPrefix->text(), "0011");
    dialog->CorelButtonOkClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(IniFile(settingsFile).ReadString("MailFax", "DialPrefix", "?"), "0011");
    SetMessageBoxHandler({});
}

// The dial prefix's message is in the way of none of the fields under it
// ("Dial attempts", "Seconds between attempts"): a click on each of them,
// where the message lies over it, reaches it and ends the message. A screen
// reader walking the window's accessibility tree finds the message as the
// prefix field's description while it shows, and the field's own after it.
TEST_F(PreferencesTest, TheDialPrefixsMessageIsInTheWayOfNothingAndIsReadAtTheField)
{
    const QString noPlus = UiQText(kTxtDialPrefixNoPlus);
    auto dialog = Open();
    dialog->ShowPage(TFPreference::pgMail);
    dialog->show();
    // The message area and the click below depend on the real layout, so the window must be on
    // screen before either is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QLineEdit* prefix = dialog->EPrefix;
    for (QSpinBox* below : {dialog->SEDialAttempts, dialog->SERetryWait}) {
        SCOPED_TRACE(below->objectName().toStdString());
        // The click in the previous round went to another field, so the focus is put back on the
        // prefix before typing.
        prefix->setFocus();
        test::FieldMessageWatch message(prefix);
        test::TypeKeyByKey(prefix, "+");
        ASSERT_EQ(message.Text().toStdString(), noPlus.toStdString());
        EXPECT_EQ(test::DescriptionReadAt(prefix).toStdString(), noPlus.toStdString());
        // The window has no free room at the field: the message lies over
        // the field under it, and lets the click through.
        const QRect whole(below->mapTo(dialog.get(), QPoint(0, 0)), below->size());
        // Without an overlap the click would prove nothing about the message letting it through,
        // so the test stops here.
        ASSERT_TRUE(whole.intersects(message.Area()));
        EXPECT_TRUE(test::ClickReaches(dialog.get(), below, message.Area()));
        // The click ends the message, and the description read by a screen reader goes with it,
        // back to the field's own, which is empty.
        EXPECT_EQ(message.Text().toStdString(), "");
        EXPECT_EQ(test::DescriptionReadAt(prefix).toStdString(), "");
    }
}

// A fax server whose serial port is taken by another program.
class BusyPortServer : public PreferencesFaxServer {
public:
    std::string StationID() const override { return station; }
    // Keeps at most 20 characters, so the server can hold a shorter identifier than the one typed
    // in the dialog.
    void SetStationID(const std::string& v) override { station = v.substr(0, 20); }
    std::string DialPrefix() const override { return ""; }
    void SetDialPrefix(const std::string&) override {}
    int DialAttempts() const override { return 3; }
    void SetDialAttempts(int) override {}
    int DialRetryWait() const override { return 60; }
    void SetDialRetryWait(int) override {}
    bool MonitorIncoming() const override { return false; }
    // Reports whether the request succeeded: switching monitoring on fails because the port is
    // busy, switching it off succeeds.
    bool SetMonitorIncoming(bool v) override { return !v; }
    bool PrintOnReceive() const override { return false; }
    void SetPrintOnReceive(bool) override {}  // no fax printer
    int SendQueryInterval() const override { return 30; }
    void SetSendQueryInterval(int) override {}
    bool EnhTextEnabled() const override { return enh; }
    void SetEnhTextEnabled(bool v) override { enh = v; }
    FaxFontSetting EnhFont() const override { return cover; }
    // Remembers the font, so a test can see when the dialog passed it on.
    void SetEnhFont(const FaxFontSetting& f) override { cover = f; }
    FaxFontSetting EnhHeaderFont() const override { return {}; }
    void SetEnhHeaderFont(const FaxFontSetting&) override {}
    std::string station;
    bool enh = false;
    FaxFontSetting cover;
};

TEST_F(PreferencesTest, MonitorRefusedByABusyPortIsWrittenOff)
{
    BusyPortServer server;
    // The hook holds a plain pointer to a local object. The server is declared before the dialog,
    // so it is destroyed after it.
    hooks.FaxServer = &server;
    // Stands in for the font chooser and returns a fixed choice, so no modal window waits for
    // input.
    hooks.ChooseFont = [](const QFont&) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(12);
        font.setBold(true);
        return std::optional<QFont>(font);
    };
    auto dialog = Open();
    dialog->CBMonitor->setChecked(true);
    dialog->CBPrintOnReceive->setChecked(true);
    dialog->EStationId->setText(QStringLiteral("123456789012345678901234"));
    dialog->btnCoverFontClick();
    EXPECT_EQ(server.cover.Name, "DejaVu Sans");  // at once, before OK
    dialog->CorelButtonOkClick();

    // The refused monitor request gives exactly one message, and the box is unchecked again so
    // that it agrees with what is written.
    EXPECT_EQ(messages, std::vector<int>{17});
    EXPECT_FALSE(dialog->CBMonitor->isChecked());
    IniFile ini(settingsFile);
    EXPECT_FALSE(ini.ReadBool("MailFax", "Monitor", true));
    // The box was checked, but this server still reports false after being set, and false is what
    // ends up in the file.
    EXPECT_FALSE(ini.ReadBool("MailFax", "PrintOnReceive", true));
    // The file gets all 24 typed characters although the server kept only the first 20, so the
    // stored value is the typed one and not the server's.
    EXPECT_EQ(ini.ReadString("MailFax", "StationId", ""), "123456789012345678901234");
    EXPECT_EQ(server.station, "12345678901234567890");
    EXPECT_EQ(ini.ReadString("MailFax", "CoverFontName", ""), "DejaVu Sans");
    EXPECT_EQ(ini.ReadInteger("MailFax", "CoverFontSize", 0), 12);
    EXPECT_TRUE(ini.ReadBool("MailFax", "CoverFontBold", false));
}

TEST(PreferencesColumnsTest, IndexAndCheckBoxRules)
{
    struct Case {
        const char* what;
        // The index column takes its 60 from the second column (130 - 60 = 70). If that is too
        // narrow, at 35, the first one pays (110 - 60 = 50), and if both are narrow neither
        // changes. A second column of 50 still pays but stops at 0. Check boxes move 20 from the
        // second column to the first, and back when switched off.
        TreeColumns before;
        bool index;      // true: index rule, else check box rule
        bool on;
        TreeColumns after;
    } cases[] = {
        {"index on", {110, 130, 60, false}, true, true, {110, 70, 60, true}},
        {"index off", {110, 70, 60, true}, true, false, {110, 130, 60, false}},
        {"index on, narrow second column", {110, 35, 60, false}, true, true, {50, 35, 60, true}},
        {"index on, both narrow", {30, 35, 0, false}, true, true, {30, 35, 60, true}},
        {"index on, column of 50 stops at 0", {30, 50, 60, false}, true, true, {30, 0, 60, true}},
        {"check boxes on", {110, 130, 60, false}, false, true, {130, 110, 60, false}},
        {"check boxes off", {130, 110, 60, false}, false, false, {110, 130, 60, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rules change the columns in place, so each case works on a copy and leaves the table
        // alone.
        TreeColumns columns = c.before;
        if (c.index)
            ApplyIndexColumnRule(columns, c.on);
        else
            ApplyCheckBoxColumnRule(columns, c.on);
        EXPECT_EQ(columns, c.after);
    }
}

TEST_F(PreferencesTest, ContactListPageAppliesColumnsAndShortcuts)
{
    TreeColumns applied;
    int expandAll = 0;
    // Supplies the current widths of the tree, which the index rule starts from when OK is
    // clicked: 130 - 60 leaves 70 for the second column.
    hooks.GetTreeColumns = [] { return TreeColumns{110, 130, 60, false}; };
    hooks.OnApplyContactTree = [&](const PreferencesTreeLook& o) { applied = o.Columns; };
    hooks.OnExpandAll = [&] { ++expandAll; };
    auto dialog = Open();
    dialog->ShowPage(TFPreference::pgListe);
    dialog->CBIndex->setChecked(true);
    // Switching grouping off is expected to expand the tree, and the counter checks that this
    // happens only once.
    dialog->CBGroup->setChecked(false);
    // F5 alone and Shift+F5 both become Ctrl+F5; Alt+F5 stays.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(dialog->JvHotKeyPrevious, &f5);
    QKeyEvent shiftF6(QEvent::KeyPress, Qt::Key_F6, Qt::ShiftModifier);
    QApplication::sendEvent(dialog->JvHotKeyNext, &shiftF6);
    // The stored number combines the Ctrl flag 0x4000 with the key code, 0x74 for F5 and 0x75 for
    // F6. For F6 the Shift that was pressed is replaced by Ctrl.
    EXPECT_EQ(dialog->JvHotKeyPrevious->Shortcut(), 0x4000 | 0x74);
    EXPECT_EQ(dialog->JvHotKeyNext->Shortcut(), 0x4000 | 0x75);
    EXPECT_EQ(HotKeyEdit::WithCtrlRule(QKeyCombination(Qt::AltModifier, Qt::Key_F5)),
              QKeyCombination(Qt::AltModifier, Qt::Key_F5));
    dialog->CorelButtonOkClick();

    EXPECT_EQ(applied, (TreeColumns{110, 70, 60, true}));
    EXPECT_EQ(expandAll, 1);
    IniFile ini(settingsFile);
    EXPECT_TRUE(ini.ReadBool("Preferences", "Index", false));
    EXPECT_FALSE(ini.ReadBool("Preferences", "Group", true));
    EXPECT_EQ(ini.ReadInteger("Preferences", "ShortcutPrevious", 0), 0x4074);
    EXPECT_EQ(ini.ReadInteger("Preferences", "ShortcutNext", 0), 0x4075);

    // Index unchanged in the next opening: the key is not written again.
    WriteFileAtomically(settingsFile, "");
    auto again = Open();
    again->ShowPage(TFPreference::pgListe);
    again->CorelButtonOkClick();
    // Index is still on in memory, so this OK sees no change and skips the key even though the
    // file is now empty. CheckBoxes is on the same page but is written regardless.
    EXPECT_FALSE(Has("Preferences", "Index"));
    EXPECT_TRUE(Has("Preferences", "CheckBoxes"));
}

TEST_F(PreferencesTest, FilesPageLoadFileRule)
{
    hooks.PhoneBookFileName = "/books/open.kxd";
    auto dialog = Open();
    dialog->ShowPage(TFPreference::pgFichiers);
    EXPECT_FALSE(dialog->JvFilenameEdit1->isEnabled());
    dialog->CBAutoLoad->setChecked(true);
    // The click handler enables the file name field, and setting the box from code does not emit a
    // click, so it is called directly.
    dialog->CBAutoLoadClick();
    EXPECT_TRUE(dialog->JvFilenameEdit1->isEnabled());
    dialog->JvFilenameEdit1->setText(QStringLiteral("/books/start.kxd"));
    dialog->JvSpinEdit1->setValue(2);
    dialog->CorelButtonOkClick();
    IniFile ini(settingsFile);
    // With automatic loading on and "last used" off, the typed path is stored, not the name of the
    // book that is open.
    EXPECT_EQ(ini.ReadString("Preferences", "LoadFile", ""), "/books/start.kxd");
    EXPECT_TRUE(ini.ReadBool("Preferences", "AutoLoad", false));
    EXPECT_EQ(ini.ReadInteger("MRUList", "Number", 0), 2);

    auto second = Open();
    second->ShowPage(TFPreference::pgFichiers);
    second->CBLastUsed->setChecked(true);
    second->CBLastUsedClick();
    EXPECT_FALSE(second->JvFilenameEdit1->isEnabled());
    second->CorelButtonOkClick();
    // With "last used" chosen, the name of the open book replaces the typed start.kxd, whose field
    // is disabled.
    EXPECT_EQ(ini.ReadString("Preferences", "LoadFile", ""), "/books/open.kxd");
}

TEST_F(PreferencesTest, LanguageChosenByAClick)
{
    std::vector<std::string> applied;
    hooks.OnApplyLanguage = [&](const std::string& language) { applied.push_back(language); };
    auto dialog = Open();
    dialog->ShowPage(TFPreference::pgLangue);
    ASSERT_EQ(dialog->JvListViewLanguage->topLevelItemCount(), 2);
    EXPECT_EQ(dialog->JvListViewLanguage->topLevelItem(1)->text(0), "French");
    // This page differs from the others: showing it does not count as a visit, so OK leaves the
    // language alone until an entry is clicked.
    EXPECT_FALSE(dialog->PageVisited[TFPreference::pgLangue]);  // shown, nothing clicked
    dialog->JvListViewLanguage->setCurrentItem(dialog->JvListViewLanguage->topLevelItem(1));
    // Records the chosen language. It must be remembered apart from the list, because the list is
    // emptied when the page is hidden and OK is clicked only afterwards.
    dialog->JvListViewLanguageClick();
    dialog->ShowPage(TFPreference::pgUser);
    EXPECT_EQ(dialog->JvListViewLanguage->topLevelItemCount(), 0);  // emptied on hide
    dialog->CorelButtonOkClick();
    EXPECT_EQ(applied, std::vector<std::string>{"French"});
    EXPECT_EQ(messages, std::vector<int>{11});  // no help file ships here
    EXPECT_EQ(settings.HelpLanguage, "French");
    EXPECT_EQ(IniFile(settingsFile).ReadString("Preferences", "Language", ""), "French");
}

TEST_F(PreferencesTest, MissingLanguageFileIsToldAtOpening)
{
    WriteFileAtomically(settingsFile, "[Preferences]\r\nLanguage=Klingon\r\n");
    // The settings are not reloaded after the file changed, so the opening itself has to read the
    // language name from the file to notice that Klingon has no language file.
    auto dialog = Open();
    EXPECT_EQ(messages, std::vector<int>{10});
}

TEST_F(PreferencesTest, ClearHistoryEmptiesTheCallLogOfTheOpenBook)
{
    // The log shares the book's folder and base name: book.kxd goes with book.log. That pairing is
    // how the button finds the file.
    const std::string callLog = dir.File("book.log");
    WriteFileAtomically(callLog, std::string(40, 'x'));
    {
        auto dialog = Open();  // no book open: nothing cleared
        dialog->BClearHistoryClick();
        EXPECT_EQ(ReadWholeFile(callLog).size(), 40u);
    }
    hooks.PhoneBookFileName = dir.File("book.kxd");
    auto dialog = Open();
    dialog->BClearHistoryClick();
    // The log is emptied but not deleted, so it still exists with a size of zero.
    EXPECT_TRUE(FileExists(callLog));
    EXPECT_EQ(ReadWholeFile(callLog).size(), 0u);
    EXPECT_FALSE(FileExists(dir.File("other.log")));
}

TEST_F(PreferencesTest, ToolbarPageWritesEveryIconesKey)
{
    bool applied = false;
    hooks.OnApplyToolbar = [&] { applied = true; };
    auto dialog = Open();
    dialog->ShowPage(TFPreference::pgBarre);
    // The page must offer one check box per toolbar button; otherwise the count of written keys
    // below would have no meaning.
    ASSERT_EQ(dialog->ToolbarChecks.size(), static_cast<size_t>(kToolbarButtonCount));
    // The box is looked up by its object name. The checks below tie this one box to the key Stat
    // in the file and to the button TBHistory in the settings.
    auto* history = dialog->findChild<QCheckBox*>(QStringLiteral("Cb24"));
    ASSERT_NE(history, nullptr);
    history->setChecked(true);
    dialog->CorelButtonOkClick();
    EXPECT_TRUE(applied);
    IniFile ini(settingsFile);
    // Every button gets a key, including those left unchecked, so the section holds the full set
    // after one OK.
    EXPECT_EQ(ini.ReadSection("Icones").size(), static_cast<size_t>(kToolbarButtonCount));
    EXPECT_TRUE(ini.ReadBool("Icones", "Stat", false));
    EXPECT_TRUE(settings.ToolbarButtonVisible("TBHistory"));
}

} // namespace
} // namespace vl
