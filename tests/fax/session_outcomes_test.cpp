// How a send or a receive session ends for each answer a modem may give, one
// table a fax class (Class 1, Class 2, Class 2.0), played by the scripted
// modem: the finish code, the log codes, whether the line was hung up, and
// the session options that change the ending (AbortNoConnect, AnswerOnRing,
// ConstantStatus, a refused call).
#include "EventLoop.h"
#include "FaxTestUtil.h"
#include "ScriptedModem.h"
#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "fax/FaxT30.h"
#include "fax/TelAbstractFax.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vl {
namespace {

using namespace std::chrono_literals;
using SM = vltest::ScriptedModem;
using Steps = std::vector<SM::Step>;

using test::App;
using test::RunUntil;

const char* kInit = "ATE0Q0V1X4S0=0S2=43";

Steps Join(std::initializer_list<Steps> parts)
{
    Steps out;
    for (const Steps& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The preparation of each class and direction, up to the dial or the wait for a ring.
Steps SendPrep(TFaxClass c)
{
    switch (c) {
    case fcClass1:
        return {SM::Expect(kInit), SM::Reply("OK"), SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                SM::Expect("AT+FTM=?"), SM::Reply("24,48,72,96"), SM::Reply("OK"),
                SM::Expect("AT+FCLASS=1"), SM::Reply("OK")};
    case fcClass2:
        return {SM::Expect(kInit), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                SM::Expect("AT+FLID=*"), SM::Reply("OK"), SM::Expect("AT+FDIS=*"), SM::Reply("OK")};
    default:
        return {SM::Expect(kInit), SM::Reply("OK"), SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
                SM::Expect("AT+FLI=*"), SM::Reply("OK"), SM::Expect("AT+FLO=2"), SM::Reply("OK"),
                SM::Expect("AT+FNR=1,1,1,0"), SM::Reply("OK"), SM::Expect("AT+FIS=*"), SM::Reply("OK")};
    }
}

Steps ReceivePrep(TFaxClass c)
{
    switch (c) {
    case fcClass1:
        return {SM::Expect(kInit), SM::Reply("OK"), SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                SM::Expect("AT+FCLASS=1"), SM::Reply("OK"), SM::Expect("AT+FRM=?"), SM::Reply("24,48,72,96"),
                SM::Reply("OK"), SM::Expect("AT+FCLASS=1"), SM::Reply("OK")};
    case fcClass2:
        return {SM::Expect(kInit), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                SM::Expect("AT+FCR=1"), SM::Reply("OK"), SM::Expect("AT+FLID=*"), SM::Reply("OK"),
                SM::Expect("AT+FAA=0"), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                SM::Expect("AT+FDCC=1,*"), SM::Reply("OK")};
    default:
        return {SM::Expect(kInit), SM::Reply("OK"), SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
                SM::Expect("AT+FCR=1"), SM::Reply("OK"), SM::Expect("AT+FLI=*"), SM::Reply("OK"),
                SM::Expect("AT+FAA=0"), SM::Reply("OK"), SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
                SM::Expect("AT+FCC=1,*"), SM::Reply("OK"), SM::Expect("AT+FLO=2"), SM::Reply("OK"),
                SM::Expect("AT+FNR=1,1,1,0"), SM::Reply("OK")};
    }
}

// The hang-up sequences as they reach a modem whose port shows carrier.
const Steps kSenderHangUp = {SM::Expect("+++"), SM::Expect("ATH0"), SM::Reply("OK")};
const Steps kReceiverHangUp = {SM::Expect("+++"), SM::Expect("ATH"), SM::Reply("OK")};

struct Options {
    bool AbortNoConnect = false;
    uint16_t AnswerOnRing = 1;
    bool ConstantStatus = false;
    bool Refuse = false;         // the component refuses the caller
    bool TextCover = false;      // a text cover before the fax file
};

struct Row {
    const char* Name;
    bool Send;
    Steps Script;                // after the preparation
    Options Opt;
    int32_t Finish;
    std::vector<int> Logs;
    bool HangUp;                 // "ATH0" (sender) or "ATH" (receiver) went out
    std::string Brackets = "*";  // receiver: the first and last statuses seen ("FL", "" ...); "*" unchecked
};

struct Seen {
    std::vector<int> logs;
    std::string brackets;
    int finish = 1;
    bool finished = false;
};

class SessionOutcomes : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        dir_ = testing::TempDir() + "/outcomes_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        file_ = dir_ + "/page.fxi";
        ASSERT_EQ(test::WriteFxi(file_, {test::ChartRaster(1728, 60, 7)}, 1728, false), 0);
        cover_ = dir_ + "/cover.txt";
        std::ofstream(cover_) << "Cover page\r\nTwo lines\r\n";
    }

    // prep: the preparation the modem plays, when not the class's own.
    void Run(TFaxClass cls, const Row& row, const Steps* prep = nullptr)
    {
        SCOPED_TRACE(row.Name);
        Steps script = Join({prep ? *prep : row.Send ? SendPrep(cls) : ReceivePrep(cls), row.Script});
        if (row.HangUp)
            script = Join({script, row.Send ? kSenderHangUp : kReceiverHangUp});
        SM modem(script);
        TTelComPort port;
        port.SetComNumber(7);
        port.SetDevicePathForTesting(modem.SlavePath());
        port.SetTapiMode(tmOff);
        Seen seen;
        auto watch = [&seen](TTelCustomAbstractFax& fax) {
            fax.OnFaxLog = [&seen](TTelCustomAbstractFax*, TFaxLogCode c) { seen.logs.push_back(c); };
            fax.OnFaxStatus = [&seen](TTelCustomAbstractFax*, bool first, bool last) {
                if (first)
                    seen.brackets += 'F';
                if (last)
                    seen.brackets += 'L';
            };
            fax.OnFaxFinish = [&seen](TTelCustomAbstractFax*, int32_t c) {
                seen.finish = c;
                seen.finished = true;
            };
        };
        std::unique_ptr<TTelCustomAbstractFax> fax;
        if (row.Send) {
            auto send = std::make_unique<TTelSendFax>();
            send->SetComPort(&port);
            port.SetOpen(true);
            send->SetFaxClass(cls);
            send->SetPhoneNumber("5550100");
            send->SetFaxFile(file_);
            if (row.Opt.TextCover)
                send->SetCoverFile(cover_);
            send->SetAbortNoConnect(row.Opt.AbortNoConnect);
            send->SetDialAttempts(1);  // a busy line is not dialled again
            watch(*send);
            send->BeginTransmit();
            fax = std::move(send);
        } else {
            auto receive = std::make_unique<TTelReceiveFax>();
            receive->SetComPort(&port);
            port.SetOpen(true);
            receive->SetFaxClass(cls);
            receive->SetDestinationDir(dir_);
            receive->SetExitOnError(true);  // a failed call ends the session instead of waiting for the next
            receive->SetAnswerOnRing(row.Opt.AnswerOnRing);
            receive->SetConstantStatus(row.Opt.ConstantStatus);
            if (row.Opt.Refuse)
                receive->OnFaxAccept = [](TTelCustomAbstractFax*, bool& accept) { accept = false; };
            watch(*receive);
            receive->BeginReceive();
            fax = std::move(receive);
        }
        ASSERT_TRUE(RunUntil([&] { return seen.finished; }, 60s))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        EXPECT_EQ(seen.finish, row.Finish);
        EXPECT_EQ(seen.logs, row.Logs);
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        // The session may end on a report the modem follows with its final
        // result; the modem's thread plays that in its own time.
        EXPECT_TRUE(modem.WaitDone(10s)) << ::testing::PrintToString(modem.Commands());
        auto commands = modem.Commands();
        bool hungUp = std::any_of(commands.begin(), commands.end(),
                                  [](const std::string& c) { return c == "ATH0" || c == "ATH" || c == "+++"; });
        EXPECT_EQ(hungUp, row.HangUp) << ::testing::PrintToString(commands);
        if (row.Brackets != "*") {
            EXPECT_EQ(seen.brackets, row.Brackets);
        }
        port.SetOpen(false);
    }

    std::string dir_, file_, cover_;
};

std::string DisFrame(bool v29)
{
    TFaxModemSet remote;
    remote.V27ter = true;
    remote.V29 = v29;
    TFaxDisBytes dis = BuildDis(remote, v29 ? 9600 : 4800);
    return std::string("\xFF\x13\x80", 3) + std::string(reinterpret_cast<const char*>(dis.b), 4);
}

std::string ShortFrame(uint8_t fcf)
{
    return std::string("\xFF\x13", 2) + char(fcf);
}

TEST_F(SessionOutcomes, Class1)
{
    // The far end answers and offers only V.27 ter; every training fails,
    // each rate's twice (a training goes again once at the same rate).
    auto failedTraining = [](const std::string& code) {
        return Steps{SM::Expect("AT+FTM=" + code), SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("OK"),
                     SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(ShortFrame(0x44))};
    };
    Steps dcsAgain = {SM::Expect("AT+FTH=3"), SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("OK")};
    Steps trainTwice = Join({{SM::Reply("CONNECT"), SM::Frame(DisFrame(false)),
                              SM::Expect("AT+FTH=3"), SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("CONNECT"),
                              SM::ReceiveData(), SM::Reply("OK")},
                             failedTraining("48"), dcsAgain, failedTraining("48"), dcsAgain,
                             failedTraining("24"), dcsAgain, failedTraining("24")});
    const Row rows[] = {
        {"no dial tone", true, {SM::Expect("ATDT5550100"), SM::Reply("NO DIALTONE")}, {}, kErrFaxNoDialTone,
         {lfaxTransmitStart, lfaxTransmitFail}, true},
        {"voice", true, {SM::Expect("ATDT5550100"), SM::Reply("VOICE")}, {}, kErrFaxVoiceCall,
         {lfaxTransmitStart, lfaxTransmitFail}, true},
        {"no carrier", true, {SM::Expect("ATDT5550100"), SM::Reply("NO CARRIER")}, {}, kErrFaxNoCarrier,
         {lfaxTransmitStart, lfaxTransmitFail}, true},
        {"error", true, {SM::Expect("ATDT5550100"), SM::Reply("ERROR")}, {}, kErrFaxBadModemResult,
         {lfaxTransmitStart, lfaxTransmitFail}, true},
        {"busy", true, {SM::Expect("ATDT5550100"), SM::Reply("BUSY")}, {}, kErrFaxBusy,
         {lfaxTransmitStart, lfaxTransmitFail}, false},
        {"busy, abort on no connect", true, {SM::Expect("ATDT5550100"), SM::Reply("BUSY")},
         {.AbortNoConnect = true}, kErrFaxBusy, {lfaxTransmitStart, lfaxTransmitFail}, true},
        {"training fails at every rate", true, Join({{SM::Expect("ATDT5550100")}, trainTwice}), {},
         kErrFaxTrainError, {lfaxTransmitStart, lfaxTransmitFail}, true},
        {"data call while waiting", false, {SM::Reply("CONNECT")}, {}, kErrFaxDataCall, {}, true, ""},
        {"data call, constant status", false, {SM::Reply("CONNECT")}, {.ConstantStatus = true}, kErrFaxDataCall,
         {}, true, "FL"},
        {"voice while waiting", false, {SM::Reply("VOICE")}, {}, kErrFaxVoiceCall, {}, true, ""},
        {"answered on the second ring", false,
         {SM::Reply("RING"), SM::Pause(200), SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("ERROR")},
         {.AnswerOnRing = 2}, kErrFaxBadModemResult, {}, true, "FL"},
        {"the modem falls silent after the far end's DIS", true,
         {SM::Expect("ATDT5550100"), SM::Reply("CONNECT"), SM::Frame(DisFrame(true)), SM::Expect("AT+FTH=3")}, {},
         kErrFatalTimeout, {lfaxTransmitStart, lfaxTransmitFail}, true},
    };
    for (const Row& row : rows)
        Run(fcClass1, row);
}

// A call that rings in while a send sets the modem up ("RING" before the OK
// of each set-up command, the class queries included) is not the modem's
// answer: the set-up goes on, the number is dialled, and the send ends as its
// call does (here a busy line), not as a failed set-up (-8063).
TEST_F(SessionOutcomes, ARingWhileASendSetsTheModemUpIsSkipped)
{
    const Row busy = {"busy after rings in the set-up", true, {SM::Expect("ATDT5550100"), SM::Reply("BUSY")}, {},
                      kErrFaxBusy, {lfaxTransmitStart, lfaxTransmitFail}, false};
    for (TFaxClass cls : {fcClass1, fcClass2, fcClass2_0}) {
        SCOPED_TRACE(int(cls));
        Steps prep;
        int rings = 0;
        for (const SM::Step& step : SendPrep(cls)) {
            if (step.kind == SM::Step::Kind::Reply && step.text == "OK") {
                prep.push_back(SM::Reply("RING"));
                ++rings;
            }
            prep.push_back(step);
        }
        ASSERT_GE(rings, 4);
        Run(cls, busy, &prep);
    }
}

// The Class 2 and 2.0 rows differ in the names of the replies.
struct Class2Names {
    const char* Connect;   // +FCON / +FCO
    const char* Hangup;    // +FHNG / +FHS
    const char* Tsi;       // +FTSI / +FTI
    const char* Params;    // +FDCS / +FCS
};

std::vector<Row> Class2Rows(bool class20)
{
    Class2Names n = class20 ? Class2Names{"+FCO", "+FHS", "+FTI", "+FCS"}
                            : Class2Names{"+FCON", "+FHNG", "+FTSI", "+FDCS"};
    std::string params = std::string(n.Params) + ":0,3,0,2,0,0,0,0";
    std::vector<Row> rows = {
        {"busy", true, {SM::Expect("ATDT5550100"), SM::Reply("BUSY")}, {}, kErrFaxBusy,
         {lfaxTransmitStart, lfaxTransmitFail}, false},
        {"busy, abort on no connect", true, {SM::Expect("ATDT5550100"), SM::Reply("BUSY")},
         {.AbortNoConnect = true}, kErrFaxBusy, {lfaxTransmitStart, lfaxTransmitFail}, true},
        {"no dial tone", true, {SM::Expect("ATDT5550100"), SM::Reply("NO DIALTONE")}, {}, kErrFaxNoDialTone,
         {lfaxTransmitStart, lfaxTransmitFail}, true},
        {"voice", true, {SM::Expect("ATDT5550100"), SM::Reply("VOICE")}, {}, kErrFaxVoiceCall,
         {lfaxTransmitStart, lfaxTransmitFail}, true},
        {"hang-up report after the connect", true,
         {SM::Expect("ATDT5550100"), SM::Reply(n.Connect), SM::Reply(std::string(n.Hangup) + ":50")}, {},
         kErrFaxBadModemResult, {lfaxTransmitStart, lfaxTransmitFail}, true},
        // The modem reads the refusal late: the hang-up after it must not flush it away.
        {"refused call", false,
         {SM::Reply("RING"), SM::Expect("ATA"), SM::Reply(n.Connect), SM::Reply(std::string(n.Tsi) + ":\"CALLER\""),
          SM::Pause(300), SM::Expect("AT+FKS"), SM::Reply("OK")},
         {.Refuse = true}, kErrFileRejected, {lfaxReceiveSkip}, true, "FL"},
        {"hang-up report after the answer", false,
         {SM::Reply("RING"), SM::Expect("ATA"), SM::Reply(std::string(n.Hangup) + ":70")}, {}, kErrFaxSessionError,
         {}, true, "FL"},
        {"data call, constant status", false, {SM::Reply("CONNECT")}, {.ConstantStatus = true}, kErrFaxDataCall,
         {}, true, "FL"},
        {"the modem falls silent after the connect", false,
         {SM::Reply("RING"), SM::Expect("ATA"), SM::Reply(n.Connect)}, {}, kErrFatalTimeout, {}, true, "FL"},
        {"answered on the third ring", false,
         {SM::Reply("RING"), SM::Pause(200), SM::Reply("RING"), SM::Pause(200), SM::Reply("RING"), SM::Expect("ATA"),
          SM::Reply("ERROR")},
         {.AnswerOnRing = 3}, kErrFaxBadModemResult, {}, true, "FL"},
    };
    return rows;
}

TEST_F(SessionOutcomes, Class2)
{
    std::vector<Row> rows = Class2Rows(false);
    // A text cover, then the page: two pages, each confirmed.
    rows.push_back({"text cover", true,
                    {SM::Expect("ATDT5550100"), SM::Reply("+FCON"), SM::Reply("+FDCS:0,3,0,2,0,0,0,0"),
                     SM::Reply("OK"),
                     SM::Expect("AT+FDT"), SM::Reply("CONNECT"), SM::Raw("\x11"), SM::ReceiveData(), SM::Reply("OK"),
                     SM::Expect("AT+FET=0"), SM::Reply("+FPTS:1"), SM::Reply("OK"),
                     SM::Expect("AT+FDT"), SM::Reply("CONNECT"), SM::Raw("\x11"), SM::ReceiveData(), SM::Reply("OK"),
                     SM::Expect("AT+FET=2"), SM::Reply("+FPTS:1"), SM::Reply("+FHNG:0"), SM::Reply("OK")},
                    {.TextCover = true}, 0, {lfaxTransmitStart, lfaxTransmitOk}, false});
    // The far machine took the last page and hung up; the modem's final OK
    // never comes: the fax is sent all the same.
    rows.push_back({"last page taken, no final result after the hang-up report", true,
                    {SM::Expect("ATDT5550100"), SM::Reply("+FCON"), SM::Reply("+FDCS:0,3,0,2,0,0,0,0"),
                     SM::Reply("OK"), SM::Expect("AT+FDT"), SM::Reply("CONNECT"), SM::Raw("\x11"), SM::ReceiveData(),
                     SM::Reply("OK"), SM::Expect("AT+FET=2"), SM::Reply("+FPTS:1"), SM::Reply("+FHNG:0")},
                    {}, 0, {lfaxTransmitStart, lfaxTransmitOk}, false});
    for (const Row& row : rows)
        Run(fcClass2, row);
}

TEST_F(SessionOutcomes, Class20)
{
    std::vector<Row> rows = Class2Rows(true);
    const Steps connect = {SM::Expect("ATDT5550100"), SM::Reply("+FCO"), SM::Reply("+FCS:0,3,0,2,0,0,0,0"),
                           SM::Reply("OK")};
    const Steps page = {SM::Expect("AT+FDT"), SM::Reply("CONNECT"), SM::ReceiveData()};
    // The modem says ERROR at a page's end; its page status is asked for, and
    // the page goes again.
    rows.push_back({"page error, status asked, page again", true,
                    Join({connect, page, {SM::Reply("ERROR"), SM::Expect("AT+FPS?"), SM::Reply("+FPS:2,0,0,0,0"),
                                          SM::Reply("OK")},
                          page, {SM::Reply("OK")}}),
                    {}, 0, {lfaxTransmitStart, lfaxTransmitOk}, false});
    // The status says the far end took the page: it is not sent again.
    rows.push_back({"page error, status says the page came through", true,
                    Join({connect, page, {SM::Reply("ERROR"), SM::Expect("AT+FPS?"), SM::Reply("+FPS:1,0,0,0,0"),
                                          SM::Reply("OK")}}),
                    {}, 0, {lfaxTransmitStart, lfaxTransmitOk}, false});
    rows.push_back({"text cover", true, Join({connect, page, {SM::Reply("OK")}, page, {SM::Reply("OK")}}),
                    {.TextCover = true}, 0, {lfaxTransmitStart, lfaxTransmitOk}, false});
    // After the last page the modem reports the call's normal end before its
    // final OK, which confirms the page.
    rows.push_back({"last page, normal end reported before the final OK", true,
                    Join({connect, page, {SM::Reply("+FHS:00"), SM::Reply("OK")}}),
                    {}, 0, {lfaxTransmitStart, lfaxTransmitOk}, false});
    for (const Row& row : rows)
        Run(fcClass2_0, row);
}

}  // namespace
}  // namespace vl
