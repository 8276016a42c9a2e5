#pragma once
// The Preferences dialog: a tree of ten pages over the settings object. Each
// page loads its controls from the settings the first time it is shown in an
// opening; OK applies and writes only the pages shown in that opening (the User
// and "Mail and fax" pages are shown at every opening). A few controls act at
// once: the backup box, the two fax fonts, the enhanced fonts box, the file
// association and the call log's "Clear history".
//
// The dialog changes the settings object itself; what belongs to other windows
// (the toolbar, the contact tree, the theme, the language of the main window,
// the fax server) it reaches through PreferencesHooks.
#include "core/Settings.h"

#include <QDialog>
#include <QFont>
#include <QLineEdit>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace vl {

// The fax server values the "Mail and fax" page shows and sets.
class PreferencesFaxServer {
public:
    virtual ~PreferencesFaxServer() = default;
    virtual std::string StationID() const = 0;
    virtual void SetStationID(const std::string& value) = 0;
    virtual std::string DialPrefix() const = 0;
    virtual void SetDialPrefix(const std::string& value) = 0;
    virtual int DialAttempts() const = 0;
    virtual void SetDialAttempts(int value) = 0;
    virtual int DialRetryWait() const = 0;
    virtual void SetDialRetryWait(int value) = 0;
    virtual bool MonitorIncoming() const = 0;
    // On waits for a modem's port that would not open (its device missing,
    // another program holding it), as at the start: answering stays on and
    // starts once the port opens. False when the port is in use and cannot be
    // waited for; other failures (a modem that fails) throw.
    virtual bool SetMonitorIncoming(bool value) = 0;
    virtual bool PrintOnReceive() const = 0;
    virtual void SetPrintOnReceive(bool value) = 0;
    virtual int SendQueryInterval() const = 0;
    virtual void SetSendQueryInterval(int seconds) = 0;
    virtual bool EnhTextEnabled() const = 0;
    virtual void SetEnhTextEnabled(bool value) = 0;
    virtual FaxFontSetting EnhFont() const = 0;
    virtual void SetEnhFont(const FaxFontSetting& font) = 0;
    virtual FaxFontSetting EnhHeaderFont() const = 0;
    virtual void SetEnhHeaderFont(const FaxFontSetting& font) = 0;
};

// Any fax server class with the usual properties (TTelFaxServer), the serial
// layer's "already open" exception telling that the port is in use.
template <class Server, class AlreadyOpen>
class FaxServerAdapter : public PreferencesFaxServer {
public:
    explicit FaxServerAdapter(Server& server) : s_(server) {}
    std::string StationID() const override { return s_.StationID(); }
    void SetStationID(const std::string& v) override { s_.SetStationID(v); }
    std::string DialPrefix() const override { return s_.DialPrefix(); }
    void SetDialPrefix(const std::string& v) override { s_.SetDialPrefix(v); }
    int DialAttempts() const override { return s_.DialAttempts(); }
    void SetDialAttempts(int v) override { s_.SetDialAttempts(static_cast<decltype(s_.DialAttempts())>(v)); }
    int DialRetryWait() const override { return s_.DialRetryWait(); }
    void SetDialRetryWait(int v) override { s_.SetDialRetryWait(static_cast<decltype(s_.DialRetryWait())>(v)); }
    bool MonitorIncoming() const override { return s_.MonitorIncoming(); }
    bool SetMonitorIncoming(bool v) override {
        try {
            if (v) s_.MonitorIncomingWhenPortOpens();
            else s_.SetMonitorIncoming(false);
            return true;
        } catch (const AlreadyOpen&) {
            return false;
        }
    }
    bool PrintOnReceive() const override { return s_.PrintOnReceive(); }
    void SetPrintOnReceive(bool v) override { s_.SetPrintOnReceive(v); }
    int SendQueryInterval() const override { return s_.SendQueryInterval(); }
    void SetSendQueryInterval(int v) override { s_.SetSendQueryInterval(v); }
    bool EnhTextEnabled() const override { return s_.EnhTextEnabled(); }
    void SetEnhTextEnabled(bool v) override { s_.SetEnhTextEnabled(v); }
    FaxFontSetting EnhFont() const override { return s_.EnhFont(); }
    void SetEnhFont(const FaxFontSetting& f) override { s_.SetEnhFont(f); }
    FaxFontSetting EnhHeaderFont() const override { return s_.EnhHeaderFont(); }
    void SetEnhHeaderFont(const FaxFontSetting& f) override { s_.SetEnhHeaderFont(f); }

private:
    Server& s_;
};

