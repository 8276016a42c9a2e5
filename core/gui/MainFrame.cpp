/*
 * Runs the main window around one open book. The constructor builds actions, menus, toolbar,
 * panes, status bar and tray; the first showing runs the set-up, which loads settings, language
 * and book. CommandBindings ties items to commands, whose handlers come in through SetCommand and
 * run through RunCommand; UpdateCommandStates turns items on by the state of the book and by
 * whether a handler is bound. Views and hooks are plugged in from outside. A close request asks
 * about unsaved changes first and then stores the layout.
 */
#include "core/gui/MainFrame.h"

#include "core/gui/AccessibleNames.h"

#include "core/BookCrypt.h"
#include "core/Categories.h"
#include "core/FileIO.h"
#include "core/Language.h"
#include "core/ProgramFolder.h"
#include "core/Registry.h"
#include "core/gui/AboutWindow.h"
#include "core/gui/CategoryIcons.h"
#include "core/gui/ContactActions.h"
#include "core/gui/BusyScope.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/ExitWindow.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/QtTranslations.h"
#include "core/gui/PreferencesWindow.h"
#include "core/gui/PropertiesWindow.h"
#include "core/gui/ScreenFit.h"
#include "core/gui/ShellPictures.h"
#include "core/gui/ShortcutSequence.h"
#include "core/gui/PlainText.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>
#include <utility>

namespace vl {

namespace {

// The maker's server of the support pages; the page path follows the help language.
constexpr const char* kSupportServer = "https://www.vellichorum.org";

// The fax printer driver's printer names.
const char* const kFaxPrinterNames[] = {"Print to Fax on PRINTFAX:", "FXI Fax Printer"};

QString FromWin1252(const std::string& text) { return Win1252ToQString(text); }

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// Status bar panel widths follow the window; panel 0 takes what is left.
void SetPanelWidths(QLabel* const panels[4], int windowWidth) {
    const StatusPanelWidths w = StatusPanelWidthsFor(windowWidth);
    const int widths[4] = {w.Panel0, w.Panel1, w.Panel2, w.Panel3};
    for (int i = 0; i < 4; ++i)
        if (panels[i]) panels[i]->setFixedWidth(widths[i]);
}

// Counts the descendants and not the item itself: a root with two groups of three contacts gives 2
// * (1 + 3) = 8.
int CountItems(const QTreeWidgetItem* item) {
    int n = 0;
    for (int i = 0; i < item->childCount(); ++i) n += 1 + CountItems(item->child(i));
    return n;
}

} // namespace

// The table is made at the first call and lives as long as the program, so references into it stay
// valid. SetupCommandItems makes one connection for each name it reads here; a name listed under
// two commands would run both at one click.
const std::vector<CommandBinding>& CommandBindings() {
    static const std::vector<CommandBinding> bindings = {
        {"TBNewClick", {"New", "TBNew"}},
        {"TBOpenClick", {"Open", "TBOpen"}},
        {"TBSaveClick", {"Save", "TBSave"}},
        {"TBSaveAsClick", {"SaveAs", "TBSaveAs"}},
        {"ImportClick", {"Import", "TBImport"}},
        {"TBExportClick", {"Export", "TBExport"}},
        {"TBLockClick", {"Lock", "TBLock", "PopUpLock"}},
        {"TBUnlockClick", {"Unlock", "TBUnlock", "PopUpUnlock"}},
        {"TBEncryptClick", {"Encrypt", "Uncrypt", "TBEncrypt", "TBDecrypt"}},
        {"TBPreviewClick", {"Preview", "TBPreview"}},
        {"TBSetupClick", {"Setup", "TBSetup"}},
        {"TBPropertiesClick", {"Properties", "TBProperties"}},
        {"TBExitClick", {"Exit", "TBExit"}},
        {"TBAddClick", {"Add", "TBAdd", "PopUpAdd"}},
        {"TBDeleteClick", {"Delete", "TBDelete", "PopUpDelete"}},
        {"TBDuplicateClick", {"Duplicate", "TBDuplicate", "PopUpDuplicate"}},
        {"TBUndoClick", {"Undo", "TBUndo"}},
        {"TBFindClick", {"Find", "TBFind"}},
        {"TBNextClick", {"TBNext"}},
        {"TBPreviousClick", {"TBPrevious"}},
        {"TBDialClick", {"Dial", "TBDial"}},
        {"TBMailClick", {"Mail", "TBMail"}},
        {"TBWebClick", {"Web", "TBWeb"}},
        {"TBCopyClick", {"Copie", "TBCopy"}},
        {"TBWriteClick", {"Write", "TBWrite"}},
        {"BirthdayClick", {"Birthday"}},
        {"TBHistoryClick", {"History", "TBHistory"}},
        {"PrefClick", {"Pref", "TBPref"}},
        {"TBINewCatClick", {"TBINewCat"}},
        {"EditMailingListClick", {"EditMailingList"}},
        {"AddCheckedToMailingListClick", {"AddCheckedToMailingList"}},
        {"WriteMailClick", {"WriteMail", "Envoyerunmail1"}},
        {"EditFaxClick", {"EditFax"}},
        {"AddCheckedToFaxClick", {"AddCheckedToFax"}},
        {"WriteFaxClick", {"WriteFax", "Envoyerunfax1"}},
        {"TBQuickFaxClick", {"TBQuickFax"}},
        {"TBErrorousClick", {"TBErrorous"}},
        {"TBSIManageFaxClick", {"TBManageFax"}},
        {"TBHelpClick", {"TBHelpIndex", "TBHelp"}},
        {"TBAboutClick", {"TBHelpAbout", "TBAbout"}},
        {"TBSupportClick", {"TBHelpSupport", "TBSupport"}},
        {"PopUpRefreshClick", {"PopUpRefresh"}},
        {"PopUpExpandClick", {"PopUpExpand"}},
        {"PopUpCollapseClick", {"PopUpCollapse"}},
        {"PopUpChangeCatClick", {"PopUpChangeCat"}},
        {"Ajouteruncontact1Click", {"Ajouteruncontact1"}},
    };
    return bindings;
}

TMainFrame::TMainFrame(QStringList arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(std::move(arguments)) {
    setObjectName("FVellichorum");
    // The caption is fixed: no language text replaces it.
    setWindowTitle("Kestrowind");
    setWindowIcon(ProgramIcon());
    // The declared size and minimum; a smaller screen lowers both when the window shows.
    setMinimumSize(800, 600);
    resize(800, 600);
    KeepWindowsOnScreen();
    // Taken before any skin is applied, so that ApplySkin can return to them for "Default".
    defaultStyleName_ = QApplication::style()->name();
    defaultPalette_ = QApplication::palette();

    // The result of exec goes to AnswerSaveQuestion, which compares it with the values of TFExit.
    // The language is read when the question is asked, so a change of language holds for the next
    // one.
    ExitPrompt = [this](QWidget* owner) {
        TFExit prompt(owner);
        ApplyLanguage(&prompt, settings_.Language, "exit");
        return prompt.exec();
    };
    // A printer's description is listed beside its name, so the set-up's fax printer step can
    // match either of them.
    PrinterNames = [] {
        QStringList names;
        for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
            names << info.printerName();
            if (!info.description().isEmpty()) names << info.description();
        }
        return names;
    };
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    ChooseBookFile = [this](bool save) {
        // The dialog starts in the folder of the open book; a book without a name passes an empty
        // folder.
        const QString folder = book_.PhoneBookFileName.empty()
                                   ? QString()
                                   : QFileInfo(Utf8(book_.PhoneBookFileName)).absolutePath();
        const QString filter = QStringLiteral("Vellichorum (*.kxd)");
        // Save As adds the extension itself and does not ask before replacing a file.
        return save ? QFileDialog::getSaveFileName(this, QString(), folder, filter, nullptr,
                                                   QFileDialog::DontConfirmOverwrite)
                    : QFileDialog::getOpenFileName(this, QString(), folder, filter);
    };
    ExecDialog = [](QDialog& dialog) { return dialog.exec(); };
    // Answers with a number: 0 to save over the file, 1 to save under another name, 2 for Cancel
    // or a closed box. Save As is the default button, so pressing Enter does not overwrite the
    // file.
    DamagedBookPrompt = [this](QWidget* owner, const QString& text) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::NoButton, owner);
        box.setTextFormat(Qt::PlainText);  // it names the book's file
        QPushButton* saveOver = box.addButton(QMessageBox::Save);
        QPushButton* saveAs = box.addButton(UiQText(kTxtSaveAsButton), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(saveAs);
        box.exec();
        if (box.clickedButton() == saveOver) return 0;
        if (box.clickedButton() == saveAs) return 1;
        return 2;
    };
    SavePrompt = [this](QWidget* owner) {
        TFExit prompt(owner);
        ApplyLanguage(&prompt, settings_.Language, "exit");
        // The same question as at exit, under the program's name.
        prompt.setWindowTitle(windowTitle());
        return prompt.exec();
    };

