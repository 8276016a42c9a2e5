/*
 * Builds the compose window for mailings and faxes and carries a mailing from the Send button to
 * the history entry. The constructor creates the editor first, then the menus, toolbars and panels
 * that work on it, and ApplyMode trims them to mail or fax. Sending turns the window's content
 * into a document and runs the sender on a worker thread; progress and outcomes come back as
 * queued calls, so widgets are touched on the GUI thread. Charset and colours are globals, so a
 * later window starts with the last choice.
 */
#include "mail/gui/WriteMail.h"
#include "core/gui/LanguageApplier.h"

#include "core/DateTime.h"
#include "core/TextCodec.h"
#include "core/gui/AccessibleNames.h"
#include "core/gui/FaxNumberInput.h"
#include "core/gui/ScreenFit.h"
#include "core/gui/PlainText.h"
#include "mail/MailHistory.h"
#include "mail/NetErrorText.h"
#include "mail/NetText.h"
#include "mail/Scanner.h"
#include "mail/gui/ComposeIcons.h"
#include "mail/gui/HtmlEditor.h"
#include "mail/gui/TextEdge.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTextFrame>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace vl {

// Empty until the first compose window is built, which then sets the first row of the table below.
// After that ChooseCharset changes it.
std::string ComposeCharSet;
// An invalid QColor means that there is no colour yet, and the toolbar button then opens its
// palette. UpdateButtons also overwrites this with the colour at the caret, so it is not purely
// the user's pick.
QColor ComposeForeColor;
// Changes through SetBackgroundColor; unlike the text colour it does not follow the caret.
QColor ComposeBackColor;

// The row number is the menu index: TBXItem[i] and ChooseCharset(i) both mean row i, and row 0 is
// the default. The size 17 is repeated as a literal in the loop of BuildMenus and in the range
// check of ChooseCharset, so a new row means changing those as well, and TBXItem must be as long.
const TCharsetItem kComposeCharsets[17] = {
    {"Western (ISO-8859-1)", "ISO-8859-1"},
    {"Arabic (ISO-8859-6)", "ISO-8859-6"},
    {"Armenian (ARMSCII-8)", "ARMSCII-8"},
    {"Baltic (ISO-8859-13)", "ISO-8859-13"},
    {"Celtic (ISO-8859-14)", "ISO-8859-14"},
    {"Central european (ISO-8859-2)", "ISO-8859-2"},
    {"Chinese simplified (GB2312)", "GB2312"},
    {"Chinese traditional (BIG5)", "BIG5"},
    {"Cyrillic (KOI8-R)", "KOI8-R"},
    {"Greek (ISO-8859-7)", "ISO-8859-7"},
    {"Hebrew (ISO-8859-8-I)", "ISO-8859-8-I"},
    {"Japanese (ISO-2022-JP)", "ISO-2022-JP"},
    {"Korean (EUC-KR)", "EUC-KR"},
    {"Nordic (ISO-8859-10)", "ISO-8859-10"},
    {"Thai (TIS-620)", "TIS-620"},
    {"Turkish (ISO-8859-9)", "ISO-8859-9"},
    {"Vietnamese (VISCII)", "VISCII"},
};

// Each component becomes two hex digits with a leading zero where needed: red 255, green 153, blue
// 0 gives #FF9900. Alpha is dropped.
QString ColorToHtml(const QColor& colour) {
    const QColor c = colour.toRgb();
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Accepts two forms: # with six hex digits, red first, or a decimal number with red in the lowest
// byte. Other text, an empty one included, gives an invalid QColor, so a caller has to test
// isValid, as UpdateButtons does.
QColor HtmlToColor(const QString& value) {
    const QString v = value.trimmed();
    if (v.startsWith('#')) {
        if (v.size() != 7) return {};
        bool ok = false;
        // For #FF9900 the value is 0xFF9900: shifting by 16 gives red 255, shifting by 8 gives
        // green 153, and the low byte gives blue 0.
        const uint rgb = v.mid(1).toUInt(&ok, 16);
        return ok ? QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF) : QColor();
    }
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    // A colour takes 24 bits, so negative and larger numbers are refused rather than cut down.
    if (!ok || n < 0 || n > 0xFFFFFF) return {};
    // The byte order is the reverse of the hex form: 255 is pure red, while 16711680 (0xFF0000) is
    // pure blue.
    return QColor(int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF));
}

// ---------------------------------------------------------------- TFInsertHTML

