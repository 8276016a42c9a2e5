#pragma once
// The main window's frame TMainFrame: the frame around the contact tree and the
// detail editor (menus, toolbar, status bar, tray icon, help), its start-up
// set-up on the first show and its shut-down. It owns the open book and the
// settings, and the state the plugged parts share.
//
// The contact tree and the detail pages are built elsewhere and plugged in
// (SetContactViews); commands that open windows of other parts are bound by
// name (SetCommand) and stay disabled until something binds them. The program's
// window derives from it and adds the serial and fax components through the
// few virtual functions below (set-up, close, the modem's port, Preferences);
// a bare frame has none.
#include "core/CommandStates.h"
#include "core/FaxComposeState.h"
#include "core/PhoneBook.h"
#include "core/PhoneBookFile.h"
#include "core/Settings.h"
#include "core/gui/ContactTree.h"

#include <QMainWindow>
#include <QPalette>
#include <QUrl>
#include <QPointer>
#include <QStringList>

#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QMenu;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QVBoxLayout;

namespace vl {

class PreferencesFaxServer;

// The tree settings the set-up hands to the contact tree.
struct TreeSettings : ContactTreeOptions {
    bool AdvScrollBars = false;
};
TreeSettings TreeSettingsOf(const Settings& settings);

// What the contact tree and the detail editor give the frame.
struct ContactViews {
    QTreeWidget* List = nullptr;          // the tree widget "List"
    QTabWidget* PageControl = nullptr;    // the detail pages "JvPageControl1"
    std::function<void(const TreeSettings&)> ApplyTreeSettings;
    std::function<void()> RebuildContactTree;
    std::function<void(bool)> SetDetailsEnabled;
    // The book's categories changed (loaded or set to the defaults): refill the
    // category combos and icons.
    std::function<void()> CategoriesChanged;
};

// Every command handler name with the object names of the items that run it.
struct CommandBinding {
    const char* Command;
    std::vector<const char*> Items;
};
const std::vector<CommandBinding>& CommandBindings();

class TMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // arguments: the program's arguments without the program name; the first
    // names a phone book to open.
    explicit TMainFrame(QStringList arguments = {}, QWidget* parent = nullptr);
    ~TMainFrame() override;

    // ---- state ----
    TPhoneBook& Book() { return book_; }
    Settings& Config() { return settings_; }
    std::string CommandLineFile;
    bool ModemFound = false;
    int32_t ModemPort = 0;          // 0-based
    // Where "Select Port" looks for serial devices.
    std::string SerialDeviceRoot = "/dev";
    std::string FaxPrinterName;
    bool HistoryViewsReady = false;
    // The compose window's fax route, read by the fax submission.
    TComposeFaxState ComposeFax;
    // Which numbers the dial dialog offers (0 every voice number of the contact,
    // 1..15 one field, 16 the call history's selected row); set by the dial
    // commands before they open it, kept afterwards.
    int32_t DialFieldSelector = 0;
    bool CategoriesModified = false;
    std::string HelpFile;
    // The contacts the export window and the print command walk, rebuilt by them
    // from the contact tree: ExportSelectionCount contact indexes in tree order and
    // one spare entry after them; ExportSelectionCursor is the report's position.
    std::vector<int32_t> ExportSelection{0};
    int32_t ExportSelectionCount = 0;
    int32_t ExportSelectionCursor = 0;
    bool SetupDone() const { return setupDone_; }
    // One line per set-up step that failed ("step: message").
    const QStringList& SetupErrors() const { return setupErrors_; }

    // ---- what other parts plug in ----
    void SetContactViews(const ContactViews& views);
    // Binds a command handler ("TBSaveClick") to every item that runs it and
    // enables them. An empty function unbinds it.
    void SetCommand(const std::string& command, std::function<void()> handler);
    bool CommandBound(const std::string& command) const;
    // Runs a command through the error wrapper; false when it failed or is not bound.
    bool RunCommand(const std::string& command);
    // A click on a recent file.
    std::function<void(const std::string& path)> OnRecentFile;
    // Reads a phone book into a fresh object (the set-up's automatic load).
    std::function<TBookLoadResult(const std::string& fileName)> LoadBook;
    // Reads the default category icons ("files/VellichorumImageList.def").
    std::function<TImageList(const std::string& fileName)> LoadDefaultIcons;
    // Whether the birthday window has rows to show for the open book.
    std::function<bool()> HasBirthdaysToRemind;
    // The birthdays the book's load read along with it, for the birthday window's fill
    // that follows the load (the set-up's, or an Open's); empty before and after.
    struct BookBirthdays {
        std::vector<TBirthdayCheck> Dates;
        std::string Format;  // empty: none were read
        int32_t ContactCount = 0;
        // The birthday window's rows, worked out from them on a thread of their own while
        // the tree fills (both only read the book).
        std::future<std::vector<TBirthdayRow>> Rows;

