/*
 * Builds the export window and runs its three kinds of export: an HTML template, delimited text
 * and an SQL script. The format buttons switch pages in a tab control with a hidden tab bar, and
 * the page change then fills the page shown. The first show stores the contacts to export in the
 * main frame, and the exports read them through SelectionOf. Each export gathers and checks its
 * options, asks for a file and only then writes. Template files pass through LoadTemplate and
 * WriteTemplate, with currentTemplate_ holding the path that Save writes to without asking.
 */
#include "exchange/gui/ExportWindow.h"

#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ProgramFolder.h"
#include "core/TextCodec.h"
#include "core/gui/AccessibleNames.h"
#include "core/gui/ContactTree.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainFrame.h"
#include "exchange/ContactExport.h"
#include "exchange/ExportFields.h"
#include "exchange/gui/ExchangeListBox.h"
#include "exchange/gui/TemplateEditor.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <set>

namespace vl {

namespace {

// One tag with the object names of its two menu items, one under the toolbar and one in the
// editor's context menu. The names must differ because both items become children of the window
// and are looked up by name. A null Tag is what BuildTagMenus takes as a separator.
struct TagItem {
    const char* ToolbarItem;
    const char* PopupItem;
    const char* Caption;
    const char* Tag;
};
// The general and file tags, in menu order; nullptr marks the separator.
const TagItem kGeneralTags[] = {
    {"TBDate", "TBItem1", "Current date", "$$DATE"},
    {"TBTime", "TBItem2", "Current time", "$$TIME"},
};
const TagItem kFileTags[] = {
    {"TBFilename", "TBItem3", "Filename", "$$FILENAME"},
    {"TBPath", "TBItem4", "Filename with full path", "$$FILEPATH"},
    {"TBNb", "TBItem6", "Number of contacts", "$$TOTALCONTACTS"},
    {"TBSize", "TBItem14", "File size", "$$FILESIZE"},
    {nullptr, nullptr, nullptr, nullptr},
    {"TBBegin", "TBItem15", "Begin list", "$$ITEM_BEGIN"},
    {"TBEnd", "TBItem16", "End list", "$$ITEM_END"},
};

const char* const kHtmlFilter = "HTML File (*.html *.htm)";

// These two convert between Qt's strings and paths held as bytes in the file system's encoding; a
// path has to go through the matching one in each direction to come back unchanged.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString FromLocalPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
QString FileNameOnly(const std::string& path) { return QFileInfo(FromLocalPath(path)).fileName(); }

// The stock answer to a file request. An empty result means the user cancelled, and the callers
// test for that.
QString DefaultChooseFile(QWidget* parent, const FileRequest& r) {
    QFileDialog dialog(parent, QString(), r.Folder, r.Filter);
    dialog.setAcceptMode(r.What == FileRequest::OpenTemplate ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(r.What == FileRequest::OpenTemplate ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt's question about overwriting is left out for export files and kept for saving a template.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, r.What == FileRequest::ExportFile);
    if (!r.DefaultSuffix.isEmpty()) dialog.setDefaultSuffix(r.DefaultSuffix);
    if (!r.ProposedName.isEmpty()) dialog.selectFile(r.ProposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString QtText(const std::string& win1252) { return Win1252ToQString(win1252); }

} // namespace

// ---------------------------------------------------------------------------
// Export selection

int32_t BuildExportSelection(TMainFrame& main) {
    // The selection is reset before anything can return, so a call without a list leaves a count
    // of 0 and not the contacts of an earlier call. The vector starts with one entry and stays one
    // longer than the count.
    main.ExportSelectionCursor = 0;
    main.ExportSelectionCount = 0;
    main.ExportSelection.assign(1, 0);
    QTreeWidget* list = main.List();
    ContactTree* tree = main.findChild<ContactTree*>();
    if (!list) return 0;
    const bool checkBoxes = main.Config().CheckBoxes;
    if (tree && tree->SurnameFirst()) {
        // The switch rebuilds the tree; the user's check marks are carried over so
        // that the export takes the contacts that were checked.
        std::set<int32_t> checked;
        // Contact indexes are remembered, not tree items, because the items do not outlive the
        // rebuild.
        for (QTreeWidgetItemIterator it(list, QTreeWidgetItemIterator::Checked); *it; ++it)
            if (auto i = ContactTree::ContactIndexOf(*it)) checked.insert(*i);
        tree->ListHeaderColumnClick(kOtherNameColumn);
        if (!checked.empty()) {
            for (QTreeWidgetItemIterator it(list); *it; ++it)
                if (auto i = ContactTree::ContactIndexOf(*it); i && checked.count(*i))
                    (*it)->setCheckState(kNameColumn, Qt::Checked);
        }
    } else {
        // Sorts the contacts inside each top-level item by name. The top level itself is sorted
        // only when the tree is not grouped by initial, so the groups keep the order they have.
        for (int t = 0; t < list->topLevelItemCount(); ++t)
            list->topLevelItem(t)->sortChildren(kNameColumn, Qt::AscendingOrder);
        if (!(tree && tree->Options().GroupByInitial)) list->sortItems(kNameColumn, Qt::AscendingOrder);
    }
    const TPhoneBook& book = main.Book();
    // The walk follows the tree from top to bottom, so the order on screen after the sorting above
    // becomes the order of the export. Group rows, rows without a contact index and indexes the
    // book does not accept are passed over.
    for (QTreeWidgetItemIterator it(list); *it; ++it) {
        if (ContactTree::IsGroupItem(*it)) continue;
        const auto index = ContactTree::ContactIndexOf(*it);
        if (!index || !book.ValidContact(*index)) continue;
        // With check boxes on, only checked contacts are kept. With them off, the test turns round
        // and keeps the rows that are not checked; a row without a check state reads as unchecked,
        // so it is taken.
        if (((*it)->checkState(kNameColumn) == Qt::Checked) != checkBoxes) continue;
        // The index goes into the last entry and a new last entry is added behind it. Contacts 7
        // and 3 turn {0} into {7, 0} and then {7, 3, 0}, with a count of 2.
        main.ExportSelection.back() = *index;
        main.ExportSelection.push_back(0);
        ++main.ExportSelectionCount;
    }
    return main.ExportSelectionCount;
}

// ---------------------------------------------------------------------------
// The window

TFExport::TFExport(TMainFrame& main) : QDialog(&main), main_(main) {
    setObjectName("FExport");
    setWindowTitle(QStringLiteral("Export"));
    resize(725, 429);
    // Every path the window asks for comes from ChooseFile, and the template export takes its time
    // from Clock, so replacing these two functions changes both without touching the methods
    // below.
    ChooseFile = [this](const FileRequest& r) { return DefaultChooseFile(this, r); };
    Clock = [] { return Now(); };

    auto* outer = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    outer->addLayout(body, 1);
    BuildFormatPanel();
    // BuildFormatPanel returns nothing; the panel is found by its object name, so it must be built
    // first and the name must stay the same in both places.
    body->addWidget(findChild<QWidget*>("Panel1"));

    JvPageControl1 = new QTabWidget(this);
    JvPageControl1->setObjectName("JvPageControl1");
    JvPageControl1->tabBar()->hide();
    // The tabs are hidden: the page control itself takes no focus, so that Tab
    // goes from the format buttons into the controls of the page shown (its hidden
    // tab bar, the control's focus, would hold Tab on the last format button).
    JvPageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);
    JvPageControl1->setFocusPolicy(Qt::NoFocus);
    TSDefault = new QWidget;
    TSDefault->setObjectName("TSDefault");
    Label4 = new QLabel(QStringLiteral("Please, select a format..."), TSDefault);
    Label4->setObjectName("Label4");
    QFont big = Label4->font();
    big.setPixelSize(13);
    Label4->setFont(big);
    (new QVBoxLayout(TSDefault))->addWidget(Label4, 0, Qt::AlignCenter);
    JvPageControl1->addTab(TSDefault, QStringLiteral("Default"));
    JvPageControl1->addTab(BuildHtmlPage(), QStringLiteral("HTML"));
    JvPageControl1->addTab(BuildCsvPage(), QStringLiteral("CSV"));
    JvPageControl1->addTab(BuildSqlPage(), QStringLiteral("SQL"));
    body->addWidget(JvPageControl1, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    CBExport = new QPushButton(QStringLiteral("Export..."), this);
    CBExport->setObjectName("CBExport");
    CBClose = new QPushButton(QStringLiteral("Close"), this);
    CBClose->setObjectName("CBClose");
    // Inside a dialog, push buttons are auto-default, and Enter typed in a line edit would click
    // one of them; this turns that off.
    CBExport->setAutoDefault(false);
    CBClose->setAutoDefault(false);
    bottom->addWidget(CBExport);
    bottom->addWidget(CBClose);
    outer->addLayout(bottom);

    // Exceptions must not pass through a Qt signal, and work behind these buttons can throw, as
    // LoadTemplate does with EFOpenError. Handlers that may do so therefore run inside RunGuarded.
    connect(CBExport, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { CBExportClick(); }); });
    connect(CBClose, &QPushButton::clicked, this, [this] { CBCloseClick(); });
    // The signal comes only when the page really changes. Pressing the button of the page already
    // shown keeps its state, while leaving the CSV or SQL page and coming back fills its lists
    // again and drops the fields chosen there. The template text stays, as TSHtmlShow does not
    // touch the editor.
    connect(JvPageControl1, &QTabWidget::currentChanged, this, [this](int) {
        QWidget* page = JvPageControl1->currentWidget();
        RunGuarded(this, [this, page] {
            if (page == TSHtml) TSHtmlShow();
            else if (page == TSCsv) TSCsvShow();
            else if (page == TSSql) TSSqlShow();
        });
    });
}

TFExport::~TFExport() = default;

void TFExport::BuildFormatPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("Panel1");
    panel->setFixedWidth(129);
    // Without this the widget does not paint its own background and the white set in the palette
    // would not show.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    auto* layout = new QVBoxLayout(panel);
    auto make = [&](const char* name, const QString& text, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(panel);
        b->setObjectName(name);
        b->setText(text);
        b->setIcon(style()->standardIcon(icon));
        b->setIconSize({32, 32});
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        layout->addWidget(b, 0, Qt::AlignHCenter);
        return b;
    };
    FlatSpeedButton1 = make("FlatSpeedButton1", QStringLiteral("HTML"), QStyle::SP_FileDialogDetailedView);
    FlatSpeedButton2 = make("FlatSpeedButton2", QStringLiteral("CSV"), QStyle::SP_FileDialogListView);
    FlatSpeedButton4 = make("FlatSpeedButton4", QStringLiteral("MYSQL"), QStyle::SP_DriveHDIcon);
    layout->addStretch();
    connect(FlatSpeedButton1, &QToolButton::clicked, this, [this] { FlatSpeedButton1Click(); });
    connect(FlatSpeedButton2, &QToolButton::clicked, this, [this] { FlatSpeedButton2Click(); });
    connect(FlatSpeedButton4, &QToolButton::clicked, this, [this] { FlatSpeedButton4Click(); });
}

QWidget* TFExport::BuildHtmlPage() {
    TSHtml = new QWidget;
    TSHtml->setObjectName("TSHtml");
    auto* layout = new QVBoxLayout(TSHtml);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* dock = new QWidget(TSHtml);
    dock->setObjectName("TBDock1");
    (new QHBoxLayout(dock))->setContentsMargins(0, 0, 0, 0);
    TBToolbar1 = new QToolBar(dock);
    TBToolbar1->setObjectName("TBToolbar1");
    TBToolbar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    dock->layout()->addWidget(TBToolbar1);
    layout->addWidget(dock);

    auto action = [this](const char* name, const QString& text, const QString& hint, QStyle::StandardPixmap icon,
                         const QKeySequence& key) {
        auto* a = new QAction(style()->standardIcon(icon), text, this);
        a->setObjectName(name);
        a->setToolTip(hint);
        a->setShortcut(key);
        // The shortcuts work only while the focus is in the page the action is added to. Ctrl+S on
        // the CSV or SQL page therefore does not save a template.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        TSHtml->addAction(a);
        return a;
    };
    TBNew = action("TBNew", QString(), QStringLiteral("New template"), QStyle::SP_FileIcon, QKeySequence("Ctrl+N"));
    TBOpen = action("TBOpen", QString(), QStringLiteral("Open..."), QStyle::SP_DialogOpenButton, QKeySequence("Ctrl+O"));
    TBSave = action("TBSave", QStringLiteral("Save"), QStringLiteral("Save"), QStyle::SP_DialogSaveButton,
                    QKeySequence("Ctrl+S"));
    TBSaveAs = action("TBSaveAs", QString(), QStringLiteral("Save as..."), QStyle::SP_DriveFDIcon,
                      QKeySequence("Ctrl+Shift+S"));
    TBMRUListItem1 = new QMenu(this);
    TBMRUListItem1->setObjectName("TBMRUListItem1");
    TBOpen->setMenu(TBMRUListItem1);
    TBToolbar1->addAction(TBNew);
    TBToolbar1->addAction(TBOpen);
    // The toolbar makes the button when the action is added, so it can be looked up only after
    // that. MenuButtonPopup splits it: the button itself opens the file dialog, its arrow the menu
    // of templates.
    if (auto* b = qobject_cast<QToolButton*>(TBToolbar1->widgetForAction(TBOpen)))
        b->setPopupMode(QToolButton::MenuButtonPopup);
    TBToolbar1->addAction(TBSave);
    TBToolbar1->addAction(TBSaveAs);
    // The buttons that show only a picture are named by their hints.
    for (QAction* a : {TBNew, TBOpen, TBSave, TBSaveAs})
        NameAfterToolTip(TBToolbar1->widgetForAction(a));
    TBToolbar1->addSeparator();
    TBInsert = new QMenu(QStringLiteral("Insert special tag"), this);
    TBInsert->setObjectName("TBInsert");
    TBToolbar1->addAction(TBInsert->menuAction());
    if (auto* b = qobject_cast<QToolButton*>(TBToolbar1->widgetForAction(TBInsert->menuAction())))
        b->setPopupMode(QToolButton::InstantPopup);
    TBToolbar1->addSeparator();
    TBName = new QAction(this);
    TBName->setObjectName("TBName");
    // A disabled action serves as a label here: it shows the name of the template file and cannot
    // be clicked.
    TBName->setEnabled(false);
    TBToolbar1->addAction(TBName);

    SynEdit1 = new TemplateEditor(TSHtml);
    SynEdit1->setObjectName("SynEdit1");
    // Tab leaves the editor as it leaves every other control of the window (HTML
    // needs no tab characters; blanks indent a template as well).
    SynEdit1->setTabChangesFocus(true);
    layout->addWidget(SynEdit1, 1);

    TBPopupMenu1 = new QMenu(this);
    TBPopupMenu1->setObjectName("TBPopupMenu1");
    BuildTagMenus(TBInsert, TBPopupMenu1);
    // Replaces the editor's built-in context menu with TBPopupMenu1, which is why BuildTagMenus
    // also has to supply undo, cut, paste and the like.
    SynEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SynEdit1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { TBPopupMenu1->exec(SynEdit1->mapToGlobal(at)); });

