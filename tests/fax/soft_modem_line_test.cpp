// The soft modem in real time with a bare terminal: an outgoing call that the
// far end answers with its identity and capabilities, and an incoming call
// that rings until answered. Each call ends with the far end's phase E.
#include "RawDte.h"
#include "SoftFaxModem.h"

#include <gtest/gtest.h>

namespace vltest {
namespace {

using namespace std::chrono_literals;

TEST(SoftFaxModemLine, OutgoingCallDeliversCsiAndDisThenHangUpEndsTheFarEnd)
{
    SoftFaxModem::Options opt;
    opt.RxTiff = testing::TempDir() + "/soft_modem_rx.tif";
    opt.FarIdent = "+49 30 1234";
    SoftFaxModem modem(opt);
    RawDte dte(modem.SlavePath());
    dte.Command("ATE0");
    dte.ReadFor(3000, "OK\r\n");
    dte.Command("AT+FCLASS=1");
    EXPECT_NE(dte.ReadFor(3000, "OK\r\n").find("OK"), std::string::npos);
    dte.Command("ATD1234");
    // The far end answers; its V.21 flags give CONNECT, then the frames come.
    EXPECT_EQ(dte.Line(30000), "CONNECT");
    std::string first = dte.ReadFor(30000, "\r\nOK\r\n");
    ASSERT_GE(first.size(), 3u);
    // After the CONNECT line's own CR LF: address, control (not final), CSI.
    size_t at = first.find('\xFF');
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(uint8_t(first[at + 1]), 0x03);
    EXPECT_EQ(uint8_t(first[at + 2]), 0x40);
    dte.Command("AT+FRH=3");
    EXPECT_EQ(dte.Line(10000), "CONNECT");
    std::string second = dte.ReadFor(10000, "\r\nOK\r\n");
    at = second.find('\xFF');
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(uint8_t(second[at + 1]), 0x13);  // final
    EXPECT_EQ(uint8_t(second[at + 2]), 0x80);  // DIS
    dte.Command("ATH0");
    ASSERT_TRUE(modem.WaitFarEnd(30s));
    EXPECT_NE(modem.Result().Completion, 0);  // no fax came
}

TEST(SoftFaxModemLine, IncomingCallRingsUntilAnswered)
{
    SoftFaxModem::Options opt;
    opt.RxTiff = testing::TempDir() + "/soft_modem_rx2.tif";
    SoftFaxModem modem(opt);
    RawDte dte(modem.SlavePath());
    dte.Command("ATE0");
    dte.ReadFor(3000, "OK\r\n");
    dte.Command("AT+FCLASS=1");
    dte.ReadFor(3000, "OK\r\n");
    modem.StartIncomingCall(5, 500);
    EXPECT_EQ(dte.Line(5000), "RING");
    EXPECT_EQ(dte.Line(5000), "RING");
    dte.Command("ATA");
    // T.31: after answering, the modem is ready to send frames.
    std::string reply = dte.Line(15000);
    EXPECT_EQ(reply, "CONNECT");
    // Leave frame mode with an empty frame, then hang up.
    dte.Send("\x10\x03");
    dte.Line(10000);
    dte.Command("ATH0");
    ASSERT_TRUE(modem.WaitFarEnd(40s));
    EXPECT_GE(modem.RingsSent(), 2);
}

}  // namespace
}  // namespace vltest