    // The actions come first because menus, toolbar and tray look them up by name.
    // SetupCommandItems then connects the items and turns them off, and the SetCommand calls below
    // bind this window's own commands.
    BuildActions();
    BuildMenus();
    BuildToolbar();
    BuildBody();
    BuildStatusBar();
    BuildTray();
    SetupCommandItems();

    // This window's own commands.
    SetCommand("TBExitClick", [this] { TBExitClick(); });
    SetCommand("TBAboutClick", [this] { TBAboutClick(); });
    SetCommand("TBPropertiesClick", [this] { TBPropertiesClick(); });
    SetCommand("TBHelpClick", [this] { TBHelpClick(); });
    SetCommand("TBSupportClick", [this] { TBSupportClick(); });
    SetCommand("TBSetupClick", [this] { TBSetupClick(); });
    UpdateCommandStates();
}

// A future that was never started is not valid, and waiting on it is undefined, hence the test.
TMainFrame::~TMainFrame() {
    // The rows' thread reads the book, which goes before them.
    if (BirthdaysReadWithBook.Rows.valid()) BirthdaysReadWithBook.Rows.wait();
}

// ---------------------------------------------------------------- building

QAction* TMainFrame::MakeAction(const char* name, const QString& caption, const QString& shortcut) {
    // The window owns the action, and actions_ is where Item finds it again, so a name may be used
    // once only: a second action under it would take over the entry while the first lived on. The
    // object name is also what the language rows look for. Shortcuts are parsed as portable text,
    // so "Ctrl+N" reads the same in any interface language.
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) action->setShortcut(QKeySequence(shortcut, QKeySequence::PortableText));
    actions_[QString(name)] = action;
    return action;
}

// Null for a name that MakeAction was never given. The building steps use the result unchecked, so
// a name in their lists must also stand in the tables of BuildActions.
QAction* TMainFrame::Item(const QString& objectName) const {
    const auto it = actions_.find(objectName);
    return it == actions_.end() ? nullptr : it->second;
}

void TMainFrame::BuildActions() {
    struct Def {
        const char* name;
        const char* caption;
        const char* shortcut;
    };
    // Menu items: English captions (the language file replaces them) and shortcuts.
    static const Def menu[] = {
        {"New", "New", "Ctrl+N"}, {"Open", "Open", "Ctrl+O"}, {"Save", "Save", "Ctrl+S"},
        {"SaveAs", "Save As", "Ctrl+Alt+S"}, {"Import", "Import", "Ctrl+I"}, {"Export", "Export", "Ctrl+E"},
        {"Lock", "Lock", "Ctrl+L"}, {"Unlock", "Unlock", "Ctrl+Alt+L"}, {"Encrypt", "Encrypt", "Ctrl+Y"},
        {"Uncrypt", "Decrypt", "Ctrl+Alt+Y"}, {"Preview", "Preview", "Ctrl+W"}, {"Setup", "Setup", "Ctrl+Alt+P"},
        {"Properties", "Properties", "Alt+Return"}, {"Exit", "Exit", "Ctrl+X"},
        {"Add", "Add a contact", "Ctrl+A"}, {"Delete", "Delete", "Ctrl+D"},
        {"Duplicate", "Duplicate contact", "Ctrl+P"}, {"Undo", "Undo", "Ctrl+U"}, {"Find", "Find...", "Ctrl+F"},
        {"TBNext", "Next", ""}, {"TBPrevious", "Previous", ""},
        {"Dial", "&Dial...", "Alt+D"}, {"Mail", "&Send a mail", "Alt+M"}, {"Web", "&Go to contact's web site", "Alt+W"},
        {"Copie", "&Copy address to clipboard", "Alt+C"}, {"Write", "&Write a document", "Alt+T"},
        {"Birthday", "Show &birthdays", "Alt+B"}, {"History", "&History...", "Alt+H"},
        {"Pref", "&Preferences...", "Alt+P"}, {"TBINewCat", "Edit ca&tegories", "Alt+E"},
        {"EditMailingList", "Edit mailing lists", ""},
        {"AddCheckedToMailingList", "Add checked items to a Mailing list", ""},
        {"WriteMail", "Write E-mail", ""},
        {"EditFax", "&Edit Faxing lists", ""}, {"AddCheckedToFax", "&Add checked items to a faxing list", ""},
        {"WriteFax", "&Write a fax", ""}, {"TBQuickFax", "&Quick Fax", ""}, {"TBErrorous", "&Resend faxes", ""},
        {"TBManageFax", "&Manage faxes", ""},
        {"TBHelpIndex", "&Help index", "F1"}, {"TBHelpAbout", "&About", ""}, {"TBHelpSupport", "&Web support", ""},
        // Tree popup.
        {"PopUpAdd", "Add a contact", ""}, {"PopUpDelete", "Delete", ""}, {"PopUpDuplicate", "Duplicate contact", ""},
        {"PopUpRefresh", "Refresh", ""}, {"PopUpLock", "Lock", ""}, {"PopUpUnlock", "Unlock", ""},
        {"PopUpExpand", "Expand all", ""}, {"PopUpCollapse", "Collapse all", ""},
        {"PopUpChangeCat", "Change categorie", ""},
        // Tray menu.
        {"Affiche1", "Show", ""}, {"Cache1", "Hide", ""}, {"Ajouteruncontact1", "Add a contact", ""},
        {"Envoyerunmail1", "Send a mail", ""}, {"Envoyerunfax1", "Send a fax", ""}, {"Exit1", "Exit", ""},
    };
    for (const Def& d : menu) MakeAction(d.name, QString::fromUtf8(d.caption), d.shortcut);
    // The hidden next/previous items still fire their keys.
    addAction(Item("TBNext"));
    // The two items are in no menu and on no toolbar; an action that belongs to no widget would
    // not react to its shortcut.
    addAction(Item("TBPrevious"));
    // The tree's shortcuts work from the whole window.
    for (const char* name : {"New", "Open", "Save", "SaveAs", "Import", "Export", "Lock", "Unlock", "Encrypt",
                             "Uncrypt", "Preview", "Setup", "Properties", "Exit", "Add", "Delete", "Duplicate",
                             "Undo", "Find"})
        Item(name)->setShortcutContext(Qt::WindowShortcut);

    struct Tool {
        const char* name;
        const char* hint;
    };
    static const Tool tools[] = {
        {"TBNew", "New"}, {"TBOpen", "Open"}, {"TBSave", "Save"}, {"TBSaveAs", "Save as"},
        {"TBAdd", "Add a contact"}, {"TBDelete", "Delete"}, {"TBDuplicate", "Duplicate contact"},
        {"TBUndo", "Undo"}, {"TBPref", "Preferences"}, {"TBImport", "Import"}, {"TBExport", "Export"},
        {"TBLock", "Lock"}, {"TBUnlock", "Unlock"}, {"TBEncrypt", "Encrypt"}, {"TBDecrypt", "Decrypt"},
        {"TBPreview", "Preview"}, {"TBSetup", "Printer setup"}, {"TBMail", "Send a mail"}, {"TBDial", "Dial"},
        {"TBFind", "Find"}, {"TBCopy", "Copy address to clipboard"}, {"TBWeb", "Go to contact's Web site"},
        {"TBWrite", "Write a document"}, {"TBHistory", "History"}, {"TBProperties", "Properties"},
        {"TBSupport", "Web support"}, {"TBAbout", "About"}, {"TBHelp", "Help Index"}, {"TBExit", "Exit"},
    };
    // Each picture is made once and shared (a style reads its pictures from files).
    QHash<QString, QIcon> icons;
    const auto icon = [&icons](const char* button) {
        const QString name = QString::fromLatin1(button);
        auto found = icons.find(name);
        if (found == icons.end()) found = icons.insert(name, CommandIcon(name));
        return *found;
    };
    // The toolbar actions get no shortcut: the key belongs to the menu item alone, since Qt treats
    // one key on two active actions as ambiguous and triggers neither. The hint serves as the
    // action's text and as its tool tip.
    for (const Tool& t : tools) {
        QAction* a = MakeAction(t.name, t.hint);
        a->setToolTip(t.hint);
        a->setIcon(icon(t.name));
    }
    // Menu items share the toolbar's pictures where they have one.
    static const std::pair<const char*, const char*> menuIcons[] = {
        {"New", "TBNew"}, {"Open", "TBOpen"}, {"Save", "TBSave"}, {"SaveAs", "TBSaveAs"}, {"Import", "TBImport"},
        {"Export", "TBExport"}, {"Lock", "TBLock"}, {"Unlock", "TBUnlock"}, {"Encrypt", "TBEncrypt"},
        {"Uncrypt", "TBDecrypt"}, {"Preview", "TBPreview"}, {"Setup", "TBSetup"}, {"Properties", "TBProperties"},
        {"Exit", "TBExit"}, {"Add", "TBAdd"}, {"Delete", "TBDelete"}, {"Duplicate", "TBDuplicate"},
        {"Undo", "TBUndo"}, {"Find", "TBFind"}, {"Dial", "TBDial"}, {"Mail", "TBMail"}, {"Web", "TBWeb"},
        {"Copie", "TBCopy"}, {"Write", "TBWrite"}, {"History", "TBHistory"}, {"Pref", "TBPref"},
        {"TBHelpIndex", "TBHelp"}, {"TBHelpAbout", "TBAbout"}, {"TBHelpSupport", "TBSupport"},
        {"PopUpAdd", "TBAdd"}, {"PopUpDelete", "TBDelete"}, {"PopUpDuplicate", "TBDuplicate"},
        {"PopUpLock", "TBLock"}, {"PopUpUnlock", "TBUnlock"}, {"Ajouteruncontact1", "TBAdd"},
        {"Envoyerunmail1", "TBMail"}, {"Exit1", "TBExit"},
    };
    // An item named here must have been made above, as it is used unchecked. The buttons' pictures
    // are already in the cache, so this loop makes no new ones.
    for (const auto& [item, button] : menuIcons) Item(item)->setIcon(icon(button));
}

