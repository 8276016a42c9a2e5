// The fax server's sends and receives with the sessions stood in for: the query,
// the outcome of each result in the job file under an injected clock, retry waits,
// the port opened before a take, errors that must not stop polling, one send at a
// time, switching from answering to sending, naming and printing received faxes.
#include "JobTestUtil.h"
#include "EventWait.h"
#include "PtyPair.h"
#include "SmallFileSystem.h"

#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "comm/TelException.h"
#include "fax/FaxOutcome.h"
#include "fax/FaxPendingResults.h"
#include "fax/FaxReceiver.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <map>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vl {
namespace {

using test::FakeFaxImage;
using test::LockHolder;
using test::Recipient;
using test::ScratchDir;
using test::WriteBytes;
using H = TTelFaxJobHandler;

using test::kDay0;
using test::kSecond;

// A fax number the server dials, made from a job's name and the recipient's
// place in it: each letter as its place in the alphabet, two digits each
// ("x", 0 gives "24-0").
std::string Number(const std::string& name, size_t i) {
    std::string digits;
    for (char c : name) {
        const int place = c - 'a' + 1;
        digits += static_cast<char>('0' + place / 10);
        digits += static_cast<char>('0' + place % 10);
    }
    return digits + "-" + std::to_string(i);
}

void App() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "fax_server_session_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

void RunFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) vl::test::ProcessEventsFor(2);
}

bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) vl::test::ProcessEventsFor(2);
    return done();
}

// The server with its sessions stood in for: a send or a receive "starts" and the
// test ends it through the internal faxes' own notifications.
class DrivenServer : public TTelFaxServer {
public:
    using TTelFaxServer::TTelFaxServer;
    struct Send {
        std::string phone, fax, cover, headerLine;
        bool faxThere = false;
    };
    std::vector<Send> sends;
    int receives = 0, cancels = 0;
    bool receiveWaiting = false;
    bool failTransmit = false;
    bool beginsEntry = true;  // false: the session ends before it takes its entry
    bool dials = true;        // false: the session ends in the modem's set-up, before its dial
    uint16_t hangupCode = 0;  // the hang-up the modem reports during the call
    // The modem's set-up as a look tries it while its failure stands.
    bool setUpWorks = false;
    int setUpTries = 0;

    void EndSend(int32_t code) {
        SendFax()->OnFaxStatus(SendFax(), false, true);
        SendFax()->OnFaxFinish(SendFax(), code);
    }
    // A call that ends with code; answered false: the session ends while it
    // waits. An answered call is taken as the protocol takes it: it asks the
    // accept handler (unless askHandler is false: the handler's thread was
    // too busy to answer, so the protocol took the call by itself) and makes
    // the call's fax file.
    // stored: some of the call's fax was stored before it ended (a call cut
    // short keeps what came).
    void Call(int32_t code, bool answered = true, bool askHandler = true, bool stored = false) {
        receiveWaiting = false;
        ReceiveFax()->Receiver()->CallFile.clear();
        ReceiveFax()->Receiver()->StoredFiles.clear();
        ReceiveFax()->OnFaxStatus(ReceiveFax(), true, false);
        if (answered) {
            bool accept = true;
            if (askHandler) ReceiveFax()->OnFaxAccept(ReceiveFax(), accept);
            if (accept) {
                std::string name = ReceiveFax()->FaxFile();
                if (name.empty() && askHandler) ReceiveFax()->OnFaxName(ReceiveFax(), name);
                if (name.empty()) name = ReceiveFax()->DestinationDir() + "FAX00001.fxi";  // its own name
                ReceiveFax()->Receiver()->CallFile = name;
                if (stored) ReceiveFax()->Receiver()->StoredFiles = {name};
            }
        }
        ReceiveFax()->OnFaxStatus(ReceiveFax(), false, true);
        ReceiveFax()->OnFaxFinish(ReceiveFax(), code);
    }

protected:
    void StartTransmit() override {
        if (failTransmit) throw ETelException(kErrCommNotOpen);
        Send s{SendFax()->PhoneNumber(), SendFax()->FaxFile(), SendFax()->CoverFile(), SendFax()->HeaderLine()};
        s.faxThere = std::filesystem::exists(s.fax);
        sends.push_back(s);
        SendFax()->FaxHandle()->Session->EntriesStarted = beginsEntry ? 1 : 0;
        SendFax()->FaxHandle()->Session->Dialled = beginsEntry && dials;
        SendFax()->FaxHandle()->Modem->HangupCode = hangupCode;
        SendFax()->FaxHandle()->Modem->LastCommand = dials ? "ATDT" + s.phone : "AT+FCLASS=2";
        SendFax()->FaxHandle()->Modem->LastCommandAnswered = true;
        SendFax()->OnFaxStatus(SendFax(), true, false);
    }
    void BeginModemSetUpTry() override {
        ++setUpTries;
        ModemSetUpTried(setUpWorks ? TFaxModemFailure() : FaxModemFailureOf(kErrFaxInitError, "AT+FCLASS=2", true));
    }
    void StartReceive() override {
        ++receives;
        receiveWaiting = true;
    }
    void CancelReceive() override {
        ++cancels;
        if (!receiveWaiting) return;
        receiveWaiting = false;
        QTimer::singleShot(10, this, [this] {
            ReceiveFax()->OnFaxStatus(ReceiveFax(), false, true);
            ReceiveFax()->OnFaxFinish(ReceiveFax(), kErrCancelRequested);
        });
    }
    bool ReceiveInSession() const override { return receiveWaiting; }
};

struct Rig {
    ScratchDir dir;
    vltest::PtyPair pty;
    std::string image = FakeFaxImage(300, 5);
    std::string source = dir / "source.fxi";
    TDateTime now = kDay0;
    TTelComPort port;
    TTelFaxServerManager mgr;
    DrivenServer server;
    std::vector<std::string> events;
    std::vector<std::string> bad;

    explicit Rig(bool portWorks = true) {
        App();
        WriteBytes(source, image);
        std::filesystem::create_directory(dir.Path() / "jobs");
        std::filesystem::create_directory(dir.Path() / "in");
        port.SetComNumber(3);
        port.SetDevicePathForTesting(portWorks ? pty.SlavePath() : std::string("/dev/no-such-serial-port"));
        mgr.SetJobFileExt("fxj");
        mgr.SetDeleteOnComplete(true);
        mgr.SetClock([this] { return now; });
        mgr.SetMonitorDir(Folder());
        mgr.OnBadJob = [this](TTelFaxServerManager*, const std::string& f, const std::string&, int) {
            bad.push_back(std::filesystem::path(f).filename().string());
        };
        mgr.OnQueried = [this](TTelFaxServerManager*, TTelCustomFaxServer*, const std::string& job) {
            events.push_back("queried " + std::filesystem::path(job).filename().string());
        };
        mgr.OnRecipientComplete = [this](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                         TFaxRecipientRec& r) {
            events.push_back("complete " + r.PhoneNumber + " " + std::to_string(r.LastError));
        };
        server.SetComPort(&port);
        server.SetServerManager(&mgr);
        server.SetDestinationDir((dir.Path() / "in").string());
        server.SetFaxFileExt("fxi");
        server.OnFaxServerFinish = [this](TTelCustomFaxServer*, TFaxServerMode m, int32_t code) {
            events.push_back("finish " + std::to_string(m) + " " + std::to_string(code));
        };
        server.OnFaxServerFatalError = [this](TTelCustomFaxServer*, TFaxServerMode m, int32_t code, int32_t) {
            events.push_back("fatal " + std::to_string(m) + " " + std::to_string(code));
        };
        server.OnFaxServerCallFailed = [this](TTelCustomFaxServer*, int32_t code, const std::string&) {
            events.push_back("call failed " + std::to_string(code));
        };
        server.OnFaxServerStatus = [this](TTelCustomFaxServer*, TFaxServerMode m, bool first, bool last,
                                          uint16_t status) {
            if (first || last)
                events.push_back(std::string("status ") + std::to_string(m) + (first ? " first" : " last") +
                                 (status == TTelCustomFaxServer::kStatusSwitchingModes ? " switching" : ""));
        };
    }
    std::string Folder() const { return (dir.Path() / "jobs").string() + "/"; }
    std::string Job(const std::string& name, std::vector<TDateTime> times) {
        const std::string job = Folder() + name + ".fxj";
        H::CreateJobFile(source, "", name, "me", job, Recipient(Number(name, 0), times[0]));
        for (size_t i = 1; i < times.size(); ++i)
            H::AppendRecipient(job, Recipient(Number(name, i), times[i]));
        return job;
    }
    TFaxRecipientRec Read(const std::string& job, int i) {
        TFaxRecipientRec r;
        EXPECT_EQ(H::ReadRecipient(job, i, r), 0);
        return r;
    }
    size_t TempFilesLeft() const {
        // The manager's private folder holds only the copies of the send under way.
        size_t n = 0;
        for (const auto& s : server.sends)
            n += std::filesystem::exists(s.fax) + (!s.cover.empty() && std::filesystem::exists(s.cover));
        return n;
    }
    std::vector<std::string> Take() {
        auto e = events;
        events.clear();
        return e;
    }
};

