// The fax status panel's line as one rule: which of the fax server's lines
// and notices shows now, on the panel and in its tooltip, from the events as
// the server and the queue send them.
#include "faxdesk/FaxStatusLine.h"

#include "comm/ResultCodes.h"
#include "fax/FaxServerMode.h"
#include "fax/FaxSession.h"
#include "fax/TelFaxServer.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

using namespace vl;
using E = TFaxEvent;

namespace {

const std::string kGoesOn = "Incoming faxes are still answered.";
const std::string kWaitsForPort = "Answering waits for its port.";

// Each step is told at its own moment: the panel's lead shows which one a line is from.
class Panel {
public:
    explicit Panel(bool answering) { line.SetAnswering(answering, kGoesOn, kWaitsForPort); }
    int64_t Next() { return ++stamp; }
    void Tell(E event, const std::string& text, const TFaxNoticeKey& key = {}) {
        line.Tell(event, {text}, Next(), key);
    }
    void End(E event, const TFaxNoticeKey& key = {}) { line.Tell(event, key); }
    TFaxStatusLine line;
    int64_t stamp = 1000;
};

std::string At(int64_t stamp, const std::string& text) { return std::to_string(stamp) + ": " + text; }

struct NoticeCase {
    const char* what;
    TFaxNotice kind;
    TFaxNoticeKey key;
    const char* text;
    E ends;  // the event that says it no longer holds
};

const NoticeCase kNotices[] = {
    {"retry", TFaxNotice::Retry, {"/jobs/c.fxj", 0}, "Fax not sent yet (busy), attempt 1 of 3; next try at 17:18:01",
     E::RecipientStopped},
    {"dial prefix", TFaxNotice::DialPrefixHeld, {}, "The dial prefix +33 holds a \"+\": the faxes wait in the queue, held.",
     E::DialPrefixMended},
    {"room", TFaxNotice::RoomWait, {"/jobs/b.fxj"}, "/jobs/b.fxj waits for room: Disk full.", E::RoomWaitOver},
    {"record in memory", TFaxNotice::Record, {"/jobs/a.fxj", 1},
     "Sent from /jobs/a.fxj; should the program be closed before then, the fax would be sent again.", E::ResultWritten},
    {"not stored", TFaxNotice::NotStored, {}, "A fax that came in could not be stored in /in/: Disk full.",
     E::CallComesIn},
    {"log lines", TFaxNotice::LogLinesWait, {}, "Fax log lines wait for room.", E::LogLinesWritten},
    {"answering off", TFaxNotice::AnsweringOff, {}, "The modem did not answer its set-up.", E::AnsweringStarted},
    {"send refused", TFaxNotice::SendRefused, {},
     "The fax number 0123 does not fit the modem's dial command: shorten it.", E::AnySendBegins},
};

std::string WithSentence(const std::string& text, bool answering) {
    return answering ? JoinSentences(text, kGoesOn) : text;
}

// Every notice, answering on and off: written once, it stands through the
// routine lines that used to replace it, tooltip included; a call's lines
// show while it lasts and its last line until the next routine line, which
// gives way to the notice again; another key's end leaves it; its own end
// lets the routine lines show again.
TEST(FaxStatusLine, ANoticeStandsUntilTheEventThatEndsIt) {
    for (const NoticeCase& c : kNotices) {
        for (const bool answering : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (answering ? ", answering" : ", not answering"));
            Panel p(answering);
            p.Tell(E::PortOpened, "Fax port opened");
            EXPECT_EQ(p.line.Text(), At(p.stamp, "Fax port opened"));
            const int64_t raised = p.Next();
            p.line.Raise(c.kind, c.key, c.text, raised);
            const std::string notice = At(raised, WithSentence(c.text, answering));
            EXPECT_EQ(p.line.Text(), notice);
            EXPECT_TRUE(p.line.Stands(c.kind));
            const std::pair<E, const char*> routine[] = {
                {E::PortClosed, "Fax port closed"},
                {E::ReceiveWaits, "Fax status (receiving): OK"},
                {E::ReceiveWaits, "Waiting for an incoming call"},
                {E::ServerLog, "Polling started"},
                {E::ReceiveLastStatus, "Fax status (receiving): Receiving a page"},
                {E::ReceiveProgress, "Fax status (receiving): Receiving a page"},
                {E::PortOpened, "Port du fax ouvert"},
            };
            for (const auto& [event, text] : routine) {
                p.Tell(event, text);
                EXPECT_EQ(p.line.Text(), notice) << text;
                EXPECT_EQ(p.line.ToolTip(), notice);
            }

            if (c.ends != E::CallComesIn) {
                // A call's own lines, while it lasts.
                p.Tell(E::CallComesIn, "Fax status (receiving): Answering");
                EXPECT_TRUE(p.line.InCall());
                EXPECT_EQ(p.line.Text(), At(p.stamp, "Fax status (receiving): Answering"));
                for (const char* progress : {"Fax status (receiving): Negotiating", "Fax status (receiving): Page 1"}) {
                    p.Tell(E::ReceiveProgress, progress);
                    EXPECT_EQ(p.line.Text(), At(p.stamp, progress));
                }
                p.Tell(E::ReceiveFinish, "Fax : received successfully");
                EXPECT_FALSE(p.line.InCall());
                EXPECT_EQ(p.line.Text(), At(p.stamp, "Fax : received successfully"));
                // After it, the notice again, as it was written.
                p.Tell(E::AnsweringStarted == c.ends ? E::ServerLog : E::AnsweringStarted,
                       "Fax log: Waiting for incoming faxes");
                EXPECT_EQ(p.line.Text(), notice);
            }

            if (!c.key.Job.empty()) {
                p.End(c.ends, {"/jobs/another.fxj"});
                EXPECT_EQ(p.line.Text(), notice);
            }
            if (c.key.Recipient >= 0) {
                p.End(c.ends, {c.key.Job, c.key.Recipient + 1});
                EXPECT_EQ(p.line.Text(), notice) << "another recipient of the job";
            }
            const std::string before = p.line.Text();
            p.End(c.ends, c.key);
            EXPECT_FALSE(p.line.Stands(c.kind));
            EXPECT_NE(p.line.Text(), notice);
            p.Tell(E::ReceiveWaits, "Waiting for an incoming call");
            EXPECT_EQ(p.line.Text(), At(p.stamp, "Waiting for an incoming call"));
            (void)before;
        }
    }
}

