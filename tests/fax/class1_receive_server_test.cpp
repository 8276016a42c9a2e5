// Class 1 receives through the real fax server over the scripted modem.
//
// A caller that hangs up at any point of a receive is heard within a few
// seconds, even when the modem then refuses every command at once (ERROR) or
// keeps reporting the wrong carrier (+FCERROR): the call ends as the
// caller's, and what was stored is kept.
//
// A post-page message that follows a page the receiver never took (its
// carrier missed or reported wrong) is answered RTN, never with the MCF of
// the page before: the page comes again and the fax is stored whole; a
// sender that ends, or goes on, without sending it again leaves the fax
// marked as come in part, never listed whole with a page missing.
#include "EventWait.h"
#include "Class1Script.h"
#include "FaxTestUtil.h"
#include "JobTestUtil.h"
#include "ScriptedModem.h"

#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "fax/FaxFraming.h"
#include "fax/FaxImage.h"
#include "fax/FaxSessionFiles.h"
#include "fax/FaxT30.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace vl {
namespace {

using SM = vltest::ScriptedModem;
using Steps = std::vector<SM::Step>;

void App() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "class1_receive_server_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

bool RunUntil(const std::function<bool()>& done, int ms = 60000) {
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

// The server's Class 1 answering set up, as at its start and after a call
// that stored a fax.
Steps AnswerSetUp() {
    return {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"), SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
            SM::Expect("AT+FCLASS=1"), SM::Reply("OK"), SM::Expect("AT+FRM=?"), SM::Reply("24,48,72,96"),
            SM::Reply("OK"), SM::Expect("AT+FCLASS=1"), SM::Reply("OK")};
}

std::string Dcs() {
    TFaxDisBytes b = BuildDcs(TFaxModulation{kMod9600, false}, false, false, 0, false, true);
    return std::string("\xFF\x13\x83", 3) + std::string(reinterpret_cast<const char*>(b.b), 4);
}

// The sender's DCS and its training.
Steps DcsAndTraining() {
    const std::string tcf = std::string(1800, '\0') + "\x10\x03";
    return {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(Dcs()), SM::Expect("AT+FRM=96"),
            SM::Reply("CONNECT"),   SM::Raw(tcf),         SM::Reply("NO CARRIER")};
}

// The call rung and answered, CSI and DIS sent.
Steps CallToCsiDis() {
    return {SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("CONNECT"),
            SM::ReceiveData(), SM::Reply("OK")};
}

// The call rung and answered up to the sender's training (CSI and DIS sent,
// TSI and DCS heard).
Steps CallToTraining() {
    const std::string tsi = std::string("\xFF\x03\x43", 3) + std::string(20, ' ');
    return Join({CallToCsiDis(), {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(tsi)}, DcsAndTraining()});
}

// Our answer to the sender (CFR, MCF, RTN...), read back from the data taken.
Steps Answer() { return test::DteFrames(1); }

// The page `n` (from 1) of the fax image as a Class 1 modem hands it over,
// whole or only its first `rows` coded rows (the carrier lost after them).
std::string PageOnTheLine(const std::string& fxi, int n, int rows = -1) {
    TFaxSendFile f;
    EXPECT_EQ(f.Open(fxi, "FXI"), 0);
    EXPECT_EQ(f.SeekPage(n), 0);
    std::string data, rec;
    for (int i = 0; (rows < 0 || i < rows) && f.ReadLineRecord(rec) > 0; ++i) data += rec;
    std::string out;
    AppendDleStuffed(out, data);
    return out + "\x10\x03";
}

Steps Page(const std::string& fxi, int n, int rows = -1) {
    return {SM::Expect("AT+FRM=96"), SM::Reply("CONNECT"), SM::Raw(PageOnTheLine(fxi, n, rows)),
            SM::Reply("NO CARRIER")};
}

// The page `n` spoilt by the line in the middle third of its data (bits
// flipped in every few bytes), or throughout: answered RTN for its copy
// quality.
Steps SpoiltPage(const std::string& fxi, int n, bool throughout = false) {
    std::string data = PageOnTheLine(fxi, n);
    const size_t from = throughout ? 1 : data.size() / 3, to = throughout ? data.size() - 2 : 2 * data.size() / 3;
    for (size_t i = from; i < to; i += 3)
        if (data[i] != '\x10' && data[i - 1] != '\x10' && (data[i] ^ 0x24) != '\x10') data[i] = char(data[i] ^ 0x24);
    return {SM::Expect("AT+FRM=96"), SM::Reply("CONNECT"), SM::Raw(data), SM::Reply("NO CARRIER")};
}

// Page `n`'s carrier missed: the modem hears nothing it can take during the
// page's time, then the sender's post-page message (V.21) where it awaited
// the page, and says so.
Steps MissedPage() { return {SM::Expect("AT+FRM=96"), SM::Pause(5500), SM::Reply("+FCERROR")}; }

Steps Post(uint8_t fcf) { return test::FarFrame(fcf); }

// The sender's farewell after our last answer, and the hang-up.
Steps Farewell() { return Join({Post(0xFB), {SM::Expect("ATH"), SM::Reply("OK")}}); }

class Class1ReceiveServer : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::filesystem::create_directory(dir.Path() / "jobs");
        std::filesystem::create_directory(dir.Path() / "in");
        ASSERT_EQ(test::WriteFxi(threePages,
                                 {test::ChartRaster(1728, 120, 3), test::ChartRaster(1728, 120, 5),
                                  test::ChartRaster(1728, 120, 7)},
                                 1728, false),
                  0);
    }