TFInsertHTML::TFInsertHTML(QWidget* owner) : QDialog(owner) {
    // The dialog merely collects text. OK and Cancel set its result, and BtnInsertHtmlClick reads
    // InsHTML once exec has returned Accepted.
    setObjectName("FInsertHTML");
    setWindowTitle(tr("Insert HTML"));
    Label1 = new QLabel(tr("Insert Html :"), this);
    Label1->setObjectName("Label1");
    InsHTML = new QPlainTextEdit(this);
    InsHTML->setObjectName("InsHTML");
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    // The example contains tags. With automatic format detection Qt would render them and show
    // italic words, so the plain format is set first.
    Label2->setTextFormat(Qt::PlainText);
    Label2->setText(QStringLiteral("Exemple : <i> Hello Word </i>"));
    Button1 = new QPushButton(tr("OK"), this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton(tr("Cancel"), this);
    Button2->setObjectName("Button2");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Label2, 1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Label1);
    top->addWidget(InsHTML, 1);
    top->addLayout(buttons);
    resize(460, 260);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// ---------------------------------------------------------------- TFWriteMail

namespace {

// Used both as the toolbar's icon size and as the size passed to ComposeIcon, so that the two stay
// equal; the format toolbar does the same with the next constant.
constexpr int kToolIcon = 24;
constexpr int kFormatIcon = 18;

QLabel* NamedLabel(QWidget* parent, const QString& text, const char* name) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// The action belongs to parent, not to the menu or toolbar that shows it, and lives as long as
// that parent.
QAction* NamedAction(QObject* parent, const QString& text, const char* name) {
    auto* a = new QAction(text, parent);
    a->setObjectName(name);
    return a;
}

// Drops the directory: the history entry records the bare name of an attachment, not where it lay
// on the disk.
std::string FileNameOnly(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// The stored (Windows-1252) form of a UTF-8 text, characters the code page
// lacks written as HTML character references.
std::string StoredHtml(const std::string& utf8) {
    return TranscodeText(utf8, "UTF-8", "windows-1252", true);
}

// Subjects and file names are not HTML, so a character reference would show up there as literal
// text; hence the last argument differs from the one in StoredHtml.
std::string StoredName(const std::string& utf8) {
    return TranscodeText(utf8, "UTF-8", "windows-1252", false);
}

} // namespace

// The order of the steps matters. Edit must exist before the Build methods, which connect actions
// to it; ApplyMode hides and fills widgets made by all three of them; UpdateButtons comes last
// because it writes to the finished buttons.
TFWriteMail::TFWriteMail(QWidget* owner, TPhoneBook& book, const Settings& settings, TComposeMode mode)
    : QDialog(owner), book_(book), settings_(settings), mode_(std::move(mode)) {
    setObjectName("FWriteMail");
    setWindowTitle(mode_.ComposeMailMode ? tr("Write Mail") : tr("Write a fax"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    // Must come before BuildMenus, which checks the charset item whose code equals ComposeCharSet.
    // With an empty value no item would be checked.
    if (ComposeCharSet.empty()) ComposeCharSet = kComposeCharsets[0].CharSet;

    Edit = new THtmlEditor(this);
    Edit->setAccessibleName(tr("Text"));
    BuildMenus();
    BuildToolbars();
    BuildPanels();

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->setMenuBar(TBMailMenu);
    top->addWidget(TBMailButton);
    top->addWidget(Panel1);
    top->addWidget(Panel2);
    auto* panel3 = new QWidget(this);
    panel3->setObjectName("Panel3");
    auto* body = new QVBoxLayout(panel3);
    body->setContentsMargins(6, 2, 6, 0);
    body->setSpacing(2);
    body->addWidget(TBToolbar1);
    body->addWidget(Edit, 1);
    body->addWidget(PanelDate);
    top->addWidget(panel3, 1);
    top->addWidget(StatusBar);
    resize(861, 675);

    // Dialogs go through function members that get their defaults here. The code using them copes
    // with an empty one: ShowMessage stays silent, a scan takes the first source, and closing asks
    // nothing.
    OnReport = [this](const QString& heading, const QString& details) {
        // The details are the mail server's or the file's own words: as written.
        QMessageBox box(QMessageBox::Warning, windowTitle(), heading, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(AutoTextAsWritten(details));
        box.exec();
    };
    OnMessage = [this](const QString& text) { PlainMessageBox(this, QMessageBox::Information, windowTitle(), text); };
    OnChooseAttachment = [this] { return QFileDialog::getOpenFileName(this, tr("Attach")); };
    // Returns the position of the chosen source, or -1 when the user cancels, which TBtnScanClick
    // takes as no scan. Two sources with the same text both give the position of the first.
    OnChooseScanSource = [this](const QStringList& sources) {
        bool ok = false;
        const QString s = QInputDialog::getItem(this, tr("Scanner"), tr("Source :"), sources, 0, false, &ok);
        return ok ? int(sources.indexOf(s)) : -1;
    };
    OnChooseColor = [this](const QColor& current) { return QColorDialog::getColor(current, this); };
    // The answer travels as the value of the pressed QMessageBox button, which MayClose switches
    // on. Cancel is the default button, so a hasty Enter keeps the window open.
    OnAskBeforeClosing = [this](const QString& question) {
        return int(PlainMessageBox(this, QMessageBox::Question, windowTitle(), question,
                                   QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                   QMessageBox::Cancel));
    };

    connect(Edit, &THtmlEditor::DisplayChanged, this, &TFWriteMail::UpdateButtons);
    connect(Edit, &THtmlEditor::ElementChanged, this, [this](const QString& e) { StatusPanel->setText(e); });
    ApplyMode();
    UpdateButtons();
}

TFWriteMail::~TFWriteMail() {
    // The worker uses the sender through a raw pointer and posts calls to this window, so it has
    // to end before the members are destroyed. Stop is called before join, which then waits for
    // the thread; destroying a std::thread that is still joinable would terminate the program.
    // Queued calls not yet delivered are dropped along with the QObject.
    if (sender_) sender_->Stop();
    if (worker_.joinable()) worker_.join();
}

// Creates the menu items first and connects them afterwards. File items call the editor directly,
// the pairs in the commands table go through RunCommand, and Send and Attach share their slots
// with the toolbar.
void TFWriteMail::BuildMenus() {
    TBMailMenu = new QMenuBar(this);
    TBMailMenu->setObjectName("TBMailMenu");
    // A null parent puts the menu on the menu bar; otherwise it becomes a submenu of parent.
    auto menu = [this](QMenu* parent, const QString& title, const char* name) {
        QMenu* m = parent ? parent->addMenu(title) : TBMailMenu->addMenu(title);
        m->setObjectName(name);
        return m;
    };
    // An empty key means no shortcut. The toolbar has actions of its own for Undo, Copy and the
    // like, and those carry no shortcut: if two active actions shared one, Qt would treat the key
    // as ambiguous and trigger neither.
    auto item = [this](QMenu* m, const QString& text, const char* name, const QKeySequence& key = {}) {
        QAction* a = NamedAction(this, text, name);
        if (!key.isEmpty()) a->setShortcut(key);
        m->addAction(a);
        return a;
    };
    BtnSubMenuFiles = menu(nullptr, tr("Fichier"), "BtnSubMenuFiles");
    BtnNewFile = item(BtnSubMenuFiles, tr("New"), "BtnNewFile", QKeySequence::New);
    BtnOpenFile = item(BtnSubMenuFiles, tr("Open"), "BtnOpenFile", QKeySequence::Open);
    BtnSaveFile = item(BtnSubMenuFiles, tr("Save"), "BtnSaveFile", QKeySequence::Save);
    BtnSaveFileAs = item(BtnSubMenuFiles, tr("Save as..."), "BtnSaveFileAs");
    BtnSubMenuFiles->addSeparator();
    BtnPrintMail = item(BtnSubMenuFiles, tr("Print"), "BtnPrintMail", QKeySequence::Print);
    BtnPageSetup = item(BtnSubMenuFiles, tr("Page Setup"), "BtnPageSetup");
    BtnSubMenuFiles->addSeparator();
    BtnAttach = item(BtnSubMenuFiles, tr("Attach"), "BtnAttach");
    BtnSendMail = item(BtnSubMenuFiles, tr("Send"), "BtnSendMail");

    BtnSubMenuEdit = menu(nullptr, tr("Edition"), "BtnSubMenuEdit");
    BtnUndo = item(BtnSubMenuEdit, tr("Undo"), "BtnUndo", QKeySequence::Undo);
    BtnRedo = item(BtnSubMenuEdit, tr("Redo"), "BtnRedo", QKeySequence::Redo);
    BtnSubMenuEdit->addSeparator();
    BtnCut = item(BtnSubMenuEdit, tr("Cut"), "BtnCut", QKeySequence::Cut);
    BtnCopy = item(BtnSubMenuEdit, tr("Copy"), "BtnCopy", QKeySequence::Copy);
    BtnPaste = item(BtnSubMenuEdit, tr("Paste"), "BtnPaste", QKeySequence::Paste);
    BtnSubMenuEdit->addSeparator();
    BtnSelectAll = item(BtnSubMenuEdit, tr("Select all"), "BtnSelectAll", QKeySequence::SelectAll);
    BtnSubMenuEdit->addSeparator();
    BtnFind = item(BtnSubMenuEdit, tr("Find and replace"), "BtnFind", QKeySequence::Find);

    BtnSubMenuInsert = menu(nullptr, tr("Insertion"), "BtnSubMenuInsert");
    BtnInsertImage = item(BtnSubMenuInsert, tr("Image"), "BtnInsertImage");
    BtnInsertLink = item(BtnSubMenuInsert, tr("Link"), "BtnInsertLink");
    BtnInsertHr = item(BtnSubMenuInsert, tr("Horizontal line"), "BtnInsertHr");
    BtnInsertHtml = item(BtnSubMenuInsert, tr("HTML"), "BtnInsertHtml");

    BtnSubMenuOption = menu(nullptr, tr("Options"), "BtnSubMenuOption");
    BntSubMenuPriority = menu(BtnSubMenuOption, tr("Priority"), "BntSubMenuPriority");
    // The group is exclusive by default, so one priority is checked at any time. BuildDocument
    // relies on that: it tests BtnHight and BtnNormal and takes low as the remaining case.
    auto* priorities = new QActionGroup(this);
    BtnLow = item(BntSubMenuPriority, tr("Low"), "BtnLow");
    BtnNormal = item(BntSubMenuPriority, tr("Normal"), "BtnNormal");
    BtnHight = item(BntSubMenuPriority, tr("Hight"), "BtnHight");
    for (QAction* a : {BtnLow, BtnNormal, BtnHight}) {
        a->setCheckable(true);
        priorities->addAction(a);
    }
    BtnNormal->setChecked(true);
    BtnReceipt = item(BtnSubMenuOption, tr("Return receipt"), "BtnReceipt");
    BtnReceipt->setCheckable(true);
    BtnSubMenuOption->addSeparator();
    BtnSubMenuCharacterCoding = menu(BtnSubMenuOption, tr("Character coding"), "BtnSubMenuCharacterCoding");
    auto* charsets = new QActionGroup(this);
    for (int i = 0; i < 17; ++i) {
        const QByteArray name = "TBXItem" + QByteArray::number(i + 1);
        TBXItem[i] = item(BtnSubMenuCharacterCoding, QString::fromLatin1(kComposeCharsets[i].Caption), name.constData());
        TBXItem[i]->setCheckable(true);
        charsets->addAction(TBXItem[i]);
        // The index is captured by value, because the loop variable is long gone when the item is
        // clicked.
        connect(TBXItem[i], &QAction::triggered, this, [this, i] { ChooseCharset(i); });
        if (ComposeCharSet == kComposeCharsets[i].CharSet) TBXItem[i]->setChecked(true);
    }

    connect(BtnNewFile, &QAction::triggered, Edit, &THtmlEditor::NewDocument);
    connect(BtnOpenFile, &QAction::triggered, this, [this] { Edit->OpenFile(); });
    connect(BtnSaveFile, &QAction::triggered, this, [this] { Edit->Save(); });
    connect(BtnSaveFileAs, &QAction::triggered, this, [this] { Edit->SaveAs(); });
    connect(BtnPrintMail, &QAction::triggered, this, [this] { Edit->Print(true); });
    connect(BtnPageSetup, &QAction::triggered, this, [this] { RunCommand(cmdPageSetup); });
    connect(BtnAttach, &QAction::triggered, this, &TFWriteMail::BtnAttach2Click);
    // The menu's Send does what the toolbar's Send does.
    connect(BtnSendMail, &QAction::triggered, this, &TFWriteMail::BtnSendMail2Click);
    const std::pair<QAction*, int> commands[] = {
        {BtnUndo, cmdUndo}, {BtnRedo, cmdRedo}, {BtnCut, cmdCut}, {BtnCopy, cmdCopy}, {BtnPaste, cmdPaste},
        {BtnSelectAll, cmdSelectAll}, {BtnFind, cmdFind}, {BtnInsertImage, cmdImage},
        {BtnInsertLink, cmdHyperlink}, {BtnInsertHr, cmdHorizontalLine},
    };
    // Writing command = command makes an ordinary variable out of the structured binding, which a
    // C++17 lambda cannot capture by name.
    for (const auto& [action, command] : commands)
        connect(action, &QAction::triggered, this, [this, command = command] { RunCommand(command); });
    connect(BtnInsertHtml, &QAction::triggered, this, &TFWriteMail::BtnInsertHtmlClick);
}

// Builds the drop-down of a colour button: 40 swatches and an entry for the colour dialog. The
// background flag decides which setter a pick reaches and which member receives the extra action,
// so a second call with the same flag would replace that member's pointer.
QMenu* TFWriteMail::MakePalette(bool background) {
    auto* menu = new QMenu(this);
    auto* grid = new QWidget(menu);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(3);
    static const char* const colours[] = {
        "#000000", "#993300", "#333300", "#003300", "#003366", "#000080", "#333399", "#333333",
        "#800000", "#FF6600", "#808000", "#008000", "#008080", "#0000FF", "#666699", "#808080",
        "#FF0000", "#FF9900", "#99CC00", "#339966", "#33CCCC", "#3366FF", "#800080", "#969696",
        "#FF00FF", "#FFCC00", "#FFFF00", "#00FF00", "#00FFFF", "#00CCFF", "#993366", "#C0C0C0",
        "#FF99CC", "#FFCC99", "#FFFF99", "#CCFFCC", "#CCFFFF", "#99CCFF", "#CC99FF", "#FFFFFF",
    };
    int i = 0;
    for (const char* c : colours) {
        auto* swatch = new QToolButton(grid);
        swatch->setFixedSize(18, 18);
        swatch->setAutoRaise(false);
        swatch->setToolTip(c);
        swatch->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:1px solid #8a8a8a;}"
                                             "QToolButton:hover{border:2px solid #1c5fb8;}").arg(c));
        const QColor colour(c);
        // The swatches are ordinary buttons inside the menu, and clicking one does not close it.
        // It is therefore closed by hand before the colour is applied and the focus goes to the
        // editor.
        connect(swatch, &QToolButton::clicked, this, [this, menu, colour, background] {
            menu->close();
            background ? SetBackgroundColor(colour) : SetTextColor(colour);
        });
        // Eight swatches to a row: number 11, counted from 0, lands in row 1, column 3.
        layout->addWidget(swatch, i / 8, i % 8);
        ++i;
    }
    // A menu holds actions, not widgets, so the grid is wrapped in a QWidgetAction, which takes
    // ownership of it.
    auto* holder = new QWidgetAction(menu);
    holder->setDefaultWidget(grid);
    menu->addAction(holder);
    menu->addSeparator();
    // The assignment inside each branch fills the member and also yields the action that is
    // connected below.
    QAction* more = background ? (BackGroundMoreColors = NamedAction(this, tr("Back More Colors"), "BackGroundMoreColors"))
                               : (BtnMoreColors = NamedAction(this, tr("More Colors"), "BtnMoreColors"));
    menu->addAction(more);
    connect(more, &QAction::triggered, this, [this, background] {
        // The dialog starts at the colour in use, or at black while there is none. Cancelling
        // gives an invalid colour, and then neither the document nor the remembered colour
        // changes.
        const QColor current = background ? ComposeBackColor : ComposeForeColor;
        const QColor chosen = OnChooseColor ? OnChooseColor(current.isValid() ? current : QColor(Qt::black)) : QColor();
        if (!chosen.isValid()) return;
        background ? SetBackgroundColor(chosen) : SetTextColor(chosen);
    });
    return menu;
}

// Fills the upper bar with the mail commands and the lower one with formatting. The actions here
// are separate objects from those in the menus, so code that enables or hides Send or Attach has
// to treat both, as ApplyMode and BtnSendMail2Click do.
void TFWriteMail::BuildToolbars() {
    TBMailButton = new QToolBar(this);
    TBMailButton->setObjectName("TBMailButton");
    TBMailButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    TBMailButton->setIconSize(QSize(kToolIcon, kToolIcon));
    auto tool = [this](TComposeGlyph glyph, const QString& text, const char* name) {
        QAction* a = NamedAction(this, text, name);
        a->setIcon(ComposeIcon(glyph, kToolIcon));
        TBMailButton->addAction(a);
        return a;
    };
    BtnSendMail2 = tool(TComposeGlyph::Send, tr("Send"), "BtnSendMail2");
    BtnAttach2 = tool(TComposeGlyph::Attach, tr("Attach"), "BtnAttach2");
    TBMailButton->addSeparator();
    BtnUndo2 = tool(TComposeGlyph::Undo, tr("Undo"), "BtnUndo2");
    BtnRedo2 = tool(TComposeGlyph::Redo, tr("Redo"), "BtnRedo2");
    TBMailButton->addSeparator();
    BtnCut2 = tool(TComposeGlyph::Cut, tr("Cut"), "BtnCut2");
    BtnCopy2 = tool(TComposeGlyph::Copy, tr("Copy"), "BtnCopy2");
    BtnPaste2 = tool(TComposeGlyph::Paste, tr("Paste"), "BtnPaste2");
    TBMailButton->addSeparator();
    TBtnScan = tool(TComposeGlyph::Scan, tr("Scanner"), "TBtnScan");
    connect(BtnSendMail2, &QAction::triggered, this, &TFWriteMail::BtnSendMail2Click);
    connect(BtnAttach2, &QAction::triggered, this, &TFWriteMail::BtnAttach2Click);
    connect(TBtnScan, &QAction::triggered, this, &TFWriteMail::TBtnScanClick);
    const std::pair<QAction*, int> editing[] = {
        {BtnUndo2, cmdUndo}, {BtnRedo2, cmdRedo}, {BtnCut2, cmdCut}, {BtnCopy2, cmdCopy}, {BtnPaste2, cmdPaste}};
    for (const auto& [action, command] : editing)
        connect(action, &QAction::triggered, this, [this, command = command] { RunCommand(command); });

    TBToolbar1 = new QToolBar(this);
    TBToolbar1->setObjectName("TBToolbar1");
    TBToolbar1->setIconSize(QSize(kFormatIcon, kFormatIcon));
    CBFont = new QFontComboBox(TBToolbar1);
    CBFont->setObjectName("CBFont");
    CBFont->setMinimumWidth(128);
    CBFont->setMaxVisibleItems(14);
    CBFont->setEditable(false);
    TBToolbar1->addWidget(CBFont);
    CBSize = new QComboBox(TBToolbar1);
    CBSize->setObjectName("CBSize");
    // The position decides the size, not the label: cmdFontSize gets the index plus one, so the
    // third entry, index 2, sends 3. Reordering the entries would change what they do.
    CBSize->addItems({"1  (  8 pt)", "2  (10 pt)", "3  (12 pt)", "4  (14 pt)", "5  (18 pt)", "6  (24 pt)", "7  (36 pt)"});
    TBToolbar1->addWidget(CBSize);
    auto fmt = [this](TComposeGlyph glyph, const QString& tip, const char* name, bool checkable = false) {
        QAction* a = NamedAction(this, tip, name);
        a->setIcon(ComposeIcon(glyph, kFormatIcon));
        a->setCheckable(checkable);
        TBToolbar1->addAction(a);
        return a;
    };
    BtnBiggerFont = fmt(TComposeGlyph::Bigger, tr("Bigger font"), "BtnBiggerFont");
    BtnSmallerFont = fmt(TComposeGlyph::Smaller, tr("Smaller font"), "BtnSmallerFont");
    TBToolbar1->addSeparator();
    BtnBold = fmt(TComposeGlyph::Bold, tr("Bold"), "BtnBold", true);
    BtnUnderline = fmt(TComposeGlyph::Underline, tr("Underline"), "BtnUnderline", true);
    BtnItalic = fmt(TComposeGlyph::Italic, tr("Italic"), "BtnItalic", true);
    TBToolbar1->addSeparator();
    BtnAlignLeft = fmt(TComposeGlyph::AlignLeft, tr("Align left"), "BtnAlignLeft", true);
    BtnAlignCenter = fmt(TComposeGlyph::AlignCenter, tr("Center"), "BtnAlignCenter", true);
    BtnAlignRight = fmt(TComposeGlyph::AlignRight, tr("Align right"), "BtnAlignRight", true);
    BtnJustify = fmt(TComposeGlyph::Justify, tr("Justify"), "BtnJustify", true);
    TBToolbar1->addSeparator();
    BtnOutdent = fmt(TComposeGlyph::Outdent, tr("Decrease indent"), "BtnOutdent");
    BtnIndent = fmt(TComposeGlyph::Indent, tr("Increase indent"), "BtnIndent");
    BtnNumberedList = fmt(TComposeGlyph::NumberedList, tr("Numbered list"), "BtnNumberedList", true);
    BtnBulletedList = fmt(TComposeGlyph::BulletedList, tr("Bulleted list"), "BtnBulletedList", true);
    TBToolbar1->addSeparator();
    auto colourButton = [this](const char* name, const QString& tip, bool background) {
        auto* b = new QToolButton(TBToolbar1);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        // This mode splits the button. The arrow opens the palette, while the face emits clicked,
        // which applies the remembered colour again or, if there is none, opens the same palette.
        b->setPopupMode(QToolButton::MenuButtonPopup);
        b->setIconSize(QSize(kFormatIcon, kFormatIcon));
        b->setMenu(MakePalette(background));
        NameAfterToolTip(b);
        TBToolbar1->addWidget(b);
        return b;
    };
    BtnCharColor = colourButton("BtnCharColor", tr("Text colour"), false);
    BtnBackGroundColor = colourButton("BtnBackGroundColor", tr("Background colour"), true);
    connect(BtnCharColor, &QToolButton::clicked, this, [this] {
        if (ComposeForeColor.isValid()) SetTextColor(ComposeForeColor); else BtnCharColor->showMenu();
    });
    connect(BtnBackGroundColor, &QToolButton::clicked, this, [this] {
        if (ComposeBackColor.isValid()) SetBackgroundColor(ComposeBackColor); else BtnBackGroundColor->showMenu();
    });
    // Sets the icon of both colour buttons, so it cannot run before the second one has been
    // created.
    UpdateColorIcons();
    TBToolbar1->addSeparator();
    BtnLink = fmt(TComposeGlyph::Link, tr("Link"), "BtnLink");
    BtnImage = fmt(TComposeGlyph::Image, tr("Image"), "BtnImage");
    BtnInsertLine = fmt(TComposeGlyph::Line, tr("Horizontal line"), "BtnInsertLine");

    const std::pair<QAction*, int> commands[] = {
        {BtnBold, cmdBold}, {BtnItalic, cmdItalic}, {BtnUnderline, cmdUnderline},
        {BtnAlignLeft, cmdJustifyLeft}, {BtnAlignCenter, cmdJustifyCenter}, {BtnAlignRight, cmdJustifyRight},
        {BtnIndent, cmdIndent}, {BtnOutdent, cmdOutdent}, {BtnNumberedList, cmdOrderList},
        {BtnBulletedList, cmdUnorderList}, {BtnLink, cmdHyperlink}, {BtnImage, cmdImage},
        {BtnInsertLine, cmdHorizontalLine},
    };
    for (const auto& [action, command] : commands)
        connect(action, &QAction::triggered, this, [this, command = command] { RunCommand(command); });
    // Justify works as a toggle: pressed on text that is already justified it sends
    // cmdJustifyNone, otherwise cmdJustifyFull. The state is asked from the editor and not from
    // the button, because Qt has already flipped a checkable action when triggered arrives.
    connect(BtnJustify, &QAction::triggered, this, [this] {
        RunCommand(Edit->QueryStatus(cmdJustifyFull) & kStatusLatched ? cmdJustifyNone : cmdJustifyFull);
    });
    // textActivated is emitted for a choice made by the user, not for setCurrentIndex.
    // UpdateButtons can therefore show the caret's font without sending a font command back to the
    // document. The activated signal of CBSize below behaves the same way.
    connect(CBFont, &QComboBox::textActivated, this, [this](const QString& family) {
        Edit->ExecCommand(cmdFontName, family);
        Edit->setFocus();
    });
    connect(CBSize, &QComboBox::activated, this, &TFWriteMail::SizeChanged);
    // Moves one entry up and stops at the last, index 6. While no entry is shown the index is -1:
    // this button then picks entry 0, and the smaller one does nothing.
    connect(BtnBiggerFont, &QAction::triggered, this, [this] {
        if (CBSize->currentIndex() < CBSize->count() - 1) SizeChanged(CBSize->currentIndex() + 1);
    });
    connect(BtnSmallerFont, &QAction::triggered, this, [this] {
        if (CBSize->currentIndex() > 0) SizeChanged(CBSize->currentIndex() - 1);
    });
}

// Creates the widgets of both mail and fax, whatever the mode, and leaves it to ApplyMode to show,
// hide and fill them. Code elsewhere can therefore use a field of the other mode without a null
// check, as HasUnsentText does with the fax fields.
void TFWriteMail::BuildPanels() {
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Label2 = NamedLabel(Panel1, tr("To :"), "Label2");
    CLBDestinataires = new QListWidget(Panel1);
    CLBDestinataires->setObjectName("CLBDestinataires");
    CLBDestinataires->setFixedHeight(72);
    Label1 = NamedLabel(Panel1, tr("Subject : "), "Label1");
    ESubject = new QLineEdit(Panel1);
    ESubject->setObjectName("ESubject");
    // The subject ends up as Windows-1252 in the mail history, so a character outside that code
    // page is refused while typing.
    GuardStoredText(ESubject);
    PanelAttachment = new QGroupBox(tr("Attachment"), Panel1);
    PanelAttachment->setObjectName("PanelAttachment");
    LVAttachment = new QListWidget(PanelAttachment);
    LVAttachment->setObjectName("LVAttachment");
    // Routes the list's key presses through eventFilter, where the Delete key removes the current
    // attachment.
    LVAttachment->installEventFilter(this);
    PanelAttachmentCloseButton = new QToolButton(PanelAttachment);
    PanelAttachmentCloseButton->setObjectName("PanelAttachmentClose");
    PanelAttachmentCloseButton->setAutoRaise(true);
    PanelAttachmentCloseButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    PanelAttachmentCloseButton->setToolTip(tr("Close"));
    NameAfterToolTip(PanelAttachmentCloseButton);
    auto* attachLayout = new QGridLayout(PanelAttachment);
    attachLayout->setContentsMargins(4, 2, 4, 4);
    attachLayout->setSpacing(2);
    attachLayout->addWidget(LVAttachment, 0, 0);
    attachLayout->addWidget(PanelAttachmentCloseButton, 0, 1, Qt::AlignTop);
    PanelAttachment->setFixedWidth(200);
    PanelAttachment->hide();
    connect(PanelAttachmentCloseButton, &QToolButton::clicked, this, &TFWriteMail::PanelAttachmentClose);
    auto* head = new QGridLayout(Panel1);
    head->setContentsMargins(8, 6, 8, 4);
    head->setHorizontalSpacing(8);
    head->addWidget(Label2, 0, 0, Qt::AlignTop | Qt::AlignRight);
    head->addWidget(CLBDestinataires, 0, 1);
    head->addWidget(Label1, 1, 0, Qt::AlignRight);
    head->addWidget(ESubject, 1, 1);
    // Sits to the right of recipients and subject and spans both rows; while hidden it takes no
    // room in the layout.
    head->addWidget(PanelAttachment, 0, 2, 2, 1);
    head->setColumnStretch(1, 1);

    Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    Label3 = NamedLabel(Panel2, tr("Cover page : "), "Label3");
    ECoverFileName = new QLineEdit(Panel2);
    ECoverFileName->setObjectName("ECoverFileName");
    auto* browse = new QToolButton(Panel2);
    browse->setObjectName("ECoverFileNameButton");
    browse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    browse->setToolTip(tr("Choose the cover page"));
    NameAfterToolTip(browse);
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, Label3->text(), {}, tr("Fax files (*.txt)"));
        if (!f.isEmpty()) ECoverFileName->setText(f);
    });
    Label4 = NamedLabel(Panel2, tr("Fax header : "), "Label4");
    EFaxHeader = new QLineEdit(Panel2);
    EFaxHeader->setObjectName("EFaxHeader");
    GuardStoredText(EFaxHeader);
    LFaxNumber = NamedLabel(Panel2, tr("Fax number : "), "LFaxNumber");
    EFaxNumber = new QLineEdit(Panel2);
    EFaxNumber->setObjectName("EFaxNumber");
    // ApplyMode enables the field for a one-number fax that comes without a number. showEvent and
    // SendFax read the enabled state as the sign that the user types the number here.
    EFaxNumber->setEnabled(false);
    AcceptFaxNumberCharacters(EFaxNumber);
    // Keeps mode_ in step with the field, so that SendFax can test the number in mode_. The
    // setText call in ApplyMode passes through here too.
    connect(EFaxNumber, &QLineEdit::textChanged, this,
            [this](const QString& t) { mode_.SingleFaxNumber = t.toStdString(); });
    auto* fax = new QGridLayout(Panel2);
    fax->setContentsMargins(8, 6, 8, 4);
    fax->addWidget(Label3, 0, 0, Qt::AlignRight);
    auto* cover = new QHBoxLayout;
    cover->addWidget(ECoverFileName, 1);
    cover->addWidget(browse);
    fax->addLayout(cover, 0, 1);
    fax->addWidget(Label4, 1, 0, Qt::AlignRight);
    fax->addWidget(EFaxHeader, 1, 1);
    fax->addWidget(LFaxNumber, 2, 0, Qt::AlignRight);
    fax->addWidget(EFaxNumber, 2, 1);
    fax->setColumnStretch(1, 1);
    Panel2->hide();

    PanelDate = new QWidget(this);
    PanelDate->setObjectName("PanelDate");
    LSend = NamedLabel(PanelDate, tr("Send :"), "LSend");
    CBSend = new QComboBox(PanelDate);
    CBSend->setObjectName("CBSend");
    CBSend->addItems({tr("Now"), tr("Later")});
    LDate = NamedLabel(PanelDate, tr("Date :"), "LDate");
    DatePicker = new QDateEdit(QDate::currentDate(), PanelDate);
    DatePicker->setObjectName("DatePicker");
    DatePicker->setCalendarPopup(true);
    DatePicker->setEnabled(false);
    LTime = NamedLabel(PanelDate, tr("Time : "), "LTime");
    TimePicker = new QTimeEdit(QTime::currentTime(), PanelDate);
    TimePicker->setObjectName("TimePicker");
    TimePicker->setEnabled(false);
    // Index 1 is the second item, Later. SendFax tests the same number, so the order of the two
    // items must not change.
    connect(CBSend, &QComboBox::currentIndexChanged, this, [this](int i) {
        DatePicker->setEnabled(i == 1);
        TimePicker->setEnabled(i == 1);
    });
    auto* date = new QHBoxLayout(PanelDate);
    date->setContentsMargins(0, 4, 0, 4);
    // The list type is spelled out because the pointers have different classes, and a bare brace
    // list would give the loop no common type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{LSend, CBSend, LDate, DatePicker, LTime, TimePicker})
        date->addWidget(w);
    date->addStretch(1);

    // A screen reader names each field by its label.
    const std::pair<QLabel*, QWidget*> buddies[] = {
        {Label2, CLBDestinataires}, {Label1, ESubject},   {Label3, ECoverFileName}, {Label4, EFaxHeader},
        {LFaxNumber, EFaxNumber},   {LSend, CBSend},      {LDate, DatePicker},      {LTime, TimePicker},
    };
    for (const auto& [label, field] : buddies) NameAfterLabel(label, field);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusPanel = new QLabel(StatusBar);
    StatusPanel->setObjectName("StatusPanel0");
    // The text comes from the editor's element signal; as plain text nothing in it is taken for
    // markup.
    StatusPanel->setTextFormat(Qt::PlainText);
    StatusPanel->setMinimumWidth(50);
    StatusBar->addWidget(StatusPanel, 1);
    ProgressBar = new QProgressBar(StatusBar);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setFixedWidth(180);
    ProgressBar->setTextVisible(false);
    StatusBar->addPermanentWidget(ProgressBar);
}