        // Those of a load, which gives them up, for the book it read (book, wherever that
        // has been moved to since).
        static BookBirthdays From(TBookLoadResult& loaded, const TPhoneBook& book);
        // The dates as the reminder takes them; nothing when none were read or the short
        // date format changed since.
        std::optional<TBirthdaysReadWithBook> Usable() const;
        // The birthday window's rows for book as it was read.
        std::vector<TBirthdayRow> CollectRows(const TPhoneBook& book, const Date& today, int32_t reminderDays) const;
    };
    BookBirthdays BirthdaysReadWithBook;
    // Starts working out the birthday window's rows from BirthdaysReadWithBook on a thread
    // of their own, for a fill that follows while the book only is read.
    void StartBirthdayRows();
    // The exit prompt; returns 6 (Yes), 7 (No) or 2 (Cancel).
    std::function<int(QWidget* owner)> ExitPrompt;
    // Names (and descriptions) of the installed printers, in the system's order.
    std::function<QStringList()> PrinterNames;
    // Opens a URL on the desktop (help file, support page, contact links); false
    // when no program took it.
    std::function<bool(const QUrl&)> OpenUrl;
    // Asks for a phone book file: the open dialog (save false) or the save dialog
    // (save true); an empty text when the user cancels.
    std::function<QString(bool save)> ChooseBookFile;
    // Runs a command's modal window and returns its result (QDialog::exec by default).
    std::function<int(QDialog& dialog)> ExecDialog;
    // The question before New, Open and a recent book replace a modified book;
    // returns 6 (Yes), 7 (No) or 2 (Cancel).
    std::function<int(QWidget* owner)> SavePrompt;
    // The question before Save writes over the files of a book that was read only in
    // part (text says which); returns 0 (save over them), 1 (Save As) or 2 (Cancel).
    std::function<int(QWidget* owner, const QString& text)> DamagedBookPrompt;
    // After the open book was replaced (start-up load, New, Open, a recent book, the
    // reload of Save As) and after contacts were deleted (their indexes moved): for
    // the pages of other parts that show the book's lists and histories.
    std::function<void()> OnBookReplaced;
    std::function<void()> OnContactsDeleted;
    // After the main window was translated (start-up, a language change).
    std::function<void()> OnLanguageApplied;

    // Runs a modal window through ExecDialog.
    int RunDialog(QDialog& dialog);

    // ---- the modem's port ----
    // "Select Port": the choice is recorded in the registry stand-in as the
    // modem's port, the serial port takes it and faxes held for want of a
    // modem go. True when a port was chosen.
    bool SelectModemPort(QWidget* parent = nullptr);
    // True when a modem's port is chosen; else "Select Port" opens by itself
    // the first time in a run that a fax or a dial needs the modem.
    bool EnsureModemPort(QWidget* parent = nullptr);
    // After faxes were queued: without a modem, or with one that cannot be used,
    // the user hears at once that they wait, held, and may choose the port.
    void SayFaxesWaitForAModem();
    // The chosen port and its device ("COM3  /dev/ttyUSB0"), or that none is chosen.
    virtual QString ModemPortText() const;
    // Why the chosen modem cannot be used now (its device is not there or another
    // program holds it), in the interface's language; empty when nothing is known
    // against it.
    virtual QString ModemUnavailableText() const { return {}; }
    // Why faxes are held by the settings (a dial prefix that holds a "+"), in
    // the interface's language; empty when the settings hold nothing.
    virtual QString SettingsHoldText() const { return {}; }
    // That no modem is set up and where to choose one, in the interface's language.
    QString NoModemText() const;
    // Why faxes are held in the queue: by the settings, or for want of a modem
    // (none chosen, or the chosen one not there), in the interface's language;
    // empty when nothing holds them.
    QString HeldFaxReason() const;
    // Whether the book has changes to save (the modified indicator or BookModified).
    bool BookShowsModified() const;
    // Before the open book is replaced: asks through SavePrompt when it is modified.
    // Returns false when the caller must stop (Cancel, or a save that did not happen).
    bool SaveModifiedBookFirst();

