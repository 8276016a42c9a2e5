// The far machine hanging up in the middle of a send, through the real fax
// server over the scripted modem, with answering on: at the start of a page,
// in mid-page, in the last page, after a page's data and between pages, in
// Class 1 and Class 2. The call ends as soon as the modem says so, as the far
// machine's (never a protocol time-out, never sent): one attempt spent, the
// next try after the retry wait; answering is set up again at once and the
// call that rings next is answered (and, in Class 2, its fax stored).
#include "EventWait.h"
#include "FaxTestUtil.h"
#include "JobTestUtil.h"
#include "ScriptedModem.h"

#include "comm/PosixSerialDevice.h"
#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "fax/FaxFraming.h"
#include "fax/FaxSessionFiles.h"
#include "fax/FaxT30.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxJobHandler.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace vl {
namespace {

using SM = vltest::ScriptedModem;
using Steps = std::vector<SM::Step>;

const char* kInit = "ATE0Q0V1X4S0=0S2=43";
const char* kNumber = "5550142";
constexpr int kRetryWait = 90;  // seconds

void App() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "far_hangup_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

// A limit for a step that never comes, not a measure: the ~400 KB pages go
// through a pseudo-terminal, slow on a machine busy with other work.
bool RunUntil(const std::function<bool()>& done, int ms = 180000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) test::ProcessEventsFor(5);
    return done();
}