// Fits the finished window to one of three uses: mail, fax to lists or fax to one number. It runs
// from the constructor and is no way to switch a window later, since the mail branch does not
// bring back what a fax branch has hidden.
void TFWriteMail::ApplyMode() {
    CBSend->setCurrentIndex(0);
    CLBDestinataires->clear();
    auto addItem = [this](const std::string& name) {
        auto* item = new QListWidgetItem(FromStored(name), CLBDestinataires);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    };
    if (mode_.ComposeMailMode) {
        PanelDate->hide();
        Panel2->hide();
        // Rows are added in the order of the book's lists, so a row number is also the index of
        // its list. CheckedLists and BtnSendMail2Click depend on this; sorting the widget would
        // address the wrong lists.
        for (const auto& list : book_.MailingLists) addItem(list.Name);
        return;
    }
    // Fax modes: no subject, attachments, priority or charset; Send waits for
    // the fax printing route.
    for (QAction* a : {BtnAttach2, BtnAttach}) a->setVisible(false);
    ESubject->hide();
    Label1->hide();
    BntSubMenuPriority->menuAction()->setVisible(false);
    BtnReceipt->setVisible(false);
    BtnSubMenuCharacterCoding->menuAction()->setVisible(false);
    CLBDestinataires->setFixedHeight(95);
    DatePicker->setDate(QDate::currentDate());
    TimePicker->setTime(QTime::currentTime());
    PanelDate->show();
    // In the fax modes Send stays off until SetSendFax supplies a route, and the tooltip says why.
    for (QAction* a : {BtnSendMail2, BtnSendMail}) {
        a->setEnabled(false);
        a->setToolTip(UiQText(kTxtFaxSendingUnavailable));
    }
    if (mode_.SingleNumberFax) {
        Panel1->hide();
        Panel2->show();
        EFaxNumber->setText(QString::fromStdString(mode_.SingleFaxNumber));
        const TUser& user = settings_.UserIdentity;
        // The header is composed only when a company name is known; otherwise the field stays
        // empty. Text set this way does not count as typed, so it alone brings up no question on
        // closing.
        if (!user.Company.empty()) {
            EFaxHeader->setText(FromStored(user.Company) + " " + mode_.FaxLabelCaption + " " + FromStored(user.Fax)
                                + " " + mode_.PhoneWord + " :" + FromStored(user.Phone));
        }
        // A number handed over by the caller is locked, and only an empty one can be typed in. The
        // test comes after setText, which may already have updated mode_ through the textChanged
        // connection.
        EFaxNumber->setEnabled(mode_.SingleFaxNumber.empty());
    } else {
        Panel2->hide();
        for (const auto& list : book_.FaxingLists) addItem(list.Name);
    }
}

