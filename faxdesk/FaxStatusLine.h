#pragma once
// What the main window's fax status panel shows now (its text and its
// tooltip), from the fax server's and the queue's events.
//
// Two kinds of line reach it. Lines are what happened: a call's own progress,
// the port opened or closed, answering waiting for a call. Notices are what
// still holds and must not be missed: a send tried again later, faxes held
// (for the dial prefix, the port, room on the disk), a send's record kept
// only in memory or waiting for its job, a fax that came in and was not
// stored, fax log lines waiting for room. A notice is written once and
// stands, on the panel and in its tooltip, until an event ends it (what it
// says stopped being true):
// (a send refused for good, its number one the modem cannot dial, stands
// until another send begins)
//   - routine lines (the port opened or closed, OK, waiting for a call) do
//     not replace it;
//   - a call's own lines show while the call lasts, and its last line stays
//     until the next routine line, which gives way to the notice again;
//   - a notice raised later shows over an earlier one; when it ends, the
//     earlier one shows again if it still stands;
//   - the port's notice shows over everything while it stands (nothing else
//     can happen before the port opens), followed by the newest notice
//     raised after it: a send the modem's going cut says there that its
//     attempt was spent and when the next one comes. So does the notice of
//     a modem that fails its set-up (nothing goes or comes in while it
//     fails), after the port's when both stand.
// While answering is on, a notice other than the port's is followed by the
// sentence that says so: the user back at the desk learns both what went
// wrong and that the next call is answered. The port's notice is followed,
// while answering is on, by the sentence that says answering resumes with the
// port, and the modem's notice by the sentence that says calls are not
// answered until the modem works: each follows the answering box as it is
// now, not as it was when the notice was raised.
//
// Which event does what is one table (FaxEventRule): whether its lines are
// routine, begin a call, are the call's own or end it, and which notices it
// ends. The handlers only name the event.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vl {

enum class TFaxNotice : uint8_t {
    Retry,             // a send failed and is tried again at a time
    DialPrefixHeld,    // the faxes wait for the dial prefix to be mended
    PortHeld,          // the faxes (and answering) wait for the modem's port
    RoomWait,          // a job waits for room to be taken
    Record,            // a send's record waits for its job (or is kept in memory)
    NotStored,         // a fax that came in could not be stored, or was stored in part
    LogLinesWait,      // fax log lines wait for room
    AnsweringOff,      // answering could not be switched on at the start (not for its port or its modem's set-up)
    PrinterNotServed,  // the fax printer's documents go to another copy of the program
    ModemFailing,      // the faxes (and answering) wait for the modem to pass its set-up
    SendRefused,       // a send refused for good before its dial (a number the modem cannot dial)
};

// What a notice is about: a job file, and one recipient of it (-1: the whole
// job). An empty job: the one notice of its kind.
struct TFaxNoticeKey {
    TFaxNoticeKey(std::string job = {}, int32_t recipient = -1) : Job(std::move(job)), Recipient(recipient) {}
    TFaxNoticeKey(const char* job) : Job(job ? job : "") {}
    std::string Job;
    int32_t Recipient = -1;
    // Whether an end for this key ends the notice of `notice`: an empty job
    // ends every one; a job, its own notices, of one recipient or of all.
    bool Covers(const TFaxNoticeKey& notice) const;
};

// What happened, as the status line hears it.
enum class TFaxEvent : uint8_t {
    PortOpened,         // the modem's port opened
    PortClosed,         // the port closed
    PortFailed,         // the port would not open, or its modem went (its notice is raised)
    AnsweringStarted,   // the server's log: answering started
    ServerLog,          // the server's log: polling started or stopped, answering stopped
    SendBegins,         // a send's log "start", or its first status
    SendProgress,       // a send's other statuses, its log "sent" or "failed"
    SendFinish,         // a send's finish
    ReceiveWaits,       // the receive's statuses outside a call: waiting for one, no carrier
    CallComesIn,        // the receive answers a call ("answering", a call's first status)
    Accept,             // the call's fax is accepted
    ReceiveBegins,      // the receive's log "start": a fax file is made
    ReceiveProgress,    // the receive's other call statuses, its log "received"
    ReceiveLastStatus,  // the receive's last status of a session
    ReceiveRefused,     // the receive's log "failed" or "skipped": its call is over (a finish follows only a fax stored in part)
    ReceiveFinish,      // a receive's finish that stored no whole fax (none, or one cut short)
    ReceiveStored,      // a receive's finish with its fax stored (result 0)
    FatalError,         // a session's fatal error
    Received,           // the name of the fax just received
    JobRefused,         // a job file the queue refuses (damaged, another user's)
    ResultsListUnreadable,  // a list of send results that cannot be read now
    ResultWritten,      // a kept send result was written into its job (or the job is gone)
    RoomWaitOver,       // a job that waited for room was taken
    RecipientStopped,   // a recipient was stopped, or is done by other means
    JobGone,            // a job file left the job folder
    JobFolderLeft,      // the queue serves another job folder than the job's
    DialPrefixMended,   // the dial prefix no longer holds the faxes
    LogLinesWritten,    // the fax log lines that waited are written
    ModemWorks,         // the modem passed its set-up again
    AnySendBegins,      // a send begins, whichever recipient's
    Count
};

