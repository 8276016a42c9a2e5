// Class 1 calls on a line that damages frames, played by the scripted modem:
// a frame whose check failed comes as the frame and then ERROR (T.31). The
// sender listens again for a damaged DIS, sends the DCS and the training
// again when their answer was damaged, and the post-page message again when
// its answer was; only after three sends without a usable answer (damaged,
// or a CRP) does the call fail, and then with the protocol's error, not the
// modem's. The receiver asks for a damaged post-page command again (CRP) and answers
// a page by its copy quality: a page the line spoilt is dropped and asked for
// again after a new training (RTN), and the page that comes well is stored.
#include "EventLoop.h"
#include "FaxTestUtil.h"
#include "Class1Script.h"
#include "ScriptedModem.h"
#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "fax/FaxFraming.h"
#include "fax/FaxReceiver.h"
#include "fax/FaxSessionFiles.h"
#include "fax/FaxSender.h"

#include <algorithm>
#include "fax/FaxT30.h"
#include "fax/TelAbstractFax.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace vl {
namespace {

using namespace std::chrono_literals;
using SM = vltest::ScriptedModem;
using test::App;
using test::RunUntil;

class Class1Repeats : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        dir_ = testing::TempDir() + "/class1_repeats_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        file_ = dir_ + "/page.fxi";
        ASSERT_EQ(test::WriteFxi(file_, {test::ChartRaster(1728, 60, 1)}, 1728, false), 0);
    }
    // The call up to the far end's CSI, and its DIS (damaged first when asked).
    std::vector<SM::Step> CallToDis(bool disDamaged)
    {
        TFaxModemSet all;
        all.V27ter = all.V29 = true;
        TFaxDisBytes dis = BuildDis(all, 9600);
        std::string csi = std::string("\xFF\x03\x40", 3) + std::string(20, ' ');
        std::string disFrame = std::string("\xFF\x13\x80", 3) + std::string(reinterpret_cast<const char*>(dis.b), 4);
        std::vector<SM::Step> s = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                   SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                   SM::Expect("AT+FTM=?"), SM::Reply("24,48,72,73,74,96,97,98"), SM::Reply("OK"),
                                   SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                   SM::Expect("ATDT77"), SM::Reply("CONNECT"), SM::Frame(csi)};
        if (disDamaged) {
            s.push_back(SM::Expect("AT+FRH=3"));
            s.push_back(SM::Reply("CONNECT"));
            s.push_back(SM::Frame(disFrame, /*badFcs=*/true));
        }
        s.push_back(SM::Expect("AT+FRH=3"));
        s.push_back(SM::Reply("CONNECT"));
        s.push_back(SM::Frame(disFrame));
        return s;
    }
    static void Add(std::vector<SM::Step>& script, const std::vector<SM::Step>& more)
    {
        script.insert(script.end(), more.begin(), more.end());
    }
    // "AT+FRH=3" answered by a damaged frame of the far end.
    static std::vector<SM::Step> DamagedFrame(uint8_t fcf)
    {
        return {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(fcf), true)};
    }
    struct Run {
        int32_t finish = 1;
        std::vector<int32_t> errors;
        int confirmed = 0;
    };
    Run Send(SM& modem)
    {
        TTelComPort port;
        port.SetComNumber(7);
        port.SetDevicePathForTesting(modem.SlavePath());
        port.SetTapiMode(tmOff);
        TTelSendFax fax;
        fax.SetComPort(&port);
        port.SetOpen(true);
        fax.SetFaxClass(fcClass1);
        fax.SetDesiredBPS(9600);
        fax.SetPhoneNumber("77");
        fax.SetFaxFile(file_);
        Run run;
        bool finished = false;
        fax.OnFaxError = [&](TTelCustomAbstractFax*, int32_t c) { run.errors.push_back(c); };
        fax.OnFaxFinish = [&](TTelCustomAbstractFax*, int32_t c) {
            run.finish = c;
            finished = true;
        };
        fax.BeginTransmit();
        EXPECT_TRUE(RunUntil([&] { return finished; }, 90s)) << ::testing::PrintToString(modem.Commands());
        run.confirmed = fax.PagesConfirmed();
        return run;
    }
    std::string dir_;
    std::string file_;
};

