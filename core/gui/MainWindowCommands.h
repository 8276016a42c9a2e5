#pragma once
// The main window's commands over the open book: the file commands (New, Open,
// a recent book, Save, Save As), the contact commands, categories, find,
// encryption, Preferences, the birthday window and the contact page's links.
// PlugMainWindow creates one per main window (a child of it) and binds each
// handler by name; tests reach it through PlugMainWindow's result.
//
// Every modal window goes through TMainFrame::RunDialog, every file choice
// through ChooseBookFile and every message through ShowMessageBox, so that
// tests can answer them.
#include "core/PhoneBook.h"
#include "core/PhoneBookFile.h"

#include <QObject>
#include <QPointer>

#include <string>

namespace vl {

class ContactActions;
class ContactTree;
class DetailEditor;
class TFBirthday;
class TFFind;
class TMainFrame;

class MainWindowCommands : public QObject {
    Q_OBJECT
public:
    MainWindowCommands(TMainFrame& window, ContactTree& tree, DetailEditor& editor);
    ~MainWindowCommands() override;

    // Binds every handler below to its command name.
    void Bind();

    // ---- file ----
    void TBNewClick();
    void TBOpenClick();
    void OpenRecentBook(const std::string& fileName);
    void TBSaveClick();
    void TBSaveAsClick();
    // The options every book read uses: default icons and translated category names.
    TBookLoadOptions LoadOptions() const;

    // ---- contacts ----
    void TBAddClick();
    void TBDuplicateClick();
    void TBDeleteClick();
    void TBLockClick() { SetLock(true); }
    void TBUnlockClick() { SetLock(false); }
    void TBUndoClick();
    void PopUpChangeCatClick();

    // ---- categories ----
    void TBINewCatClick();
    // Refills the filter, the contact's category combo and the tree's icons.
    void RefreshCategoryLists();

    // ---- find and encryption ----
    void TBFindClick();
    // F3: one step of the open find window; nothing without one.
    void FindNextClick();
    TFFind* FindWindow() const;
    void TBEncryptClick();

    // ---- tools ----
    void PrefClick();
    void BirthdayClick();
    // Fills the birthday window's rows from the open book.
    void RefreshBirthdays();
    // Shows the birthday window with the rows it has.
    void ShowBirthdayWindow();
    void TBWebClick();
    void TBMailClick();
    void TBCopyClick();
    // The address-copy window, then the desktop's text editor on a new empty
    // document (NewDocumentFile), where the user pastes the address.
    void TBWriteClick();

    ContactTree& Tree() const { return tree_; }
    DetailEditor& Editor() const { return editor_; }
    TFBirthday* Birthday() const { return birthday_; }
    ContactActions* Actions() const { return actions_; }

private:
    void ReplaceBook(TPhoneBook&& fresh);
    void AfterBookReplaced();
    // Reads fileName with the wait cursor and progress and makes it the open book; a
    // failed read raises and leaves the open book as it was. What the load said is returned.
    TBookLoadResult LoadAsOpenBook(const std::string& fileName);
    void OpenBook(const std::string& fileName, bool fromDialog);
    void RememberBookFile(const std::string& fileName, bool asLoadFile);
    void WriteBookFiles(const std::string& fileName);
    void ShowLoadNotes(const TBookLoadResult& loaded, const std::string& fileName);
    void ClearDetails();
    void RebuildKeepingGroups();
    void FocusAndShow(int32_t contactIndex);
    void ShowNewContact(int32_t contactIndex);
    void SetLock(bool locked);
    void ApplyLanguageChange(const std::string& language);

    TMainFrame& window_;
    TPhoneBook& book_;
    ContactTree& tree_;
    DetailEditor& editor_;
    TFBirthday* birthday_ = nullptr;
    ContactActions* actions_ = nullptr;
    QPointer<TFFind> findWindow_;
};

// Creates a new, empty text document in folder (created when missing): "Document 1.txt",
// or the first of "Document 2.txt", "Document 3.txt", ... that does not exist yet.
// Throws EInOutError when no file can be created there.
std::string NewDocumentFile(const std::string& folder);

// A date format of core/DateTime.h (d, m, y letters) as a Qt date format.
QString QtDateFormat(const std::string& shortDateFormat);

} // namespace vl
