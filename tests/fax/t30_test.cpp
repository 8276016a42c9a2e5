// T.30 capability values: rate codes of DIS and DCS, modulations and their
// T.31 codes, scan-line times, and the DIS/DCS bytes this system sends.
#include "fax/FaxModem.h"
#include "fax/FaxT30.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

// T.30 Table 2, bits 11..14 of a DCS, written out from the recommendation
// (bit 11 = 0x04 .. bit 14 = 0x20 of the second FIF byte).
struct RateCase {
    uint8_t bits;
    int bitRate;
    bool v17;
    const char* longCode;
    const char* shortCode;
} const kRates[] = {
    {0x00, 2400, false, "24", "24"},    {0x08, 4800, false, "48", "48"},    {0x0C, 7200, false, "72", "72"},
    {0x04, 9600, false, "96", "96"},    {0x2C, 7200, true, "73", "74"},     {0x24, 9600, true, "97", "98"},
    {0x28, 12000, true, "121", "122"},  {0x20, 14400, true, "145", "146"},
};

TEST(FaxT30, EveryDcsRateCodeRoundTrips)
{
    for (const RateCase& c : kRates) {
        TFaxModulation m;
        ASSERT_TRUE(DecodeDcsRateBits(uint8_t(0x42 | c.bits), m)) << int(c.bits);
        EXPECT_EQ(ModulationBitRate(m.Index), c.bitRate) << int(c.bits);
        if (c.bitRate == 7200 || c.bitRate == 9600) {
            EXPECT_EQ(m.V17, c.v17);
        }
        EXPECT_EQ(DcsRateBits(m), c.bits) << int(c.bits);
        EXPECT_EQ(ModulationLongCode(m), c.longCode);
        EXPECT_EQ(ModulationShortCode(m), c.shortCode);
        // And through the whole DCS: built, read back by the receiver's decode.
        TFaxDisBytes dcs = BuildDcs(m, true, false, 4, false, false);
        TFaxFrameCaps caps = DecodeDcs(dcs.b, 4);
        ASSERT_TRUE(caps.ModulationKnown);
        EXPECT_EQ(caps.Modulation, m);
        EXPECT_TRUE(caps.Fine);
    }
    // V.33 and reserved codes are not taken for something else.
    TFaxModulation m;
    EXPECT_FALSE(DecodeDcsRateBits(0x10, m));
    EXPECT_FALSE(DecodeDcsRateBits(0x18, m));
    EXPECT_FALSE(DecodeDcsRateBits(0x1C, m));
    EXPECT_FALSE(DecodeDcsRateBits(0x3C, m));
}

TEST(FaxT30, DisRateBitsGiveTheRemoteModems)
{
    struct Case {
        uint8_t bits;
        bool v27, v29, v17;
    } const cases[] = {
        {0x00, false, false, false}, {0x08, true, false, false}, {0x04, false, true, false},
        {0x0C, true, true, false},   {0x2C, true, true, true},   {0x1C, true, true, false},  // V.33: not ours
    };
    for (const Case& c : cases) {
        TFaxModemSet s = DecodeDisRateBits(c.bits);
        EXPECT_EQ(s.V27ter, c.v27) << int(c.bits);
        EXPECT_EQ(s.V29, c.v29) << int(c.bits);
        EXPECT_EQ(s.V17, c.v17) << int(c.bits);
    }
}

TEST(FaxT30, ChoiceAndFallbackFollowBothModemsAndTheWantedRate)
{
    TFaxModemSet all = ParseModulationList("24,48,72,73,74,96,97,98,121,122,145,146");
    EXPECT_TRUE(all.V27ter && all.V29 && all.V17 && all.V17Low);
    TFaxModemSet v29only = ParseModulationList("24,48,72,96");
    EXPECT_FALSE(v29only.V17);
    TFaxModemSet remote17 = DecodeDisRateBits(0x2C);

    EXPECT_EQ(ChooseModulation(all, remote17, 14400), (TFaxModulation{kMod14400, true}));
    EXPECT_EQ(ChooseModulation(all, remote17, 12000), (TFaxModulation{kMod12000, true}));
    EXPECT_EQ(ChooseModulation(all, remote17, 9600), (TFaxModulation{kMod9600, true}));
    EXPECT_EQ(ChooseModulation(v29only, remote17, 14400), (TFaxModulation{kMod9600, false}));
    EXPECT_EQ(ChooseModulation(all, DecodeDisRateBits(0x08), 14400), (TFaxModulation{kMod4800, false}));

    // The whole fallback chain from 14400 with everything on both sides.
    TFaxModulation m{kMod14400, true};
    std::vector<std::string> chain{ModulationLongCode(m)};
    while (NextLowerModulation(all, remote17, m))
        chain.push_back(ModulationLongCode(m));
    EXPECT_EQ(chain, (std::vector<std::string>{"145", "121", "97", "96", "73", "72", "48", "24"}));
    // A modem without V.17 steps from V.29 9600 to V.29 7200.
    m = {kMod9600, false};
    ASSERT_TRUE(NextLowerModulation(v29only, remote17, m));
    EXPECT_EQ(m, (TFaxModulation{kMod7200, false}));
}

