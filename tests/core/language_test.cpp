// Language files: the shipped files carry every key the program reads, lookups
// fall back to English, and a window built here is translated by object names.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "QtTestApp.h"
#include "TempDir.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ProgramFolder.h"
#include "core/gui/LanguageApplier.h"

namespace vl {
namespace {

const std::string kLanguages = std::string(VL_SOURCE_DIR) + "/languages/";

// Binary mode keeps the bytes as given, which matters for Windows-1252 text. The stream closes on
// return, so the file can be read straight away.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

QApplication& App() { return vl::test::App(); }

TEST(LanguageFilesTest, EnglishCarriesEveryKeyWithItsEnglishText) {
    const IniFile english = IniFile::FromText(ReadWholeFile(kLanguages + "English.lang"));
    const std::vector<LanguageKey> keys = AllLanguageKeys();
    // Guards the loop below, which would pass without checking anything if the key list were
    // empty.
    ASSERT_GT(keys.size(), 500u);
    for (const LanguageKey& k : keys) {
        EXPECT_TRUE(english.ValueExists(k.Section, k.Key)) << "[" << k.Section << "] " << k.Key;
        // The default matches no real text, so a missing key fails here too and cannot pass as an
        // empty one.
        EXPECT_EQ(english.ReadString(k.Section, k.Key, "<missing>"), k.EnglishText) << k.Key;
    }
}

TEST(LanguageFilesTest, FrenchCarriesEveryKeyAndIsWindows1252) {
    const std::string bytes = ReadWholeFile(kLanguages + "French.lang");
    const IniFile french = IniFile::FromText(bytes);
    for (const LanguageKey& k : AllLanguageKeys())
        EXPECT_TRUE(french.ValueExists(k.Section, k.Key)) << "[" << k.Section << "] " << k.Key;
    // The expected text has the single byte 0xE9 for the accented letter. A language file saved as
    // UTF-8 would hold two bytes there and fail.
    EXPECT_EQ(french.ReadString("Preferences", "FPreferences.LModemRb2", ""), "Fr\xE9quences");
    EXPECT_EQ(french.ReadString("Main Window", "FVellichorum.ActionFile.New", ""), "Nouveau");
    EXPECT_EQ(french.ReadString("Main Window", "FVellichorum.ActionTools.Mail", ""), "Courrier \xE9lectronique");
    EXPECT_EQ(french.ReadString("Preferences", "FPreferences.LModemRb4", ""), "Num\xE9rotation par l'API Windows");
}

// French.lang translates every key: a French text may equal the English one only
// for the few words both languages write alike, and it keeps every placeholder of
// the English text ("%1", "%s", "%d"), so that no value goes missing from a message.
TEST(LanguageFilesTest, FrenchTranslatesEveryKeyAndKeepsThePlaceholders) {
    const IniFile english = IniFile::FromText(ReadWholeFile(kLanguages + "English.lang"));
    const IniFile french = IniFile::FromText(ReadWholeFile(kLanguages + "French.lang"));
    // A text may stay the same in French if it is listed here. Add a word when both languages
    // really write it alike, as any other equal pair is reported as untranslated.
    const std::set<std::string> alike = {"Menu", "Fax", "Web", "Internet", "ICQ", "OK", "Format", "Type", "Pages",
                                         "Description", "Image", "Date", "Modem", "International", "&Options",
                                         "Port"};
    // Collects the placeholders as a multiset, so a translation may put "%2" before "%1" but may
    // not drop one or use it twice. The condition i + 1 < size() also holds for an empty text,
    // where size() - 1 would wrap round.
    auto placeholders = [](const std::string& text) {
        std::multiset<std::string> found;
        for (size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '%' && std::string("123456789sd").find(text[i + 1]) != std::string::npos)
                found.insert(text.substr(i, 2));
        return found;
    };
    int compared = 0;
    for (const LanguageKey& k : AllLanguageKeys()) {
        const std::string en = english.ReadString(k.Section, k.Key, "");
        const std::string fr = french.ReadString(k.Section, k.Key, "");
        // A text counts as words when two letters stand side by side. One like "%d : %s" has none
        // and is skipped, since there is nothing to translate. The cast is needed because isalpha
        // is undefined for negative char values.
        bool words = false;
        for (size_t i = 0; i + 1 < en.size(); ++i)
            words = words || (std::isalpha(static_cast<unsigned char>(en[i])) &&
                              std::isalpha(static_cast<unsigned char>(en[i + 1])));
        if (!words) continue;
        ++compared;
        if (fr == en) {
            EXPECT_TRUE(alike.count(en)) << "[" << k.Section << "] " << k.Key << " is not translated: " << en;
        }
        EXPECT_EQ(placeholders(fr), placeholders(en)) << "[" << k.Section << "] " << k.Key << ": " << fr;
    }
    // Shows that the filter above did not skip so much that the test lost its meaning.
    EXPECT_GT(compared, 500);
}

// The texts the program adds in code ("Texts"): every one is in both files, in the
// interface language once a language is applied, with its values filled in once.
TEST(LanguageFilesTest, ProgramTextsFollowTheLanguageAndFillTheirValues) {
    // Walks the enumeration by number, so a program text added without a key, or with a key
    // missing from either file, fails here.
    for (int i = 0; i < kProgramTextCount; ++i) {
        const char* key = ProgramTextKey(static_cast<ProgramText>(i));
        ASSERT_TRUE(key && *key) << i;
        for (const char* file : {"English.lang", "French.lang"})
            EXPECT_TRUE(IniFile::FromText(ReadWholeFile(kLanguages + file)).ValueExists("Texts", key))
                << file << ": [Texts] " << key;
    }
    // Texts() is one shared set of tables that other tests read too, so it is copied here and put
    // back at the end. Keep to EXPECT in between: a failing ASSERT would return before the tables
    // are restored.
    TextTables saved = Texts();
    EXPECT_EQ(UiText(kTxtLinkNoBrowser, {"http://example.org/"}),
              "No web browser could be started to open http://example.org/.");
    // Line breaks, percent signs, values that hold placeholders themselves, missing values.
    Texts()[TextTable::ProgramTexts][kTxtAddressRefused] = "a\\nb %1 %2 %% %3 100%";
    // The two characters backslash and n become a line break, "%%" becomes "%", and the lone "%"
    // at the end stays. The value "%2" put in for "%1" is not expanded again, and "%3" stays
    // visible because it has no value.
    EXPECT_EQ(UiText(kTxtAddressRefused, {"%2", "x"}), "a\nb %2 x % %3 100%");
    EXPECT_EQ(UiText(kTxtAddressRefused), "a\nb %1 %2 % %3 100%");

    const IniFile french = IniFile::FromText(ReadWholeFile(kLanguages + "French.lang"));
    // No window is passed, so this fills the tables alone. The key "main" is enough to bring in
    // the program texts.
    TranslateForm(french, "main", Texts(), nullptr, false);
    EXPECT_EQ(UiText(kTxtCategoryCharacterRefused, {"\xE2\x82\xAC"}),
              "Le caract\xC3\xA8re \xE2\x82\xAC ne peut pas \xC3\xAAtre enregistr\xC3\xA9 dans un carnet.")
        << "the French text comes out as UTF-8, around a UTF-8 value";
    EXPECT_EQ(UiText(kTxtAddressRefused, {"ftp://x"}), "Cette adresse ne peut pas \xC3\xAAtre ouverte :\nftp://x");
    Texts() = saved;
}

// A system error met on a file, as the windows and the status line word it:
// the program's own text, in the interface language, for the errors a user
// meets (a read-only file system is not "access denied", nor is anything the
// modem port's words) and those the fax queue waits out; the system's text
// for the rest.
TEST(LanguageFilesTest, FileErrorsAreWordedInTheInterfaceLanguage) {
    // The French literals are split after some escapes because a hexadecimal escape takes in every
    // hex digit that follows: "\xA9e" would be read as one number.
    const struct Case {
        int err;
        const char* english;
        const char* french;  // UTF-8
    } cases[] = {
        {EACCES, "Permission denied", "Permission refus\xC3\xA9" "e"},
        {EPERM, "Permission denied", "Permission refus\xC3\xA9" "e"},
        {EROFS, "Read-only file system", "Syst\xC3\xA8me de fichiers en lecture seule"},
        {ENOSPC, "Disk full", "Disque plein"},
        {EDQUOT, "Disk quota exceeded", "Quota de disque d\xC3\xA9pass\xC3\xA9"},
        {EIO, "Input/output error", "Erreur d'entr\xC3\xA9" "e/sortie"},
        {ENOENT, "No such file or directory", "Fichier ou dossier introuvable"},
        // What the fax queue waits out.
        {EMFILE, "Too many open files", "Trop de fichiers ouverts"},
        {ENFILE, "Too many open files", "Trop de fichiers ouverts"},
        {ENOMEM, "Out of memory", "M\xC3\xA9moire insuffisante"},
        {ENAMETOOLONG, nullptr, nullptr},  // the system's text in both
    };
    TextTables saved = Texts();
    const IniFile french = IniFile::FromText(ReadWholeFile(kLanguages + "French.lang"));
    // English has to come first. It relies on the tables as they stand, and once French is applied
    // they stay French until the copy is put back.
    for (const char* language : {"English", "French"}) {
        if (std::string(language) == "French") TranslateForm(french, "main", Texts(), nullptr, false);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(c.err));
            const char* own = std::string(language) == "French" ? c.french : c.english;
            // A null text in the table means that the wording must be exactly what strerror gives,
            // whatever the interface language.
            EXPECT_EQ(FileErrorText(c.err), own ? std::string(own) : std::string(std::strerror(c.err)));
        }
    }
    Texts() = saved;
}