    connect(TBNew, &QAction::triggered, this, [this] { RunGuarded(this, [this] { TBNewClick(); }); });
    connect(TBOpen, &QAction::triggered, this, [this] { RunGuarded(this, [this] { TBLoadClick(); }); });
    connect(TBSave, &QAction::triggered, this, [this] { RunGuarded(this, [this] { TBSaveClick(); }); });
    connect(TBSaveAs, &QAction::triggered, this, [this] { RunGuarded(this, [this] { TBSaveAsClick(); }); });
    return TSHtml;
}

// Fills the toolbar menu and the editor's context menu with the same tags in one pass, so that the
// two cannot drift apart, then adds the editing commands to the context menu only.
void TFExport::BuildTagMenus(QMenu* insert, QMenu* popup) {
    auto* popupInsert = popup->addMenu(insert->title());
    popupInsert->setObjectName("TBSubmenuItem5");
    struct Sub {
        const char* Toolbar;
        const char* Popup;
        const char* Caption;
    };
    const Sub subs[] = {{"TBGeneral", "TBSubmenuItem6", "General"},
                        {"TBFile", "TBSubmenuItem7", "File"},
                        {"TBContact", "TBSubmenuItem8", "Contact"}};
    // The first index is the submenu in the order of subs (general, file, contact); the second is
    // 0 for the toolbar and 1 for the context menu.
    QMenu* menus[3][2];
    for (int s = 0; s < 3; ++s) {
        menus[s][0] = insert->addMenu(QString::fromLatin1(subs[s].Caption));
        menus[s][0]->setObjectName(subs[s].Toolbar);
        menus[s][1] = popupInsert->addMenu(QString::fromLatin1(subs[s].Caption));
        menus[s][1]->setObjectName(subs[s].Popup);
    }
    auto add = [this](QMenu* menu, const char* name, const QString& caption, const std::string& tag) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        a->setParent(this);  // the language file reaches the items by name
        // A widget holds an action only once, so adding it again after the change of parent does
        // not make a second entry.
        menu->addAction(a);
        // The tag is captured by value because the parameter is gone long before the item is
        // clicked.
        connect(a, &QAction::triggered, this, [this, tag] { InsertTag(tag); });
    };
    auto addTable = [&](int s, const auto& table) {
        for (const TagItem& t : table) {
            if (!t.Tag) {
                menus[s][0]->addSeparator();
                menus[s][1]->addSeparator();
                continue;
            }
            add(menus[s][0], t.ToolbarItem, QString::fromLatin1(t.Caption), t.Tag);
            add(menus[s][1], t.PopupItem, QString::fromLatin1(t.Caption), t.Tag);
        }
    };
    addTable(0, kGeneralTags);
    addTable(1, kFileTags);
    // Item names count from 1 while captions and fields count from 0. In the context menu the
    // numbers go on after TBItem16, the last fixed one: field 1 becomes TBI1 in the toolbar and
    // TBItem17 here.
    for (int k = 1; k <= kExchangeFieldCount; ++k) {
        const QString caption = QtText(Texts().FieldCaption(k - 1));
        const std::string tag(kExchangeFields[static_cast<size_t>(k - 1)].Tag);
        add(menus[2][0], ("TBI" + std::to_string(k)).c_str(), caption, tag);
        add(menus[2][1], ("TBItem" + std::to_string(k + 16)).c_str(), caption, tag);
    }