TEST(FaxT30, DisFromTheRemoteAndTheSendersChoice)
{
    TFaxModemData m;
    m.LocalModems = ParseModulationList("24,48,72,73,74,96,97,98,121,122,145,146");
    m.DesiredBPS = 12000;
    // A DIS as spandsp sends it: V.27ter, V.29, V.17; fine; 215/255 mm; B4;
    // 0 ms scan time (bits 21..23 all set).
    std::string dis("\x00\x6E\x75\x00", 4);
    dis[1] = char(0x40 | 0x2C | 0x02);
    dis[2] = char(0x01 | 0x08 | 0x70);
    ASSERT_TRUE(DecodeFrameCapabilities(m, true, dis, true, false));
    EXPECT_EQ(m.ModulationIndex(), kMod12000);
    EXPECT_EQ(m.BitRate, 12000);
    EXPECT_TRUE(m.RemoteFine);
    EXPECT_TRUE(m.RemoteWide);
    EXPECT_TRUE(m.RemoteLengthB4);
    EXPECT_EQ(m.ScanTimeCode, 0);
    EXPECT_EQ(m.MinBytesPerLine, 0);
    // Width code 2 (215, 255 and 303 mm) is wide too.
    dis[2] = char(0x02);
    ASSERT_TRUE(DecodeFrameCapabilities(m, true, dis, false, false));
    EXPECT_TRUE(m.RemoteWide);
    // A DIS shorter than three FIF bytes is refused, not read past its end.
    EXPECT_FALSE(DecodeFrameCapabilities(m, true, std::string("\x00\x6E", 2)));
    // The DCS for that choice names V.17 12000 (0x28), fine, 10 ms.
    m.ScanTimeCode = 4;
    m.Fine = true;
    TFaxDisBytes dcs = FrameCapabilities(m, false, true, false);
    EXPECT_EQ(dcs.b[1], 0x02 | 0x40 | 0x28);
    EXPECT_EQ(dcs.b[2], 0x80 | 0x20);  // extend, A4 (the last DIS offered no B4), 10 ms at fine
    EXPECT_EQ(m.ModulationCode, "121");
}

TEST(FaxT30, DcsReadAtTheReceiver)
{
    TFaxModemData m;
    // 0x4C: 7200 (V.29) and fine; scan time bits 0x20: 10 ms.
    ASSERT_TRUE(DecodeFrameCapabilities(m, false, std::string("\x00\x4C\x20\x00", 4)));
    EXPECT_EQ(m.BitRate, 7200);
    EXPECT_TRUE(m.Fine);
    EXPECT_EQ(m.ModulationCode, "72");
    // V.17 9600 gets the V.17 code, not V.29's.
    ASSERT_TRUE(DecodeFrameCapabilities(m, false, std::string("\x00\x24\x00\x00", 4)));
    EXPECT_EQ(m.ModulationCode, "97");
    EXPECT_EQ(m.BitRate, 9600);
    // A V.33 rate is refused.
    EXPECT_FALSE(DecodeFrameCapabilities(m, false, std::string("\x00\x10\x00\x00", 4)));
}

TEST(FaxT30, OwnDisAdvertisesWhatTheModemAndTheWantedRateAllow)
{
    TFaxModemSet all = ParseModulationList("24,48,72,73,74,96,97,98,121,122,145,146");
    TFaxModemSet v29 = ParseModulationList("24,48,72,96");
    struct Case {
        TFaxModemSet set;
        int bps;
        uint8_t byte2;
    } const cases[] = {
        {all, 14400, 0x42 | 0x2C}, {all, 12000, 0x42 | 0x2C}, {all, 9600, 0x42 | 0x0C},
        {all, 4800, 0x42 | 0x08},  {all, 2400, 0x42},         {v29, 14400, 0x42 | 0x0C},
        {v29, 12000, 0x42 | 0x0C},
    };
    for (const Case& c : cases) {
        TFaxDisBytes d = BuildDis(c.set, c.bps);
        EXPECT_EQ(d.b[1], c.byte2) << c.bps;
        EXPECT_EQ(d.b[2], 0xF9);
        // Never a reserved or V.33 combination.
        EXPECT_NE(d.b[1] & 0x3C, 0x1C);
    }
}

TEST(FaxT30, ScanTimesAndMinimumBytes)
{
    for (int code = 0; code < 8; ++code) {
        // Bits of a DCS decode back to a code with the same time.
        for (bool fine : {false, true}) {
            int back = ScanTimeCodeFromBits(ScanTimeDcsBits(code, fine));
            EXPECT_EQ(ScanTimeMs(back, fine), ScanTimeMs(code, fine)) << code << fine;
        }
    }
    EXPECT_EQ(MinBytesPerLine(4, true, 9600), 12);
    EXPECT_EQ(MinBytesPerLine(4, false, 9600), 24);
    EXPECT_EQ(MinBytesPerLine(0, false, 14400), 0);
    EXPECT_EQ(MinBytesPerLine(7, false, 14400), 72);
}

}  // namespace
}  // namespace vl