TEST(LanguageFilesTest, EveryFormKeyIsKnownAndComparedExactly) {
    const std::set<std::string> expected = {
        "main", "crypt", "web", "mail", "properties", "about", "pastecopy", "confirmdelete", "exit", "export",
        "find", "history", "dial", "import", "preview", "reportdesigner", "undo", "catedit", "changecategorie", "sendtofax", "send",
        "mailinglisteditor", "faxinglisteditor", "newfaxlist", "newlist", "editmaillist", "editfaxlist",
        "faxesmanager", "preferences", "faxlog", "writemail", "writefax", "comselect", "choosefaxinglist", "categories"};
    // Comparing whole sets catches a form key that is missing as well as one that is new. A key
    // listed twice would go unnoticed, because the set merges it.
    std::set<std::string> found;
    for (const FormTranslation& f : FormTranslations()) found.insert(f.FormKey);
    EXPECT_EQ(found, expected);
    // Form keys are case-sensitive, unlike the section names in the files, so "Main" finds
    // nothing.
    EXPECT_EQ(FindFormTranslation("Main"), nullptr);
    ASSERT_NE(FindFormTranslation("main"), nullptr);
}

TEST(LanguageTablesTest, WithoutAnyFileEveryTableHoldsEnglish) {
    // A fresh object already holds the English texts, so the program has something to show before
    // a language file is read.
    TextTables t;
    for (int i = 0; i < static_cast<int>(TextTable::Count); ++i)
        for (const std::string& text : t[static_cast<TextTable>(i)]) EXPECT_FALSE(text.empty()) << i;
    EXPECT_EQ(t[TextTable::FieldCaptions].size(), 49u);
    EXPECT_EQ(t[TextTable::LanguageMessages].size(), 17u);
    EXPECT_EQ(t[TextTable::FaxStatusTexts].size(), 31u);
    EXPECT_EQ(t.FieldCaption(0), "First name");
    EXPECT_EQ(t.FieldCaption(48), "Address");
    // Captions are numbered from 0 to 48. An index past the end gives an empty text instead of
    // reading outside the table.
    EXPECT_EQ(t.FieldCaption(49), "");
    EXPECT_EQ(t.Message(10), "The language file is missing.");
    // Messages are numbered from 1 to 17, as the keys in the file are, so 0 and 18 fall outside on
    // either side.
    EXPECT_EQ(t.Message(0), "");
    EXPECT_EQ(t.Message(18), "");
    EXPECT_EQ(t.ModifiedText(), "Modified");
    EXPECT_EQ(t.CallAgeCaption(8), "Wendesday");
}