    popup->addSeparator();
    struct Edit {
        const char* Name;
        const char* Caption;
        std::function<void(QPlainTextEdit&)> Run;
    };
    const Edit edits[] = {{"TBIUndo", "Undo", [](QPlainTextEdit& e) { e.undo(); }},
                          {"TBIRedo", "Redo", [](QPlainTextEdit& e) { e.redo(); }},
                          {nullptr, nullptr, {}},
                          {"TBICut", "Cut", [](QPlainTextEdit& e) { e.cut(); }},
                          {"TBICopy", "Copy", [](QPlainTextEdit& e) { e.copy(); }},
                          {"TBIPaste", "Paste", [](QPlainTextEdit& e) { e.paste(); }},
                          {nullptr, nullptr, {}},
                          {"TBISelect", "Select all", [](QPlainTextEdit& e) { e.selectAll(); }}};
    for (const Edit& e : edits) {
        if (!e.Name) {
            popup->addSeparator();
            continue;
        }
        QAction* a = popup->addAction(QString::fromLatin1(e.Caption));
        a->setObjectName(e.Name);
        a->setParent(this);
        popup->addAction(a);
        // The function is copied out of the local table, which ends with this method. The editor
        // is looked up through the window at the time of the click.
        connect(a, &QAction::triggered, this, [this, run = e.Run] { run(*SynEdit1); });
    }
}

