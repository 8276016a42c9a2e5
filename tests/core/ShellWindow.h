/*
 * Runs a program window inside a temporary program folder and records what the window asks. SetUp
 * prepares the folder and the process-wide settings before a window exists; a test then writes a
 * book, calls Start and drives the window through Open, Select or RunCommand. Tree, Editor and
 * Book reach through commands and window, so they need Start first. The window's questions go to
 * lambdas that read the answer fields at the moment of asking, so a test can change an answer
 * between two steps.
 */
#pragma once
// The real main window's frame (or, with ShellWindowTestOf<TFVellichorum>, the whole
// window), plugged as the program plugs it, in a program folder of its own, with
// every question, file dialog and modal window answered by the test.
#include "QtTestApp.h"
#include "TempDir.h"
#include "core/Categories.h"
#include "core/DateTime.h"
#include "core/HistoryFiles.h"
#include "core/ImageList.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/gui/ContactTree.h"
#include "core/gui/DetailEditor.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/MainFrame.h"
#include "core/gui/MainWindowCommands.h"
#include "core/gui/Startup.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTableView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vl::test {

inline TEnreg Person(const std::string& first, const std::string& surname, int32_t category = 0) {
    TEnreg c;
    c.Text(fnFirstName) = first;
    c.Text(fnSurname) = surname;
    c.Category = category;
    return c;
}

template <class Window>
class ShellWindowTestOf : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        SetProgramFolder(home.Path().string());
        ::setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
        // Copied rather than used in place, so what a test changes in these folders stays out of
        // the source tree.
        for (const char* folder : {"files", "languages", "help"})
            std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / folder, home.Path() / folder,
                                  std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(home.Path() / "books");
        SetShortDateFormat("dd/mm/yyyy");
        SetMessageBoxHandler([this](QWidget*, const QString& text) { messages << text; });
    }
    void TearDown() override {
        // The window goes first, while the message handler and the folder it may still use are in
        // place. The handler captures this fixture, so it must not outlive it.
        window.reset();
        SetMessageBoxHandler({});
        SetProgramFolder("");
        ::unsetenv("XDG_DATA_HOME");
    }

    // A book with the default categories and icons.
    TPhoneBook NewBook(std::vector<TEnreg> contacts = {}) const {
        TPhoneBook book;
        SetDefaultCategories(book);
        // Looked up through ProgramPath, so SetUp must have set the program folder.
        book.ILCategories = ReadImageListFile(ProgramPath(kDefaultImageListRelative));
        book.Contacts = std::move(contacts);
        return book;
    }
    // Writes a book with its companions, as the program saves one.
    std::string WriteBook(const std::string& name, TPhoneBook book) const {
        // The book is taken by value, so the caller's own stays as it was whatever the save
        // functions do to their argument.
        const std::string path = BookPath(name);
        SaveCategoryFiles(path, book);
        SaveHistoryFiles(path, book);
        SavePhoneBook(path, book);
        return path;
    }
    std::string BookPath(const std::string& name) const { return (home.Path() / "books" / name).string(); }

    Window& Start() {
        window = std::make_unique<Window>();
        commands = &PlugMainWindow(*window);
        if (plugMore) plugMore(*window);
        // Assigned after the plugging, so these answers are the ones in force when the window
        // first shows.
        window->PrinterNames = [] { return QStringList{"Office Laser"}; };
        window->OpenUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        window->ChooseBookFile = [this](bool save) {
            fileDialogs.push_back(save);
            return QString::fromStdString(nextFile);
        };
        window->SavePrompt = [this](QWidget*) {
            ++savePrompts;
            return saveAnswer;
        };
        window->ExitPrompt = [](QWidget*) { return 7; };
        window->ExecDialog = [this](QDialog& dialog) {
            // Counted before the answer runs, so a dialog that is rejected for want of an answer
            // counts too.
            ++dialogsRun;
            return answer ? answer(dialog) : static_cast<int>(QDialog::Rejected);
        };
        window->show();
        QApplication::processEvents();
        EXPECT_TRUE(window->SetupErrors().isEmpty()) << window->SetupErrors().join("\n").toStdString();
        return *window;
    }

    // Open through the File menu's command, the dialog answered with path.
    void Open(const std::string& path) {
        // Stays set after the command, so a later file question, for opening or saving, gets the
        // same path until a test changes it.
        nextFile = path;
        ASSERT_TRUE(window->RunCommand("TBOpenClick")) << messages.join("\n").toStdString();
    }

    ContactTree& Tree() const { return commands->Tree(); }
    DetailEditor& Editor() const { return commands->Editor(); }
    TPhoneBook& Book() const { return window->Book(); }

    // The first names of the contact items, in tree order.
    std::vector<std::string> ShownNames() const {
        std::vector<std::string> names;
        // The iterator has no flags, so contacts in collapsed groups and hidden items are visited
        // as well; items without a contact index, such as group headings, are left out.
        for (QTreeWidgetItemIterator it(Tree().List()); *it; ++it)
            if (ContactTree::ContactIndexOf(*it)) names.push_back((*it)->text(kNameColumn).toStdString());
        return names;
    }
    // For checks where order does not matter; contacts sharing a first name count once.
    std::set<std::string> ShownNameSet() const {
        const std::vector<std::string> names = ShownNames();
        return {names.begin(), names.end()};
    }
    // Selects the given contacts (and focuses the first) as a user would.
    void Select(std::vector<int32_t> indexes) {
        QTreeWidget* list = Tree().List();
        list->clearSelection();
        bool first = true;
        for (int32_t i : indexes) {
            QTreeWidgetItem* item = Tree().FindContactNode(i);
            ASSERT_NE(item, nullptr) << i;
            if (item->parent()) item->parent()->setExpanded(true);
            // Only the first contact becomes the current item. The others are added with
            // setSelected, which keeps both the current item and the selection made so far.
            if (first) list->setCurrentItem(item, kNameColumn, QItemSelectionModel::ClearAndSelect);
            else item->setSelected(true);
            first = false;
        }
    }
    QLineEdit* Edit(const char* name) const { return Editor().template findChild<QLineEdit*>(name); }
    // The item must exist, since the result of Item is dereferenced at once.
    bool Enabled(const char* item) const { return window->Item(item)->isEnabled(); }

    // Declared before window, so the folder is destroyed after it.
    TempDir home;
    std::unique_ptr<Window> window;
    MainWindowCommands* commands = nullptr;
    QStringList messages;
    QList<QUrl> opened;
    std::string nextFile;
    // One entry for each file question, in order: true when the window asked for a file to save
    // to.
    std::vector<bool> fileDialogs;
    int savePrompts = 0;
    int saveAnswer = 2;
    int dialogsRun = 0;
    // Gets the dialog itself, so a test can inspect or fill it before returning the result code.
    std::function<int(QDialog&)> answer;
    // The program's other parts, plugged in before the window first shows.
    std::function<void(Window&)> plugMore;
};

using ShellWindowTest = ShellWindowTestOf<TMainFrame>;

} // namespace vl::test