// The outcome table, row by row, through the server: for every kind of result
// of a send and of a receive, whether an attempt is counted, when the
// recipient is due again, whether it is done, which event says it and what
// becomes of answering (wanted, armed again by the next look once the port is
// there, and a call that comes in then is taken and stored). A modem that
// failed its set-up holds the queue and answering, spending nothing, until a
// look finds its set-up works: then the held fax goes and a call is answered.
TEST(FaxServerSession, EachResultLeavesTheRecipientAsTheOutcomeTableSays) {
    // ModemPulledBusyWindow: the modem goes during a receive whose call the
    // protocol took by itself, the accept handler's thread being too busy.
    // SetUp: the send fails in the modem's set-up, before its dial (a receive:
    // the modem refused or did not answer its set-up or re-arm); HangupTold:
    // the modem reported the far machine's hang-up (+FHNG) with the failure;
    // PagesStored: a receive whose call had some of its fax stored.
    enum Setup { Plain, ModemPulled, ModemPulledBusyWindow, NoDevice, PrefixPlus, PrefixLetter, NumberPlus, NumberLookAlike,
                 SetUp, HangupTold, PagesStored };
    constexpr bool kSend = true, kReceive = false;
    constexpr int kNoSend = -1;
    struct Case {
        const char* what;
        bool send;
        Setup setup;
        int32_t code;
        int16_t dialAttempts;
        int priorResults;  // the same result this often before; kNoSend: none is dialled
        // afterwards
        uint8_t status;
        int attempts;
        int16_t lastError;
        bool rescheduled;
        const char* event;  // the last event
        bool complete;
        bool answering;      // still wanted
        bool portErrorTold;  // the device's absence is told (once)
        bool modemFailed = false;  // the modem's failure is told (once), the queue and answering held
    };
    const int16_t held = static_cast<int16_t>(-kErrFaxDialPrefixWithPlus);
    const std::vector<Case> cases = {
        {"sent", kSend, Plain, 0, 3, 0, kRecipientDone, 1, 0, false, "finish 1 0", true, true, false},
        {"busy, attempts left", kSend, Plain, kErrFaxBusy, 3, 0, kRecipientPending, 1, -8064, true, "finish 1 -8064", false, true, false},
        {"busy, the last", kSend, Plain, kErrFaxBusy, 3, 2, kRecipientDone, 3, -8064, true, "finish 1 -8064", true, true, false},
        {"cancelled", kSend, Plain, kErrCancelRequested, 2, 0, kRecipientPending, 1, -6005, true, "finish 1 -6005", false, true, false},
        {"no answer, attempts left", kSend, Plain, kErrFaxNoAnswer, 3, 1, kRecipientPending, 2, -8074, true, "finish 1 -8074", false, true, false},
        {"no answer, the last", kSend, Plain, kErrFaxNoAnswer, 3, 2, kRecipientDone, 3, -8074, false, "finish 1 -8074", true, true, false},
        // "NO CARRIER" while connecting: the call was not answered either.
        {"no carrier, attempts left", kSend, Plain, kErrFaxNoCarrier, 3, 0, kRecipientPending, 1, -8068, true, "finish 1 -8068", false, true, false},
        {"no carrier, the last", kSend, Plain, kErrFaxNoCarrier, 3, 2, kRecipientDone, 3, -8068, false, "finish 1 -8068", true, true, false},
        // A call cut by the modem going away is one attempt like any failed call.
        {"cut by the modem going, attempts left", kSend, ModemPulled, kErrAbortNoCarrier, 3, 0, kRecipientPending, 1, -6014, true, "finish 1 -6014", false, true, true},
        {"cut by the modem going, the last", kSend, ModemPulled, kErrAbortNoCarrier, 3, 2, kRecipientDone, 3, -6014, false, "finish 1 -6014", true, true, true},
        {"the job's own fault, attempts left", kSend, Plain, kErrFaxBadFormat, 3, 0, kRecipientPending, 1, -8001, false, "finish 1 -8001", false, true, false},
        {"the job's own fault, the last", kSend, Plain, kErrNoFilename, 2, 1, kRecipientDone, 2, -6010, false, "finish 1 -6010", true, true, false},
        {"a number with a plus", kSend, NumberPlus, kErrFaxNumberWithPlus, 3, kNoSend, kRecipientDone, 1, -8076, false, "finish 1 -8076", true, true, false},
        // A full-width plus in UTF-8: the modem would dial the rest as a national number.
        {"a number with a look-alike plus", kSend, NumberLookAlike, kErrFaxNumberWithPlus, 3, kNoSend, kRecipientDone, 1, -8076, false, "finish 1 -8076", true, true, false},
        // Faults of the settings and of the machine spend nothing.
        {"a dial prefix with a plus", kSend, PrefixPlus, 0, 3, kNoSend, kRecipientPending, 0, held, false, "queried ", false, true, false},
        {"a dial prefix with a letter not dialled", kSend, PrefixLetter, 0, 3, kNoSend, kRecipientPending, 0, held, false, "queried ", false, true, false},
        {"no modem device", kSend, NoDevice, 0, 3, kNoSend, kRecipientPending, 0, 2007, false, "queried ", false, true, true},
        // The call's faults spend the attempt, are tried again after the
        // retry wait (a person who answered is not called again at once),
        // and answering goes on.
        {"a person answered, attempts left", kSend, Plain, kErrFaxVoiceCall, 3, 0, kRecipientPending, 1, -8065, true, "finish 1 -8065", false, true, false},
        {"a person answered, the last", kSend, Plain, kErrFaxVoiceCall, 3, 2, kRecipientDone, 3, -8065, false, "finish 1 -8065", true, true, false},
        {"a data modem answered", kSend, Plain, kErrFaxDataCall, 3, 0, kRecipientPending, 1, -8066, true, "finish 1 -8066", false, true, false},
        {"no dial tone, attempts left", kSend, Plain, kErrFaxNoDialTone, 2, 0, kRecipientPending, 1, -8067, true, "finish 1 -8067", false, true, false},
        {"no dial tone, the last", kSend, Plain, kErrFaxNoDialTone, 2, 1, kRecipientDone, 2, -8067, false, "finish 1 -8067", true, true, false},
        {"the far machine hung up mid-page", kSend, HangupTold, kErrFaxBadModemResult, 3, 0, kRecipientPending, 1, -8061, true, "finish 1 -8061", false, true, false},
        {"the far machine hung up, the last", kSend, HangupTold, kErrFaxBadModemResult, 3, 2, kRecipientDone, 3, -8061, false, "finish 1 -8061", true, true, false},
        {"the carrier lost mid-call", kSend, Plain, kErrAbortNoCarrier, 3, 0, kRecipientPending, 1, -6014, true, "finish 1 -6014", false, true, false},
        {"the far machine failed training", kSend, Plain, kErrFaxTrainError, 3, 0, kRecipientPending, 1, -8062, true, "finish 1 -8062", false, true, false},
        {"the far machine cannot take the page", kSend, Plain, kErrFaxBadMachine, 3, 0, kRecipientPending, 1, -8060, true, "finish 1 -8060", false, true, false},
        {"a page failed (the far machine, or the modem ending its carrier inside it)", kSend, Plain, kErrFaxPageError, 3, 0, kRecipientPending, 1, -8070, true, "finish 1 -8070", false, true, false},
        {"the session failed mid-call", kSend, Plain, kErrFaxSessionError, 3, 0, kRecipientPending, 1, -8069, true, "finish 1 -8069", false, true, false},
        {"a T.30 time-out with the far machine", kSend, Plain, kErrFatalTimeout, 3, 0, kRecipientPending, 1, -6006, true, "finish 1 -6006", false, true, false},
        // Once dialled, ERROR is the call's too, with or without a hang-up
        // report (a frame damaged by the line's noise reads as ERROR), as is
        // the line refusing the modem's bytes.
        {"ERROR mid-call with no hang-up report", kSend, Plain, kErrFaxBadModemResult, 3, 0, kRecipientPending, 1, -8061, true, "finish 1 -8061", false, true, false},
        {"ERROR mid-call with no hang-up report, the last", kSend, Plain, kErrFaxBadModemResult, 3, 2, kRecipientDone, 3, -8061, false, "finish 1 -8061", true, true, false},
        {"the line refused the modem's bytes mid-call", kSend, Plain, kErrPutBlockFail, 3, 0, kRecipientPending, 1, -3004, true, "finish 1 -3004", false, true, false},
        // A modem that refuses or does not answer its set-up has failed: the
        // attempt is not spent, the fax is held (even with no attempt left
        // after this one), answering stays wanted but waits for the modem.
        {"the modem failed its set-up, attempts left", kSend, SetUp, kErrFaxInitError, 3, 0, kRecipientPending, 0, -8063, false, "fatal 1 -8063", false, true, false, true},
        {"the modem failed its set-up, one attempt in all", kSend, SetUp, kErrFaxInitError, 1, 0, kRecipientPending, 0, -8063, false, "fatal 1 -8063", false, true, false, true},
        {"the modem answered ERROR to its set-up", kSend, SetUp, kErrFaxBadModemResult, 3, 0, kRecipientPending, 0, -8061, false, "fatal 1 -8061", false, true, false, true},
        {"the modem silent in its set-up", kSend, SetUp, kErrFatalTimeout, 3, 0, kRecipientPending, 0, -6006, false, "fatal 1 -6006", false, true, false, true},
        {"received", kReceive, Plain, 0, 3, 0, 0, 0, 0, false, "finish 2 0", false, true, false},
        {"receive cancelled", kReceive, Plain, kErrCancelRequested, 3, 0, 0, 0, 0, false, "finish 2 -6005", false, true, false},
        {"receive not answered", kReceive, Plain, kErrFaxNoAnswer, 3, 0, 0, 0, 0, false, "finish 2 -8074", false, true, false},
        {"the modem going during a receive", kReceive, ModemPulled, kErrFaxSessionError, 3, 0, 0, 0, 0, false, "finish 2 -8069", false, true, true},
        {"the modem going during a receive taken without the handler", kReceive, ModemPulledBusyWindow, kErrFaxSessionError, 3, 0, 0, 0, 0, false, "finish 2 -8069", false, true, true},
        {"the modem going while waiting", kReceive, ModemPulled, kErrAbortNoCarrier, 3, kNoSend, 0, 0, 0, false, "status 2 last", false, true, true},
        // The modem refusing its set-up or its re-arm after a call ends the
        // receive in the held state, said, never in a silent loop.
        {"the modem refusing its re-arm", kReceive, SetUp, kErrFaxInitError, 3, kNoSend, 0, 0, 0, false, "fatal 2 -8063", false, true, false, true},
        {"the modem silent at its re-arm", kReceive, SetUp, kErrFatalTimeout, 3, kNoSend, 0, 0, 0, false, "fatal 2 -6006", false, true, false, true},
        {"the line refusing the modem's bytes while answering", kReceive, Plain, kErrPutBlockFail, 3, kNoSend, 0, 0, 0, false, "fatal 2 -3004", false, true, false, true},
        // A call that failed before any of its fax was stored (the caller
        // hanging up, or giving up after the line spoilt its page) is the
        // call's: said as such (no finish: nothing came to log) and
        // answering goes on, no modem blamed.
        {"the caller giving up before any page was stored", kReceive, Plain, kErrFaxSessionError, 3, 0, 0, 0, 0, false, "call failed -8069", false, true, false},
        {"a T.30 time-out before any page was stored", kReceive, Plain, kErrFatalTimeout, 3, 0, 0, 0, 0, false, "call failed -6006", false, true, false},
        // A call cut short after some of its fax was stored is the call's
        // fault: its finish says why (the received-fax log takes what came),
        // and answering goes on.
        {"the caller hanging up after a page", kReceive, PagesStored, kErrFaxSessionError, 3, 0, 0, 0, 0, false, "finish 2 -8069", false, true, false},
        {"the disk filling after a page", kReceive, PagesStored, kErrDiskFull, 3, 0, 0, 0, 0, false, "finish 2 -101", false, true, false},
        {"a page failing after a page", kReceive, PagesStored, kErrFaxPageError, 3, 0, 0, 0, 0, false, "finish 2 -8070", false, true, false},
        {"a time-out after a page", kReceive, PagesStored, kErrFatalTimeout, 3, 0, 0, 0, 0, false, "finish 2 -6006", false, true, false},
        // ERROR after a page is the call's too.
        {"the modem answering ERROR after a page", kReceive, PagesStored, kErrFaxBadModemResult, 3, 0, 0, 0, 0, false, "finish 2 -8061", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.setup != NoDevice);
        std::vector<int32_t> portErrors, prefixHolds;
        std::vector<TFaxModemFailure> modemFailures;
        rig.server.OnFaxServerPortError = [&](TTelCustomFaxServer*, int32_t code) { portErrors.push_back(code); };
        rig.server.OnFaxServerModemFailure = [&](TTelCustomFaxServer*, const TFaxModemFailure& f) {
            modemFailures.push_back(f);
        };
        rig.server.OnFaxServerDialPrefixHold = [&](TTelCustomFaxServer*, bool h) { prefixHolds.push_back(h); };
        rig.server.SetDialAttempts(c.dialAttempts);
        rig.server.dials = c.setup != SetUp;
        rig.server.hangupCode = c.setup == HangupTold ? 50 : 0;
        if (c.setup == PrefixPlus) rig.server.SetDialPrefix("+1");
        if (c.setup == PrefixLetter) rig.server.SetDialPrefix("0x");
        std::string job;
        const std::string phone = c.setup == NumberPlus        ? "+49 30 1234"
                                  : c.setup == NumberLookAlike ? "\xEF\xBC\x8B" "49 30 1234"
                                                               : Number("j", 0);
        if (!c.send) {
            rig.server.SetMonitorIncoming(true);
            ASSERT_TRUE(rig.server.ReceiveArmed());
            rig.Take();
            if (c.setup == ModemPulled || c.setup == ModemPulledBusyWindow) rig.pty.CloseMaster();
            rig.server.ReceiveFax()->FaxHandle()->Modem->SetUpFailed = c.setup == SetUp;
            rig.server.ReceiveFax()->FaxHandle()->Modem->LastCommand = "AT+FCLASS=2";
            rig.server.ReceiveFax()->FaxHandle()->Modem->LastCommandAnswered = true;
            rig.server.Call(c.code, c.priorResults != kNoSend, c.setup != ModemPulledBusyWindow, c.setup == PagesStored);
        } else {
            job = rig.Folder() + "j.fxj";
            H::CreateJobFile(rig.source, "", "j", "me", job, Recipient(phone, kDay0));
            for (int i = 0; i < std::max(c.priorResults, 0) + 1; ++i) {
                rig.now += 3600 * kSecond;  // well past any retry wait
                const bool last = i == std::max(c.priorResults, 0);
                if (c.priorResults == kNoSend) {
                    if (c.setup != NoDevice) rig.server.SetMonitorIncoming(true);
                    rig.server.QueryJobsNow();
                    break;
                }
                rig.server.QueryJobsNow();
                // Answering is wished for during the last send: the outcome decides it.
                if (last) rig.server.SetMonitorIncoming(true);
                ASSERT_EQ(rig.server.sends.size(), static_cast<size_t>(i + 1));
                EXPECT_TRUE(rig.server.sends.back().faxThere);
                EXPECT_EQ(rig.server.sends.back().phone, phone);
                EXPECT_EQ(rig.server.sends.back().headerLine, "Header for " + phone);
                EXPECT_TRUE(rig.server.Busy());
                rig.Take();
                if (last && c.setup == ModemPulled) rig.pty.CloseMaster();
                rig.server.EndSend(c.code);
            }
            if (c.priorResults == kNoSend) {
                EXPECT_TRUE(rig.server.sends.empty());
            }
        }
        const auto events = rig.Take();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(rig.TempFilesLeft(), 0u);
        EXPECT_FALSE(rig.server.Busy());
        EXPECT_TRUE(rig.server.QueryTimerActive());
        EXPECT_EQ(events.back(), c.event) << ::testing::PrintToString(events);
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("fatal", 0) == 0; }),
                  std::string(c.event).rfind("fatal", 0) == 0 ? 1 : 0);
        if (c.setup != NoDevice) {
            EXPECT_EQ(rig.server.MonitorIncoming(), c.answering);
        }
        EXPECT_EQ(portErrors, c.portErrorTold ? std::vector<int32_t>{kErrBadId} : std::vector<int32_t>{});
        // What failed is told once, with the command refused or not answered.
        ASSERT_EQ(modemFailures.size(), c.modemFailed ? 1u : 0u);
        EXPECT_EQ(rig.server.ModemFailure().Failing, c.modemFailed);
        if (c.modemFailed) {
            EXPECT_EQ(modemFailures[0].Code, c.code);
            EXPECT_EQ(modemFailures[0].Command, c.code == kErrPutBlockFail ? "" : "AT+FCLASS=2");
            EXPECT_EQ(modemFailures[0].Unanswered, c.code == kErrFatalTimeout);
            EXPECT_FALSE(rig.server.ReceiveArmed());
        }
        EXPECT_EQ(prefixHolds, c.setup == PrefixPlus || c.setup == PrefixLetter ? std::vector<int32_t>{true}
                                                                                : std::vector<int32_t>{});
        if (c.send) {
            EXPECT_EQ(std::count(events.begin(), events.end(), "complete " + phone + " " + std::to_string(c.code)),
                      c.complete ? 1 : 0);
            if (c.code == 0 && c.setup == Plain) {
                EXPECT_FALSE(std::filesystem::exists(job));  // deleted when done
            } else {
                const TFaxRecipientRec r = rig.Read(job, 0);
                EXPECT_EQ(r.Status, c.status);
                EXPECT_EQ(r.Attempts, c.attempts);
                EXPECT_EQ(r.LastError, c.lastError);
                if (c.rescheduled) EXPECT_NEAR(r.SendTime, rig.now + 60 * kSecond, kSecond / 10);
                else EXPECT_LT(r.SendTime, rig.now);
            }
        }
        // The next look, with the device there again: answering is armed when it is still wanted.
        std::optional<vltest::PtyPair> back;
        // The call the protocol took names its fax for the finish (the received-fax log, the forward).
        if (c.setup == ModemPulledBusyWindow || (c.setup == PagesStored && c.answering)) {
            EXPECT_EQ(rig.server.FaxFile(), (rig.dir.Path() / "in").string() + "/FAX00001.fxi");
        }
        if (c.setup == ModemPulled || c.setup == ModemPulledBusyWindow || c.setup == NoDevice) {
            rig.server.QueryJobsNow();
            EXPECT_FALSE(rig.server.ReceiveArmed());
            EXPECT_EQ(portErrors.size(), c.portErrorTold ? 1u : 0u);  // told once
            back.emplace();
            rig.port.SetDevicePathForTesting(back->SlavePath());
            if (c.setup == NoDevice) continue;
        }
        if (c.modemFailed) {
            // The next looks, the set-up failing still: nothing is sent,
            // spent or armed, and the failure is not told again.
            for (int look = 0; look < 2; ++look) {
                rig.now += 3600 * kSecond;
                rig.server.QueryJobsNow();
                EXPECT_EQ(rig.server.sends.size(), c.send ? 1u : 0u);
                EXPECT_FALSE(rig.server.ReceiveArmed());
                EXPECT_TRUE(rig.server.MonitorIncoming());
                EXPECT_EQ(rig.server.setUpTries, look + 1);  // once a look
                // Told again only when what failed is said otherwise.
                EXPECT_EQ(modemFailures.size(), c.code == kErrFatalTimeout || c.code == kErrPutBlockFail ? 2u : 1u);
                EXPECT_TRUE(rig.server.QueryTimerActive());
                if (c.send) {
                    const TFaxRecipientRec r = rig.Read(job, 0);
                    EXPECT_EQ(r.Status, kRecipientPending);
                    EXPECT_EQ(r.Attempts, 0);
                    // Held: a note (the failure's code, positive), not a result.
                    EXPECT_EQ(r.LastError, static_cast<int16_t>(-rig.server.ModemFailure().Code));
                    EXPECT_GT(r.LastError, 0);
                }
            }
            // It works again: said, and the held fax goes, then answering
            // resumes and a call is answered.
            rig.server.setUpWorks = true;
            rig.Take();
            const size_t told = modemFailures.size();
            rig.server.QueryJobsNow();
            ASSERT_EQ(modemFailures.size(), told + 1);
            EXPECT_FALSE(modemFailures.back().Failing);
            EXPECT_FALSE(rig.server.ModemFailure().Failing);
            if (c.send) {
                ASSERT_EQ(rig.server.sends.size(), 2u);
                rig.server.EndSend(0);
                EXPECT_FALSE(std::filesystem::exists(job));
                rig.server.QueryJobsNow();
            }
            EXPECT_TRUE(rig.server.ReceiveArmed());
            rig.Take();
            rig.server.Call(0);
            const auto call = rig.Take();
            ASSERT_FALSE(call.empty());
            EXPECT_EQ(call.back(), "finish 2 0") << ::testing::PrintToString(call);
            continue;
        }
        // A recipient due again at once is sent by that look, before answering.
        if (c.send && c.status == kRecipientPending && !c.rescheduled && c.setup == Plain) continue;
        rig.server.QueryJobsNow();
        if (c.setup == PrefixPlus || c.setup == PrefixLetter) {
            EXPECT_TRUE(rig.server.ReceiveArmed());
            // Mended, the held fax goes.
            rig.server.SetDialPrefix("001");
            rig.server.QueryJobsNow();
            EXPECT_TRUE(RunUntil([&] { return rig.server.sends.size() == 1; }));
            EXPECT_EQ(prefixHolds, (std::vector<int32_t>{true, false}));
            continue;
        }
        EXPECT_EQ(rig.server.ReceiveArmed(), c.answering);
        // A fax machine that calls now is answered.
        if (c.answering && rig.server.ReceiveArmed()) {
            rig.Take();
            rig.server.Call(0);
            const auto call = rig.Take();
            ASSERT_FALSE(call.empty());
            EXPECT_EQ(call.back(), "finish 2 0") << ::testing::PrintToString(call);
        }
    }
}