QWidget* TFExport::BuildCsvPage() {
    TSCsv = new QWidget;
    TSCsv->setObjectName("TSCsv");
    auto* layout = new QHBoxLayout(TSCsv);
    FExchangeListBox1 = new TFExchangeListBox(TSCsv);
    FExchangeListBox1->setObjectName("FExchangeListBox1");
    FExchangeListBox1->setFixedWidth(390);
    FExchangeListBox1->FlatSpeedButton1->setToolTip(QStringLiteral("Remove all"));
    layout->addWidget(FExchangeListBox1);
    auto* options = new QVBoxLayout;
    auto* label6 = new QLabel(QStringLiteral("Delimiter:"), TSCsv);
    label6->setObjectName("Label6");
    Edit1 = new QLineEdit(QStringLiteral(";"), TSCsv);
    Edit1->setObjectName("Edit1");
    // Limits the delimiter to one character, though the field can still be emptied;
    // ExportDelimitedText checks the options before it asks for a file. The replacement has no
    // such limit.
    Edit1->setMaxLength(1);
    auto* label7 = new QLabel(QStringLiteral("Replace delimiter with"), TSCsv);
    label7->setObjectName("Label7");
    Edit2 = new QLineEdit(QStringLiteral(","), TSCsv);
    Edit2->setObjectName("Edit2");
    CheckBox1 = new QCheckBox(QStringLiteral("add column title"), TSCsv);
    CheckBox1->setObjectName("CheckBox1");
    // The element type is spelled out because the list mixes labels, edits and a check box, from
    // which no common type would be deduced. The order here is the order on the page.
    for (QWidget* w : std::initializer_list<QWidget*>{label6, Edit1, label7, Edit2, CheckBox1}) options->addWidget(w);
    NameAfterLabel(label6, Edit1);
    NameAfterLabel(label7, Edit2);
    options->addStretch();
    layout->addLayout(options, 1);
    return TSCsv;
}

