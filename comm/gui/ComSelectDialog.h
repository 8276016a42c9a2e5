#pragma once
// "Select Port": asks for a serial port when the configured one is not valid.
// Each entry reads "COMn"; the device it stands for is shown below the list.
#include "comm/SerialPortList.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QLabel;

namespace vl {

class Registry;

// Why the window opens: a port that is not valid (the port's own prompt) or the
// user choosing the modem's port.
enum class TComSelectUse { InvalidPort, ChooseModem };

class TComSelectForm : public QDialog {
    Q_OBJECT
public:
    // Lists the ports that exist. For an invalid port the first one is selected and
    // the window says the configured port is not valid; for choosing the modem it
    // asks for the modem's port and stands on currentPort (the modem's port, 0 for
    // none, else on the first), listed marked missing when its device is not there.
    explicit TComSelectForm(const Registry& registry, QWidget* parent = nullptr, const std::string& devRoot = "/dev",
                            TComSelectUse use = TComSelectUse::InvalidPort, int currentPort = 0);
    // The number after "COM" of the chosen entry; 0 when the list is empty.
    int SelectedPortNumber() const;
    const TSerialPortEntry* SelectedEntry() const;
    int PortCount() const { return static_cast<int>(ports_.size()); }

    // Shows the dialog; "OK" on a port records it as the modem's port and gives its
    // number, anything else 0.
    static int Ask(Registry& registry, QWidget* parent = nullptr, const std::string& devRoot = "/dev");

private:
    void ShowDevice(int index);

    std::vector<TSerialPortEntry> ports_;
    int missingPort_ = 0;  // the modem's port, listed though its device is not there
    QComboBox* combo_ = nullptr;
    QLabel* device_ = nullptr;
};

} // namespace vl