// What the table gives the queue's writer and the server before a take: the
// holds come from the table's own rows, a damaged image is final at once, and a
// result that counts no attempt says so through the list of kept results too.
TEST(FaxServerSession, TheOutcomeCarriesWhatTheRecordAndTheHoldsTake) {
    TFaxOutcomeContext free;
    EXPECT_FALSE(FaxHoldBeforeTake(free).has_value());
    TFaxOutcomeContext prefix;
    prefix.DialPrefixHeld = true;
    prefix.PortNotOpen = true;  // the prefix is looked at first
    ASSERT_TRUE(FaxHoldBeforeTake(prefix).has_value());
    EXPECT_EQ(FaxHoldBeforeTake(prefix)->Kind, TFaxResultKind::DialPrefixHeld);
    EXPECT_FALSE(FaxHoldBeforeTake(prefix)->CountsAttempt);
    EXPECT_EQ(FaxHoldBeforeTake(prefix)->NextTry, TFaxNextTry::WhenReleased);
    TFaxOutcomeContext port;
    port.PortNotOpen = true;
    ASSERT_TRUE(FaxHoldBeforeTake(port).has_value());
    EXPECT_EQ(FaxHoldBeforeTake(port)->Kind, TFaxResultKind::PortNotOpen);
    EXPECT_EQ(FaxHoldBeforeTake(port)->Answering, TFaxAnswering::WaitsForPort);

    TFaxOutcomeContext damaged;
    damaged.ImageDamaged = true;
    damaged.Attempts = 1;
    damaged.DialAttempts = 3;  // attempts left do not matter: the image never mends
    const TFaxOutcome image = FaxOutcomeOf(fsmSending, kErrFaxBadFormat, damaged);
    EXPECT_EQ(image.Kind, TFaxResultKind::ImageDamagedAtTake);
    EXPECT_TRUE(image.Final);
    EXPECT_TRUE(image.CountsAttempt);
    EXPECT_EQ(image.Said, TFaxSaid::BadJob);
    // The same code from a session is the job's own fault, tried again.
    TFaxOutcomeContext session;
    session.Attempts = 1;
    session.DialAttempts = 3;
    EXPECT_FALSE(FaxOutcomeOf(fsmSending, kErrFaxBadFormat, session).Final);

    // The list keeps whether a result counts its attempt.
    ScratchDir dir;
    const std::string folder = dir.Path().string() + "/";
    TFaxSendResult counted, notCounted;
    counted.JobFile = folder + "a.fxj";
    counted.ErrorCode = kErrFaxBusy;
    notCounted = counted;
    notCounted.JobFile = folder + "b.fxj";
    notCounted.CountsAttempt = false;
    const std::string list = folder + "list";
    WriteBytes(list, EncodePendingResultsList({counted, notCounted}, folder, false));
    const TPendingResultsList read = ReadPendingResultsList(list, folder, false);
    ASSERT_EQ(read.Results.size(), 2u);
    EXPECT_TRUE(read.Results[0].CountsAttempt);
    EXPECT_FALSE(read.Results[1].CountsAttempt);
}

