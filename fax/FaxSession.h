#pragma once
// The fax session record (TFaxSessionData), its notifications to the
// component, "$" tags in header and cover texts, and the names of received
// fax files.
//
// The component's message window is a TFaxHandlerWindow: a QObject that lives
// on the component's (user-interface) thread. The protocol, running on the
// port's dispatch thread, reaches it by a queued call and waits for the answer
// until a deadline (1000 ms, 2000 ms for the next-file question). A call that
// has not started by the deadline is cancelled and never runs; one that has
// started is waited for. Statuses, log entries and errors (notices), and the
// finish, are queued and never waited for: each reaches the window when its
// thread gets to it, in the order they were sent, and a notice carries what
// it says of the session (TFaxTold) as the session had it then.
#include "comm/Dispatcher.h"
#include "core/DialCharacters.h"
#include "fax/FaxModem.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vl {

// Messages from the session to its component (and the cancel request back).
enum TFaxMessage : uint32_t {
    FaxMsgCancel = 0x7EA0,
    FaxMsgNextFile = 0x7EA1,
    FaxMsgStatus = 0x7EA2,
    FaxMsgLog = 0x7EA3,
    FaxMsgName = 0x7EA4,
    FaxMsgAccept = 0x7EA5,
    FaxMsgError = 0x7EA6,
    FaxMsgFinish = 0x7EA7,
    // A received call failed before any of its fax was stored; the session
    // waits for the next call (wParam: the low 16 bits of the result, lParam:
    // the caller's identity as a std::string*, valid while it is handled).
    FaxMsgCallFailed = 0x7EA8,
};

// Values of TFaxLogCode sent with FaxMsgLog.
enum TFaxLogCode : uint8_t {
    lfaxNone = 0,
    lfaxTransmitStart = 1,
    lfaxTransmitOk = 2,
    lfaxTransmitFail = 3,
    lfaxReceiveStart = 4,
    lfaxReceiveOk = 5,
    lfaxReceiveSkip = 6,
    lfaxReceiveFail = 7,
};

// How a receiving component names the files it receives.
enum TFaxNameMode { fnNone, fnCount, fnMonthDay };

// Bits of TFaxSessionData::Options.
enum : int32_t { foAbortNoConnect = 1, foExitOnError = 2, foSoftwareFlow = 8 };

constexpr int kFaxNotifyTimeoutMs = 1000;
constexpr int kFaxNextFileTimeoutMs = 2000;

// What a notice (a status, a log entry, an error) says of its session, taken
// when the session sent it: its handlers, which run later on the window's
// thread, read these however far the session has gone since.
struct TFaxTold {
    int32_t Progress = 0;
    int32_t ErrorCode = 0;
    uint16_t HangupCode = 0;
    std::string RemoteID;
    std::string FaxFileName;
    // A receiver's: why the call's fax could not be stored, and the system's
    // error number behind it.
    int32_t NotStored = 0;
    int NotStoredErrno = 0;
};

// The stand-in of the component's hidden window "telFaxHandler": its
// procedure answers the session's messages on the thread the object lives on.
// What is queued for it and has not started when it goes is dropped with it.
class TFaxHandlerWindow : public QObject {
    Q_OBJECT
public:
    using Procedure = std::function<intptr_t(uint32_t msg, intptr_t wParam, intptr_t lParam)>;
    explicit TFaxHandlerWindow(QObject* parent = nullptr);
    void SetProcedure(Procedure p) { proc_ = std::move(p); }
    // Runs the procedure (on this object's thread).
    intptr_t Dispatch(uint32_t msg, intptr_t wParam, intptr_t lParam);
    // A notice as the session sent it: while its procedure runs, Told is
    // what the session had then.
    void DispatchNotice(uint32_t msg, intptr_t wParam, intptr_t lParam, const TFaxTold& told);
    // On this object's thread, inside a notice's procedure: what it told
    // (else, and on any other thread, null).
    const TFaxTold* Told() const;
    // The progress a status told, while its procedure runs (else -1).
    int32_t ToldProgress() const;
    // Queues a call to run on this object's thread, after everything queued
    // for it before (counted until it starts: see Waiting).
    void Queue(std::function<void()> call);
    // Calls queued that have not started yet.
    int Waiting() const { return waiting_.load(); }

private:
    Procedure proc_;
    std::atomic<const TFaxTold*> told_{nullptr};
    std::atomic<int> waiting_{0};
};