// Placement and first focus happen once. shown_ makes sure that a window hidden and shown again
// stays where the user has moved it.
void TFWriteMail::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shown_) return;
    shown_ = true;
    if (QWidget* p = parentWidget())
        move(p->window()->frameGeometry().center() - rect().center());
    else if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    // Centred over a window near the screen's edge it could hang over it.
    FitToScreen(this);
    // A fax to a number still to be typed starts with that number; otherwise the body.
    if (!mode_.ComposeMailMode && mode_.SingleNumberFax && EFaxNumber->isEnabled())
        EFaxNumber->setFocus();
    else
        Edit->setFocus();
}

// The common way from menus and toolbars to the editor. Focus returns to the text so that typing
// can go on, except after page setup and find, where it stays wherever the command left it.
void TFWriteMail::RunCommand(int command) {
    Edit->ExecCommand(command);
    if (command != cmdPageSetup && command != cmdFind) Edit->setFocus();
}

// Serves the size box and the two step buttons. The buttons need setCurrentIndex to bring the box
// in line; it does not emit activated, so the call does not come back here. Index 0 to 6 becomes
// size 1 to 7, and other values are ignored.
void TFWriteMail::SizeChanged(int index) {
    if (index < 0 || index > 6) return;
    CBSize->setCurrentIndex(index);
    Edit->ExecCommand(cmdFontSize, index + 1);
    Edit->setFocus();
}

