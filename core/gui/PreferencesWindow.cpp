/*
 * Builds a ten-page preferences dialog, fills its controls from a Settings object and writes them
 * back on OK. The constructor creates all the controls but leaves them unloaded; the first show
 * event runs FormShow, and ShowPage then loads a page when it is first reached and marks it in
 * PageVisited. OK goes through the marked pages one by one, so a page whose controls were never
 * filled cannot overwrite stored values with blanks. The language page differs: its list is
 * rebuilt at each visit and it is marked by a click on a language. Fax values pass through
 * Server(), which is either the caller's fax server or a small adapter over the same settings. A
 * few controls, such as the backup box and the font buttons, act at the click and are not taken
 * back by Cancel.
 */
#include "core/gui/PreferencesWindow.h"

#include "core/Errors.h"
#include "core/FileAssociation.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ProgramFolder.h"
#include "core/Shortcut.h"
#include "core/TextCodec.h"
#include "core/gui/AccessibleNames.h"
#include "core/gui/FaxNumberInput.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/ShortcutSequence.h"
#include "core/gui/PlainText.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace vl {

namespace {

// Stored texts are Windows-1252 bytes, so they go through UTF-8 on their way to the screen. File
// paths in this dialog do not use this pair: they are converted as UTF-8 directly.
QString ToQ(const std::string& stored)
{
    return QString::fromStdString(Win1252ToUtf8(stored));
}

// The edits refuse characters the stored texts cannot hold, so what OK stores
// is exactly what the user sees.
std::string FromQ(const QString& text)
{
    // When the conversion yields no value the whole text becomes empty, not just the character
    // that does not fit. The edits are kept from reaching that case by Win1252Validator; names
    // taken from lists or fonts have no such check before they get here.
    return Utf8ToWin1252(text.toStdString()).value_or(std::string());
}

// A line edit drops a change its validator calls Invalid, so a character outside Windows-1252
// cannot be typed or pasted by the user. Text set by setText is not held back this way, which
// matters for values loaded from the settings.
class Win1252Validator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        // Going through UCS-4 joins surrogate pairs, so an emoji is tested as one code point and
        // not as two halves.
        for (char32_t c : input.toUcs4()) {
            if (!UnicodeToWin1252(c))
                return Invalid;
        }
        return Acceptable;
    }
};

// The settings' own [MailFax] values, for a program without a fax server.
class SettingsFaxServer : public PreferencesFaxServer {
public:
    // Keeps a reference, not a copy: the Settings object must outlive this adapter, and each
    // setter changes the dialog's settings in memory at once.
    explicit SettingsFaxServer(Settings& s) : s_(s) {}
    std::string StationID() const override { return s_.StationId; }
    void SetStationID(const std::string& v) override { s_.StationId = v; }
    std::string DialPrefix() const override { return s_.DialPrefix; }
    void SetDialPrefix(const std::string& v) override { s_.DialPrefix = v; }
    int DialAttempts() const override { return s_.DialAttempts; }
    void SetDialAttempts(int v) override { s_.DialAttempts = v; }
    int DialRetryWait() const override { return s_.RetryWait; }
    void SetDialRetryWait(int v) override { s_.RetryWait = v; }
    bool MonitorIncoming() const override { return s_.Monitor; }
    // Reports success every time, so the branch in CorelButtonOkClick that handles a refused
    // change of monitoring runs only with a caller's own fax server.
    bool SetMonitorIncoming(bool v) override { s_.Monitor = v; return true; }
    bool PrintOnReceive() const override { return s_.PrintOnReceive; }
    void SetPrintOnReceive(bool v) override { s_.PrintOnReceive = v; }
    int SendQueryInterval() const override { return s_.SendQueryInterval; }
    void SetSendQueryInterval(int v) override { s_.SendQueryInterval = v; }
    bool EnhTextEnabled() const override { return s_.EnhancedFonts; }
    void SetEnhTextEnabled(bool v) override { s_.EnhancedFonts = v; }
    FaxFontSetting EnhFont() const override { return s_.CoverFont; }
    void SetEnhFont(const FaxFontSetting& f) override { s_.CoverFont = f; }
    FaxFontSetting EnhHeaderFont() const override { return s_.HeaderFont; }
    void SetEnhHeaderFont(const FaxFontSetting& f) override { s_.HeaderFont = f; }

private:
    Settings& s_;
};

// Check and Label become the object names of the row's box and caption, Caption is the text shown,
// and Button is the key that links the row to kToolbarButtonKeys and to the toolbar's visibility.
struct ToolbarRow {
    const char* Check;
    const char* Caption;
    const char* Button;
    const char* Label;
};

// The Toolbar page's rows, top to bottom; the labels carry the toolbar hints'
// names in the language file.
const ToolbarRow kToolbarRows[] = {
    {"Cb1", "New", "TBNew", "Lb1"},
    {"Cb2", "Open", "TBOpen", "Lb2"},
    {"Cb3", "Save", "TBSave", "Lb3"},
    {"Cb4", "Save as ...", "TBSaveAs", "Lb4"},
    {"Cb5", "Add a contact...", "TBAdd", "Lb15"},
    {"Cb6", "Delete", "TBDelete", "Lb16"},
    {"Cb7", "Duplicate contact", "TBDuplicate", "Lb17"},
    {"Cb8", "Undo", "TBUndo", "Lb18"},
    {"Cb9", "Preferences", "TBPref", "Lb26"},
    {"Cb10", "Import...", "TBImport", "Lb5"},
    {"Cb11", "Export...", "TBExport", "Lb6"},
    {"Cb12", "Lock", "TBLock", "Lb7"},
    {"Cb13", "Unlock", "TBUnlock", "Lb8"},
    {"Cb14", "Encrypt", "TBEncrypt", "Lb9"},
    {"Cb15", "Decrypt", "TBDecrypt", "Lb10"},
    {"Cb16", "Print", "TBPreview", "Lb11"},
    {"Cb17", "Printer setup", "TBSetup", "Lb13"},
    {"Cb18", "Send a mail", "TBMail", "Lb21"},
    {"Cb19", "Dial", "TBDial", "Lb20"},
    {"Cb20", "Find...", "TBFind", "Lb19"},
    {"Cb21", "Copy address to clipboard", "TBCopy", "Lb23"},
    {"Cb22", "Go to contact's Web site", "TBWeb", "Lb22"},
    {"Cb23", "Write a document", "TBWrite", "Lb24"},
    {"Cb24", "History", "TBHistory", "Lb25"},
    {"Cb25", "Properties", "TBProperties", "Lb14"},
    {"Cb28", "Web support", "TBSupport", "Lb31"},
    {"Cb29", "About...", "TBAbout", "Lb28"},
    {"Cb30", "Help Index", "TBHelp", "Lb27"},
    {"CB31", "Exit", "TBExit", "Lb32"},
};

// Finds the place of a button in Settings::ToolbarButtons, which follows the order of
// kToolbarButtonKeys and not that of the rows on the page. Gives -1 for an unknown name, and the
// caller must test for it before using it as an index.
int ToolbarKeyIndex(const char* buttonName)
{
    // The std::string makes this a comparison of the characters; two const char pointers would be
    // compared by address.
    for (int i = 0; i < kToolbarButtonCount; ++i) {
        if (std::string(kToolbarButtonKeys[static_cast<size_t>(i)].ButtonName) == buttonName)
            return i;
    }
    return -1;
}