    struct Rig {
        explicit Rig(const Steps& script, const std::string& in, const std::string& jobs) : modem(script) {
            port.SetComNumber(7);
            port.SetDevicePathForTesting(modem.SlavePath());
            port.SetTapiMode(tmOff);
            mgr.SetJobFileExt("fxj");
            mgr.SetMonitorDir(jobs);
            server.SetComPort(&port);
            server.SetServerManager(&mgr);
            server.SetSendQueryInterval(0);
            server.SetFaxClass(fcClass1);
            server.SetAnswerOnRing(1);
            server.SetDestinationDir(in);
            server.SetFaxFileExt("fxi");
            server.OnFaxServerFinish = [this](TTelCustomFaxServer*, TFaxServerMode, int32_t code) {
                ends.push_back(code);
                files.push_back(server.FaxFile());
                stored.push_back(server.ReceiveFax()->CallStoredFiles());
            };
            server.OnFaxServerFatalError = [this](TTelCustomFaxServer*, TFaxServerMode, int32_t code, int32_t) {
                ends.push_back(code);
                files.push_back(std::string());
                stored.emplace_back();
            };
            server.ReceiveFax()->OnFaxError = [this](TTelCustomAbstractFax*, int32_t code) { errors.push_back(code); };
        }
        ~Rig() {
            server.SetMonitorIncoming(false);
            RunUntil([&] { return !server.Busy(); }, 10000);
        }
        std::string Trace() const {
            std::string commands;
            for (const std::string& c : modem.Commands()) commands += c + " | ";
            return commands + "\n" + ::testing::PrintToString(modem.Faults()) +
                   "\nends " + ::testing::PrintToString(ends) + "\nerrors " + ::testing::PrintToString(errors);
        }
        // The answers sent to the far end after CSI and DIS, their FCFs.
        std::vector<int> Answers() const {
            std::vector<int> out;
            const auto data = modem.ReceivedData();
            for (size_t i = 2; i < data.size(); ++i) out.push_back(data[i].size() > 2 ? uint8_t(data[i][2]) & 0xFE : -1);
            return out;
        }
        SM modem;
        TTelComPort port;
        TTelFaxServerManager mgr;
        TTelFaxServer server;
        std::vector<int32_t> ends, errors;
        std::vector<std::string> files;
        std::vector<std::vector<std::string>> stored;  // the files each call kept, at its finish
    };

    std::string In() const { return (dir.Path() / "in").string(); }
    std::string Jobs() const { return (dir.Path() / "jobs").string() + "/"; }

    test::ScratchDir dir;
    std::string threePages = dir / "three.fxi";
};

struct HangUpCase {
    const char* name;
    Steps call;       // from the ring to the hang-up, the modem's refusals after it included
    int storedPages;  // pages of the call's fax kept (0: none, the call ends without a fax)
    // The most listens (AT+FRH=3) after the last page's end before the call
    // ends, for a modem that answers none (0: not counted): the caller is
    // given up once unheard for T2 (6 s), with one listen of 4 s begun
    // before that, never after a long series of listens.
    int mostListens = 0;
};

// The caller gone, the modem (its line dead) answers every command at once:
// the receiver gives up after a few tries with the caller's hang-up, and
// hangs up, keeping what came.
TEST_F(Class1ReceiveServer, ACallerHangingUpEndsTheCallAsTheCallers) {
    // The line dead: each command refused at once, until the hang-up.
    const Steps dead = {SM::AnswerUntil("ERROR", "ATH"), SM::Reply("OK")};
    const Steps wrongCarrier = {SM::AnswerUntil("+FCERROR", "ATH"), SM::Reply("OK")};
    const Steps carrierLost = {SM::Expect("AT+FRH=3"), SM::Reply("NO CARRIER")};
    const HangUpCase cases[] = {
        // What came of a page cut short is kept (as the page's start).
        {"in page 1 of 3", Join({CallToTraining(), Answer(), Page(threePages, 1, 30), carrierLost, dead}), 1},
        {"in page 2 of 3, page 1 stored",
         Join({CallToTraining(), Answer(), Page(threePages, 1), Post(kFcfMPS | 1), Answer(), Page(threePages, 2, 30),
               carrierLost, dead}),
         2},
        {"at the answer to the training", Join({CallToTraining(), dead}), 0},
        {"after page 1, the modem hearing only another carrier",
         Join({CallToTraining(), Answer(), Page(threePages, 1), wrongCarrier}), 1},
        // Each listen ended at once without a frame, as a dead line's.
        {"after page 1, each listen ending without a frame",
         Join({CallToTraining(), Answer(), Page(threePages, 1), {SM::AnswerUntil("OK", "ATH"), SM::Reply("OK")}}), 1},
        // The line rings: the next caller is there, this one is gone. The
        // hang-up follows the ring at once, no listen after it.
        {"after page 1, the line ringing",
         Join({CallToTraining(), Answer(), Page(threePages, 1),
               {SM::Expect("AT+FRH=3"), SM::Reply("RING"), SM::Expect("+++"), SM::Expect("ATH"), SM::Reply("OK")}}),
         1},
        // Each listen answered CONNECT and then OK with no frame: a carrier
        // the modem took for one is no sign of the caller, so the listens
        // are counted and timed from the caller's last frame or page data.
        {"in phase B, each listen a carrier without a frame",
         Join({CallToCsiDis(), {SM::AnswerUntil("CONNECT\r\n\r\nOK", "ATH"), SM::Reply("OK")}}), 0},
        {"after page 1, each listen a carrier without a frame",
         Join({CallToTraining(), Answer(), Page(threePages, 1),
               {SM::AnswerUntil("CONNECT\r\n\r\nOK", "ATH"), SM::Reply("OK")}}),
         1},
        {"after page 2, at the answer to it",
         Join({CallToTraining(), Answer(), Page(threePages, 1), Post(kFcfMPS | 1), Answer(), Page(threePages, 2),
               Post(kFcfMPS | 1), dead}),
         2},
        // The modem silent after the cut: every listen runs out unanswered.
        {"in page 1 of 3, the modem silent after it",
         Join({CallToTraining(), Answer(), Page(threePages, 1, 30), {SM::Silent(), SM::Reply("OK")}}), 1,
         (6000 + 4000 + 3999) / 4000},
    };
    for (const HangUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The modem is held once the receiver hung up: the call's end is
        // looked at here, answering set up again by the server tests.
        Rig rig(Join({AnswerSetUp(), c.call, {SM::Hold()}}), In(), Jobs());
        rig.server.SetMonitorIncoming(true);
        ASSERT_TRUE(RunUntil([&] { return !rig.errors.empty() && rig.modem.Holding(); })) << rig.Trace();
        EXPECT_EQ(rig.errors.front(), kErrAbortNoCarrier) << rig.Trace();
        EXPECT_TRUE(rig.modem.Faults().empty()) << rig.Trace();
        EXPECT_TRUE(rig.server.MonitorIncoming());
        if (c.mostListens) {
            // The silent modem lets the hang-up go once it is sent.
            const auto commands = [&] { return rig.modem.Commands(); };
            ASSERT_TRUE(RunUntil([&] {
                const auto seen = commands();
                return !seen.empty() && seen.back().find("ATH") != std::string::npos;
            })) << rig.Trace();
            const auto seen = commands();
            int listens = 0;
            for (auto it = seen.rbegin(); it != seen.rend() && it->find("AT+FRM=") == std::string::npos; ++it)
                listens += it->find("AT+FRH=3") != std::string::npos;
            EXPECT_GE(listens, 1) << rig.Trace();
            EXPECT_LE(listens, c.mostListens) << rig.Trace();
            rig.modem.Release();
        }
        // What the cut call stored is kept, its fax ended with the caller's hang-up.
        if (c.storedPages) {
            ASSERT_TRUE(RunUntil([&] { return !rig.ends.empty(); })) << rig.Trace();
            EXPECT_EQ(rig.ends.front(), kErrAbortNoCarrier) << rig.Trace();
            ASSERT_EQ(rig.stored.front().size(), 1u);
            FaxFileHeader h;
            ASSERT_EQ(ReadFaxFileHeader(rig.stored.front().front(), h), 0) << rig.stored.front().front();
            EXPECT_EQ(h.PageCount, c.storedPages);
        }
        std::filesystem::remove_all(In());
        std::filesystem::create_directory(In());
    }
}