TEST(LanguageTablesTest, MissingKeysFallBackPerTable) {
    // The numbering differs by section: "1" in [Message] is Message(1), and "Message0" is
    // FaxStatusText(0), but "Field2" is FieldCaption(1), as field keys count from 1 and the table
    // from 0.
    const IniFile lang = IniFile::FromText(
        "[Message]\n1=One\n7=\n[FAXERRORCODE]\nMessage0=Zero\n[Fields]\nField2=Nom\n[StatusBar]\nModified=Modifie\n"
        "[faxlog]\nMessage1=Exp\n[Birthday]\nTitle=Anniv\n");
    TextTables t;
    EXPECT_TRUE(TranslateForm(lang, "main", t, nullptr, false));
    EXPECT_EQ(t.Message(1), "One");
    EXPECT_EQ(t.Message(7), "") << "a key present with an empty value gives an empty text";
    // Key 8 is absent, so English stands in for this one text although its neighbours came from
    // the file.
    EXPECT_EQ(t.Message(8), "File error");
    EXPECT_EQ(t.FaxStatusText(0), "Zero");
    EXPECT_EQ(t.FaxStatusText(29), "Error reading message");
    EXPECT_EQ(t.FaxStatusText(30), "Error reading message");
    EXPECT_EQ(t.FieldCaption(1), "Nom");
    EXPECT_EQ(t.FieldCaption(2), "Title");
    EXPECT_EQ(t.ModifiedText(), "Modifie");
    EXPECT_EQ(t.BirthdayWindowText(kBirthdayTitle), "Anniv");
    EXPECT_EQ(t.BirthdayWindowText(kBirthdayCol2), "Age");
    EXPECT_EQ(t.FaxLogCaption(0), "Sender : ") << "fax log captions change only with their own form key";

    EXPECT_TRUE(TranslateForm(lang, "faxlog", t, nullptr, false));
    EXPECT_EQ(t.FaxLogCaption(0), "Exp") << "section names ignore letter case";
    EXPECT_EQ(t.FaxLogCaption(1), "Fax number : ");
}