// Caption is the text in the tree, Name the object name of the page widget.
struct PageRow {
    const char* Caption;
    const char* Name;
};
// Indexed by Page value, so the rows must stay in the order of that enum, as must the list of
// pages in BuildWindow.
const PageRow kPages[TFPreference::kPageCount] = {
    {"User", "User"},          {"Display", "Affichage"}, {"Toolbar", "Barre"},
    {"Files", "Fichiers"},     {"Contacts list", "Liste"}, {"Language", "Langue"},
    {"History", "History"},    {"Modem", "Modem"},       {"Birthday", "Anniversaire"},
    {"Mail and fax", "Mail"},
};

// Returns the widget with its own type, so that a control can be created, named and stored in a
// member in one expression.
template <class W>
W* Named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A page or section heading: the label's font is copied, made bold and set back, which keeps the
// family and size in use.
QLabel* Title(const char* name, const QString& text)
{
    auto* label = Named(new QLabel(text), name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* Label(const char* name, const QString& text)
{
    return Named(new QLabel(text), name);
}

QFormLayout* Form()
{
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

// The range also limits what the code sets: a stored value outside it shows as the nearest bound,
// and OK then stores that bound. With a range of 1 to 3, a stored 6 shows as 3.
QSpinBox* SpinBox(const char* name, int minimum, int maximum)
{
    auto* spin = Named(new QSpinBox, name);
    spin->setRange(minimum, maximum);
    return spin;
}

QFont ToQFont(const FaxFontSetting& f)
{
    QFont font(ToQ(f.Name));
    // QFont takes only sizes above zero; for anything else the font keeps its default size.
    if (f.Size > 0)
        font.setPointSize(f.Size);
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    font.setUnderline(f.Underline);
    font.setStrikeOut(f.StrikeOut);
    return font;
}

FaxFontSetting FromQFont(const QFont& font)
{
    FaxFontSetting f;
    f.Name = FromQ(font.family());
    // A font sized in pixels reports a point size of -1; the default size of FaxFontSetting is
    // kept then. Other sizes are rounded to whole points, halves upward: 10.5 becomes 11.
    f.Size = font.pointSizeF() > 0 ? static_cast<int32_t>(std::lround(font.pointSizeF())) : f.Size;
    f.Bold = font.bold();
    f.Italic = font.italic();
    f.Underline = font.underline();
    f.StrikeOut = font.strikeOut();
    return f;
}

// The hourglass from the first step of OK to the last, whatever happens.
class BusyCursor {
public:
    // Override cursors form a stack, so each set needs one restore. The destructor does it on
    // every way out of the OK handler, early returns and exceptions included.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// Makes room for the index column, or gives its room back. Switching on takes 60 from Col2 if that
// is wider than 40, else from Col1 if that is, else from neither. Switching off adds 60 to Col2,
// whichever column gave it, and leaves the width in Col3 alone.
void ApplyIndexColumnRule(TreeColumns& c, bool on)
{
    if (on) {
        c.Col3Visible = true;
        c.Col3 = 60;
        // With Col2 at 150 it becomes 90; at 50 it stops at 0, not -10. With Col2 at 40 and Col1
        // at 200, Col1 gives the room and becomes 140.
        if (c.Col2 > 40)
            c.Col2 = std::max(0, c.Col2 - 60);
        else if (c.Col1 > 40)
            c.Col1 = std::max(0, c.Col1 - 60);
    } else {
        c.Col3Visible = false;
        c.Col2 += 60;
    }
}

// Check boxes take 20 of width in the first column, so Col1 grows by that much and Col2 pays for
// it; switching off does the reverse.
void ApplyCheckBoxColumnRule(TreeColumns& c, bool on)
{
    // Switching on turns 100 and 80 into 120 and 60. The sum holds unless a column stops at zero:
    // 100 and 10 become 120 and 0.
    const int delta = on ? 20 : -20;
    c.Col1 = std::max(0, c.Col1 + delta);
    c.Col2 = std::max(0, c.Col2 - delta);
}

// ---- HotKeyEdit ----

HotKeyEdit::HotKeyEdit(QWidget* parent) : QLineEdit(parent)
{
    // Read-only stops the line edit from inserting typed characters; the box changes only through
    // SetShortcut, which keyPressEvent calls. The context menu goes too, as its editing commands
    // have no meaning for a key combination.
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
}

// The number is the value that OK stores; the text is only its display, in the platform's own key
// names, and is never read back.
void HotKeyEdit::SetShortcut(int shortcut)
{
    shortcut_ = shortcut;
    setText(ShortcutToKeySequence(shortcut).toString(QKeySequence::NativeText));
}

// A shortcut needs more than a bare key, so a key alone or with Shift becomes Ctrl with that key,
// and the Shift is dropped: F and Shift+F both give Ctrl+F, while Alt+F and Ctrl+Shift+F stay as
// they are. The keypad flag is removed first, so a keypad key pressed alone counts as having no
// modifier.
QKeyCombination HotKeyEdit::WithCtrlRule(QKeyCombination combination)
{
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier || mods == Qt::ShiftModifier)
        return QKeyCombination(Qt::ControlModifier, combination.key());
    return QKeyCombination(mods, combination.key());
}

// Records the combination pressed instead of editing text. A combination that has no shortcut
// number leaves the former shortcut in place.
void HotKeyEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Tab and Shift+Tab must keep moving the focus, or the keyboard could not get out of the box.
    // With Ctrl or Alt held, Tab goes on below and is tried as a shortcut.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        QLineEdit::keyPressEvent(event);  // leaves the box
        return;
    }
    // Pressing Ctrl and then P sends two events; the first has Ctrl itself as its key and is not a
    // combination yet.
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_AltGr || key == Qt::Key_unknown || key == 0)
        return;
    const QKeyCombination combination = WithCtrlRule(QKeyCombination(mods, static_cast<Qt::Key>(key)));
    if (const std::optional<int> number = ShortcutFromKeyCombination(combination))
        SetShortcut(*number);
    // Accepted whether or not a shortcut was found, so that the key does not travel on to the
    // dialog, where Escape would close it.
    event->accept();
}

// ---- TFPreference ----

TFPreference::TFPreference(Settings& settings, PreferencesHooks hooks, QWidget* owner)
    : QDialog(owner), settings_(settings), hooks_(std::move(hooks))
{
    // The adapter exists only if the caller gave no server at construction. Server() tests the
    // same hook at each call, so hooks_.FaxServer must not be cleared later: ownServer_ would be
    // empty.
    if (!hooks_.FaxServer)
        ownServer_ = std::make_unique<SettingsFaxServer>(settings_);
    BuildWindow();
}

TFPreference::~TFPreference() = default;

PreferencesFaxServer& TFPreference::Server()
{
    return hooks_.FaxServer ? *hooks_.FaxServer : *ownServer_;
}