struct NextCallCase {
    const char* name;
    Steps cut;       // the first call, from its ring to the caller's hang-up heard
    int storedPages; // pages the cut call kept (0: none)
    Steps rearm;     // answering set up again after it, once
};

// A caller hangs up in the middle of a receive: the call ends as the
// caller's, answering is set up again once (never by two set-ups at once on
// the port), and the next caller is answered, even when the line rang while
// the modem was hung up or set up.
TEST_F(Class1ReceiveServer, TheCallAfterACallerHungUpIsAnswered) {
    const Steps dead = {SM::AnswerUntil("ERROR", "ATH"), SM::Reply("OK")};
    const Steps carrierLost = {SM::Expect("AT+FRH=3"), SM::Reply("NO CARRIER")};
    const Steps inPage1 = Join({CallToTraining(), Answer(), Page(threePages, 1, 30), carrierLost, dead});
    const Steps atTraining = Join({CallToTraining(), dead});
    // A call that kept a page ends its session: the server sets the modem
    // up from its reset. One that kept nothing waits on: the receiver
    // selects the fax class again.
    Steps ringing = AnswerSetUp();
    ringing.insert(ringing.begin() + 2, SM::Reply("RING"));
    const NextCallCase cases[] = {
        {"cut in page 1", inPage1, 1, AnswerSetUp()},
        {"cut in page 1, the line ringing during the set-up", inPage1, 1, ringing},
        {"cut in page 1, the line ringing as it hangs up", inPage1, 1, Join({{SM::Reply("RING")}, AnswerSetUp()})},
        {"cut at the training", atTraining, 0, {SM::Expect("AT+FCLASS=1"), SM::Reply("OK")}},
        {"cut at the training, the line ringing during the set-up", atTraining, 0,
         {SM::Expect("AT+FCLASS=1"), SM::Reply("RING"), SM::Reply("OK")}},
    };
    const Steps next = Join({CallToTraining(), Answer(), Page(threePages, 1), Post(kFcfEOP | 1), Answer(), Farewell()});
    for (const NextCallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing after the second call: a set-up more, at any time, is a
        // command the modem did not expect.
        Rig rig(Join({AnswerSetUp(), c.cut, c.rearm, next, AnswerSetUp(), {SM::Hold()}}), In(), Jobs());
        rig.server.SetMonitorIncoming(true);
        const size_t calls = c.storedPages ? 2 : 1;
        ASSERT_TRUE(RunUntil([&] { return rig.modem.Holding() && rig.ends.size() >= calls; })) << rig.Trace();
        EXPECT_TRUE(rig.modem.Faults().empty()) << rig.Trace();
        EXPECT_TRUE(rig.server.MonitorIncoming());
        ASSERT_EQ(rig.ends.size(), calls) << rig.Trace();
        if (c.storedPages) {
            EXPECT_EQ(rig.ends.front(), kErrAbortNoCarrier) << rig.Trace();
            FaxFileHeader h;
            ASSERT_EQ(ReadFaxFileHeader(rig.files.front(), h), 0) << rig.files.front();
            EXPECT_EQ(h.PageCount, c.storedPages);
        } else {
            EXPECT_EQ(rig.errors.front(), kErrAbortNoCarrier) << rig.Trace();
        }
        // The second caller's fax, whole.
        EXPECT_EQ(rig.ends.back(), 0) << rig.Trace();
        FaxFileHeader h;
        ASSERT_EQ(ReadFaxFileHeader(rig.files.back(), h), 0) << rig.files.back();
        EXPECT_EQ(h.PageCount, 1);
        EXPECT_EQ(h.InPart(), TFaxInPart::Whole);
        std::filesystem::remove_all(In());
        std::filesystem::create_directory(In());
    }
}

