// Received Class 1 frames acting on the session, and frames sent through the
// modem line.
#include "PtyModemLine.h"
#include "ScriptedModem.h"
#include "comm/ResultCodes.h"
#include "fax/FaxClass1Frames.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace std::chrono_literals;
using SM = vltest::ScriptedModem;

// Holds the session, the modem data and the record that ProcessHdlcFrame and the Send functions
// take. The modulation list and the 14400 limit stand in for what a real call would set up.
struct Fax {
    std::unique_ptr<TFaxSessionData> session = InitFaxSessionData("ABC", nullptr, nullptr);
    TFaxModemData modem;
    // Must stay below session and modem: members are initialised in order, and rec takes pointers
    // to both. A moved Fax would leave rec pointing at the old modem.
    TFaxRec rec{session.get(), &modem};
    Fax()
    {
        modem.LocalModems = ParseModulationList("24,48,72,73,74,96,97,98,121,122,145,146");
        modem.DesiredBPS = 14400;
    }
};

// Builds a frame from integers so that zero bytes count; a plain string literal would end at its
// first 0x00.
std::string Frame(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += char(c);
    return s;
}

TEST(FaxClass1Frames, DisAtTheSender)
{
    Fax f;
    f.session->Sending = true;
    // V.27ter, V.29, V.17, fine; 215 mm only.
    TFrameOutcome o = ProcessHdlcFrame(f.rec, Frame({0xFF, 0x13, 0x80, 0x00, 0x6E, 0x70, 0x00}), true, false);
    EXPECT_EQ(o.Code, 0);
    EXPECT_TRUE(o.Final);
    EXPECT_EQ(o.Kind, kFcfDIS);
    EXPECT_EQ(f.session->Progress, kFaxSessionParams);
    EXPECT_TRUE(f.modem.ReportNow);
    EXPECT_EQ(f.modem.BitRate, 14400);
    // A wide page to a remote without 255 mm: incompatible.
    o = ProcessHdlcFrame(f.rec, Frame({0xFF, 0x13, 0x80, 0x00, 0x6E, 0x70, 0x00}), false, true);
    EXPECT_EQ(o.Code, kErrFaxBadMachine);
    // A fine page to a remote without fine: incompatible.
    o = ProcessHdlcFrame(f.rec, Frame({0xFF, 0x13, 0x80, 0x00, 0x2E, 0x71, 0x00}), true, false);
    // Against the frame above, 0x6E has become 0x2E, which clears the fine bit 0x40.
    EXPECT_EQ(o.Code, kErrFaxBadMachine);
    // A DIS with two FIF bytes changes nothing and is reported as ignored.
    f.modem.BitRate = 1234;
    o = ProcessHdlcFrame(f.rec, Frame({0xFF, 0x13, 0x80, 0x00, 0x6E}), false, false);
    EXPECT_TRUE(o.Ignored);
    // 1234 is no real rate, so finding it unchanged shows that the short DIS set no new one.
    EXPECT_EQ(f.modem.BitRate, 1234);
}

TEST(FaxClass1Frames, DcsAtTheReceiver)
{
    Fax f;
    TFrameOutcome o = ProcessHdlcFrame(f.rec, Frame({0xFF, 0x13, 0x83, 0x00, 0x6A, 0x20, 0x00}));  // V.17 12000, fine
    EXPECT_EQ(o.Code, 0);
    EXPECT_EQ(f.modem.ModulationCode, "121");
    EXPECT_TRUE(f.modem.Fine);
    // 12000 bit/s for 10 ms is 120 bits, or 15 bytes.
    EXPECT_EQ(f.modem.MinBytesPerLine, 15);  // 10 ms at 12000
    o = ProcessHdlcFrame(f.rec, Frame({0xFF, 0x13, 0x83, 0x00, 0x52, 0x00, 0x00}));  // V.33 14400
    EXPECT_EQ(o.Code, kErrFaxBadMachine);
}

TEST(FaxClass1Frames, IdentitiesControlFramesAndNoise)
{
    Fax f;
    // An identity travels last character first: 11 characters and 9 blanks fill its 20-byte field,
    // and decoding drops the blanks.
    std::string csi = Frame({0xFF, 0x03, 0x40}) + "4321 03 94+" + std::string(9, ' ');
    TFrameOutcome o = ProcessHdlcFrame(f.rec, csi);
    EXPECT_FALSE(o.Final);
    EXPECT_EQ(f.session->RemoteID, "+49 30 1234");
    EXPECT_EQ(f.session->Progress, kFaxGotRemoteID);
    // A short identity frame reads what is there.
    ProcessHdlcFrame(f.rec, Frame({0xFF, 0x03, 0x43, 'Z', 'Y'}));
    EXPECT_EQ(f.session->RemoteID, "YZ");
    EXPECT_TRUE(ProcessHdlcFrame(f.rec, Frame({0xFF, 0x13, 0x45})).Retrain);   // FTT
    EXPECT_TRUE(ProcessHdlcFrame(f.rec, Frame({0xFF, 0x13, 0x4D})).Retrain);   // RTN
    EXPECT_EQ(ProcessHdlcFrame(f.rec, Frame({0xFF, 0x13, 0xFB})).Code, kErrCancelRequested);
    ProcessHdlcFrame(f.rec, Frame({0xFF, 0x13, 0x84}));
    EXPECT_TRUE(f.modem.CfrReceived);
    EXPECT_TRUE(ProcessHdlcFrame(f.rec, Frame({0x55, 0x13})).Ignored);
    // The frame with address 0x55 left no trace: the last FCF is still that of the CFR before it.
    EXPECT_EQ(f.modem.LastFCF, 0x84);
}

TEST(FaxClass1Frames, FramesGoOutStuffed)
{
    // One receive step for each of the four sends below.
    SM modem({SM::ReceiveData(), SM::ReceiveData(), SM::ReceiveData(), SM::ReceiveData()});
    vltest::PtyModemLine line(modem.SlavePath());
    Fax f;
    f.session->Sending = true;
    f.modem.Modulation = {kMod9600, false};
    f.modem.BitRate = 9600;
    f.modem.ScanTimeCode = 4;
    ASSERT_EQ(SendTsiFrame(line, f.rec), 0);
    ASSERT_EQ(SendDisDcsFrame(line, f.rec, false, true, false), 0);
    ASSERT_EQ(SendShortFrame(line, kFcfEOP | 1, true), 0);
    ASSERT_EQ(SendTrainingCheck(line, f.modem), 0);
    ASSERT_TRUE(modem.WaitDone(5s));
    auto got = modem.ReceivedData();
    ASSERT_EQ(got.size(), 4u);
    // The 20-byte field is reversed as a whole, so the padding of "ABC" comes first. Control byte
    // 0x03 marks a frame that another follows, here the DCS with 0x13.
    EXPECT_EQ(got[0], Frame({0xFF, 0x03, 0x43}) + std::string(17, ' ') + "CBA");
    // 0x46 holds the fine bit 0x40 and the rate bit 0x04; 0xA0 holds 0x20 for 10 ms and the extend
    // bit 0x80, which announces the last byte.
    EXPECT_EQ(got[1], Frame({0xFF, 0x13, 0x83, 0x00, 0x46, 0xA0, 0x00}));  // V.29 9600, fine, 10 ms
    EXPECT_EQ(got[2], Frame({0xFF, 0x13, 0x2F}));
    // 1728 zero bytes are 13824 bits, 1.44 s at 9600 bit/s.
    EXPECT_EQ(got[3], std::string(1728, '\0'));
}

}  // namespace
}  // namespace vl
