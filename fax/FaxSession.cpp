/*
 * Links a fax session's record, driven by the port's dispatcher, to the component's window, which
 * may live on another thread. Opening a session takes the dispatcher's triggers and stores the
 * record in data slot 2; completing the start registers the state machine, which finds its record
 * again through that slot. From then on, notices are queued to the window with a snapshot of the
 * record, while questions wait for an answer within a time limit. Finishing or detaching gives the
 * triggers back. The rest expands header tags, claims names for received files, works out progress
 * and sets the modem up before a call.
 */
#include "fax/FaxSession.h"

#include "comm/QueuedHandOver.h"
#include "comm/ResultCodes.h"
#include "core/DateTime.h"
#include "fax/FaxTrace.h"

#include <QMetaObject>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace vl {

// --- the message window --------------------------------------------------------------

TFaxHandlerWindow::TFaxHandlerWindow(QObject* parent) : QObject(parent)
{
    setObjectName("telFaxHandler");
}

// With no handler set, the answer is 0. A question sent through SendFaxMessageTimeout still counts
// as answered then, so a 0 reads as "no" rather than as silence.
intptr_t TFaxHandlerWindow::Dispatch(uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    return proc_ ? proc_(msg, wParam, lParam) : 0;
}

// Makes the snapshot reachable through Told() for the length of this one dispatch. The pointer
// refers to the caller's object, so it must not be kept after the handler returns.
void TFaxHandlerWindow::DispatchNotice(uint32_t msg, intptr_t wParam, intptr_t lParam, const TFaxTold& told)
{
    const TFaxTold* outer = told_.exchange(&told);
    Dispatch(msg, wParam, lParam);
    // A handler may set off another notice that runs inside this one. Putting the outer pointer
    // back lets the first handler go on reading its own snapshot.
    told_ = outer;
}

// Other threads get null: the snapshot belongs to a dispatch running on the window's thread and
// may vanish while they read it.
const TFaxTold* TFaxHandlerWindow::Told() const
{
    return QThread::currentThread() == thread() ? told_.load() : nullptr;
}

// Gives -1 outside a notice, so a caller can tell "nothing told" from a progress value of 0.
int32_t TFaxHandlerWindow::ToldProgress() const
{
    const TFaxTold* told = Told();
    return told ? told->Progress : -1;
}

// Runs the call later on the window's thread, in the order of queuing, even when the caller is
// already on that thread.
void TFaxHandlerWindow::Queue(std::function<void()> call)
{
    // Counted before the call is posted, so that Tell, which reads the count, cannot overtake a
    // notice that is just being queued.
    ++waiting_;
    MarkQueuedHandOver();
    const bool queued = QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            MarkQueuedArrival();
            // Taken off before the call runs: a notice sent from inside it may then run at once if
            // nothing else waits.
            --waiting_;
            call();
        },
        Qt::QueuedConnection);
    // A call that could not be posted will never count itself down. Without this, Tell would queue
    // every later notice from the window's own thread.
    if (!queued)
        --waiting_;
}

namespace {

// One queued call and the hand-shake between the caller and the window.
struct PendingCall {
    // Pending goes to Running or to Cancelled, never to both, as both changes are made under mu.
    // Only Running leads to Done, and result is valid from then on.
    enum class State { Pending, Running, Done, Cancelled };
    std::mutex mu;
    std::condition_variable cv;
    State state = State::Pending;
    intptr_t result = 0;
};

}  // namespace