// Creates the tree, the stack of pages and the buttons, and connects them. No stored value is read
// here; that waits for FormShow and ShowPage. The pages must be built before the validator loop
// near the end, which uses the edits they create.
void TFPreference::BuildWindow()
{
    setObjectName(QStringLiteral("FPreference"));
    setWindowTitle(QStringLiteral("Preferences"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(616, 478);

    JvTreeView1 = Named(new QTreeWidget, "JvTreeView1");
    JvTreeView1->setHeaderHidden(true);
    JvTreeView1->setFixedWidth(201);
    JvTreeView1->setItemsExpandable(false);
    JvTreeView1->setRootIsDecorated(false);
    JvTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The toolbar page hangs under the display page in the tree, so the display item has to be
    // made first. This relies on pgAffichage coming before pgBarre in the enum.
    QTreeWidgetItem* display = nullptr;
    for (int page = 0; page < kPageCount; ++page) {
        QTreeWidgetItem* item = page == pgBarre ? new QTreeWidgetItem(display) : new QTreeWidgetItem(JvTreeView1);
        item->setText(0, QString::fromLatin1(kPages[page].Caption));
        // Because one item is nested, a position in the tree is not a page number; the number is
        // carried in the item's data instead.
        item->setData(0, Qt::UserRole, page);
        if (page == pgAffichage)
            display = item;
    }
    JvTreeView1->expandAll();
    // The tree stays expanded: a collapse is undone at once.
    connect(JvTreeView1, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) { item->setExpanded(true); });
    // Tree and page follow each other: a new current item calls ShowPage, and ShowPage selects the
    // item of its page. The test at the top of ShowPage ends the circle. The item is null when the
    // tree loses its current item.
    connect(JvTreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            ShowPage(static_cast<Page>(item->data(0, Qt::UserRole).toInt()));
    });

    JvPageControl1 = Named(new QStackedWidget, "JvPageControl1");
    // Must follow the order of Page: a page's index in the stack is its Page value, which both
    // ShowPage and CurrentPage count on.
    QWidget* pages[kPageCount] = {BuildUserPage(),     BuildDisplayPage(), BuildToolbarPage(), BuildFilesPage(),
                                  BuildListPage(),     BuildLanguagePage(), BuildHistoryPage(), BuildModemPage(),
                                  BuildBirthdayPage(), BuildMailPage()};
    for (int page = 0; page < kPageCount; ++page) {
        pages[page]->setObjectName(QString::fromLatin1(kPages[page].Name));
        JvPageControl1->addWidget(pages[page]);
    }

    auto* panel = Named(new QWidget, "Panel1");
    panel->setFixedHeight(41);
    auto* buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(8, 4, 8, 4);
    buttons->addStretch();
    CorelButtonCancel = Named(new QPushButton(QStringLiteral("Cancel")), "CorelButtonCancel");
    CorelButtonOk = Named(new QPushButton(QStringLiteral("OK")), "CorelButtonOk");
    CorelButtonHelp = Named(new QPushButton(QStringLiteral("Aide")), "CorelButtonHelp");
    CorelButtonOk->setDefault(true);
    buttons->addWidget(CorelButtonCancel);
    buttons->addWidget(CorelButtonOk);
    buttons->addWidget(CorelButtonHelp);
    connect(CorelButtonCancel, &QPushButton::clicked, this, &TFPreference::CorelButtonCancelClick);
    connect(CorelButtonOk, &QPushButton::clicked, this, &TFPreference::CorelButtonOkClick);
    connect(CorelButtonHelp, &QPushButton::clicked, this, &TFPreference::CorelButtonHelpClick);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(JvTreeView1);
    top->addWidget(JvPageControl1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(0);
    layout->addLayout(top, 1);
    layout->addWidget(panel);

    // One validator, owned by the dialog, serves all the edits stored through FromQ. The startup
    // file's edit is left out because its path is stored as UTF-8 and may hold any character.
    auto* validator = new Win1252Validator(this);
    for (QLineEdit* edit : {ECompany, EName, EStreet, ECode, EProv, ECountry, EPhone, EFax, EEmail, ESmtp,
                            EStationId, EPrefix, EForwardEMail})
        edit->setValidator(validator);
    // The prefix goes before every fax number: a "+" there, or any other
    // character the modem cannot dial, would reach every dial.
    RefuseUndialableCharacters(EPrefix);
    NameFormFields(this);
}

namespace {

QVBoxLayout* PageLayout(QWidget* page, QLabel* title)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 8, 8, 8);
    if (title)
        layout->addWidget(title);
    return layout;
}

} // namespace

QWidget* TFPreference::BuildUserPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page, Title("LUserTitle", QStringLiteral("User ")));
    QFormLayout* form = Form();
    // Each row holds the address of a member pointer, so the loop can create the edit and store it
    // in its member. A new field needs a row here, a line in UserShow and a place in the OK
    // handler.
    const struct {
        QLineEdit** edit;
        const char* name;
        const char* label;
        const char* labelName;
    } rows[] = {
        {&ECompany, "ECompany", "Company : ", "LCompany"},  {&EName, "EName", "Name : ", "LName"},
        {&EStreet, "EStreet", "Street : ", "LStreet"},      {&ECode, "ECode", "Postal code : ", "LCode"},
        {&EProv, "EProv", "Provice/state :", "LProv"},      {&ECountry, "ECountry", "Country : ", "LCountry"},
        {&EPhone, "EPhone", "Phone number :", "LPhone"},    {&EFax, "EFax", "Fax Number :", "LFax"},
        {&EEmail, "EEmail", "E-mail :", "LEmail"},
    };
    for (const auto& row : rows) {
        *row.edit = Named(new QLineEdit, row.name);
        form->addRow(Label(row.labelName, QString::fromLatin1(row.label)), *row.edit);
    }
    // Until this call the form has no parent widget and neither do the labels and edits in it;
    // joining the page's layout makes them children of the page.
    layout->addLayout(form);
    layout->addStretch();
    return page;
}

QWidget* TFPreference::BuildDisplayPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page, Title("Label2", QStringLiteral("Affichage")));
    layout->addWidget(Label("LSkin", QStringLiteral("Skin : ")));
    ListBox1 = Named(new QListWidget, "ListBox1");
    layout->addWidget(ListBox1, 1);
    CBXPStyle = Named(new QCheckBox(QStringLiteral("Enable XP style")), "CBXPStyle");
    CBFlat = Named(new QCheckBox(QStringLiteral("Flat menu style")), "CBFlat");
    layout->addWidget(CBXPStyle);
    layout->addWidget(CBFlat);
    return page;
}

QWidget* TFPreference::BuildToolbarPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout =
        PageLayout(page, Title("LBarreTitre", QStringLiteral("Select icones that should appear on main toolbar")));
    auto* scroll = Named(new QScrollArea, "ScrollBox1");
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* rows = new QVBoxLayout(inner);
    rows->setSpacing(2);
    // The boxes are appended in row order, so ToolbarChecks[i] belongs to kToolbarRows[i]; loading
    // and OK both depend on that. Building the page a second time would append a second set and
    // break the match.
    for (const ToolbarRow& row : kToolbarRows) {
        auto* line = new QHBoxLayout;
        auto* check = Named(new QCheckBox, row.Check);
        auto* label = Label(row.Label, QString::fromLatin1(row.Caption));
        // The box has no text of its own, so the caption beside it is tied to it as its label.
        label->setBuddy(check);
        line->addWidget(check);
        line->addWidget(label, 1);
        rows->addLayout(line);
        ToolbarChecks.push_back(check);
    }
    rows->addStretch();
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);
    return page;
}