struct MissedPageCase {
    const char* name;
    Steps call;               // from the ring to the hang-up
    std::vector<int> answers; // ours after CSI and DIS
    int32_t result;           // the receive's end
    int pages;                // pages stored
    TFaxInPart inPart;        // what the fax says of itself
};

// Page 2's carrier is missed (the modem reports another carrier after the
// page's time, or nothing comes before the wait ends) and the sender's
// post-page message follows: it is answered RTN, never with page 1's MCF.
// So is one at once after our answer: the same message may be the sender's
// repeat of the one answered (page 1 comes again and takes its own place) or
// follow a short page missed; another message follows a page missed. A
// spoilt page's copy is kept until the page comes again, never taken for
// another page of the same form; a fax that may lack a page says so.
TEST_F(Class1ReceiveServer, APageWhoseCarrierWasMissedIsAskedForAgain) {
    // Pages 2 and 3 of one form: 15 of their 120 rows differ.
    const std::string formPages = dir / "form.fxi";
    test::Raster form2 = test::ChartRaster(1728, 120, 5), form3 = form2;
    const test::Raster other = test::ChartRaster(1728, 120, 7);
    std::copy(other.begin() + 45, other.begin() + 60, form3.begin() + 45);
    ASSERT_EQ(test::WriteFxi(formPages, {test::ChartRaster(1728, 120, 3), form2, form3}, 1728, false), 0);
    // Two pages alike, each a few strokes (about 0.1 s of data at 9,600
    // bit/s), then another page: copies of one short form.
    const std::string alikePages = dir / "alike.fxi";
    test::Raster brief(16, test::Line(1728 / 8, 0));
    for (unsigned y = 0; y < brief.size(); ++y)
        for (unsigned x = 100 + 60 * y; x < 110 + 60 * y; ++x) test::SetPixel(brief[y], x);
    ASSERT_EQ(test::WriteFxi(alikePages, {brief, brief, test::ChartRaster(1728, 120, 7)}, 1728, false), 0);
    const Steps missedAtOnce = {SM::Expect("AT+FRM=96"), SM::Reply("+FCERROR")};
    // The message 3 s after our answer: long enough after it for a page as
    // short as page 1 to have come unheard between, soon enough to be the
    // sender's repeat of page 1's message.
    const Steps missedThenLater = {SM::Expect("AT+FRM=96"), SM::Pause(3000), SM::Reply("+FCERROR")};
    const Steps missedWrong = MissedPage();
    // Nothing at all: the receiver's wait ends, it stops the modem's listen
    // (any character) and listens for frames.
    const Steps missedSilent = {SM::Expect("AT+FRM=96"), SM::SkipTo("AT+FRH=3"), SM::Reply("CONNECT")};
    const Steps page1 = Join({CallToTraining(), Answer(), Page(threePages, 1), Post(kFcfMPS | 1), Answer()});
    const std::vector<int> again = {kFcfCFR, kFcfMCF, kFcfRTN, kFcfCFR, kFcfMCF};
    const MissedPageCase cases[] = {
        {"another carrier reported, the page sent again",
         Join({page1, missedWrong, Post(kFcfEOP | 1), Answer(), DcsAndTraining(), Answer(), Page(threePages, 2),
               Post(kFcfEOP | 1), Answer(), Farewell()}),
         again, 0, 2, TFaxInPart::Whole},
        {"nothing in time, the page sent again",
         Join({page1, missedSilent, {SM::Frame(test::Class1Frame(kFcfEOP | 1))}, Answer(), DcsAndTraining(), Answer(),
               Page(threePages, 2), Post(kFcfEOP | 1), Answer(), Farewell()}),
         again, 0, 2, TFaxInPart::Whole},
        // The sender gives up after RTN: page 1 is kept, the fax is in part.
        {"the sender ending after RTN",
         Join({page1, missedWrong, Post(kFcfEOP | 1), Answer(), Post(0xFB), {SM::SkipTo("ATH"), SM::Reply("OK")}}),
         {kFcfCFR, kFcfMCF, kFcfRTN}, kErrFaxSessionError, 1, TFaxInPart::PageMissing},
        // The sender goes on after RTN with its last page (EOP, where page 2
        // had MPS): two pages stored, the fax in part.
        {"the sender going on after RTN",
         Join({page1, missedWrong, Post(kFcfMPS | 1), Answer(), DcsAndTraining(), Answer(), Page(threePages, 3),
               Post(kFcfEOP | 1), Answer(), Farewell()}),
         again, 0, 2, TFaxInPart::PageMissing},
        // Page 2 of 4 missed, RTN, pages 3 and 4 sent: page 3 carries MPS
        // as page 2 did, so it may be page 2 again or the page after it.
        {"the sender going on after RTN with the same message",
         Join({page1, missedWrong, Post(kFcfMPS | 1), Answer(), DcsAndTraining(), Answer(), Page(threePages, 3),
               Post(kFcfMPS | 1), Answer(), Page(threePages, 1), Post(kFcfEOP | 1), Answer(), Farewell()}),
         {kFcfCFR, kFcfMCF, kFcfRTN, kFcfCFR, kFcfMCF, kFcfMCF}, 0, 3, TFaxInPart::PageMayBeMissing},
        // Our MCF to page 1's MPS unheard: the sender repeats its MPS, which
        // the modem hears where it awaited page 2, as soon as the message
        // after a short page 2 would come. It is asked for again: page 1
        // comes again and takes its own place (stored once).
        {"the post-page message repeated at once",
         Join({page1, missedAtOnce, Post(kFcfMPS | 1), Answer(), DcsAndTraining(), Answer(), Page(threePages, 1),
               Post(kFcfMPS | 1), Answer(), Page(threePages, 2), Post(kFcfEOP | 1), Answer(), Farewell()}),
         {kFcfCFR, kFcfMCF, kFcfRTN, kFcfCFR, kFcfMCF, kFcfMCF}, 0, 2, TFaxInPart::Whole},
        // The same 3 s after our answer: page 1 holds far more data than
        // would fit between, so what comes is page 1 again.
        {"the post-page message repeated 3 s after a long page's answer",
         Join({page1, missedThenLater, Post(kFcfMPS | 1), Answer(), DcsAndTraining(), Answer(), Page(threePages, 1),
               Post(kFcfMPS | 1), Answer(), Page(threePages, 2), Post(kFcfEOP | 1), Answer(), Farewell()}),
         {kFcfCFR, kFcfMCF, kFcfRTN, kFcfCFR, kFcfMCF, kFcfMCF}, 0, 2, TFaxInPart::Whole},
        // A short page 2 whose carrier was missed, its MPS at once: page 2
        // comes again (it may be page 3, page 2 skipped: the fax says so).
        {"a short page missed, the same message at once",
         Join({page1, missedAtOnce, Post(kFcfMPS | 1), Answer(), DcsAndTraining(), Answer(), Page(threePages, 2),
               Post(kFcfMPS | 1), Answer(), Page(threePages, 3), Post(kFcfEOP | 1), Answer(), Farewell()}),
         {kFcfCFR, kFcfMCF, kFcfRTN, kFcfCFR, kFcfMCF, kFcfMCF}, 0, 3, TFaxInPart::PageMayBeMissing},
        // Page 2 as page 1, its carrier missed, its MPS later than page 1's
        // repeat could only be: asked for again, page 2 comes with page 1's
        // rows and may be either. Both stay (at worst a page stored twice),
        // and the fax says a page may be missing.
        {"a short page like the one before missed, its message later than such a page could end",
         Join({CallToTraining(), Answer(), Page(alikePages, 1), Post(kFcfMPS | 1), Answer(), missedThenLater,
               Post(kFcfMPS | 1), Answer(), DcsAndTraining(), Answer(), Page(alikePages, 2), Post(kFcfMPS | 1),
               Answer(), Page(alikePages, 3), Post(kFcfEOP | 1), Answer(), Farewell()}),
         {kFcfCFR, kFcfMCF, kFcfRTN, kFcfCFR, kFcfMCF, kFcfMCF}, 0, 3, TFaxInPart::PageMayBeMissing},
        // Its EOP at once: no repeat of page 1's MPS, page 2 was missed.
        {"a short page missed, its own message at once",
         Join({page1, missedAtOnce, Post(kFcfEOP | 1), Answer(), DcsAndTraining(), Answer(), Page(threePages, 2),
               Post(kFcfEOP | 1), Answer(), Farewell()}),
         again, 0, 2, TFaxInPart::Whole},
        // Page 2 spoilt, the sender going on with page 3 of the same form
        // (its MPS as page 2's): another page, both kept, the fax in part.
        {"a spoilt page not sent again, the next of the same form",
         Join({CallToTraining(), Answer(), Page(formPages, 1), Post(kFcfMPS | 1), Answer(),
               SpoiltPage(formPages, 2), Post(kFcfMPS | 1), Answer(), DcsAndTraining(), Answer(),
               Page(formPages, 3), Post(kFcfMPS | 1), Answer(), Page(formPages, 1), Post(kFcfEOP | 1), Answer(),
               Farewell()}),
         {kFcfCFR, kFcfMCF, kFcfRTN, kFcfCFR, kFcfMCF, kFcfMCF}, 0, 4, TFaxInPart::PageMissing},
        // A page spoilt in its middle is answered RTN and its copy kept: the
        // page sent again takes its place.
        {"a spoilt page sent again",
         Join({page1, SpoiltPage(threePages, 2), Post(kFcfEOP | 1), Answer(), DcsAndTraining(), Answer(),
               Page(threePages, 2), Post(kFcfEOP | 1), Answer(), Farewell()}),
         again, 0, 2, TFaxInPart::Whole},
        // Page 2 spoilt, its sending again missed outright (RTN again), then
        // sent a third time: it takes the copy's place, told by its rows
        // however many sendings were missed between; the fax is whole.
        {"a spoilt page, its sending again missed, then sent again",
         Join({page1, SpoiltPage(threePages, 2), Post(kFcfMPS | 1), Answer(), DcsAndTraining(), Answer(), missedWrong,
               Post(kFcfMPS | 1), Answer(), DcsAndTraining(), Answer(), Page(threePages, 2), Post(kFcfMPS | 1),
               Answer(), Page(threePages, 3), Post(kFcfEOP | 1), Answer(), Farewell()}),
         {kFcfCFR, kFcfMCF, kFcfRTN, kFcfCFR, kFcfRTN, kFcfCFR, kFcfMCF, kFcfMCF}, 0, 3, TFaxInPart::Whole},
        // Page 2 spoilt, then sent again spoilt throughout (too little left
        // to tell it from the copy): one copy of the two stays, the one with
        // more rows whole, and the page sent a third time takes its place.
        {"a spoilt page, sent again spoilt throughout, then well",
         Join({page1, SpoiltPage(threePages, 2), Post(kFcfMPS | 1), Answer(), DcsAndTraining(), Answer(),
               SpoiltPage(threePages, 2, true), Post(kFcfMPS | 1), Answer(), DcsAndTraining(), Answer(),
               Page(threePages, 2), Post(kFcfMPS | 1), Answer(), Page(threePages, 3), Post(kFcfEOP | 1), Answer(),
               Farewell()}),
         {kFcfCFR, kFcfMCF, kFcfRTN, kFcfCFR, kFcfRTN, kFcfCFR, kFcfMCF, kFcfMCF}, 0, 3, TFaxInPart::Whole},
        // The sender goes on after RTN with page 3 (MPS as page 2 had): the
        // spoilt copy of page 2 stays, the only one of its page.
        {"a spoilt page not sent again",
         Join({page1, SpoiltPage(threePages, 2), Post(kFcfMPS | 1), Answer(), DcsAndTraining(), Answer(),
               Page(threePages, 3), Post(kFcfMPS | 1), Answer(), Page(threePages, 1), Post(kFcfEOP | 1), Answer(),
               Farewell()}),
         {kFcfCFR, kFcfMCF, kFcfRTN, kFcfCFR, kFcfMCF, kFcfMCF}, 0, 4, TFaxInPart::PageMissing},
    };
    for (const MissedPageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // (The modem is held after the call: how answering is set up again
        // after it is not looked at here.)
        Rig rig(Join({AnswerSetUp(), c.call, {SM::Hold()}}), In(), Jobs());
        rig.server.SetMonitorIncoming(true);
        ASSERT_TRUE(RunUntil([&] { return rig.modem.Holding() && !rig.ends.empty(); })) << rig.Trace();
        EXPECT_TRUE(rig.modem.Faults().empty()) << rig.Trace();
        EXPECT_EQ(rig.Answers(), c.answers) << rig.Trace();
        EXPECT_EQ(rig.ends.front(), c.result) << rig.Trace();
        FaxFileHeader h;
        ASSERT_EQ(ReadFaxFileHeader(rig.files.front(), h), 0) << rig.files.front();
        EXPECT_EQ(h.PageCount, c.pages);
        EXPECT_EQ(h.InPart(), c.inPart);
        std::filesystem::remove_all(In());
        std::filesystem::create_directory(In());
    }
}