void TFWriteMail::UpdateColorIcons() {
    BtnCharColor->setIcon(ComposeIcon(TComposeGlyph::TextColor, kFormatIcon, ComposeForeColor));
    BtnBackGroundColor->setIcon(ComposeIcon(TComposeGlyph::BackColor, kFormatIcon, ComposeBackColor));
}

// The colour is remembered before the command runs, so if the editor reports a change at once,
// UpdateButtons already compares the caret with the new colour.
void TFWriteMail::SetTextColor(const QColor& colour) {
    ComposeForeColor = colour;
    UpdateColorIcons();
    Edit->ExecCommand(cmdForeColor, ColorToHtml(colour));
    Edit->setFocus();
}

void TFWriteMail::SetBackgroundColor(const QColor& colour) {
    ComposeBackColor = colour;
    UpdateColorIcons();
    // The root frame lies behind the whole document and carries the page colour. frameFormat
    // returns a copy, so the changed format has to be written back to take effect.
    QTextFrameFormat root = Edit->document()->rootFrame()->frameFormat();
    root.setBackground(colour);
    Edit->document()->rootFrame()->setFrameFormat(root);
    // Pieces of text can have a background of their own, so the whole document is selected before
    // cmdBackColor is sent.
    Edit->ExecCommand(cmdSelectAll);
    Edit->ExecCommand(cmdBackColor, ColorToHtml(colour));
    Edit->setFocus();
}

