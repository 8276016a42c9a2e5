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
    // on the modem's port when it is listed and asks for it.
    struct Use {
        const char* name;
        TComSelectUse use;
        int current;
        int selected;
        const char* label1;
        bool label2Shown;
    };
    const Use uses[] = {
        {"invalid port", TComSelectUse::InvalidPort, 3, 1, "The configured serial port is not valid.", true},
        {"modem on COM3", TComSelectUse::ChooseModem, 3, 3, "Choose the serial port your modem is on.", false},
        {"modem on COM1", TComSelectUse::ChooseModem, 1, 1, "Choose the serial port your modem is on.", false},
        {"modem not listed", TComSelectUse::ChooseModem, 5, 1, "Choose the serial port your modem is on.", false},
        {"no modem yet", TComSelectUse::ChooseModem, 0, 1, "Choose the serial port your modem is on.", false},
    };
    for (const Use& u : uses) {
        SCOPED_TRACE(u.name);
        TComSelectForm shown(registry, nullptr, devRoot, u.use, u.current);
        EXPECT_EQ(shown.SelectedPortNumber(), u.selected);
        ASSERT_NE(shown.SelectedEntry(), nullptr);
        EXPECT_EQ(shown.findChild<QLabel*>("DeviceLabel")->text().toStdString(), shown.SelectedEntry()->Device);
        EXPECT_EQ(shown.findChild<QLabel*>("Label1")->text().toStdString(), u.label1);
        EXPECT_EQ(!shown.findChild<QLabel*>("Label2")->isHidden(), u.label2Shown);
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