// Once a notice ends, the line told last shows, not the stale notice, and the
// routine lines show again.
TEST(FaxStatusLine, AnEndedNoticeGivesWayAtOnce) {
    for (const NoticeCase& c : kNotices) {
        SCOPED_TRACE(c.what);
        Panel p(true);
        p.Tell(E::ReceiveWaits, "Fax status (receiving): OK");
        const int64_t routine = p.stamp;
        p.line.Raise(c.kind, c.key, c.text, p.Next());
        p.End(c.ends, c.key);
        EXPECT_EQ(p.line.Text(), At(routine, "Fax status (receiving): OK"));
        p.Tell(E::ReceiveWaits, "Waiting for an incoming call");
        EXPECT_EQ(p.line.Text(), At(p.stamp, "Waiting for an incoming call"));
    }
}

// Several notices: the newest shows, and an earlier one still standing
// shows again when it ends; the port's shows over every other while it
// stands, followed while answering is on by the sentence that says answering
// waits for the port (not the one that says it goes on), then by the newest
// notice raised after it, closed as a sentence; answering switched off drops
// the sentence, whenever it was raised, and switched on again brings it back.
TEST(FaxStatusLine, NoticesStackAndThePortsComesFirst) {
    Panel p(true);
    p.line.Raise(TFaxNotice::Retry, {"/jobs/r.fxj", 0}, "retry at 17:18", 1);
    p.line.Raise(TFaxNotice::Record, {"/jobs/a.fxj", 0}, "record in memory", 2);
    EXPECT_EQ(p.line.Text(), At(2, "record in memory. " + kGoesOn));
    p.line.Raise(TFaxNotice::PortHeld, {}, "Modem unavailable.", 3);
    EXPECT_EQ(p.line.Text(), At(3, "Modem unavailable. Answering waits for its port."));
    p.line.SetAnswering(false, kGoesOn, kWaitsForPort);
    EXPECT_EQ(p.line.Text(), At(3, "Modem unavailable."));
    p.line.SetAnswering(true, kGoesOn, kWaitsForPort);
    EXPECT_EQ(p.line.Text(), At(3, "Modem unavailable. Answering waits for its port."));
    p.line.Raise(TFaxNotice::NotStored, {}, "not stored", 4);
    EXPECT_EQ(p.line.Text(), At(4, "Modem unavailable. Answering waits for its port. not stored."));
    p.line.Tell(E::SendFinish, {"Fax : sent failed"}, 5);
    EXPECT_EQ(p.line.Text(), At(4, "Modem unavailable. Answering waits for its port. not stored."));
    p.line.SetAnswering(false, kGoesOn, kWaitsForPort);
    EXPECT_EQ(p.line.Text(), At(4, "Modem unavailable. not stored."));
    p.line.SetAnswering(true, kGoesOn, kWaitsForPort);
    p.End(E::PortOpened);
    EXPECT_EQ(p.line.Text(), At(5, "Fax : sent failed"));
    p.line.Tell(E::ServerLog, {"Polling started"}, 6);
    EXPECT_EQ(p.line.Text(), At(4, "not stored. " + kGoesOn));
    p.End(E::Accept);
    EXPECT_EQ(p.line.Text(), At(2, "record in memory. " + kGoesOn));
    p.line.SetAnswering(false, kGoesOn);
    EXPECT_EQ(p.line.Text(), At(2, "record in memory"));
    p.End(E::ResultWritten, {"/jobs/a.fxj", 0});
    EXPECT_EQ(p.line.Text(), At(1, "retry at 17:18"));
    // Raised again for the same key: in place of the first, not beside it.
    p.line.Raise(TFaxNotice::Retry, {"/jobs/r.fxj", 0}, "retry at 17:20", 7);
    EXPECT_EQ(p.line.Keys(TFaxNotice::Retry).size(), 1u);
    // Another recipient's send beginning leaves it; its own retry ends it.
    p.line.Tell(E::SendBegins, {"Fax log: sending"}, 8, {"/jobs/r.fxj", 1});
    p.line.Tell(E::SendFinish, {"Fax : sent successfully"}, 9);
    p.line.Tell(E::ServerLog, {"Polling started"}, 10);
    EXPECT_EQ(p.line.Text(), At(7, "retry at 17:20"));
    p.line.Tell(E::SendBegins, {"Fax log: sending"}, 11, {"/jobs/r.fxj", 0});
    EXPECT_FALSE(p.line.Stands(TFaxNotice::Retry));
    EXPECT_EQ(p.line.Text(), At(11, "Fax log: sending"));
}