// Copies the editor's state into the buttons and the font and size boxes. updating_ stops a nested
// run, should a step here make the editor report another change. setChecked does not emit
// triggered, nor setCurrentIndex activated, so showing a state runs no command. In browse mode the
// buttons are left as they are.
void TFWriteMail::UpdateButtons() {
    if (Edit->BrowseMode() || updating_) return;
    updating_ = true;
    auto state = [this](QAction* a, int command) {
        const int s = Edit->QueryStatus(command);
        a->setEnabled(s & kStatusEnabled);
        // Latched means that the format is on at the caret. Actions that are not checkable, such
        // as Undo, follow the enabled bit alone.
        if (a->isCheckable()) a->setChecked(s & kStatusLatched);
    };
    state(BtnBold, cmdBold);
    state(BtnItalic, cmdItalic);
    state(BtnUnderline, cmdUnderline);
    state(BtnIndent, cmdIndent);
    state(BtnOutdent, cmdOutdent);
    state(BtnAlignLeft, cmdJustifyLeft);
    state(BtnAlignCenter, cmdJustifyCenter);
    state(BtnAlignRight, cmdJustifyRight);
    state(BtnJustify, cmdJustifyFull);
    // The text colour button has no query of its own and borrows the state of BtnIndent, which
    // therefore has to be refreshed before this line.
    BtnCharColor->setEnabled(BtnIndent->isEnabled());
    CBFont->setEnabled(Edit->QueryStatus(cmdFontNameStatus) & kStatusEnabled);
    CBSize->setEnabled(Edit->QueryStatus(cmdFontSize) & kStatusEnabled);
    state(BtnNumberedList, cmdOrderList);
    state(BtnBulletedList, cmdUnorderList);
    state(BtnImage, cmdImage);
    state(BtnInsertLine, cmdHorizontalLine);
    state(BtnBiggerFont, cmdFontSize);
    state(BtnSmallerFont, cmdFontSize);
    for (auto [a, command] : {std::pair{BtnUndo2, int(cmdUndo)}, {BtnRedo2, int(cmdRedo)}, {BtnCut2, int(cmdCut)},
                              {BtnCopy2, int(cmdCopy)}, {BtnPaste2, int(cmdPaste)}, {BtnUndo, int(cmdUndo)},
                              {BtnRedo, int(cmdRedo)}, {BtnCut, int(cmdCut)}, {BtnCopy, int(cmdCopy)},
                              {BtnPaste, int(cmdPaste)}})
        state(a, command);

    // Show the caret's font, size and colour without changing the document.
    const QString family = Edit->QueryValue(cmdFontName).toString();
    // findText returns -1 when the caret's family is not in the box, and the box then goes on
    // showing the previous one.
    const int fontIndex = CBFont->findText(family);
    if (fontIndex >= 0) CBFont->setCurrentIndex(fontIndex);
    CBSize->setCurrentIndex(Edit->SizeIndex());
    const QColor caret = HtmlToColor(Edit->QueryValue(cmdForeColor).toString());
    // The caret's colour becomes the remembered text colour, so the next click on the button's
    // face applies the colour last seen in the text. A value that HtmlToColor cannot read is
    // ignored, and the icons are redrawn only when the colour differs.
    if (caret.isValid() && BtnCharColor->isEnabled() && caret != ComposeForeColor) {
        ComposeForeColor = caret;
        UpdateColorIcons();
    }
    updating_ = false;
}

// A click has already checked its item, so setChecked matters for calls made by code. Nothing is
// converted here: BuildDocument copies the code into the document at the next send.
void TFWriteMail::ChooseCharset(int item) {
    if (item < 0 || item >= 17) return;
    TBXItem[item]->setChecked(true);
    ComposeCharSet = kComposeCharsets[item].CharSet;
}

void TFWriteMail::BtnInsertHtmlClick() {
    TFInsertHTML dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The lines are one HTML text: its line breaks are white space, as they
    // are in any HTML file, so a list or table typed over several lines
    // keeps its structure.
    Edit->PasteHtml(dialog.InsHTML->toPlainText().split('\n').join("\r\n"));
}

// An attachment is held twice, as a path in attachments_ and as a row in LVAttachment, at the same
// index; DeleteAttachment depends on that. The path is made absolute, so a later change of the
// working directory does not matter. An empty path, as from a cancelled file dialog, is ignored,
// and the same file can be added twice.
void TFWriteMail::AttachFile(const QString& path) {
    if (path.isEmpty()) return;
    if (PanelAttachment->isHidden()) PanelAttachment->show();
    attachments_.push_back(QFileInfo(path).absoluteFilePath().toStdString());
    auto* row = new QListWidgetItem(style()->standardIcon(QStyle::SP_FileIcon), QFileInfo(path).fileName(), LVAttachment);
    row->setToolTip(path);
}

// The panel opens before the file dialog and stays open even if that dialog is cancelled.
void TFWriteMail::BtnAttach2Click() {
    if (PanelAttachment->isHidden()) PanelAttachment->show();
    if (OnChooseAttachment) AttachFile(OnChooseAttachment());
}

// Hiding the panel removes nothing: attachments_ keeps its entries and they still go out with the
// mail. The next Attach shows the list again.
void TFWriteMail::PanelAttachmentClose() { PanelAttachment->hide(); }

// Removes the entry from both containers so that their indexes stay aligned. A row out of range,
// such as the -1 of a list without a current row, changes nothing. takeItem hands the item over to
// the caller, hence the delete.
void TFWriteMail::DeleteAttachment(int row) {
    if (row < 0 || row >= LVAttachment->count() || row >= int(attachments_.size())) return;
    attachments_.erase(attachments_.begin() + row);
    delete LVAttachment->takeItem(row);
}