void TMainFrame::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("TBToolbarMenu");
    // The object name is what the language file's rows use to find the menu and replace its
    // English title.
    auto submenu = [&](const char* name, const QString& title) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(name);
        return m;
    };
    // A null in the list stands for a separator.
    auto add = [&](QMenu* m, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (n == nullptr) m->addSeparator();
            else m->addAction(Item(n));
        }
    };
    fileMenu_ = submenu("TBSubmenuFichier", "&File");
    add(fileMenu_, {"New", "Open", "Save", "SaveAs", "Import", "Export", nullptr, "Lock", "Unlock", "Encrypt",
                    "Uncrypt", nullptr, "Preview", "Setup", nullptr});
    // The recent files go between the separator that ends the list above and this one:
    // RefreshRecentFiles inserts them before recentSeparator_. While there are none the two stand
    // side by side, and QMenu by default shows adjoining separators as one.
    recentSeparator_ = fileMenu_->addSeparator();
    add(fileMenu_, {"Properties", "Exit"});
    add(submenu("TBSubmenuEdition", "&Edit"), {"Add", "Delete", "Duplicate", nullptr, "Undo", nullptr, "Find"});
    add(submenu("TBSubmenuItemTools", "&Tools"),
        {"Dial", "Mail", "Web", "Copie", "Write", "Birthday", nullptr, "History", "Pref", nullptr, "TBINewCat"});
    add(submenu("TBSubmenuItemMailingList", "E-Mails"),
        {"EditMailingList", "AddCheckedToMailingList", nullptr, "WriteMail"});
    add(submenu("TBSubmenuItemFaxingList", "Fa&xes"),
        {"EditFax", "AddCheckedToFax", nullptr, "WriteFax", "TBQuickFax", "TBErrorous", nullptr, "TBManageFax"});
    add(submenu("TBSubmenuAide", "&Help"), {"TBHelpIndex", "TBHelpAbout", "TBHelpSupport"});

    popup_ = new QMenu(this);
    popup_->setObjectName("TBPopupMenu1");
    add(popup_, {"PopUpAdd", "PopUpDelete", "PopUpDuplicate", nullptr, "PopUpRefresh", "PopUpLock", "PopUpUnlock",
                 nullptr, "PopUpExpand", "PopUpCollapse", nullptr, "PopUpChangeCat"});
}

void TMainFrame::BuildToolbar() {
    toolbar_ = new QToolBar("Toolbar", this);
    toolbar_->setObjectName("TBToolbar");
    toolbar_->setIconSize(QSize(24, 24));
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    static const char* const order[] = {
        "TBNew", "TBOpen", "TBSave", "TBSaveAs", "TBAdd", "TBDelete", "TBDuplicate", "TBUndo", "TBPref",
        "TBImport", "TBExport", "TBLock", "TBUnlock", "TBEncrypt", "TBDecrypt", "TBPreview", "TBSetup",
        "TBMail", "TBDial", "TBFind", "TBCopy", "TBWeb", "TBWrite", "TBHistory", "TBProperties", "TBSupport",
        "TBAbout", "TBHelp", "TBExit"};
    // The buttons appear in the order of this list, which need not be the order in which the
    // actions were made.
    for (const char* name : order) {
        QAction* action = Item(name);
        toolbar_->addAction(action);
        // A screen reader says what the button does as its tool tip says it,
        // in the interface language (the action's own text stays as made).
        NameAfterToolTip(toolbar_->widgetForAction(action));
    }
    addToolBar(Qt::TopToolBarArea, toolbar_);
}

void TMainFrame::BuildBody() {
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName("JvSplitter1");
    splitter_->setHandleWidth(3);
    // Neither pane can be dragged down to nothing, so the tree or the pages cannot vanish behind
    // the handle.
    splitter_->setChildrenCollapsible(false);

    panel1_ = new QWidget(splitter_);
    panel1_->setObjectName("Panel1");
    panel1Layout_ = new QVBoxLayout(panel1_);
    panel1Layout_->setContentsMargins(0, 0, 0, 0);
    panel1Layout_->setSpacing(2);
    // Until the contact tree is plugged in, an empty tree holds its place.
    list_ = new QTreeWidget(panel1_);
    list_->setObjectName("List");
    list_->setHeaderLabels({"First Name", "Surname"});
    list_->setRootIsDecorated(true);
    panel1Layout_->addWidget(list_, 1);
    icbChoise_ = new QComboBox(panel1_);
    icbChoise_->setObjectName("ICBChoise");
    panel1Layout_->addWidget(icbChoise_);

    pageControl_ = new QTabWidget(splitter_);
    pageControl_->setObjectName("JvPageControl1");
    pageControl_->setIconSize(QSize(24, 24));
    static const std::pair<const char*, const char*> tabs[] = {
        {"TabSheet1", "General"}, {"TabSheet2", "Business"}, {"TabSheet3", "Personal"},
        {"Mailing", "Mailing"}, {"FaxingList", "Faxing"}};
    // The pages start empty and hold the places until SetContactViews brings the real page
    // control. Their object names let a language row reach the tab text through the page.
    for (const auto& [name, caption] : tabs) {
        auto* page = new QWidget(pageControl_);
        page->setObjectName(name);
        pageControl_->addTab(page, caption);
    }
    splitter_->addWidget(panel1_);
    splitter_->addWidget(pageControl_);
    splitter_->setStretchFactor(1, 1);
    // The two parts add up to the starting width of 800; ApplyWidths replaces them with the stored
    // widths during the set-up.
    splitter_->setSizes({262, 538});
    connect(splitter_, &QSplitter::splitterMoved, this, [this] { LayoutMainWindow(); });
    setCentralWidget(splitter_);

    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // An item view reports the position in the coordinates of its viewport, so mapping it from the
    // tree itself would shift the menu by the height of the header.
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popup_->popup(list_->viewport()->mapToGlobal(pos)); });
}

void TMainFrame::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar1");
    bar->setSizeGripEnabled(true);
    for (int i = 0; i < 4; ++i) {
        // What they say comes from the book, the fax server and the modem: shown as written.
        panels_[i] = PlainLabel(new QLabel(bar));
        panels_[i]->setObjectName(QString("StatusPanel%1").arg(i));
        panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panels_[i]->setContentsMargins(4, 0, 4, 0);
        bar->addWidget(panels_[i]);
    }
    // The first widths come from the window's present size; resizeEvent keeps them in step
    // afterwards.
    SetPanelWidths(panels_, width());
}