// A job folder that could not take its lock file at the start (no inode left,
// or mounted read-only) holds its faxes only until it can: the queue's next look
// claims it and the fax goes.
TEST(FaxServerSession, AJobFolderThatCouldNotBeClaimedIsClaimedAtALaterLook) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "no inode left");
        Rig rig;
        rig.mgr.SetMonitorDir("");  // as at a start that could not claim it
        test::SmallFileSystem small;
        std::optional<test::ReadOnlyFolder> bound;
        int made = 0;
        if (!readOnly) {
            ASSERT_NO_FATAL_FAILURE(small.Mount(rig.Folder(), 4 << 20, 64));
        }
        rig.Job("a", {kDay0});
        if (readOnly) {
            bound.emplace(rig.Folder());
            ASSERT_TRUE(bound->ReadOnly()) << "the folder could not be made read-only";
        } else {
            made = test::SmallFileSystem::FillInodes(rig.Folder());
            ASSERT_GT(made, 0);
        }
        EXPECT_THROW(rig.mgr.SetMonitorDir(rig.Folder()), EJobFolderNotUsable);
        rig.now += 3600 * kSecond;
        rig.server.QueryJobsNow();
        EXPECT_TRUE(rig.server.sends.empty());
        EXPECT_FALSE(rig.mgr.Monitoring());

        bound.reset();
        for (int i = 0; i < made; ++i) std::filesystem::remove(rig.Folder() + "inode-" + std::to_string(i));
        rig.server.QueryJobsNow();
        EXPECT_TRUE(rig.mgr.Monitoring());
        ASSERT_EQ(rig.server.sends.size(), 1u);
        EXPECT_EQ(rig.server.sends[0].phone, Number("a", 0));
        rig.server.EndSend(0);
        EXPECT_EQ(rig.Take().back(), "finish 1 0");
    }
}

TEST(FaxServerSession, AFinishBeforeTheEntryBeganIsNeverSent) {
    Rig rig;
    const std::string job = rig.Job("n", {kDay0});
    rig.server.beginsEntry = false;
    rig.server.QueryJobsNow();
    ASSERT_EQ(rig.server.sends.size(), 1u);
    rig.Take();
    rig.server.EndSend(0);
    const auto events = rig.Take();
    EXPECT_EQ(std::count(events.begin(), events.end(), "complete " + Number("n", 0) + " 0"), 0);
    EXPECT_EQ(events.back(), "finish 1 " + std::to_string(kErrProtocolAborted));
    ASSERT_TRUE(std::filesystem::exists(job));
    const TFaxRecipientRec r = rig.Read(job, 0);
    EXPECT_EQ(r.Status, kRecipientPending);
    EXPECT_EQ(r.Attempts, 1);
    EXPECT_EQ(r.LastError, kErrProtocolAborted);
    EXPECT_EQ(rig.TempFilesLeft(), 0u);

    // Begun, it is sent.
    rig.server.beginsEntry = true;
    rig.server.QueryJobsNow();
    ASSERT_EQ(rig.server.sends.size(), 2u);
    rig.server.EndSend(0);
    EXPECT_FALSE(std::filesystem::exists(job));
}

TEST(FaxServerSession, AJobsOwnFaultLeavesAnsweringOn) {
    struct Case {
        const char* what;
        bool beginsEntry;
        int32_t code;  // the session's result
        int32_t recorded;
    };
    const std::vector<Case> cases = {
        {"an entry that never began (an empty number)", false, 0, kErrProtocolAborted},
        {"a fax image that cannot be sent", true, kErrFaxBadFormat, kErrFaxBadFormat},
        {"no file to send", true, kErrNoFilename, kErrNoFilename},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.server.SetDialAttempts(1);
        rig.server.SetMonitorIncoming(true);
        ASSERT_TRUE(rig.server.ReceiveArmed());
        const std::string job = rig.Job("e", {kDay0});
        rig.server.beginsEntry = c.beginsEntry;
        rig.server.QueryJobsNow();
        ASSERT_TRUE(RunUntil([&] { return rig.server.sends.size() == 1; }));
        rig.Take();
        rig.server.EndSend(c.code);
        const auto events = rig.Take();
        EXPECT_EQ(events.back(), "finish 1 " + std::to_string(c.recorded)) << ::testing::PrintToString(events);
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const std::string& e) { return e.rfind("fatal", 0) == 0; }), 0);
        EXPECT_TRUE(rig.server.MonitorIncoming());
        EXPECT_TRUE(rig.server.QueryTimerActive());
        EXPECT_EQ(rig.Read(job, 0).LastError, c.recorded);
        // Its last attempt: the next query finds nothing to send and answers again.
        rig.server.QueryJobsNow();
        EXPECT_TRUE(rig.server.ReceiveArmed());
        EXPECT_EQ(rig.server.receives, 2);
    }
}

// A number that holds a "+" (a job queued by an earlier version, a resend of a
// logged one) is never dialled: a modem would skip the "+" and call a national
// number of someone else. No session starts, the recipient ends failed at its
// first attempt with its own result, answering goes on, and the next recipient
// of the job is sent.
TEST(FaxServerSession, ANumberWithAPlusIsNeverDialled) {
    Rig rig;
    rig.server.SetDialAttempts(3);
    rig.server.SetMonitorIncoming(true);
    ASSERT_TRUE(rig.server.ReceiveArmed());
    const std::string job = rig.Folder() + "p.fxj";
    TFaxRecipientRec abroad = Recipient("+49 (30) 123-4567", kDay0);
    H::CreateJobFile(rig.source, "", "p", "me", job, abroad);
    H::AppendRecipient(job, Recipient("0301234567", kDay0));
    rig.server.QueryJobsNow();
    auto events = rig.Take();
    EXPECT_TRUE(rig.server.sends.empty());
    EXPECT_EQ(std::count(events.begin(), events.end(),
                         "complete +49 (30) 123-4567 " + std::to_string(kErrFaxNumberWithPlus)), 1)
        << ::testing::PrintToString(events);
    EXPECT_EQ(events.back(), "finish 1 " + std::to_string(kErrFaxNumberWithPlus));
    const TFaxRecipientRec r = rig.Read(job, 0);
    EXPECT_EQ(r.Status, kRecipientDone);
    EXPECT_EQ(r.Attempts, 1);
    EXPECT_EQ(r.LastError, kErrFaxNumberWithPlus);
    EXPECT_FALSE(rig.server.Busy());
    EXPECT_TRUE(rig.server.MonitorIncoming());
    EXPECT_TRUE(rig.server.ReceiveArmed());
    EXPECT_EQ(rig.server.FaxMode(), fsmReceiving);
    EXPECT_EQ(rig.server.cancels, 0);
    EXPECT_TRUE(rig.server.QueryTimerActive());

    // The next recipient goes as usual.
    ASSERT_TRUE(RunUntil([&] { return rig.server.sends.size() == 1; }));
    EXPECT_EQ(rig.server.sends[0].phone, "0301234567");
    rig.server.EndSend(0);
    EXPECT_EQ(rig.Read(job, 1).Status, kRecipientDone);
    EXPECT_EQ(rig.Read(job, 1).LastError, 0);
    EXPECT_EQ(rig.Read(job, 0).LastError, kErrFaxNumberWithPlus);
    EXPECT_EQ(rig.TempFilesLeft(), 0u);
}