TEST(LanguageTablesTest, UnknownFormKeyStillRefreshesMessagesAndBirthdayTexts) {
    const IniFile lang = IniFile::FromText("[Message]\n3=Three\n[Fields]\nField1=Prenom\n[Birthday]\nLabel=L\n");
    TextTables t;
    int windowRows = 0;
    // The callback stands in for the window rows. With an unknown form key it must not be called
    // at all, and the result is false.
    EXPECT_FALSE(TranslateForm(lang, "Main", t, [&](const TextLookup&, const std::string&) { ++windowRows; }, false));
    EXPECT_EQ(windowRows, 0);
    EXPECT_EQ(t.Message(3), "Three");
    EXPECT_EQ(t.BirthdayWindowText(kBirthdayLabel), "L");
    // [Fields] does hold a Field1, but field captions need a known form key, so the English text
    // stays.
    EXPECT_EQ(t.FieldCaption(0), "First name");
}

TEST(LanguageTablesTest, FaxErrorTextReadsTheMagnitudeOfTheCode) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "languages");
    WriteText(dir.File("languages/Test.lang"), "[FaxErrorCode]\n8001=No answer\n");
    // The program folder is a process-wide setting, and language files are looked up in its
    // "languages" subfolder. It is cleared again at the end, since the temporary folder is about
    // to disappear.
    SetProgramFolder(dir.Path().string());
    EXPECT_EQ(FaxErrorText("Test", -8001), "No answer");
    EXPECT_EQ(FaxErrorText("Test", 8001), "No answer");
    EXPECT_EQ(FaxErrorText("Test", -8002), "Undefined message");
    // The magnitude of this value, 32768, does not fit in 16 signed bits, so it checks that
    // dropping the sign copes with the lowest code.
    EXPECT_EQ(FaxErrorText("Test", INT16_MIN), "Undefined message");

    std::vector<std::string> shown;
    // The sink holds a reference to the local vector, so it has to be removed before the test
    // returns.
    SetLanguageMessageSink([&](const std::string& text) { shown.push_back(text); });
    EXPECT_EQ(FaxErrorText("Missing", -8001), Texts().Message(10));
    // When the language file is missing, message 10 is both returned and sent to the sink, and
    // exactly once.
    EXPECT_EQ(shown, std::vector<std::string>{Texts().Message(10)});
    SetLanguageMessageSink(nullptr);
    SetProgramFolder("");
}