QWidget* TFExport::BuildSqlPage() {
    TSSql = new QWidget;
    TSSql->setObjectName("TSSql");
    auto* layout = new QHBoxLayout(TSSql);
    // This label has to stay a direct child of the page: FormShow searches only that level, so as
    // not to find the label of the same name inside the field chooser.
    auto* label2 = new QLabel(QStringLiteral("Table name :"), TSSql);
    label2->setObjectName("Label2");
    FExchangeListBox2 = new TFExchangeListBox(TSSql);
    FExchangeListBox2->setObjectName("FExchangeListBox2");
    FExchangeListBox2->setFixedWidth(390);
    layout->addWidget(FExchangeListBox2);
    auto* options = new QVBoxLayout;
    ETable = new QLineEdit(QStringLiteral("Sample"), TSSql);
    ETable->setObjectName("ETable");
    CBUpdate = new QCheckBox(QStringLiteral("'Update' instead of 'Insert'"), TSSql);
    CBUpdate->setObjectName("CBUpdate");
    auto* label8 = new QLabel(QStringLiteral("SQL command to include:"), TSSql);
    label8->setObjectName("Label8");
    CBDrop = new QCheckBox(QStringLiteral("Drop Table if exists"), TSSql);
    CBDrop->setObjectName("CBDrop");
    CBCreate = new QCheckBox(QStringLiteral("Create Table"), TSSql);
    CBCreate->setObjectName("CBCreate");
    for (QWidget* w : std::initializer_list<QWidget*>{label2, ETable, CBUpdate, label8, CBDrop, CBCreate})
        options->addWidget(w);
    options->addStretch();
    layout->addLayout(options, 1);
    // clicked comes from the user only; code that calls setChecked does not reach CBUpdateClick
    // and has to set the two dependent boxes itself.
    connect(CBUpdate, &QCheckBox::clicked, this, [this] { CBUpdateClick(); });
    return TSSql;
}

void TFExport::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_) {
        // Set before the call, so that FormShow runs once even if it throws. Hiding the window and
        // showing it again keeps the page and the export selection.
        shown_ = true;
        RunGuarded(this, [this] { FormShow(); });
    }
}