// A dial prefix with a "+", as an earlier version let the preferences keep, is
// the settings' fault, not the faxes': every fax is held (nothing dialled, no
// attempt, the due one noted with the reason), the hold is told once however
// many looks find it, answering goes on, and once the prefix is mended the
// faxes go with it.
TEST(FaxServerSession, ADialPrefixWithAPlusHoldsTheQueueUntilItIsMended) {
    Rig rig;
    std::vector<bool> holds;
    rig.server.OnFaxServerDialPrefixHold = [&](TTelCustomFaxServer*, bool held) { holds.push_back(held); };
    rig.server.SetDialAttempts(3);
    rig.server.SetDialPrefix("+1");
    EXPECT_TRUE(rig.server.DialPrefixHolds());
    rig.server.SetMonitorIncoming(true);
    ASSERT_TRUE(rig.server.ReceiveArmed());
    const std::string x = rig.Job("x", {kDay0});
    const std::string y = rig.Job("y", {kDay0 + kSecond});
    rig.now += 2 * kSecond;
    for (int i = 0; i < 4; ++i) {
        rig.now += 3600 * kSecond;
        rig.server.QueryJobsNow();
    }
    const auto events = rig.Take();
    EXPECT_TRUE(rig.server.sends.empty());
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.rfind("finish", 0) == 0 || e.rfind("fatal", 0) == 0 ||
                                                              e.rfind("complete", 0) == 0; }),
              0) << ::testing::PrintToString(events);
    EXPECT_EQ(holds, std::vector<bool>{true});
    for (const std::string& job : {x, y}) {
        const TFaxRecipientRec r = rig.Read(job, 0);
        EXPECT_EQ(r.Status, kRecipientPending);
        EXPECT_EQ(r.Attempts, 0);
    }
    // The fax due first shows why, as a note (a positive number), not a result.
    EXPECT_EQ(rig.Read(x, 0).LastError, -kErrFaxDialPrefixWithPlus);
    EXPECT_TRUE(rig.server.MonitorIncoming());
    EXPECT_TRUE(rig.server.ReceiveArmed());
    EXPECT_EQ(rig.server.cancels, 0);
    EXPECT_TRUE(rig.server.QueryTimerActive());

    // Mended: both go, and the release is told once.
    rig.server.SetDialPrefix("001");
    EXPECT_FALSE(rig.server.DialPrefixHolds());
    rig.server.QueryJobsNow();
    ASSERT_TRUE(RunUntil([&] { return rig.server.sends.size() == 1; }));
    rig.server.EndSend(0);
    ASSERT_TRUE(RunUntil([&] { return rig.server.sends.size() == 2; }));
    rig.server.EndSend(0);
    EXPECT_EQ(rig.server.sends[0].phone, Number("x", 0));
    EXPECT_EQ(rig.server.sends[1].phone, Number("y", 0));
    EXPECT_FALSE(std::filesystem::exists(x));
    EXPECT_FALSE(std::filesystem::exists(y));
    EXPECT_EQ(holds, (std::vector<bool>{true, false}));
    EXPECT_EQ(rig.TempFilesLeft(), 0u);
}

TEST(FaxServerSession, AResultWaitsForALockedJobFromTheEventLoop) {
    // Held a while by another process: the finish of the send does not wait
    // for the lock; the result is kept, on disk too, and written from the
    // event loop once the lock is let go.
    {
        Rig rig;
        const std::string job = rig.Job("w", {kDay0});
        std::vector<std::string> waiting;
        rig.mgr.OnResultWaiting = [&](TTelFaxServerManager*, const TFaxSendResult& r) { waiting.push_back(r.JobFile); };
        rig.server.QueryJobsNow();
        ASSERT_EQ(rig.server.sends.size(), 1u);
        LockHolder other(job, 1500);
        ASSERT_TRUE(other.Locked());
        rig.Take();
        rig.server.EndSend(kErrFaxBusy);
        EXPECT_EQ(rig.Take().back(), "finish 1 -8064");
        EXPECT_EQ(rig.server.ResultsWaiting(), 1u);
        EXPECT_EQ(rig.Read(job, 0).Status, kRecipientSending);
        EXPECT_TRUE(std::filesystem::exists(rig.Folder() + TTelFaxServerManager::kPendingResultsFileName));
        ASSERT_TRUE(RunUntil([&] { return rig.server.ResultsWaiting() == 0; }, 10000));
        const TFaxRecipientRec r = rig.Read(job, 0);
        EXPECT_EQ(r.Status, kRecipientPending);
        EXPECT_EQ(r.Attempts, 1);
        EXPECT_EQ(r.LastError, kErrFaxBusy);
        EXPECT_NEAR(r.SendTime, rig.now + 60 * kSecond, kSecond / 10);
        EXPECT_TRUE(rig.bad.empty());
        EXPECT_TRUE(waiting.empty());
        EXPECT_FALSE(std::filesystem::exists(rig.Folder() + TTelFaxServerManager::kPendingResultsFileName));
    }
    // Held past the wait: the wait is told (the job is not called damaged),
    // the send is reported complete once, and once the lock is let go the
    // result is written and the fax is not sent again.
    {
        Rig rig;
        rig.mgr.SetResultLockWaitMs(50);
        const std::string job = rig.Job("x", {kDay0});
        std::vector<std::string> waiting;
        rig.mgr.OnResultWaiting = [&](TTelFaxServerManager*, const TFaxSendResult& r) { waiting.push_back(r.JobFile); };
        rig.server.QueryJobsNow();
        ASSERT_EQ(rig.server.sends.size(), 1u);
        LockHolder other(job, -1);
        ASSERT_TRUE(other.Locked());
        rig.Take();
        rig.server.EndSend(0);
        ASSERT_TRUE(RunUntil([&] { return !waiting.empty(); }));
        RunFor(300);
        EXPECT_EQ(waiting, std::vector<std::string>{job});
        EXPECT_TRUE(rig.bad.empty());
        EXPECT_EQ(rig.server.ResultsWaiting(), 1u);
        EXPECT_EQ(rig.Read(job, 0).Status, kRecipientSending);
        other.Release();
        ASSERT_TRUE(RunUntil([&] { return rig.server.ResultsWaiting() == 0; }));
        EXPECT_FALSE(std::filesystem::exists(job));  // sent, so done and deleted
        rig.now += 3600 * kSecond;
        rig.server.QueryJobsNow();
        EXPECT_EQ(rig.server.sends.size(), 1u);
        const auto events = rig.Take();
        EXPECT_EQ(std::count(events.begin(), events.end(), "complete " + Number("x", 0) + " 0"), 1) << ::testing::PrintToString(events);
    }
}

// One run of the program on a job folder: its queue, its server and the
// recipients it reports complete (what goes into the fax log).
struct Program {
    vltest::PtyPair pty;
    TTelComPort port;
    TTelFaxServerManager mgr;
    DrivenServer server;
    TDateTime now;
    std::vector<std::string> logged;

    Program(const std::string& folder, TDateTime at) : now(at) {
        App();
        port.SetComNumber(3);
        port.SetDevicePathForTesting(pty.SlavePath());
        mgr.SetJobFileExt("fxj");
        mgr.SetDeleteOnComplete(true);
        mgr.SetClock([this] { return now; });
        mgr.SetMonitorDir(folder);
        mgr.OnRecipientComplete = [this](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                         TFaxRecipientRec& r) {
            logged.push_back(r.PhoneNumber + " " + std::to_string(r.LastError));
            if (OnLogged) OnLogged();
        };
        server.SetComPort(&port);
        server.SetServerManager(&mgr);
    }
    std::function<void()> OnLogged;
};

TEST(FaxServerSession, AFaxReportedSentIsNeverSentAgainWhateverEndsTheProgram) {
    enum class End { ExitWhileLocked, ExitLockedAtTheNextStartToo, KilledRightAfterTheReport };
    struct Case {
        const char* what;
        End end;
    };
    const std::vector<Case> cases = {
        {"exit while another process holds the job", End::ExitWhileLocked},
        {"exit, and the job still held at the next start", End::ExitLockedAtTheNextStartToo},
        {"killed once the send is reported, before the job is written", End::KilledRightAfterTheReport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App();
        ScratchDir dir;
        const std::string source = dir / "source.fxi";
        WriteBytes(source, FakeFaxImage(300, 5));
        std::filesystem::create_directory(dir.Path() / "jobs");
        const std::string folder = (dir.Path() / "jobs").string() + "/";
        const std::string job = folder + "s.fxj";
        H::CreateJobFile(source, "", "s", "me", job, Recipient(Number("s", 0), kDay0));
        std::optional<LockHolder> other;

        if (c.end == End::KilledRightAfterTheReport) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                Program first(folder, kDay0);
                first.OnLogged = [] { ::_exit(7); };  // no destructor, no more writing
                first.server.QueryJobsNow();
                if (first.server.sends.size() != 1) ::_exit(1);
                first.server.EndSend(0);
                ::_exit(2);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), 7);  // it went into the fax log
            TFaxRecipientRec onFile;
            ASSERT_EQ(H::ReadRecipient(job, 0, onFile), 0);
            EXPECT_EQ(onFile.Status, kRecipientSending);
        } else {
            Program first(folder, kDay0);
            first.server.QueryJobsNow();
            ASSERT_EQ(first.server.sends.size(), 1u);
            other.emplace(job, -1);
            ASSERT_TRUE(other->Locked());
            first.server.EndSend(0);
            EXPECT_EQ(first.logged, std::vector<std::string>{Number("s", 0) + " 0"});
            EXPECT_EQ(first.server.ResultsWaiting(), 1u);
        }
        if (c.end == End::ExitWhileLocked) other.reset();  // let go once the program has ended

        // The next start, well after any retry wait.
        Program second(folder, kDay0 + 3600 * kSecond);
        second.server.QueryJobsNow();
        EXPECT_TRUE(second.server.sends.empty());
        if (other) {
            other->Release();
            second.now += 3600 * kSecond;
            second.server.QueryJobsNow();
            EXPECT_TRUE(second.server.sends.empty());
        }
        EXPECT_EQ(second.server.ResultsWaiting(), 0u);
        EXPECT_FALSE(std::filesystem::exists(job));  // done, so deleted
        EXPECT_TRUE(second.logged.empty());          // and not logged twice
        EXPECT_FALSE(std::filesystem::exists(folder + TTelFaxServerManager::kPendingResultsFileName));
    }
}