QWidget* TFPreference::BuildFilesPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page, Title("Label3", QStringLiteral("File option")));
    CbBackup = Named(new QCheckBox(QStringLiteral("Always create a backup copy")), "CbBackup");
    CBAutoLoad = Named(new QCheckBox(QStringLiteral("At startup, open  following file\ninstead of creating an empty one")),
                       "CBAutoLoad");
    CBLastUsed = Named(new QCheckBox(QStringLiteral("Reopen last used file")), "CBLastUsed");
    layout->addWidget(CbBackup);
    layout->addWidget(CBAutoLoad);
    layout->addWidget(CBLastUsed);

    auto* fileRow = new QHBoxLayout;
    JvFilenameEdit1 = Named(new QLineEdit, "JvFilenameEdit1");
    auto* browse = Named(new QToolButton, "JvFilenameEdit1Browse");
    browse->setText(QStringLiteral("..."));
    fileRow->addSpacing(20);
    fileRow->addWidget(JvFilenameEdit1, 1);
    fileRow->addWidget(browse);
    layout->addLayout(fileRow);
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString name = QFileDialog::getOpenFileName(this, QString(), JvFilenameEdit1->text(),
                                                          QStringLiteral("Vellichorum files (*.kxd)"));
        // A cancelled file dialog returns an empty name; the path already in the field is kept
        // then.
        if (!name.isEmpty())
            JvFilenameEdit1->setText(name);
    });

    auto* countRow = new QHBoxLayout;
    JvSpinEdit1 = SpinBox("JvSpinEdit1", 0, 4);
    countRow->addWidget(Label("Label4", QStringLiteral("Number of recent files to display in menu :")));
    countRow->addWidget(JvSpinEdit1);
    countRow->addStretch();
    layout->addLayout(countRow);

    Bassociate = Named(new QPushButton(QStringLiteral("Click here to associate .kxd files with Vellichorum")),
                       "Bassociate");
    layout->addWidget(Bassociate, 0, Qt::AlignLeft);
    layout->addStretch();

    // The clicked signal comes from the user's action and not from setChecked. With toggled,
    // loading the page would run these handlers too, and they write a setting or clear the path.
    connect(CbBackup, &QCheckBox::clicked, this, &TFPreference::CbBackupClick);
    connect(CBAutoLoad, &QCheckBox::clicked, this, &TFPreference::CBAutoLoadClick);
    connect(CBLastUsed, &QCheckBox::clicked, this, &TFPreference::CBLastUsedClick);
    connect(Bassociate, &QPushButton::clicked, this, &TFPreference::BassociateClick);
    return page;
}

QWidget* TFPreference::BuildListPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page, Title("LDisplay", QStringLiteral("Display")));
    CBIcons = Named(new QCheckBox(QStringLiteral("Icons")), "CBIcons");
    CBHottrack = Named(new QCheckBox(QStringLiteral("Hot track")), "CBHottrack");
    CBIndex = Named(new QCheckBox(QStringLiteral("Index")), "CBIndex");
    CBCheckBox = Named(new QCheckBox(QStringLiteral("CheckBoxes")), "CBCheckBox");
    CBScroll = Named(new QCheckBox(QStringLiteral("Enhanced scrollbars")), "CBScroll");
    CBGroup = Named(new QCheckBox(QStringLiteral("Group by initial")), "CBGroup");
    CBConfirmdelete = Named(new QCheckBox(QStringLiteral("Confirm Delete")), "CBConfirmdelete");
    CBConfirmUndo = Named(new QCheckBox(QStringLiteral("Confirm Undo")), "CBConfirmUndo");
    // One box a line: two side by side do not fit the page in every language.
    auto* displayBoxes = new QVBoxLayout;
    displayBoxes->setSpacing(2);
    for (QCheckBox* box : {CBIcons, CBHottrack, CBIndex, CBCheckBox, CBScroll, CBGroup})
        displayBoxes->addWidget(box);
    layout->addLayout(displayBoxes);
    layout->addSpacing(6);
    layout->addWidget(Title("Loperation", QStringLiteral("Operation")));
    auto* operationBoxes = new QGridLayout;
    operationBoxes->addWidget(CBConfirmdelete, 0, 0);
    operationBoxes->addWidget(CBConfirmUndo, 0, 1);
    layout->addLayout(operationBoxes);
    layout->addSpacing(6);
    layout->addWidget(Title("Lshortcut", QStringLiteral("Short cuts")));
    QFormLayout* form = Form();
    JvHotKeyPrevious = Named(new HotKeyEdit, "JvHotKeyPrevious");
    JvHotKeyNext = Named(new HotKeyEdit, "JvHotKeyNext");
    form->addRow(Label("LPrevious", QStringLiteral("Previous contact : ")), JvHotKeyPrevious);
    form->addRow(Label("Lnext", QStringLiteral("Next contact : ")), JvHotKeyNext);
    layout->addLayout(form);
    layout->addStretch();
    return page;
}

QWidget* TFPreference::BuildLanguagePage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page, Title("LLangueTitre", QStringLiteral("Language du programme")));
    JvListViewLanguage = Named(new QTreeWidget, "JvListViewLanguage");
    JvListViewLanguage->setColumnCount(2);
    JvListViewLanguage->setHeaderLabels({QStringLiteral("Nom"), QStringLiteral("Nom local")});
    JvListViewLanguage->setColumnWidth(0, 170);
    JvListViewLanguage->setColumnWidth(1, 170);
    JvListViewLanguage->setRootIsDecorated(false);
    JvListViewLanguage->setSelectionMode(QAbstractItemView::SingleSelection);
    JvListViewLanguage->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(JvListViewLanguage, 1);
    connect(JvListViewLanguage, &QTreeWidget::itemClicked, this, [this] { JvListViewLanguageClick(); });
    return page;
}

QWidget* TFPreference::BuildHistoryPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page, Title("LHistoryTitle", QStringLiteral("History")));
    auto* row = new QHBoxLayout;
    JvSpinEdit2 = SpinBox("JvSpinEdit2", 1, 3);
    row->addWidget(Label("Label9", QStringLiteral("Number of month, the history is stored:")));
    row->addWidget(JvSpinEdit2);
    row->addStretch();
    layout->addLayout(row);
    BClearHistory = Named(new QPushButton(QStringLiteral("Clear history")), "BClearHistory");
    layout->addWidget(BClearHistory, 0, Qt::AlignLeft);
    layout->addStretch();
    connect(BClearHistory, &QPushButton::clicked, this, &TFPreference::BClearHistoryClick);
    return page;
}

namespace {

// Makes a box with two exclusive choices and hands the button group back through the reference
// argument. The ids are 0 and 1 in the order of the texts, and these ids are the values stored in
// the settings, so swapping the two texts would change the meaning of stored values.
QGroupBox* RadioGroup(const char* name, const QString& caption, const QString& item0, const QString& item1,
                      QButtonGroup*& group, QObject* owner)
{
    auto* box = Named(new QGroupBox(caption), name);
    auto* layout = new QVBoxLayout(box);
    group = new QButtonGroup(owner);
    int id = 0;
    for (const QString& text : {item0, item1}) {
        auto* radio = new QRadioButton(text);
        // Gives names such as RadioGroup1Item0 and RadioGroup1Item1.
        radio->setObjectName(QString::fromLatin1(name) + QStringLiteral("Item") + QString::number(id));
        group->addButton(radio, id++);
        layout->addWidget(radio);
    }
    return box;
}

} // namespace

QWidget* TFPreference::BuildModemPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page, Title("Label5", QStringLiteral("Configuration du modem")));
    RadioGroup1 = RadioGroup("RadioGroup1", QStringLiteral("Mode de num\u00E9rotation"), QStringLiteral("Impulsions"),
                             QStringLiteral("Fr\u00E9quences"), RadioGroup1Items, this);
    RadioGroup2 = RadioGroup("RadioGroup2", QStringLiteral("M\u00E9thode de num\u00E9rotation"),
                             QStringLiteral("Num\u00E9rotation directe"),
                             QStringLiteral("Numerotation par l'API Windows"), RadioGroup2Items, this);
    layout->addWidget(RadioGroup1);
    layout->addWidget(RadioGroup2);
    // The modem's port: the device chosen, and "Select Port" to choose it.
    auto* port = new QHBoxLayout;
    port->addWidget(Label("LModemPort", QStringLiteral("Port")));
    LModemPortName = Label("LModemPortName", QString());
    LModemPortName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    port->addWidget(LModemPortName, 1);
    BSelectPort = Named(new QPushButton(QStringLiteral("Choisir le port...")), "BSelectPort");
    port->addWidget(BSelectPort);
    layout->addLayout(port);
    layout->addStretch();
    connect(BSelectPort, &QPushButton::clicked, this, &TFPreference::BSelectPortClick);
    return page;
}

