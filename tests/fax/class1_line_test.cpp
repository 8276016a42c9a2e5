// A Class 1 call in real time against the spandsp far end, driven step by
// step with this system's framing: the far end's CSI and DIS decode (its
// identity chosen so that the CSI's FCS holds a DLE), every DCS rate code
// trains (CFR at each), and a page sent with short training, the minimum
// bytes per line and DLE stuffing arrives with no bad rows.
#include "PtyModemLine.h"
#include "FaxTiff.h"
#include "SoftFaxModem.h"
#include "fax/FaxFraming.h"
#include "fax/FaxModem.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vl {
namespace {

using namespace std::chrono_literals;

// The far end's identity: one whose CSI frame (as spandsp sends it: the
// identity reversed, blanks after it) has a DLE in its FCS.
std::string IdentWithDleInFcs()
{
    for (int i = 0; i < 100000; ++i) {
        std::string id = "+49 30 " + std::to_string(1000 + i);
        std::string fif(id.rbegin(), id.rend());
        fif.resize(20, ' ');
        std::string frame = std::string("\xFF\x03\x40", 3) + fif;
        uint16_t fcs = FaxFcs(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
        if ((fcs & 0xFF) == 0x10 || (fcs >> 8) == 0x10)
            return id;
    }
    return "+49 30 1234";
}

class Driver {
public:
    explicit Driver(const std::string& path) : line_(path) {}

    // The next item from the modem (line or frame), or a line "" on time-out.
    TFaxResponseReader::Item Next(std::chrono::milliseconds timeout = 30s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!reader_.HasItem()) {
            if (std::chrono::steady_clock::now() > deadline)
                return {};
            uint8_t buf[512];
            size_t n = line_.GetInput(buf, sizeof buf, 50);
            reader_.Feed(buf, n);
        }
        return reader_.Take();
    }
    std::string NextLine(std::chrono::milliseconds timeout = 30s)
    {
        for (;;) {
            auto it = Next(timeout);
            if (it.kind == TFaxResponseReader::Item::Kind::Line)
                return it.text;
        }
    }
    void Send(const std::string& bytes) { ASSERT_EQ(line_.PutOutput(bytes), 0); }
    void Command(const std::string& cmd) { Send(cmd + "\r"); }
    bool CommandOk(const std::string& cmd)
    {
        Command(cmd);
        return NextLine() == "OK";
    }
    // AT+FRH=3 and the frame that comes.
    THdlcFrame ReceiveFrame(bool* fcsChecked = nullptr)
    {
        Command("AT+FRH=3");
        EXPECT_EQ(NextLine(), "CONNECT");
        auto it = Next();
        EXPECT_EQ(it.kind, TFaxResponseReader::Item::Kind::Frame);
        if (fcsChecked)
            *fcsChecked = it.fcsChecked;
        EXPECT_EQ(NextLine(), "OK");
        return ParseHdlcFrame(it.text);
    }
    // AT+FTH=3 and frames, the last one final.
    void SendFrames(const std::vector<std::string>& frames)
    {
        Command("AT+FTH=3");
        ASSERT_EQ(NextLine(), "CONNECT");
        for (size_t i = 0; i < frames.size(); ++i) {
            Send(frames[i]);
            ASSERT_EQ(NextLine(), i + 1 < frames.size() ? "CONNECT" : "OK");
        }
    }

private:
    vltest::PtyModemLine line_;
    TFaxResponseReader reader_;
};

TEST(Class1Line, FramesRateCodesAndAPageAgainstTheSoftModem)
{
    vltest::SoftFaxModem::Options opt;
    opt.RxTiff = testing::TempDir() + "/class1_line_rx.tif";
    opt.FarIdent = IdentWithDleInFcs();
    vltest::SoftFaxModem modem(opt);
    Driver d(modem.SlavePath());
    ASSERT_TRUE(d.CommandOk("ATE0") || d.NextLine() == "OK");
    ASSERT_TRUE(d.CommandOk("AT+FCLASS=1"));

    TFaxModemData m;
    m.LocalModems = ParseModulationList("24,48,72,73,74,96,97,98,121,122,145,146");
    m.DesiredBPS = 14400;

    // Phase B: the far end answers with CSI, then DIS.
    d.Command("ATD5551234");
    ASSERT_EQ(d.NextLine(), "CONNECT");
    auto csi = d.Next();
    ASSERT_EQ(csi.kind, TFaxResponseReader::Item::Kind::Frame);
    EXPECT_TRUE(csi.fcsChecked);  // checked although a DLE sits in the FCS
    THdlcFrame f = ParseHdlcFrame(csi.text);
    ASSERT_TRUE(f.Valid);
    EXPECT_EQ(f.Kind(), kFcfCSI);
    EXPECT_FALSE(f.Final);
    EXPECT_EQ(DecodeIdentity(reinterpret_cast<const uint8_t*>(f.Fif.data()), f.Fif.size()), opt.FarIdent);
    ASSERT_EQ(d.NextLine(), "OK");
    f = d.ReceiveFrame();
    ASSERT_EQ(f.Kind(), kFcfDIS);
    EXPECT_TRUE(f.Final);
    ASSERT_TRUE(DecodeFrameCapabilities(m, true, f.Fif, false, false));
    EXPECT_TRUE(m.RemoteModems.V17 && m.RemoteModems.V29 && m.RemoteModems.V27ter);
    EXPECT_TRUE(m.RemoteFine);
    EXPECT_TRUE(m.RemoteWide);
    EXPECT_EQ(m.ModulationIndex(), kMod14400);

    // Every rate code: DCS, training check, CFR. From 2400 up to 14400.
    const TFaxModulation rates[] = {{kMod2400, false},  {kMod4800, false}, {kMod7200, false}, {kMod7200, true},
                                    {kMod9600, false},  {kMod9600, true},  {kMod12000, true}, {kMod14400, true}};
    std::string tsi = BuildHdlcFrame(kFcfTSI | 1, false, EncodeIdentity("VELLICHORUM TEST"));
    for (const TFaxModulation& rate : rates) {
        m.Modulation = rate;
        m.BitRate = ModulationBitRate(rate.Index);
        TFaxDisBytes dcs = FrameCapabilities(m, false, false, false);
        d.SendFrames({tsi, BuildHdlcFrame(kFcfDCS | 1, true, dcs.b, 4)});
        ASSERT_TRUE(d.CommandOk("AT+FTS=8"));
        d.Command("AT+FTM=" + m.ModulationCode);
        ASSERT_EQ(d.NextLine(), "CONNECT") << m.ModulationCode;
        d.Send(BuildTrainingCheck(m.BitRate));
        ASSERT_EQ(d.NextLine(), "OK");
        f = d.ReceiveFrame();
        EXPECT_EQ(f.Kind(), kFcfCFR) << "rate code " << m.ModulationCode;
    }

    // One page at 14400 with short training: blank lines filled to the
    // minimum bytes per line of 20 ms, then lines coded by libtiff (their
    // bytes hold DLE, stuffed on the way), then the end of page.
    m.ScanTimeCode = 5;
    m.Fine = false;
    ComputeMinBytesPerLine(m);
    EXPECT_EQ(m.MinBytesPerLine, 36);
    TPageDataWriter w(m.MinBytesPerLine);
    w.AddZeros(200);
    w.AddBlankLines(10, false);
    std::string blank = BlankScanLine(false);
    for (int i = 0; i < 10; ++i)
        w.AddCodedLine(reinterpret_cast<const uint8_t*>(blank.data()), blank.size());
    vltest::FaxRaster pattern = vltest::PatternPage(1728, false, 150, 3);
    std::string coded;
    ASSERT_TRUE(vltest::CodeG3Lines(pattern, testing::TempDir() + "/class1_line_src.tif", coded));
    EXPECT_GT(std::count(coded.begin(), coded.end(), '\x10'), 0);
    w.AddRaw(reinterpret_cast<const uint8_t*>(coded.data()), coded.size());
    std::string eop = EndOfPageBytes();
    w.AddRaw(reinterpret_cast<const uint8_t*>(eop.data()), eop.size());
    w.End();
    ASSERT_TRUE(d.CommandOk("AT+FTS=8"));
    d.Command("AT+FTM=" + ModulationShortCode(m.Modulation));
    ASSERT_EQ(d.NextLine(), "CONNECT");
    d.Send(w.TakeBuffer());
    ASSERT_EQ(d.NextLine(), "OK");

    // Post-page: EOP, MCF, DCN.
    ASSERT_TRUE(d.CommandOk("AT+FTS=8"));
    d.SendFrames({BuildHdlcFrame(kFcfEOP | 1, true)});
    f = d.ReceiveFrame();
    EXPECT_EQ(f.Kind(), kFcfMCF);
    d.SendFrames({BuildHdlcFrame(kFcfDCN | 1, true)});
    d.Command("ATH0");

    ASSERT_TRUE(modem.WaitFarEnd(60s));
    auto r = modem.Result();
    EXPECT_EQ(r.Completion, 0) << r.CompletionText;
    EXPECT_EQ(r.PagesRx, 1);
    EXPECT_EQ(r.BadRows, 0);
    EXPECT_EQ(r.BitRate, 14400);
    // Our TSI puts its blanks first, so spandsp shows them after the identity.
    std::vector<vltest::FaxRaster> got;
    ASSERT_TRUE(vltest::ReadFaxTiff(opt.RxTiff, got));
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].Rows.size(), 170u);
    for (int y = 0; y < 150; ++y)
        ASSERT_EQ(got[0].Rows[size_t(20 + y)], pattern.Rows[size_t(y)]) << "row " << y;
    EXPECT_EQ(r.RemoteIdent.substr(0, r.RemoteIdent.find_last_not_of(' ') + 1), "VELLICHORUM TEST");
}

}  // namespace
}  // namespace vl