// The job folder on a file system that fills up during the call: the fax is
// reported sent once, and its result is kept (in memory, and in SRVMGR.RES once
// that fits) and tried again until the job has room for it. The recipient is
// not dialled again, neither in the same run nor after a restart.
TEST(FaxServerSession, AResultThatFindsTheDiskFullIsKeptUntilThereIsRoom) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    App();
    ScratchDir dir;
    const std::string folder = (dir.Path() / "jobs").string() + "/";
    test::SmallFileSystem small;
    ASSERT_NO_FATAL_FAILURE(small.Mount(folder, 1 << 20));
    const std::string source = dir / "source.fxi";
    WriteBytes(source, FakeFaxImage(128 * 1024, 5));
    const std::string job = folder + "d.fxj";
    H::CreateJobFile(source, "", "d", "me", job, Recipient(Number("d", 0), kDay0));
    const std::string results = folder + TTelFaxServerManager::kPendingResultsFileName;
    auto status = [&] {
        TFaxRecipientRec r;
        EXPECT_EQ(H::ReadRecipient(job, 0, r), 0);
        return r.Status;
    };
    {
        Program first(folder, kDay0);
        std::vector<int32_t> told;  // why the result is not written, once for it
        first.mgr.OnResultNotWritten = [&](TTelFaxServerManager*, const TFaxSendResult& r, int32_t error) {
            EXPECT_EQ(r.JobFile, job);
            EXPECT_EQ(r.ErrorCode, 0);
            told.push_back(error);
        };
        first.server.QueryJobsNow();
        ASSERT_EQ(first.server.sends.size(), 1u);
        WriteBytes(folder + "spare", std::string(16 * 1024, 's'));
        test::SmallFileSystem::FillUp(folder + "filler-1");
        first.server.EndSend(0);
        // What the end of the send gave back (its temporary copies) is taken up again.
        test::SmallFileSystem::FillUp(folder + "filler-2");
        EXPECT_EQ(first.logged, std::vector<std::string>{Number("d", 0) + " 0"});
        EXPECT_EQ(told, std::vector<int32_t>{ENOSPC});  // "Disk full"
        EXPECT_EQ(first.server.ResultsWaiting(), 1u);
        EXPECT_EQ(status(), kRecipientSending);
        EXPECT_FALSE(std::filesystem::exists(results));
        RunFor(300);
        first.now += 3600 * kSecond;
        first.server.QueryJobsNow();
        EXPECT_EQ(first.server.sends.size(), 1u);
        EXPECT_EQ(first.server.ResultsWaiting(), 1u);
        // Room for the list, not for the job: the list is written at the next try.
        std::filesystem::remove(folder + "spare");
        ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(results); }, 15000));
        EXPECT_EQ(first.server.ResultsWaiting(), 1u);
        EXPECT_EQ(status(), kRecipientSending);
        EXPECT_EQ(told.size(), 1u);
    }
    {
        // The next start, the disk still as full: the send is left as it is.
        Program second(folder, kDay0 + 7200 * kSecond);
        int told = 0;
        second.mgr.OnResultNotWritten = [&](TTelFaxServerManager*, const TFaxSendResult&, int32_t) { ++told; };
        second.server.QueryJobsNow();
        EXPECT_TRUE(second.server.sends.empty());
        EXPECT_EQ(second.server.ResultsWaiting(), 1u);
        EXPECT_EQ(status(), kRecipientSending);
        std::filesystem::remove(folder + "filler-1");
        std::filesystem::remove(folder + "filler-2");
        ASSERT_TRUE(RunUntil([&] { return second.server.ResultsWaiting() == 0; }, 15000));
        EXPECT_EQ(told, 1);
        EXPECT_FALSE(std::filesystem::exists(job));  // sent, so done and deleted
        EXPECT_TRUE(second.logged.empty());          // and not logged twice
        EXPECT_FALSE(std::filesystem::exists(results));
        second.now += 3600 * kSecond;
        second.server.QueryJobsNow();
        EXPECT_TRUE(second.server.sends.empty());
    }
}

// A job folder's manager freed before its server is forgotten by the server:
// nothing of the server reaches it afterwards, the send under way included
// (its recipient stays being sent, which the next start puts back).
TEST(FaxServerSession, AManagerFreedBeforeItsServerIsForgotten) {
    App();
    ScratchDir dir;
    const std::string folder = (dir.Path() / "jobs").string() + "/";
    std::filesystem::create_directory(folder);
    const std::string source = dir / "source.fxi";
    WriteBytes(source, FakeFaxImage(300, 5));
    const std::string job = folder + "m.fxj";
    H::CreateJobFile(source, "", "m", "me", job, Recipient(Number("m", 0), kDay0 - kSecond));
    vltest::PtyPair pty;
    TTelComPort port;
    port.SetComNumber(3);
    port.SetDevicePathForTesting(pty.SlavePath());
    auto server = std::make_unique<DrivenServer>();
    auto mgr = std::make_unique<TTelFaxServerManager>();
    mgr->SetJobFileExt("fxj");
    mgr->SetMonitorDir(folder);
    server->SetComPort(&port);
    server->SetServerManager(mgr.get());
    server->QueryJobsNow();
    ASSERT_EQ(server->sends.size(), 1u);
    mgr.reset();
    EXPECT_EQ(server->ServerManager(), nullptr);
    server->EndSend(0);
    server->QueryJobsNow();
    EXPECT_EQ(server->sends.size(), 1u);
    EXPECT_EQ(server->ResultsWaiting(), 0u);
    server.reset();
    TFaxRecipientRec r;
    ASSERT_EQ(H::ReadRecipient(job, 0, r), 0);
    EXPECT_EQ(r.Status, kRecipientSending);
}

TEST(FaxServerSession, ARecipientCancelledWhileBeingSentStaysCancelled) {
    struct Case {
        int32_t code;
        int16_t lastError;  // on file afterwards
    };
    const std::vector<Case> cases = {
        {kErrFaxBusy, kErrCancelRequested},       {kErrCancelRequested, kErrCancelRequested},
        {kErrFaxNoAnswer, kErrCancelRequested},   {kErrFaxSessionError, kErrCancelRequested},
        {0, 0},  // it went out all the same: that is recorded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Rig rig;
        const std::string job = rig.Job("c", {kDay0, kDay0 + 7200 * kSecond});
        rig.server.QueryJobsNow();
        ASSERT_EQ(rig.server.sends.size(), 1u);
        H::CancelJobRecipient(job, 0);  // in the faxes manager, during the send
        rig.Take();
        rig.server.EndSend(c.code);
        const TFaxRecipientRec r = rig.Read(job, 0);
        EXPECT_EQ(r.Status, kRecipientDone);
        EXPECT_EQ(r.LastError, c.lastError);
        const auto events = rig.Take();
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const std::string& e) { return e.rfind("complete", 0) == 0; }),
                  c.code == 0 ? 1 : 0);
        // Long after any retry wait: it is not sent again.
        rig.now += 3600 * kSecond;
        rig.server.QueryJobsNow();
        EXPECT_EQ(rig.server.sends.size(), 1u);
    }
}

TEST(FaxServerSession, TheRetryTimeIsOnFileBeforeTheResult) {
    // A busy last attempt: the recipient is done, and rescheduled. Whatever
    // reads the job when the result is being written (the complete event's
    // handler, a query of a faxes manager, a restart after a crash) finds the
    // retry time already there.
    Rig rig;
    rig.server.SetDialAttempts(1);
    rig.server.SetDialRetryWait(90);
    const std::string job = rig.Job("r", {kDay0});
    rig.now += 10 * kSecond;
    rig.server.QueryJobsNow();
    ASSERT_EQ(rig.server.sends.size(), 1u);
    std::vector<TDateTime> seen;
    rig.mgr.OnRecipientComplete = [&](TTelFaxServerManager*, const std::string& file, const TFaxJobHeaderRec&,
                                      TFaxRecipientRec&) {
        TFaxRecipientRec onFile;
        ASSERT_EQ(H::ReadRecipient(file, 0, onFile), 0);
        seen.push_back(onFile.SendTime);
    };
    rig.server.EndSend(kErrFaxBusy);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0], rig.now + 90 * kSecond, kSecond / 10);
    const TFaxRecipientRec r = rig.Read(job, 0);
    EXPECT_EQ(r.Status, kRecipientDone);
    EXPECT_NEAR(r.SendTime, rig.now + 90 * kSecond, kSecond / 10);
}

TEST(FaxServerSession, ABusyNumberIsDialledAgainOnlyAfterTheRetryWait) {
    Rig rig;
    rig.server.SetDialRetryWait(90);
    const std::string job = rig.Job("b", {kDay0, kDay0 + 10 * kSecond});
    rig.server.QueryJobsNow();
    ASSERT_EQ(rig.server.sends.size(), 1u);
    rig.server.EndSend(kErrFaxBusy);
    // The other recipient is due in its turn; the busy one is not, a second later.
    rig.now += 11 * kSecond;
    rig.server.QueryJobsNow();
    ASSERT_EQ(rig.server.sends.size(), 2u);
    EXPECT_EQ(rig.server.sends[1].phone, Number("b", 1));
    rig.server.EndSend(kErrFaxBusy);
    rig.now = kDay0 + 89 * kSecond;
    rig.server.QueryJobsNow();
    EXPECT_EQ(rig.server.sends.size(), 2u);
    rig.now = kDay0 + 90.5 * kSecond;
    rig.server.QueryJobsNow();
    ASSERT_EQ(rig.server.sends.size(), 3u);
    EXPECT_EQ(rig.server.sends[2].phone, Number("b", 0));
    rig.server.EndSend(0);
    EXPECT_EQ(rig.Read(job, 0).Status, kRecipientDone);
    EXPECT_EQ(rig.Read(job, 1).Status, kRecipientPending);
}

