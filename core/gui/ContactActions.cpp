/*
 * Turns the text of the contact page's editors into actions: dialling, faxing, opening links and
 * copying an address. A table ties each button to its editor; Bind connects the buttons to Run,
 * which calls a handler or builds a URL that passes through Open to OnOpenUrl or OnRefused. The
 * choice windows read the same editors through EditorText each time they are shown and call back
 * into ContactActions, which they hold by reference and which must outlive them. Text travels as
 * Windows-1252 bytes between the functions and becomes a QString again only for display and the
 * clipboard.
 */
#include "core/gui/ContactActions.h"
#include "core/gui/LanguageApplier.h"

#include "core/TextCodec.h"
#include "core/gui/AccessibleNames.h"
#include "core/gui/PlainText.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

// Dial rows hand on only their selector, and their editor is not read here. The other rows read
// the editor and leave the selector at 0. Both names must match the widgets' object names exactly,
// because the lookups go by them.
const std::array<ContactActionButton, kContactActionButtonCount> kContactActionButtons{{
    {"FlatSpeedButton1", "FlatEdit8", ContactAction::Dial, 1},
    {"FlatSpeedButton2", "FlatEdit9", ContactAction::Dial, 2},
    {"FlatSpeedButton16", "FlatEdit40", ContactAction::Dial, 3},
    {"FlatSpeedButton3", "FlatEdit10", ContactAction::Fax, 0},
    {"FlatSpeedButton4", "FlatEdit11", ContactAction::Dial, 5},
    {"FlatSpeedButton5", "FlatEdit12", ContactAction::Dial, 6},
    {"FlatSpeedButton6", "FlatEdit13", ContactAction::Dial, 7},
    {"FlatSpeedButton7", "FlatEdit15", ContactAction::Mail, 0},
    {"FlatSpeedButton14", "FlatEdit18", ContactAction::Mail, 0},
    {"FlatSpeedButton15", "FlatEdit19", ContactAction::Mail, 0},
    {"FlatSpeedButton8", "FlatEdit16", ContactAction::Web, 0},
    {"FlatSpeedButton9", "FlatEdit17", ContactAction::Web, 0},
    {"FlatSpeedButton17", "FlatEdit41", ContactAction::Icq, 0},
    {"FlatSpeedButton10", "FlatEdit33", ContactAction::Dial, 8},
    {"FlatSpeedButton11", "FlatEdit34", ContactAction::Fax, 0},
    {"FlatSpeedButton18", "FlatEdit20", ContactAction::Dial, 9},
    {"FlatSpeedButton19", "FlatEdit21", ContactAction::Fax, 0},
    {"FlatSpeedButton20", "FlatEdit23", ContactAction::Dial, 10},
    {"FlatSpeedButton21", "FlatEdit24", ContactAction::Fax, 0},
    {"FlatSpeedButton22", "FlatEdit25", ContactAction::Dial, 11},
    {"FlatSpeedButton23", "FlatEdit26", ContactAction::Fax, 0},
    {"FlatSpeedButton12", "FlatEdit35", ContactAction::Mail, 0},
    {"FlatSpeedButton24", "FlatEdit42", ContactAction::Mail, 0},
    {"FlatSpeedButton25", "FlatEdit43", ContactAction::Mail, 0},
    {"FlatSpeedButton13", "FlatEdit36", ContactAction::Web, 0},
}};

namespace {

QString ActionToolTip(ContactAction action)
{
    switch (action) {
    case ContactAction::Dial: return QStringLiteral("Dial");
    case ContactAction::Fax: return QStringLiteral("Send a fax");
    case ContactAction::Mail: return QStringLiteral("Write a mail");
    case ContactAction::Web: return QStringLiteral("Open the web site");
    case ContactAction::Icq: return QStringLiteral("Open the ICQ page");
    }
    return {};
}

QString ActionGlyph(ContactAction action)
{
    switch (action) {
    case ContactAction::Dial: return QStringLiteral("\u260E");
    case ContactAction::Fax: return QStringLiteral("\u213B");  // the facsimile sign; common fonts carry it
    case ContactAction::Mail: return QStringLiteral("@");
    case ContactAction::Web:
    case ContactAction::Icq: return QStringLiteral("\u2197");
    }
    return {};
}

// One character without a Windows-1252 form makes the whole result empty, so callers then see the
// same as for an empty editor.
std::string ToStored(const QString& text)
{
    return Utf8ToWin1252(text.toStdString()).value_or(std::string());
}

QString FromStored(const std::string& text)
{
    return QString::fromStdString(Win1252ToUtf8(text));
}

} // namespace