Steps Join(std::initializer_list<Steps> parts) {
    Steps out;
    for (const Steps& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// --- Class 1 ----------------------------------------------------------------------

Steps Class1AnswerSetUp() {
    return {SM::Expect(kInit),        SM::Reply("OK"),          SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
            SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),         SM::Expect("AT+FRM=?"),    SM::Reply("24,48,72,96"),
            SM::Reply("OK"),           SM::Expect("AT+FCLASS=1"), SM::Reply("OK")};
}

Steps Class1SendSetUp() {
    return {SM::Expect(kInit),         SM::Reply("OK"), SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
            SM::Expect("AT+FTM=?"),    SM::Reply("24,48,72,96"), SM::Reply("OK"),
            SM::Expect("AT+FCLASS=1"), SM::Reply("OK")};
}

std::string Frame(uint8_t fcf) { return std::string("\xFF\x13", 2) + char(fcf); }

std::string DisFrame() {
    TFaxModemSet remote;
    remote.V27ter = true;
    remote.V29 = true;
    TFaxDisBytes dis = BuildDis(remote, 9600);
    return std::string("\xFF\x13\x80", 3) + std::string(reinterpret_cast<const char*>(dis.b), 4);
}

// "AT+FTH=3" and n frames from the sender.
Steps SentFrames(int n) {
    Steps v = {SM::Expect("AT+FTH=3"), SM::Reply("CONNECT")};
    for (int i = 0; i < n; ++i) {
        v.push_back(SM::ReceiveData());
        v.push_back(SM::Reply(i + 1 < n ? "CONNECT" : "OK"));
    }
    return v;
}

Steps FarFrame(uint8_t fcf) { return {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(Frame(fcf))}; }

// The dial up to the first page's CONNECT: DIS, TSI and DCS, training, CFR.
Steps Class1CallToPage() {
    return Join({{SM::Expect(std::string("ATDT") + kNumber), SM::Reply("CONNECT"), SM::Frame(DisFrame())},
                 SentFrames(2),
                 {SM::Expect("AT+FTM=96"), SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("OK")},
                 FarFrame(kFcfCFR),
                 {SM::Expect("AT+FTM=96"), SM::Reply("CONNECT")}});
}

// A whole page, its MPS and the far machine's MCF, up to the next page's CONNECT.
Steps Class1PageTaken() {
    return Join({{SM::ReceiveData(), SM::Reply("OK")},
                 SentFrames(1),
                 FarFrame(kFcfMCF),
                 {SM::Expect("AT+FTM=96"), SM::Reply("CONNECT")}});
}

// --- Class 2 ----------------------------------------------------------------------

// After the first page's data, the far machine took it; the second page's
// connection, up to its XON.
Steps Class2PageTaken() {
    return {SM::ReceiveData(), SM::Reply("OK"), SM::Expect("AT+FET=0"), SM::Reply("+FPTS:1"), SM::Reply("OK"),
            SM::Expect("AT+FDT"), SM::Reply("CONNECT"), SM::Raw("\x11")};
}

// A Class 2 fax machine calling, its one page stored.
Steps Class2IncomingCall(const std::string& image) {
    TFaxSendFile file;
    EXPECT_EQ(file.Open(image, "FXI"), 0);
    EXPECT_EQ(file.SeekPage(1), 0);
    std::string lines, record;
    while (file.ReadLineRecord(record) > 0) lines += record;
    for (char& c : lines) c = static_cast<char>(ReverseBits(static_cast<uint8_t>(c)));
    std::string data;
    AppendDleStuffed(data, lines);
    data += "\x10\x03";
    return {SM::Reply("RING"),       SM::Expect("ATA"),     SM::Reply("+FCON"),      SM::Reply("+FTSI:\"NEXT CALLER\""),
            SM::Reply("+FDCS:1,3,0,2,0,0,0,0"), SM::Reply("OK"), SM::Expect("AT+FDR"), SM::Reply("CONNECT"),
            SM::ExpectByte(0x12),    SM::Raw(data),         SM::Reply("+FPTS:1"),    SM::Reply("+FET:2"),
            SM::Reply("OK"),         SM::Expect("AT+FDR"),  SM::Reply("+FHNG:0"),    SM::Reply("OK")};
}

// --- Class 2.0 --------------------------------------------------------------------

Steps Class20AnswerSetUp() {
    return {SM::Expect(kInit),         SM::Reply("OK"), SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
            SM::Expect("AT+FCR=1"),    SM::Reply("OK"), SM::Expect("AT+FLI=*"),      SM::Reply("OK"),
            SM::Expect("AT+FAA=0"),    SM::Reply("OK"), SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
            SM::Expect("AT+FCC=1,*"),  SM::Reply("OK"), SM::Expect("AT+FLO=2"),      SM::Reply("OK"),
            SM::Expect("AT+FNR=1,1,1,0"), SM::Reply("OK")};
}

// From the dial to the modem ready for the page data (no XON in Class 2.0).
Steps Class20CallToPage() {
    return {SM::Expect(std::string("ATDT") + kNumber), SM::Reply("+FCO"), SM::Reply("+FCS:0,3,0,2,0,0,0,0"),
            SM::Reply("OK"), SM::Expect("AT+FDT"), SM::Reply("CONNECT")};
}

struct Case {
    const char* name;
    TFaxClass cls;
    int pages;
    Steps call;      // from the dial to the modem's word of the hang-up
    int32_t result;  // the send's result, the far machine's
    // The modem says nothing: its carrier line drops at the call's (first) Hold.
    bool carrierDrops = false;
    // After its word the modem takes no more of the page (the call's first
    // Hold) until the send has ended: only the word stops the page.
    bool stalls = false;
};

// The pseudo-terminal as a serial port with a carrier line (DCD) the test
// drops, as a modem with one does when the far machine hangs up.
class CarrierLineDevice final : public ISerialDevice {
public:
    explicit CarrierLineDevice(std::shared_ptr<std::atomic<bool>> carrier) : carrier_(std::move(carrier)) {}
    int32_t Open(const std::string& name) override { return inner_.Open(name); }
    void Close() override { inner_.Close(); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    int32_t Read(uint8_t* buffer, size_t count) override { return inner_.Read(buffer, count); }
    int32_t Write(const uint8_t* buffer, size_t count) override { return inner_.Write(buffer, count); }
    int32_t GetState(TDeviceState& state) override { return inner_.GetState(state); }
    int32_t SetState(const TDeviceState& state) override { return inner_.SetState(state); }
    int32_t Escape(int function) override { return inner_.Escape(function); }
    uint8_t ModemBits() override {
        const uint8_t bits = inner_.ModemBits();
        return carrier_->load() ? bits : static_cast<uint8_t>(bits & ~kMsDCD);
    }
    uint32_t TakeLineErrors() override { return inner_.TakeLineErrors(); }
    int32_t Purge(bool input, bool output) override { return inner_.Purge(input, output); }
    int32_t OutputQueued() override { return inner_.OutputQueued(); }
    int PollHandle() const override { return inner_.PollHandle(); }
    bool HungUp() const override { return inner_.HungUp(); }
    bool TransmitHeld() const override { return inner_.TransmitHeld(); }

private:
    PosixSerialDevice inner_;
    std::shared_ptr<std::atomic<bool>> carrier_;
};

// The modem back in command mode is hung up as any line: its "+++" and
// "ATH0" come after page data the call no longer takes.
const Steps kHangUp = {SM::SkipTo("ATH0"), SM::Reply("OK")};

class FarHangUp : public ::testing::Test {
protected:
    // A page of some 400 KB of data (every pixel its own run), far more than
    // the modem and the line hold at once: its sending is still going on
    // when the far machine hangs up in its middle, and only the word of the
    // hang-up heard while it goes out stops it.
    static test::Raster LongPage()
    {
        test::Raster page = test::ChartRaster(1728, 40, 3);
        for (unsigned y = 0; y < 400; ++y) page.push_back(test::AlternatingLine(1728, y % 2 == 0));
        return page;
    }

    void SetUp() override {
        App();
        std::filesystem::create_directory(dir.Path() / "jobs");
        std::filesystem::create_directory(dir.Path() / "in");
        ASSERT_EQ(test::WriteFxi(twoPages, {LongPage(), LongPage()}, 1728, false), 0);
        ASSERT_EQ(test::WriteFxi(onePage, {LongPage()}, 1728, false), 0);
        ASSERT_EQ(test::WriteFxi(incoming, {test::ChartRaster(1728, 40, 9)}, 1728, false), 0);
    }

    void Run(const Case& c) {
        SCOPED_TRACE(c.name);
        const bool class1 = c.cls == fcClass1;
        const bool class20 = c.cls == fcClass2_0;
        const Steps answer = class1 ? Class1AnswerSetUp() : class20 ? Class20AnswerSetUp() : SM::Class2AnswerSetUp();
        const Steps makeRoom = {SM::Expect("+++"), SM::Reply("OK"), SM::Expect("ATH"), SM::Reply("OK")};
        const Steps prep =
            class1    ? Class1SendSetUp()
            : class20 ? Steps{SM::Expect(kInit), SM::Reply("OK"), SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
                              SM::Expect("AT+FLI=*"), SM::Reply("OK"), SM::Expect("AT+FLO=2"), SM::Reply("OK"),
                              SM::Expect("AT+FNR=1,1,1,0"), SM::Reply("OK"), SM::Expect("AT+FIS=*"), SM::Reply("OK")}
                      : Steps{SM::Expect(kInit), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                              SM::Expect("AT+FLID=*"), SM::Reply("OK"), SM::Expect("AT+FDIS=*"), SM::Reply("OK")};
        // The next call: a Class 2 fax machine's is played whole; a Class 1
        // or 2.0 one is answered and goes (its dialogue is not scripted).
        const bool answeredOnly = class1 || class20;
        const Steps next = answeredOnly ? Steps{SM::Reply("RING"), SM::Expect("ATA")}
                                        : Join({Class2IncomingCall(incoming), answer});
        SM modem(Join({answer, makeRoom, prep, c.call, kHangUp, answer, {SM::Hold()}, next}));

        TTelComPort port;
        port.SetComNumber(7);
        port.SetDevicePathForTesting(modem.SlavePath());
        port.SetTapiMode(tmOff);
        auto carrier = std::make_shared<std::atomic<bool>>(true);
        port.SetDeviceFactory([carrier] { return std::make_unique<CarrierLineDevice>(carrier); });
        TTelFaxServerManager mgr;
        mgr.SetJobFileExt("fxj");
        mgr.SetDeleteOnComplete(true);
        mgr.SetMonitorDir(Folder());
        TDateTime now = Now();
        mgr.SetClock([&now] { return now; });
        TTelFaxServer server;
        server.SetComPort(&port);
        server.SetServerManager(&mgr);
        server.SetSendQueryInterval(10);  // the queue's looks, as the program keeps them
        server.SetFaxClass(c.cls);
        server.SetDialAttempts(3);
        server.SetDialRetryWait(kRetryWait);
        server.SetDestinationDir((dir.Path() / "in").string());
        server.SetFaxFileExt("fxi");
        std::vector<std::pair<TFaxServerMode, int32_t>> finishes;
        std::vector<int32_t> fatal;
        server.OnFaxServerFinish = [&](TTelCustomFaxServer*, TFaxServerMode m, int32_t code) {
            finishes.emplace_back(m, code);
        };
        server.OnFaxServerFatalError = [&](TTelCustomFaxServer*, TFaxServerMode, int32_t code, int32_t) {
            fatal.push_back(code);
        };
        const auto trace = [&] {
            return ::testing::PrintToString(modem.Commands()) + "\n" + ::testing::PrintToString(modem.Faults());
        };

        const size_t setUpCommands = size_t(std::count_if(answer.begin(), answer.end(), [](const SM::Step& s) {
            return s.kind == SM::Step::Kind::Expect;
        }));
        server.SetMonitorIncoming(true);
        ASSERT_TRUE(RunUntil([&] { return server.ReceiveArmed() && modem.Commands().size() >= setUpCommands; }))
            << trace();
        const std::string job = Folder() + "hangup.fxj";
        TTelFaxJobHandler::CreateJobFile(c.pages == 2 ? twoPages : onePage, "", "hangup", "me", job,
                                         test::Recipient(kNumber, now - 1.0 / 86400));
        server.QueryJobsNow();
        if (c.carrierDrops) {
            ASSERT_TRUE(RunUntil([&] { return modem.Holding(); })) << trace();
            *carrier = false;
            modem.Release();
        }
        ASSERT_TRUE(RunUntil([&] { return !finishes.empty(); })) << trace();
        *carrier = true;
        if (c.stalls) {
            EXPECT_TRUE(modem.Holding());
            modem.Release();
        }
        // The hang-up's own result: not a protocol time-out (-6006) run out
        // long after, and not sent.
        EXPECT_EQ(finishes.front(), std::make_pair(fsmSending, c.result)) << trace();
        EXPECT_TRUE(fatal.empty()) << ::testing::PrintToString(fatal);
        // One attempt spent, the next try after the retry wait.
        ASSERT_TRUE(std::filesystem::exists(job));
        TFaxRecipientRec r;
        ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, r), 0);
        EXPECT_EQ(r.Status, kRecipientPending);
        EXPECT_EQ(r.Attempts, 1);
        EXPECT_EQ(r.LastError, static_cast<int16_t>(c.result));
        EXPECT_NEAR(r.SendTime, now + kRetryWait / 86400.0, 0.5 / 86400);

        // Answering is set up again at once, and the next call is answered.
        ASSERT_TRUE(RunUntil([&] { return modem.Holding() && server.ReceiveArmed(); })) << trace();
        EXPECT_TRUE(server.MonitorIncoming());
        modem.Release();
        if (answeredOnly) {
            ASSERT_TRUE(RunUntil([&] { return modem.Done(); })) << trace();
        } else {
            ASSERT_TRUE(RunUntil([&] { return finishes.size() >= 2 && modem.Done() && server.ReceiveArmed(); }))
                << trace() << ::testing::PrintToString(finishes);
            EXPECT_EQ(finishes, (std::vector<std::pair<TFaxServerMode, int32_t>>{{fsmSending, c.result},
                                                                                  {fsmReceiving, 0}}));
            EXPECT_EQ(server.FaxFile().rfind((dir.Path() / "in").string() + "/", 0), 0u) << server.FaxFile();
            EXPECT_TRUE(std::filesystem::exists(server.FaxFile())) << server.FaxFile();
        }
        EXPECT_TRUE(modem.Faults().empty()) << trace();
        server.SetMonitorIncoming(false);
        RunUntil([&] { return !server.Busy(); }, 10000);
        std::filesystem::remove(job);
    }

    // A Class 2 call coming in that the caller leaves (`cut`: from the answer
    // to the modem's word, or to a Hold where the carrier line drops): the
    // receive ends at once with `result`, answering is set up again and the
    // next call's fax is stored.
    // `stored`: the call kept what came of its page, so the receive ends with
    // it (said by its finish) and answering is set up anew.
    void RunReceive(const char* name, const Steps& cut, int32_t result, bool carrierDrops, bool stored) {
        SCOPED_TRACE(name);
        const Steps answer = SM::Class2AnswerSetUp();
        const Steps hangUp = {SM::SkipTo("ATH"), SM::Reply("OK")};
        // The receive goes on after the call: the modem set up to answer again.
        const Steps rearm = {SM::Expect("AT+FCLASS=2"), SM::Reply("OK"), SM::Expect("AT+FDCC=1,*"), SM::Reply("OK")};
        SM modem(Join({answer, cut, hangUp, stored ? answer : rearm, {SM::Hold()}, Class2IncomingCall(incoming), answer}));
        TTelComPort port;
        port.SetComNumber(7);
        port.SetDevicePathForTesting(modem.SlavePath());
        port.SetTapiMode(tmOff);
        auto carrier = std::make_shared<std::atomic<bool>>(true);
        port.SetDeviceFactory([carrier] { return std::make_unique<CarrierLineDevice>(carrier); });
        TTelFaxServerManager mgr;
        mgr.SetJobFileExt("fxj");
        mgr.SetMonitorDir(Folder());
        TTelFaxServer server;
        server.SetComPort(&port);
        server.SetServerManager(&mgr);
        server.SetSendQueryInterval(10);
        server.SetFaxClass(fcClass2);
        server.SetDestinationDir((dir.Path() / "in").string());
        server.SetFaxFileExt("fxi");
        std::vector<int32_t> ends;  // finishes and fatal errors alike
        server.OnFaxServerFinish = [&](TTelCustomFaxServer*, TFaxServerMode, int32_t code) { ends.push_back(code); };
        server.OnFaxServerFatalError = [&](TTelCustomFaxServer*, TFaxServerMode, int32_t code, int32_t) {
            ends.push_back(code);
        };
        const auto trace = [&] {
            return ::testing::PrintToString(modem.Commands()) + "\n" + ::testing::PrintToString(modem.Faults()) +
                   "\n" + ::testing::PrintToString(ends);
        };
        std::vector<int32_t> errors;  // what ended the receive's calls
        server.ReceiveFax()->OnFaxError = [&](TTelCustomAbstractFax*, int32_t code) { errors.push_back(code); };
        server.SetMonitorIncoming(true);
        if (carrierDrops) {
            ASSERT_TRUE(RunUntil([&] { return modem.Holding(); })) << trace();
            *carrier = false;
            modem.Release();
        }
        // The call's end comes at once: the caller's hang-up, not a protocol
        // time-out (-6006) run out after it.
        ASSERT_TRUE(RunUntil([&] { return !errors.empty(); })) << trace();
        *carrier = true;
        EXPECT_EQ(errors.front(), result) << trace();
        ASSERT_TRUE(RunUntil([&] { return modem.Holding() && server.ReceiveArmed(); })) << trace();
        EXPECT_TRUE(server.MonitorIncoming());
        modem.Release();
        const std::vector<int32_t> finishes = stored ? std::vector<int32_t>{result, 0} : std::vector<int32_t>{0};
        ASSERT_TRUE(RunUntil([&] { return ends.size() >= finishes.size() && modem.Done() && server.ReceiveArmed(); }))
            << trace();
        EXPECT_EQ(ends, finishes);
        EXPECT_EQ(errors, std::vector<int32_t>{result});
        EXPECT_TRUE(std::filesystem::exists(server.FaxFile())) << server.FaxFile();
        EXPECT_TRUE(modem.Faults().empty()) << trace();
        server.SetMonitorIncoming(false);
        RunUntil([&] { return !server.Busy(); }, 10000);
    }

    std::string Folder() const { return (dir.Path() / "jobs").string() + "/"; }

    test::ScratchDir dir;
    std::string twoPages = dir / "two.fxi";
    std::string onePage = dir / "one.fxi";
    std::string incoming = dir / "incoming.fxi";
};