// A modem that fails its set-up: its notice shows over every other notice
// and over the lines of the session that failed and the routine ones,
// followed while answering is wanted by the sentence that says calls are not
// answered until it works (never that they still are), then by the newest
// notice raised after it; the port's shows over it while both stand; the
// modem working again ends it, and the notices under it show again.
TEST(FaxStatusLine, TheModemsNoticeStandsOverAllUntilTheModemWorks) {
    const std::string kWaitsForModem = "Calls are not answered until it works.";
    Panel p(true);
    p.line.SetAnswering(true, kGoesOn, kWaitsForPort, kWaitsForModem);
    p.line.Raise(TFaxNotice::Record, {"/jobs/a.fxj", 0}, "record in memory", 1);
    p.line.Raise(TFaxNotice::ModemFailing, {}, "The modem refused its set-up (AT+FCLASS=2).", 2);
    const std::string notice = At(2, "The modem refused its set-up (AT+FCLASS=2). " + kWaitsForModem);
    EXPECT_EQ(p.line.Text(), notice);
    // The failed session's lines and the routine ones leave it.
    p.line.Tell(E::FatalError, {"Fatal error while sending", "Error (-8063) Modem init error", "Hangup code 0"}, 3);
    EXPECT_EQ(p.line.Text(), notice);
    for (const E routine : {E::PortClosed, E::PortOpened, E::ServerLog, E::AnsweringStarted, E::ReceiveWaits}) {
        p.line.Tell(routine, {"routine"}, 4);
        EXPECT_EQ(p.line.Text(), notice);
    }
    // Answering unticked: the notice alone.
    p.line.SetAnswering(false, kGoesOn, kWaitsForPort, kWaitsForModem);
    EXPECT_EQ(p.line.Text(), At(2, "The modem refused its set-up (AT+FCLASS=2)."));
    p.line.SetAnswering(true, kGoesOn, kWaitsForPort, kWaitsForModem);
    // A notice raised after it follows it.
    p.line.Raise(TFaxNotice::RoomWait, {"/jobs/b.fxj"}, "b waits for room", 5);
    EXPECT_EQ(p.line.Text(), At(5, "The modem refused its set-up (AT+FCLASS=2). " + kWaitsForModem + " b waits for room."));
    p.End(E::RoomWaitOver, {"/jobs/b.fxj"});
    // The port's notice first, then the modem's.
    p.line.Raise(TFaxNotice::PortHeld, {}, "Modem unavailable.", 6);
    EXPECT_EQ(p.line.Text(),
              At(6, "Modem unavailable. Answering waits for its port."));
    p.End(E::PortOpened);
    EXPECT_EQ(p.line.Text(), notice);
    // The modem works again: the notice ends, the one under it shows again.
    p.End(E::ModemWorks);
    EXPECT_FALSE(p.line.Stands(TFaxNotice::ModemFailing));
    EXPECT_EQ(p.line.Text(), At(1, "record in memory. " + kGoesOn));
}