// Each phase's answer damaged once: the DIS, the CFR after the training, the
// MCF after the page. Each command goes again and the fax is sent.
TEST_F(Class1Repeats, ASendRepeatsEachCommandWhoseAnswerTheLineDamaged)
{
    std::vector<SM::Step> script = CallToDis(/*disDamaged=*/true);
    Add(script, test::DteFrames(2));      // TSI, DCS
    Add(script, test::DataPhase("96"));   // training check
    Add(script, DamagedFrame(0x84));      // CFR, damaged
    Add(script, test::DteFrames(1));      // DCS again
    Add(script, test::DataPhase("96"));   // training again
    Add(script, test::FarFrame(0x84));    // CFR
    Add(script, test::DataPhase("96"));   // the page
    Add(script, test::DteFrames(1));      // EOP
    Add(script, DamagedFrame(0x8C));      // MCF, damaged
    Add(script, test::DteFrames(1));      // EOP again
    Add(script, test::FarFrame(0x8C));    // MCF
    Add(script, test::DteFrames(1));      // DCN
    script.push_back(SM::Expect("ATH"));
    script.push_back(SM::Reply("OK"));
    SM modem(script);
    Run run = Send(modem);
    EXPECT_EQ(run.finish, 0) << ::testing::PrintToString(run.errors);
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(run.confirmed, 1);
    auto data = modem.ReceivedData();
    // TSI, DCS, TCF, DCS, TCF, page, EOP, EOP, DCN.
    ASSERT_EQ(data.size(), 9u);
    EXPECT_EQ(uint8_t(data[1][2]), 0x83);  // DCS
    EXPECT_EQ(uint8_t(data[3][2]), 0x83);  // DCS again
    EXPECT_EQ(uint8_t(data[6][2]), 0x2F);  // EOP
    EXPECT_EQ(uint8_t(data[7][2]), 0x2F);  // EOP again
    EXPECT_EQ(uint8_t(data[8][2]), 0xFB);  // DCN
}

// Three sends of the DCS and the training whose answers all came damaged,
// or all asked for a repeat (CRP): the call fails as the protocol's, never as
// the modem's (-8061), and no fourth DCS goes out.
TEST_F(Class1Repeats, ASendWhoseRepeatsAreSpentFailsWithTheProtocolsError)
{
    for (bool crp : {false, true}) {
        SCOPED_TRACE(crp ? "CRP" : "damaged CFR");
        std::vector<SM::Step> script = CallToDis(false);
        Add(script, test::DteFrames(2));
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                Add(script, test::DteFrames(1));
            Add(script, test::DataPhase("96"));
            Add(script, crp ? test::FarFrame(kFcfCRP) : DamagedFrame(0x84));
        }
        SM modem(script);
        Run run = Send(modem);
        EXPECT_EQ(run.finish, kErrTooManyErrors) << ::testing::PrintToString(run.errors);
        EXPECT_EQ(run.confirmed, 0);
        int dcs = 0;
        for (const std::string& d : modem.ReceivedData())
            dcs += d.size() > 2 && uint8_t(d[2]) == 0x83;
        EXPECT_EQ(dcs, 3);
    }
}

// The answering machine's frames keep coming, its DIS never among them: the
// sender listens again after each, but no longer than T.30's T1 (35 s) from
// the answer; then the call fails as one the far end did not answer, and the
// line is hung up.
TEST_F(Class1Repeats, ASendAwaitsTheDisNoLongerThanT1)
{
    const std::string csi = std::string("\xFF\x03\x40", 3) + std::string(20, ' ');
    std::vector<SM::Step> script = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("AT+FTM=?"), SM::Reply("24,48,72,73,74,96,97,98"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("ATDT77"), SM::Reply("CONNECT"), SM::Frame(csi)};
    // Far more of them than T1 lasts (and than the wait for the send's end).
    for (int i = 0; i < 60; ++i)
        Add(script, {SM::Expect("AT+FRH=3"), SM::Pause(2500), SM::Reply("CONNECT"), SM::Frame(csi)});
    SM modem(script);
    Run run = Send(modem);
    EXPECT_EQ(run.finish, kErrFaxNoAnswer) << ::testing::PrintToString(run.errors);
    EXPECT_EQ(run.confirmed, 0);
    auto commands = modem.Commands();
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.find("ATH") != std::string::npos; }))
        << ::testing::PrintToString(commands);
}