void TMainFrame::BuildTray() {
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName("PopupMinimised");
    trayMenu_->addAction(Item("Affiche1"));
    trayMenu_->addAction(Item("Cache1"));
    trayMenu_->addSeparator();
    trayMenu_->addAction(Item("Ajouteruncontact1"));
    trayMenu_->addAction(Item("Envoyerunmail1"));
    trayMenu_->addAction(Item("Envoyerunfax1"));
    trayMenu_->addSeparator();
    trayMenu_->addAction(Item("Exit1"));
    connect(Item("Affiche1"), &QAction::triggered, this, [this] { ShowMainForm(); });
    connect(Item("Cache1"), &QAction::triggered, this, [this] { HideMainForm(); });
    // The window is brought up before the command runs, so that a question about unsaved changes
    // appears over a visible window.
    connect(Item("Exit1"), &QAction::triggered, this, [this] {
        ShowMainForm();
        RunCommand("TBExitClick");
    });
    // The menu and its connections are made even without a system tray. The icon is then not
    // created, which is why HideMainForm, changeEvent and closeEvent test tray_ before using it.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(ProgramIcon(), this);
    tray_->setObjectName("CoolTrayIcon");
    tray_->setToolTip("Kestrowind");
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A single click arrives as Trigger and a double click as DoubleClick, and both bring the
        // window up; the other reasons, such as the one for the context menu, are left alone.
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) ShowMainForm();
    });
    tray_->show();
}

// An item is connected to the name of its command and not to a handler. The name is looked up at
// the click, so a handler bound or replaced later through SetCommand is the one that runs. Until
// UpdateCommandStates finds a handler the item stays off.
void TMainFrame::SetupCommandItems() {
    for (const CommandBinding& binding : CommandBindings()) {
        for (const char* name : binding.Items) {
            QAction* action = Item(name);
            if (!action) continue;
            const std::string command = binding.Command;
            connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
            action->setEnabled(false);
        }
    }
}

// ---------------------------------------------------------------- plugging

void TMainFrame::SetContactViews(const ContactViews& views) {
    views_ = views;
    // A view already in place is passed over, so calling again with the same widgets neither frees
    // them nor connects them twice.
    if (views.List && views.List != list_) {
        // The layout hands back the item it held the old list in; it is ours to free.
        delete panel1Layout_->replaceWidget(list_, views.List);
        list_->deleteLater();
        list_ = views.List;
        list_->setObjectName("List");
        list_->setParent(panel1_);
        list_->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list_, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& pos) { popup_->popup(list_->viewport()->mapToGlobal(pos)); });
        // A new focus can change the status texts and the commands, while a mere change of
        // selection below touches the commands alone. The status bar goes first because
        // UpdateCommandStates may then put its own text in panel 0.
        connect(list_, &QTreeWidget::currentItemChanged, this, [this] {
            UpdateStatusBar();
            UpdateCommandStates();
        });
        connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateCommandStates(); });
    }
    if (views.PageControl && views.PageControl != pageControl_) {
        // The pane widths are remembered and put back after the exchange, so plugging in the pages
        // does not move the splitter.
        const QList<int> sizes = splitter_->sizes();
        // Index 1 is the right pane. The splitter becomes the parent of the new widget and leaves
        // the old one without a parent, so the old one has to be freed here.
        splitter_->replaceWidget(1, views.PageControl);
        pageControl_->deleteLater();
        pageControl_ = views.PageControl;
        pageControl_->setObjectName("JvPageControl1");
        splitter_->setSizes(sizes);
    }
    UpdateStatusBar();
    UpdateCommandStates();
}

// An empty handler unbinds the command. The states are worked out again at once, so the items of
// the command go on or off with it.
void TMainFrame::SetCommand(const std::string& command, std::function<void()> handler) {
    if (handler) commands_[command] = std::move(handler);
    else commands_.erase(command);
    UpdateCommandStates();
}

bool TMainFrame::CommandBound(const std::string& command) const { return commands_.count(command) != 0; }

// False means that no handler is bound or that RunGuarded reported a failure. AnswerSaveQuestion
// depends on this to stop a close after a save that went wrong.
bool TMainFrame::RunCommand(const std::string& command) {
    const auto it = commands_.find(command);
    if (it == commands_.end()) return false;
    // A copy: the command may rebind itself.
    const std::function<void()> handler = it->second;
    return RunGuarded(this, handler);
}

void TMainFrame::ShowMessage(const QString& text) { ShowMessageBox(this, text); }

// ---------------------------------------------------------------- status and states

StatusBarTexts TMainFrame::CurrentStatusTexts() const {
    const TextTables& t = Texts();
    StatusBarTexts s;
    s.ContactText = t.ContactText();
    s.ModifiedText = t.ModifiedText();
    s.LockCaption = t.LockCaption();
    s.UnLockCaption = t.UnLockCaption();
    s.CryptedText = t.CryptedText();
    return s;
}

FocusedItem TMainFrame::CurrentFocusedItem() const {
    FocusedItem focused;
    if (const QTreeWidgetItem* item = list_ ? list_->currentItem() : nullptr) {
        // The index text is taken from the last column, whatever the number of columns before it.
        // Without a focused row the text stays empty.
        const int last = list_->columnCount() - 1;
        focused.IndexText = item->text(last).toStdString();
    }
    return focused;
}

// Rows on all levels count, so a group row adds one of its own beside the contacts under it.
int TMainFrame::TreeItemCount() const { return list_ ? CountItems(list_->invisibleRootItem()) : 0; }

// In the single and no-selection modes the focused row stands for the selection: it counts as 1
// even while it is not highlighted. In the other modes the selected rows are counted, and the
// focus plays no part.
int TMainFrame::SelectionCount() const {
    if (!list_) return 0;
    if (list_->selectionMode() == QAbstractItemView::SingleSelection ||
        list_->selectionMode() == QAbstractItemView::NoSelection)
        return list_->currentItem() ? 1 : 0;
    return static_cast<int>(list_->selectedItems().size());
}

void TMainFrame::UpdateStatusBar() {
    const FocusedItem focused = CurrentFocusedItem();
    const CommandStateInput state = CommandStateInputFor(book_, focused, SelectionCount());
    StatusBarInput in;
    in.Encrypted = IsBookEncrypted(book_);
    in.FocusedIndexText = focused.IndexText;
    // The locked flag is taken from the same input that the command states use, so the status bar
    // and the menus judge the focused contact alike.
    in.FocusedLocked = state.FocusedLocked;
    in.TreeItemCount = TreeItemCount();
    in.GroupByInitial = settings_.GroupByInitial;
    in.ContactCount = book_.ContactCount();
    in.BookModified = book_.BookModified;
    const StatusBarPanels p = ComputeStatusBar(in, CurrentStatusTexts());
    SetPanelText(0, FromWin1252(p.Panel0));
    SetPanelText(2, FromWin1252(p.Panel2));
    // Panel 1 is optional in the result: with no value it keeps the text it has, whereas panels 0
    // and 2 are written at each update.
    if (p.Panel1) SetPanelText(1, FromWin1252(*p.Panel1));
}

void TMainFrame::UpdateCommandStates() {
    const CommandStateResult r =
        ComputeCommandStates(CommandStateInputFor(book_, CurrentFocusedItem(), SelectionCount()));
    // The items the state table knows need both a permitting state and a bound command. Those it
    // does not know are handled by the second loop below, so no item is set by both.
    for (const auto& [name, on] : r.Items) {
        QAction* action = Item(QString::fromStdString(name));
        if (!action) continue;
        // An item whose command is not bound stays off whatever the state says.
        bool bound = false;
        for (const CommandBinding& b : CommandBindings())
            for (const char* n : b.Items)
                if (name == n) bound = CommandBound(b.Command);
        action->setEnabled(on && bound);
    }
    // Items outside the table follow only whether their command is bound.
    const std::vector<std::string> stateItems = CommandStateItems();
    for (const CommandBinding& b : CommandBindings())
        for (const char* n : b.Items)
            if (std::find(stateItems.begin(), stateItems.end(), n) == stateItems.end())
                if (QAction* action = Item(n)) action->setEnabled(CommandBound(b.Command));
    if (views_.SetDetailsEnabled) views_.SetDetailsEnabled(r.DetailsEnabled);
    // UpdateStatusBar writes panel 0 too. Where both are called, it goes first, so a text chosen
    // here replaces its own and Unchanged lets it stand.
    switch (r.Panel0) {
    case Panel0Text::Unchanged: break;
    case Panel0Text::Empty: SetPanelText(0, QString()); break;
    case Panel0Text::Lock: SetPanelText(0, FromWin1252(Texts().LockCaption())); break;
    case Panel0Text::Unlock: SetPanelText(0, FromWin1252(Texts().UnLockCaption())); break;
    case Panel0Text::Crypted: SetPanelText(0, FromWin1252(Texts().CryptedText())); break;
    }
}