QToolButton* CreateContactActionButton(const ContactActionButton& row, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(row.Button));
    button->setAutoRaise(true);
    // A click leaves the keyboard focus where it was, for example in the editor being typed in.
    button->setFocusPolicy(Qt::NoFocus);
    button->setText(ActionGlyph(row.Action));
    button->setToolTip(ActionToolTip(row.Action));
    return button;
}

// A refused scheme and a failed openUrl both return false, so the caller shows one kind of message
// for either. A file URL, for example, never reaches the desktop through here.
bool OpenCheckedUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("mailto"))
        return QDesktopServices::openUrl(url);
    return false;
}

QString LinkNotOpenedText(const QUrl& url)
{
    if (url.isLocalFile())
        return UiQText(kTxtLinkFileNotOpened, {QDir::toNativeSeparators(url.toLocalFile())});
    // The path of a mailto URL is the bare recipient, without the scheme or a "?subject=" part, so
    // the message shows just the address.
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
        return UiQText(kTxtLinkNoMailProgram, {url.path()});
    return UiQText(kTxtLinkNoBrowser, {url.toDisplayString()});
}

ContactActions::ContactActions(QWidget* root, QObject* parent)
    : QObject(parent), root_(root)
{
    // These are defaults only: the owner may assign other functions to OnOpenUrl and OnRefused, or
    // empty ones, which Open skips.
    OnOpenUrl = [this](const QUrl& url) {
        if (!OpenCheckedUrl(url))
            PlainMessageBox(root_, QMessageBox::Information, QStringLiteral("Vellichorum"), LinkNotOpenedText(url));
    };
    OnRefused = [this](const QString& address) {
        PlainMessageBox(root_, QMessageBox::Information, QStringLiteral("Vellichorum"),
                        UiQText(kTxtAddressRefused, {address}));
    };
}

void ContactActions::Bind()
{
    // root_ is a QPointer and turns null when the widget is destroyed, so a late call ends here
    // instead of using a dead widget.
    if (!root_)
        return;
    for (const ContactActionButton& row : kContactActionButtons) {
        auto* button = root_->findChild<QAbstractButton*>(QString::fromLatin1(row.Button));
        if (!button)
            continue;
        button->disconnect(this);  // binding twice must not run a button twice
        // Capturing the row by reference is sound because the table has static lifetime and
        // outlasts the connection.
        connect(button, &QAbstractButton::clicked, this, [this, &row] { Run(row); });
    }
    UpdateButtonStates();
}

void ContactActions::SetDialHandler(std::function<void(int)> handler)
{
    // Passing an empty function takes the handler away again, and the update below disables the
    // dial buttons.
    onDial_ = std::move(handler);
    UpdateButtonStates();
}

void ContactActions::SetFaxHandler(std::function<void(const std::string&)> handler)
{
    onFax_ = std::move(handler);
    UpdateButtonStates();
}

// Dial and fax need a handler from outside, so their buttons follow whether one is set. Mail, web
// and ICQ work through OnOpenUrl and stay enabled. Buttons not found below the root are skipped,
// so this may run before they exist; Bind sets the states again.
void ContactActions::UpdateButtonStates()
{
    if (!root_)
        return;
    for (const ContactActionButton& row : kContactActionButtons) {
        auto* button = root_->findChild<QAbstractButton*>(QString::fromLatin1(row.Button));
        if (!button)
            continue;
        if (row.Action == ContactAction::Dial)
            button->setEnabled(static_cast<bool>(onDial_));
        else if (row.Action == ContactAction::Fax)
            button->setEnabled(static_cast<bool>(onFax_));
        else
            button->setEnabled(true);
    }
}

void ContactActions::Run(const ContactActionButton& row)
{
    switch (row.Action) {
    case ContactAction::Dial:
        // Like the toolbar's dial command, the dialog also opens for an empty field.
        dialFieldSelector_ = row.DialSelector;
        // The selector is stored before the call, so a handler that asks DialFieldSelector already
        // gets the new value.
        if (onDial_)
            onDial_(row.DialSelector);
        break;
    case ContactAction::Fax: {
        const std::string number = EditorText(row.Editor);
        // Unlike dialling, faxing needs a number: an empty editor makes the click do nothing.
        if (!number.empty() && onFax_)
            onFax_(number);
        break;
    }
    case ContactAction::Mail: OpenMail(EditorText(row.Editor)); break;
    case ContactAction::Web: OpenWeb(EditorText(row.Editor)); break;
    case ContactAction::Icq: OpenIcq(EditorText(row.Editor)); break;
    }
}