// A page's coded lines as a Class 1 modem hands them over: the records of
// the file, stuffed, then DLE ETX.
std::string PageOnTheLine(const std::string& fxi, bool spoilt)
{
    TFaxSendFile f;
    EXPECT_EQ(f.Open(fxi, "FXI"), 0);
    EXPECT_EQ(f.SeekPage(1), 0);
    std::string data, rec;
    while (f.ReadLineRecord(rec) > 0)
        data += rec;
    if (spoilt) {
        // Noise all over the page: bits flipped in every few bytes.
        for (size_t i = 16; i + 16 < data.size(); i += 5)
            data[i] = char(data[i] ^ 0x24);
    }
    std::string out;
    AppendDleStuffed(out, data);
    return out + "\x10\x03";
}

// A receive over a line that damages the DCS and the EOP once each and
// spoils the first sending of the page: the receiver listens for the DCS
// again (its training follows it at once, so a CRP would go unheard), asks
// for the EOP again with CRP, for the page with RTN (after a new training),
// and the fax is stored with its one page, the spoilt one dropped.
TEST_F(Class1Repeats, AReceiveAsksForDamagedCommandsAndASpoiltPageAgain)
{
    TFaxDisBytes dcsBytes = BuildDcs(TFaxModulation{kMod9600, false}, false, false, 0, false, true);
    std::string dcs = std::string("\xFF\x13\x83", 3) + std::string(reinterpret_cast<const char*>(dcsBytes.b), 4);
    std::string tsi = std::string("\xFF\x03\x43", 3) + std::string(20, ' ');
    std::string tcf = std::string(1800, '\0') + "\x10\x03";
    std::vector<SM::Step> script = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("AT+FRM=?"), SM::Reply("24,48,72,73,74,96,97,98"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Pause(300), SM::Reply("RING"),
                                    SM::Expect("ATA"), SM::Reply("CONNECT"), SM::ReceiveData(),  // CSI
                                    SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("OK"),    // DIS
                                    SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(tsi),
                                    SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(dcs, true)};
    auto crp = test::DteFrames(1);
    auto training = [&] {
        return std::vector<SM::Step>{SM::Expect("AT+FRM=96"), SM::Reply("CONNECT"), SM::Raw(tcf),
                                     SM::Reply("NO CARRIER")};
    };
    auto page = [&](bool spoilt) {
        return std::vector<SM::Step>{SM::Expect("AT+FRM=96"), SM::Reply("CONNECT"),
                                     SM::Raw(PageOnTheLine(file_, spoilt)), SM::Reply("NO CARRIER")};
    };
    // The damaged DCS's training goes by unheard; the sender repeats the DCS.
    Add(script, {SM::Expect("AT+FRH=3"), SM::Pause(300), SM::Reply("OK")});
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(dcs)});
    Add(script, training());
    Add(script, test::DteFrames(1));                                      // CFR
    Add(script, page(true));
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(0x2F), true)});
    Add(script, crp);                                                     // CRP
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(0x2F))});
    Add(script, test::DteFrames(1));                                      // RTN
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(dcs)});
    Add(script, training());
    Add(script, test::DteFrames(1));                                      // CFR
    Add(script, page(false));
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(0x2F))});
    Add(script, test::DteFrames(1));                                      // MCF
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(0xFB)),
                 SM::Expect("ATH"), SM::Reply("OK")});
    SM modem(script);
    TTelComPort port;
    port.SetComNumber(7);
    port.SetDevicePathForTesting(modem.SlavePath());
    port.SetTapiMode(tmOff);
    TTelReceiveFax fax;
    fax.SetComPort(&port);
    port.SetOpen(true);
    fax.SetFaxClass(fcClass1);
    fax.SetAnswerOnRing(1);
    fax.SetOneFax(true);
    fax.SetDestinationDir(dir_);
    std::vector<std::string> stored;
    std::vector<int32_t> errors;
    fax.OnFaxLog = [&](TTelCustomAbstractFax* cp, TFaxLogCode c) {
        if (c == lfaxReceiveOk)
            stored.push_back(cp->FaxFile());
    };
    fax.OnFaxError = [&](TTelCustomAbstractFax*, int32_t c) { errors.push_back(c); };
    fax.BeginReceive();
    ASSERT_TRUE(RunUntil([&] { return modem.Done(); }, 90s))
        << ::testing::PrintToString(modem.Faults()) << ::testing::PrintToString(modem.Commands());
    ASSERT_TRUE(RunUntil([&] { return !stored.empty(); }, 30s))
        << ::testing::PrintToString(errors) << ::testing::PrintToString(modem.Faults())
        << ::testing::PrintToString(modem.Commands());
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    auto data = modem.ReceivedData();
    // CSI, DIS, CFR, CRP, RTN, CFR, MCF.
    ASSERT_EQ(data.size(), 7u) << ::testing::PrintToString(modem.Commands());
    std::vector<int> answers;
    for (size_t i = 2; i < data.size(); ++i)
        answers.push_back(data[i].size() > 2 ? uint8_t(data[i][2]) & 0xFE : -1);
    EXPECT_EQ(answers, (std::vector<int>{kFcfCFR, kFcfCRP, kFcfRTN, kFcfCFR, kFcfMCF}));
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(stored[0], h), 0);
    EXPECT_EQ(h.PageCount, 1);
}