// A DCS at the rate given, with the training that follows it: spoilt (the
// receiver answers FTT) or clean (CFR), after `pauseMs` of the caller's own.
Steps DcsAt(TFaxModulation m, bool trainingSpoilt, int pauseMs) {
    const TFaxDisBytes b = BuildDcs(m, false, false, 0, false, true);
    const std::string dcs = std::string("\xFF\x13\x83", 3) + std::string(reinterpret_cast<const char*>(b.b), 4);
    const std::string tcf = std::string(1800, trainingSpoilt ? '\x55' : '\0') + "\x10\x03";
    return Join({{SM::Expect("AT+FRH=3"), SM::Pause(pauseMs), SM::Reply("CONNECT"), SM::Frame(dcs),
                  SM::Expect("AT+FRM=" + ModulationLongCode(m)), SM::Reply("CONNECT"), SM::Raw(tcf),
                  SM::Reply("NO CARRIER")},
                 Answer()});
}

struct DialogueLimitCase {
    const char* name;
    Steps call;       // from the ring on
    int32_t error;    // the call's error (0: none, the fax stored whole)
    int storedPages;  // pages of the call's fax kept
};

// A caller whose frames pass their check but never end the dialogue (a TSI
// that is not the last frame of its command, again and again, or a DCS whose
// training fails at the same rate again and again): nothing it says starts
// the limit anew, and the call ends at T1 from the answer, or from the last
// page's end, as a time-out. Only a page starts it again, or a DCS at a rate
// lower than any before it: a caller stepping down through every rate after
// each failed training, longer than T1 in all, gets its page through at the
// last one; one that goes back up gains nothing by it.
TEST_F(Class1ReceiveServer, TheDialogueBetweenPagesEndsWithinT1WhateverTheCallerRepeats) {
    const std::string tsi = std::string("\xFF\x03\x43", 3) + std::string(20, ' ');
    Steps endless;
    for (int i = 0; i < 2000; ++i) {
        const Steps once = {SM::SkipTo("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(tsi), SM::Pause(20)};
        endless.insert(endless.end(), once.begin(), once.end());
    }
    const Steps toTsi = Join({CallToCsiDis(), {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(tsi)}});
    // Each training fails 6.5 s after the one before: the fall-back from
    // 14,400 to 2,400 bit/s outlasts T1.
    const TFaxModulation rates[] = {{kMod14400, true}, {kMod12000, true}, {kMod9600, false},
                                    {kMod7200, false}, {kMod4800, false}};
    Steps stepping = toTsi;
    for (const TFaxModulation& m : rates) stepping = Join({stepping, DcsAt(m, true, 6500)});
    const std::string page = PageOnTheLine(threePages, 1);
    stepping = Join({stepping, DcsAt({kMod2400, false}, false, 6500),
                     {SM::Expect("AT+FRM=24"), SM::Reply("CONNECT"), SM::Raw(page), SM::Reply("NO CARRIER")},
                     Post(kFcfEOP | 1), Answer(), Farewell(), {SM::Hold()}});
    Steps sameRate = toTsi, upAndDown = toTsi;
    for (int i = 0; i < 10; ++i) {
        sameRate = Join({sameRate, DcsAt({kMod9600, false}, true, 6500)});
        upAndDown = Join({upAndDown, DcsAt({i % 2 ? kMod7200 : kMod9600, false}, true, 6500)});
    }
    const DialogueLimitCase cases[] = {
        {"in phase B", Join({CallToCsiDis(), endless}), kErrFatalTimeout, 0},
        {"after page 1", Join({CallToTraining(), Answer(), Page(threePages, 1), endless}), kErrFatalTimeout, 1},
        {"each training failing at the same rate", sameRate, kErrFatalTimeout, 0},
        {"each training failing, the rate down and up again", upAndDown, kErrFatalTimeout, 0},
        {"each training failing down to the last rate", stepping, 0, 1},
    };
    // The calls at once, each on its own modem and server, each fax in its
    // own folder: the limit is waited for once.
    std::vector<std::unique_ptr<Rig>> rigs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string in = In() + "/" + std::to_string(i), jobs = Jobs() + std::to_string(i);
        std::filesystem::create_directory(in);
        std::filesystem::create_directory(jobs);
        // A modem with V.17 (12,000 and 14,400 bit/s) too.
        Steps setUp = AnswerSetUp();
        for (SM::Step& step : setUp)
            if (step.text == "24,48,72,96") step.text = "24,48,72,73,74,96,97,98,121,122,145,146";
        rigs.push_back(std::make_unique<Rig>(Join({setUp, cases[i].call}), in, jobs + "/"));
        rigs.back()->server.SetMonitorIncoming(true);
    }
    ASSERT_TRUE(RunUntil([&] {
        return std::all_of(rigs.begin(), rigs.end(), [](const auto& r) { return !r->errors.empty() || !r->ends.empty(); });
    }, 120000));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const DialogueLimitCase& c = cases[i];
        Rig& rig = *rigs[i];
        SCOPED_TRACE(c.name);
        if (c.error) {
            ASSERT_FALSE(rig.errors.empty()) << rig.Trace();
            EXPECT_EQ(rig.errors.front(), c.error) << rig.Trace();
        } else {
            EXPECT_TRUE(rig.errors.empty()) << rig.Trace();
        }
        if (c.storedPages) {
            ASSERT_TRUE(RunUntil([&] { return !rig.ends.empty(); })) << rig.Trace();
            if (!c.error) {
                EXPECT_EQ(rig.ends.front(), 0) << rig.Trace();
            }
            ASSERT_EQ(rig.stored.front().size(), 1u);
            FaxFileHeader h;
            ASSERT_EQ(ReadFaxFileHeader(rig.stored.front().front(), h), 0);
            EXPECT_EQ(h.PageCount, c.storedPages);
        }
    }
}