// Asks the window and waits for its answer. timeoutMs limits only the wait for the window to
// start: once the handler runs, the caller waits until it ends, however long that takes. A return
// of 0 can be a real answer or none at all; only answered tells them apart.
intptr_t SendFaxMessageTimeout(TFaxHandlerWindow* window, uint32_t msg, intptr_t wParam, intptr_t lParam,
                               int timeoutMs, bool* answered, const TTelBaseDispatcher* port)
{
    if (answered)
        *answered = false;
    if (!window)
        return 0;
    // On the window's own thread a queued call could not start while this function waits for it,
    // so the handler is called directly.
    if (QThread::currentThread() == window->thread()) {
        if (answered)
            *answered = true;
        return window->Dispatch(msg, wParam, lParam);
    }
    // Shared, because a caller that gives up returns while the queued call still holds the
    // hand-shake and looks at it later.
    auto call = std::make_shared<PendingCall>();
    window->Queue([window, call, msg, wParam, lParam] {
        {
            std::lock_guard<std::mutex> lock(call->mu);
            if (call->state == PendingCall::State::Cancelled)
                return;  // the caller gave up before this started
            call->state = PendingCall::State::Running;
        }
        intptr_t r = window->Dispatch(msg, wParam, lParam);
        // Told under the lock: the caller, once it sees the answer, may
        // let the record go, and its lock comes after this one's end.
        std::lock_guard<std::mutex> lock(call->mu);
        call->result = r;
        call->state = PendingCall::State::Done;
        call->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(call->mu);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // In slices: a component going away on the window's thread runs no events
    // while it waits for the port's round, which then gives up at once.
    while (call->state == PendingCall::State::Pending && std::chrono::steady_clock::now() < deadline &&
           !(port && port->ReleaseWanted()))
        call->cv.wait_for(lock, std::chrono::milliseconds(10));
    if (call->state == PendingCall::State::Pending) {
        // Set under the same lock that the queued call takes before it starts. After this return
        // the handler cannot run for this question, so it never touches a record the caller has
        // since let go.
        call->state = PendingCall::State::Cancelled;
        return 0;
    }
    // Started: the window is answering; wait for its answer.
    call->cv.wait(lock, [&] { return call->state == PendingCall::State::Done; });
    if (answered)
        *answered = true;
    return call->result;
}

void PostFaxMessage(TFaxHandlerWindow* window, uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    if (!window)
        return;
    window->Queue([window, msg, wParam, lParam] { window->Dispatch(msg, wParam, lParam); });
}

// --- the record ------------------------------------------------------------------------

std::unique_ptr<TFaxSessionData> InitFaxSessionData(const std::string& stationId, TTelBaseDispatcher* dispatcher,
                                                    TFaxHandlerWindow* notifyWindow)
{
    auto d = std::make_unique<TFaxSessionData>();
    d->Dispatcher = dispatcher;
    d->NotifyWindow = notifyWindow;
    d->StationID = stationId.substr(0, kFaxIdLength);
    d->DialAttempts = 1;
    d->Options = 0;
    // In seconds; FaxStatusPacing turns it into ticks.
    d->StatusInterval = 1;
    // Without the dot, which NumberedName puts in.
    d->FaxFileExt = "FXI";
    return d;
}

void SetFaxPort(TFaxRec& fax, TTelBaseDispatcher* dispatcher)
{
    fax.Session->Dispatcher = dispatcher;
}

void SetNextFaxEntry(TFaxRec& fax, const std::string& phoneNumber, const std::string& faxFile,
                     const std::string& coverFile)
{
    // Only the dial characters reach the modem: cut after taking them, so
    // that blanks and brackets take no room of the number. The fax server
    // refuses a number longer than that before it gets here.
    fax.Session->PhoneNumber = DialString(phoneNumber).substr(0, kFaxPhoneLength);
    fax.Session->FaxFileName = faxFile.substr(0, kFaxNameLength);
    fax.Session->CoverFileName = coverFile.substr(0, kFaxNameLength);
}

void StoreIncomingFaxName(TFaxRec& fax, const std::string& name)
{
    fax.Session->FaxFileName = name.substr(0, kFaxNameLength);
}

std::string GetRemoteStationID(const TFaxRec& fax)
{
    return fax.Session->RemoteID;
}

// --- notifications ----------------------------------------------------------------------

namespace {

// The record's address travels as the message's lParam; nothing is copied, so the record must
// outlive the message's handling.
intptr_t Handle(TFaxRec& fax)
{
    return reinterpret_cast<intptr_t>(&fax);
}

}  // namespace

// Fills in the next entry and returns true, or returns false when there is none. Entries held in
// the session are used up first to last without asking the window, and count as answered.
bool NotifyFaxNextFile(TFaxRec& fax, bool* answered)
{
    TFaxOwnAnswers& own = fax.Session->Own;
    if (own.EntriesHeld) {
        if (answered)
            *answered = true;
        if (own.Entries.empty())
            return false;
        TFaxEntry e = std::move(own.Entries.front());
        own.Entries.pop_front();
        // An entry without a number ends the list for this call, though it has already been taken
        // off.
        if (e.PhoneNumber.empty())
            return false;
        SetNextFaxEntry(fax, e.PhoneNumber, e.FaxFile, e.CoverFile);
        return true;
    }
    intptr_t r = SendFaxMessageTimeout(fax.Session->NotifyWindow, FaxMsgNextFile, 0, Handle(fax),
                                       kFaxNextFileTimeoutMs, answered, fax.Session->Dispatcher);
    // Only the low byte carries the yes or no: 0x0001 means an entry was set, 0x0100 means none.
    return (r & 0xFF) != 0;
}

namespace {

// Copies what a handler may want to read, since the session can have moved on by the time a queued
// notice runs. TellMore comes last and so can add to these values or replace them.
TFaxTold ToldNow(const TFaxRec& fax)
{
    const TFaxSessionData& s = *fax.Session;
    TFaxTold told;
    told.Progress = s.Progress.load();
    told.ErrorCode = s.ErrorCode.load();
    told.HangupCode = fax.Modem ? fax.Modem->HangupCode : 0;
    told.RemoteID = s.RemoteID;
    told.FaxFileName = s.FaxFileName;
    if (s.TellMore)
        s.TellMore(told);
    return told;
}

// A notice goes with what it tells and is never waited for. From the window's
// own thread it runs at once unless something queued before it still waits:
// the window sees every notice in the order they were sent.
void Tell(TFaxRec& fax, uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    TFaxHandlerWindow* window = fax.Session->NotifyWindow;
    if (!window)
        return;
    TFaxTold told = ToldNow(fax);
    if (QThread::currentThread() == window->thread() && window->Waiting() == 0) {
        window->DispatchNotice(msg, wParam, lParam, told);
        return;
    }
    window->Queue([window, msg, wParam, lParam, told = std::move(told)] {
        window->DispatchNotice(msg, wParam, lParam, told);
    });
}

}  // namespace

void NotifyFaxStatus(TFaxRec& fax, bool first, bool last)
{
    // Bit 0 marks the first status and bit 1 the last: a plain one sends 0, the first 1, the last
    // 2, and a report that is both 3.
    Tell(fax, FaxMsgStatus, (first ? 1 : 0) + (last ? 2 : 0), Handle(fax));
}

void NotifyFaxLog(TFaxRec& fax, TFaxLogCode code)
{
    Tell(fax, FaxMsgLog, code, Handle(fax));
}

// Lets the window name the incoming fax, if the component wants to be asked. The handler's return
// value is ignored: once it has run, the name in the record stands as it is.
void NotifyFaxName(TFaxRec& fax)
{
    TFaxSessionData& s = *fax.Session;
    bool answered = false;
    if (s.Own.AskName)
        SendFaxMessageTimeout(s.NotifyWindow, FaxMsgName, 0, Handle(fax), kFaxNotifyTimeoutMs, &answered, s.Dispatcher);
    // Nobody to ask, or no answer in time: the component names the fax itself.
    if (!answered && s.Own.OwnName)
        StoreIncomingFaxName(fax, s.Own.OwnName());
}

// Stores the caller's identity before asking, so the handler can read it with GetRemoteStationID.
// A component that does not want to be asked takes every call.
bool NotifyFaxAccept(TFaxRec& fax, const std::string& remoteId)
{
    TFaxSessionData& s = *fax.Session;
    s.RemoteID = remoteId.substr(0, kFaxIdLength);
    if (!s.Own.AskAccept)
        return true;
    bool answered = false;
    intptr_t r =
        SendFaxMessageTimeout(s.NotifyWindow, FaxMsgAccept, 0, Handle(fax), kFaxNotifyTimeoutMs, &answered, s.Dispatcher);
    // A window too busy to answer never costs the caller's fax: the call is taken.
    return !answered || (r & 0xFF) != 0;
}

void NotifyFaxError(TFaxRec& fax, int32_t code)
{
    // Stored ahead of Tell, whose snapshot reads it, so the notice carries the same code in both
    // places.
    fax.Session->ErrorCode = code;
    if (TTelBaseDispatcher* d = fax.Session->Dispatcher)
        TraceNote(d->DispatchLog(), "error " + std::to_string(code));
    Tell(fax, FaxMsgError, code, 0);
}

// Ends the session and reports its result. The finish is posted even from the window's own thread,
// so its handler never runs inside this call and comes after the notices already queued.
void NotifyFaxFinish(TFaxRec& fax)
{
    // Comes first, so that the triggers are released and the handler is off the port before the
    // component can hear of the end.
    StopFaxSession(fax);
    // Keeps the low 16 bits with their sign: -2 becomes 65534 by the mask and -2 again by the
    // cast.
    intptr_t code = int16_t(fax.Session->ErrorCode.load() & 0xFFFF);
    if (TTelBaseDispatcher* d = fax.Session->Dispatcher) {
        if (TDispatchLog* log = d->DispatchLog()) {
            TraceNote(log, "finish " + std::to_string(code));
            log->EndSession();
        }
    }
    PostFaxMessage(fax.Session->NotifyWindow, FaxMsgFinish, code, Handle(fax));
}

// Reports one failed call while the session stays open: no trigger is released here.
void NotifyFaxCallFailed(TFaxRec& fax)
{
    TFaxSessionData& s = *fax.Session;
    TFaxHandlerWindow* window = s.NotifyWindow;
    const intptr_t code = int16_t(s.ErrorCode.load() & 0xFFFF);
    if (TTelBaseDispatcher* d = s.Dispatcher)
        TraceNote(d->DispatchLog(), "call failed " + std::to_string(code));
    if (!window)
        return;
    // Posted with what it says: the next call clears the caller's identity,
    // and the window may be too busy to be asked now.
    window->Queue([window, code, id = s.RemoteID] {
        // lParam is the address of the copy held by the queued call. It is valid only while the
        // handler runs, which must copy the text to keep it.
        window->Dispatch(FaxMsgCallFailed, code, reinterpret_cast<intptr_t>(&id));
    });
}

// --- start and stop on the dispatcher ---------------------------------------------------

void StartFaxSession(TFaxRec& fax, const std::function<void(TFaxRec&)>& prepare, TTriggerProc stateMachine)
{
    if (!OpenFaxSession(fax, stateMachine))
        return;
    if (prepare)
        prepare(fax);
    CompleteFaxSessionStart(fax, stateMachine);
}

// Claims the port for this session. On false the error and the finish have already been reported,
// so the caller must not go on to CompleteFaxSessionStart.
bool OpenFaxSession(TFaxRec& fax, TTriggerProc stateMachine)
{
    TFaxSessionData& s = *fax.Session;
    s.HandlerRegistered = false;
    s.HandlerProc = stateMachine;
    s.EntriesStarted = 0;
    s.Dialled = false;
    TTelBaseDispatcher* d = s.Dispatcher;
    if (!d) {
        s.ErrorCode = kErrCommNotOpen;
        NotifyFaxError(fax, kErrCommNotOpen);
        NotifyFaxFinish(fax);
        return false;
    }
    if (TDispatchLog* log = d->DispatchLog())
        log->BeginSession(s.Sending ? "send" : "receive");
    d->RemoveAllTriggers();
    // A write refused before this session is not one of its failures.
    d->TakeTransmitFailure();
    // One waiting byte is enough to wake the handler.
    d->SetDataAvailableTrigger(1);
    s.ProtocolTimer = d->AddTimerTrigger();
    s.StatusTimer = d->AddTimerTrigger();
    s.OutFreeTrigger = d->AddStatusTrigger(stOutBuffFree);
    s.OutUsedTrigger = d->AddStatusTrigger(stOutBuffUsed);
    // A negative handle means the trigger could not be had. The finish below gives back those that
    // were, as StopFaxSession skips handles that are not above 0.
    if (s.ProtocolTimer < 0 || s.StatusTimer < 0 || s.OutFreeTrigger < 0 || s.OutUsedTrigger < 0) {
        NotifyFaxError(fax, kErrNoMoreTriggers);
        NotifyFaxFinish(fax);
        return false;
    }
    // FaxFromTrigger reads this slot, so it has to be filled before the handler is registered.
    d->SetDataPointer(&fax, 2);
    return true;
}

// Second half of the start, run once the modem is prepared. An error set in the meantime leads to
// a last status and the finish, and the machine never runs.
void CompleteFaxSessionStart(TFaxRec& fax, TTriggerProc stateMachine)
{
    TFaxSessionData& s = *fax.Session;
    TTelBaseDispatcher* d = s.Dispatcher;
    if (s.ErrorCode != 0 || !d) {
        NotifyFaxStatus(fax, false, true);
        NotifyFaxFinish(fax);
        return;
    }
    if (stateMachine) {
        d->RegisterProcTriggerHandler(stateMachine);
        s.HandlerRegistered = true;
    }
    // Armed after the handler is registered, so the first tick finds it in place. Two ticks, about
    // a tenth of a second, get the first event going even on a silent line.
    d->SetTimerTrigger(s.StatusTimer, 2, true);
}

// Can be called again without harm: handles are zeroed as they are removed and HandlerRegistered
// is cleared, so a second call finds nothing to give back.
void StopFaxSession(TFaxRec& fax)
{
    TFaxSessionData& s = *fax.Session;
    if (TTelBaseDispatcher* d = s.Dispatcher) {
        for (int32_t* h : {&s.ProtocolTimer, &s.StatusTimer, &s.OutFreeTrigger, &s.OutUsedTrigger}) {
            if (*h > 0)
                d->RemoveTrigger(*h);
            *h = 0;
        }
        if (s.HandlerRegistered && s.HandlerProc)
            d->DeregisterProcTriggerHandler(s.HandlerProc);
    }
    s.HandlerRegistered = false;
    s.InSession = false;
}

// Takes the record off its port from outside the machine. The returned lock keeps dispatch steps
// out, so the caller should hold it until it has finished with the record; it is empty when the
// port no longer exists.
std::unique_lock<std::recursive_mutex> DetachFaxSession(TFaxRec& fax)
{
    TFaxSessionData& s = *fax.Session;
    TTelBaseDispatcher* d = s.Dispatcher;
    // Asked before anything else is done with d, which may point to a dispatcher already
    // destroyed.
    if (!TTelBaseDispatcher::IsLive(d)) {
        // The port and its threads are gone: nothing runs the machine any more.
        s.Dispatcher = nullptr;
        s.HandlerRegistered = false;
        s.InSession = false;
        return {};
    }
    auto step = d->LockDispatchStepForRelease();
    void* held = nullptr;
    // Another session may have taken the port since. Its pointer in slot 2 is then left alone.
    const bool ours = d->GetDataPointer(held, 2) == 0 && held == &fax;
    if (s.InSession || s.HandlerRegistered || ours)
        StopFaxSession(fax);
    if (ours)
        d->SetDataPointer(nullptr, 2);
    return step;
}

TFaxRec* FaxFromTrigger(int32_t lParam)
{
    // The upper half of lParam is the dispatcher's handle: 0x00030007 gives 3. The shift is done
    // unsigned, so a handle of 0x8000 or more does not turn negative.
    TTelBaseDispatcher* d = TTelBaseDispatcher::FindDispatcher(int32_t(uint32_t(lParam) >> 16));
    if (!d)
        return nullptr;
    void* p = nullptr;
    if (d->GetDataPointer(p, 2) != 0)
        return nullptr;
    return static_cast<TFaxRec*>(p);
}

// Sends a status when the interval has run out or the modem data asks for one at once, then starts
// the interval afresh. Returns true only for the status timer's own event; after an early report
// the message still has to be handled.
bool FaxStatusPacing(TFaxRec& fax, uint32_t msg, int32_t triggerHandle)
{
    TFaxSessionData& s = *fax.Session;
    bool fromTimer = msg == TriggerMsgTimer && triggerHandle == s.StatusTimer;
    if (fromTimer || fax.Modem->ReportNow) {
        fax.Modem->ReportNow = false;
        NotifyFaxStatus(fax, false, false);
        if (s.Dispatcher && s.StatusTimer > 0)
            s.Dispatcher->SetTimerTrigger(s.StatusTimer, SecondsToTicks(s.StatusInterval), true);
    }
    return fromTimer;
}

// --- tags ---------------------------------------------------------------------------------

std::string ExpandHeaderTags(const TFaxRec& fax, const std::string& text)
{
    const TFaxSessionData& s = *fax.Session;
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '$') {
            out += text[i++];
            continue;
        }
        size_t end = text.find(' ', i);
        if (end == std::string::npos)
            end = text.size();
        char letter = end > i + 1 ? char(std::toupper(static_cast<unsigned char>(text[i + 1]))) : '\0';
        switch (letter) {
        case 'D': out += DateToStr(Now()); break;
        case 'T': out += TimeToStr(Now()); break;
        case 'I': out += s.StationID; break;
        case 'P':
            // A cover counts as page 1 and moves the file's pages up by one. With one cover page
            // and three file pages, "$P of $N" on the file's second page gives "3 of 4".
            if (s.CoverPages < 1)
                out += std::to_string(s.CurrentPage);
            else
                out += s.SendingCover ? std::string("1") : std::to_string(s.CurrentPage + 1);
            break;
        case 'N': out += std::to_string(s.FilePages + s.CoverPages); break;
        case 'F': out += s.HeaderSender; break;
        case 'R': out += s.HeaderRecipient; break;
        case 'S': out += s.HeaderTitle; break;
        case '$': out += '$'; break;
        default: break;
        }
        // Stops on the blank itself, which the next round copies to the output.
        i = end;
    }
    return out.substr(0, kFaxNameLength);
}

