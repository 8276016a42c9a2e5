/*
 * Pins down how a TTelComPort behaves with no device behind it: its defaults, the values that
 * follow from other settings, opens that are meant to fail, its listeners and the port names.
 * Properties are set in the order each rule needs and read back at once. The last test takes error
 * codes without a port, as exceptions and as message text.
 */
#include "comm/TelComPort.h"
#include "comm/TelException.h"

#include <gtest/gtest.h>

#include <QObject>

namespace vl {
namespace {

TEST(ComPort, DefaultsAreThoseOfTheComponent) {
    TTelComPort port;
    EXPECT_EQ(port.DeviceLayer(), dlWin32);
    EXPECT_EQ(port.ComNumber(), 0);
    EXPECT_EQ(port.Baud(), 19200);
    EXPECT_TRUE(port.PromptForPort());
    EXPECT_EQ(port.Parity(), pNone);
    EXPECT_EQ(port.DataBits(), 8);
    EXPECT_EQ(port.StopBits(), 1);
    EXPECT_EQ(port.InSize(), 4096);
    EXPECT_EQ(port.OutSize(), 4096);
    EXPECT_TRUE(port.AutoOpen());
    EXPECT_FALSE(port.Open());
    EXPECT_TRUE(port.DTR());
    EXPECT_TRUE(port.RTS());
    EXPECT_EQ(port.HWFlowOptions(), 0);
    EXPECT_EQ(port.SWFlowOptions(), swfNone);
    EXPECT_EQ(port.XOnChar(), 17);
    EXPECT_EQ(port.XOffChar(), 19);
    EXPECT_EQ(port.TapiMode(), tmAuto);
    EXPECT_EQ(port.CommNotificationLevel(), 10);
}

TEST(ComPort, FlowLimitsFollowTheInputQueue) {
    TTelComPort port;
    // The limits come out as nine tenths and one tenth of the queue, cut to whole bytes: 8192
    // gives 7372.8 and 819.2.
    port.SetInSize(8192);
    port.SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
    EXPECT_EQ(port.BufferFull(), 7372);
    EXPECT_EQ(port.BufferResume(), 819);

    TTelComPort other;
    // A limit the queue cannot hold gives way to nine tenths of it: 3686.4, cut to 3686.
    other.SetBufferFull(9000);  // above InSize 4096
    EXPECT_EQ(other.BufferFull(), 3686);

    TTelComPort rs485;
    rs485.SetHWFlowOptions(hwfUseRTS | hwfRequireDSR);
    // The RTS flag has to be set first, so that the mode can be seen to strip it and leave DSR
    // alone.
    rs485.SetRS485Mode(true);
    EXPECT_EQ(rs485.HWFlowOptions(), hwfRequireDSR);
    EXPECT_FALSE(rs485.RTS());
}

TEST(ComPort, OpeningWithoutANumberOrDeviceRaisesAndStaysClosed) {
    TTelComPort port;
    port.SetPromptForPort(false);
    try {
        port.SetOpen(true);
        FAIL() << "no exception";
    } catch (const ENoPortSelected& e) {
        EXPECT_EQ(e.ErrorCode, -2011);
        EXPECT_STREQ(e.what(), "The ComNumber property of the TTelComPort has not been set");
    }
    EXPECT_FALSE(port.Open());

    // With a number set, the failure comes from the device path instead, and with another
    // exception class.
    port.SetComNumber(2);
    port.SetDevicePathForTesting("/dev/no-such-serial-port");
    EXPECT_THROW(port.SetOpen(true), EBadId);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.PortState(), TPortState::Closed);
}

TEST(ComPort, ListenersAreRemovedByOwnerAndOwnerSearchFindsNestedPorts) {
    TTelComPort port;
    int a = 0, b = 0;
    port.AddOpenCloseListener(&a, [](TTelCustomComPort*, bool) {});
    port.AddOpenCloseListener(&b, [](TTelCustomComPort*, bool) {});
    port.AddOpenCloseListener(&a, [](TTelCustomComPort*, bool) {});
    // Owner a is registered twice; dropping just its first entry would leave two listeners, not
    // one.
    port.RemoveOpenCloseListener(&a);
    EXPECT_EQ(port.ListenerCount(), 1u);

    QObject root;
    // The port hangs two levels down, so a search of direct children would miss it. Root owns both
    // objects and deletes them.
    auto* middle = new QObject(&root);
    EXPECT_EQ(TTelCustomComPort::FindOwnerComPort(&root), nullptr);
    auto* nested = new TTelComPort(middle);
    EXPECT_EQ(TTelCustomComPort::FindOwnerComPort(&root), nested);
    EXPECT_EQ(TTelCustomComPort::PortName(3), "COM3");
    // As every modem message names a port: its device in brackets, one blank apart.
    EXPECT_EQ(TTelCustomComPort::PortNameWithDevice(5, "/dev/ttyUSB0"), "COM5 (/dev/ttyUSB0)");
    EXPECT_EQ(TTelCustomComPort::PortNameWithDevice(12, "/dev/serial/by-id/usb-Modem"),
              "COM12 (/dev/serial/by-id/usb-Modem)");
    EXPECT_EQ(TTelCustomComPort::PortNameWithDevice(5, ""), "COM5");
}

TEST(TelException, RaiseForErrorCodeMapsCodesToClasses) {
    // The zero and positive codes come back as results; the negative ones raise.
    EXPECT_EQ(RaiseForErrorCode(0), 0);
    EXPECT_EQ(RaiseForErrorCode(4801), 4801);
    EXPECT_THROW(RaiseForErrorCode(-2008), EAlreadyOpen);
    EXPECT_THROW(RaiseForErrorCode(-2001), EOpenComm);
    EXPECT_THROW(RaiseForErrorCode(-1005), EPortNotAssigned);
    try {
        RaiseForErrorCode(-6005);
        FAIL() << "no exception";
    } catch (const ETelException& e) {
        // A code without a class keeps its code and text.
        EXPECT_EQ(e.ErrorCode, -6005);
        EXPECT_STREQ(e.what(), "Cancel requested");
    }
    // The text is found by the number without its sign.
    EXPECT_EQ(MessageForCode(-2008), "ie_Open - device already open");
    EXPECT_EQ(MessageForCode(2008), "ie_Open - device already open");
}

} // namespace
} // namespace vl