// The widths of the contact tree's columns (pixels) and whether the third, the
// index column, is shown.
struct TreeColumns {
    int Col1 = 110;
    int Col2 = 130;
    int Col3 = 60;
    bool Col3Visible = false;
    bool operator==(const TreeColumns&) const = default;
};

// Turning the index column on takes its 60 pixels from column 2 when that is
// wider than 40, else from column 1 when that is; no width goes below 0.
void ApplyIndexColumnRule(TreeColumns& columns, bool on);
// Check boxes widen column 1 by 20 pixels at the cost of column 2, and back.
void ApplyCheckBoxColumnRule(TreeColumns& columns, bool on);

// The contact tree's look as the Contacts list page leaves it.
struct PreferencesTreeLook {
    bool ShowImages = false;
    bool Hottrack = false;
    bool CheckBoxes = false;
    bool AdvScrollBars = false;
    TreeColumns Columns;
};

struct PreferencesHooks {
    // The open phone book (empty when none): the LoadFile rule and the call log.
    std::string PhoneBookFileName;
    // A modem was found at start-up.
    bool ModemFound = true;
    // The modem's port as the Modem page shows it, and "Select Port" (true
    // when a port was chosen).
    std::function<QString()> ModemPortText;
    std::function<bool()> OnSelectPort;
    // The fax server; when null the settings' own [MailFax] values stand in.
    PreferencesFaxServer* FaxServer = nullptr;
    // The program file the association runs; the running executable when empty.
    std::string ProgramFilePath;

    // Display page: the theme names and the theme in force.
    QStringList ThemeNames{QStringLiteral("Default")};
    QString CurrentTheme;
    std::function<void()> OnApplySkin;

    // Language page: runs the language applier on the main window ("main", then
    // "categories" while the category names were never edited).
    std::function<void(const std::string& language)> OnApplyLanguage;

    // Toolbar page: the visibility of a toolbar button ("TBNew"); the settings'
    // [Icones] values when unset. OnApplyToolbar shows the settings' buttons.
    std::function<bool(const std::string& buttonName)> ToolbarButtonVisible;
    std::function<void()> OnApplyToolbar;

    // Files page: the recent-file list's maximum changed (Settings.RecentFiles).
    std::function<void()> OnRecentFilesChanged;

    // Contacts list page: the tree's columns now, the new look (then the tree is
    // rebuilt), every item expanded, and the previous/next shortcuts.
    std::function<TreeColumns()> GetTreeColumns;
    std::function<void(const PreferencesTreeLook&)> OnApplyContactTree;
    std::function<void()> OnExpandAll;
    std::function<void()> OnApplyShortcuts;

    std::function<void()> OnUpdateStatusBar;
    std::function<void(int context)> OnHelp;
    // Message n of the language file (10 missing language file, 11 missing help
    // file, 17 port in use or call log not cleared); a message box by default.
    std::function<void(int n)> OnMessage;
    // An error text (a settings write refused, the association failed).
    std::function<void(const QString& text)> OnError;
    // The font dialog; by default QFontDialog. Nothing when cancelled.
    std::function<std::optional<QFont>(const QFont& initial)> ChooseFont;
};

// A box that records one key with its modifiers; a key typed alone or with
// Shift alone is given Ctrl instead.
class HotKeyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit HotKeyEdit(QWidget* parent = nullptr);
    // The shortcut number (0 none).
    int Shortcut() const { return shortcut_; }
    void SetShortcut(int shortcut);
    // The key-press rule, for a key with its modifiers.
    static QKeyCombination WithCtrlRule(QKeyCombination combination);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int shortcut_ = 0;
};

class TFPreference : public QDialog {
    Q_OBJECT
public:
    enum Page { pgUser, pgAffichage, pgBarre, pgFichiers, pgListe, pgLangue, pgHistory, pgModem,
                pgAnniversaire, pgMail, kPageCount };

    TFPreference(Settings& settings, PreferencesHooks hooks, QWidget* owner = nullptr);
    ~TFPreference() override;