// A recipient waiting for its retry is looked for when it comes due, not at the
// next poll: a query that finds nothing due arms the timer for the earliest
// pending recipient when that comes before the polling interval is over.
TEST(FaxServerSession, TheQueueLooksAgainWhenTheEarliestRecipientComesDue) {
    Rig rig;
    rig.server.SetSendQueryInterval(300);
    rig.server.SetDialRetryWait(90);
    const std::string job = rig.Job("d", {kDay0});
    rig.now = kDay0 + 10 * kSecond;
    rig.server.QueryJobsNow();
    ASSERT_EQ(rig.server.sends.size(), 1u);
    rig.server.EndSend(kErrFaxBusy);
    EXPECT_EQ(rig.server.QueryTimerInterval(), 1000);  // the look after a send
    const TDateTime due = rig.Read(job, 0).SendTime;
    ASSERT_NEAR(due, rig.now + 90 * kSecond, kSecond / 10);
    const TDateTime busyAt = rig.now;
    struct Case {
        const char* when;
        TDateTime now;
        int ms;  // the timer's interval after the query, at least, and at most 100 ms more
    };
    const Case cases[] = {
        {"a second after the busy line", busyAt + kSecond, 89000},
        {"half a minute after", busyAt + 30 * kSecond, 60000},
        {"half a second before its time", due - kSecond / 2, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        rig.now = c.now;
        rig.server.QueryJobsNow();
        EXPECT_EQ(rig.server.sends.size(), 1u);
        EXPECT_TRUE(rig.server.QueryTimerActive());
        EXPECT_GE(rig.server.QueryTimerInterval(), c.ms);
        EXPECT_LE(rig.server.QueryTimerInterval(), c.ms + 100);
    }
    // Its time come, it is dialled.
    rig.now = due;
    rig.server.QueryJobsNow();
    ASSERT_EQ(rig.server.sends.size(), 2u);
    rig.server.EndSend(0);

    // Nothing waiting, or nothing before the interval is over: the interval.
    rig.server.QueryJobsNow();
    EXPECT_EQ(rig.server.QueryTimerInterval(), 300000);
    rig.Job("later", {rig.now + 600 * kSecond});
    rig.server.QueryJobsNow();
    EXPECT_EQ(rig.server.QueryTimerInterval(), 300000);
}

TEST(FaxServerSession, AModemThatIsNotThereCostsNoAttemptAndPollingGoesOn) {
    Rig rig(false);
    const std::string job = rig.Job("p", {kDay0});
    rig.server.QueryJobsNow();
    EXPECT_TRUE(rig.server.sends.empty());
    // The recipient shows why it was not sent ("device not open"), without
    // an attempt counted; it is no session error.
    TFaxRecipientRec r = rig.Read(job, 0);
    EXPECT_EQ(r.Status, kRecipientPending);
    EXPECT_EQ(r.Attempts, 0);
    EXPECT_EQ(r.LastError, 2007);
    auto events = rig.Take();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("fatal", 0) == 0; }),
              0) << ::testing::PrintToString(events);
    EXPECT_FALSE(rig.server.Busy());
    EXPECT_TRUE(rig.server.QueryTimerActive());
    EXPECT_EQ(rig.server.QueryTimerInterval(), 30000);

    // No port at all: the same.
    rig.server.SetComPort(nullptr);
    rig.server.QueryJobsNow();
    r = rig.Read(job, 0);
    EXPECT_EQ(r.Attempts, 0);
    EXPECT_EQ(r.LastError, 2007);
    EXPECT_TRUE(rig.server.QueryTimerActive());
}

TEST(FaxServerSession, APortThatWillNotOpenForASendLeavesAnsweringOn) {
    Rig rig;
    rig.server.SetMonitorIncoming(true);
    ASSERT_TRUE(rig.server.ReceiveArmed());
    // The modem goes away while the server answers.
    rig.port.SetOpen(false);
    rig.port.SetDevicePathForTesting("/dev/no-such-serial-port");
    const std::string job = rig.Job("a", {kDay0});
    rig.Take();
    rig.server.QueryJobsNow();
    EXPECT_TRUE(rig.server.sends.empty());
    EXPECT_TRUE(rig.server.MonitorIncoming());
    const auto events = rig.Take();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("fatal", 0) == 0; }),
              0) << ::testing::PrintToString(events);
    EXPECT_EQ(rig.Read(job, 0).LastError, 2007);
    EXPECT_EQ(rig.Read(job, 0).Attempts, 0);
}

// A modem pulled out during a call (a flaky USB modem resets in every call):
// the cut call is one attempt like any failed call, due again after the retry
// wait, and the last one ends the recipient failed; it is never redialled the
// moment the device is back. Nothing is fatal (answering waits for the port),
// the port's error is told once, and the time while the device is missing
// spends nothing. Once the port opens and the retry is due, the fax goes, and
// answering comes back.
TEST(FaxServerSession, ACallCutByItsModemGoingIsOneAttemptAndWaitsLikeAnyFailedCall) {
    Rig rig;
    std::vector<int32_t> portErrors;
    rig.server.OnFaxServerPortError = [&](TTelCustomFaxServer*, int32_t code) { portErrors.push_back(code); };
    rig.server.SetDialAttempts(3);
    rig.server.SetDialRetryWait(20);
    rig.server.SetMonitorIncoming(true);
    const std::string job = rig.Job("g", {kDay0});
    rig.server.QueryJobsNow();
    ASSERT_TRUE(RunUntil([&] { return rig.server.sends.size() == 1; }));
    ASSERT_TRUE(rig.port.Open());
    rig.Take();
    const auto fatal = [](const std::vector<std::string>& events) {
        return std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("fatal", 0) == 0; });
    };

    // The other end of the pseudo-terminal closes, and the device's name goes with it.
    rig.pty.CloseMaster();
    rig.server.EndSend(kErrAbortNoCarrier);
    auto events = rig.Take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "finish 1 " + std::to_string(kErrAbortNoCarrier)) << ::testing::PrintToString(events);
    EXPECT_EQ(fatal(events), 0) << ::testing::PrintToString(events);
    EXPECT_FALSE(rig.port.Open());
    EXPECT_EQ(portErrors, std::vector<int32_t>{kErrBadId});
    TFaxRecipientRec r = rig.Read(job, 0);
    EXPECT_EQ(r.Status, kRecipientPending);
    EXPECT_EQ(r.Attempts, 1);
    EXPECT_NEAR(r.SendTime, rig.now + 20 * kSecond, kSecond / 10);
    EXPECT_TRUE(rig.server.QueryTimerActive());

    // Back at once: not redialled before the retry wait is over.
    std::optional<vltest::PtyPair> back;
    back.emplace();
    rig.port.SetDevicePathForTesting(back->SlavePath());
    rig.now += 3 * kSecond;
    rig.server.QueryJobsNow();
    EXPECT_EQ(rig.server.sends.size(), 1u);
    EXPECT_TRUE(rig.server.ReceiveArmed());  // answering came back with the port
    EXPECT_EQ(portErrors, (std::vector<int32_t>{kErrBadId, 0}));

    // Gone again before the retry: while it is missing, looks spend nothing.
    rig.server.SetMonitorIncoming(false);
    rig.server.QueryJobsNow();
    back.reset();
    rig.port.SetDevicePathForTesting("/dev/no-such-serial-port");
    for (int i = 0; i < 3; ++i) {
        rig.now += 3600 * kSecond;
        rig.server.QueryJobsNow();
    }
    EXPECT_EQ(rig.server.sends.size(), 1u);
    r = rig.Read(job, 0);
    EXPECT_EQ(r.Status, kRecipientPending);
    EXPECT_EQ(r.Attempts, 1);
    EXPECT_EQ(r.LastError, 2007);
    EXPECT_EQ(fatal(rig.Take()), 0);
    EXPECT_EQ(portErrors, (std::vector<int32_t>{kErrBadId, 0, kErrBadId}));

    // A modem that resets in every call: each cut is an attempt, rescheduled,
    // until the attempts allowed are spent.
    for (int attempt = 2; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        back.emplace();
        rig.port.SetDevicePathForTesting(back->SlavePath());
        rig.now += 3600 * kSecond;
        rig.server.QueryJobsNow();
        ASSERT_EQ(rig.server.sends.size(), static_cast<size_t>(attempt));
        rig.Take();
        back->CloseMaster();
        rig.server.EndSend(kErrAbortNoCarrier);
        events = rig.Take();
        EXPECT_EQ(fatal(events), 0) << ::testing::PrintToString(events);
        r = rig.Read(job, 0);
        EXPECT_EQ(r.Attempts, attempt);
        EXPECT_EQ(r.Status, attempt < 3 ? kRecipientPending : kRecipientDone);
        EXPECT_EQ(std::count(events.begin(), events.end(), "complete " + Number("g", 0) + " " + std::to_string(kErrAbortNoCarrier)),
                  attempt < 3 ? 0 : 1);
        // Back at once after the cut: nothing is dialled at once.
        vltest::PtyPair again;
        rig.port.SetDevicePathForTesting(again.SlavePath());
        rig.server.QueryJobsNow();
        EXPECT_EQ(rig.server.sends.size(), static_cast<size_t>(attempt));
    }
    rig.now += 3600 * kSecond;
    rig.server.QueryJobsNow();
    EXPECT_EQ(rig.server.sends.size(), 3u);
}