// Finds the devices, lets the user pick one and inserts the scanned page into the text. The wait
// cursor covers the calls to the scanner and is lifted before a message or choice appears, so the
// dialogs have a normal pointer.
void TFWriteMail::TBtnScanClick() {
    if (!TScanner::Available()) {
        ShowMessage(UiQText(kTxtScannerNotInstalled));
        return;
    }
    // Qt keeps override cursors on a stack, and an exception can skip the matching restore. The
    // catch block therefore pops until none is left before it shows the message, or the whole
    // application would keep the wait cursor.
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        TScanner scanner;
        const auto devices = scanner.Devices();
        QApplication::restoreOverrideCursor();
        if (devices.empty()) {
            ShowMessage(UiQText(kTxtNoScanner));
            return;
        }
        QStringList sources;
        for (const auto& d : devices)
            sources << QString::fromStdString(d.Name + " \u2014 " + d.Vendor + " " + d.Model);
        const int chosen = OnChooseScanSource ? OnChooseScanSource(sources) : 0;
        // A cancelled choice arrives as -1 and ends here, before the device list is indexed.
        if (chosen < 0 || chosen >= int(devices.size())) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const TScannedImage page = scanner.Scan(devices[size_t(chosen)].Name);
        QApplication::restoreOverrideCursor();
        // Anything other than three channels is read as eight-bit grey.
        const QImage::Format format = page.Channels == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
        // This QImage constructor only wraps the buffer, and the buffer goes away with page at the
        // end of the block. copy() gives the picture pixels of its own. BytesPerLine is passed
        // along because rows may be longer than their visible pixels.
        const QImage image = QImage(page.Pixels.data(), page.Width, page.Height, page.BytesPerLine, format).copy();
        // The page goes in at the caret; what was written stays.
        Edit->InsertPicture(image);
    } catch (const std::exception& e) {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        ShowMessage(QString::fromStdString(e.what()));
    }
}

void TFWriteMail::ShowMessage(const QString& text) {
    if (OnMessage) OnMessage(text);
}

// Turns the window's content into the form the sender takes. Pictures are written as files and the
// HTML points to them by content id. The texts are UTF-8 at this stage, while CharSet names the
// charset chosen in the menu.
TMailingDocument TFWriteMail::BuildDocument() {
    TMailingDocument doc;
    doc.Subject = ESubject->text().toStdString();
    doc.AttachmentPaths = attachments_;
    doc.CharSet = ComposeCharSet;
    doc.Receipt = BtnReceipt->isChecked();
    doc.Priority = BtnHight->isChecked()     ? TNetMessagePriority::mpHigh
                   : BtnNormal->isChecked() ? TNetMessagePriority::mpNormal
                                            : TNetMessagePriority::mpLow;
    // The document refers to the pictures by file path, so this directory has to outlive the run;
    // MailingDone removes it after the worker has been joined. Creating a new one also deletes a
    // directory left from before.
    pictureDir_ = std::make_unique<QTemporaryDir>();
    // The random 64-bit number keeps the content ids of one mailing apart from those of another,
    // and the running number tells the pictures within it apart.
    const QString unique = QString::number(QRandomGenerator::global()->generate64(), 16);
    QHash<QString, QString> cids;
    int n = 0;
    for (const auto& [name, image] : Edit->DocumentImages()) {
        const QString file = pictureDir_->filePath(QStringLiteral("picture%1.png").arg(++n));
        // n has already moved on, so a failed save leaves a gap: if the second of three pictures
        // cannot be written, the ids use picture1 and picture3, and the second keeps its editor
        // name in the HTML.
        if (!image.save(file, "PNG")) continue;
        const QString cid = QStringLiteral("picture%1.%2@vellichorum").arg(n).arg(unique);
        cids.insert(name, cid);
        doc.Pictures.push_back({cid.toStdString(), file.toStdString(), "image/png"});
    }
    QString html = Edit->DocumentHtml([&](const QString& name) {
        const auto it = cids.find(name);
        return it == cids.end() ? name : QStringLiteral("cid:") + *it;
    });
    // The text is sent in the declared charset, so the editor's own charset
    // note must not contradict it.
    html.remove(QRegularExpression(QStringLiteral("<meta\\s+charset=\"[^\"]*\"\\s*/?>"),
                                   QRegularExpression::CaseInsensitiveOption));
    doc.Html = html.toStdString();
    doc.PlainText = Edit->toPlainText().toStdString();
    return doc;
}

// Gives the fax modes their route and switches Send on; an empty function switches it off again.
// In mail mode the route is stored but the buttons are left alone, since a mailing does not use
// it.
void TFWriteMail::SetSendFax(std::function<void(TFWriteMail&)> sendFax) {
    sendFax_ = std::move(sendFax);
    if (mode_.ComposeMailMode) return;
    for (QAction* a : {BtnSendMail2, BtnSendMail}) {
        a->setEnabled(bool(sendFax_));
        // With a route the tip is the item's text, in the language it gets later.
        a->setToolTip(sendFax_ ? QString() : UiQText(kTxtFaxSendingUnavailable));
    }
}

// The numbers are rows in ascending order, and so indexes into the book's mailing lists or, in a
// list fax, its faxing lists. With nothing checked the result is empty.
std::vector<int> TFWriteMail::CheckedLists() const {
    std::vector<int> checked;
    for (int i = 0; i < CLBDestinataires->count(); ++i)
        if (CLBDestinataires->item(i)->checkState() == Qt::Checked) checked.push_back(i);
    return checked;
}