TEST_F(FarHangUp, Class1) {
    const Case cases[] = {
        {"at the start of the only page", fcClass1, 1,
         Join({Class1CallToPage(), {SM::Reply("NO CARRIER"), SM::Hold()}}), kErrAbortNoCarrier, false, true},
        {"in mid-page", fcClass1, 1,
         Join({Class1CallToPage(), {SM::ReceivePart(2000), SM::Reply("NO CARRIER"), SM::Hold()}}),
         kErrAbortNoCarrier, false, true},
        {"in the last page", fcClass1, 2,
         Join({Class1CallToPage(), Class1PageTaken(),
               {SM::ReceivePart(2000), SM::Reply("NO CARRIER"), SM::Hold()}}),
         kErrAbortNoCarrier, false, true},
        {"after the page's data, before its OK", fcClass1, 1,
         Join({Class1CallToPage(), {SM::ReceiveData(), SM::Reply("NO CARRIER")}}), kErrAbortNoCarrier},
    };
    for (const Case& c : cases) Run(c);
}

TEST_F(FarHangUp, Class2) {
    const Steps toPage = SM::Class2CallToPage(kNumber);
    const Steps call = Steps(toPage.begin() + 8, toPage.end());  // from the dial on
    const Case cases[] = {
        {"at the start of the only page", fcClass2, 1, Join({call, {SM::Reply("+FHNG:40"), SM::Reply("OK")}}),
         kErrFaxBadModemResult},
        {"in mid-page, the carrier lost", fcClass2, 1,
         Join({call, {SM::ReceivePart(2000), SM::Reply("NO CARRIER")}}), kErrAbortNoCarrier},
        {"in the last page", fcClass2, 2,
         Join({call, Class2PageTaken(), {SM::ReceivePart(2000), SM::Reply("+FHNG:43"), SM::Reply("OK")}}),
         kErrFaxBadModemResult},
        {"between pages, with a normal end's code", fcClass2, 2,
         Join({call,
               {SM::ReceiveData(), SM::Reply("OK"), SM::Expect("AT+FET=0"), SM::Reply("+FPTS:1"),
                SM::Reply("+FHNG:0"), SM::Reply("OK")}}),
         kErrAbortNoCarrier},
        {"in mid-page, the carrier line dropped", fcClass2, 1, Join({call, {SM::ReceivePart(2000), SM::Hold()}}),
         kErrAbortNoCarrier, true},
        // The hang-up reported where the page's result belongs, and no final
        // result after it.
        {"after the last page, a failure's code", fcClass2, 1,
         Join({call, {SM::ReceiveData(), SM::Reply("OK"), SM::Expect("AT+FET=2"), SM::Reply("+FHNG:50")}}),
         kErrFaxBadModemResult},
        {"between pages, a normal end's code and no final result", fcClass2, 2,
         Join({call,
               {SM::ReceiveData(), SM::Reply("OK"), SM::Expect("AT+FET=0"), SM::Reply("+FPTS:1"),
                SM::Reply("+FHNG:0")}}),
         kErrAbortNoCarrier},
    };
    for (const Case& c : cases) Run(c);
}