    // ---- the frame ----
    void UpdateStatusBar();
    void UpdateCommandStates();
    void ApplySkin();
    void LayoutMainWindow();
    void ApplyToolbarVisibility();
    void RefreshRecentFiles();
    void ApplyShortcuts();
    void ApplyWidths();
    // The settings' look of the contact tree (not rebuilt here).
    void ApplyTreeSettings();
    void ApplyLanguageMain();
    // Gives the book the eight default categories (names in the interface language)
    // and the default icons, and refills the category lists.
    void SetDefaultCategoriesForNewBook();
    void ShowMessage(const QString& text);
    // The set-up of the first show; runs once.
    void FormShow();
    // Status bar panels 0..3 (3 belongs to the fax status).
    QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString& text);
    void ShowFaxStatus(const QString& text) { SetPanelText(3, text); }
    // The saver clears the modified indicator (panel 1).
    void ClearModifiedIndicator() { SetPanelText(1, QString()); }
    bool ModifiedIndicatorShown() const { return !PanelText(1).isEmpty(); }
    // Names of the themes ApplySkin knows.
    static QStringList SkinNames();

    // ---- commands of this window ----
    void TBExitClick();
    void TBAboutClick();
    void TBPropertiesClick();
    void TBHelpClick();
    void TBSupportClick();
    void TBSetupClick();
    void ShowMainForm();
    void HideMainForm();
    QUrl SupportUrl() const;
    // Opens a link through OpenUrl; when nothing opened it, a message names it.
    bool OpenLink(const QUrl& url);

    // ---- widgets ----
    QWidget* Panel1() const { return panel1_; }
    QComboBox* ICBChoise() const { return icbChoise_; }
    QSplitter* JvSplitter1() const { return splitter_; }
    QTabWidget* JvPageControl1() const { return pageControl_; }
    QTreeWidget* List() const { return list_; }
    QToolBar* TBToolbar() const { return toolbar_; }
    QMenu* TBPopupMenu1() const { return popup_; }
    QSystemTrayIcon* CoolTrayIcon() const { return tray_; }
    QAction* Item(const QString& objectName) const;

    // ---- what the program's window adds ----
    // A book was chosen in the open dialog (its folder is where received faxes go).
    virtual void BookFolderChosen(const std::string& folder) {}
    // The fax server's settings as Preferences shows them; none without a fax server.
    virtual std::unique_ptr<PreferencesFaxServer> FaxServerForPreferences();

protected:
    // The set-up step "fax server": configures the components from the settings.
    virtual void ConfigureComponents() {}
    // The first thing the close does: answering stops, the fax server goes.
    virtual void CloseComponents() {}
    // "Select Port"'s dialog and the port taken: true when a port was chosen.
    virtual bool ChooseModemPort(QWidget* parent) { return false; }
    // A set-up failure of a step that goes on ("step: message"), reported at its end.
    void ReportSetupError(const char* step, const std::exception& e);

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool modemPromptShown_ = false;
    void BuildActions();
    void BuildMenus();
    void BuildToolbar();
    void BuildBody();
    void BuildStatusBar();
    void BuildTray();
    void SetupCommandItems();
    void MakeShortcutsDistinct();
    void RunSetupStep(const char* name, const std::function<void()>& step);
    void ChooseAndLoadBook();
    void ApplyWindowSize();
    bool FormCloseQuery();
    void FormClose();
    void SaveToolbarPositions();
    void LoadToolbarPositions();
    StatusBarTexts CurrentStatusTexts() const;
    FocusedItem CurrentFocusedItem() const;
    int TreeItemCount() const;
    int SelectionCount() const;
    QAction* MakeAction(const char* name, const QString& caption, const QString& shortcut = QString());
    bool AnswerSaveQuestion(int answer);

    TPhoneBook book_;
    Settings settings_;
    QStringList arguments_;
    bool setupDone_ = false;
    bool closing_ = false;
    QStringList setupErrors_;
    QStringList setupMessages_;
    std::map<std::string, std::function<void()>> commands_;
    std::map<QString, QAction*> actions_;
    ContactViews views_;

    QWidget* panel1_ = nullptr;
    QVBoxLayout* panel1Layout_ = nullptr;
    QComboBox* icbChoise_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QTabWidget* pageControl_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QAction* recentSeparator_ = nullptr;
    std::vector<QAction*> recentItems_;
    QMenu* popup_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QLabel* panels_[4] = {};
    QString defaultStyleName_;
    QPalette defaultPalette_;
    QPointer<QWidget> splash_;

public:
    // The splash window to close at the end of the set-up.
    void SetSplash(QWidget* splash) { splash_ = splash; }
};

} // namespace vl