void TFExport::FormShow() {
    // The SQL page's "Label2" shares its name with the labels of the field
    // choosers, so the language file's plain "Label2" may have reached one of
    // those: each gets its own text again.
    const std::string& language = main_.Config().Language;
    // The result is used without a test, so the name given in BuildSqlPage and the one here have
    // to agree.
    TSSql->findChild<QLabel*>("Label2", Qt::FindDirectChildrenOnly)
        ->setText(QtText(LanguageText(language, "Export", "Export.Name", "Table name :")));
    for (TFExchangeListBox* box : {FExchangeListBox1, FExchangeListBox2})
        box->Label2->setText(QtText(LanguageText(language, "Export", "Export.FieldsToExport", "Fields to export:")));
    JvPageControl1->setCurrentWidget(TSDefault);
    // This also works on the main window: its contact list is sorted by name, or rebuilt when the
    // surname stands first. The exports use the selection as it is at this point.
    BuildExportSelection(main_);
}

void TFExport::FlatSpeedButton1Click() { JvPageControl1->setCurrentWidget(TSHtml); }
void TFExport::FlatSpeedButton2Click() { JvPageControl1->setCurrentWidget(TSCsv); }
void TFExport::FlatSpeedButton4Click() { JvPageControl1->setCurrentWidget(TSSql); }

// Dropping or creating a table goes with inserting rows, so both boxes are greyed while Update is
// checked. They keep their check marks and come back as they were.
void TFExport::CBUpdateClick() {
    const bool update = CBUpdate->isChecked();
    CBDrop->setEnabled(!update);
    CBCreate->setEnabled(!update);
}

void TFExport::InsertTag(const std::string& tag) {
    SynEdit1->InsertTag(tag);
    // The menu or toolbar may have taken the focus; giving it back lets the user type on behind
    // the tag.
    SynEdit1->setFocus();
}

std::string TFExport::SettingsFile() const { return main_.Config().FileName(); }

void TFExport::TSHtmlShow() {
    mru_.Load(IniFile(SettingsFile()));
    RefreshRecentMenu();
}

// Rebuilds the whole menu from the recent list and the template folders, so it has to be called
// after each change to mru_ for the menu to match.
void TFExport::RefreshRecentMenu() {
    // clear deletes the actions that belong to the menu, which can include the very one whose
    // click led here. The handlers below therefore work on their own copies of the path.
    TBMRUListItem1->clear();
    int position = 0;
    for (const std::string& path : mru_.Items()) {
        ++position;
        QAction* a = TBMRUListItem1->addAction(QtText(RecentTemplates::MenuCaption(position, path)));
        a->setObjectName(QStringLiteral("TBMRUExport%1").arg(position));
        a->setData(FromLocalPath(path));
        // path is a reference into the recent list, which Add changes; the capture makes a copy
        // that stays good.
        connect(a, &QAction::triggered, this, [this, path] {
            RunGuarded(this, [this, path] {
                mru_.Add(path);
                RefreshRecentMenu();
                TBMRUExportClick(path);
            });
        });
    }
    // The templates at hand (those shipped with the program and the user's own),
    // below the recent ones, so that a first export finds them without a search.
    std::vector<TemplateFile> templates = ListHtmlTemplates();
    // A template already among the recent ones is taken out, so that no file is offered twice.
    // Names are compared with IniFile::SameName and not byte by byte.
    std::erase_if(templates, [this](const TemplateFile& t) {
        return std::any_of(mru_.Items().begin(), mru_.Items().end(),
                           [&t](const std::string& recent) { return IniFile::SameName(recent, t.Path); });
    });
    // The line is drawn only when there is something on both sides of it.
    if (!templates.empty() && position > 0) TBMRUListItem1->addSeparator();
    int number = 0;
    for (const TemplateFile& t : templates) {
        QAction* a = TBMRUListItem1->addAction(QFileInfo(FromLocalPath(t.Path)).completeBaseName());
        a->setObjectName(QStringLiteral("TBTemplate%1").arg(++number));
        a->setData(FromLocalPath(t.Path));
        const std::string path = t.Path;
        connect(a, &QAction::triggered, this, [this, path] {
            RunGuarded(this, [this, path] {
                // Loading comes first here: if the file cannot be opened, the exception skips Add
                // and the template does not enter the recent list.
                TBMRUExportClick(path);
                mru_.Add(path);
                RefreshRecentMenu();
            });
        });
    }
}

static QStringList FieldCaptionItems() {
    QStringList items;
    for (int i = 0; i < kExchangeFieldCount; ++i) items << Win1252ToQString(Texts().FieldCaption(i));
    return items;
}

void TFExport::TSCsvShow() { FExchangeListBox1->Fill(FieldCaptionItems()); }
void TFExport::TSSqlShow() { FExchangeListBox2->Fill(FieldCaptionItems()); }