TEST(FaxServerSession, ErrorsOnEveryPathKeepPollingAlive) {
    Rig rig;
    // A damaged job file is reported and skipped; the good one is sent.
    WriteBytes(rig.Folder() + "bad.fxj", "FXJ0 not really a job");
    const std::string good = rig.Job("good", {kDay0, kDay0});
    rig.server.QueryJobsNow();
    ASSERT_EQ(rig.server.sends.size(), 1u);
    EXPECT_EQ(rig.bad, std::vector<std::string>{"bad.fxj"});

    // A handler that throws while the result is recorded.
    rig.mgr.OnRecipientComplete = [](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                     TFaxRecipientRec&) { throw std::runtime_error("handler failed"); };
    rig.server.EndSend(0);
    EXPECT_FALSE(rig.server.Busy());
    EXPECT_TRUE(rig.server.QueryTimerActive());
    EXPECT_EQ(rig.TempFilesLeft(), 0u);

    // The job deleted by the user while its fax is being sent.
    rig.mgr.OnRecipientComplete = nullptr;
    rig.server.QueryJobsNow();
    ASSERT_EQ(rig.server.sends.size(), 2u);
    std::filesystem::remove(good);
    rig.Take();
    rig.server.EndSend(0);
    EXPECT_EQ(rig.Take().back(), "finish 1 0");
    EXPECT_FALSE(rig.server.Busy());
    EXPECT_TRUE(rig.server.QueryTimerActive());
    EXPECT_EQ(rig.TempFilesLeft(), 0u);

    // A session that cannot start is an attempt that failed, and the copies go.
    const std::string third = rig.Job("third", {kDay0});
    rig.server.failTransmit = true;
    rig.server.QueryJobsNow();
    EXPECT_FALSE(rig.server.Busy());
    EXPECT_TRUE(rig.server.QueryTimerActive());
    const TFaxRecipientRec r = rig.Read(third, 0);
    EXPECT_EQ(r.Status, kRecipientPending);
    EXPECT_EQ(r.Attempts, 1);
    EXPECT_EQ(r.LastError, kErrCommNotOpen);
    std::vector<std::string> leftovers;
    for (const auto& e : std::filesystem::recursive_directory_iterator(rig.Folder()))
        if (e.is_regular_file()) leftovers.push_back(e.path().filename());
    std::sort(leftovers.begin(), leftovers.end());
    EXPECT_EQ(leftovers, (std::vector<std::string>{"SRVMGR.LCK", "bad.fxj", "third.fxj"}));
}

TEST(FaxServerSession, OneSendAtATimeAndAQueryAskedForDuringItRunsAfter) {
    Rig rig;
    rig.server.SetSendQueryInterval(0);
    const std::string a = rig.Job("a", {kDay0});
    const std::string b = rig.Job("b", {kDay0 + kSecond});
    // "Send now" from inside the finish of the first send (as a faxes manager
    // refreshing on OnRecipientComplete does) must not start a second session
    // on top of the first.
    size_t completes = 0;
    rig.mgr.OnRecipientComplete = [&](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                      TFaxRecipientRec&) {
        ++completes;
        rig.server.QueryJobsNow();
        EXPECT_EQ(rig.server.sends.size(), completes);
    };
    rig.now += 2 * kSecond;
    rig.server.QueryJobsNow();
    ASSERT_EQ(rig.server.sends.size(), 1u);
    rig.server.QueryJobsNow();  // during the send: nothing
    EXPECT_EQ(rig.server.sends.size(), 1u);
    rig.server.EndSend(0);
    EXPECT_EQ(rig.server.sends.size(), 1u);
    ASSERT_TRUE(RunUntil([&] { return rig.server.sends.size() == 2; }));
    EXPECT_EQ(rig.server.sends[1].phone, Number("b", 0));
    rig.server.EndSend(0);
    RunFor(50);
    EXPECT_EQ(rig.server.sends.size(), 2u);
    // Polling off and not answering: the port is let go after the last send.
    EXPECT_FALSE(rig.port.Open());
}

TEST(FaxServerSession, PausedQueueIsSentOnlyWhenAskedFor) {
    Rig rig;
    rig.Job("q", {kDay0});
    rig.mgr.SetPaused(true);
    rig.server.SetSendQueryInterval(1);
    RunFor(1300);
    EXPECT_TRUE(rig.server.sends.empty());
    rig.server.QueryJobsNow();
    EXPECT_EQ(rig.server.sends.size(), 1u);
    EXPECT_TRUE(rig.mgr.Paused());
    rig.server.EndSend(0);
}

TEST(FaxServerSession, AnsweringMakesRoomForASendAndComesBackAfterIt) {
    Rig rig;
    std::vector<std::pair<int, TFaxServerLogCode>> logs;
    // What a handler of the log reads of answering: the state the line tells.
    std::vector<bool> answeringAtLog;
    rig.server.OnFaxServerLog = [&](TTelCustomFaxServer* s, int code, TFaxServerLogCode sc) {
        logs.push_back({code, sc});
        if (sc == lcServerMonitoringStarted || sc == lcServerMonitoringStopped)
            answeringAtLog.push_back(s->MonitorIncoming());
    };
    rig.server.SetMonitorIncoming(true);
    EXPECT_EQ(rig.server.receives, 1);
    EXPECT_TRUE(rig.server.ReceiveArmed());
    EXPECT_EQ(rig.server.FaxMode(), fsmReceiving);
    EXPECT_TRUE(rig.port.Open());
    rig.Job("s", {kDay0});
    rig.server.QueryJobsNow();
    EXPECT_EQ(rig.server.cancels, 1);
    EXPECT_TRUE(rig.server.Busy());
    ASSERT_TRUE(RunUntil([&] { return rig.server.sends.size() == 1; }));
    EXPECT_EQ(rig.server.FaxMode(), fsmSending);
    // The cancelled receive's end was not reported as a finish.
    auto events = rig.Take();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("finish", 0) == 0; }), 0);
    EXPECT_EQ(events.front(), "queried s.fxj");

    // Switching answering off and on during the send only logs.
    rig.server.SetMonitorIncoming(false);
    rig.server.SetMonitorIncoming(true);
    EXPECT_EQ(rig.server.receives, 1);
    rig.server.EndSend(0);
    // The next query finds no job and arms the receive again.
    rig.server.QueryJobsNow();
    EXPECT_EQ(rig.server.receives, 2);
    EXPECT_EQ(rig.server.FaxMode(), fsmReceiving);
    EXPECT_EQ(logs, (std::vector<std::pair<int, TFaxServerLogCode>>{
                        {0, lcServerMonitoringStarted}, {0, lcServerMonitoringStopped}, {0, lcServerMonitoringStarted}}));
    EXPECT_EQ(answeringAtLog, (std::vector<bool>{true, false, true}));

    // A modem that fails a send's set-up holds answering (wanted, not armed)
    // and leaves polling on: the looks try its set-up.
    rig.Job("t", {kDay0});
    rig.server.dials = false;
    rig.server.QueryJobsNow();
    ASSERT_TRUE(RunUntil([&] { return rig.server.sends.size() == 2; }));
    rig.server.EndSend(kErrFaxInitError);
    EXPECT_TRUE(rig.server.MonitorIncoming());
    EXPECT_FALSE(rig.server.ReceiveArmed());
    EXPECT_TRUE(rig.server.ModemFailure().Failing);
    EXPECT_TRUE(rig.server.QueryTimerActive());
}

TEST(FaxServerSession, ReceivedFaxesAreNamedUpwardsPrintedAndReported) {
    Rig rig;
    const std::string in = (rig.dir.Path() / "in").string() + "/";
    TTelReceiveFax* rx = rig.server.ReceiveFax();
    const auto next = [&] {
        std::string name;
        rx->OnFaxName(rx, name);
        return name;
    };
    EXPECT_EQ(next(), in + "FAX00001.fxi");
    WriteBytes(in + "FAX00001.fxi", "x");
    WriteBytes(in + "FAX00003.fxi", "x");
    EXPECT_EQ(next(), in + "FAX00002.fxi");
    for (int n = 1; n <= 9999; ++n) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "FAX%05d.fxi", n);
        WriteBytes(in + buf, "");
    }
    EXPECT_EQ(next(), in + "FAX10000.fxi");
    // Without a naming mode: the handler names it, else a "NONAME" that is free.
    rig.server.SetFaxNameMode(fnNone);
    EXPECT_EQ(next(), in + "NONAME.FXI");
    WriteBytes(in + "NONAME.FXI", "earlier fax");
    EXPECT_EQ(next(), in + "NONAME1.FXI");
    rig.server.OnFaxServerName = [&](TTelCustomFaxServer*, std::string& name) { name = in + "mine.fxi"; };
    EXPECT_EQ(next(), in + "mine.fxi");

    // Accepting a call.
    bool accept = false;
    rx->OnFaxAccept(rx, accept);
    EXPECT_TRUE(accept);
    rig.server.OnFaxServerAccept = [](TTelCustomFaxServer*, bool& a) { a = false; };
    rx->OnFaxAccept(rx, accept);
    EXPECT_FALSE(accept);

    // A received fax is printed when asked and reported with its file.
    std::vector<std::string> printed;
    rig.server.PrintReceivedFax = [&](const std::string& f) { printed.push_back(f); };
    rig.server.SetPrintOnReceive(true);
    EXPECT_FALSE(rig.server.PrintOnReceive());  // no printer yet
    QObject printer;
    rig.server.SetFaxPrinter(&printer);
    rig.server.SetPrintOnReceive(true);
    rig.server.SetSendQueryInterval(0);
    rig.server.SetMonitorIncoming(true);
    rig.Take();
    rx->SetFaxFile(in + "FAX10000.fxi");
    WriteBytes(in + "FAX10000.fxi", "fax");
    rig.server.Call(0);
    EXPECT_EQ(printed, std::vector<std::string>{in + "FAX10000.fxi"});
    EXPECT_EQ(rig.server.FaxFile(), in + "FAX10000.fxi");
    const auto events = rig.Take();
    EXPECT_EQ(events, (std::vector<std::string>{"status 2 first", "status 2 last", "finish 2 0"}));
    // Without polling, answering is armed again at once.
    EXPECT_EQ(rig.server.receives, 2);
    EXPECT_TRUE(rig.server.ReceiveArmed());

    // A call that failed before anything came is the call's: said as such,
    // and answering is armed again at once for the next.
    rig.server.Call(kErrFaxSessionError);
    EXPECT_EQ(rig.Take().back(), "call failed -8069");
    EXPECT_TRUE(rig.server.ReceiveArmed());
    EXPECT_EQ(rig.server.receives, 3);

    // A receive whose modem failed (the line refusing its bytes) is fatal:
    // answering stays wanted and waits for the modem's set-up to work.
    rig.server.Call(kErrPutBlockFail);
    EXPECT_EQ(rig.Take().back(), "fatal 2 -3004");
    EXPECT_TRUE(rig.server.MonitorIncoming());
    EXPECT_FALSE(rig.server.ReceiveArmed());
    EXPECT_EQ(rig.server.receives, 3);
    EXPECT_EQ(printed.size(), 1u);
}

} // namespace
} // namespace vl
