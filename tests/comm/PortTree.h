#pragma once
// A made-up device folder and registry for listing serial ports: the registry maps
// COM3 to pty `mapped` and COM5 to a device that is gone; the folder holds a USB
// modem on pty `usb` (ttyUSB0 and its stable by-id name) and a ttyS4 leading nowhere.
#include "comm/SerialPortList.h"
#include "core/Registry.h"
#include "support/PtyModem.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <string>

namespace vl::test {

struct PortTree {
    QTemporaryDir dir;
    std::string devRoot = dir.path().toStdString() + "/dev";
    Registry registry{dir.path().toStdString() + "/registry.ini"};

    PortTree(const PtyModem& mapped, const PtyModem& usb) {
        std::filesystem::create_directories(devRoot + "/serial/by-id");
        std::filesystem::create_symlink(usb.SlavePath(), devRoot + "/ttyUSB0");
        std::filesystem::create_symlink(usb.SlavePath(), devRoot + "/serial/by-id/usb-Modem_1234-if00");
        std::filesystem::create_symlink("/dev/no-such-port-here", devRoot + "/ttyS4");
        EXPECT_TRUE(registry.WriteString(kSerialCommKey, "COM3", mapped.SlavePath()));
        EXPECT_TRUE(registry.WriteString(kSerialCommKey, "COM5", "/dev/no-such-port-here"));
    }
};

} // namespace vl::test
