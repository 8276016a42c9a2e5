// The file, contact and category commands through the real main window: what each
// does to the records, the tree, the modified state, the settings and the files.
#include "WholeWindow.h"

#include <QSignalBlocker>
#include <QItemSelectionModel>

#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/gui/CategoryEditor.h"
#include "core/gui/ConfirmWindows.h"
#include "fax/TelFaxServer.h"
#include "shell/gui/Program.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "EventWait.h"

namespace vl::test {
namespace {

class ShellBookCommands : public WholeWindowTest {
protected:
    std::string Ini(const std::string& section, const std::string& key) const {
        return IniFile(SettingsFileName()).ReadString(section, key, "");
    }
    TBookLoadResult Reload(const std::string& path) const { return LoadPhoneBook(path, TBookLoadOptions{}); }
    // Marks the open book modified the way typing does.
    void TypeIntoFirstContact(const QString& city) {
        Select({0});
        Edit("FlatEdit4")->setText(city);
        ASSERT_TRUE(Book().BookModified);
    }
};

TEST_F(ShellBookCommands, OpenSaveAndNewThroughTheFileMenu) {
    TPhoneBook sample = NewBook({Person("Ann", "Smith"), Person("Bob", "Jones", 2), Person("Cy", "Brown")});
    sample.MailingLists.push_back({"Club", "", {0, 2}, "", "", "text/plain"});
    const std::string path = WriteBook("family.kxd", sample);
    Start();
    ASSERT_TRUE(Enabled("TBOpen") && Enabled("New") && Enabled("SaveAs"));

    Open(path);
    EXPECT_EQ(fileDialogs, std::vector<bool>{false});
    EXPECT_EQ(savePrompts, 0);  // nothing to save yet
    EXPECT_EQ(Book().PhoneBookFileName, path);
    EXPECT_EQ(Book().ContactCount(), 3);
    EXPECT_EQ(ShownNameSet(),
              (std::set<std::string>{"Ann", "Bob", "Cy"}));
    EXPECT_EQ(window->ICBChoise()->count(), 8);
    EXPECT_EQ(window->ICBChoise()->currentIndex(), 0);
    EXPECT_EQ(Ini("Preferences", "LoadFile"), path);
    EXPECT_EQ(Ini("MRUList", "MRU1"), path);
    ASSERT_NE(window->findChild<QAction*>("TBMRUListItem1"), nullptr);
    EXPECT_TRUE(window->findChild<QAction*>("TBMRUListItem1")->isEnabled());
    EXPECT_FALSE(window->ModifiedIndicatorShown());
    EXPECT_EQ(window->TelFaxServer->DestinationDir(), BookPath(""));

    // Add, type a name: modified; Save writes it and ends the modified state.
    ASSERT_TRUE(window->RunCommand("TBAddClick"));
    EXPECT_FALSE(Book().BookModified);  // an untouched new contact is no change yet
    Edit("FlatEdit1")->setText("Dee");
    EXPECT_TRUE(Book().BookModified);
    EXPECT_TRUE(window->ModifiedIndicatorShown());
    ASSERT_TRUE(window->RunCommand("TBSaveClick"));
    EXPECT_FALSE(Book().BookModified);
    EXPECT_FALSE(window->ModifiedIndicatorShown());
    EXPECT_EQ(fileDialogs.size(), 1u);  // Save asked for no name
    const TBookLoadResult saved = Reload(path);
    ASSERT_EQ(saved.Book.ContactCount(), 4);
    EXPECT_EQ(saved.Book.Contacts[3].Text(fnFirstName), "Dee");
    EXPECT_EQ(saved.Book.MailingLists, sample.MailingLists);

    // New: empty, unnamed, the eight default categories, nothing asked (saved).
    ASSERT_TRUE(window->RunCommand("TBNewClick"));
    EXPECT_EQ(savePrompts, 0);
    EXPECT_TRUE(Book().PhoneBookFileName.empty());
    EXPECT_EQ(Book().ContactCount(), 0);
    EXPECT_TRUE(Book().MailingLists.empty());
    EXPECT_EQ(Book().CategoryCount, 8);
    EXPECT_EQ(Book().CategoryNames, kDefaultCategoryNames);
    EXPECT_EQ(Book().ILCategories.Images.size(), 8u);
    EXPECT_EQ(window->ICBChoise()->count(), 8);
    EXPECT_TRUE(ShownNames().empty());
    EXPECT_FALSE(window->ModifiedIndicatorShown());

    // Save of a new book asks for a name (Save As) and adds ".kxd".
    nextFile = BookPath("fresh");
    ASSERT_TRUE(window->RunCommand("TBSaveClick"));
    EXPECT_EQ(fileDialogs.back(), true);
    EXPECT_EQ(Book().PhoneBookFileName, BookPath("fresh.kxd"));
    EXPECT_TRUE(FileExists(BookPath("fresh.kxd")));
    const IniFile cat(BookPath("fresh.cat"));
    EXPECT_EQ(cat.ReadString("NumberOfCategories", "Number", ""), "8");
    EXPECT_EQ(cat.ReadString("Category 3", "Name", ""), "Buisness");
    EXPECT_EQ(Ini("MRUList", "MRU1"), BookPath("fresh.kxd"));
    EXPECT_EQ(Ini("MRUList", "MRU2"), path);
}

TEST_F(ShellBookCommands, NewOpenAndRecentAskToSaveAModifiedBookFirst) {
    const std::string first = WriteBook("first.kxd", NewBook({Person("Ann", "Smith")}));
    const std::string second = WriteBook("second.kxd", NewBook({Person("Zoe", "Hart"), Person("Yan", "Li")}));
    struct Case {
        const char* command;  // "new", "open", "recent"
        int answer;           // 6 Yes, 7 No, 2 Cancel
        bool replaced;
        bool saved;
    };
    const Case cases[] = {
        {"new", 2, false, false},   {"new", 7, true, false},   {"new", 6, true, true},
        {"open", 2, false, false},  {"open", 7, true, false},  {"open", 6, true, true},
        {"recent", 2, false, false}, {"recent", 7, true, false}, {"recent", 6, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " answered " + std::to_string(c.answer));
        const std::string original = ReadWholeFile(first);
        Start();
        window->Config().RecentFiles.Add(second);
        Open(first);
        TypeIntoFirstContact("Paris");
        savePrompts = 0;
        saveAnswer = c.answer;
        const size_t dialogsBefore = fileDialogs.size();
        nextFile = second;
        const std::string cmd = c.command;
        if (cmd == "new") ASSERT_TRUE(window->RunCommand("TBNewClick"));
        else if (cmd == "open") ASSERT_TRUE(window->RunCommand("TBOpenClick"));
        else window->OnRecentFile(second);
        EXPECT_EQ(savePrompts, 1);
        // Cancel asks for no file either.
        if (cmd == "open") { EXPECT_EQ(fileDialogs.size(), dialogsBefore + (c.answer == 2 ? 0 : 1)); }
        EXPECT_EQ(Book().PhoneBookFileName != first, c.replaced);
        if (!c.replaced) {
            EXPECT_EQ(Book().Contacts[0].Text(fnCity), "Paris");
            EXPECT_TRUE(window->ModifiedIndicatorShown());
        } else {
            EXPECT_FALSE(window->ModifiedIndicatorShown());
            EXPECT_EQ(Book().ContactCount(), cmd == "new" ? 0 : 2);
        }
        EXPECT_EQ(Reload(first).Book.Contacts[0].Text(fnCity), c.saved ? "Paris" : "");
        if (c.saved) WriteFileAtomically(first, original);
        window.reset();
    }
}

TEST_F(ShellBookCommands, AFailedSaveStopsTheCommandThatAsked) {
    Start();
    ASSERT_TRUE(window->RunCommand("TBAddClick"));
    Edit("FlatEdit1")->setText("Eve");
    const std::string unopened = WriteBook("other.kxd", NewBook({Person("Zoe", "Hart")}));
    // Yes, then the save dialog cancelled: the unsaved book stays.
    saveAnswer = 6;
    nextFile.clear();
    window->OnRecentFile(unopened);
    EXPECT_EQ(savePrompts, 1);
    EXPECT_EQ(Book().ContactCount(), 1);
    EXPECT_EQ(Book().Contacts[0].Text(fnFirstName), "Eve");
    EXPECT_TRUE(window->ModifiedIndicatorShown());
}

TEST_F(ShellBookCommands, AFailedOpenLeavesTheOpenBookAndItsName) {
    const std::string path = WriteBook("kept.kxd", NewBook({Person("Ann", "Smith"), Person("Bob", "Jones")}));
    // A picture renamed ".kxd" is no phone book.
    const std::string broken = BookPath("broken.kxd");
    WriteFileAtomically(broken, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    Start();
    Open(path);
    for (const std::string& bad : {BookPath("missing.kxd"), broken}) {
        SCOPED_TRACE(bad);
        messages.clear();
        nextFile = bad;
        EXPECT_FALSE(window->RunCommand("TBOpenClick"));
        EXPECT_EQ(messages.size(), 1);
        EXPECT_EQ(Book().PhoneBookFileName, path);
        EXPECT_EQ(Book().ContactCount(), 2);
        EXPECT_EQ(ShownNames().size(), 2u);
        EXPECT_EQ(Ini("Preferences", "LoadFile"), path);
        EXPECT_EQ(Ini("MRUList", "MRU1"), path);
    }
    // A later Save still writes the open book into its own file.
    TypeIntoFirstContact("Lyon");
    ASSERT_TRUE(window->RunCommand("TBSaveClick"));
    EXPECT_EQ(Reload(path).Book.ContactCount(), 2);
}

TEST_F(ShellBookCommands, SaveAsCarriesTheCompanionsAndFaxImagesAndKeepsABackup) {
    TPhoneBook sample = NewBook({Person("Ann", "Smith"), Person("Bob", "Jones")});
    sample.SentMails.push_back({{1}, "01/02/2024", "10:00:00", "Hello", "<p>Hi</p>", {}});
    const std::string path = WriteBook("old.kxd", sample);
    WriteFileAtomically(BookPath("old.bak"), "an older backup");
    WriteFileAtomically(BookPath("old.log"), "call log");
    WriteFileAtomically(BookPath("page1.fxi"), "fax image");
    const std::string oldBytes = ReadWholeFile(path);
    std::filesystem::create_directories(home.Path() / "elsewhere");
    const std::string target = (home.Path() / "elsewhere" / "new").string();

    Start();
    window->Config().BackupOnSave = true;
    Open(path);
    TypeIntoFirstContact("Nice");
    nextFile = target;
    ASSERT_TRUE(window->RunCommand("TBSaveAsClick")) << messages.join("\n").toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();

    const std::string saved = target + ".kxd";
    EXPECT_EQ(Book().PhoneBookFileName, saved);
    EXPECT_FALSE(window->ModifiedIndicatorShown());
    for (const char* ending : {".cat", ".til", ".mlt", ".flf", ".sdm", ".log"})
        EXPECT_TRUE(FileExists(target + ending)) << ending;
    EXPECT_EQ(ReadWholeFile((home.Path() / "elsewhere" / "page1.fxi").string()), "fax image");
    // The older ".bak" came along and was replaced by the copy of the book file.
    EXPECT_EQ(ReadWholeFile(target + ".bak"), oldBytes);
    EXPECT_EQ(Reload(saved).Book.Contacts[0].Text(fnCity), "Nice");
    // The old book is left as it was.
    EXPECT_EQ(ReadWholeFile(path), oldBytes);
    // The book was read back with its carried history.
    ASSERT_EQ(Book().SentMails.size(), 1u);
    EXPECT_EQ(Ini("Preferences", "LoadFile"), saved);
    EXPECT_EQ(Ini("MRUList", "MRU1"), saved);

    // Save As onto its own name: nothing carried, the file becomes the ".bak".
    const std::string before = ReadWholeFile(saved);
    TypeIntoFirstContact("Rome");
    nextFile = saved;
    ASSERT_TRUE(window->RunCommand("TBSaveAsClick"));
    EXPECT_EQ(ReadWholeFile(target + ".bak"), before);
    EXPECT_EQ(Reload(saved).Book.Contacts[0].Text(fnCity), "Rome");
}

TEST_F(ShellBookCommands, AddDuplicateLockAndChangeCategoryThroughTheWindow) {
    Start();
    Open(WriteBook("c.kxd", NewBook({Person("Ann", "Smith", 1), Person("Bob", "Jones", 3)})));

    // Add with the filter on category 3: the new contact passes the filter at once.
    window->ICBChoise()->setCurrentIndex(3);
    Tree().ICBChoiseClick();
    ASSERT_TRUE(Enabled("Add"));
    ASSERT_TRUE(window->RunCommand("TBAddClick"));
    ASSERT_EQ(Book().ContactCount(), 3);
    EXPECT_EQ(Book().Contacts[2].Category, 3);
    EXPECT_EQ(Tree().FocusedContact(), 2);
    EXPECT_EQ(Tree().FocusedItem()->parent()->text(kNameColumn), "@");
    EXPECT_EQ(Editor().ICBCat()->currentIndex(), 3);
    EXPECT_FALSE(Book().BookModified);

    // Duplicate: a copy of the focused contact, shown and marked modified.
    window->ICBChoise()->setCurrentIndex(0);
    Tree().ICBChoiseClick();
    Select({1});
    ASSERT_TRUE(Enabled("Duplicate"));
    ASSERT_TRUE(window->RunCommand("TBDuplicateClick"));
    ASSERT_EQ(Book().ContactCount(), 4);
    EXPECT_EQ(Book().Contacts[3].Text(fnSurname), "Jones");
    EXPECT_EQ(Book().Contacts[3].Category, 3);
    EXPECT_EQ(Tree().FocusedContact(), 3);
    EXPECT_EQ(Edit("FlatEdit1")->text(), "Bob");
    EXPECT_TRUE(window->ModifiedIndicatorShown());

    // Lock two contacts: the editors go off for them, panel 0 says so; unlock.
    Select({0, 1});
    ASSERT_TRUE(window->RunCommand("TBLockClick"));
    EXPECT_TRUE(Book().Contacts[0].Locked && Book().Contacts[1].Locked);
    EXPECT_FALSE(Book().Contacts[3].Locked);
    Select({0});
    EXPECT_FALSE(Edit("FlatEdit4")->isEnabled());
    EXPECT_EQ(window->PanelText(0), "Lock");
    ASSERT_TRUE(window->RunCommand("TBUnlockClick"));
    EXPECT_FALSE(Book().Contacts[0].Locked);
    EXPECT_TRUE(Book().Contacts[1].Locked);
    EXPECT_TRUE(Edit("FlatEdit4")->isEnabled());

    // Change of category: Cancel changes nothing; OK moves them and shows that category.
    Book().BookModified = false;
    window->ClearModifiedIndicator();
    Select({0, 1});
    ASSERT_TRUE(Enabled("PopUpChangeCat"));
    ASSERT_TRUE(window->RunCommand("PopUpChangeCatClick"));
    EXPECT_EQ(Book().Contacts[0].Category, 1);
    answer = [](QDialog& d) {
        auto& chooser = dynamic_cast<TFChangeCategorie&>(d);
        EXPECT_EQ(chooser.ICBChangeCat->count(), 8);
        EXPECT_EQ(chooser.ICBChangeCat->currentIndex(), 0);
        chooser.ICBChangeCat->setCurrentIndex(5);
        return static_cast<int>(QDialog::Accepted);
    };
    ASSERT_TRUE(window->RunCommand("PopUpChangeCatClick"));
    EXPECT_EQ(Book().Contacts[0].Category, 5);
    EXPECT_EQ(Book().Contacts[1].Category, 5);
    EXPECT_EQ(Book().Contacts[3].Category, 3);
    EXPECT_TRUE(Book().BookModified);
    EXPECT_TRUE(window->ModifiedIndicatorShown());
    EXPECT_EQ(window->ICBChoise()->currentIndex(), 5);
    EXPECT_EQ(ShownNames().size(), 2u);

    // The tray menu's Add brings the window up and adds a contact of the shown category.
    window->hide();
    ASSERT_TRUE(Enabled("Ajouteruncontact1"));
    window->Item("Ajouteruncontact1")->trigger();
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(Book().ContactCount(), 5);
    EXPECT_EQ(Book().Contacts[4].Category, 5);
}

TEST_F(ShellBookCommands, UndoRestoresTheShownContactAndATitleBarCloseMeansNo) {
    TEnreg ann = Person("Ann", "Smith");
    ann.Text(fnCity) = "Paris";
    ann.Children[0] = "Tom";
    Start();
    Open(WriteBook("u.kxd", NewBook({ann, Person("Bob", "Jones")})));
    Select({0});
    Edit("FlatEdit4")->setText("Berlin");
    Edit("FlatEdit1")->setText("Anna");
    ASSERT_EQ(Book().Contacts[0].Text(fnCity), "Berlin");
    ASSERT_TRUE(Enabled("TBUndo"));

    // The confirmation closed by its title bar: No.
    answer = [](QDialog& d) {
        EXPECT_NE(dynamic_cast<TFConfirmUndo*>(&d), nullptr);
        d.reject();
        return d.result();
    };
    ASSERT_TRUE(window->RunCommand("TBUndoClick"));
    EXPECT_EQ(Book().Contacts[0].Text(fnCity), "Berlin");

    // Yes, with "do not ask again": restored into the contact it came from.
    answer = [](QDialog& d) {
        auto& c = dynamic_cast<TFConfirmUndo&>(d);
        c.CheckBox1->click();
        c.CorelButton1->click();
        return c.result();
    };
    ASSERT_TRUE(window->RunCommand("TBUndoClick"));
    EXPECT_EQ(Book().Contacts[0].Text(fnCity), "Paris");
    EXPECT_EQ(Book().Contacts[0].Text(fnFirstName), "Ann");
    EXPECT_EQ(Book().Contacts[0].Children[0], "Tom");
    EXPECT_EQ(Edit("FlatEdit4")->text(), "Paris");
    EXPECT_TRUE(Book().BookModified);
    EXPECT_FALSE(window->Config().ConfirmUndo);
    EXPECT_EQ(ShownNames().size(), 2u);

    // A copy taken from another contact never lands in the focused one.
    Select({1});
    Book().UndoContactIndex = 0;
    const int before = dialogsRun;
    ASSERT_TRUE(window->RunCommand("TBUndoClick"));
    EXPECT_EQ(dialogsRun, before);  // no longer asked
    EXPECT_EQ(Book().Contacts[1].Text(fnFirstName), "Bob");
}

// The contact an undo copy came from is deleted: Undo goes off, asks nothing and
// brings nothing back, neither into the contact now at that place nor as a new one.
TEST_F(ShellBookCommands, UndoIsOffOnceItsContactIsDeleted) {
    Start();
    Open(WriteBook("ud.kxd", NewBook({Person("Ann", "A"), Person("Bob", "B"), Person("Cy", "C")})));
    window->Config().ConfirmDelete = false;
    Select({1});
    Edit("FlatEdit1")->setText("Bobby");
    ASSERT_EQ(Book().UndoContactIndex, 1);
    ASSERT_TRUE(Enabled("TBUndo"));
    ASSERT_TRUE(Enabled("Undo"));
    ASSERT_TRUE(window->RunCommand("TBDeleteClick"));
    ASSERT_EQ(Book().ContactCount(), 2);
    EXPECT_EQ(Book().UndoContactIndex, -1);
    EXPECT_FALSE(Enabled("TBUndo"));
    EXPECT_FALSE(Enabled("Undo"));

    // Cy now stands where Bob stood; the stale copy of Bob must not land there.
    const int before = dialogsRun;
    {
        // Focused without the click's signals: no fresh copy of Cy is taken.
        QSignalBlocker list(Tree().List());
        QSignalBlocker selection(Tree().List()->selectionModel());
        Tree().List()->setCurrentItem(Tree().FindContactNode(1));
    }
    window->UpdateCommandStates();
    EXPECT_FALSE(Enabled("TBUndo"));
    ASSERT_TRUE(window->RunCommand("TBUndoClick"));
    EXPECT_EQ(dialogsRun, before) << "nothing to undo, nothing asked";
    ASSERT_EQ(Book().ContactCount(), 2);
    EXPECT_EQ(Book().Contacts[0].Text(fnFirstName), "Ann");
    EXPECT_EQ(Book().Contacts[1].Text(fnFirstName), "Cy");

    // Clicking a contact takes a fresh copy of it: Undo comes back for that contact only.
    Select({0});
    EXPECT_TRUE(Enabled("TBUndo"));
}

TEST_F(ShellBookCommands, DeleteRenumbersListsAndHistoriesThroughSaveAndReload) {
    TPhoneBook sample = NewBook({Person("Ann", "A"), Person("Bob", "B"), Person("Cy", "C"), Person("Dee", "D"),
                                 Person("Eve", "E")});
    sample.MailingLists.push_back({"Club", "", {0, 2, 4}, "", "", "text/html"});
    sample.FaxingLists.push_back({"Office", "", {1, 3, 4}, "", ""});
    sample.SentMails.push_back({{1, 2, 4}, "01/02/2024", "10:00:00", "News", "<p>x</p>", {}});
    sample.SentFaxes.push_back({{3, 4}, "02/02/2024", "11:00:00", "f.fxi"});
    const std::string path = WriteBook("d.kxd", sample);
    Start();
    Open(path);

    // No: nothing goes.
    answer = [](QDialog& d) {
        auto& c = dynamic_cast<TFDeleteConfirmation&>(d);
        EXPECT_EQ(c.Label1->text(), "Are you sure you want to delete the selected items?");
        c.reject();
        return c.result();
    };
    Select({2, 1});
    ASSERT_TRUE(Enabled("TBDelete"));
    ASSERT_TRUE(window->RunCommand("TBDeleteClick"));
    EXPECT_EQ(Book().ContactCount(), 5);
    EXPECT_FALSE(Book().BookModified);

    // Yes with "do not ask again".
    answer = [](QDialog& d) {
        auto& c = dynamic_cast<TFDeleteConfirmation&>(d);
        c.CheckBox1->click();
        c.CorelButton1->click();
        return c.result();
    };
    Select({2, 1});
    ASSERT_TRUE(window->RunCommand("TBDeleteClick"));
    EXPECT_FALSE(window->Config().ConfirmDelete);
    ASSERT_EQ(Book().ContactCount(), 3);
    EXPECT_EQ(ShownNameSet(),
              (std::set<std::string>{"Ann", "Dee", "Eve"}));
    EXPECT_TRUE(window->ModifiedIndicatorShown());

    ASSERT_TRUE(window->RunCommand("TBSaveClick"));
    TBookLoadResult r = Reload(path);
    EXPECT_EQ(r.Book.MailingLists[0].Members, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(r.Book.FaxingLists[0].Members, (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(r.Book.SentMails.size(), 1u);
    EXPECT_EQ(r.Book.SentMails[0].Recipients, (std::vector<int32_t>{2}));
    ASSERT_EQ(r.Book.SentFaxes.size(), 1u);
    EXPECT_EQ(r.Book.SentFaxes[0].Recipients, (std::vector<int32_t>{1, 2}));

    // The single-contact question names the contact; no longer asked now.
    const int before = dialogsRun;
    Select({0});
    ASSERT_TRUE(window->RunCommand("TBDeleteClick"));
    EXPECT_EQ(dialogsRun, before);
    EXPECT_EQ(Book().ContactCount(), 2);
}

TEST_F(ShellBookCommands, TheCategoryEditorRefreshesTheListsAndSavesTheBook) {
    const std::string path = WriteBook("cat.kxd", NewBook({Person("Ann", "A", 2), Person("Bob", "B", 3)}));
    const std::string picture = home.File("star.bmp");
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    ASSERT_TRUE(image.save(QString::fromStdString(picture), "BMP"));
    Start();
    Open(path);
    ASSERT_TRUE(Enabled("TBINewCat"));
    answer = [&](QDialog& d) {
        auto& editor = dynamic_cast<TFCatEdit&>(d);
        editor.show();  // the editor reads the categories when it shows
        editor.ChooseRow(1);  // category 2
        editor.DeleteChosen();
        editor.AddPicture(QString::fromStdString(picture));
        QTest::keyClicks(editor.Edit1, "Friends");
        // The main window's lists follow at once.
        EXPECT_EQ(window->ICBChoise()->count(), 8);
        EXPECT_EQ(window->ICBChoise()->itemText(7), "Friends");
        editor.CorelButton4->click();
        return editor.result();
    };
    ASSERT_TRUE(window->RunCommand("TBINewCatClick"));
    EXPECT_TRUE(window->CategoriesModified);
    EXPECT_EQ(window->ICBChoise()->currentIndex(), 0);
    EXPECT_EQ(Editor().ICBCat()->count(), 8);
    EXPECT_EQ(Book().Contacts[0].Category, 0);
    EXPECT_EQ(Book().Contacts[1].Category, 2);
    // The close saved the named book with its category files.
    EXPECT_FALSE(window->ModifiedIndicatorShown());
    const IniFile cat(BookPath("cat.cat"));
    EXPECT_EQ(cat.ReadString("NumberOfCategories", "Number", ""), "8");
    EXPECT_EQ(cat.ReadString("Category 7", "Name", ""), "Friends");
    EXPECT_EQ(ReadImageListFile(BookPath("cat.til")).Images.size(), 8u);
    EXPECT_EQ(Reload(path).Book.Contacts[1].Category, 2);
}

// Typing into a new contact, one key at a time through the window's focus, with the
// events (timers included) handled between the keys: every field keeps the text as typed
// and its caret behind the last letter, whichever field is typed first and however the
// tree is arranged. The book holds a nameless contact, which shares the new one's group
// until the first letter moves it.
TEST_F(ShellBookCommands, ANewContactKeepsItsNamesAsTypedKeyByKey) {
    struct Typing {
        const char* field;
        QString text;
    };
    const std::vector<std::vector<Typing>> typings = {
        {{"FlatEdit1", "Keyboard"}},
        {{"FlatEdit2", "Smith"}, {"FlatEdit1", "John"}},
        {{"FlatEdit4", "Paris"}, {"FlatEdit1", "Marie"}},
        {{"FlatEdit1", "Ann"}, {"FlatEdit2", "Lee"}, {"FlatEdit3", "Dr"}},
    };
    struct Arrangement {
        const char* name;
        bool grouped;
        bool surnameFirst;
    };
    const Arrangement arrangements[] = {
        {"grouped, first names", true, false},
        {"grouped, surnames", true, true},
        {"not grouped", false, false},
    };
    const std::string path = WriteBook("keys.kxd", NewBook({Person("Zed", "Young"), Person("", ""), Person("Bob", "Jones")}));
    plugMore = PlugEveryPart;
    Start();
    Open(path);
    for (const Arrangement& a : arrangements) {
        SCOPED_TRACE(a.name);
        window->Config().GroupByInitial = a.grouped;
        window->ApplyTreeSettings();
        if (Tree().SurnameFirst() != a.surnameFirst) Tree().ListHeaderColumnClick(kOtherNameColumn);
        Tree().RebuildContactTree();
        for (size_t k = 0; k < typings.size(); ++k) {
            SCOPED_TRACE(k);
            window->activateWindow();
            QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
            ProcessEventsFor(10);
            const int32_t added = Book().ContactCount() - 1;
            ASSERT_EQ(ContactTree::ContactIndexOf(Tree().FocusedItem()), added);
            ASSERT_EQ(QApplication::focusWidget(), Edit("FlatEdit1"));
            for (const Typing& t : typings[k]) {
                QLineEdit* field = Edit(t.field);
                field->setFocus();
                for (int n = 0; n < t.text.size(); ++n) {
                    ASSERT_EQ(QApplication::focusWidget(), field) << t.field << " " << n;
                    QTest::keyClick(field, t.text[n].toLatin1());
                    ProcessEventsFor(10);
                    EXPECT_EQ(field->text(), t.text.left(n + 1)) << t.field;
                    EXPECT_EQ(field->cursorPosition(), n + 1) << t.field;
                }
            }
            const TEnreg& c = Book().Contacts[static_cast<size_t>(added)];
            for (const Typing& t : typings[k]) {
                EXPECT_EQ(Edit(t.field)->text(), t.text);
                if (QLatin1String(t.field) == QLatin1String("FlatEdit1")) {
                    EXPECT_EQ(c.Text(fnFirstName), t.text.toStdString());
                }
                if (QLatin1String(t.field) == QLatin1String("FlatEdit2")) {
                    EXPECT_EQ(c.Text(fnSurname), t.text.toStdString());
                }
            }
            // Filed under its own name, and still the one shown.
            QTreeWidgetItem* item = Tree().FindContactNode(added);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(Tree().FocusedItem(), item);
            const QString shown = QString::fromStdString(c.Text(a.surnameFirst ? fnSurname : fnFirstName));
            EXPECT_EQ(item->text(kNameColumn), shown);
            if (a.grouped) {
                ASSERT_NE(item->parent(), nullptr);
                EXPECT_EQ(item->parent()->text(kNameColumn), shown.isEmpty() ? "@" : shown.left(1).toUpper());
            }
        }
    }
}

} // namespace
} // namespace vl::test