// A blocking send with a time-out: the answer, or 0 when the window did not
// answer in time (or there is no window); Answered, when given, tells the two
// apart. From the window's own thread the procedure runs at once. With the
// session's port given, a send not yet started is dropped at once when a
// component going away waits for the port's round (ReleaseWanted).
intptr_t SendFaxMessageTimeout(TFaxHandlerWindow* window, uint32_t msg, intptr_t wParam, intptr_t lParam,
                               int timeoutMs, bool* answered = nullptr, const TTelBaseDispatcher* port = nullptr);
// A posted message: queued (Queue), not waited for.
void PostFaxMessage(TFaxHandlerWindow* window, uint32_t msg, intptr_t wParam, intptr_t lParam);

// Text limits of the record's fixed-length fields.
constexpr size_t kFaxIdLength = 20;
constexpr size_t kFaxNameLength = 255;
// The number is kept as its dial string (DialString), which a modem takes
// whole up to this length.
constexpr size_t kFaxPhoneLength = kMaxDialCharacters;

// One entry of a send: the number, the fax image and the cover.
struct TFaxEntry {
    std::string PhoneNumber;
    std::string FaxFile;
    std::string CoverFile;
};

// What the component answers by itself, on the protocol's thread, so that a
// busy user-interface thread never decides a session. Filled while no session
// runs (the component's start), read by the protocol only.
struct TFaxOwnAnswers {
    // Sender: the entries handed over at the start. While EntriesHeld, the
    // next-file question takes them in turn and never goes to the window.
    bool EntriesHeld = false;
    std::deque<TFaxEntry> Entries;
    // Receiver: false when the component has nobody to ask (its answer is
    // then given at once); a question its window leaves unanswered in time
    // gets the component's own answer too: take the call, and the name
    // OwnName makes (empty: none).
    bool AskAccept = true;
    bool AskName = true;
    std::function<std::string()> OwnName;
};

struct TFaxSessionData {
    int32_t StatusTimer = 0;
    int32_t ProtocolTimer = 0;
    int32_t OutFreeTrigger = 0;
    int32_t OutUsedTrigger = 0;
    int32_t StatusInterval = 1;
    TFaxHandlerWindow* NotifyWindow = nullptr;
    TTelBaseDispatcher* Dispatcher = nullptr;
    TTriggerProc HandlerProc = nullptr;
    bool Sending = false;
    bool SendingCover = false;
    std::atomic<bool> InSession{false};
    int32_t DialAttempts = 1;
    int32_t DialAttemptsMade = 0;
    int32_t DialRetryWait = 0;
    int32_t Options = 0;
    std::atomic<int32_t> Progress{0};
    std::atomic<int32_t> ErrorCode{0};
    // Entries the sender has begun in this session (set to 0 at its start).
    std::atomic<int32_t> EntriesStarted{0};
    // The entry under way has dialled its number: a failure from here may be
    // the call's (the far end), before it only the modem's own.
    std::atomic<bool> Dialled{false};
    int32_t CurrentPage = 0;
    int32_t FilePages = 0;
    int32_t CoverPages = 0;
    int32_t PageBytes = 0;
    int32_t PageLength = 0;
    TFaxClass FaxClass = fcUnknown;
    std::string StationID;
    std::string RemoteID;
    std::string DestinationDir;
    std::string FaxFileExt = "FXI";
    std::string FaxFileName;
    std::string CoverFileName;
    std::string PhoneNumber;
    std::string HeaderTitle;
    std::string HeaderRecipient;
    std::string HeaderSender;
    bool Joined = false;
    bool HandlerRegistered = false;
    TFaxOwnAnswers Own;
    // Adds what a kind of session tells beyond this record to a notice's
    // TFaxTold (on the protocol's thread, as the notice goes).
    std::function<void(TFaxTold&)> TellMore;
};

// The common head of the sender's and the receiver's records: the fax handle.
struct TFaxRec {
    TFaxSessionData* Session = nullptr;
    TFaxModemData* Modem = nullptr;
};

// Makes the record with its defaults (DialAttempts 1, StatusInterval 1,
// "FXI"), the station ID cut to 20.
std::unique_ptr<TFaxSessionData> InitFaxSessionData(const std::string& stationId, TTelBaseDispatcher* dispatcher,
                                                    TFaxHandlerWindow* notifyWindow);
void SetFaxPort(TFaxRec& fax, TTelBaseDispatcher* dispatcher);
// Stores the next entry. File names keep their letter case (the files are
// opened by these names on a case-sensitive file system).
void SetNextFaxEntry(TFaxRec& fax, const std::string& phoneNumber, const std::string& faxFile,
                     const std::string& coverFile);