// With no notice, every line shows as it comes: a call's and the routine ones.
TEST(FaxStatusLine, WithoutANoticeEachLineShows) {
    Panel p(true);
    EXPECT_EQ(p.line.Text(), "");
    p.line.Tell(E::PortOpened, {"Fax port opened"}, 1);
    EXPECT_EQ(p.line.Text(), At(1, "Fax port opened"));
    p.line.Tell(E::SendBegins, {"Fax status (sending): Dialing"}, 2);
    EXPECT_EQ(p.line.Text(), At(2, "Fax status (sending): Dialing"));
    p.line.Tell(E::SendFinish, {"Fax : sent successfully"}, 3);
    p.line.Tell(E::PortClosed, {"Fax port closed"}, 4);
    EXPECT_EQ(p.line.Text(), At(4, "Fax port closed"));
    p.line.Tell(E::JobRefused, {"The fax job file /jobs/x.fxj is damaged"}, 5);
    EXPECT_EQ(p.line.Text(), At(5, "The fax job file /jobs/x.fxj is damaged"));
    // Of several lines of one event, the last stays.
    p.line.Tell(E::FatalError, {"Fatal error (receiving)", "Error 8", "Hang-up code 0"}, 6);
    EXPECT_EQ(p.line.Text(), At(6, "Hang-up code 0"));
}

// A call that ends with no line of its own (its modem went, the receive
// waits for a call again): once no call goes on, the receive's waits and the
// stale statuses of the call before are routine and give way to the notice.
TEST(FaxStatusLine, ACallOverWithoutItsEndGivesWayToTheNotice) {
    for (const E over : {E::PortFailed, E::PortClosed, E::ReceiveWaits}) {
        SCOPED_TRACE(static_cast<int>(over));
        Panel p(true);
        p.line.Raise(TFaxNotice::RoomWait, {"/jobs/w.fxj"}, "room", 1);
        p.line.Tell(E::CallComesIn, {"Fax status (receiving): Answering"}, 2);
        p.line.Tell(E::ReceiveProgress, {"Fax status (receiving): Receiving a page"}, 3);
        EXPECT_EQ(p.line.Text(), At(3, "Fax status (receiving): Receiving a page"));
        p.line.Tell(over, {}, 4);
        p.line.Tell(E::ReceiveProgress, {"Fax status (receiving): Receiving a page"}, 5);
        EXPECT_FALSE(p.line.InCall());
        EXPECT_EQ(p.line.Text(), At(1, JoinSentences("room", kGoesOn)));
    }
}

// A line told once (a damaged job) shows over a notice, which comes back at
// the next routine line.
TEST(FaxStatusLine, ALineToldOnceShowsOverANotice) {
    Panel p(false);
    p.line.Raise(TFaxNotice::DialPrefixHeld, {}, "held", 1);
    p.line.Tell(E::JobRefused, {"The fax job file /jobs/x.fxj is damaged"}, 2);
    EXPECT_EQ(p.line.Text(), At(2, "The fax job file /jobs/x.fxj is damaged"));
    p.line.Tell(E::PortClosed, {"Fax port closed"}, 3);
    EXPECT_EQ(p.line.Text(), At(1, "held"));
}

