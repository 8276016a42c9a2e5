#pragma once
// TFdial, the dial dialog: the user picks one of a contact's numbers, dials it,
// follows the call's start and duration and ends it; "Hang on" appends the call
// to the book's call log. While the dialog is open the fax server neither
// monitors the modem's port nor starts a send session on it.
//
// States: idle ("Dial...." and "Close"), dialing ("Ok" in place of "Dial....";
// direct mode only) and in call ("Hang on" in place of "Close").
#include "comm/Dialer.h"
#include "core/DateTime.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace vl {

// One line of the number list: the text shown (the field's label padded to 16
// characters, then the number) and the number it dials. Windows-1252.
struct DialEntry {
    std::string Text;
    std::string Number;
    bool operator==(const DialEntry&) const = default;
};

// Text extended with fill characters up to width (a longer text stays as it is).
std::string PadRight(const std::string& text, size_t width, char fill = ' ');

// The entries a selector offers from the detail editors and their labels found
// below root, as the user sees them: 0 every voice number (1, 2, 3, 5..11),
// 1..15 one field each, 16 the history row's line (added even when empty, its
// number being the line less its first 16 characters); empty numbers and other
// selectors give nothing.
std::vector<DialEntry> DialEntriesFor(int32_t selector, const QWidget* root, const std::string& historyLine = {});

// The fax server as the dial dialog uses it; any member may be empty.
struct FaxLineHook {
    std::function<bool()> MonitorIncoming;
    // May throw the serial layer's exceptions.
    std::function<void(bool)> SetMonitorIncoming;
    // Holds (true) or releases (false) the line against the server's sending.
    std::function<void(bool)> HoldLine;
    // Whether the server is in a fax call (sending, or receiving one): its
    // port is its own until the call is over.
    std::function<bool()> BusyWithFax;
};

struct DialSetup {
    std::vector<DialEntry> Entries;
    // The settings the main window holds.
    int32_t ModemPort = 0;      // 0-based
    // Whether a modem's port is chosen; when it is not, a direct dial asks
    // ChooseModemPort (the 0-based port, or -1 when none was chosen) and does
    // not dial without one.
    bool ModemChosen = true;
    std::function<int32_t()> ChooseModemPort;
    // The interface language, in which a port that does not open says why.
    std::string Language = "English";
    int32_t DialingMode = 1;    // 0 pulse, 1 tone
    int32_t DialingMethod = 0;  // 0 AT commands, 1 desktop telephony
    std::string PhoneBookFileName;
    // Whom a call is logged for.
    std::string FirstName;
    std::string Surname;
    FaxLineHook FaxLine;
};

class TFdial : public QDialog {
    Q_OBJECT
public:
    enum class State { Idle, Dialing, InCall };

    TFdial(QWidget* owner, DialSetup setup);
    ~TFdial() override;

    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* LUse = nullptr;
    QPushButton* CorelButton1 = nullptr;  // "Dial...."
    QPushButton* CorelButton2 = nullptr;  // "Close"
    QPushButton* CorelButton3 = nullptr;  // "Ok"
    QPushButton* CorelButton4 = nullptr;  // "Hang on"
    QTimer* Timer1 = nullptr;
    // Configured from the settings when the dialog is shown; its device map and
    // "tel:" opener may be set by the caller before.
    TDialer Dialer1;
    // The clock; Now() when empty.
    std::function<TDateTime()> Now;

    State CurrentState() const { return state_; }
    TDateTime CallStart() const { return start_; }
    // The number "Dial...." dials now: the chosen entry's number, or the text as
    // typed when the user edited the line.
    std::string NumberToDial() const;

    void FormShow();
    void CorelButton1Click();  // Dial....
    void CorelButton2Click();  // Close
    void CorelButton3Click();  // Ok
    void CorelButton4Click();  // Hang on
    void Timer1Timer();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDateTime Clock() const;
    void EndCall();
    // busyWithFax: the port did not open because the fax server's call holds it.
    void ShowDialResult(const std::string& result, bool busyWithFax = false);
    void Finish();

    DialSetup setup_;
    State state_ = State::Idle;
    TDateTime start_ = 0;
    bool shown_ = false;
    bool finished_ = false;
    bool savedMonitoring_ = false;
    bool lineHeld_ = false;
};

// The dial dialog while one is shown (the fax server's port-closed event looks
// for it); cleared when it is freed.
extern QPointer<TFdial> Fdial;

} // namespace vl
