#include "core/gui/MainWindowCommands.h"

#include "core/Birthday.h"
#include "core/BookCrypt.h"
#include "core/BookFileCommands.h"
#include "core/Categories.h"
#include "core/ContactCommands.h"
#include "core/DateTime.h"
#include "core/FileIO.h"
#include "core/HistoryFiles.h"
#include "core/ImageList.h"
#include "core/Language.h"
#include "core/ProgramFolder.h"
#include "core/TextCodec.h"
#include "core/gui/BirthdayWindow.h"
#include "core/gui/BusyScope.h"
#include "core/gui/CategoryEditor.h"
#include "core/gui/CategoryIcons.h"
#include "core/gui/ConfirmWindows.h"
#include "core/gui/ContactActions.h"
#include "core/gui/ContactTree.h"
#include "core/gui/CryptWindow.h"
#include "core/gui/DetailEditor.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/FindWindow.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainFrame.h"
#include "core/gui/PreferencesWindow.h"

#include <QApplication>
#include <QScopeGuard>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QUrl>
#include <QHeaderView>
#include <QLineEdit>
#include <QShortcut>
#include <QStatusBar>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <cerrno>
#include <exception>
#include <filesystem>

namespace vl {

namespace {

QString Q(const std::string& win1252) { return Win1252ToQString(win1252); }

std::string FolderOf(const std::string& fileName) {
    return std::filesystem::path(fileName).parent_path().string();
}

} // namespace

QString QtDateFormat(const std::string& shortDateFormat) {
    // Only the month letter differs: a date format holds no minutes.
    QString format = QString::fromStdString(shortDateFormat);
    format.replace(QLatin1Char('m'), QLatin1Char('M'));
    return format;
}

MainWindowCommands::MainWindowCommands(TMainFrame& window, ContactTree& tree, DetailEditor& editor)
    : QObject(&window), window_(window), book_(window.Book()), tree_(tree), editor_(editor) {
    setObjectName("MainWindowCommands");

    birthday_ = new TFBirthday(&window);
    birthday_->OnSelectContact = [this](int32_t i) {
        // The rows may name contacts that a delete has moved since.
        if (book_.ValidContact(i)) FocusAndShow(i);
    };

    actions_ = new ContactActions(&editor, this);
    actions_->OnOpenUrl = [this](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (scheme != "http" && scheme != "https" && scheme != "mailto") return;
        window_.OpenLink(url);
    };
    actions_->OnRefused = [this](const QString& address) {
        window_.ShowMessage(UiQText(kTxtAddressRefused, {address}));
    };
    actions_->Bind();

    // F3 runs the find window's next step (the window takes F3 itself while it is active).
    auto* f3 = new QShortcut(QKeySequence(Qt::Key_F3), &window);
    f3->setObjectName("JvApplicationHotKey1");
    f3->setContext(Qt::WindowShortcut);
    connect(f3, &QShortcut::activated, this, [this] { FindNextClick(); });
}

MainWindowCommands::~MainWindowCommands() = default;

void MainWindowCommands::Bind() {
    TMainFrame& w = window_;
    w.SetCommand("TBNewClick", [this] { TBNewClick(); });
    w.SetCommand("TBOpenClick", [this] { TBOpenClick(); });
    w.SetCommand("TBSaveClick", [this] { TBSaveClick(); });
    w.SetCommand("TBSaveAsClick", [this] { TBSaveAsClick(); });
    w.OnRecentFile = [this](const std::string& path) { OpenRecentBook(path); };
    w.RefreshRecentFiles();
    w.SetCommand("TBAddClick", [this] { TBAddClick(); });
    // The tray menu's Add: the window comes up first.
    w.SetCommand("Ajouteruncontact1Click", [this] {
        window_.ShowMainForm();
        TBAddClick();
    });
    w.SetCommand("TBDuplicateClick", [this] { TBDuplicateClick(); });
    w.SetCommand("TBDeleteClick", [this] { TBDeleteClick(); });
    w.SetCommand("TBLockClick", [this] { TBLockClick(); });
    w.SetCommand("TBUnlockClick", [this] { TBUnlockClick(); });
    w.SetCommand("TBUndoClick", [this] { TBUndoClick(); });
    w.SetCommand("PopUpChangeCatClick", [this] { PopUpChangeCatClick(); });
    w.SetCommand("TBINewCatClick", [this] { TBINewCatClick(); });
    w.SetCommand("TBFindClick", [this] { TBFindClick(); });
    w.SetCommand("TBEncryptClick", [this] { TBEncryptClick(); });
    w.SetCommand("PrefClick", [this] { PrefClick(); });
    w.SetCommand("BirthdayClick", [this] { BirthdayClick(); });
    w.SetCommand("TBWebClick", [this] { TBWebClick(); });
    w.SetCommand("TBMailClick", [this] { TBMailClick(); });
    w.SetCommand("TBCopyClick", [this] { TBCopyClick(); });
    w.SetCommand("TBWriteClick", [this] { TBWriteClick(); });
    // Asked before the start-up's BirthdayClick, which fills the window: this stops at
    // the first birthday instead of filling it twice.
    w.HasBirthdaysToRemind = [this] {
        const Settings& s = window_.Config();
        return HasBirthdayToRemind(book_, LocalToday(), s.BirthdayReminderDays, ShortDateBirthdayParser());
    };
}

// ---------------------------------------------------------------- helpers

void MainWindowCommands::ClearDetails() {
    // Emptying the editors must store nothing into the focused contact.
    const bool was = book_.EditingEnabled;
    book_.EditingEnabled = false;
    editor_.ClearContactDetails();
    book_.EditingEnabled = was;
}

void MainWindowCommands::RebuildKeepingGroups() {
    tree_.SaveGroupExpansion();
    tree_.RebuildContactTree();
    tree_.RestoreGroupExpansion();
}

void MainWindowCommands::FocusAndShow(int32_t contactIndex) {
    if (!tree_.FocusContact(contactIndex)) return;
    // Selecting an item that was already selected sends no selection change.
    editor_.ListClick();
}

void MainWindowCommands::RefreshCategoryLists() {
    const QList<QIcon> icons = CategoryIconList(book_.ILCategories);
    tree_.SetCategoryIcons(icons);
    FillCategoryCombo(window_.ICBChoise(), book_, icons);
    FillCategoryCombo(editor_.ICBCat(), book_, icons);
}

void MainWindowCommands::RefreshBirthdays() {
    const Settings& s = window_.Config();
    birthday_->Clear();
    // Right after a load, the dates it read need not be read again, and the rows were
    // worked out while the tree filled.
    TMainFrame::BookBirthdays& loaded = window_.BirthdaysReadWithBook;
    if (loaded.Rows.valid()) {
        birthday_->SetRows(loaded.Rows.get());
        return;
    }
    birthday_->SetRows(loaded.CollectRows(book_, LocalToday(), s.BirthdayReminderDays));
}

// ---------------------------------------------------------------- file commands

TBookLoadOptions MainWindowCommands::LoadOptions() const {
    TBookLoadOptions options;
    options.DefaultIconsFile = ProgramPath(kDefaultImageListRelative);
    options.DefaultCategoryNames = DefaultCategoryNames(window_.Config().Language);
    return options;
}

void MainWindowCommands::ReplaceBook(TPhoneBook&& fresh) {
    book_ = std::move(fresh);
    book_.EditingEnabled = false;
    AfterBookReplaced();
}

void MainWindowCommands::AfterBookReplaced() {
    // The book was asked about before it was replaced: what shows now is unchanged.
    book_.BookModified = false;
    window_.ClearModifiedIndicator();
    RefreshCategoryLists();
    {
        const QSignalBlocker blocker(window_.ICBChoise());
        window_.ICBChoise()->setCurrentIndex(window_.ICBChoise()->count() > 0 ? 0 : -1);
    }
    ClearDetails();
    editor_.SetDetailsEnabled(false);
    book_.EditingEnabled = true;
    // After a load, the birthday rows are worked out while the tree fills.
    window_.StartBirthdayRows();
    tree_.RebuildContactTree();
    tree_.List()->clearSelection();
    window_.UpdateCommandStates();
    window_.UpdateStatusBar();
    RefreshBirthdays();
    if (window_.OnBookReplaced) window_.OnBookReplaced();
}

void MainWindowCommands::RememberBookFile(const std::string& fileName, bool asLoadFile) {
    Settings& s = window_.Config();
    s.RecentFiles.Add(fileName);
    window_.RefreshRecentFiles();
    if (asLoadFile) s.WriteLoadFile(fileName);
    s.SaveRecentFiles();
}

void MainWindowCommands::TBNewClick() {
    if (!window_.SaveModifiedBookFirst()) return;
    std::exception_ptr failure;
    {
        // Freeing a big book and emptying its tree take a while.
        BusyScope busy(window_.statusBar(), BookBusyText(kTxtClosingBook, book_.PhoneBookFileName));
        busy.Part(0, 50);
        TPhoneBook fresh;
        fresh.BookHeaderText = book_.BookHeaderText;
        book_ = std::move(fresh);
        // The first refill of the tree frees the old items.
        busy.Part(50, 90);
        try {
            window_.SetDefaultCategoriesForNewBook();
        } catch (...) {
            // The default icons are missing: the book is still new, only without icons.
            failure = std::current_exception();
        }
        busy.Part(90, 100);
        AfterBookReplaced();
    }
    if (failure) std::rethrow_exception(failure);
}

void MainWindowCommands::TBOpenClick() {
    if (!window_.SaveModifiedBookFirst()) return;
    const QString chosen = window_.ChooseBookFile ? window_.ChooseBookFile(false) : QString();
    if (chosen.isEmpty()) return;
    OpenBook(chosen.toStdString(), true);
}

void MainWindowCommands::OpenRecentBook(const std::string& fileName) {
    if (!window_.SaveModifiedBookFirst()) return;
    OpenBook(fileName, false);
}

TBookLoadResult MainWindowCommands::LoadAsOpenBook(const std::string& fileName) {
    BusyScope busy(window_.statusBar(), BookBusyText(kTxtLoadingBook, fileName));
    // The read takes the most; freeing the old book and filling the tree the rest.
    busy.Part(0, 70);
    TBookLoadOptions options = LoadOptions();
    options.Progress = busy.Progress();
    // Read into a fresh book: a failure leaves the open book and its name as they were.
    TBookLoadResult loaded = LoadPhoneBook(fileName, options);
    loaded.Book.PhoneBookFileName = fileName;
    busy.Part(70, 100);
    // The birthday window is filled with the dates the load read, while the book is as read.
    window_.BirthdaysReadWithBook = TMainFrame::BookBirthdays::From(loaded, loaded.Book);
    const auto forget = qScopeGuard([this] { window_.BirthdaysReadWithBook = {}; });
    ReplaceBook(std::move(loaded.Book));
    return loaded;
}

void MainWindowCommands::OpenBook(const std::string& fileName, bool fromDialog) {
    const TBookLoadResult loaded = LoadAsOpenBook(fileName);
    if (fromDialog) window_.BookFolderChosen(FolderOf(fileName));
    RememberBookFile(fileName, true);
    // The messages and the birthdays come with the normal cursor and status bar.
    ShowLoadNotes(loaded, fileName);
    // The rows were filled with the new book.
    if (fromDialog && window_.Config().ShowBirthday && birthday_->RowCount() > 0) ShowBirthdayWindow();
}

void MainWindowCommands::ShowLoadNotes(const TBookLoadResult& loaded, const std::string& fileName) {
    for (const std::string& note : BookLoadNotes(loaded, fileName)) window_.ShowMessage(ExceptionText(note.c_str()));
}

void MainWindowCommands::WriteBookFiles(const std::string& fileName) {
    BusyScope busy(window_.statusBar(), BookBusyText(kTxtSavingBook, fileName));
    // The contacts are encoded first; writing the files is the last part.
    busy.Part(0, 90);
    // Every file of the book changes together; the modified state ends only when all
    // of them are in place.
    SaveBookFamily(fileName, book_, busy.Progress());
    window_.ClearModifiedIndicator();
    window_.UpdateStatusBar();
}

void MainWindowCommands::TBSaveClick() {
    const std::string name = book_.PhoneBookFileName;
    if (name.empty() || !FileExists(name)) {
        TBSaveAsClick();
        return;
    }
    if (book_.LoadedInPart) {
        // Writing over a damaged book would make the loss final: the user decides.
        const QString question = ExceptionText(DamagedBookSaveQuestion(name).c_str());
        const int choice = window_.DamagedBookPrompt ? window_.DamagedBookPrompt(&window_, question) : 2;
        if (choice == 1) {
            TBSaveAsClick();
            return;
        }
        if (choice != 0) return;
    }
    WriteBookFiles(name);
    RememberBookFile(name, false);
}

void MainWindowCommands::TBSaveAsClick() {
    const QString chosen = window_.ChooseBookFile ? window_.ChooseBookFile(true) : QString();
    if (chosen.isEmpty()) return;
    const std::string target = WithBookExtension(chosen.toStdString());
    const std::string old = book_.PhoneBookFileName;
    if (!old.empty() && old != target) {
        const std::vector<std::string> failures = CarryBookFiles(old, target);
        QStringList lines;
        for (const std::string& f : failures) lines << ExceptionText(f.c_str());
        // What could not be carried is reported; the book itself is still saved.
        if (!lines.isEmpty()) window_.ShowMessage(lines.join('\n'));
    }
    if (FileExists(target)) BackupBookFile(target, window_.Config().BackupOnSave);
    WriteBookFiles(target);
    book_.PhoneBookFileName = target;
    RememberBookFile(target, true);
    // The book is read back from what was just written, with the carried histories.
    ShowLoadNotes(LoadAsOpenBook(target), target);
}

// ---------------------------------------------------------------- contact commands

void MainWindowCommands::ShowNewContact(int32_t i) {
    // The tree is rebuilt so that the new item sits in its group; showing it fills the
    // editors from the new record.
    editor_.setCurrentIndex(0);
    RebuildKeepingGroups();
    FocusAndShow(i);
    window_.UpdateCommandStates();
    window_.UpdateStatusBar();
    if (auto* first = editor_.findChild<QLineEdit*>("FlatEdit1")) first->setFocus();
}

void MainWindowCommands::TBAddClick() {
    if (IsBookEncrypted(book_)) return;
    // The new contact passes the category filter.
    const int filter = std::max(0, tree_.Filter());
    ShowNewContact(AddContact(book_, filter < book_.CategoryCount ? filter : 0));
}

void MainWindowCommands::TBDuplicateClick() {
    if (IsBookEncrypted(book_)) return;
    const std::optional<int32_t> source = tree_.FocusedContact();
    if (source) ShowNewContact(DuplicateContact(book_, *source));
}

void MainWindowCommands::TBDeleteClick() {
    const std::vector<int32_t> selected = tree_.SelectedContacts();
    Settings& s = window_.Config();
    if (s.ConfirmDelete) {
        TFDeleteConfirmation dialog(&window_, s.ConfirmDelete);
        ApplyLanguage(&dialog, s.Language, "confirmdelete");
        dialog.DeleteString = Q(Texts().DeleteConfirmText(0));
        dialog.DeleteString2 = Q(Texts().DeleteConfirmText(1));
        QString mainText, secondText;
        for (QTreeWidgetItem* item : tree_.List()->selectedItems())
            if (ContactTree::ContactIndexOf(item)) {
                mainText = item->text(kNameColumn);
                secondText = item->text(kOtherNameColumn);
                break;
            }
        dialog.SetQuestion(static_cast<int>(selected.size()), mainText, secondText);
        if (window_.RunDialog(dialog) != TFYesNoConfirmation::mrYes) return;
    }
    // Group items alone delete nothing and change nothing.
    if (selected.empty()) return;
    DeleteContacts(book_, selected);
    tree_.SaveGroupExpansion();
    tree_.RebuildContactTree();
    ClearDetails();
    tree_.RestoreGroupExpansion();
    tree_.List()->clearSelection();
    window_.UpdateCommandStates();
    window_.UpdateStatusBar();
    // The birthday rows name contacts by index: they follow the renumbering.
    RefreshBirthdays();
    if (window_.OnContactsDeleted) window_.OnContactsDeleted();
}

void MainWindowCommands::SetLock(bool locked) {
    SetContactsLocked(book_, tree_.SelectedContacts(), locked);
    window_.UpdateCommandStates();
    window_.UpdateStatusBar();
}

void MainWindowCommands::TBUndoClick() {
    // Undo would write a plain copy among encrypted texts, or the reverse.
    if (IsBookEncrypted(book_) || !tree_.FocusedItem()) return;
    // Only the contact the copy was taken from takes it back; a copy whose contact
    // was deleted belongs to no contact, and nothing is asked for it.
    const std::optional<int32_t> i = tree_.FocusedContact();
    if (!i || *i != book_.UndoContactIndex) return;
    Settings& s = window_.Config();
    if (s.ConfirmUndo) {
        TFConfirmUndo dialog(&window_, s.ConfirmUndo);
        ApplyLanguage(&dialog, s.Language, "undo");
        // Closing the window by its title bar answers No.
        if (window_.RunDialog(dialog) != TFYesNoConfirmation::mrYes) return;
    }
    if (!UndoContactEdits(book_, *i)) return;
    RebuildKeepingGroups();
    FocusAndShow(*i);
    window_.UpdateCommandStates();
    window_.UpdateStatusBar();
}

void MainWindowCommands::PopUpChangeCatClick() {
    const std::vector<int32_t> selected = tree_.SelectedContacts();
    TFChangeCategorie dialog(&window_, book_);
    ApplyLanguage(&dialog, window_.Config().Language, "changecategorie");
    if (window_.RunDialog(dialog) != QDialog::Accepted) return;
    const int c = dialog.ChosenCategory();
    if (!ChangeContactsCategory(book_, selected, c)) return;
    tree_.SetFilter(c);
    tree_.RebuildContactTree();
    ClearDetails();
    editor_.SetDetailsEnabled(false);
    window_.UpdateCommandStates();
    window_.UpdateStatusBar();
}

// ---------------------------------------------------------------- categories

void MainWindowCommands::TBINewCatClick() {
    tree_.PopUpCollapseClick();
    {
        TFCatEdit editorWindow(&window_, book_);
        ApplyLanguage(&editorWindow, window_.Config().Language, "catedit");
        editorWindow.OnCategoriesChanged = [this] {
            RefreshCategoryLists();
            window_.UpdateStatusBar();
        };
        editorWindow.OnError = [this](const QString& text) { window_.ShowMessage(text); };
        window_.RunDialog(editorWindow);
    }
    RefreshCategoryLists();
    // The filter goes back to every category and the tree shows them all.
    tree_.SetFilter(0);
    tree_.ICBChoiseClick();
    window_.CategoriesModified = true;
    window_.UpdateStatusBar();
    if (!book_.PhoneBookFileName.empty()) TBSaveClick();
}

// ---------------------------------------------------------------- find and encryption

void MainWindowCommands::TBFindClick() {
    const Settings& s = window_.Config();
    findWindow_ = new TFFind(&window_, book_);
    TFFind* find = findWindow_;
    // Freed also when a step fails; FindWindow() is null again afterwards.
    const std::unique_ptr<TFFind> owner(find);
    ApplyLanguage(find, s.Language, "find");
    const TextTables& t = Texts();
    find->FieldCaptions = t[TextTable::FieldCaptions];
    find->Texts.Caption = t.FindDialogText(kFindCaption);
    find->Texts.Label1 = t.FindDialogText(kFindLabel1);
    find->Texts.Label2 = t.FindDialogText(kFindLabel2);
    find->Texts.Button = t.FindDialogText(kFindButton);
    find->Texts.Checkbox = t.FindDialogText(kFindCheckbox);
    find->OnFocusedContact = [this] { return tree_.FocusedContact().value_or(-1); };
    find->OnCategoryFilter = [this] { return std::max(0, tree_.Filter()); };
    find->OnFound = [this](int i) { FocusAndShow(i); };
    window_.RunDialog(*find);
}

void MainWindowCommands::FindNextClick() { FindNext(findWindow_); }

TFFind* MainWindowCommands::FindWindow() const { return findWindow_; }

void MainWindowCommands::TBEncryptClick() {
    const Settings& s = window_.Config();
    TFCrypt dialog(&window_, book_);
    ApplyLanguage(&dialog, s.Language, "crypt");
    const TextTables& t = Texts();
    TCryptDialogTexts& texts = dialog.Texts;
    texts.FCryptCaption = t.CryptDialogText(kFCryptCaption);
    texts.BCryptCaption = t.CryptDialogText(kBCryptCaption);
    texts.LbCryptCaption = t.CryptDialogText(kLbCryptCaption);
    texts.FDeCryptCaption = t.CryptDialogText(kFDeCryptCaption);
    texts.BDeCryptCaption = t.CryptDialogText(kBDeCryptCaption);
    texts.LbDeCryptCaption = t.CryptDialogText(kLbDeCryptCaption);
    texts.CancelCaption = LanguageText(s.Language, "Buttons", "ButtonCancel", texts.CancelCaption);
    const std::string section = "Crypt";
    texts.LbConfirmCaption = LanguageText(s.Language, section, std::string(kCryptKeyConfirm), texts.LbConfirmCaption);
    texts.PasswordsDifferText =
        LanguageText(s.Language, section, std::string(kCryptKeyPasswordsDiffer), texts.PasswordsDifferText);
    texts.WrongPasswordText =
        LanguageText(s.Language, section, std::string(kCryptKeyWrongPassword), texts.WrongPasswordText);
    texts.BadCharacterText =
        LanguageText(s.Language, section, std::string(kCryptKeyBadCharacter), texts.BadCharacterText);
    dialog.OnMessage = [this](const QString& text) { window_.ShowMessage(text); };
    dialog.OnBookChanged = [this] {
        // The undo copy holds the texts as they were before: it must never come back.
        book_.UndoContactIndex = -1;
        ClearDetails();
        tree_.RebuildContactTree();
        window_.UpdateStatusBar();
        window_.UpdateCommandStates();
        RefreshBirthdays();
    };
    window_.RunDialog(dialog);
}

// ---------------------------------------------------------------- tools

void MainWindowCommands::ApplyLanguageChange(const std::string& language) {
    (void)language;  // the settings already hold it
    // Help opens in the new language from now on, as the support page does.
    window_.HelpFile = HelpFileName(window_.Config().HelpLanguage);
    QComboBox* filter = window_.ICBChoise();
    const int chosen = filter->currentIndex();
    window_.ApplyLanguageMain();
    // Category names follow the language only while they were never edited, and only
    // the default names of a book without a category file: a book's own names stay.
    // The book takes the new names too, or the next refresh of the lists and its first
    // save would bring back those of the old language.
    if (!window_.CategoriesModified && !CategoryFileExists(book_.PhoneBookFileName)) {
        ApplyLanguage(&window_, window_.Config().Language, "categories");
        const std::vector<std::string> names = DefaultCategoryNames(window_.Config().Language);
        NormalizeCategories(book_);
        for (size_t k = 0; k < names.size() && k < book_.CategoryNames.size(); ++k) book_.CategoryNames[k] = names[k];
        RefreshCategoryLists();
    }
    const QSignalBlocker blocker(filter);
    filter->setCurrentIndex(chosen);
    window_.UpdateStatusBar();
}

void MainWindowCommands::PrefClick() {
    Settings& s = window_.Config();
    const std::unique_ptr<PreferencesFaxServer> server = window_.FaxServerForPreferences();
    PreferencesHooks hooks;
    hooks.PhoneBookFileName = book_.PhoneBookFileName;
    hooks.ModemFound = window_.ModemFound;
    hooks.ModemPortText = [this] { return window_.ModemPortText(); };
    hooks.OnSelectPort = [this] {
        QWidget* owner = QApplication::activeModalWidget();
        return window_.SelectModemPort(owner ? owner : &window_);
    };
    hooks.FaxServer = server.get();
    hooks.ThemeNames = TMainFrame::SkinNames();
    hooks.CurrentTheme = QString::fromStdString(s.SkinName);
    hooks.OnApplySkin = [this] { window_.ApplySkin(); };
    hooks.OnApplyLanguage = [this](const std::string& language) { ApplyLanguageChange(language); };
    hooks.ToolbarButtonVisible = [this](const std::string& button) {
        QAction* item = window_.Item(QString::fromStdString(button));
        return item ? item->isVisible() : window_.Config().ToolbarButtonVisible(button);
    };
    hooks.OnApplyToolbar = [this] { window_.ApplyToolbarVisibility(); };
    hooks.OnRecentFilesChanged = [this] {
        window_.Config().SaveRecentFiles();
        window_.RefreshRecentFiles();
    };
    hooks.GetTreeColumns = [this] {
        const QHeaderView* header = tree_.List()->header();
        TreeColumns c;
        c.Col1 = header->sectionSize(kNameColumn);
        c.Col2 = header->sectionSize(kOtherNameColumn);
        c.Col3 = header->sectionSize(kIndexColumn);
        c.Col3Visible = !tree_.List()->isColumnHidden(kIndexColumn);
        return c;
    };
    hooks.OnApplyContactTree = [this](const PreferencesTreeLook& look) {
        // The dialog has put the look (and grouping, index column) into the settings.
        const Settings& settings = window_.Config();
        window_.ApplyTreeSettings();
        RebuildKeepingGroups();
        QHeaderView* header = tree_.List()->header();
        header->resizeSection(kNameColumn, look.Columns.Col1);
        header->resizeSection(kOtherNameColumn, look.Columns.Col2);
        if (look.Columns.Col3Visible || settings.ShowIndexColumn) header->resizeSection(kIndexColumn, look.Columns.Col3);
        ClearDetails();
        editor_.SetDetailsEnabled(false);
        window_.UpdateCommandStates();
    };
    hooks.OnExpandAll = [this] { tree_.PopUpExpandClick(); };
    hooks.OnApplyShortcuts = [this] { window_.ApplyShortcuts(); };
    hooks.OnUpdateStatusBar = [this] { window_.UpdateStatusBar(); };
    hooks.OnHelp = [this](int) { window_.TBHelpClick(); };
    hooks.OnMessage = [this](int n) { window_.ShowMessage(Q(Texts().Message(n))); };
    hooks.OnError = [this](const QString& text) { window_.ShowMessage(text); };

    TFPreference dialog(s, hooks, &window_);
    LanguageApplyOptions options;
    options.RecentFileMax = s.RecentFiles.Max();
    ApplyLanguage(&dialog, s.Language, "preferences", options);
    window_.RunDialog(dialog);
}

void MainWindowCommands::BirthdayClick() {
    RefreshBirthdays();
    ShowBirthdayWindow();
}

void MainWindowCommands::ShowBirthdayWindow() {
    const TextTables& t = Texts();
    BirthdayTexts& texts = birthday_->Texts;
    texts.Label = Q(t.BirthdayWindowText(kBirthdayLabel));
    texts.Title = Q(t.BirthdayWindowText(kBirthdayTitle));
    texts.Col0 = Q(t.BirthdayWindowText(kBirthdayCol0));
    texts.Col1 = Q(t.BirthdayWindowText(kBirthdayCol1));
    texts.Col2 = Q(t.BirthdayWindowText(kBirthdayCol2));
    birthday_->ShowAndRaise();
}

void MainWindowCommands::TBWebClick() {
    TFWeb dialog(*actions_, &window_);
    ApplyLanguage(&dialog, window_.Config().Language, "web");
    window_.RunDialog(dialog);
}

void MainWindowCommands::TBMailClick() {
    TFmail dialog(*actions_, &window_);
    ApplyLanguage(&dialog, window_.Config().Language, "mail");
    window_.RunDialog(dialog);
}

void MainWindowCommands::TBCopyClick() {
    TFPasteCopy dialog(*actions_, &window_);
    ApplyLanguage(&dialog, window_.Config().Language, "pastecopy");
    dialog.CopyAddressFirstItem = Q(Texts().CopyAddressFirstItem());
    window_.RunDialog(dialog);
}

std::string NewDocumentFile(const std::string& folder) {
    MakeFolder(folder);
    for (int n = 1; n <= 9999; ++n) {
        const std::string path = folder + "/Document " + std::to_string(n) + ".txt";
        // Never an existing document, even one that appears between two looks.
        QFile file(QString::fromStdString(path));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path;
        if (!file.exists()) break;  // not a name clash: the folder cannot take files
    }
    throw EInOutError(EIO, UiText(kTxtNewDocumentFailed, {folder}));
}

void MainWindowCommands::TBWriteClick() {
    TBCopyClick();
    // The desktop has no "new document" of its own to start: the editor that opens
    // text files gets a new empty one, in the user's data folder so that what the
    // user writes there outlives the session. One nobody opened is not kept.
    const std::string document = NewDocumentFile(UserPath("Documents"));
    if (!window_.OpenLink(QUrl::fromLocalFile(QString::fromStdString(document)))) {
        std::error_code ec;
        std::filesystem::remove(document, ec);
    }
}

} // namespace vl