// How an event's lines reach the panel.
enum class TFaxCallPart : uint8_t {
    None,     // no line
    Routine,  // does not replace a standing notice
    Begins,   // a call begins with it (the call's own when one goes on already)
    Own,      // the call's own while a call goes on: shown over the notices; routine otherwise
    Ends,     // the call's last line: it stays until the next routine line; routine when no call goes on
    Told,     // shown over the notices once, until the next routine line
};

struct TFaxEventRule {
    TFaxEvent Event;
    TFaxCallPart Lines;
    // No call goes on after it (the port closed, the receive waits for one).
    bool NoCall;
    // The notices it ends (bits of TFaxNotice), those of its key.
    uint16_t Ends;
};

constexpr uint16_t NoticeBit(TFaxNotice kind) { return static_cast<uint16_t>(1u << static_cast<unsigned>(kind)); }

// Whether each rule stands in its event's place.
constexpr bool RulesInEventOrder(const auto& table) {
    for (size_t i = 0; i < table.size(); ++i)
        if (size_t(table[i].Event) != i) return false;
    return true;
}

// The rule of an event, and every rule (in the order of TFaxEvent).
const TFaxEventRule& FaxEventRule(TFaxEvent event);
std::span<const TFaxEventRule> FaxEventRules();

// The event of one of the server's statuses: mode 1 sending, 2 receiving;
// first and last mark a session's first and last status; previous is the
// receive's status told before this one (-1: none yet).
TFaxEvent FaxStatusEvent(int mode, int32_t status, bool first, bool last, int32_t previous = -1);
// The event of one of the server's log lines (logCode 0: the server's own, serverCode).
TFaxEvent FaxLogEvent(int logCode, int serverCode);

// A sentence closed with a full stop, unless it ends with one already (or
// with "!", "?" or an ellipsis).
std::string ClosedSentence(std::string text);

// Two sentences as one text, each closed with a full stop when it ends
// without one (one of them empty: the other as it is).
std::string JoinSentences(const std::string& first, const std::string& second);

class TFaxStatusLine {
public:
    // Every text is UTF-8; stamp is the moment it is told (milliseconds since
    // the system started), shown before it on the panel.

    // An event: the notices its rule ends (for key) end, then its lines show
    // as its rule says, one after another (afterEach runs after each one, and
    // once when there is none).
    void Tell(TFaxEvent event, const std::vector<std::string>& lines, int64_t stamp, const TFaxNoticeKey& key = {},
              const std::function<void()>& afterEach = {});
    void Tell(TFaxEvent event, const TFaxNoticeKey& key = {}) { Tell(event, {}, 0, key); }

    // A notice for key: shown at once, in place of the same kind's notice for
    // the same key.
    void Raise(TFaxNotice kind, const TFaxNoticeKey& key, const std::string& text, int64_t stamp);
    bool Stands(TFaxNotice kind) const;
    // The keys of the standing notices of a kind.
    std::vector<TFaxNoticeKey> Keys(TFaxNotice kind) const;
    bool InCall() const { return inCall_; }
    // The event of one of the server's statuses (FaxStatusEvent), with the
    // receive's status told before it, which it keeps.
    TFaxEvent StatusEvent(int mode, int32_t status, bool first, bool last);

    // Whether answering is on, the sentence that says it goes on (after a
    // notice), the one that says it resumes with the port (after the port's
    // notice) and the one that says it resumes once the modem works (after
    // the modem's notice).
    void SetAnswering(bool on, const std::string& goesOn, const std::string& waitsForPort = {},
                      const std::string& waitsForModem = {});

    // What the panel shows now: "<stamp>: text"; empty before anything was told.
    std::string Text() const;
    // Its tooltip: the same text.
    std::string ToolTip() const { return Text(); }

private:
    struct Notice {
        TFaxNotice Kind;
        TFaxNoticeKey Key;
        std::string Text;
        int64_t Stamp;
    };
    void End(uint16_t kinds, const TFaxNoticeKey& key);
    void SetLine(const std::string& text, int64_t stamp, bool overNotices);

    std::vector<Notice> notices_;  // in the order raised
    std::string line_;
    int64_t lineStamp_ = 0;
    bool hasLine_ = false;
    // The last line shows over the standing notices (a call's, or one told once).
    bool lineOver_ = false;
    bool inCall_ = false;
    bool answering_ = false;
    int32_t receiveStatus_ = -1;  // the receive's last status told
    std::string answeringSentence_;
    std::string waitsForPortSentence_;
    std::string waitsForModemSentence_;
};

} // namespace vl