QString TMainFrame::PanelText(int panel) const {
    // A number outside 0 to 3, or a panel not made yet, gives an empty text instead of reading
    // past the array.
    return panel >= 0 && panel < 4 && panels_[panel] ? panels_[panel]->text() : QString();
}

void TMainFrame::SetPanelText(int panel, const QString& text) {
    if (panel < 0 || panel >= 4 || !panels_[panel]) return;
    panels_[panel]->setText(text);
    // The fax status outgrows its panel's width: its tooltip holds it whole.
    if (panel == 3) SetPlainToolTip(panels_[panel], text);
}

void TMainFrame::LayoutMainWindow() { SetPanelWidths(panels_, width()); }

void TMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayoutMainWindow();
}

// Hiding acts on the toolbar's own action. The menu item for the same command is a separate
// action, so the command stays within reach when its button is hidden.
void TMainFrame::ApplyToolbarVisibility() {
    for (const ToolbarButtonKey& key : kToolbarButtonKeys)
        if (QAction* button = Item(key.ButtonName)) button->setVisible(settings_.ToolbarButtonVisible(key.ButtonName));
}

// The program's own names come before Qt's style keys, in the order in which ApplySkin tests them;
// a style key equal to one of them would therefore get the program's skin.
QStringList TMainFrame::SkinNames() {
    QStringList names{"Default", "Dark", "Ocean"};
    for (const QString& key : QStyleFactory::keys()) names << key;
    return names;
}

void TMainFrame::ApplySkin() {
    const QString name = Utf8(settings_.SkinName);
    auto dark = [] {
        QPalette p;
        p.setColor(QPalette::Window, QColor(45, 45, 48));
        p.setColor(QPalette::WindowText, QColor(230, 230, 230));
        p.setColor(QPalette::Base, QColor(30, 30, 30));
        p.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
        p.setColor(QPalette::Text, QColor(230, 230, 230));
        p.setColor(QPalette::Button, QColor(55, 55, 60));
        p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        p.setColor(QPalette::Highlight, QColor(0, 122, 204));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::ToolTipBase, QColor(60, 60, 60));
        p.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
        // setColor without a group sets the colour for all groups, so the disabled ones have to be
        // set after the general ones above, or they would be overwritten.
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
        return p;
    };
    auto ocean = [] {
        // Built from a button colour alone, the palette has its other colours worked out by Qt;
        // the highlight and the base are then replaced.
        QPalette p(QColor(0xdc, 0xe9, 0xf5));
        p.setColor(QPalette::Highlight, QColor(0x1f, 0x4e, 0x79));
        p.setColor(QPalette::Base, Qt::white);
        return p;
    };
    // A style is replaced only when it changes: replacing it polishes every widget
    // again, which the start-up would pay for a style it already has.
    auto useStyle = [](const QString& key) {
        if (QApplication::style()->name().compare(key, Qt::CaseInsensitive) != 0)
            QApplication::setStyle(QStyleFactory::create(key));
    };
    if (name.compare("Default", Qt::CaseInsensitive) == 0) {
        useStyle(defaultStyleName_);
        QApplication::setPalette(defaultPalette_);
    } else if (name.compare("Dark", Qt::CaseInsensitive) == 0) {
        useStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(dark());
    } else if (name.compare("Ocean", Qt::CaseInsensitive) == 0) {
        useStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(ocean());
    } else if (QStyleFactory::keys().contains(name, Qt::CaseInsensitive)) {
        useStyle(name);
        // The palette is asked of the style now in force, so it has to be read after useStyle has
        // changed the style.
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    // Any other name leaves the current theme.
    if (toolbar_) toolbar_->setStyleSheet(settings_.FlatMenu ? QString() : QStringLiteral("QToolButton { border: 1px outset palette(mid); }"));
}

// The list is rebuilt from nothing: the old items leave the menu, then the new ones go in before
// recentSeparator_ and so keep the order of the settings. The number is the item's shortcut
// letter, as in "&1" followed by the path for the first file.
void TMainFrame::RefreshRecentFiles() {
    for (QAction* a : recentItems_) {
        fileMenu_->removeAction(a);
        // Freed later and not at once, because the item whose click is being handled may be among
        // them.
        a->deleteLater();
    }
    recentItems_.clear();
    int n = 0;
    for (const std::string& path : settings_.RecentFiles.Items()) {
        ++n;
        auto* a = new QAction(QString("&%1 %2").arg(n).arg(Utf8(path)), fileMenu_);
        a->setObjectName(QString("TBMRUListItem%1").arg(n));
        // The path is copied into the handler, since the list of recent files can change while the
        // menu item exists.
        connect(a, &QAction::triggered, this, [this, path] {
            if (OnRecentFile) RunGuarded(this, [&] { OnRecentFile(path); });
        });
        // Whether the item is on is settled here, so a handler set later takes effect only after
        // another refresh.
        a->setEnabled(static_cast<bool>(OnRecentFile));
        fileMenu_->insertAction(recentSeparator_, a);
        recentItems_.push_back(a);
    }
}

// ---------------------------------------------------------------- shortcuts

void TMainFrame::ApplyShortcuts() {
    Item("TBPrevious")->setShortcut(ShortcutToKeySequence(settings_.ShortcutPrevious));
    Item("TBNext")->setShortcut(ShortcutToKeySequence(settings_.ShortcutNext));
    // Settled after the user's two keys are in place, since those can clash with a menu item's key
    // or with each other.
    MakeShortcutsDistinct();
}

void TMainFrame::MakeShortcutsDistinct() {
    // Two items on one key fire neither: the hidden next/previous items give
    // way to the menu items they clash with and take keys of their own.
    auto takenByMenu = [this](const QKeySequence& seq, const QAction* self) {
        // Without this test any two items without a shortcut would count as a clash.
        if (seq.isEmpty()) return false;
        for (const auto& [name, action] : actions_)
            if (action != self && action->shortcut() == seq) return true;
        return false;
    };
    const std::pair<const char*, const char*> fallback[] = {{"TBNext", "Ctrl+Down"}, {"TBPrevious", "Ctrl+Up"}};
    for (const auto& [name, key] : fallback) {
        QAction* a = Item(name);
        if (!takenByMenu(a->shortcut(), a)) continue;
        // The other item may already hold this fallback (a key the user chose): then
        // the other fallback, and no key rather than one that fires nothing.
        QKeySequence free;
        // Suppose TBNext was set to Ctrl+D, which Delete holds, and TBPrevious to Ctrl+Down.
        // TBNext tries Ctrl+Down, finds it taken, and gets Ctrl+Up; TBPrevious then clashes with
        // nothing and keeps its key. If both candidates were taken, the sequence would stay empty.
        for (const char* candidate : {key, key == fallback[0].second ? fallback[1].second : fallback[0].second}) {
            const QKeySequence seq(candidate, QKeySequence::PortableText);
            if (!takenByMenu(seq, a)) {
                free = seq;
                break;
            }
        }
        a->setShortcut(free);
    }
    // A menu title's Alt+letter that an item uses as its own shortcut loses its mnemonic.
    for (QAction* menuAction : menuBar()->actions()) {
        QString title = menuAction->text();
        const int amp = title.indexOf('&');
        // A title without a mark, or with the mark as its last character, has no letter to
        // compare.
        if (amp < 0 || amp + 1 >= title.size()) continue;
        // "&Tools" gives Alt+T, which the Write item holds, so the title becomes "Tools"; "&File"
        // gives Alt+F, which no item holds with the shortcuts made here, and keeps its letter.
        const QKeySequence alt(QString("Alt+") + title.at(amp + 1).toUpper(), QKeySequence::PortableText);
        if (takenByMenu(alt, nullptr)) {
            title.remove(amp, 1);
            menuAction->setText(title);
        }
    }
}

// ---------------------------------------------------------------- start-up

void TMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The set-up runs at the first showing only; coming back from the tray shows the window again
    // without repeating it.
    if (!setupDone_) FormShow();
}