// Nothing changes if there is no hook or it returns false. Otherwise a modem counts as found from
// now on in this dialog, and ModemShow runs again to enable the choices and show the new port.
// That also sets the radio buttons back to the stored values.
void TFPreference::BSelectPortClick()
{
    if (!hooks_.OnSelectPort || !hooks_.OnSelectPort())
        return;
    hooks_.ModemFound = true;
    ModemShow();
}

QWidget* TFPreference::BuildBirthdayPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page, Title("LBirthday", QStringLiteral("Anniversaire")));
    CBRemind = Named(new QCheckBox(QStringLiteral("Remind me of upcoming birthday")), "CBRemind");
    layout->addWidget(CBRemind);
    auto* row = new QHBoxLayout;
    JvIntegerEdit1 = SpinBox("JvIntegerEdit1", 0, 365);
    row->addWidget(Label("LDays1", QStringLiteral("Remind me ")));
    row->addWidget(JvIntegerEdit1);
    row->addWidget(Label("LDays2", QStringLiteral("day's) before birthday.")));
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    return page;
}

QWidget* TFPreference::BuildMailPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = PageLayout(page, Title("Label8", QStringLiteral("Mail")));
    // One form for the mail and fax rows keeps their labels in one column.
    QFormLayout* form = Form();
    ESmtp = Named(new QLineEdit, "ESmtp");
    form->addRow(Label("Label10", QStringLiteral("Serveur de courier sortant (SMTP) :")), ESmtp);
    form->addRow(Title("Label11", QStringLiteral("Fax")));
    EStationId = Named(new QLineEdit, "EStationId");
    EPrefix = Named(new QLineEdit, "EPrefix");
    // The upper bound is 32767, the largest value of a short.
    SEDialAttempts = SpinBox("SEDialAttempts", 0, SHRT_MAX);
    SERetryWait = SpinBox("SERetryWait", 0, SHRT_MAX);
    form->addRow(Label("LStationId", QStringLiteral("Station Id : ")), EStationId);
    form->addRow(Label("LDialPrefix", QStringLiteral("Dial Prefix :")), EPrefix);
    form->addRow(Label("LDialAttempts", QStringLiteral("Dial Attempts :")), SEDialAttempts);
    form->addRow(Label("LRetryWait", QStringLiteral("Retry Wait :")), SERetryWait);
    layout->addLayout(form);

    // The check box on a line of its own, the two font buttons below it: on one
    // line the three do not fit the page in every language.
    auto* fonts = new QHBoxLayout;
    CBEnhFonts = Named(new QCheckBox(QStringLiteral("Use enhanced fonts")), "CBEnhFonts");
    btnCoverFont = Named(new QPushButton(QStringLiteral("Cover")), "btnCoverFont");
    btnHeaderFont = Named(new QPushButton(QStringLiteral("Header")), "btnHeaderFont");
    layout->addWidget(CBEnhFonts);
    fonts->addWidget(btnCoverFont);
    fonts->addWidget(btnHeaderFont);
    fonts->addStretch();
    layout->addLayout(fonts);

    layout->addWidget(Title("Label12", QStringLiteral("Fax Server")));
    auto* serverBoxes = new QHBoxLayout;
    CBMonitor = Named(new QCheckBox(QStringLiteral("Monitor for incoming faxes.")), "CBMonitor");
    CBPrintOnReceive = Named(new QCheckBox(QStringLiteral("Print on receive")), "CBPrintOnReceive");
    serverBoxes->addWidget(CBMonitor);
    serverBoxes->addWidget(CBPrintOnReceive);
    serverBoxes->addStretch();
    layout->addLayout(serverBoxes);
    auto* query = new QHBoxLayout;
    SEQueryInterval = SpinBox("SEQueryInterval", 10, 60);
    query->addWidget(Label("Label13", QStringLiteral("Query every ")));
    query->addWidget(SEQueryInterval);
    query->addWidget(Label("Label14", QStringLiteral("seconds.")));
    query->addStretch();
    layout->addLayout(query);
    auto* forward = new QHBoxLayout;
    CBForward = Named(new QCheckBox(QStringLiteral("Forward to EMail : ")), "CBForward");
    EForwardEMail = Named(new QLineEdit, "EForwardEMail");
    forward->addWidget(CBForward);
    forward->addWidget(EForwardEMail, 1);
    layout->addLayout(forward);
    layout->addStretch();

    connect(CBForward, &QCheckBox::clicked, this, &TFPreference::CBForwardClick);
    connect(CBEnhFonts, &QCheckBox::clicked, this, &TFPreference::CBEnhFontsClick);
    connect(btnCoverFont, &QPushButton::clicked, this, &TFPreference::btnCoverFontClick);
    connect(btnHeaderFont, &QPushButton::clicked, this, &TFPreference::btnHeaderFontClick);
    return page;
}

// ---- opening and pages ----

void TFPreference::showEvent(QShowEvent* event)
{
    // A dialog hidden and shown again fires this event again; opened_ keeps the controls as they
    // were left.
    QDialog::showEvent(event);
    if (!opened_)
        FormShow();
}

void TFPreference::FormShow()
{
    if (opened_)
        return;
    // Set before the first page is shown, so that a further show event during the steps below does
    // not start them again.
    opened_ = true;
    ShowPage(pgMail);  // the declared active page
    // Selecting the first item already brings up the user page through the tree's signal. The
    // direct call after it then returns at once, and covers the case where the selection did not
    // change and no signal came.
    JvTreeView1->setCurrentItem(JvTreeView1->topLevelItem(0));
    ShowPage(pgUser);
    LoadToolbarChecks();
    // Reads the language from the settings file itself, with English when the key is absent. If
    // that language has no file in the languages folder the user is told, and the dialog opens all
    // the same.
    const std::string language = IniFile(settings_.FileName()).ReadString("Preferences", "Language", "English");
    if (!FileExists(LanguageFileName(language)))
        Message(10);
}

// The cast holds because BuildWindow adds the pages to the stack in the order of the enum.
TFPreference::Page TFPreference::CurrentPage() const
{
    return static_cast<Page>(JvPageControl1->currentIndex());
}

// The one way to change pages, used by the tree, by FormShow and by OK when it must return to the
// mail page. It leaves the old page, selects the new one in both the stack and the tree, marks it
// for OK, and loads it if this is its first time.
void TFPreference::ShowPage(Page page)
{
    if (page == shownPage_)
        return;
    if (shownPage_ == pgLangue)
        LangueHide();
    // Must be set before the tree selection below: that selection calls ShowPage again through the
    // signal, and the new value is what stops it.
    shownPage_ = page;
    JvPageControl1->setCurrentIndex(page);
    // Selecting the tree item again is harmless: ShowPage returns above.
    for (QTreeWidgetItemIterator it(JvTreeView1); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toInt() == page) {
            JvTreeView1->setCurrentItem(*it);
            break;
        }
    }
    // The language page is marked by JvListViewLanguageClick instead, so just looking at the list
    // does not make OK write a language.
    if (page != pgLangue)
        PageVisited[static_cast<size_t>(page)] = true;
    // What the user typed on a page survives a visit to another page: controls
    // are loaded from the settings only the first time a page shows.
    const bool first = !loaded_[static_cast<size_t>(page)];
    loaded_[static_cast<size_t>(page)] = true;
    switch (page) {
    case pgUser: if (first) UserShow(); break;
    case pgAffichage: if (first) AffichageShow(); break;
    case pgBarre: if (first) BarreShow(); break;
    case pgFichiers: if (first) FichiersShow(); break;
    case pgListe: if (first) ListeShow(); break;
    // Loaded at each visit, unlike the others, because LangueHide empties the list when the page
    // is left.
    case pgLangue: LangueShow(); break;
    case pgHistory: if (first) HistoryShow(); break;
    case pgModem: if (first) ModemShow(); break;
    case pgAnniversaire: if (first) AnniversaireShow(); break;
    case pgMail: if (first) MailShow(); break;
    case kPageCount: break;
    }
}