void StoreIncomingFaxName(TFaxRec& fax, const std::string& name);
std::string GetRemoteStationID(const TFaxRec& fax);

// Notifications (protocol side). The fax handle travels as lParam.
// The next entry: from the held entries, else from the window. False when
// there is none, or when the window did not answer in time (Answered then
// false: the caller must not take it for the end of the entries).
bool NotifyFaxNextFile(TFaxRec& fax, bool* answered = nullptr);
// Statuses, log entries and errors are queued with what they tell (TFaxTold)
// and never waited for: a call goes on however busy the window is, and each
// reaches the window later, in order. From the window's own thread one runs
// at once when nothing is queued before it.
void NotifyFaxStatus(TFaxRec& fax, bool first, bool last);
void NotifyFaxLog(TFaxRec& fax, TFaxLogCode code);
// The name of a received fax into FaxFileName (the window's, or the
// component's own answer; see TFaxOwnAnswers).
void NotifyFaxName(TFaxRec& fax);
// Whether to take the call (the window's, or the component's own answer).
bool NotifyFaxAccept(TFaxRec& fax, const std::string& remoteId);
void NotifyFaxError(TFaxRec& fax, int32_t code);
// Stops the session (StopFaxSession), then posts FaxMsgFinish with the low
// 16 bits of ErrorCode.
void NotifyFaxFinish(TFaxRec& fax);
// A received call failed (ErrorCode) before any of its fax was stored, and the
// session goes on waiting: posts FaxMsgCallFailed with the caller's identity
// as it is now.
void NotifyFaxCallFailed(TFaxRec& fax);

// Starts a session on the dispatcher: removes every trigger, makes the
// session's two timer and two status triggers (none left: -5001, reported,
// and the finish), keeps the fax handle in the dispatcher's data slot 2, runs
// Prepare (a failure: a last status and the finish), registers the state
// machine and arms the status timer for 2 ticks.
void StartFaxSession(TFaxRec& fax, const std::function<void(TFaxRec&)>& prepare, TTriggerProc stateMachine);
// StartFaxSession in two halves, for a component that runs the modem's set-up
// elsewhere between them: OpenFaxSession does what comes before Prepare
// (false when the session ended there: its finish is on its way), and
// CompleteFaxSessionStart what comes after it.
bool OpenFaxSession(TFaxRec& fax, TTriggerProc stateMachine);
void CompleteFaxSessionStart(TFaxRec& fax, TTriggerProc stateMachine);
// Removes the session's triggers and its handler.
void StopFaxSession(TFaxRec& fax);
// For a component that goes away: holds its port's dispatch round off (a round
// may be running the session's machine on the dispatch thread) without running
// any event of the caller's thread, asks that round to end soon, stops the
// session and takes the fax handle out of the dispatcher's data slot. The
// returned lock is held until the caller has freed the session's records.
std::unique_lock<std::recursive_mutex> DetachFaxSession(TFaxRec& fax);
// The fax handle of the dispatcher named by a trigger call's lParam.
TFaxRec* FaxFromTrigger(int32_t lParam);
// Status pacing, shared by both state machines: on the status timer or a
// state's request (ReportNow) a status goes out and the timer is re-armed
// for StatusInterval seconds. True when this call came from the status
// timer (the state's action is then skipped). TriggerHandle is the wParam
// of a timer or status trigger call.
bool FaxStatusPacing(TFaxRec& fax, uint32_t msg, int32_t triggerHandle);

// "$" tags: $D date, $T time, $I station ID, $P page, $N pages, $F sender,
// $R recipient, $S title, $$ a "$". A tag runs to the next blank; its letter
// is not case-sensitive; an unknown tag disappears. One pass from left to
// right: inserted text is never read for tags again.
std::string ExpandHeaderTags(const TFaxRec& fax, const std::string& text);

// Names for a received file in DestinationDir: "FAX0001.<ext>" ..., or month
// and day of today instead of "FAX". The file is created empty (exclusively)
// so that two receptions never pick the same name. When every number is
// taken: "NONAME" with a number in DestinationDir. Empty on failure to create.
std::string CountFaxName(const TFaxRec& fax);
std::string MonthDayFaxName(const TFaxRec& fax);

// Progress of a session. OutputWaiting is the number of bytes still in the
// port's output buffer (sender only).
struct TFaxProgress {
    uint16_t TotalPages = 0;
    uint16_t Page = 0;
    uint32_t PageLength = 0;
    int32_t BytesDone = 0;
};
TFaxProgress GetFaxProgress(const TFaxRec& fax, uint16_t filePageCount, long outputWaiting);

}  // namespace vl