// Ends the mail, web and ICQ paths. An empty optional means that no URL could be made from the
// address; only then is the original text used, converted back for the message.
void ContactActions::Open(const std::optional<QUrl>& url, const std::string& address)
{
    if (url) {
        if (OnOpenUrl)
            OnOpenUrl(*url);
    } else if (OnRefused) {
        OnRefused(FromStored(address));
    }
}

void ContactActions::OpenWeb(const std::string& address)
{
    // The search also yields npos for an empty string, so empty and blank-only text both return
    // without a refusal message.
    if (address.find_first_not_of(" \t") == std::string::npos)
        return;  // nothing typed: nothing to open
    Open(WebUrl(address), address);
}

// There is no blank check as in OpenWeb and OpenIcq: an empty address goes to MailUrl too, and its
// result decides between opening and refusing.
void ContactActions::OpenMail(const std::string& address)
{
    Open(MailUrl(address), address);
}

void ContactActions::OpenIcq(const std::string& number)
{
    if (number.find_first_not_of(" \t") == std::string::npos)
        return;
    Open(IcqUrl(number), number);
}

// Tries the three editor classes in turn, since findChild matches both the name and the type. A
// missing editor gives the same empty string as an empty one, so callers need no separate case.
std::string ContactActions::EditorText(const char* objectName) const
{
    if (!root_)
        return {};
    const QString name = QString::fromLatin1(objectName);
    QString text;
    if (auto* edit = root_->findChild<QLineEdit*>(name)) {
        text = edit->text();
    } else if (auto* memo = root_->findChild<QPlainTextEdit*>(name)) {
        text = memo->toPlainText();
    } else if (auto* rich = root_->findChild<QTextEdit*>(name)) {
        text = rich->toPlainText();
    } else {
        return {};
    }
    // Existing CR LF pairs are reduced to LF first; otherwise the next step would turn them into
    // CR CR LF. "A\nB" and "A\r\nB" both end as "A\r\nB".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return ToStored(text);
}

// Takes a fresh snapshot on each call. The two street fields come from memos and can hold several
// lines parted by CR LF; an editor that is not found leaves its field empty.
AddressCopyFields ContactActions::AddressFields() const
{
    AddressCopyFields f;
    f.Title = EditorText("FlatEdit3");
    f.FirstName = EditorText("FlatEdit1");
    f.Surname = EditorText("FlatEdit2");
    f.Street = EditorText("FlatMemo1");
    f.PostalCode = EditorText("FlatEdit5");
    f.City = EditorText("FlatEdit4");
    f.State = EditorText("FlatEdit6");
    f.Country = EditorText("FlatEdit7");
    f.Company = EditorText("FlatEdit27");
    f.CompanyStreet = EditorText("FlatMemo3");
    f.CompanyPostalCode = EditorText("FlatEdit30");
    f.CompanyCity = EditorText("FlatEdit29");
    f.CompanyState = EditorText("FlatEdit31");
    f.CompanyCountry = EditorText("FlatEdit32");
    return f;
}

namespace {

// Tool window with a label, a combo box and a row of buttons at the bottom.
QHBoxLayout* BuildChoiceWindow(QDialog* window, const QString& caption, QLabel* label, QComboBox* combo)
{
    window->setWindowTitle(caption);
    window->setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    combo->setObjectName(QStringLiteral("ComboBox1"));
    combo->setMinimumWidth(260);
    // Giving the layout its window here makes the window the parent of all widgets added later, so
    // the label, combo and buttons created without a parent are deleted with it.
    auto* layout = new QVBoxLayout(window);
    if (label) {
        label->setObjectName(QStringLiteral("Label1"));
        NameAfterLabel(label, combo);
        layout->addWidget(label);
    }
    layout->addWidget(combo);
    auto* buttons = new QHBoxLayout;
    // The stretch comes before any button, which pushes the buttons to the right edge. The row is
    // returned empty for the caller to fill.
    buttons->addStretch();
    layout->addLayout(buttons);
    return buttons;
}

QPushButton* AddButton(QHBoxLayout* row, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption);
    button->setObjectName(QString::fromLatin1(name));
    row->addWidget(button);
    return button;
}

} // namespace

