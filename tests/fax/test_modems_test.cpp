// The test modems themselves, driven by a bare terminal: the scripted modem's
// steps and faults, and the soft modem's command side and call events (no
// fax call, so these run without the real-time audio mattering).
#include "RawDte.h"
#include "ScriptedModem.h"
#include "SoftFaxModem.h"

#include <gtest/gtest.h>

namespace vltest {
namespace {

using namespace std::chrono_literals;
using SM = ScriptedModem;

TEST(ScriptedModem, RunsItsStepsAndRecordsFaults)
{
    ScriptedModem modem({SM::Expect("AT+FCLASS=?"), SM::Reply("0,1,2,2.0"), SM::Reply("OK"),
                         SM::Expect("AT+FDT"), SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("OK"),
                         SM::Expect("AT+FLI=*"), SM::Reply("OK")});
    RawDte dte(modem.SlavePath());
    dte.Command("AT+FCLASS=?");
    EXPECT_EQ(dte.Line(5000), "0,1,2,2.0");
    EXPECT_EQ(dte.Line(5000), "OK");
    dte.Command("AT+FDT");
    EXPECT_EQ(dte.Line(5000), "CONNECT");
    dte.Send(std::string("\x01\x10\x10\x02\x10,", 6));
    EXPECT_EQ(dte.Line(5000), "OK");
    dte.Command("AT+FLI=\"123\"");
    EXPECT_EQ(dte.Line(5000), "OK");
    ASSERT_TRUE(modem.WaitDone(5s));
    ASSERT_EQ(modem.ReceivedData().size(), 1u);
    EXPECT_EQ(modem.ReceivedData()[0], std::string("\x01\x10\x02", 3));
    EXPECT_EQ(modem.Terminators()[0], ',');
    EXPECT_TRUE(modem.Faults().empty());
    // Past the end of the script every line is answered ERROR and recorded.
    dte.Command("ATH0");
    EXPECT_EQ(dte.Line(5000), "ERROR");
    EXPECT_EQ(modem.Faults().size(), 1u);
}

TEST(ScriptedModem, MismatchAnswersErrorAndEchoWorks)
{
    ScriptedModem modem({SM::Expect("ATZ"), SM::Reply("OK")}, ScriptedModem::Options{true});
    RawDte dte(modem.SlavePath());
    dte.Command("ATE0");
    EXPECT_EQ(dte.Line(5000), "ATE0");  // the echo
    EXPECT_EQ(dte.Line(5000), "ERROR");
    ASSERT_TRUE(modem.WaitDone(5s));
    ASSERT_EQ(modem.Faults().size(), 1u);
    EXPECT_EQ(modem.Faults()[0], "expected ATZ, got ATE0");
}

TEST(ScriptedModem, FramesCarryFcsAndDoubledDle)
{
    // The FCS is the one T.30 gives for a known frame: CRC over FF 13 80 00.
    std::string frame("\xFF\x13\x80\x00\x46\x10", 6);
    std::string stuffed = ScriptedModem::StuffedFrame(frame);
    uint16_t fcs = HdlcFcs(frame);
    std::string expect("\xFF\x13\x80\x00\x46\x10\x10", 7);
    for (char c : {char(fcs & 0xFF), char(fcs >> 8)}) {
        expect += c;
        if (c == 0x10)
            expect += c;
    }
    expect += "\x10\x03";
    EXPECT_EQ(stuffed, expect);
    // Checking the whole frame plus its FCS gives the fixed residue 0xF0B8.
    std::string all = frame + char(fcs & 0xFF) + char(fcs >> 8);
    uint16_t crc = 0xFFFF;
    for (unsigned char c : all) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    EXPECT_EQ(crc, 0xF0B8);
}

TEST(ScriptedModem, EndlessDataStopsOnADteByteAndHangUpClosesTheLine)
{
    ScriptedModem modem({SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12),
                         SM::EndlessData(std::string(512, '\x55')), SM::Reply("OK"), SM::Pause(300), SM::HangUp()});
    RawDte dte(modem.SlavePath());
    dte.Command("AT+FDR");
    EXPECT_EQ(dte.Line(5000), "CONNECT");
    dte.Send("\x12");
    std::string got = dte.ReadFor(300);
    EXPECT_GE(got.size(), 100u);
    dte.Send("\x18");  // any byte stops the stream
    std::string rest = dte.ReadFor(5000, "OK\r\n");
    EXPECT_NE(rest.find("OK"), std::string::npos);
    ASSERT_TRUE(modem.WaitDone(5s));
    EXPECT_GT(modem.StreamedBytes(), 0);
    EXPECT_EQ(modem.Commands()[1], "<12>");
    // The line is gone: reading the slave ends instead of waiting.
    EXPECT_EQ(dte.Line(5000), "");
}

TEST(SoftFaxModem, AnswersClassAndModulationQueries)
{
    SoftFaxModem modem(SoftFaxModem::Options{});
    RawDte dte(modem.SlavePath());
    dte.Command("ATE0");
    EXPECT_EQ(dte.Line(5000), "ATE0");  // spandsp starts with echo on
    EXPECT_EQ(dte.Line(5000), "OK");
    dte.Command("AT+FCLASS=?");
    EXPECT_EQ(dte.Line(5000), "0,1,1.0");
    EXPECT_EQ(dte.Line(5000), "OK");
    dte.Command("AT+FCLASS=1");
    EXPECT_EQ(dte.Line(5000), "OK");
    dte.Command("AT+FTM=?");
    EXPECT_EQ(dte.Line(5000), "24,48,72,73,74,96,97,98,121,122,145,146");
    EXPECT_EQ(dte.Line(5000), "OK");
    auto cmds = modem.Commands();
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_EQ(cmds[3], "AT+FTM=?");
}

TEST(SoftFaxModem, DialOutcomesGiveTheirResultCodes)
{
    struct Case {
        SoftFaxModem::DialOutcome outcome;
        const char* reply;
    } cases[] = {{SoftFaxModem::DialOutcome::Busy, "BUSY"},
                 {SoftFaxModem::DialOutcome::NoAnswer, "NO ANSWER"},
                 {SoftFaxModem::DialOutcome::NoDialTone, "NO DIALTONE"}};
    for (const Case& c : cases) {
        SoftFaxModem::Options opt;
        opt.OnDial = c.outcome;
        opt.AnswerDelayMs = 100;
        SoftFaxModem modem(opt);
        RawDte dte(modem.SlavePath());
        dte.Command("ATE0");
        EXPECT_EQ(dte.Line(5000), "ATE0");
        EXPECT_EQ(dte.Line(5000), "OK");
        dte.Command("AT+FCLASS=1");
        EXPECT_EQ(dte.Line(5000), "OK");
        dte.Command("ATDT555,123");
        EXPECT_EQ(dte.Line(10000), c.reply) << c.reply;
        ASSERT_EQ(modem.Dialled().size(), 1u);
        EXPECT_EQ(modem.Dialled()[0], "555,123");  // spandsp drops the T
    }
}

}  // namespace
}  // namespace vltest
