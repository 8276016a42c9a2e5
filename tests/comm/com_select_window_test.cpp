// "Select Port": the window lists the ports that exist under their COM numbers
// and names the device of the one chosen.
#include "QtTestApp.h"
#include "PortTree.h"
#include "comm/SerialPortList.h"
#include "comm/TelComPort.h"
#include "comm/gui/ComSelectDialog.h"
#include "core/Registry.h"
#include "support/PtyModem.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

namespace vl {
namespace {

using test::PortTree;
using test::PtyModem;

TEST(ComSelectWindow, ListsOnlyPortsThatExistAndNamesTheChosenDevice) {
    test::App();
    PtyModem a, b;
    // One of them held by a port: still listed.
    TTelComPort held;
    held.SetComNumber(7);
    held.SetDevicePathForTesting(a.SlavePath());
    held.SetTapiMode(tmOff);
    held.SetOpen(true);

    PortTree tree(a, b);
    const std::string& devRoot = tree.devRoot;
    Registry& registry = tree.registry;

    TComSelectForm form(registry, nullptr, devRoot);
    EXPECT_EQ(form.windowTitle(), "Select Port");
    auto* combo = form.findChild<QComboBox*>("PortComboBox");
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "COM1");
    EXPECT_EQ(combo->itemText(1), "COM3");
    EXPECT_EQ(form.SelectedPortNumber(), 1);
    combo->setCurrentIndex(1);
    EXPECT_EQ(form.SelectedPortNumber(), 3);
    EXPECT_EQ(form.findChild<QLabel*>("DeviceLabel")->text().toStdString(), a.SlavePath());

    // Each use stands on its own entry and says its own text: a port that is not
    // valid gets the first entry whatever port is named; choosing the modem stands
    // on the modem's port and asks for it. A modem's port that is not there (COM5's
    // device is gone, COM7 has none) is listed all the same, marked missing, so
    // that OK keeps the choice.
    struct Use {
        const char* name;
        TComSelectUse use;
        int current;
        int selected;
        const char* shown;
        const char* device;
        std::vector<std::string> entries;
        const char* label1;
        bool label2Shown;
    };
    const std::string mapped = a.SlavePath();
    const char* asks = "Choose the serial port your modem is on.";
    const std::vector<std::string> present = {"COM1", "COM3"};
    const Use uses[] = {
        {"invalid port", TComSelectUse::InvalidPort, 5, 1, "COM1", "", present,
         "The configured serial port is not valid.", true},
        {"modem on COM3", TComSelectUse::ChooseModem, 3, 3, "COM3", mapped.c_str(), present, asks, false},
        {"modem on COM1", TComSelectUse::ChooseModem, 1, 1, "COM1", "", present, asks, false},
        {"modem gone", TComSelectUse::ChooseModem, 5, 5, "COM5 (missing)", "/dev/no-such-port-here",
         {"COM1", "COM3", "COM5 (missing)"}, asks, false},
        {"modem never mapped", TComSelectUse::ChooseModem, 7, 7, "COM7 (missing)", "/dev/ttyS6",
         {"COM1", "COM3", "COM7 (missing)"}, asks, false},
        {"no modem yet", TComSelectUse::ChooseModem, 0, 1, "COM1", "", present, asks, false},
    };
    for (const Use& u : uses) {
        SCOPED_TRACE(u.name);
        TComSelectForm shown(registry, nullptr, devRoot, u.use, u.current);
        auto* entries = shown.findChild<QComboBox*>("PortComboBox");
        std::vector<std::string> listed;
        for (int i = 0; i < entries->count(); ++i) listed.push_back(entries->itemText(i).toStdString());
        EXPECT_EQ(listed, u.entries);
        EXPECT_EQ(entries->currentText().toStdString(), u.shown);
        EXPECT_EQ(shown.SelectedPortNumber(), u.selected);
        ASSERT_NE(shown.SelectedEntry(), nullptr);
        EXPECT_EQ(shown.SelectedEntry()->Number, u.selected);
        if (*u.device) {
            EXPECT_EQ(shown.SelectedEntry()->Device, u.device);
        }
        EXPECT_EQ(shown.findChild<QLabel*>("DeviceLabel")->text().toStdString(), shown.SelectedEntry()->Device);
        EXPECT_EQ(shown.findChild<QLabel*>("Label1")->text().toStdString(), u.label1);
        EXPECT_EQ(!shown.findChild<QLabel*>("Label2")->isHidden(), u.label2Shown);
        EXPECT_TRUE(shown.findChild<QPushButton*>("OKBtn")->isEnabled());
    }

    QTemporaryDir empty;
    Registry none(empty.path().toStdString() + "/registry.ini");
    TComSelectForm nothing(none, nullptr, empty.path().toStdString());
    EXPECT_EQ(nothing.PortCount(), 0);
    EXPECT_EQ(nothing.SelectedPortNumber(), 0);
    held.SetOpen(false);
}

} // namespace
} // namespace vl