void TFWriteMail::SendFax() {
    if (!sendFax_) return;
    // A one-number fax without a number: nothing is sent.
    if (mode_.SingleNumberFax && mode_.SingleFaxNumber.empty()) {
        // close() leads through closeEvent to reject(), so text that would be lost still brings up
        // the question.
        close();
        return;
    }
    // The number the user typed is judged whole before it is dialled: two
    // numbers typed as one are said at the field, and nothing is sent.
    if (mode_.SingleNumberFax && EFaxNumber->isEnabled() && !FaxNumberFieldHoldsOneNumber(EFaxNumber)) {
        EFaxNumber->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The time is settled before the route is called, because the route is handed nothing but the
    // window. Index 1, Later, joins the two pickers into one value; otherwise the moment of the
    // click counts.
    if (CBSend->currentIndex() == 1) {
        const QDate d = DatePicker->date();
        const QTime t = TimePicker->time();
        faxScheduleTime_ = EncodeDate(d.year(), d.month(), d.day()) + EncodeTime(t.hour(), t.minute(), t.second());
    } else {
        faxScheduleTime_ = Now();
    }
    sendFax_(*this);
}

// Both Send actions end up here. A fax goes to SendFax; a mailing needs at least one recipient and
// then starts the worker. running_ stays true until MailingDone and blocks a second send as well
// as closing the window.
void TFWriteMail::BtnSendMail2Click() {
    if (!running_ && !mode_.ComposeMailMode) {
        SendFax();
        return;
    }
    if (running_) return;
    std::vector<int> checked;
    for (int i = 0; i < CLBDestinataires->count(); ++i)
        if (CLBDestinataires->item(i)->checkState() == Qt::Checked) checked.push_back(i);
    auto recipients = MailingRecipients(book_, checked);
    if (recipients.empty()) {
        // An empty result has two causes, and the message tells them apart: no list is checked, or
        // the checked lists yield nobody to write to.
        ShowMessage(UiQText(checked.empty() ? kTxtCheckMailingLists : kTxtListsWithoutMembers));
        return;
    }
    running_ = true;
    for (QAction* a : {BtnSendMail2, BtnSendMail}) a->setEnabled(false);
    setCursor(Qt::BusyCursor);
    // Built on the GUI thread, as it reads widgets, and kept in sent_. MailingDone then records
    // what was sent, not what the editor holds by that time, since the text can still be edited
    // during the run.
    sent_ = BuildDocument();
    ProgressBar->setRange(0, int(recipients.size()));
    ProgressBar->setValue(0);
    sender_ = std::make_unique<TMailingSender>(std::move(recipients), sent_, settings_.SmtpHost, SmtpPort);
    sender_->ConnectTimeoutMs = ConnectTimeoutMs;
    sender_->ReadTimeoutMs = ReadTimeoutMs;
    // Run works on the worker thread, where widgets must not be touched, so the report is queued
    // to this window's thread. The callback is set before the thread starts, which avoids a race
    // on it.
    sender_->OnRecipientStart = [this](int k, int total) {
        QMetaObject::invokeMethod(this, [this, k, total] { MailingProgress(k, total); }, Qt::QueuedConnection);
    };
    // sender_ remains the owner and is released only after the thread has been joined, so the raw
    // pointer stays valid for the whole of Run.
    TMailingSender* sender = sender_.get();
    worker_ = std::thread([this, sender] {
        auto outcomes = sender->Run();
        // Posting the outcomes is the last thing the thread does, so the join in MailingDone has
        // next to nothing to wait for. The lambda is mutable because it moves its captured
        // outcomes on.
        QMetaObject::invokeMethod(this, [this, outcomes = std::move(outcomes)]() mutable {
            MailingDone(std::move(outcomes));
        }, Qt::QueuedConnection);
    });
}

void TFWriteMail::MailingProgress(int k, int total) {
    StatusPanel->setText(UiQText(kTxtSendingMessage, {QString::number(k), QString::number(total)}));
    if (OnStatus) OnStatus(StatusPanel->text());
    // The bar counts the messages before this one: when k is 3 of 10 it stands at 2.
    ProgressBar->setValue(k - 1);
}

// Finishes a run on the GUI thread: it cleans up the worker, records the contacts reached, reports
// the others, and either closes the window or makes it ready for another try.
void TFWriteMail::MailingDone(std::vector<TMailingOutcome> outcomes) {
    // The join has to precede the reset of sender_, which the thread uses until it ends. Clearing
    // running_ afterwards allows the window to be closed again.
    if (worker_.joinable()) worker_.join();
    sender_.reset();
    running_ = false;
    StatusPanel->clear();
    ProgressBar->setValue(0);
    unsetCursor();

    const auto delivered = DeliveredContacts(outcomes);
    QString recordError;
    // If nobody was reached, nothing is recorded. Otherwise one entry covers the whole mailing and
    // names only the contacts in delivered.
    if (!delivered.empty()) {
        TSendMessages entry;
        const TDateTime now = Now();
        entry.Date = DateToStr(now);
        entry.Time = TimeToStr(now);
        // sent_ holds UTF-8 while the book stores Windows-1252, so each text of the entry is
        // converted. The body goes through StoredHtml, as HTML can hold character references for
        // what the code page lacks.
        entry.Subject = StoredName(sent_.Subject);
        for (const auto& path : sent_.AttachmentPaths) entry.Attachments.push_back(StoredName(FileNameOnly(path)));
        entry.Recipients = delivered;
        entry.Body = MailHistoryBody(StoredHtml(sent_.Html));
        // Noted before the entry is added, so that OnBookModified is called only when this entry
        // turns an unmodified book into a modified one.
        const bool wasModified = book_.BookModified;
        try {
            AppendMailHistory(book_, std::move(entry));
        } catch (const std::exception& e) {
            // The mail has already gone out, so a failed history write must not break off the rest
            // of this method. Its text is added to the report below.
            recordError = QString::fromStdString(e.what());
        }
        if (OnHistoryChanged) OnHistoryChanged();
        if (book_.BookModified && !wasModified && OnBookModified) OnBookModified();
    }

    QStringList failures;
    for (const auto& o : outcomes) {
        if (o.Failure == TMailingFailure::None) continue;
        // A recipient without a name is shown by the contact's surname, which is stored text and
        // needs FromStored, unlike the UTF-8 name. ValidContact guards the index; if it fails too,
        // the name part stays empty.
        const QString who = QString::fromStdString(o.Recipient.Name).isEmpty()
                                ? FromStored(book_.ValidContact(o.Recipient.ContactIndex)
                                                 ? book_.Contacts[size_t(o.Recipient.ContactIndex)].Surname.str()
                                                 : std::string())
                                : QString::fromStdString(o.Recipient.Name);
        const QString address = o.Recipient.Address.empty() ? QString() : " <" + QString::fromStdString(o.Recipient.Address) + ">";
        // The reasons the program gives itself are shown in the interface language;
        // a server's reply is shown as it came.
        QString reason = QString::fromStdString(o.Reason);
        // BadAddress is split in two: if the address fails the local check, the program's own text
        // is shown; if it passes, the reason that came with the outcome is kept. A connection
        // failure of kind Other keeps its reason as well.
        if (o.Failure == TMailingFailure::NoAddress)
            reason = UiQText(kTxtNoMailAddress);
        else if (o.Failure == TMailingFailure::BadAddress && !IsValidMailboxAddress(o.Recipient.Address))
            reason = UiQText(kTxtInvalidMailAddress, {QString::fromStdString(o.Recipient.Address)});
        else if (o.Failure == TMailingFailure::Connection && o.Net.Kind != TNetErrorKind::Other)
            reason = QString::fromStdString(NetErrorText(o.Net));
        failures << who + address + " : " + reason;
    }
    if (!recordError.isEmpty()) failures << UiQText(kTxtHistoryNotWritten, {recordError});
    if (!failures.isEmpty() && OnReport) {
        QString heading = LanguageMessage ? LanguageMessage(15) : QString();
        // An empty text and the literal "File error" both count as having no fitting heading. The
        // replacement gets the number not delivered and the total: 10 outcomes with 8 delivered
        // give 2 and 10.
        if (heading.isEmpty() || heading == "File error")
            heading = UiQText(kTxtMessagesNotSent, {QString::number(outcomes.size() - delivered.size()),
                                                    QString::number(outcomes.size())});
        OnReport(heading, failures.join('\n'));
    }
    // Called before accept(), so the window is still open at this point even after a complete
    // success.
    if (OnMailingFinished) OnMailingFinished(outcomes);
    // The worker has ended and no longer needs the picture files; another try writes them anew in
    // BuildDocument.
    pictureDir_.reset();
    if (failures.isEmpty()) {
        accept();
        return;
    }
    // Someone did not get it: the mail stays (text, attachments) so that the user can
    // see the report and try again.
    for (QAction* a : {BtnSendMail2, BtnSendMail}) a->setEnabled(true);
}

// A close is refused while a mailing runs. Otherwise QDialog passes it on to reject(), which may
// still keep the window open.
void TFWriteMail::closeEvent(QCloseEvent* event) {
    if (running_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// The Delete key is consumed for the attachment list even when no row is current; other keys and
// events take the normal way.
bool TFWriteMail::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LVAttachment && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        if (LVAttachment->currentItem()) DeleteAttachment(LVAttachment->currentRow());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Counts what the user has entered. setText clears a line edit's modified mark, so the prefilled
// fax header and number do not count, and neither do checked lists. A single attachment is enough
// to return true.
bool TFWriteMail::HasUnsentText() const {
    if (Edit->document()->isModified() || !attachments_.empty()) return true;
    for (const QLineEdit* typed : {ESubject, ECoverFileName, EFaxHeader, EFaxNumber})
        if (typed->isModified()) return true;
    return false;
}

bool TFWriteMail::MayClose() {
    // With nothing to lose, or with no function to ask through, the window may close without a
    // question.
    if (!HasUnsentText() || !OnAskBeforeClosing) return true;
    const QString question = mode_.ComposeMailMode
                                 ? UiQText(kTxtMailNotSentAsk)
                                 : UiQText(kTxtFaxNotSentAsk);
    // The default branch takes Cancel and any unexpected value alike, so in doubt the window stays
    // open.
    switch (OnAskBeforeClosing(question)) {
    case QMessageBox::Discard: return true;
    case QMessageBox::Save: return Edit->Save();  // closes only once the text is in a file
    default: return false;
    }
}

void TFWriteMail::reject() {
    // The close box, Escape and the caption's close all come here; a finished
    // mailing closes through accept() and asks nothing.
    if (running_ || !MayClose()) return;
    QDialog::reject();
}

} // namespace vl