    // The dialog's state.
    std::array<bool, kPageCount> PageVisited{};
    std::string ChosenLanguage;

    // Opening steps 3 to 6; runs at the first show (tests call it themselves).
    void FormShow();
    // Shows a page as the tree does.
    void ShowPage(Page page);
    Page CurrentPage() const;

    void LoadToolbarChecks();
    void CbBackupClick();
    void CBAutoLoadClick();
    void CBLastUsedClick();
    void CBForwardClick();
    void CBEnhFontsClick();
    void btnCoverFontClick();
    void btnHeaderFontClick();
    void BassociateClick();
    void BClearHistoryClick();
    void JvListViewLanguageClick();
    void CorelButtonHelpClick();
    // Applies and writes the visited pages; closes the dialog unless a write failed.
    void CorelButtonOkClick();
    void CorelButtonCancelClick();

    // Controls, by the names the language file and the tests use.
    QTreeWidget* JvTreeView1 = nullptr;
    QStackedWidget* JvPageControl1 = nullptr;
    QPushButton* CorelButtonCancel = nullptr;
    QPushButton* CorelButtonOk = nullptr;
    QPushButton* CorelButtonHelp = nullptr;
    // User
    QLineEdit *ECompany, *EName, *EStreet, *ECode, *EProv, *ECountry, *EPhone, *EFax, *EEmail;
    // Display
    QListWidget* ListBox1 = nullptr;
    QCheckBox *CBXPStyle, *CBFlat;
    // Toolbar: one check box per button, in the page's order.
    std::vector<QCheckBox*> ToolbarChecks;
    // Files
    QCheckBox *CbBackup, *CBAutoLoad, *CBLastUsed;
    QLineEdit* JvFilenameEdit1 = nullptr;
    QSpinBox* JvSpinEdit1 = nullptr;
    QPushButton* Bassociate = nullptr;
    // Contacts list
    QCheckBox *CBIcons, *CBHottrack, *CBIndex, *CBCheckBox, *CBScroll, *CBGroup, *CBConfirmdelete, *CBConfirmUndo;
    HotKeyEdit *JvHotKeyPrevious, *JvHotKeyNext;
    // Language
    QTreeWidget* JvListViewLanguage = nullptr;
    // History
    QSpinBox* JvSpinEdit2 = nullptr;
    QPushButton* BClearHistory = nullptr;
    // Modem
    QGroupBox *RadioGroup1, *RadioGroup2;
    QButtonGroup *RadioGroup1Items, *RadioGroup2Items;
    QLabel* LModemPortName = nullptr;
    QPushButton* BSelectPort = nullptr;
    // Birthday
    QCheckBox* CBRemind = nullptr;
    QSpinBox* JvIntegerEdit1 = nullptr;
    // Mail and fax
    QLineEdit *ESmtp, *EStationId, *EPrefix, *EForwardEMail;
    QSpinBox *SEDialAttempts, *SERetryWait, *SEQueryInterval;
    QCheckBox *CBPrintOnReceive, *CBMonitor, *CBEnhFonts, *CBForward;
    QPushButton *btnCoverFont, *btnHeaderFont;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildWindow();
    QWidget* BuildUserPage();
    QWidget* BuildDisplayPage();
    QWidget* BuildToolbarPage();
    QWidget* BuildFilesPage();
    QWidget* BuildListPage();
    QWidget* BuildLanguagePage();
    QWidget* BuildHistoryPage();
    QWidget* BuildModemPage();
    QWidget* BuildBirthdayPage();
    QWidget* BuildMailPage();

    void UserShow();
    void AffichageShow();
    void BarreShow();
    void FichiersShow();
    void ListeShow();
    void LangueShow();
    void LangueHide();
    void HistoryShow();
    void ModemShow();
    void BSelectPortClick();
    void AnniversaireShow();
    void MailShow();

    void ChooseFaxFont(bool cover);
    void Message(int n);
    void Error(const QString& text);
    PreferencesFaxServer& Server();

    Settings& settings_;
    PreferencesHooks hooks_;
    std::unique_ptr<PreferencesFaxServer> ownServer_;
    std::array<bool, kPageCount> loaded_{};
    bool opened_ = false;
    int shownPage_ = -1;
};

} // namespace vl