void TFPreference::UserShow()
{
    const TUser& u = settings_.UserIdentity;
    ECompany->setText(ToQ(u.Company));
    EName->setText(ToQ(u.Name));
    EStreet->setText(ToQ(u.Street));
    ECode->setText(ToQ(u.ZipCode));
    EProv->setText(ToQ(u.State));
    ECountry->setText(ToQ(u.Country));
    EPhone->setText(ToQ(u.Phone));
    EFax->setText(ToQ(u.Fax));
    EEmail->setText(ToQ(u.EMail));
}

// The theme in use, when the caller names one, is preferred to the stored skin name. If neither is
// in the list no row is chosen, and OK then leaves the stored name alone.
void TFPreference::AffichageShow()
{
    ListBox1->clear();
    ListBox1->addItems(hooks_.ThemeNames);
    const QString current = hooks_.CurrentTheme.isEmpty() ? ToQ(settings_.SkinName) : hooks_.CurrentTheme;
    for (int i = 0; i < ListBox1->count(); ++i) {
        if (ListBox1->item(i)->text() == current)
            ListBox1->setCurrentRow(i);
    }
    CBXPStyle->setChecked(settings_.XPStyle);
    CBFlat->setChecked(settings_.FlatMenu);
}

// Asks the caller for the state of each toolbar button when it can, else takes the settings. It
// runs when the dialog opens, when the page is first shown, and on Cancel to put the boxes back.
void TFPreference::LoadToolbarChecks()
{
    for (size_t i = 0; i < ToolbarChecks.size(); ++i) {
        const char* button = kToolbarRows[i].Button;
        ToolbarChecks[i]->setChecked(hooks_.ToolbarButtonVisible ? hooks_.ToolbarButtonVisible(button)
                                                                : settings_.ToolbarButtonVisible(button));
    }
}

void TFPreference::BarreShow()
{
    LoadToolbarChecks();
}

void TFPreference::FichiersShow()
{
    CbBackup->setChecked(settings_.BackupOnSave);
    CBAutoLoad->setChecked(settings_.AutoLoad);
    CBLastUsed->setChecked(settings_.LastUsed);
    JvFilenameEdit1->setText(QString::fromStdString(settings_.StartupFileName));
    // The path counts only when a file is opened at startup and it is not the last one used: both
    // conditions are needed for the field to be enabled. CBAutoLoadClick and CBLastUsedClick keep
    // the same rule while the user clicks.
    JvFilenameEdit1->setEnabled(CBAutoLoad->isChecked() && !CBLastUsed->isChecked());
    CBLastUsed->setEnabled(CBAutoLoad->isChecked());
    JvSpinEdit1->setValue(settings_.RecentFiles.Max());
}

void TFPreference::ListeShow()
{
    CBIcons->setChecked(settings_.ShowTreeImages);
    CBHottrack->setChecked(settings_.Hottrack);
    CBIndex->setChecked(settings_.ShowIndexColumn);
    CBCheckBox->setChecked(settings_.CheckBoxes);
    CBScroll->setChecked(settings_.AdvScrollBars);
    CBGroup->setChecked(settings_.GroupByInitial);
    CBConfirmdelete->setChecked(settings_.ConfirmDelete);
    CBConfirmUndo->setChecked(settings_.ConfirmUndo);
    JvHotKeyPrevious->SetShortcut(settings_.ShortcutPrevious);
    JvHotKeyNext->SetShortcut(settings_.ShortcutNext);
}

// Lists the language files by name, without reading them. The file name less its ending is the
// language's name.
void TFPreference::LangueShow()
{
    JvListViewLanguage->clear();
    QDir folder(QString::fromStdString(LanguagesFolder()));
    const QStringList files =
        folder.entryList({QStringLiteral("*.lang")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& file : files) {
        auto* item = new QTreeWidgetItem(JvListViewLanguage);
        // Five is the length of ".lang": "French.lang" has 11 characters and leaves "French".
        item->setText(0, file.left(file.size() - 5));
    }
    if (JvListViewLanguage->topLevelItemCount() > 0) {
        // Selected for the keyboard, but a language counts as chosen only when clicked.
        JvListViewLanguage->setCurrentItem(JvListViewLanguage->topLevelItem(0));
        JvListViewLanguage->setFocus();
    }
}

// Only the list goes: ChosenLanguage and the page's mark stay, so a language clicked before moving
// to another page is still applied by OK.
void TFPreference::LangueHide()
{
    JvListViewLanguage->clear();
}

void TFPreference::JvListViewLanguageClick()
{
    QTreeWidgetItem* row = JvListViewLanguage->currentItem();
    // A Ctrl+click can deselect the row while it remains the current one; such a click chooses
    // nothing and leaves an earlier choice standing.
    if (!row || !row->isSelected())
        return;
    PageVisited[pgLangue] = true;
    ChosenLanguage = FromQ(row->text(0));
}

void TFPreference::HistoryShow()
{
    // The stored value is rounded to whole months and then held to the spin box's range of 1 to 3,
    // so 5 shows as 3.
    JvSpinEdit2->setValue(static_cast<int>(std::lround(settings_.CallLogStorage)));
}

void TFPreference::ModemShow()
{
    // The group returns null for a stored value that is neither 0 nor 1; no button is checked for
    // it, and OK sees that as no choice.
    if (QAbstractButton* b = RadioGroup1Items->button(settings_.DialingMode))
        b->setChecked(true);
    if (QAbstractButton* b = RadioGroup2Items->button(settings_.DialingMethod))
        b->setChecked(true);
    RadioGroup1->setEnabled(hooks_.ModemFound);
    RadioGroup2->setEnabled(hooks_.ModemFound);
    LModemPortName->setText(hooks_.ModemPortText ? hooks_.ModemPortText() : QString());
    // Depends on the hook and not on ModemFound, so that a port can be chosen while no modem is
    // known.
    BSelectPort->setEnabled(static_cast<bool>(hooks_.OnSelectPort));
}

void TFPreference::AnniversaireShow()
{
    CBRemind->setChecked(settings_.ShowBirthday);
    JvIntegerEdit1->setValue(settings_.BirthdayReminderDays);
}

// The station, prefix and dialling values come from the server in both cases. The fax reception
// controls are read from the server only when a modem is there; the mail host and the forwarding
// values are in the settings alone.
void TFPreference::MailShow()
{
    PreferencesFaxServer& server = Server();
    ESmtp->setText(ToQ(settings_.SmtpHost));
    EStationId->setText(ToQ(server.StationID()));
    EPrefix->setText(ToQ(server.DialPrefix()));
    SEDialAttempts->setValue(server.DialAttempts());
    SERetryWait->setValue(server.DialRetryWait());
    if (hooks_.ModemFound) {
        CBPrintOnReceive->setChecked(server.PrintOnReceive());
        CBMonitor->setChecked(server.MonitorIncoming());
        SEQueryInterval->setValue(server.SendQueryInterval());
        CBEnhFonts->setChecked(server.EnhTextEnabled());
        CBForward->setChecked(settings_.ForwardFax);
        EForwardEMail->setText(ToQ(settings_.ForwardEMail));
        EForwardEMail->setEnabled(CBForward->isChecked());
    } else {
        // Without a modem these cannot act; they show what is stored and OK keeps it.
        CBPrintOnReceive->setChecked(settings_.PrintOnReceive);
        CBMonitor->setChecked(settings_.Monitor);
        SEQueryInterval->setValue(settings_.SendQueryInterval);
        CBEnhFonts->setChecked(settings_.EnhancedFonts);
        CBForward->setChecked(settings_.ForwardFax);
        EForwardEMail->setText(ToQ(settings_.ForwardEMail));
        // The type is spelled out because the controls are of different classes, from which a
        // braced list cannot deduce a common one.
        for (QWidget* w : std::initializer_list<QWidget*>{CBMonitor, CBPrintOnReceive, CBForward, CBEnhFonts,
                                                          EForwardEMail, SEQueryInterval})
            w->setEnabled(false);
    }
}

// ---- controls that act at once ----

void TFPreference::CbBackupClick()
{
    // Changes the setting in memory at the click, so Cancel does not undo it. Writing it to the
    // file is left to OK.
    settings_.BackupOnSave = CbBackup->isChecked();
}

void TFPreference::CBAutoLoadClick()
{
    if (!CBAutoLoad->isChecked()) {
        JvFilenameEdit1->setEnabled(false);
        // The path is lost here and not just greyed out: checking the box again enables an empty
        // field. The state of CBLastUsed is kept while it is disabled.
        JvFilenameEdit1->clear();
        CBLastUsed->setEnabled(false);
    } else {
        CBLastUsed->setEnabled(true);
        JvFilenameEdit1->setEnabled(!CBLastUsed->isChecked());
    }
}

void TFPreference::CBLastUsedClick()
{
    // No test of CBAutoLoad is needed: this box is enabled only while that one is checked.
    JvFilenameEdit1->setEnabled(!CBLastUsed->isChecked());
}

void TFPreference::CBForwardClick()
{
    EForwardEMail->setEnabled(CBForward->isChecked());
}

void TFPreference::CBEnhFontsClick()
{
    // Goes to the fax server at the click, ahead of OK, which sets it once more if a modem is
    // found.
    Server().SetEnhTextEnabled(CBEnhFonts->isChecked());
}

// Lets the user change the cover font or the header font, starting from the one in use, and gives
// the result to the server at once. OK later copies both fonts from the server into the settings.
void TFPreference::ChooseFaxFont(bool cover)
{
    PreferencesFaxServer& server = Server();
    const QFont initial = ToQFont(cover ? server.EnhFont() : server.EnhHeaderFont());
    // Stays empty when the user cancels, by either way of asking, and the server's font is then
    // untouched.
    std::optional<QFont> chosen;
    if (hooks_.ChooseFont) {
        chosen = hooks_.ChooseFont(initial);
    } else {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, initial, this);
        if (ok)
            chosen = font;
    }
    if (!chosen)
        return;
    if (cover)
        server.SetEnhFont(FromQFont(*chosen));
    else
        server.SetEnhHeaderFont(FromQFont(*chosen));
}

