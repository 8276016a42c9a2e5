/*
 * Builds the port selection window and gives back the chosen entry. The constructor takes the list
 * of serial ports, adds the modem's absent port where needed, and fills the combo box row by row
 * from that list. From then on a combo index is also an index into ports_, which both the device
 * label and the selection rely on. The form itself only reads the registry; Ask is the step that
 * records the choice.
 */
#include "comm/gui/ComSelectDialog.h"

#include "comm/TelComPort.h"
#include "core/Registry.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainFrame.h"
#include "core/gui/PlainText.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vl {

TComSelectForm::TComSelectForm(const Registry& registry, QWidget* parent, const std::string& devRoot, TComSelectUse use,
                               int currentPort)
    : QDialog(parent), ports_(ListSerialPorts(registry, devRoot)) {
    // The modem's own port is listed even when its device is gone (unplugged, not
    // yet there), marked missing: choosing the modem from its absence keeps it.
    const auto listed = [this](int number) {
        return std::any_of(ports_.begin(), ports_.end(), [number](const TSerialPortEntry& p) { return p.Number == number; });
    };
    if (use == TComSelectUse::ChooseModem && currentPort > 0 && !listed(currentPort)) {
        // An absent port counts as mapped when the registry still holds a non-empty device name
        // for it.
        const bool mapped =
            !registry.ReadString(kSerialCommKey, TTelCustomComPort::PortName(currentPort)).value_or("").empty();
        const TSerialPortEntry modem{currentPort, ComPortDevice(registry, currentPort), mapped};
        // Inserting before the first higher number keeps an ascending list ascending: COM3 goes
        // between COM1 and COM5, or to the end when no number is higher.
        ports_.insert(std::find_if(ports_.begin(), ports_.end(),
                                   [currentPort](const TSerialPortEntry& p) { return p.Number > currentPort; }),
                      modem);
        missingPort_ = currentPort;
    }
    setObjectName("ComSelectForm");
    setWindowTitle("Select Port");
    auto* layout = new QVBoxLayout(this);
    auto* label1 = new QLabel("The configured serial port is not valid.", this);
    label1->setObjectName("Label1");
    auto* label2 = new QLabel("Please choose another port.", this);
    label2->setObjectName("Label2");
    combo_ = new QComboBox(this);
    combo_->setObjectName("PortComboBox");
    combo_->setEditable(false);
    // Rows must be added in the order of ports_, without skipping or sorting, or SelectedEntry
    // would return another port than the one shown.
    for (const auto& p : ports_) {
        const QString name = QString::fromStdString(TTelCustomComPort::PortName(p.Number));
        combo_->addItem(p.Number == missingPort_ ? UiQText(kTxtModemPortMissing, {name}) : name);
    }
    device_ = PlainLabel(new QLabel(this));  // the system's device path, as written
    device_->setObjectName("DeviceLabel");
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName("OKBtn");
    auto* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("CancelBtn");
    // With no ports there is nothing to accept, so only Cancel stays available.
    ok->setEnabled(!ports_.empty());
    layout->addWidget(label1);
    layout->addWidget(label2);
    layout->addWidget(combo_);
    layout->addWidget(device_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int i) { ShowDevice(i); });
    // -1 means no selection, for an empty list. When choosing the modem, a currentPort of 0 or one
    // that is not found leaves the first row selected.
    int current = ports_.empty() ? -1 : 0;
    if (use == TComSelectUse::ChooseModem)
        for (size_t i = 0; i < ports_.size(); ++i)
            if (currentPort != 0 && ports_[i].Number == currentPort) current = static_cast<int>(i);
    combo_->setCurrentIndex(current);
    // The combo box selects its first row by itself while it is being filled, before the signal is
    // connected. Setting index 0 again emits no change, so the label has to be filled here.
    ShowDevice(combo_->currentIndex());
    // In the interface language of the program window it opens over (directly or
    // over one of its dialogs).
    for (QWidget* w = parent; w; w = w->parentWidget()) {
        if (auto* main = qobject_cast<TMainFrame*>(w)) {
            ApplyLanguage(this, main->Config().Language, "comselect");
            break;
        }
    }
    // Runs after ApplyLanguage, so this wording is the one that stays on the label.
    if (use == TComSelectUse::ChooseModem) {
        // Nothing is wrong with the port: the window asks for the modem's.
        label1->setText(UiQText(kTxtChooseModemPort));
        label2->hide();
    }
}

void TComSelectForm::ShowDevice(int index) {
    // An index of -1, as on an empty list, blanks the label.
    device_->setText(index >= 0 && index < PortCount() ? QString::fromStdString(ports_[static_cast<size_t>(index)].Device)
                                                       : QString());
}

int TComSelectForm::SelectedPortNumber() const {
    // The number after "COM" of the entry (whose text may carry the missing mark).
    const TSerialPortEntry* entry = SelectedEntry();
    return entry ? entry->Number : 0;
}

// The pointer refers into ports_ and is valid only while the form exists; callers that need the
// entry longer must copy it.
const TSerialPortEntry* TComSelectForm::SelectedEntry() const {
    const int i = combo_->currentIndex();
    return i >= 0 && i < PortCount() ? &ports_[static_cast<size_t>(i)] : nullptr;
}

int TComSelectForm::Ask(Registry& registry, QWidget* parent, const std::string& devRoot) {
    // Opens with the default use, so the window shows the text about a port that is not valid and
    // stands on the first row.
    TComSelectForm form(registry, parent, devRoot);
    if (form.exec() != QDialog::Accepted) return 0;
    const TSerialPortEntry* entry = form.SelectedEntry();
    if (!entry) return 0;  // "OK" on an empty list chooses nothing
    // Cancel and an empty selection have returned by now, so the registry changes only for an
    // accepted port.
    RecordModemPort(registry, *entry);
    return entry->Number;
}

} // namespace vl