// An exception derived from std::exception ends this step alone, and the caller goes on with the
// next. A step that fails half way leaves what it had done so far, so the later steps cannot count
// on it having finished.
void TMainFrame::RunSetupStep(const char* name, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        // Reported once; the rest of the set-up still runs.
        ReportSetupError(name, e);
    }
}

// The error is kept twice: with the name of the step in setupErrors_, and as plain text in
// setupMessages_, which is shown to the user once the window is up.
void TMainFrame::ReportSetupError(const char* step, const std::exception& e) {
    setupErrors_ << QString("%1: %2").arg(step, ExceptionText(e.what()));
    setupMessages_ << ExceptionText(e.what());
}

void TMainFrame::ApplyLanguageMain() {
    LanguageApplyOptions options;
    // The name tells the language code whether this book has categories of its own; if it has, the
    // translated default names must not replace them.
    options.PhoneBookFileName = book_.PhoneBookFileName;
    ApplyLanguage(this, settings_.Language, "main", options);
    // Qt's own dialogs (Save As, Open, Print, Printer setup) speak the same language.
    LoadQtTranslations(settings_.Language);
    // Called last, so that its handler finds the window's captions and the program's texts already
    // in the new language.
    if (OnLanguageApplied) OnLanguageApplied();
}

// The order of the steps matters. The settings come first because the language, tree, book and
// skin steps read them; the book comes before the recent files and the birthdays; the user's
// shortcuts follow the last step that can apply the language.
void TMainFrame::FormShow() {
    if (setupDone_) return;
    // Set before the work begins, so that another show event during the set-up does not start it a
    // second time.
    setupDone_ = true;
    // Every message of the set-up waits until the splash has gone.
    HoldMessageBoxes();
    WaitCursor wait;
    // Only the first argument is taken as a book to open; the name stays empty when there is none.
    CommandLineFile = arguments_.isEmpty() ? std::string() : arguments_.first().toStdString();

    RunSetupStep("settings", [this] { settings_.Load(); });
    RunSetupStep("language", [this] {
        ApplyLanguageMain();
        MakeShortcutsDistinct();
    });
    RunSetupStep("tree", [this] {
        ApplyTreeSettings();
        ApplyToolbarVisibility();
        Item("TBDelete")->setEnabled(false);
        if (views_.SetDetailsEnabled) views_.SetDetailsEnabled(false);
        if (views_.RebuildContactTree) views_.RebuildContactTree();
        if (icbChoise_->count() > 0) icbChoise_->setCurrentIndex(0);
    });
    bool bookOpened = true;
    RunSetupStep("book", [this, &bookOpened] {
        // False on the way in and true only after the load has returned. RunSetupStep swallows the
        // exception of a failed load, so this flag is how the code below learns of it.
        bookOpened = false;
        ChooseAndLoadBook();
        bookOpened = true;
    });
    // A book that failed to open leaves the setting naming it as it was.
    if (bookOpened) settings_.StartupFileName = book_.PhoneBookFileName;
    RunSetupStep("recent files", [this] { RefreshRecentFiles(); });
    RunSetupStep("toolbar positions", [this] { LoadToolbarPositions(); });
    RunSetupStep("modem port", [this] {
        // When no port is found, ModemFound and ModemPort are left as they are and no question is
        // asked here; EnsureModemPort asks when a port is needed.
        const ModemPortResult modem = FindModemPort(Registry());
        if (modem.Found) {
            ModemFound = true;
            ModemPort = modem.Port;
        }
    });
    RunSetupStep("skin", [this] { ApplySkin(); });
    // The book step can apply the language again and so set the menu titles anew, which brings
    // back letters removed earlier. ApplyShortcuts settles the clashes once more.
    RunSetupStep("shortcuts", [this] { ApplyShortcuts(); });
    RunSetupStep("birthdays", [this] {
        // An encrypted book is passed over, and without the hook that looks for birthdays to
        // remind of, nothing is shown.
        if (settings_.ShowBirthday && !IsBookEncrypted(book_) && HasBirthdaysToRemind && HasBirthdaysToRemind())
            RunCommand("BirthdayClick");
    });
    // What was read along with the book serves the set-up alone: once the user edits contacts,
    // those dates would no longer match the book.
    BirthdaysReadWithBook = {};
    RunSetupStep("widths", [this] { ApplyWidths(); });
    LayoutMainWindow();
    RunSetupStep("fax printer", [this] {
        // Names are compared exactly, case included. If several printers match, the last one
        // listed is kept.
        const QStringList installed = PrinterNames ? PrinterNames() : QStringList();
        for (const QString& name : installed)
            for (const char* faxName : kFaxPrinterNames)
                if (name == faxName) FaxPrinterName = name.toStdString();
    });
    RunSetupStep("fax server", [this] { ConfigureComponents(); });
    RunSetupStep("help file", [this] {
        // The name is kept even when the file is not there; the user is told with message 11 among
        // the other set-up messages.
        HelpFile = HelpFileName(settings_.HelpLanguage);
        if (!FileExists(HelpFile)) setupMessages_ << FromWin1252(Texts().Message(11));
    });
    RunSetupStep("window size", [this] {
        ApplyWindowSize();
        // The panes again, now that the window has its size.
        ApplyWidths();
    });
    UpdateStatusBar();
    HistoryViewsReady = true;
    // Cleared before the states are worked out, since they depend on the number of selected rows.
    if (list_) list_->clearSelection();
    UpdateCommandStates();
    // The splash always goes, whatever failed above.
    if (splash_) {
        splash_->close();
        splash_->deleteLater();
        splash_.clear();
    }
    // What the set-up has to say is shown once the window is up, not over the splash.
    QTimer::singleShot(0, this, [this] {
        // The zero timer fires once control is back in the event loop. The list is emptied before
        // the first box opens, because a modal box handles events of its own and the loop must not
        // walk a list that can change. The hold that FormShow began ends after these messages have
        // been passed on.
        const QStringList messages = std::exchange(setupMessages_, {});
        for (const QString& m : messages) ShowMessage(m);
        ReleaseMessageBoxes();
    });
}

// The dates and their format are moved out of the load result, which no longer has them
// afterwards. The count comes from the separate book argument, because the caller has by then
// moved the loaded book away.
TMainFrame::BookBirthdays TMainFrame::BookBirthdays::From(TBookLoadResult& loaded, const TPhoneBook& book) {
    return {std::move(loaded.Birthdays), std::move(loaded.BirthdayFormat), book.ContactCount(), {}};
}

// The dates were read under the short date format then in force. If that format has changed since,
// or none was recorded, they are not offered, and CollectRows works without them.
std::optional<TBirthdaysReadWithBook> TMainFrame::BookBirthdays::Usable() const {
    if (Format.empty() || Format != ShortDateFormat()) return std::nullopt;
    return TBirthdaysReadWithBook{Dates, Format, ContactCount};
}

std::vector<TBirthdayRow> TMainFrame::BookBirthdays::CollectRows(const TPhoneBook& book, const Date& today,
                                                                     int32_t reminderDays) const {
    const std::optional<TBirthdaysReadWithBook> read = Usable();
    // The pointer leads into the local optional above, so it is good for the length of this call
    // only.
    return CollectBirthdays(book, today, reminderDays, ShortDateBirthdayParser(), read ? &*read : nullptr);
}