void TFPreference::btnCoverFontClick()
{
    ChooseFaxFont(true);
}

void TFPreference::btnHeaderFontClick()
{
    ChooseFaxFont(false);
}

// Registers the program for its files at the click, independent of OK. The running program's own
// path is used unless the caller gave another. If the association throws, the refresh is skipped
// and the error text is shown.
void TFPreference::BassociateClick()
{
    const std::string program = hooks_.ProgramFilePath.empty()
                                    ? QCoreApplication::applicationFilePath().toStdString()
                                    : hooks_.ProgramFilePath;
    try {
        AssociatePhoneBookFiles(program);
        RefreshDesktopDatabases();
    } catch (const Exception& e) {
        Error(QString::fromUtf8(e.what()));
    }
}

void TFPreference::BClearHistoryClick()
{
    // The log belongs to a phone book file and takes its name from it, so without a file name
    // there is nothing to clear.
    if (hooks_.PhoneBookFileName.empty())
        return;
    const std::string callLog = CompanionFileName(hooks_.PhoneBookFileName, ".log");
    // Without this test the write below would create an empty log where there was none.
    if (!FileExists(callLog))
        return;
    try {
        WriteFileAtomically(callLog, {});
    } catch (const EInOutError&) {
        Message(17);
    }
}

void TFPreference::CorelButtonHelpClick()
{
    if (hooks_.OnHelp)
        hooks_.OnHelp(1009);
}

void TFPreference::CorelButtonCancelClick()
{
    // Puts the toolbar boxes back to the toolbar's present state. The other pages are not
    // reloaded, and what was already changed at a click stays changed.
    LoadToolbarChecks();
    reject();
}

// Shows the numbered text of the current language. A caller's hook takes the place of the box
// altogether, so the text is not even looked up here.
void TFPreference::Message(int n)
{
    if (hooks_.OnMessage) {
        hooks_.OnMessage(n);
        return;
    }
    PlainMessageBox(this, QMessageBox::Information, QStringLiteral("Vellichorum"), ToQ(Texts().Message(n)));
}

void TFPreference::Error(const QString& text)
{
    if (hooks_.OnError) {
        hooks_.OnError(text);
        return;
    }
    PlainMessageBox(this, QMessageBox::Critical, QStringLiteral("Vellichorum"), text);
}

// ---- OK ----