// The receiver's copy quality over a page's coded rows: a clean page has
// every row good; noise over a few rows makes those rows bad and no more.
TEST_F(Class1Repeats, TheCopyQualityCountsTheRowsTheLineSpoilt)
{
    TFaxSendFile f;
    ASSERT_EQ(f.Open(file_, "FXI"), 0);
    ASSERT_EQ(f.SeekPage(1), 0);
    std::vector<std::string> rows;
    std::string rec;
    while (f.ReadLineRecord(rec) > 0)
        rows.push_back(rec);
    std::string page;
    for (const std::string& r : rows)
        page += r;
    TRowCheck clean;
    clean.Feed(page);
    EXPECT_EQ(clean.Rows(), 60);
    EXPECT_EQ(clean.BadRows(), 0);
    EXPECT_EQ(clean.Quality(), TRowCheck::Verdict::Good);
    // Clicks over the middle of rows with ink (their EOLs kept): a few rows
    // in a page are taken (MCF), more are taken with a new training (RTP),
    // a page spoilt throughout is asked for again (RTN).
    std::vector<size_t> inked;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].size() > 12)
            inked.push_back(i);
    ASSERT_GE(inked.size(), 12u);
    const auto spoil = [&](size_t n) {
        std::string spoilt;
        for (size_t i = 0; i < rows.size(); ++i) {
            std::string r = rows[i];
            if (std::find(inked.begin(), inked.begin() + std::ptrdiff_t(n), i) != inked.begin() + std::ptrdiff_t(n))
                for (size_t k = 3; k + 3 < r.size(); ++k)
                    r[k] = char(0xA5);
            spoilt += r;
        }
        TRowCheck check;
        check.Feed(spoilt);
        return check;
    };
    const struct {
        size_t spoilt;
        TRowCheck::Verdict verdict;
    } cases[] = {
        {2, TRowCheck::Verdict::Good},   // 1 row in 30
        {6, TRowCheck::Verdict::Poor},   // 1 in 10
        {12, TRowCheck::Verdict::Bad},   // 1 in 5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoilt);
        const TRowCheck noisy = spoil(c.spoilt);
        EXPECT_EQ(noisy.Rows(), 60);
        EXPECT_EQ(noisy.BadRows(), int(c.spoilt));
        EXPECT_EQ(noisy.Quality(), c.verdict);
    }
}

}  // namespace
}  // namespace vl
