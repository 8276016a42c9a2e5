/*
 * Runs a phone call through the modem or TAPI from a modal dialog and collects the numbers it
 * offers from another form's fields. Opening the dialog holds the fax line and switches fax
 * monitoring off; Finish hangs up and gives both back. In between, state_ goes from Idle to
 * Dialing when the dial succeeds, to InCall once the user clicks "Ok", and back to Idle through
 * EndCall. The buttons are shown, hidden and enabled in step with that state. Texts are kept as
 * Windows-1252 bytes and converted only at the widgets.
 */
#include "comm/gui/DialDialog.h"

#include "comm/CallLog.h"
#include "comm/TelComPort.h"
#include "core/Language.h"
#include "core/TextCodec.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace vl {

// A QPointer turns null when its dialog is destroyed, so it cannot dangle.
QPointer<TFdial> Fdial;

namespace {

// Both strings are object names searched for at run time. Renaming a widget on the form breaks no
// build; its number just no longer appears in the list.
struct DialField {
    const char* Editor;
    const char* Label;
};

// Selectors 1..15.
constexpr std::array<DialField, 15> kDialFields = {{
    {"FlatEdit8", "Label8"},    // 1 Personal:
    {"FlatEdit9", "Label9"},    // 2 Personal2:
    {"FlatEdit40", "Label46"},  // 3 Personal3:
    {"FlatEdit10", "Label10"},  // 4 Fax:
    {"FlatEdit11", "Label11"},  // 5 Work:
    {"FlatEdit12", "Label12"},  // 6 Mobile:
    {"FlatEdit13", "Label13"},  // 7 Pager:
    {"FlatEdit33", "Label33"},  // 8 Company phone:
    {"FlatEdit20", "Label20"},  // 9 Office phone:
    {"FlatEdit23", "Label22"},  // 10 Assitant Phone:
    {"FlatEdit25", "Label24"},  // 11 Mobile: (the company's)
    {"FlatEdit34", "Label34"},  // 12 Company Fax:
    {"FlatEdit21", "Label21"},  // 13 Office Fax:
    {"FlatEdit24", "Label23"},  // 14 Assistant  Fax:
    {"FlatEdit26", "Label25"},  // 15 Telex
}};

// The voice numbers offered by selector 0. The fax fields 4 and 12 to 14 and the telex field 15
// are left out.
constexpr int kVoiceSelectors[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11};

// Text that cannot be converted to Windows-1252 becomes an empty string, which callers treat like
// an empty field.
std::string Stored(const QString& text) { return Utf8ToWin1252(text.toStdString()).value_or(std::string()); }

QString Shown(const std::string& text) { return Win1252ToQString(text); }

// QLineEdit and QLabel each have text() but share no base class that declares it, hence the
// template. A null root or a missing child gives an empty string.
template <typename W>
std::string ChildText(const QWidget* root, const char* name) {
    const W* w = root ? root->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    return w ? Stored(w->text()) : std::string();
}

// The selector must be 1 to 15, as it is used as an index without a check. An entry's text is the
// label padded to 16 characters plus the number, so "Fax:" is followed by 12 spaces. Fields
// without a number add no entry.
void AddField(std::vector<DialEntry>& out, const QWidget* root, int selector) {
    const DialField& f = kDialFields[static_cast<size_t>(selector - 1)];
    const std::string number = ChildText<QLineEdit>(root, f.Editor);
    if (number.empty()) return;
    out.push_back({PadRight(ChildText<QLabel>(root, f.Label), 16) + number, number});
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Without this, QDialog would make the buttons auto-default, and Enter in the number field
    // could click one of them.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Width counts bytes, which equal characters in Windows-1252. Longer text is returned whole, not
// cut, so its number then starts further right.
std::string PadRight(const std::string& text, size_t width, char fill) {
    if (text.size() >= width) return text;
    return text + std::string(width - text.size(), fill);
}

// Selector 0 gathers the voice numbers, 1 to 15 take a single field, and 16 splits a logged line.
// Any other selector gives an empty list. A logged line of 16 characters or fewer still yields an
// entry, but with an empty number.
std::vector<DialEntry> DialEntriesFor(int32_t selector, const QWidget* root, const std::string& historyLine) {
    std::vector<DialEntry> entries;
    if (selector == 0) {
        for (int s : kVoiceSelectors) AddField(entries, root, s);
    } else if (selector >= 1 && selector <= 15) {
        AddField(entries, root, selector);
    } else if (selector == 16) {
        // The logged line: the label padded to 16 characters, then the number.
        entries.push_back({historyLine, historyLine.size() > 16 ? historyLine.substr(16) : std::string()});
    }
    return entries;
}

TFdial::TFdial(QWidget* owner, DialSetup setup) : QDialog(owner), setup_(std::move(setup)) {
    setObjectName("Fdial");
    setWindowTitle(QStringLiteral("Dial.."));
    setModal(true);

    Label1 = MakeLabel(this, "Label1", QStringLiteral("Number to dial : "));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::TypeWriter);
    ComboBox1->setFont(courier);
    ComboBox1->setMinimumContentsLength(32);
    Label2 = MakeLabel(this, "Label2", QStringLiteral("Started : "));
    Label3 = MakeLabel(this, "Label3", QStringLiteral("Duration : "));
    Label2->setEnabled(false);
    Label3->setEnabled(false);
    Label4 = MakeLabel(this, "Label4", QString());
    Label5 = MakeLabel(this, "Label5", QString());
    LUse = MakeLabel(this, "LUse", QStringLiteral("Wait for ring, then lift receiver and click Ok"));
    LUse->setVisible(false);
    CorelButton1 = MakeButton(this, "CorelButton1", QStringLiteral("Dial...."));
    CorelButton2 = MakeButton(this, "CorelButton2", QStringLiteral("Close"));
    CorelButton3 = MakeButton(this, "CorelButton3", QStringLiteral("Ok"));
    CorelButton4 = MakeButton(this, "CorelButton4", QStringLiteral("Hang on"));
    CorelButton3->setVisible(false);
    CorelButton3->setEnabled(false);
    CorelButton4->setVisible(false);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Label4, 1, 1);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(Label5, 2, 1);
    // "Ok" stands in the place of "Dial....", "Hang on" in the place of "Close".
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CorelButton1);
    buttons->addWidget(CorelButton3);
    buttons->addWidget(CorelButton2);
    buttons->addWidget(CorelButton4);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(LUse);
    layout->addLayout(buttons);

    connect(CorelButton1, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { CorelButton1Click(); }); });
    connect(CorelButton2, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { CorelButton2Click(); }); });
    connect(CorelButton3, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { CorelButton3Click(); }); });
    connect(CorelButton4, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { CorelButton4Click(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    // The fax server leaves the line to the call: no sending while the dialog is
    // open, and monitoring off so that the dialer can open the port.
    if (setup_.FaxLine.HoldLine) {
        // lineHeld_ remembers that the hold was taken, so that Finish releases it once and only in
        // that case.
        setup_.FaxLine.HoldLine(true);
        lineHeld_ = true;
    }
    // The earlier setting is kept because Finish turns monitoring back on only if it was on when
    // the dialog opened.
    savedMonitoring_ = setup_.FaxLine.MonitorIncoming && setup_.FaxLine.MonitorIncoming();
    if (savedMonitoring_ && setup_.FaxLine.SetMonitorIncoming) {
        // Dialing stays blocked while the server may still own the port. The button is enabled
        // again here only if switching monitoring off succeeded.
        CorelButton1->setEnabled(false);
        WaitCursor wait;
        // The server closes its port before it returns: the dialer may use it then.
        if (RunGuarded(this, [this] { setup_.FaxLine.SetMonitorIncoming(false); })) CorelButton1->setEnabled(true);
    }
}

TFdial::~TFdial() {
    // Covers a dialog that is deleted without having been closed. After a normal close this does
    // nothing, because finished_ is already set.
    Finish();
    if (Fdial == this) Fdial = nullptr;
}

void TFdial::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt sends a show event each time the window reappears; filling the list again would discard
    // the number the user has picked or typed.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

TDateTime TFdial::Clock() const { return Now ? Now() : vl::Now(); }

void TFdial::FormShow() {
    ComboBox1->clear();
    // The bare number travels as item data, since the visible text also contains the padded label.
    for (const DialEntry& e : setup_.Entries)
        ComboBox1->addItem(Shown(e.Text), QByteArray::fromStdString(e.Number));
    if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
    // Every port number goes through the device map (COM5 and up too).
    Dialer1.ComPort = setup_.ModemPort >= 0 ? setup_.ModemPort : dpCOM1;
    // A DialingMode other than 0 (pulse) or 1 (tone) leaves the dialer's existing command in
    // place.
    if (setup_.DialingMode == 0) Dialer1.DialCommand = "ATDP";
    else if (setup_.DialingMode == 1) Dialer1.DialCommand = "ATDT";
    Dialer1.Mode = setup_.DialingMethod == 1 ? mTapi : mDirect;
}

// Typing into an editable combo box can leave the current index on the old item, so the text is
// compared as well. An untouched entry yields its stored number; edited text is dialed as it was
// typed.
std::string TFdial::NumberToDial() const {
    const int index = ComboBox1->currentIndex();
    const QString text = ComboBox1->currentText();
    if (index >= 0 && ComboBox1->itemText(index) == text)
        return ComboBox1->itemData(index).toByteArray().toStdString();
    return Stored(text);
}

// Shows the call as started before dialing and undoes that if the dial fails. In direct mode two
// conditions must hold before the port is used: a modem has been chosen and no fax call occupies
// it.
void TFdial::CorelButton1Click() {
    Timer1->start();
    Label2->setEnabled(true);
    Label3->setEnabled(true);
    LUse->setVisible(true);
    start_ = Clock();
    Label4->setText(Shown(DateToStr(start_) + " " + TimeToStr(start_)));
    Dialer1.NumberToDial = NumberToDial();
    std::string result;
    // AT commands need the modem's port: without one chosen nothing is written
    // to a port that may hold no modem, and the dial says the port did not open.
    if (Dialer1.Mode == mDirect && !setup_.ModemChosen && setup_.ChooseModemPort) {
        // A negative port means none was chosen. A valid one is kept in setup_, so another attempt
        // in this dialog does not ask again.
        const int32_t port = setup_.ChooseModemPort();
        if (port >= 0) {
            setup_.ModemChosen = true;
            setup_.ModemPort = port;
            Dialer1.ComPort = port;
        }
    }
    // A fax call has the modem: nothing is written to it, and the user is told
    // to wait for the fax rather than that some program holds the port.
    const bool busyWithFax = Dialer1.Mode == mDirect && setup_.ModemChosen && setup_.FaxLine.BusyWithFax &&
                             setup_.FaxLine.BusyWithFax();
    // Sets the dialer's own failure text without calling Dial, so the port is left alone and the
    // common failure path below handles the message.
    if (Dialer1.Mode == mDirect && (!setup_.ModemChosen || busyWithFax)) result = "COMOPENERROR";
    else Dialer1.Dial(result);
    if (result == "OK" || result == "TapiConnected") {
        CorelButton1->setEnabled(false);
        // Only dialing method 0 has the "Ok" step, in which the user lifts the receiver and the
        // modem then drops off the line.
        if (setup_.DialingMethod == 0) {
            CorelButton1->setVisible(false);
            CorelButton3->setVisible(true);
            CorelButton3->setEnabled(true);
        }
        state_ = State::Dialing;
        return;
    }
    // Failure path: the timer, labels and hint go back to how they were, so the user can dial
    // again.
    Timer1->stop();
    Label2->setEnabled(false);
    Label3->setEnabled(false);
    Label4->clear();
    Label5->clear();
    ShowDialResult(result, busyWithFax);
    LUse->setVisible(false);
    state_ = State::Idle;
}

// Maps the result text to a message number. Results outside the list, "OK" among them, show
// nothing, so callers may pass any outcome.
void TFdial::ShowDialResult(const std::string& result, bool busyWithFax) {
    int n = 0;
    if (result == "COMOPENERROR") n = 1;
    else if (result == "DIALERROR") n = 2;
    else if (result == "TapiNotAvailable") n = 3;
    else if (result == "TapiFull") n = 4;
    else if (result == "TapiInvalidAddress") n = 5;
    if (!n) return;
    QString text = Shown(Texts().Message(n));
    if (n == 1 && busyWithFax) {
        // ComPort counts from 0 while port names count from 1, so ComPort 2 is shown as COM3.
        const std::string port = TTelCustomComPort::PortNameWithDevice(Dialer1.ComPort + 1, Dialer1.Device());
        text += QLatin1Char('\n') + UiQText(kTxtDialModemBusyWithFax, {QString::fromStdString(port)});
    } else if (n == 1 && Dialer1.Mode == mDirect && setup_.ModemChosen && Dialer1.PortError != 0) {
        // The modem's port that did not open: which one and why, as the fax messages say it.
        const std::string port = TTelCustomComPort::PortNameWithDevice(Dialer1.ComPort + 1, Dialer1.PortDevice);
        const std::string reason = FaxErrorText(setup_.Language, static_cast<int16_t>(Dialer1.PortError));
        text += QLatin1Char('\n') + UiQText(kTxtDialModemUnavailable, {QString::fromStdString(port), Shown(reason)});
    }
    ShowMessageBox(this, text);
}

void TFdial::Timer1Timer() { Label5->setText(Shown(TimeToStr(Clock() - start_))); }

// Runs once the user has lifted the receiver. "Hang on" replaces "Close" for the length of the
// call, and Timer1 keeps running so that the duration goes on counting.
void TFdial::CorelButton3Click() {
    // The modem leaves the line to the handset.
    std::string result;
    Dialer1.HangUp(result);
    LUse->setVisible(false);
    CorelButton3->setVisible(false);
    CorelButton3->setEnabled(false);
    CorelButton1->setVisible(true);
    CorelButton1->setEnabled(false);
    CorelButton4->setVisible(true);
    CorelButton2->setVisible(false);
    state_ = State::InCall;
    // A modem that did not take the hang-up still holds the line: say so.
    ShowDialResult(result);
}

void TFdial::CorelButton4Click() {
    // Label2 is enabled from the start of dialing until EndCall, so it serves as the sign that a
    // call is being timed. Without a phone book file there is no log to write to.
    if (Label2->isEnabled() && !setup_.PhoneBookFileName.empty()) {
        TLog call;
        call.FirstName = setup_.FirstName;
        call.Surname = setup_.Surname;
        // This is the whole visible line. For a picked entry it holds the padded label and the
        // number, the layout that selector 16 splits again at character 16.
        call.PhoneNumber = Stored(ComboBox1->currentText());
        call.Start = start_;
        call.Duration = Clock() - start_;
        // Throws on a file error: the dialog stays in the call, the modem untouched.
        AppendCallLog(CallLogFileName(setup_.PhoneBookFileName), call);
    }
    std::string result;
    Dialer1.ResetModem(result);
    CorelButton4->setVisible(false);
    CorelButton2->setVisible(true);
    EndCall();
}

// Restores the idle look, except for "Close" and "Hang on", which CorelButton4Click swaps back
// itself.
void TFdial::EndCall() {
    Timer1->stop();
    Label2->setEnabled(false);
    Label3->setEnabled(false);
    Label4->clear();
    Label5->clear();
    CorelButton3->setVisible(false);
    CorelButton3->setEnabled(false);
    CorelButton1->setVisible(true);
    CorelButton1->setEnabled(true);
    state_ = State::Idle;
}

// EndCall only resets the display and the state; hanging up happens in Finish, which close()
// reaches through done().
void TFdial::CorelButton2Click() {
    EndCall();
    close();
}

// Accepting, rejecting and closing a visible dialog all lead here, so the line is given back
// whichever way the user leaves.
void TFdial::done(int result) {
    Finish();
    QDialog::done(result);
}

// The order matters: the modem is hung up before monitoring returns, because the fax server needs
// the port, and the hold on sending is released last.
void TFdial::Finish() {
    if (finished_) return;
    // Set before any work, because the message box below processes events and could lead back into
    // this method.
    finished_ = true;
    LUse->setVisible(false);
    // Read before the state is reset below; a failed hang-up is reported only if a call was still
    // in progress.
    const bool callUp = state_ != State::Idle;
    std::string result;
    // No modem chosen: no port is touched.
    if (Dialer1.Mode != mDirect || setup_.ModemChosen) Dialer1.HangUp(result);
    if (callUp && Dialer1.Mode == mDirect) ShowDialResult(result);
    Timer1->stop();
    state_ = State::Idle;
    if (savedMonitoring_ && setup_.FaxLine.SetMonitorIncoming) {
        WaitCursor wait;
        // Errors are shown over the parent, as this dialog is closing or already being destroyed.
        RunGuarded(parentWidget(), [this] { setup_.FaxLine.SetMonitorIncoming(true); });
    }
    if (lineHeld_) {
        lineHeld_ = false;
        setup_.FaxLine.HoldLine(false);
    }
}

} // namespace vl