// Turns the chosen captions back into field indexes by comparing them with the same texts that
// filled the list. A caption that no field has yields -1 and keeps its place, so the result is as
// long as the list of captions and the two can be read side by side.
std::vector<int> TFExport::ChosenFields(const TFExchangeListBox& box) const {
    std::vector<int> fields;
    for (const QString& caption : box.Chosen()) {
        int field = -1;
        for (int i = 0; i < kExchangeFieldCount && field < 0; ++i)
            if (Win1252ToQString(Texts().FieldCaption(i)) == caption) field = i;
        fields.push_back(field);
    }
    return fields;
}

// ---- template files ----

void TFExport::LoadTemplate(const std::string& path) {
    const auto text = TryReadWholeFile(path);
    // Thrown before anything is changed: the editor, the current path and the name shown still
    // belong to the template that was open.
    if (!text) throw EFOpenError(path);
    SynEdit1->SetLines(SplitTemplateLines(*text));
    currentTemplate_ = path;
    TBName->setText(FileNameOnly(path));
}

void TFExport::WriteTemplate(const std::string& path) {
    const std::vector<std::string> lines = SynEdit1->Lines();
    WriteFileAtomically(path, JoinTemplateLines(lines));
}

void TFExport::TBNewClick() { SynEdit1->setPlainText(QString()); }

void TFExport::TBLoadClick() {
    const QString path = ChooseFile({FileRequest::OpenTemplate, FromLocalPath(TemplateDialogFolder()), QString(),
                                     QString::fromLatin1(kHtmlFilter), QString()});
    if (path.isEmpty()) return;
    LoadTemplate(LocalPath(path));
    // Reached only if the template was loaded, so a file that fails to open is neither remembered
    // nor saved to the settings.
    mru_.Add(currentTemplate_);
    RefreshRecentMenu();
    IniFile ini(SettingsFile());
    mru_.Save(ini);
}

namespace {
// Makes the user's template folder if it is missing and returns its path. An error goes into ec
// and is not looked at, so the save dialog opens in any case.
QString UserTemplateFolderMade() {
    std::error_code ec;
    std::filesystem::create_directories(UserTemplateFolder(), ec);
    return QFile::decodeName(QByteArray::fromStdString(UserTemplateFolder()));
}
} // namespace

// Writes straight to the current template if there is one. Otherwise the path is asked for once
// and kept, so that the next Save no longer asks.
void TFExport::TBSaveClick() {
    if (!currentTemplate_.empty()) {
        WriteTemplate(currentTemplate_);
        return;
    }
    const QString path = ChooseFile({FileRequest::SaveTemplate, UserTemplateFolderMade(), QString(), QString(), QString()});
    // On cancel the label is emptied, which fits the state here: there is no current template on
    // this path through the method.
    TBName->setText(path.isEmpty() ? QString() : QFileInfo(path).fileName());
    if (path.isEmpty()) return;
    currentTemplate_ = LocalPath(path);
    WriteTemplate(currentTemplate_);
}

// Asks even when a template is open and proposes its file name. Cancelling changes nothing;
// otherwise the new path becomes the current one, and later saves go there.
void TFExport::TBSaveAsClick() {
    const QString path = ChooseFile({FileRequest::SaveTemplate, UserTemplateFolderMade(),
                                     currentTemplate_.empty() ? QString() : FileNameOnly(currentTemplate_), QString(),
                                     QString()});
    if (path.isEmpty()) return;
    currentTemplate_ = LocalPath(path);
    WriteTemplate(currentTemplate_);
    // Comes after the writing, so a save that throws adds nothing to the recent list.
    mru_.Add(currentTemplate_);
    RefreshRecentMenu();
    IniFile ini(SettingsFile());
    mru_.Save(ini);
}

void TFExport::TBMRUExportClick(const std::string& fileName) { LoadTemplate(fileName); }

// ---- export ----

QString TFExport::AskExportFile(const QString& filter, const QString& suffix, const QString& proposed) {
    // Starts in the home folder. The suffix is added by the dialog when the name typed has none:
    // "list" with the suffix csv becomes list.csv.
    return ChooseFile({FileRequest::ExportFile, QDir::homePath(), proposed, filter, suffix});
}

void TFExport::WriteExport(const QString& path, const std::function<void(const ExportSink&)>& write) {
    // Lives to the end of the method and so spans the whole write, also when that ends with an
    // exception.
    WaitCursor wait;
    WriteExportFile(LocalPath(path), write);
}

// The page shown decides what is exported. On the start page, where no format is chosen yet, the
// button just closes the window.
void TFExport::CBExportClick() {
    QWidget* page = JvPageControl1->currentWidget();
    if (page == TSHtml) ExportTemplate();
    else if (page == TSCsv) ExportDelimitedText();
    else if (page == TSSql) ExportSql();
    else accept();
}