// --- received file names --------------------------------------------------------------------

namespace {

std::string InDir(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

// Creates the file exclusively; true when it did not exist.
bool Claim(const std::string& path)
{
    // O_EXCL makes the check and the creation one step, so two sessions receiving into the same
    // folder cannot get the same name. The empty file stays behind as the claim.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Returns the first free path and leaves an empty file there. Prefix "FAX" gives FAX0001.FXI, then
// FAX0002.FXI. An empty result means that no file could be created under any of the names.
std::string NumberedName(const TFaxRec& fax, const std::string& prefix)
{
    const TFaxSessionData& s = *fax.Session;
    for (int n = 1; n <= 9999; ++n) {
        char digits[12];
        std::snprintf(digits, sizeof digits, "%04d", n);
        std::string path = InDir(s.DestinationDir, prefix + digits + "." + s.FaxFileExt);
        if (Claim(path))
            return path;
    }
    // Every number taken: a NONAME file of its own in the same folder.
    std::string path = InDir(s.DestinationDir, "NONAME." + s.FaxFileExt);
    if (Claim(path))
        return path;
    for (int n = 1; n <= 99999; ++n) {
        path = InDir(s.DestinationDir, "NONAME" + std::to_string(n) + "." + s.FaxFileExt);
        if (Claim(path))
            return path;
    }
    return {};
}

}  // namespace

std::string CountFaxName(const TFaxRec& fax)
{
    return NumberedName(fax, "FAX");
}

// The prefix is the month and day: on 7 March the first fax is 03070001.FXI, and the numbers start
// again the next day.
std::string MonthDayFaxName(const TFaxRec& fax)
{
    TDate d = DecodeDate(Today());
    char md[8];
    std::snprintf(md, sizeof md, "%02d%02d", d.Month, d.Day);
    return NumberedName(fax, md);
}

// --- progress -----------------------------------------------------------------------------

TFaxProgress GetFaxProgress(const TFaxRec& fax, uint16_t filePageCount, long outputWaiting)
{
    const TFaxSessionData& s = *fax.Session;
    TFaxProgress p;
    if (s.Sending) {
        p.TotalPages = filePageCount;
        p.Page = s.SendingCover ? 0 : uint16_t(s.CurrentPage);
        long waiting = outputWaiting <= 1 ? 0 : outputWaiting;
        // Bytes handed over less those still queued: 5000 handed over with 1200 waiting gives
        // 3800. The queue may hold more than this page's bytes, hence the floor of 0 below.
        long done = long(s.PageBytes) - waiting;
        p.BytesDone = int32_t(done < 0 ? 0 : done);
        p.PageLength = uint32_t(s.PageLength);
    } else {
        p.Page = uint16_t(s.CurrentPage);
        p.BytesDone = s.PageBytes;
    }
    return p;
}

}  // namespace vl

// --- preparation of the modem (Class detection and set-up) ---------------------------

namespace vl {

namespace {

// Asks the modem only when no class has been settled; a fixed one is taken as it is. Class 2 and
// 2.0 differ in their command names, so those are chosen here, before any command uses them.
bool DetectClass(IFaxModemLine& line, TFaxRec& fax)
{
    TFaxSessionData& s = *fax.Session;
    TFaxModemData& m = *fax.Modem;
    if (s.FaxClass == fcUnknown || s.FaxClass == fcDetect)
        s.FaxClass = SetOrDetectFaxClass(line, m, fcDetect);
    if (s.FaxClass == fcUnknown)
        return false;
    if (s.FaxClass == fcClass2)
        m.Names = Class2CommandNames(false);
    else if (s.FaxClass == fcClass2_0)
        m.Names = Class2CommandNames(true);
    return true;
}

// Sends the set-up strings once for this modem data, the configured one before the general one.
bool InitStrings(IFaxModemLine& line, TFaxModemData& m)
{
    if (m.ModemInitialized)
        return true;
    std::string info;
    if (!m.ModemInit.empty() && !SetUpCommandWait(line, m, m.ModemInit, info))
        return false;
    if (!SetUpCommandWait(line, m, m.InitString, info))
        return false;
    // Set only after both strings were accepted, so a failed set-up starts from the first string
    // next time.
    m.ModemInitialized = true;
    return true;
}

// Keeps the line marked busy during set-up and restores the earlier setting on every way out,
// early returns included. Input left over is read away first, so a late answer to a set-up command
// is not taken for the session's own.
struct Held {
    IFaxModemLine& line;
    bool old;
    explicit Held(IFaxModemLine& l) : line(l), old(l.SetDispatchBusy(true)) {}
    ~Held()
    {
        uint8_t buf[256];
        while (line.GetInput(buf, sizeof buf, 0) > 0) {
        }
        line.SetDispatchBusy(old);
    }
};

}  // namespace

// Returns 0 or kErrFaxInitError, for PrepareTransmitEnd to act on. Only Class 1 needs the modem's
// modulations, as there the program itself runs the training.
int32_t PrepareTransmitModem(IFaxModemLine& line, TFaxRec& fax)
{
    Held held(line);
    TFaxModemData& m = *fax.Modem;
    if (!DetectClass(line, fax) || !InitStrings(line, m))
        return kErrFaxInitError;
    if (fax.Session->FaxClass == fcClass1)
        QueryClass1Modulations(line, m, true);
    return 0;
}

int32_t PrepareReceiveModem(IFaxModemLine& line, TFaxRec& fax)
{
    Held held(line);
    TFaxSessionData& s = *fax.Session;
    TFaxModemData& m = *fax.Modem;
    if (!DetectClass(line, fax) || !InitStrings(line, m))
        return kErrFaxInitError;
    std::string info;
    if (s.FaxClass == fcClass1) {
        if (m.Names.ClassCommand.empty())
            m.Names.ClassCommand = "AT+FCLASS=1";
        if (!SetUpCommandWait(line, m, m.Names.ClassCommand, info))
            return kErrFaxInitError;
        QueryClass1Modulations(line, m, false);
        // Steps down from the modem's best modulation until its rate is within DesiredBPS: from
        // 14400 with 9600 wanted, it goes on until the rate is 9600 or less. It stops at kMod2400
        // or when no lower one is left, even if the rate is still above the wish.
        while (m.Modulation.Index > kMod2400 && ModulationBitRate(m.Modulation.Index) > m.DesiredBPS)
            if (!NextLowerModulation(m.LocalModems, m.LocalModems, m.Modulation))
                break;
        m.BitRate = ModulationBitRate(m.Modulation.Index);
        return 0;
    }
    // Sent in this order, the class command first, because the commands after it belong to the
    // class it selects. The first one refused ends the preparation.
    const std::string commands[] = {
        m.Names.ClassCommand,
        "AT+FCR=1",
        m.Names.LocalIdCommand + "=\"" + SafeStationId(s.StationID) + "\"",
        std::string("AT+FAA=") + (m.FaxAndData == '1' ? '1' : '0'),
    };
    for (const std::string& c : commands)
        if (!SetUpCommandWait(line, m, c, info))
            return kErrFaxInitError;
    return 0;
}

}  // namespace vl