struct CutPageCase {
    const char* name;
    Steps call;               // from the ring to the hang-up
    std::vector<int> answers; // ours after CSI and DIS
    int pages;                // pages stored
    int page;                 // the page looked at (from 1)
    int rows;                 // its rows as stored
    TFaxInPart inPart;        // what the fax says of itself
};

// A page whose data end before its end of page (the carrier lost in it) is
// asked for again once (RTN). Cut short again, it is taken (MCF) and the
// call goes on: of its two sendings the one with more rows stays, the other
// goes, and the fax says it holds a page cut short. A page that comes whole
// the second time takes the cut copy's place, the fax whole; a page cut
// short after another page cut short is that page's first sending, asked for
// again, no copy dropped.
TEST_F(Class1ReceiveServer, APageCutShortIsAskedForAgainOnceAndThenKeptAsItCame) {
    const Steps page1 = Join({CallToTraining(), Answer(), Page(threePages, 1), Post(kFcfMPS | 1), Answer()});
    const auto again = [&](int n, int rows, uint8_t fcf) {
        return Join({Post(fcf | 1), Answer(), DcsAndTraining(), Answer(), Page(threePages, n, rows)});
    };
    const Steps page3 = Join({Post(kFcfMPS | 1), Answer(), Page(threePages, 3), Post(kFcfEOP | 1), Answer(), Farewell()});
    const std::vector<int> keptAgain = {kFcfCFR, kFcfMCF, kFcfRTN, kFcfCFR, kFcfMCF, kFcfMCF};
    const CutPageCase cases[] = {
        {"page 2 cut short twice, the second time later", Join({page1, Page(threePages, 2, 50), again(2, 70, kFcfMPS), page3}),
         keptAgain, 3, 2, 70, TFaxInPart::PageCutShort},
        {"page 2 cut short twice, the second time sooner", Join({page1, Page(threePages, 2, 70), again(2, 50, kFcfMPS), page3}),
         keptAgain, 3, 2, 70, TFaxInPart::PageCutShort},
        {"page 2 cut short, then whole", Join({page1, Page(threePages, 2, 70), again(2, -1, kFcfMPS), page3}),
         keptAgain, 3, 2, 120, TFaxInPart::Whole},
        {"a fax's only page cut short twice",
         Join({CallToTraining(), Answer(), Page(threePages, 1, 60), again(1, 80, kFcfEOP), Post(kFcfEOP | 1), Answer(),
               Farewell()}),
         {kFcfCFR, kFcfRTN, kFcfCFR, kFcfMCF}, 1, 1, 80, TFaxInPart::PageCutShort},
        // The sender goes on after RTN with page 3 (MPS as page 2 had), cut
        // short too: another page, asked for again; page 2's copy stays. Page
        // 3's cut copy holds too little of it to be told from the whole page
        // that follows: both stay (a page stored twice, none dropped).
        {"page 2 cut short, then page 3 cut short",
         Join({page1, Page(threePages, 2, 60), again(3, 60, kFcfMPS), again(3, -1, kFcfMPS), Post(kFcfMPS | 1), Answer(),
               Page(threePages, 1), Post(kFcfEOP | 1), Answer(), Farewell()}),
         {kFcfCFR, kFcfMCF, kFcfRTN, kFcfCFR, kFcfRTN, kFcfCFR, kFcfMCF, kFcfMCF}, 5, 2, 60, TFaxInPart::PageMissing},
    };
    for (const CutPageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Join({AnswerSetUp(), c.call, {SM::Hold()}}), In(), Jobs());
        rig.server.SetMonitorIncoming(true);
        ASSERT_TRUE(RunUntil([&] { return rig.modem.Holding() && !rig.ends.empty(); })) << rig.Trace();
        EXPECT_TRUE(rig.modem.Faults().empty()) << rig.Trace();
        EXPECT_EQ(rig.Answers(), c.answers) << rig.Trace();
        EXPECT_EQ(rig.ends.front(), 0) << rig.Trace();
        FaxFileHeader h;
        ASSERT_EQ(ReadFaxFileHeader(rig.files.front(), h), 0) << rig.files.front();
        EXPECT_EQ(h.PageCount, c.pages);
        EXPECT_EQ(h.InPart(), c.inPart);
        test::Raster r;
        ASSERT_EQ(test::ReadPage(rig.files.front(), uint32_t(c.page), r), 0);
        EXPECT_NEAR(int(r.size()), c.rows, 2);
        std::filesystem::remove_all(In());
        std::filesystem::create_directory(In());
    }
}