// Texts that send the user to a setting name it by the Preferences window's own
// captions in the language: its title, the page, the field.
TEST(LanguageTablesTest, PreferencesPlaceReadsTheWindowsCaptionsInTheLanguage) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "languages");
    for (const char* file : {"English.lang", "French.lang"})
        std::filesystem::copy_file(kLanguages + file, dir.File(std::string("languages/") + file));
    // A translation whose label keeps its colon, and one without the page.
    WriteText(dir.File("languages/Test.lang"),
              "[Preferences]\nFPreferences.WindowsTitle=Settings\nFPreferences.MailFax.Dialprefix=Prefix :\n");
    SetProgramFolder(dir.Path().string());
    // The keys run from the page to the field. The window title is not among them, because
    // PreferencesPlace puts it in front by itself.
    const std::vector<std::string> prefix = {"FPreferences.TVMailFax", "FPreferences.MailFax.Dialprefix"};
    const std::vector<std::string> port = {"FPreferences.TVModem", "FPreferences.LModemPort"};
    const struct {
        const char* language;
        std::vector<std::string> keys;
        std::string want;
    } cases[] = {
        {"English", prefix, "Preferences, Mail and fax, Dial prefix"},
        {"English", port, "Preferences, Modem, Port"},
        {"French", prefix, "Pr\xC3\xA9" "f\xC3\xA9rences, Courrier et fax, Pr\xC3\xA9" "fixe de num\xC3\xA9rotation"},
        {"French", port, "Pr\xC3\xA9" "f\xC3\xA9rences, Modem, Port"},
        {"Missing", prefix, "Preferences, Mail and fax, Dial prefix"},
        {"Test", prefix, "Settings, Mail and fax, Prefix"},
        {"English", {"NoSuchKey", "FPreferences.LModemPort"}, "Preferences, Port"},
    };
    // In "Test" the page caption is missing and comes out in English, while "Prefix :" loses its
    // blank and colon. A language without a file gives English throughout, and an unknown key is
    // left out together with its comma.
    for (const auto& c : cases) EXPECT_EQ(PreferencesPlace(c.language, c.keys), c.want) << c.language;
    SetProgramFolder("");
}

TEST(FormatTextTest, NeverReadsPastItsArguments) {
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;
    };
    // A conversion with no argument left is copied as it stands, so "%s %s" with one value gives
    // "only %s". Unsupported ones such as "%n", "%p" and "%f", and an absurd width, are copied
    // too. An argument of the other kind is printed in its own form, and in "%05d" the sign counts
    // towards the width: -42 gives "-0042".
    const Case cases[] = {
        {"  Viewing page %d of %d in %s", {2, 5, "a.fxi"}, "  Viewing page 2 of 5 in a.fxi"},
        {"Every %d seconds", {30}, "Every 30 seconds"},
        {"%s %s %s %n", {"only"}, "only %s %s %n"},
        {"%d%%", {50}, "50%"},
        {"%5d|%-5d|%05d", {42, 42, -42}, "   42|42   |-0042"},
        {"%x %X %u", {255, 255, 7}, "ff FF 7"},
        {"%d", {"text"}, "text"},
        {"%s", {12}, "12"},
        {"%99999999999s", {"x"}, "%99999999999s"},
        {"trailing %", {}, "trailing %"},
        {"%p %f", {1, 2}, "%p %f"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatText(c.format, c.args), c.expected) << c.format;
}

TEST(CategoryFileTest, BookPathLessExtension) {
    test::TempDir dir;
    EXPECT_FALSE(CategoryFileExists(""));
    // The folder is still empty, so there is no book.cat to find. Below, an empty book.cat is
    // enough although book.kxd itself never exists: the extension is swapped and the contents are
    // not looked at.
    EXPECT_FALSE(CategoryFileExists(dir.File("book.kxd")));
    WriteText(dir.File("book.cat"), "");
    EXPECT_TRUE(CategoryFileExists(dir.File("book.kxd")));
}

// ---- a window translated by object names ----

class LanguageWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before a test body builds its first widget.
        App();
        SetProgramFolder(dir_.Path().string());
        std::filesystem::create_directory(dir_.Path() / "languages");
        // The sink captures the fixture, so TearDown must take it away before the fixture is
        // destroyed. Otherwise a later message would write to freed memory.
        SetLanguageMessageSink([this](const std::string& text) { shown_.push_back(text); });
    }
    void TearDown() override {
        SetLanguageMessageSink(nullptr);
        SetProgramFolder("");
    }

    // The pieces of the main window that the rows of "main" reach, built by hand.
    std::unique_ptr<QMainWindow> BuildMain(int categoryEntries) {
        // The texts given here differ from the English and translated ones in most places, so a
        // caption that was not reached can be seen. The object names are what the translation
        // looks for and must stay exactly as they are.
        auto w = std::make_unique<QMainWindow>();
        w->setWindowTitle("Vellichorum");
        auto* menu = new QMenu("Fichier", w->menuBar());
        menu->setObjectName("TBSubmenuFichier");
        w->menuBar()->addMenu(menu);
        auto* newAction = new QAction("Nouveau", w.get());
        newAction->setObjectName("New");
        menu->addAction(newAction);
        auto* openAction = new QAction("Ouvrir", w.get());
        openAction->setObjectName("Open");
        menu->addAction(openAction);
        auto* toolbar = w->addToolBar("Barre");
        toolbar->setObjectName("TBToolbar");
        auto* tbNew = new QAction(w.get());
        tbNew->setObjectName("TBNew");
        toolbar->addAction(tbNew);

        // This widget has no parent until setCentralWidget takes it over at the end. The widgets
        // added to its layout become its children, so the returned window owns them all.
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        auto* tree = new QTreeWidget;
        tree->setObjectName("List");
        tree->setColumnCount(3);
        layout->addWidget(tree);
        auto* tabs = new QTabWidget;
        tabs->setObjectName("JvPageControl1");
        auto* general = new QWidget;
        general->setObjectName("TabSheet1");
        tabs->addTab(general, "Generalites");
        auto* pageLayout = new QVBoxLayout(general);
        for (const char* name : {"Label3", "Label4", "Label5", "Label6", "Label7", "Label15", "Label16", "Label27",
                                 "Label28", "Label29", "Label30", "Label31", "Label32", "Label35", "Label36"}) {
            auto* label = new QLabel(QString("declared ") + name);
            label->setObjectName(name);
            pageLayout->addWidget(label);
        }
        auto* group = new QGroupBox("Adresse");
        group->setObjectName("GroupBox1");
        pageLayout->addWidget(group);
        layout->addWidget(tabs);
        for (const char* name : {"ICBChoise", "ICBCat"}) {
            auto* combo = new QComboBox;
            combo->setObjectName(name);
            // The "own" entries show whether a rename took place, and their number is the list
            // length the category names must respect.
            for (int i = 0; i < categoryEntries; ++i) combo->addItem(QString("own %1").arg(i));
            layout->addWidget(combo);
        }
        w->setCentralWidget(central);
        return w;
    }

    QString Text(QWidget* w, const char* name) {
        QObject* o = w->findChild<QObject*>(name);
        if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
        if (auto* a = qobject_cast<QAction*>(o)) return a->text();
        if (auto* m = qobject_cast<QMenu*>(o)) return m->title();
        if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
        return "<none>";
    }

    test::TempDir dir_;
    std::vector<std::string> shown_;
};