TFAddressChoice::TFAddressChoice(ContactActions& actions, QWidget* owner, const char* objectName,
                                 const QString& caption, const QString& label,
                                 std::vector<const char*> editors, bool okFirst)
    : QDialog(owner), actions_(actions), editors_(std::move(editors))
{
    setObjectName(QString::fromLatin1(objectName));
    Label1 = new QLabel(label);
    ComboBox1 = new QComboBox;
    // Being editable, the combo also accepts an address that is in none of the editors.
    ComboBox1->setEditable(true);
    QHBoxLayout* row = BuildChoiceWindow(this, caption, Label1, ComboBox1);
    // Buttons stand in the order they are added, so exactly one of the two okFirst tests creates
    // Ok, either before or after Cancel. TFmail passes true and gets Ok, Cancel; TFWeb passes
    // false and gets Cancel, Ok.
    if (okFirst) CorelButton2 = AddButton(row, "CorelButton2", QStringLiteral("Ok"));
    CorelButton1 = AddButton(row, "CorelButton1", QStringLiteral("Cancel"));
    if (!okFirst) CorelButton2 = AddButton(row, "CorelButton2", QStringLiteral("Ok"));
    CorelButton2->setDefault(true);
    connect(CorelButton1, &QPushButton::clicked, this, &QDialog::reject);
    connect(CorelButton2, &QPushButton::clicked, this, &TFAddressChoice::CorelButton2Click);
}

void TFAddressChoice::showEvent(QShowEvent* event)
{
    // Filling the list on showing, not in the constructor, lets a reused window offer the
    // addresses of the contact now on the page.
    FormShow();
    QDialog::showEvent(event);
}

void TFAddressChoice::FormShow()
{
    // The old items must go first, or each showing would add to them. Empty editors are left out:
    // with three web editors and the second one empty, the list holds two items. The first is
    // preselected, and with no items the index is -1.
    ComboBox1->clear();
    for (const char* editor : editors_)
        if (const std::string text = actions_.EditorText(editor); !text.empty()) ComboBox1->addItem(FromStored(text));
    ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
}

// Reads the text of the edit field and not the selected item, so a typed or altered address
// counts. It is converted to the same byte form that EditorText returns.
void TFAddressChoice::CorelButton2Click() { Choose(ToStored(ComboBox1->currentText())); }

TFWeb::TFWeb(ContactActions& actions, QWidget* owner)
    : TFAddressChoice(actions, owner, "FWeb", QStringLiteral("Open Web page"), QStringLiteral("Choose Web site : "),
                      {"FlatEdit16", "FlatEdit17", "FlatEdit36"}, false)
{
}

// The window closes whatever came of the address, even when it was blank or refused.
void TFWeb::Choose(const std::string& address)
{
    actions_.OpenWeb(address);
    accept();
}

TFmail::TFmail(ContactActions& actions, QWidget* owner)
    : TFAddressChoice(actions, owner, "Fmail", QStringLiteral("Mail to..."), QStringLiteral("Choose an E mail : "),
                      {"FlatEdit15", "FlatEdit18", "FlatEdit19", "FlatEdit35", "FlatEdit42", "FlatEdit43"}, true)
{
}

void TFmail::Choose(const std::string& address)
{
    // The window stays open so that several addresses can be written to in turn.
    actions_.OpenMail(address);
}

TFPasteCopy::TFPasteCopy(ContactActions& actions, QWidget* owner) : QDialog(owner), actions_(actions)
{
    setObjectName(QStringLiteral("FPasteCopy"));
    ComboBox1 = new QComboBox;
    // CorelButton1Click goes by position, not by text: item 0 must stay the personal address and
    // item 1 the professional one, while the captions may change freely.
    ComboBox1->addItems({QStringLiteral("Personnal address"), QStringLiteral("Proffessional address")});
    QHBoxLayout* row = BuildChoiceWindow(this, QStringLiteral("Copy"), nullptr, ComboBox1);
    CorelButton1 = AddButton(row, "CorelButton1", QStringLiteral("Ok"));
    CorelButton1->setDefault(true);
    connect(CorelButton1, &QPushButton::clicked, this, &TFPasteCopy::CorelButton1Click);
}

void TFPasteCopy::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TFPasteCopy::FormShow()
{
    // The prompt is set at each showing, so a CopyAddressFirstItem changed after construction
    // still appears. The combo shows it only while nothing is selected, hence the index of -1,
    // which also drops the choice made last time.
    ComboBox1->setPlaceholderText(CopyAddressFirstItem);
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setFocus();
}

void TFPasteCopy::CorelButton1Click()
{
    const int item = ComboBox1->currentIndex();
    // An index of -1, when Ok is pressed without a choice, becomes None.
    const AddressChoice choice = item == 0   ? AddressChoice::Personal
                                 : item == 1 ? AddressChoice::Professional
                                             : AddressChoice::None;
    QClipboard* clipboard = QApplication::clipboard();
    // The clipboard is emptied whatever the choice, so its former content is gone even for None.
    clipboard->clear();
    clipboard->setText(FromStored(CopyAddressText(actions_.AddressFields(), choice)));
    accept();
}

} // namespace vl