// Works out the birthday rows on a thread of their own while the set-up goes on. It does nothing
// for an encrypted book, for dates that are not usable, or when the rows are already under way.
// The thread reads book_ and BirthdaysReadWithBook through this.
void TMainFrame::StartBirthdayRows() {
    BookBirthdays& read = BirthdaysReadWithBook;
    if (IsBookEncrypted(book_) || !read.Usable() || read.Rows.valid()) return;
    // The date and the number of days are read here and copied into the task, so the thread does
    // not touch the settings.
    const Date today = LocalToday();
    const int32_t days = settings_.BirthdayReminderDays;
    try {
        read.Rows = std::async(std::launch::async, [this, today, days] {
            return BirthdaysReadWithBook.CollectRows(book_, today, days);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the birthday step works the rows out itself.
    }
}

// A file named on the command line wins over the one remembered in the settings. An existing file
// is loaded; in the other cases a new book with the default categories is made, which carries the
// chosen name if there was one.
void TMainFrame::ChooseAndLoadBook() {
    book_.PhoneBookFileName.clear();
    std::string name;
    if (!CommandLineFile.empty()) {
        // A relative name is taken from the folder the program was started in.
        name = std::filesystem::absolute(CommandLineFile).lexically_normal().string();
        // Turned on so that the test below also lets the named file through when the setting was
        // off.
        settings_.AutoLoad = true;
    } else if (settings_.AutoLoad) {
        name = settings_.StartupFileName;
    }
    if (settings_.AutoLoad && !name.empty() && FileExists(name)) {
        if (!LoadBook) throw Exception("No phone book reader is available to open " + name);
        BusyScope busy(statusBar(), BookBusyText(kTxtLoadingBook, name));
        // The progress is shared out: reading the file fills 0 to 70, and putting the book into
        // the window 70 to 100.
        busy.Part(0, 70);
        TBookLoadResult loaded;
        try {
            // The reader fills a fresh book; it becomes the open book only when it succeeded.
            loaded = LoadBook(name);
        } catch (...) {
            // Nothing is open: a new, unnamed book with the default categories, so that
            // no later Save can write over the book that failed to load.
            SetDefaultCategoriesForNewBook();
            throw;
        }
        // The move below replaces the whole of book_, its file name included, so the name has to
        // be on the loaded book beforehand.
        loaded.Book.PhoneBookFileName = name;
        busy.Part(70, 100);
        book_ = std::move(loaded.Book);
        // For the set-up's birthday step, which follows with the book as read.
        BirthdaysReadWithBook = BookBirthdays::From(loaded, book_);
        // The birthday step fills the window only when it shows it.
        if (settings_.ShowBirthday) StartBirthdayRows();
        // The notes of a load that succeeded join the set-up messages and are shown when the
        // window is up.
        for (const std::string& note : BookLoadNotes(loaded, name)) setupMessages_ << ExceptionText(note.c_str());
        // The categories are filled in before the tree is rebuilt, and OnBookReplaced comes last,
        // so its handler finds both showing the new book.
        if (views_.CategoriesChanged) views_.CategoriesChanged();
        else FillCategoryCombo(icbChoise_, book_);
        if (views_.SetDetailsEnabled) views_.SetDetailsEnabled(false);
        if (views_.RebuildContactTree) views_.RebuildContactTree();
        if (OnBookReplaced) OnBookReplaced();
        return;
    }
    // A book file that is not there yet keeps its name: Save asks for a name anyway.
    book_.PhoneBookFileName = name;
    SetDefaultCategoriesForNewBook();
}

void TMainFrame::SetDefaultCategoriesForNewBook() {
    // Puts a book without contents of its own into a usable state: categories, icons, category
    // list, language and tree, in that order.
    SetDefaultCategories(book_, DefaultCategoryNames(settings_.Language));
    std::string failure;
    if (LoadDefaultIcons) {
        try {
            book_.ILCategories = LoadDefaultIcons(ProgramPath("files/VellichorumImageList.def"));
        } catch (const std::exception& e) {
            // An icon file that cannot be read does not stop the work. Its message is kept and
            // thrown at the very end, when the categories and the tree are in place, so the caller
            // can report it over a usable window.
            failure = e.what();
        }
    }
    // The list has to be filled before the language is applied, because a category row only
    // renames an entry that is already there.
    if (views_.CategoriesChanged) views_.CategoriesChanged();
    else FillCategoryCombo(icbChoise_, book_);
    // The category names come from the language file.
    ApplyLanguageMain();
    if (icbChoise_->count() > 0) icbChoise_->setCurrentIndex(0);
    if (views_.RebuildContactTree) views_.RebuildContactTree();
    if (!failure.empty()) throw Exception(failure);
}

// The tree gets a copy of the values, so a later change of the settings reaches it only when
// ApplyTreeSettings is called again.
TreeSettings TreeSettingsOf(const Settings& settings) {
    TreeSettings tree;
    tree.GroupByInitial = settings.GroupByInitial;
    tree.CheckBoxes = settings.CheckBoxes;
    tree.ShowTreeImages = settings.ShowTreeImages;
    tree.ShowIndexColumn = settings.ShowIndexColumn;
    tree.Hottrack = settings.Hottrack;
    tree.AdvScrollBars = settings.AdvScrollBars;
    return tree;
}

void TMainFrame::ApplyTreeSettings() {
    if (views_.ApplyTreeSettings) views_.ApplyTreeSettings(TreeSettingsOf(settings_));
}

void TMainFrame::ApplyWidths() {
    const WindowLayout& l = settings_.Layout;
    // The splitter gets its final width first, so that the sizes are not rescaled later.
    if (layout()) layout()->activate();
    // The left pane is PanelX wide, and wide enough for a list of ListX.
    const QMargins margins = panel1Layout_->contentsMargins();
    int chrome = margins.left() + margins.right();
    // Once the pane has been laid out, the measured difference between pane and list replaces the
    // bare margins, so whatever else takes up width counts too.
    if (list_ && list_->width() > 0 && panel1_->width() > list_->width()) chrome = panel1_->width() - list_->width();
    // With PanelX 262, ListX 260 and 8 pixels around the list, the pane gets max(262, 268) = 268,
    // and in a window 800 wide 532 are left for the pages. The right part is never asked to be
    // under 100.
    const int left = std::max(l.PanelX, l.ListX + chrome);
    splitter_->setSizes({left, std::max(100, width() - left)});
    if (list_) {
        QHeaderView* header = list_->header();
        // A tree may have fewer columns than there are stored widths, so the count is tested
        // before a section is resized.
        if (header->count() > 0) header->resizeSection(0, l.Col1);
        if (header->count() > 1) header->resizeSection(1, l.Col2);
        if (settings_.ShowIndexColumn && header->count() > 2) header->resizeSection(2, l.Col3);
    }
}

void TMainFrame::ApplyWindowSize() {
    const WindowLayout& l = settings_.Layout;
    // A window stored as maximized gets no size of its own here; the flag is added to the state
    // bits it already has.
    if (l.Max) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    // Lowered to what fits beside the screen's panels with the title bar on the screen.
    const QSize room = RoomOnScreen(this);
    resize(Settings::CapToScreen(l.FormX, room.width()), Settings::CapToScreen(l.FormY, room.height()));
    CentreOnScreen(this);
}

// ---------------------------------------------------------------- toolbar positions

void TMainFrame::SaveToolbarPositions() {
    ToolbarPosition pos;
    // A toolbar inside a hidden window reports itself as not visible whatever the user chose, so
    // while the window is hidden, as in the tray, it is stored as visible.
    pos.Visible = toolbar_->isVisible() || !isVisible();
    if (toolbar_->isFloating()) {
        // An empty DockedTo stands for a floating toolbar; LoadToolbarPositions then goes by
        // LastDock.
        pos.DockedTo.clear();
        pos.FloatLeft = toolbar_->x();
        pos.FloatTop = toolbar_->y();
    } else {
        switch (toolBarArea(toolbar_)) {
        case Qt::BottomToolBarArea: pos.DockedTo = "Bottom"; break;
        case Qt::LeftToolBarArea: pos.DockedTo = "Left"; break;
        case Qt::RightToolBarArea: pos.DockedTo = "Right"; break;
        default: pos.DockedTo = "Top"; break;
        }
        pos.LastDock = pos.DockedTo;
        pos.DockPos = toolbar_->x();
    }
    settings_.WriteToolbarPosition("TBToolbar", pos);
}

void TMainFrame::LoadToolbarPositions() {
    const ToolbarPosition pos = settings_.ReadToolbarPosition("TBToolbar");
    Qt::ToolBarArea area = Qt::TopToolBarArea;
    // The side last docked to stands in when the toolbar was not docked. A name other than the
    // three below, an empty one included, leads to the top.
    const std::string& dock = pos.DockedTo.empty() ? pos.LastDock : pos.DockedTo;
    if (IniFile::SameName(dock, "Bottom")) area = Qt::BottomToolBarArea;
    else if (IniFile::SameName(dock, "Left")) area = Qt::LeftToolBarArea;
    else if (IniFile::SameName(dock, "Right")) area = Qt::RightToolBarArea;
    addToolBar(area, toolbar_);
    toolbar_->setVisible(pos.Visible);
}

// ---------------------------------------------------------------- shut-down

bool TMainFrame::FormCloseQuery() {
    // The toolbar positions are written on every close request.
    RunGuarded(this, [this] { SaveToolbarPositions(); });
    // With no sign of changes the close goes ahead without a question; otherwise the answer
    // decides. SaveModifiedBookFirst also counts the book's own flag.
    if (!ModifiedIndicatorShown()) return true;
    return AnswerSaveQuestion(ExitPrompt(this));
}

// Serves both the close request and SaveModifiedBookFirst. True lets the caller go on: after a
// save that succeeded, or after No, which leaves the changes unsaved.
bool TMainFrame::AnswerSaveQuestion(int answer) {
    switch (answer) {
    case TFExit::kYes: {
        // Only a save that really happened lets the caller go on.
        if (!RunCommand("TBSaveClick")) return false;
        // The command can return without an error and still not have saved, as when the user gives
        // up choosing a name. The flag is then still set, and the caller must stop.
        if (book_.BookModified) return false;
        ClearModifiedIndicator();
        return true;
    }
    case TFExit::kNo: return true;
    default: return false;  // Cancel, the close box, or anything unexpected
    }
}

bool TMainFrame::BookShowsModified() const { return ModifiedIndicatorShown() || book_.BookModified; }

// To be called before the open book is replaced by another: false means that the book must stay.
// Without a SavePrompt the question is asked in the form used at exit.
bool TMainFrame::SaveModifiedBookFirst() {
    if (!BookShowsModified()) return true;
    return AnswerSaveQuestion(SavePrompt ? SavePrompt(this) : ExitPrompt(this));
}

// The hook lets the caller put something else in the place of the dialog's own loop; code that
// needs an answer must read it from the dialog afterwards.
int TMainFrame::RunDialog(QDialog& dialog) { return ExecDialog ? ExecDialog(dialog) : dialog.exec(); }

// The question counts as asked whatever the answer was, so EnsureModemPort does not put it to the
// user again.
bool TMainFrame::SelectModemPort(QWidget* parent) {
    modemPromptShown_ = true;
    return ChooseModemPort(parent ? parent : this);
}

std::unique_ptr<PreferencesFaxServer> TMainFrame::FaxServerForPreferences() { return nullptr; }

// True at once when a modem is known. Otherwise the first call asks for a port, and later calls
// return false without asking, so a series of faxes does not bring up the question each time.
bool TMainFrame::EnsureModemPort(QWidget* parent) {
    if (ModemFound) return true;
    if (modemPromptShown_) return false;
    return SelectModemPort(parent);
}

// The place to choose a port is named with the captions of the Preferences window itself, so the
// user reads the same words there.
QString TMainFrame::NoModemText() const {
    // The Preferences window's captions in the language in force.
    const std::string& language = const_cast<TMainFrame*>(this)->Config().Language;
    const std::string place = PreferencesPlace(language, {"FPreferences.TVModem", "FPreferences.LModemPort"});
    return UiQText(kTxtNoModemForFaxes, {QString::fromStdString(place)});
}

// Gives the first reason that applies: settings that hold the faxes back, then a chosen modem that
// cannot be used, then no modem at all. With a usable modem and no hold the text can be empty.
QString TMainFrame::HeldFaxReason() const {
    if (QString held = SettingsHoldText(); !held.isEmpty()) return held;
    return ModemFound ? ModemUnavailableText() : NoModemText();
}

void TMainFrame::SayFaxesWaitForAModem() {
    QString text;
    if (ModemFound) {
        // A chosen modem that is not there (or held by another program).
        text = ModemUnavailableText();
        // An empty text means that the chosen modem has nothing wrong to report, so there is
        // nothing to say.
        if (text.isEmpty()) return;
    } else {
        // The first time, the user is asked for a port on the spot, and if one is chosen no
        // message follows. After that the box below appears, with a button that leads to the same
        // choice.
        if (EnsureModemPort(this)) return;
        text = NoModemText();
    }
    QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);  // it names the modem's device
    box.setObjectName("NoModemBox");
    QPushButton* select = box.addButton(UiQText(kTxtSelectPortButton), QMessageBox::ActionRole);
    select->setObjectName("SelectPortButton");
    RunDialog(box);
    // Calls SelectModemPort directly, because EnsureModemPort would refuse to ask a second time.
    if (box.clickedButton() == select) SelectModemPort(this);
}

QString TMainFrame::ModemPortText() const {
    // Without the serial layer there is no port to name.
    return UiQText(kTxtNoModemChosen);
}

void TMainFrame::FormClose() {
    WaitCursor wait;
    // The components are closed before the layout is written, and outside the guarded part, so a
    // failure to write the settings cannot keep them open.
    CloseComponents();
    HistoryViewsReady = false;
    RunGuarded(this, [this] {
        // Starts from the stored layout, so a width that cannot be measured now, as without a tree
        // or with fewer columns, keeps its earlier value.
        WindowLayout layout = settings_.Layout;
        layout.Max = isMaximized();
        layout.FormX = width();
        layout.FormY = height();
        layout.ListX = list_ ? list_->width() : layout.ListX;
        layout.PanelX = panel1_->width();
        if (list_) {
            QHeaderView* header = list_->header();
            if (header->count() > 0) layout.Col1 = header->sectionSize(0);
            if (header->count() > 1) layout.Col2 = header->sectionSize(1);
            // Measured under the same condition under which ApplyWidths sets it; while the index
            // column is off, its stored width survives.
            if (settings_.ShowIndexColumn && header->count() > 2) layout.Col3 = header->sectionSize(2);
        }
        settings_.WriteWindowLayout(layout, CategoriesModified);
        // Taken over only after the write has succeeded: if that throws, the layout in memory
        // stays as it was.
        settings_.Layout = layout;
    });
}

void TMainFrame::closeEvent(QCloseEvent* event) {
    // Once a close has been agreed to, a further request passes straight through, without a second
    // question or a second write of the layout.
    if (closing_) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // Set before FormClose, so that a close request arriving while that runs takes the short way
    // above.
    closing_ = true;
    FormClose();
    if (tray_) tray_->hide();
    event->accept();
}

void TMainFrame::TBExitClick() {
    // The close request asks about a modified book, once.
    close();
}

// ---------------------------------------------------------------- tray

void TMainFrame::ShowMainForm() {
    // A minimized window would stay minimized with show(), so it is restored instead. Raising and
    // activating then bring it to the front when it was merely behind others.
    if (isMinimized()) showNormal();
    else show();
    raise();
    activateWindow();
}

void TMainFrame::HideMainForm() {
    // Never hide to a tray that is not there: the window could not come back.
    if (tray_ && tray_->isVisible()) hide();
    else showMinimized();
}

void TMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // With a tray icon showing, minimizing sends the window to the tray. The hiding waits for the
    // event loop, so the window system's change of state is finished before the window goes.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_ && tray_->isVisible())
        QTimer::singleShot(0, this, [this] { hide(); });
}