TEST_F(LanguageWindowTest, MainWindowIsTranslatedByObjectNames) {
    // Some keys are left out and one is empty on purpose, so that a single run shows the
    // translated, the empty and the English fallback captions. The file is in Windows-1252, while
    // the checks compare decoded text.
    WriteText(dir_.File("languages/Test.lang"),
              "[Main Window]\n"
              "FVellichorum.ActionFile=&Fich\xE9r\n"
              "FVellichorum.ActionFile.New=\n"
              "FVellichorum.BHint.New=Nouveau livre\n"
              "FVellichorum.List.Columns[1].Caption=Nom\n"
              "FVellichorumTSGeneral=G\xE9n\xE9ral\n"
              "FVellichorumStreet=Rue\n"
              "FVellichorumEmail=Courriel\n"
              "FVellichorumCompany=Soci\xE9t\xE9\n"
              "[Categories]\nCat1=Aucune\n");
    auto w = BuildMain(8);
    // Chosen before the translation, so that the check further down can tell whether renaming the
    // entries moved the selection.
    w->findChild<QComboBox*>("ICBChoise")->setCurrentIndex(5);
    TextTables tables;
    // Passing its own tables lets the test read back what was loaded from the file, such as the
    // surname caption.
    LanguageApplyResult r = ApplyLanguage(w.get(), "Test", "main", {.Tables = &tables});
    EXPECT_TRUE(r.FileFound);
    EXPECT_TRUE(r.FormMatched);
    EXPECT_TRUE(shown_.empty());

    EXPECT_EQ(Text(w.get(), "TBSubmenuFichier"), QString::fromUtf8("&Fichér"));
    EXPECT_EQ(Text(w.get(), "New"), "") << "present but empty: empty caption";
    EXPECT_EQ(Text(w.get(), "Open"), "Open") << "missing key: English";
    // The toolbar button takes its hint from a BHint key. Its name, "TBNew", differs from that of
    // the menu action "New", which has its own key.
    EXPECT_EQ(w->findChild<QAction*>("TBNew")->toolTip(), "Nouveau livre");
    EXPECT_EQ(w->findChild<QToolBar*>("TBToolbar")->windowTitle(), "Toolbar");
    auto* tree = w->findChild<QTreeWidget*>("List");
    EXPECT_EQ(tree->headerItem()->text(0), "First Name");
    // The caption of column 1 serves twice: it heads the list and is stored in the tables as the
    // surname caption. Column 0 has no key here and falls back to English.
    EXPECT_EQ(tree->headerItem()->text(1), "Nom");
    EXPECT_EQ(tables.SurnameCaption(), "Nom");
    EXPECT_EQ(w->findChild<QTabWidget*>("JvPageControl1")->tabText(0), QString::fromUtf8("Général"));
    EXPECT_EQ(Text(w.get(), "GroupBox1"), "Address");
    // Company address labels copy their personal twins.
    EXPECT_EQ(Text(w.get(), "Label27"), QString::fromUtf8("Société"));
    EXPECT_EQ(Text(w.get(), "Label28"), "Rue");
    EXPECT_EQ(Text(w.get(), "Label32"), "Country");
    EXPECT_EQ(Text(w.get(), "Label35"), "Courriel");
    EXPECT_EQ(Text(w.get(), "Label36"), "Web site 1");
    // Default category names without a category file; the selection stays.
    auto* choise = w->findChild<QComboBox*>("ICBChoise");
    // Cat1 comes from the file and the other entries from the built-in names. The second list,
    // ICBCat, is renamed in the same way.
    EXPECT_EQ(choise->itemText(0), "Aucune");
    EXPECT_EQ(choise->itemText(3), "Buisness");
    EXPECT_EQ(choise->itemText(7), "Companies");
    EXPECT_EQ(choise->currentIndex(), 5);
    EXPECT_EQ(w->findChild<QComboBox*>("ICBCat")->itemText(0), "Aucune");
    // Objects the hand-built window lacks are reported, not fatal.
    EXPECT_FALSE(r.MissingObjects.empty());
}

TEST_F(LanguageWindowTest, CategoryNamesNeverPassTheListNorReplaceABooksOwn) {
    WriteText(dir_.File("languages/Test.lang"), "[Categories]\nCat1=Aucune\n");
    // Three entries are fewer than the names available. The rename has to stop at the end of the
    // list and must not add entries.
    auto few = BuildMain(3);
    ApplyLanguage(few.get(), "Test", "main");
    auto* choise = few->findChild<QComboBox*>("ICBChoise");
    EXPECT_EQ(choise->count(), 3);
    EXPECT_EQ(choise->itemText(2), "Family");

    // An empty category file beside the book is enough to mark the categories as the book's own,
    // so neither list is renamed.
    WriteText(dir_.File("book.cat"), "");
    auto own = BuildMain(8);
    ApplyLanguage(own.get(), "Test", "main", {.PhoneBookFileName = dir_.File("book.kxd")});
    EXPECT_EQ(own->findChild<QComboBox*>("ICBChoise")->itemText(0), "own 0");
    EXPECT_EQ(own->findChild<QComboBox*>("ICBCat")->itemText(7), "own 7");

    // "categories" renames the filter with its own order of defaults.
    auto prefs = BuildMain(8);
    ApplyLanguage(prefs.get(), "Test", "categories");
    // Under "main" the entry "Companies" stands at index 7, under "categories" at index 4. This
    // form key changes ICBChoise alone, so ICBCat keeps its own entries.
    EXPECT_EQ(prefs->findChild<QComboBox*>("ICBChoise")->itemText(4), "Companies");
    EXPECT_EQ(prefs->findChild<QComboBox*>("ICBChoise")->itemText(7), "International");
    EXPECT_EQ(prefs->findChild<QComboBox*>("ICBCat")->itemText(0), "own 0");
}