// What the window is told of a call: its statuses as (first, last,
// progress), the same again (the status timer's) counted once, and its log
// entries, each in their order. (Where a timer's status falls among the log
// entries is the clock's.)
struct Told {
    std::vector<std::string> statuses, logs;
    void Status(bool first, bool last, uint16_t progress) {
        const std::string line = std::to_string(first) + std::to_string(last) + " " + std::to_string(progress);
        if (statuses.empty() || statuses.back() != line) statuses.push_back(line);
    }
    void Log(int code) { logs.push_back(std::to_string(code)); }
};

// The window's thread held (no event processing) for 1.5 s as a page ends,
// and again as the sender's post-page message comes: the receiver listens
// while that message is on the line and answers it within T4, as it does
// with the window free; each page is confirmed and the fax stored whole, and
// every status and log entry reaches the window afterwards, in order, as a
// call whose window is never held tells them.
TEST_F(Class1ReceiveServer, AHeldWindowNeverDelaysTheAnswersToAPage) {
    // The sender's post-page message follows its page's end at once (75 ms),
    // its frame after 1 s of flags: a listen begun once the flags are over
    // misses the frame. Our answer is due within T4 (3 s) of the message, or
    // the sender sends it again.
    const Steps pageEnd = {SM::Hold(), SM::Reply("NO CARRIER"), SM::Within(1000, "the post-page message unheard"),
                           SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Hold(), SM::Frame(test::Class1Frame(kFcfMPS | 1)),
                           SM::Within(3000, "T4 over, the message sent again")};
    const Steps page1 = {SM::Expect("AT+FRM=96"), SM::Reply("CONNECT"), SM::Raw(PageOnTheLine(threePages, 1))};
    const Steps call = Join({CallToTraining(), Answer(), page1, pageEnd, Answer(), Page(threePages, 2),
                             Post(kFcfEOP | 1), Answer(), Farewell()});
    Told heard[2];
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "the window held" : "the window free");
        Rig rig(Join({AnswerSetUp(), call, {SM::Hold()}}), In(), Jobs());
        Told told;
        rig.server.OnFaxServerStatus = [&](TTelCustomFaxServer*, TFaxServerMode mode, bool first, bool last,
                                           uint16_t status) {
            if (mode == fsmReceiving) told.Status(first, last, status);
        };
        rig.server.OnFaxServerLog = [&](TTelCustomFaxServer*, int code, TFaxServerLogCode serverCode) {
            if (code != 0 && serverCode == lcServerNone) told.Log(code);
        };
        rig.server.SetMonitorIncoming(true);
        // Two holds in the page's course; the third ends the script.
        int holds = 0;
        ASSERT_TRUE(RunUntil([&] {
            if (holds < 2 && rig.modem.Holding()) {
                ++holds;
                rig.modem.Release();
                if (held) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            }
            return holds == 2 && rig.modem.Holding() && !rig.ends.empty();
        })) << rig.Trace();
        EXPECT_TRUE(rig.modem.Faults().empty()) << rig.Trace();
        EXPECT_EQ(rig.Answers(), (std::vector<int>{kFcfCFR, kFcfMCF, kFcfMCF})) << rig.Trace();
        EXPECT_EQ(rig.ends.front(), 0) << rig.Trace();
        FaxFileHeader h;
        ASSERT_EQ(ReadFaxFileHeader(rig.files.front(), h), 0) << rig.files.front();
        EXPECT_EQ(h.PageCount, 2);
        EXPECT_EQ(h.InPart(), TFaxInPart::Whole);
        // Whatever was still on its way has come.
        test::ProcessEventsFor(50);
        heard[held] = told;
        std::filesystem::remove_all(In());
        std::filesystem::create_directory(In());
    }
    EXPECT_EQ(heard[1].statuses, heard[0].statuses);
    EXPECT_EQ(heard[1].logs, heard[0].logs);
    // The call's first and last statuses, its start and its fax's end are among them.
    EXPECT_EQ(heard[0].logs, (std::vector<std::string>{std::to_string(lfaxReceiveStart), std::to_string(lfaxReceiveOk)}));
    EXPECT_EQ(std::count_if(heard[0].statuses.begin(), heard[0].statuses.end(),
                            [](const std::string& s) { return s[0] == '1' || s[1] == '1'; }),
              2);
}

}  // namespace
}  // namespace vl