// ---------------------------------------------------------------- own commands

void TMainFrame::TBAboutClick() {
    TFAbout about(this);
    ApplyLanguage(&about, settings_.Language, "about");
    // The credits link opens the same help as the Help command, while the About window stays open.
    about.OnCredits = [this] { TBHelpClick(); };
    about.exec();
}

void TMainFrame::TBPropertiesClick() {
    TFProperties properties(this);
    ApplyLanguage(&properties, settings_.Language, "properties");
    // Filled after the translation, so that no caption can replace a value taken from the book.
    properties.Fill(book_);
    properties.exec();
}

void TMainFrame::TBHelpClick() {
    // The name is normally set by the set-up's help step; it is worked out here if help is asked
    // for while it is still empty.
    if (HelpFile.empty()) HelpFile = HelpFileName(settings_.HelpLanguage);
    OpenLink(QUrl::fromLocalFile(Utf8(HelpFile)));
}

QUrl TMainFrame::SupportUrl() const {
    // French has a page of its own; any other help language, an empty one included, leads to the
    // English page.
    const QString page = settings_.HelpLanguage == "French" ? "/kestrowind/French/Support.htm"
                                                            : "/kestrowind/English/Support.htm";
    return QUrl(QString(kSupportServer) + page);
}

void TMainFrame::TBSupportClick() {
    OpenLink(SupportUrl());
}

bool TMainFrame::OpenLink(const QUrl& url) {
    // An empty hook counts as a link that could not be opened, so the user gets the message in
    // that case too.
    if (OpenUrl && OpenUrl(url)) return true;
    // Without a desktop nothing opens it; the user hears why rather than nothing at all.
    ShowMessage(LinkNotOpenedText(url));
    return false;
}

void TMainFrame::TBSetupClick() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName("PrinterSetupDialog1");
    dialog.exec();
}

} // namespace vl