TEST_F(LanguageWindowTest, MissingFileShowsMessageTenAndChangesNothing) {
    auto w = BuildMain(8);
    TextTables tables;
    LanguageApplyResult r = ApplyLanguage(w.get(), "Nowhere", "main", {.Tables = &tables});
    EXPECT_FALSE(r.FileFound);
    // Must be an ASSERT, because the next line reads shown_[0], which does not exist if no message
    // came.
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_FALSE(shown_[0].empty()) << "message 10 has its English text before any file was read";
    // The window keeps the texts it was built with. A missing file does not even bring in the
    // English ones.
    EXPECT_EQ(Text(w.get(), "New"), "Nouveau");
    EXPECT_EQ(w->findChild<QComboBox*>("ICBChoise")->itemText(0), "own 0");
    EXPECT_EQ(tables.FieldCaption(0), "First name");
}

TEST_F(LanguageWindowTest, DialogRowsReachItemsColumnsTreeItemsAndNumberBoxes) {
    WriteText(dir_.File("languages/Test.lang"),
              "[Preferences]\nFPreferences.WindowsTitle=Pr\xE9" "f\xE9rences\nFPreferences.TVDisplay=Affichage\n"
              "FPreferences.LModemRb2=Fr\xE9quences\nFPreferences.LLanguageName=Nom\n"
              "[Main Window]\nFVellichorum.BHint.Stat=Historique\n");
    // The widgets below are its children or sit inside them, so they are destroyed with it and
    // need no cleanup.
    QWidget w;
    auto* tree = new QTreeWidget(&w);
    tree->setObjectName("JvTreeView1");
    // Items are numbered in the order they are displayed, going down into children first: "u" is
    // 0, its child "d" is 1 and "t" is 2. Numbering the top level alone would put the text for
    // item 1 on "t".
    auto* user = new QTreeWidgetItem(tree, {"u"});
    new QTreeWidgetItem(user, {"d"});  // item 1 is the child of item 0
    new QTreeWidgetItem(tree, {"t"});
    auto* radios = new QGroupBox(&w);
    radios->setObjectName("RadioGroup1");
    // The buttons have no object names and are reached by their order inside the group, so the
    // order of creation matters.
    new QRadioButton("Impulsions", radios);
    new QRadioButton("Tone?", radios);
    auto* languages = new QTreeWidget(&w);
    languages->setObjectName("JvListViewLanguage");
    languages->setColumnCount(2);
    auto* spin = new QSpinBox(&w);
    spin->setObjectName("JvSpinEdit1");
    auto* lb25 = new QLabel(&w);
    lb25->setObjectName("Lb25");

    // RecentFileMax does not come from the language file: the caller passes it in, and it ends up
    // as the value of JvSpinEdit1.
    ApplyLanguage(&w, "Test", "preferences", {.RecentFileMax = 3});
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Préférences"));
    EXPECT_EQ(user->text(0), "User");
    EXPECT_EQ(user->child(0)->text(0), "Affichage");
    // The second top-level item is number 2 in the count above. Its key is missing from the file,
    // so it gets the English text.
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Toolbar");
    EXPECT_EQ(radios->findChildren<QRadioButton*>()[0]->text(), "Pulse");
    EXPECT_EQ(radios->findChildren<QRadioButton*>()[1]->text(), QString::fromUtf8("Fréquences"));
    EXPECT_EQ(languages->headerItem()->text(0), "Nom");
    EXPECT_EQ(spin->value(), 3);
    // This label takes its text from the [Main Window] section although the form is "preferences",
    // so one form can draw on several sections.
    EXPECT_EQ(lb25->text(), "Historique");
}

} // namespace
} // namespace vl