void TFPreference::CorelButtonOkClick()
{
    BusyCursor busy;
    Settings& s = settings_;
    // The pages below are written only if this is true for them: the controls of a page that was
    // not loaded hold no stored values.
    const auto visited = [this](Page p) { return PageVisited[static_cast<size_t>(p)]; };
    // A prefix that holds a "+" (from an earlier version's settings) or another
    // character the modem cannot dial is never taken: nothing is written and
    // the dialog stays on it.
    const QString prefix = EPrefix->text();
    if (visited(pgMail) && std::any_of(prefix.begin(), prefix.end(), &IsUndialable)) {
        // Brings the page forward before the focus is set and the error shown, so the user sees
        // the field that is meant. This stands before the first write, so a refused prefix leaves
        // even the other pages unwritten.
        ShowPage(pgMail);
        EPrefix->setFocus();
        Error(UiQText(kTxtDialPrefixNoPlus));
        return;
    }
    // Most pages go through the same steps: the controls into the settings, then the caller's
    // hook, which can read the new values, then the write. If a step throws, the pages after it
    // are not reached.
    try {
        if (visited(pgUser)) {
            // Filled by position, so the order must match the members of TUser. All are strings,
            // and two swapped fields would still compile.
            s.UserIdentity = {FromQ(ECompany->text()), FromQ(EName->text()),    FromQ(EStreet->text()),
                              FromQ(ECode->text()),    FromQ(EProv->text()),    FromQ(ECountry->text()),
                              FromQ(EPhone->text()),   FromQ(EFax->text()),     FromQ(EEmail->text())};
            s.WriteUser();
        }
        if (visited(pgAffichage)) {
            // A row can be current without being selected; in that case, or with no row, the
            // stored skin name is kept.
            if (QListWidgetItem* row = ListBox1->currentItem(); row && row->isSelected())
                s.SkinName = FromQ(row->text());
            s.XPStyle = CBXPStyle->isChecked();
            s.FlatMenu = CBFlat->isChecked();
            if (hooks_.OnApplySkin)
                hooks_.OnApplySkin();
            s.WriteDisplay();
        }
        if (visited(pgLangue)) {
            // Must come first: the help file test, the hook and the write below read the language
            // from the settings.
            s.SetLanguage(ChosenLanguage);
            // The main window takes the new language now even without its help file;
            // the message only says that help will be missing.
            if (!FileExists(HelpFileName(s.HelpLanguage)))
                Message(11);
            if (hooks_.OnApplyLanguage)
                hooks_.OnApplyLanguage(s.Language);
            s.WriteLanguage();
        }
        if (visited(pgBarre)) {
            for (size_t i = 0; i < ToolbarChecks.size(); ++i) {
                const int key = ToolbarKeyIndex(kToolbarRows[i].Button);
                // A row whose button is not among the keys is passed over; -1 as an index would
                // write outside the array.
                if (key >= 0)
                    s.ToolbarButtons[static_cast<size_t>(key)] = ToolbarChecks[i]->isChecked();
            }
            if (hooks_.OnApplyToolbar)
                hooks_.OnApplyToolbar();
            s.WriteToolbarButtons();
        }
        if (visited(pgFichiers)) {
            s.AutoLoad = CBAutoLoad->isChecked();
            s.BackupOnSave = CbBackup->isChecked();
            s.LastUsed = CBLastUsed->isChecked();
            // The two flags are already updated here, and the former startup file is passed last,
            // before the result replaces it.
            s.StartupFileName = Settings::ResolveLoadFile(s.AutoLoad, s.LastUsed, JvFilenameEdit1->text().toStdString(),
                                                          hooks_.PhoneBookFileName, s.StartupFileName);
            s.RecentFiles.SetMax(JvSpinEdit1->value());
            if (hooks_.OnRecentFilesChanged)
                hooks_.OnRecentFilesChanged();
            s.WriteFilesPage();
        }
        if (visited(pgListe)) {
            // Widths come from the tree itself when the caller can supply them, since they may
            // have changed since the settings were read. The stored widths serve otherwise.
            TreeColumns columns = hooks_.GetTreeColumns
                                      ? hooks_.GetTreeColumns()
                                      : TreeColumns{s.Layout.Col1, s.Layout.Col2, s.Layout.Col3, s.ShowIndexColumn};
            s.ShowTreeImages = CBIcons->isChecked();
            s.Hottrack = CBHottrack->isChecked();
            s.ConfirmUndo = CBConfirmUndo->isChecked();
            s.ConfirmDelete = CBConfirmdelete->isChecked();
            s.GroupByInitial = CBGroup->isChecked();
            // Worked out before the setting is overwritten: the widths may be adjusted only on a
            // real change, or each OK would shift the columns again. The write at the end of this
            // block needs the answer too.
            const bool indexChanged = CBIndex->isChecked() != s.ShowIndexColumn;
            if (indexChanged) {
                s.ShowIndexColumn = CBIndex->isChecked();
                ApplyIndexColumnRule(columns, s.ShowIndexColumn);
            }
            // Compared with the old setting, so it must stay ahead of the assignment below. When
            // both options are switched on, Col1 100 and Col2 150 first become 100 and 90 with an
            // index column of 60, then 120 and 70.
            if (CBCheckBox->isChecked() != s.CheckBoxes)
                ApplyCheckBoxColumnRule(columns, CBCheckBox->isChecked());
            s.CheckBoxes = CBCheckBox->isChecked();
            s.AdvScrollBars = CBScroll->isChecked();
            s.Layout.Col1 = columns.Col1;
            s.Layout.Col2 = columns.Col2;
            s.Layout.Col3 = columns.Col3;
            if (hooks_.OnApplyContactTree)
                hooks_.OnApplyContactTree({s.ShowTreeImages, s.Hottrack, s.CheckBoxes, s.AdvScrollBars, columns});
            s.WriteContactListPage(indexChanged);
        }
        // The id is -1 when no button is checked; the modem page is then left unwritten, and the
        // stored mode and method stay.
        if (visited(pgModem) && RadioGroup1Items->checkedId() >= 0) {
            s.DialingMode = RadioGroup1Items->checkedId();
            if (RadioGroup2Items->checkedId() >= 0)
                s.DialingMethod = RadioGroup2Items->checkedId();
            s.WriteModemPage();
        }
        if (visited(pgListe)) {
            // Comes after OnApplyContactTree has handed the new options to the tree. The expansion
            // is asked for only when grouping by initial is off.
            if (!s.GroupByInitial && hooks_.OnExpandAll)
                hooks_.OnExpandAll();
            s.ShortcutPrevious = JvHotKeyPrevious->Shortcut();
            s.ShortcutNext = JvHotKeyNext->Shortcut();
            if (hooks_.OnApplyShortcuts)
                hooks_.OnApplyShortcuts();
            s.WriteShortcuts();
        }
        if (visited(pgAnniversaire)) {
            s.BirthdayReminderDays = JvIntegerEdit1->value();
            s.ShowBirthday = CBRemind->isChecked();
            s.WriteBirthday();
        }
        if (visited(pgHistory)) {
            s.CallLogStorage = JvSpinEdit2->value();
            s.WriteHistory();
        }
        if (visited(pgMail)) {
            // Each value is given to the server and to the settings. With the adapter both are the
            // same field, and the second assignment repeats the first.
            PreferencesFaxServer& server = Server();
            s.SmtpHost = FromQ(ESmtp->text());
            server.SetStationID(FromQ(EStationId->text()));
            s.StationId = FromQ(EStationId->text());
            server.SetDialPrefix(FromQ(EPrefix->text()));
            s.DialPrefix = FromQ(EPrefix->text());
            server.SetDialAttempts(SEDialAttempts->value());
            s.DialAttempts = SEDialAttempts->value();
            server.SetDialRetryWait(SERetryWait->value());
            s.RetryWait = SERetryWait->value();
            // Without a modem these controls are disabled, and the stored values are left as they
            // are.
            if (hooks_.ModemFound) {
                // The server is asked only if the box differs from its present state. If it
                // refuses, the user is told, monitoring is switched off and the box cleared, and
                // the rest of the page is still saved.
                if (CBMonitor->isChecked() != server.MonitorIncoming() && !server.SetMonitorIncoming(CBMonitor->isChecked())) {
                    Message(17);
                    server.SetMonitorIncoming(false);
                    CBMonitor->setChecked(false);
                }
                // Read back from the server and not from the box, so the settings hold the state
                // the server is really in. The print and query values below are handled the same
                // way.
                s.Monitor = server.MonitorIncoming();
                server.SetPrintOnReceive(CBPrintOnReceive->isChecked());
                s.PrintOnReceive = server.PrintOnReceive();
                server.SetSendQueryInterval(SEQueryInterval->value());
                s.SendQueryInterval = server.SendQueryInterval();
                s.EnhancedFonts = CBEnhFonts->isChecked();
                server.SetEnhTextEnabled(s.EnhancedFonts);
                s.ForwardFax = CBForward->isChecked();
                s.ForwardEMail = FromQ(EForwardEMail->text());
            }
            // The font buttons gave their choice to the server alone, so it is fetched here; this
            // needs no modem.
            s.CoverFont = server.EnhFont();
            s.HeaderFont = server.EnhHeaderFont();
            s.WriteMailFax();
        }
    } catch (const Exception& e) {
        // What was applied and written before the failure stays; the dialog stays open.
        Error(QString::fromUtf8(e.what()));
        return;
    }
    // Reached only when all marked pages went through; a failure above returns before the status
    // bar is updated or the dialog closes.
    if (hooks_.OnUpdateStatusBar)
        hooks_.OnUpdateStatusBar();
    accept();
}

} // namespace vl