// Class 2.0: the modem's hang-up report ("+FHS") after a page is heard at
// once; only a normal end's code after the last page waits (T.30's T4) for
// the final result that would confirm the page.
TEST_F(FarHangUp, Class20) {
    const Steps call = Class20CallToPage();
    const Case cases[] = {
        {"in mid-page", fcClass2_0, 1,
         Join({call, {SM::ReceivePart(2000), SM::Reply("+FHS:43"), SM::Hold()}}), kErrFaxBadModemResult, false,
         true},
        {"after the last page, a failure's code", fcClass2_0, 1,
         Join({call, {SM::ReceiveData(), SM::Reply("+FHS:52")}}), kErrFaxBadModemResult},
        {"after the last page, a failure's code, then ERROR", fcClass2_0, 1,
         Join({call, {SM::ReceiveData(), SM::Reply("+FHS:52"), SM::Reply("ERROR")}}), kErrFaxBadModemResult},
        {"after the last page, a normal end's code and no final result", fcClass2_0, 1,
         Join({call, {SM::ReceiveData(), SM::Reply("+FHS:00")}}), kErrAbortNoCarrier},
        {"between pages, a normal end's code", fcClass2_0, 2,
         Join({call, {SM::ReceiveData(), SM::Reply("+FHS:00")}}), kErrAbortNoCarrier},
    };
    for (const Case& c : cases) Run(c);
}