// The server's statuses and log lines, as events: a receive's statuses come
// every second, between calls too and with the progress the last call left,
// so only the answer (not its status told again) or a session's first call
// status begins a call; its last status never does.
TEST(FaxStatusLine, EachOfTheServersLinesIsItsEvent) {
    struct Case {
        int mode;
        int32_t status;
        bool first, last;
        E event;
        int32_t previous = -1;  // the receive's status told before
    };
    const Case statuses[] = {
        {fsmSending, kFaxDialing, true, false, E::SendBegins},
        {fsmSending, kFaxSendingPage, false, false, E::SendProgress},
        {fsmSending, kFaxFinished, false, true, E::SendProgress},
        {fsmReceiving, kFaxWaiting, false, false, E::ReceiveWaits},
        {fsmReceiving, kFaxWaiting, true, false, E::ReceiveWaits},  // the ring, before the answer
        {fsmReceiving, 0, true, false, E::ReceiveWaits},
        {fsmReceiving, kFaxNoConnect, false, false, E::ReceiveWaits},
        {fsmReceiving, kFaxAnswering, false, false, E::CallComesIn},
        {fsmReceiving, kFaxAnswering, true, false, E::CallComesIn},
        {fsmReceiving, kFaxAnswering, false, false, E::CallComesIn, kFaxWaiting},
        // told again once a caller gone at the answer is said: no new call
        {fsmReceiving, kFaxAnswering, false, false, E::ReceiveProgress, kFaxAnswering},
        {fsmReceiving, kFaxGettingPage, true, false, E::CallComesIn},
        {fsmReceiving, kFaxGettingPage, false, false, E::ReceiveProgress},
        {fsmReceiving, kFaxGettingPage, false, true, E::ReceiveLastStatus},
        {fsmReceiving, kFaxAnswering, false, true, E::ReceiveLastStatus},
        {fsmIdle, kFaxWaiting, false, false, E::ReceiveWaits},
    };
    for (const Case& c : statuses)
        EXPECT_EQ(FaxStatusEvent(c.mode, c.status, c.first, c.last, c.previous), c.event)
            << c.mode << " " << c.status << " " << c.first << c.last;
    const std::pair<std::pair<int, int>, E> logs[] = {
        {{0, lcServerMonitoringStarted}, E::AnsweringStarted}, {{0, lcServerPollingStarted}, E::ServerLog},
        {{0, lcServerMonitoringStopped}, E::ServerLog},        {{lfaxTransmitStart, 0}, E::SendBegins},
        {{lfaxTransmitOk, 0}, E::SendProgress},                {{lfaxTransmitFail, 0}, E::SendProgress},
        {{lfaxReceiveStart, 0}, E::ReceiveBegins},             {{lfaxReceiveOk, 0}, E::ReceiveProgress},
        {{lfaxReceiveSkip, 0}, E::ReceiveRefused},             {{lfaxReceiveFail, 0}, E::ReceiveRefused},
        {{9, 0}, E::ServerLog},
    };
    for (const auto& [codes, event] : logs) EXPECT_EQ(FaxLogEvent(codes.first, codes.second), event);
    // One rule for each event, in their order.
    for (size_t i = 0; i < FaxEventRules().size(); ++i) EXPECT_EQ(static_cast<size_t>(FaxEventRules()[i].Event), i);
    EXPECT_EQ(FaxEventRules().size(), static_cast<size_t>(E::Count));
    EXPECT_EQ(FaxEventRules().back().Event, E::AnySendBegins);
    // A rule out of its place is caught when the program is built.
    constexpr std::array<TFaxEventRule, 2> swapped{{{E::PortClosed, TFaxCallPart::Routine, true, 0},
                                                    {E::PortOpened, TFaxCallPart::Routine, false, 0}}};
    static_assert(!RulesInEventOrder(swapped));
}