namespace {
// A view of the contacts to export, without the extra entry at the end: {7, 3, 0} with a count of
// 2 gives 7 and 3. A negative count is taken as 0 and one too large is cut to the vector's size.
// The view owns nothing and goes stale when the selection is built again.
std::span<const int32_t> SelectionOf(const TMainFrame& main) {
    const size_t count = std::min(static_cast<size_t>(std::max(main.ExportSelectionCount, 0)), main.ExportSelection.size());
    return {main.ExportSelection.data(), count};
}
} // namespace

void TFExport::ExportTemplate() {
    // The lines are read once, so the text that passes the check below is the text that gets
    // expanded.
    const std::vector<std::string> lines = SynEdit1->Lines();
    // The template is checked before a file is asked for: one message names every
    // marker missing or misplaced, and the window stays open to mend the template.
    const TemplateMarkers markers = FindTemplateMarkers(lines);
    if (!markers.Messages.empty()) {
        QStringList texts;
        for (int n : markers.Messages) texts << QtText(Texts().Message(n));
        ShowMessageBox(this, texts.join(QLatin1Char('\n')));
        SynEdit1->setFocus();
        return;
    }
    // A cancelled file dialog closes the export window too; the other two exports do the same.
    const QString path = AskExportFile(QString::fromLatin1(kHtmlFilter), QStringLiteral("html"), QString());
    if (path.isEmpty()) {
        accept();
        return;
    }
    // Both markers on one line: no list block, nothing to write.
    if (markers.Writable()) {
        const auto clock = Clock;
        WriteExport(path, [&](const ExportSink& sink) {
            ExpandTemplate(lines, main_.Book(), SelectionOf(main_), sink, [&clock] { return clock(); });
        });
    }
    accept();
}

void TFExport::ExportDelimitedText() {
    DelimitedOptions o;
    o.Fields = ChosenFields(*FExchangeListBox1);
    // Titles are filled from the same list in the same order as Fields, so entry n of one belongs
    // to entry n of the other.
    for (const QString& caption : FExchangeListBox1->Chosen()) {
        std::string bytes;
        for (QChar c : caption) {
            const auto b = UnicodeToWin1252(c.unicode());
            // A character that Windows-1252 does not have becomes a question mark, so a title is
            // always written, if not letter for letter.
            bytes += b ? static_cast<char>(*b) : '?';
        }
        o.Titles.push_back(bytes);
    }
    const auto delimiter = Utf8ToWin1252(Edit1->text().toStdString());
    const auto replacement = Utf8ToWin1252(Edit2->text().toStdString());
    // Unlike the titles, the delimiter and its replacement are not patched with a question mark,
    // since that would change how the file is divided. The window stays open for the user to enter
    // others.
    if (!delimiter || !replacement) {
        ShowMessageBox(this, UiQText(kTxtDelimiterCharset));
        return;
    }
    o.Delimiter = *delimiter;
    o.Replacement = *replacement;
    o.ColumnTitle = CheckBox1->isChecked();
    // An empty text means that the options are in order; any other text is the message to show.
    // This comes before the file dialog, so nobody picks a file for an export that cannot run.
    if (const std::string problem = DelimitedOptionsProblem(o); !problem.empty()) {
        ShowMessageBox(this, QString::fromStdString(problem));
        return;
    }
    const QString path = AskExportFile(QStringLiteral("CSV File (*.csv *.txt)"), QStringLiteral("csv"), QString());
    if (path.isEmpty()) {
        accept();
        return;
    }
    WriteExport(path, [&](const ExportSink& sink) { ExportDelimited(main_.Book(), SelectionOf(main_), o, sink); });
    accept();
}

void TFExport::ExportSql() {
    SqlOptions o;
    for (int field : ChosenFields(*FExchangeListBox2))
        if (field >= 0) o.Fields.push_back(field);
    // With no field chosen there is nothing to write: the window closes without asking for a file.
    if (o.Fields.empty()) {
        accept();
        return;
    }
    o.Table = ETable->text().toStdString();
    // Only a name that passes as an SQL identifier goes on to the script; otherwise the focus
    // returns to the field and the window stays open.
    if (!IsSqlIdentifier(o.Table)) {
        ShowMessageBox(this, UiQText(kTxtSqlTableName));
        ETable->setFocus();
        return;
    }
    o.Drop = CBDrop->isChecked();
    o.Create = CBCreate->isChecked();
    o.Update = CBUpdate->isChecked();
    // The table name doubles as the proposed file name: Sample is offered as it stands and saved
    // as Sample.sql.
    const QString path = AskExportFile(QStringLiteral("SQL File (*.sql)"), QStringLiteral("sql"), ETable->text());
    if (path.isEmpty()) {
        accept();
        return;
    }
    WriteExport(path, [&](const ExportSink& sink) { ExportSqlScript(main_.Book(), SelectionOf(main_), o, sink); });
    accept();
}

} // namespace vl