// The caller hanging up during a receive, Class 2: before the page, and in
// mid-page with its carrier line dropped while the modem says nothing. Page
// data that happens to read "NO CARRIER" is page data.
TEST_F(FarHangUp, Class2Receive) {
    const Steps answered = {SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCON"),
                            SM::Reply("+FTSI:\"GOING CALLER\""), SM::Reply("+FDCS:1,3,0,2,0,0,0,0"), SM::Reply("OK"),
                            SM::Expect("AT+FDR")};
    // The start of a page whose bytes spell the modem's word: a page with no end.
    std::string part(600, '\0');
    part += "\r\nNO CARRIER\r\n";
    part += std::string(600, '\0');
    RunReceive("before the page", Join({answered, {SM::Reply("NO CARRIER")}}), kErrAbortNoCarrier, false, false);
    RunReceive("in mid-page, the carrier line dropped",
               Join({answered, {SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(part), SM::Hold()}}),
               kErrAbortNoCarrier, true, true);
}

// A Class 2 caller gone in mid-page: the modem ends the page data with its
// hang-up report where DLE ETX belongs. The call ends at once with what came
// of the page kept, the report's bytes not among them; the same words inside
// page data that goes on are page data.
TEST_F(FarHangUp, HangUpReportInMidPageReceive) {
    const Steps answered = {SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCON"),
                            SM::Reply("+FTSI:\"GOING CALLER\""), SM::Reply("+FDCS:1,3,0,2,0,0,0,0"), SM::Reply("OK"),
                            SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12)};
    // Page bytes as the modem hands them over (no DLE among them).
    std::string part;
    for (int i = 0; i < 1500; ++i) part += char(i % 7 == 0 ? 0x00 : 0x80 | (i % 61));
    const std::string report = "\r\n+FHNG:43\r\n";
    struct Row {
        const char* name;
        Steps page;        // from the page's start
        std::string kept;  // the page's bytes as the modem handed them over
        int32_t result;
        bool carrierDrops;
    };
    const Row rows[] = {
        {"the report where the page's end belongs", {SM::Raw(part + report)}, part, kErrFaxSessionError, false},
        {"the report cut in two by the line", {SM::Raw(part + "\r\n+FH"), SM::Pause(300), SM::Raw("NG:43\r\n")},
         part, kErrFaxSessionError, false},
        {"the report's words inside page data, the carrier line dropped",
         {SM::Raw(part + report + part), SM::Hold()}, part + report + part, kErrAbortNoCarrier, true},
    };
    const std::filesystem::path in = dir.Path() / "in";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(in);
        std::filesystem::create_directory(in);
        RunReceive(row.name, Join({answered, row.page}), row.result, row.carrierDrops, true);
        // The cut call's file is the first one made.
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(in)) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        ASSERT_FALSE(files.empty());
        TFaxSendFile file;
        ASSERT_EQ(file.Open(files.front(), "FXI"), 0) << files.front();
        ASSERT_EQ(file.PageCount(), 1);
        ASSERT_EQ(file.SeekPage(1), 0);
        std::string stored, block;
        while (file.ReadRaw(block, 4096) > 0) stored += block;
        std::string expected = row.kept;
        for (char& c : expected) c = static_cast<char>(ReverseBits(static_cast<uint8_t>(c)));  // Class 2 bit order
        EXPECT_EQ(stored.size(), expected.size());
        EXPECT_TRUE(stored == expected);
    }
}

} // namespace
} // namespace vl