// Event sequences as the fax server sends them during real calls, to what the
// panel shows after each: the notice that stands, or the line that shows.
TEST(FaxStatusLine, CallsAsTheServerSendsThem) {
    struct Step {
        E event;
        std::string line;     // the event's line ("" for none)
        std::string shows;    // what the panel shows after it, less the lead
        TFaxNoticeKey key{};
    };
    struct Sequence {
        const char* what;
        bool answering;
        std::vector<Step> steps;
        // After the step of this index, the notice is raised.
        size_t raiseAfter;
        TFaxNotice notice;
        TFaxNoticeKey key;
        std::string text;
    };
    const std::string notStored = "A fax that came in could not be stored in /full/: Disk full.";
    const std::string notStoredShown = JoinSentences(notStored, kGoesOn);
    const std::string retry = "Fax not sent yet: Line busy (error -8064), attempt 1 of 2; next try at 21:05:02";
    const std::vector<Sequence> sequences = {
        {"a receive the full disk refuses, then the modem waits, then the next call",
         true,
         {
             {E::ReceiveWaits, "Waiting for an incoming call", "Waiting for an incoming call"},
             {E::ReceiveWaits, "Waiting for an incoming call", "Waiting for an incoming call"},  // the ring
             {E::CallComesIn, "Answering", "Answering"},
             {E::Accept, "Incoming fax from CALLER", "Incoming fax from CALLER"},
             {E::ReceiveBegins, "Fax log: receiving", "Fax log: receiving"},
             {E::ReceiveProgress, "Negotiating", "Negotiating"},
             {E::ReceiveProgress, "Receiving a page", "Receiving a page"},
             // the notice is raised after it, over its line
             {E::ReceiveRefused, "Fax log: receive failed", notStoredShown},
             {E::ReceiveLastStatus, "Receiving a page", notStoredShown},
             {E::ReceiveProgress, "Receiving a page", notStoredShown},  // a status before the receive is set up again
             {E::ReceiveWaits, "Waiting for an incoming call", notStoredShown},
             {E::ReceiveWaits, "Waiting for an incoming call", notStoredShown},
             {E::PortClosed, "Fax port closed", notStoredShown},
             {E::PortOpened, "Fax port opened", notStoredShown},
             {E::AnsweringStarted, "Waiting for incoming faxes", notStoredShown},
             {E::ReceiveWaits, "Waiting for an incoming call", notStoredShown},
             // the next call
             {E::CallComesIn, "Answering", "Answering"},
             {E::ReceiveProgress, "Negotiating", "Negotiating"},
             {E::Accept, "Incoming fax from NEXT", "Incoming fax from NEXT"},
             {E::ReceiveBegins, "Fax log: receiving", "Fax log: receiving"},
             {E::ReceiveProgress, "Fax log: received", "Fax log: received"},
             {E::ReceiveLastStatus, "Got hang-up", "Got hang-up"},
             {E::ReceiveFinish, "Fax : received successfully", "Fax : received successfully"},
             {E::Received, "Fax received: /in/FAX00002.fxi", "Fax received: /in/FAX00002.fxi"},
             {E::AnsweringStarted, "Waiting for incoming faxes", "Waiting for incoming faxes"},
             {E::ReceiveWaits, "Waiting for an incoming call", "Waiting for an incoming call"},
         },
         7,
         TFaxNotice::NotStored,
         {},
         notStored},
        {"a busy send, then its recipient is stopped",
         false,
         {
             {E::ReceiveWaits, "Fax status (receiving): switching modes", "Fax status (receiving): switching modes"},
             {E::SendBegins, "Initializing", "Initializing", {"/jobs/b.fxj", 0}},
             {E::SendBegins, "Fax log: sending", "Fax log: sending", {"/jobs/b.fxj", 0}},
             {E::SendProgress, "Dialing", "Dialing"},
             {E::SendProgress, "Fax log: send failed. retry", "Fax log: send failed. retry"},
             {E::SendProgress, "Busy", "Busy"},
             {E::SendFinish, retry, retry},  // the notice raised after it
             {E::PortClosed, "Fax port closed", retry},
             {E::ServerLog, "Polling started", retry},
             {E::RecipientStopped, "", "Polling started", {"/jobs/b.fxj", 0}},
             {E::ReceiveWaits, "Waiting for an incoming call", "Waiting for an incoming call"},
         },
         6,
         TFaxNotice::Retry,
         {"/jobs/b.fxj", 0},
         retry},
        {"a receive the full disk refuses, then a stored fax whose call's first events went by unseen",
         true,
         {
             {E::CallComesIn, "Answering", "Answering"},
             {E::ReceiveBegins, "Fax log: receiving", "Fax log: receiving"},
             {E::ReceiveRefused, "Fax log: receive failed", notStoredShown},
             {E::ReceiveWaits, "Waiting for an incoming call", notStoredShown},
             // a receive cancelled for a send: nothing stored, nothing ended
             {E::ReceiveFinish, "Fax : receive failed (-6005)", "Fax : receive failed (-6005)"},
             {E::AnsweringStarted, "Waiting for incoming faxes", notStoredShown},
             // the next call, its answer, acceptance and file missed
             {E::ReceiveProgress, "Receiving a page", notStoredShown},
             {E::ReceiveProgress, "Fax log: received", notStoredShown},
             {E::ReceiveLastStatus, "Got hang-up", notStoredShown},
             {E::ReceiveStored, "Fax : received successfully", "Fax : received successfully"},
             {E::Received, "Fax received: /in/FAX00002.fxi", "Fax received: /in/FAX00002.fxi"},
             {E::AnsweringStarted, "Waiting for incoming faxes", "Waiting for incoming faxes"},
             {E::ReceiveWaits, "Waiting for an incoming call", "Waiting for an incoming call"},
         },
         2,
         TFaxNotice::NotStored,
         {},
         notStored},
        {"a busy send, answering on, whose job is then deleted",
         true,
         {
             {E::SendBegins, "Initializing", "Initializing", {"/jobs/b.fxj", 0}},
             {E::SendProgress, "Busy", "Busy"},
             {E::SendFinish, retry, JoinSentences(retry, kGoesOn)},
             {E::PortOpened, "Fax port opened", JoinSentences(retry, kGoesOn)},
             {E::ReceiveWaits, "Waiting for an incoming call", JoinSentences(retry, kGoesOn)},
             {E::JobGone, "", "Waiting for an incoming call", {"/jobs/b.fxj"}},
         },
         2,
         TFaxNotice::Retry,
         {"/jobs/b.fxj", 0},
         retry},
    };
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.what);
        Panel p(s.answering);
        int64_t raised = 0;
        for (size_t i = 0; i < s.steps.size(); ++i) {
            const Step& step = s.steps[i];
            SCOPED_TRACE(i);
            if (step.line.empty()) p.End(step.event, step.key);
            else p.Tell(step.event, step.line, step.key);
            if (i == s.raiseAfter) {
                raised = p.Next();
                p.line.Raise(s.notice, s.key, s.text, raised);
            }
            // The lead: the notice's own moment while it shows, else the line's.
            const std::string text = p.line.Text();
            EXPECT_EQ(text.substr(text.find(": ") + 2), step.shows);
            EXPECT_EQ(p.line.ToolTip(), text);
        }
    }
}

// The answering sentence is a sentence of its own, whatever closes the notice;
// joined, both are closed (a retry after the port's notice ends with its full
// stop).
TEST(FaxStatusLine, TheAnsweringSentenceIsASentenceOfItsOwn) {
    const std::pair<std::string, std::string> cases[] = {
        {"next try at 21:05:02", "next try at 21:05:02. Next."},
        {"prochain essai à 21:05:02 ", "prochain essai à 21:05:02. Next."},
        {"Disk full.", "Disk full. Next."},
        {"Really?", "Really? Next."},
        {"wait\xE2\x80\xA6", "wait\xE2\x80\xA6 Next."},
        {"", "Next."},
    };
    for (const auto& [first, joined] : cases) EXPECT_EQ(JoinSentences(first, "Next."), joined) << first;
    EXPECT_EQ(JoinSentences("Alone", ""), "Alone");
    // The same sentences second are closed alike (" Next." dropped from the end).
    for (const auto& [first, joined] : cases) {
        if (first.empty()) continue;
        EXPECT_EQ(JoinSentences("Before.", first), "Before. " + joined.substr(0, joined.size() - 6)) << first;
    }
    EXPECT_EQ(JoinSentences("The modem cannot be used.", "Fax not sent yet; next try at 21:05:02"),
              "The modem cannot be used. Fax not sent yet; next try at 21:05:02.");
}

} // namespace
