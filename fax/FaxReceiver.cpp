#include "fax/FaxReceiver.h"

#include "comm/ResultCodes.h"
#include "comm/TickTimer.h"
#include "fax/FaxClass1Frames.h"
#include "fax/FaxModemLine.h"
#include "fax/FaxTrace.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vl {

namespace {

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct Response {
    bool Frame = false;
    std::string Text;
    bool Is(const char* s) const { return !Frame && Text == s; }
    bool Starts(const std::string& s) const { return !Frame && !s.empty() && Text.compare(0, s.size(), s) == 0; }
    bool Has(const char* s) const { return !Frame && *s && Text.find(s) != std::string::npos; }
};

enum class Event { None, Data, Timeout, Other };

// A Class 2 or 2.0 modem whose call is lost in mid-page may end the page data
// with its hang-up report (CR LF "+FHNG:" or "+FHS:" and the code) where DLE
// ETX belongs. The bytes at the end of the data that may be that report:
// how many, where the report line starts, and whether it is whole.
struct TReportTail {
    size_t Held = 0;
    size_t At = std::string::npos;
    bool Whole = false;
};

TReportTail HangUpReportTail(const std::string& raw, const std::string& word)
{
    TReportTail t;
    if (word.empty())
        return t;
    const std::string marker = "\r\n+" + word;
    const size_t at = raw.rfind(marker);
    if (at != std::string::npos) {
        bool text = true;
        for (size_t i = at; i < raw.size() && text; ++i) {
            const unsigned char c = static_cast<unsigned char>(raw[i]);
            text = c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F);
        }
        if (text) {
            t.Held = raw.size() - at;
            t.At = at;
            t.Whole = raw.find('\r', at + marker.size()) != std::string::npos;
            return t;
        }
    }
    // The start of one, cut by the read.
    for (size_t k = std::min(marker.size() - 1, raw.size()); k > 0; --k) {
        if (raw.compare(raw.size() - k, k, marker, 0, k) == 0) {
            t.Held = k;
            break;
        }
    }
    return t;
}

// How long page data may stop after what reads as a hang-up report before it
// is taken for one: a call that goes on sends its data without a pause.
constexpr int32_t kReportQuietTicks = 18;  // 1 s

bool IsClass1ControlState(TFaxReceiverState st);

// The Class 2 and 2.0 waits for what the modem makes of the caller: its
// identity and the session's parameters up to the modem's OK, then the page's
// CONNECT (after the call's start, or after a page). The modem may report the
// caller again and again; the wait is timed from its start, not from its last
// line.
bool IsClass2CallerWait(TFaxReceiverState st)
{
    return st == rf2GtSndID || st == rf2GtCnnct;
}

class Receiver {
public:
    explicit Receiver(TFaxReceiverRec& f) : f_(f), s_(*f.Session), m_(*f.Modem), d_(*f.Session->Dispatcher), line_(d_) {}
    void Step(uint32_t msg, uint32_t wParam);
    void Cancel();

private:
    using State = TFaxReceiverState;
    State St() const { return State(f_.State.load()); }
    void Go(State st)
    {
        TraceState(d_.DispatchLog(), ReceiverStateName(f_.State.load()), ReceiverStateName(st));
        f_.State = st;
    }
    bool Class1() const { return s_.FaxClass == fcClass1; }
    bool DialogueTimed() const { return f_.DialogueEnds != std::chrono::steady_clock::time_point{}; }
    void TimeDialogue() { f_.DialogueEnds = std::chrono::steady_clock::now() + kDialogueLimit; }
    void UntimeDialogue() { f_.DialogueEnds = {}; }
    bool DialogueOver();
    void RateNamed();
    bool Class20() const { return s_.FaxClass == fcClass2_0; }
    void Timer(int32_t ticks)
    {
        // No wait of the dialogue between pages outlasts it.
        if (DialogueTimed()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                f_.DialogueEnds - std::chrono::steady_clock::now());
            ticks = int32_t(std::min<int64_t>(ticks, left.count() * 182 / 10000 + 1));
        }
        if (s_.ProtocolTimer > 0)
            d_.SetTimerTrigger(s_.ProtocolTimer, ticks < 1 ? 1 : ticks, true);
    }
    void Disarm()
    {
        if (s_.ProtocolTimer > 0)
            d_.SetTimerTrigger(s_.ProtocolTimer, 0, false);
    }
    void ResetResponse() { Timer(m_.ResponseTicks); }
    void Command(const std::string& c, int delayMs = 100)
    {
        m_.LastCommand = c;
        m_.LastCommandAnswered = true;
        SendModemCommand(line_, c, delayMs);
    }
    void Class1Command(const std::string& c) { Command(c, 40); }
    void Fail(int32_t code)
    {
        // A set-up (or re-arm) the modem refuses or does not answer is not
        // tried again here: the session ends, and its owner judges the modem.
        switch (St()) {
        case rf1Init1: case rf2Init1: case rf2Init1A: case rf2Init1B: case rf2Init2: case rf2Init3:
            m_.SetUpFailed = true;
            break;
        default:
            break;
        }
        NotifyFaxError(f_, code);
        Go(rfAbort);
    }
    void Status(int32_t progress)
    {
        s_.Progress = progress;
        m_.ReportNow = true;
    }
    void FirstStatus()
    {
        if (!f_.FirstStatusSent) {
            f_.FirstStatusSent = true;
            NotifyFaxStatus(f_, true, false);
        }
    }
    void LastStatus()
    {
        NotifyFaxStatus(f_, false, true);
        f_.FirstStatusSent = false;
    }

    void Pull();
    bool InputWaiting();
    bool NextResponse(Response& r);
    bool NoCarrierEndsCall(State st) const;
    bool CarrierDropped();
    bool WaitsForModem(State st) const;
    bool Continues(State st, bool inputWaiting) const;
    void Action(Event ev, const Response& r);

    bool CreateReceivedFaxFile();
    bool AcceptCall();
    void CloseFile(TFaxLogCode code);
    bool CollectPageData();
    bool PageEndedByHangUpReport();
    bool PageRunsTooSlow(const std::string& data, const TReportTail& tail);
    void AbortReceive();
    void ListenAgain(int32_t failCode);
    void AskRepeat();
    bool AnswerPostPage();
    void Heard();
    bool TryAgain();
    void SendCsiDisAgain();
    void TakeTraining();
    int32_t FinishReceivedPage();

    TFaxReceiverRec& f_;
    TFaxSessionData& s_;
    TFaxModemData& m_;
    TTelBaseDispatcher& d_;
    TDispatcherModemLine line_;
    // The session was ended by this step: its owner may start the next one
    // (and set its start state) at once, so this step looks at no state again.
    bool finished_ = false;
};

void Receiver::Pull()
{
    PullModemInput(d_, f_.RawInput);
}

bool Receiver::InputWaiting()
{
    Pull();
    return f_.RawInput.size() > f_.ReportHeld || f_.Reader.HasItem();
}

bool Receiver::NextResponse(Response& r)
{
    TFaxResponseReader::Item item;
    if (!f_.Reader.TakeOneFrom(f_.RawInput, item))
        return false;
    r = Response{};
    r.Text = item.text;
    State st = St();
    if (item.kind == TFaxResponseReader::Item::Kind::Frame) {
        TraceFrame(d_.DispatchLog(), TDispatchLog::Dir::Rx, item.text);
        r.Frame = true;
        // Acted on at the modem's verdict on it, the line that follows.
        f_.HeldFrame = item.text;
        f_.FrameHeld = true;
        return true;
    }
    if (TDispatchLog* log = d_.DispatchLog())
        log->Line(TDispatchLog::Dir::Rx, r.Text);
    if (f_.FrameHeld) {
        f_.FrameHeld = false;
        std::string frame = std::move(f_.HeldFrame);
        f_.HeldFrame.clear();
        if (r.Text == "ERROR") {
            m_.LastFrameFinal = false;
            m_.LastFCF = 0;
        } else {
            Heard();
            f_.FramePending = true;
            TFrameOutcome o = ProcessHdlcFrame(f_, frame);
            if (o.Kind == kFcfDCN && st == rf1WaitDCN) {
                s_.ErrorCode = 0;  // the normal end of the call
            } else if (o.Code != 0) {
                // The far machine's DCN in mid-call ends the call as the
                // protocol's failure; a cancel is the user's alone.
                Fail(o.Code == kErrCancelRequested ? kErrFaxSessionError : o.Code);
                return true;
            } else if (o.Retrain) {
                Sleep(200);
                Class1Command("AT+FRH=3");
                Go(rf1CollFrms);
                r.Text.clear();
                return true;
            }
        }
    }
    // In Class 1, ERROR in the call's control states is a frame the line
    // damaged, or a command refused while the line carries something else:
    // the state asks for a repeat or listens again.
    if ((r.Text == "ERROR" || r.Text == "+FCERROR") && Class1() && IsClass1ControlState(st)) {
        // the state's own action
    } else if (r.Text == "ERROR") {
        Fail(kErrFaxBadModemResult);
    } else if (!m_.Names.HangupResponse.empty() && r.Text.find(m_.Names.HangupResponse) != std::string::npos &&
               st != rf2GetFHNG) {
        m_.HangupCode = ParseHangupCode(r.Text);
        Fail(kErrFaxSessionError);
    } else if (r.Text == "NO CARRIER" && NoCarrierEndsCall(st)) {
        // The caller hung up: the call is over at once.
        Fail(kErrAbortNoCarrier);
    } else if (r.Text == "RING" && Class1() && IsClass1ControlState(st) && st != rf1SendCSI) {
        // The line rings in the middle of a call: its caller is gone, and
        // the next one waits to be answered. (A ring that crossed our
        // answer is the call's own.)
        Fail(kErrAbortNoCarrier);
    }
    return true;
}

// The states of a call where "NO CARRIER" can only mean that the caller is
// gone: the modem sends (frames), or a Class 2 or 2.0 call is connected. At
// the end of training or page data it is the carrier's normal end, and while
// a Class 1 modem listens for frames it may say so of a carrier that ended
// without one (noise).
bool Receiver::NoCarrierEndsCall(State st) const
{
    switch (st) {
    case rf1SendCSI: case rf1SendDIS: case rf1SendCFR: case rf1SendMCF:
    case rf2ValCnnct: case rf2GtSndID: case rf2GtCnnct: case rf2GtPgRslt:
        return true;
    default:
        return false;
    }
}

// The Class 1 states of the call's control dialogue, after the answer
// (page data aside).
bool IsClass1ControlState(TFaxReceiverState st)
{
    switch (st) {
    case rf1SendCSI: case rf1SendDIS: case rf1CollFrms: case rf1StrtTrn: case rf1Retrain: case rf1FinTrn:
    case rf1SendCFR: case rf1WtPgCnnct: case rf1FinPage: case rf1WaitEOP: case rf1SendMCF: case rf1WaitDCN:
    case rf1WtHngp: case rf1CollRtry2:
        return true;
    default:
        return false;
    }
}

// A Class 2 or 2.0 modem with a carrier line (DCD) holds it on while its call
// is connected: once seen on in the call, its drop with nothing left to read
// is the caller's hang-up. (A Class 1 modem turns it with each carrier, a
// pseudo-terminal shows it always on, and the call's normal end drops it
// after the hang-up report.)
bool Receiver::CarrierDropped()
{
    bool inCall = false;
    switch (St()) {
    case rf2GtSndID: case rf2GtCnnct: case rfStartPage: case rfGtPgDta: case rf2GtPgRslt:
        inCall = !Class1();
        break;
    default:
        break;
    }
    const bool carrierOn = inCall && d_.CarrierDetected();
    return CarrierLineDropped(inCall, carrierOn, inCall && !carrierOn && f_.CarrierSeen && InputWaiting(), f_.CarrierSeen);
}

bool Receiver::WaitsForModem(State st) const
{
    switch (st) {
    case rf1Init1: case rf2Init1: case rf2Init1A: case rf2Init1B: case rf2Init2: case rf2Init3: case rfWaiting:
    case rf1SendCSI: case rf1SendDIS: case rf1CollFrms: case rf1CollRtry2: case rf1StrtTrn: case rf1Retrain:
    case rf1FinTrn:
    case rf1SendCFR: case rf1WtPgCnnct: case rf2ValCnnct: case rf2GtSndID: case rf2GtCnnct: case rf1FinPage:
    case rf1WaitEOP: case rf1SendMCF: case rf1WaitDCN: case rf1WtHngp: case rf2GtPgRslt: case rf2GetFHNG:
        return true;
    default:
        return false;
    }
}

bool Receiver::Continues(State st, bool inputWaiting) const
{
    switch (st) {
    case rfNone:
    case rfDone:
        return false;
    case rfInit: case rfAnswer: case rf1CollRtry1: case rfStartPage: case rf1WritePage:
    case rfComplete: case rfAbort: case rf1Timeout:
        return true;
    case rf1CollTrn:
    case rfGtPgDta:
        return inputWaiting;
    default:
        return inputWaiting;
    }
}

// The dialogue between pages ran past its limit: a caller that only repeats
// itself (or a modem that only says it hears something) is given up. After
// the last page was confirmed the fax is whole: the call completes.
bool Receiver::DialogueOver()
{
    const State st = St();
    if (!DialogueTimed() || std::chrono::steady_clock::now() < f_.DialogueEnds)
        return false;
    if (!(IsClass1ControlState(st) || st == rf1CollTrn || st == rf1CollRtry1 || IsClass2CallerWait(st)) ||
        st == rf1WtHngp)
        return false;
    UntimeDialogue();
    if (st == rf1WaitDCN) {
        Go(rfComplete);
    } else {
        m_.ReportNow = true;
        Fail(kErrFatalTimeout);
    }
    return true;
}

void Receiver::Cancel()
{
    f_.CancelRequested = true;
    if (s_.ProtocolTimer > 0)
        d_.SetTimerTrigger(s_.ProtocolTimer, 1, true);
}

void Receiver::Step(uint32_t msg, uint32_t wParam)
{
    int32_t handle = msg == TriggerMsgAvail ? 0 : int32_t(wParam);
    if (handle != 0 && handle != s_.ProtocolTimer && handle != s_.StatusTimer && handle != s_.OutFreeTrigger &&
        handle != s_.OutUsedTrigger)
        return;
    if (St() == rfDone || St() == rfNone)
        return;
    f_.CancelCall = false;
    Pull();
    Event ev = Event::Other;
    if (msg == TriggerMsgAvail || msg == TriggerMsgData)
        ev = Event::Data;
    else if (handle == s_.ProtocolTimer)
        ev = Event::Timeout;
    for (int pass = 0; pass < 100000; ++pass) {
        Response r;
        bool skip = false;
        if (f_.CancelRequested.exchange(false)) {
            f_.CancelCall = true;
            s_.Progress = kFaxUserAbort;
            s_.ErrorCode = kErrCancelRequested;
            NotifyFaxStatus(f_, false, false);
            Go(rfAbort);
        } else if (d_.Device().HungUp() && St() != rfAbort) {
            // The line is gone (the modem was unplugged or closed): no call
            // can come any more, so the session ends instead of waiting.
            f_.CancelCall = true;
            Fail(kErrAbortNoCarrier);
        } else if (St() != rfAbort && d_.TakeTransmitFailure()) {
            // The line refused bytes and they are lost: no call can go on.
            f_.CancelCall = true;
            Fail(kErrPutBlockFail);
        } else if (St() != rfAbort && CarrierDropped()) {
            Fail(kErrAbortNoCarrier);
        } else if (DialogueOver()) {
            // ended (or completed) by the dialogue's limit
        } else if (FaxStatusPacing(f_, msg, handle)) {
            skip = true;
        } else {
            State st = St();
            if (WaitsForModem(st)) {
                if (ev == Event::Timeout) {
                    if (st == rf1SendCSI) {
                        if (m_.RetryCount != 0)
                            Go(rf1CollRtry1);
                        else
                            Fail(kErrFatalTimeout);
                    } else if (st == rf1CollFrms) {
                        Go(rf1CollRtry1);
                    } else if (st == rf1CollRtry2) {
                        SendCsiDisAgain();
                    } else if (st == rf1WtPgCnnct || st == rf1WaitEOP) {
                        // Nothing came after our answer (it may not have been
                        // heard) or after the page: listen for the sender's
                        // repeated command. After a page that came, a caller
                        // unheard for T2 since is gone (one whose page carrier
                        // was missed may still be sending it).
                        AbortReceive();
                        if (st == rf1WaitEOP &&
                            f_.PostPage.OnPostPage(std::chrono::steady_clock::now(), 0) ==
                                TPostPageState::Reply::ByQuality &&
                            std::chrono::steady_clock::now() - f_.LastHeard >= kCallerUnheardLimit) {
                            m_.ReportNow = true;
                            Fail(kErrAbortNoCarrier);
                        } else {
                            ListenAgain(kErrFatalTimeout);
                        }
                    } else if (st == rf1WaitDCN) {
                        Go(rfComplete);
                    } else if (st != rfWaiting) {
                        Fail(kErrFatalTimeout);
                    }
                    ev = Event::Other;
                } else if (ev == Event::Data) {
                    if (!NextResponse(r))
                        return;
                    // Rings while the modem is set up count too.
                    if (r.Is("RING") && (st == rf1Init1 || (st >= rf2Init1 && st <= rf2Init3))) {
                        m_.RingCount += 1;
                        skip = true;
                    }
                } else {
                    return;
                }
            }
        }
        State before = St();
        if (!skip && (before == rfAbort || !WaitsForModem(before) || r.Frame || !r.Text.empty()))
            Action(ev, r);
        if (finished_)
            return;
        handle = 0;
        msg = 0;
        bool waiting = InputWaiting();
        if (!Continues(St(), waiting))
            return;
        ev = waiting ? Event::Data : Event::None;
    }
}

// --- files ------------------------------------------------------------------------------

bool Receiver::CreateReceivedFaxFile()
{
    s_.CurrentPage = 1;
    s_.FaxFileName.clear();
    f_.PagesInFile = 0;
    f_.NotStored = 0;
    f_.NotStoredErrno = 0;
    NotifyFaxName(f_);
    int32_t rc = s_.FaxFileName.empty() ? kErrFileNotFound : f_.File.Create(s_.FaxFileName, s_.RemoteID);
    if (rc != 0) {
        s_.ErrorCode = rc;
        NotifyFaxError(f_, rc);
        return false;
    }
    f_.PagesInFile = 0;
    f_.CutPageKept = false;
    f_.CallFile = s_.FaxFileName;
    return true;
}

// The file is completed as far as it got and closed; the session forgets it,
// so that nothing later finishes or reports it again. A file the disk would
// not take (or not even create) holds a fax that was not stored: one without
// a page goes, and the failure is kept for the component (NotStored) before
// the log tells of it. A call cut before its first page leaves no empty file
// either. A file kept with pages is one of the call's faxes (StoredFiles).
void Receiver::CloseFile(TFaxLogCode code)
{
    if (!f_.File.IsOpen() && f_.File.StoreError() == 0)
        return;
    // Why the fax came in part goes into the file as it is closed: the disk
    // that refused the rest, the call cut short, or a page asked for again
    // (RTN) that never came again (it lacks it, or holds only its spoilt
    // copy), or one missed outright that may not have come again.
    TFaxInPart why = TFaxInPart::Whole;
    if (f_.File.StoreError() != 0)
        why = FaxInPartOf(0, f_.File.StoreError(), f_.File.StoreErrno(), 0);
    else if (f_.PostPage.FaxLacksPage())
        why = TFaxInPart::PageMissing;
    else if (f_.PostPage.FaxMayLackPage())
        why = TFaxInPart::PageMayBeMissing;
    else if (f_.CutPageKept)
        why = TFaxInPart::PageCutShort;
    else if (code == lfaxReceiveFail)
        why = FaxInPartOf(s_.ErrorCode, 0, 0, m_.HangupCode);
    int32_t rc = f_.File.IsOpen() ? f_.File.Close(s_.RemoteID, why) : 0;
    if (rc != 0 && code == lfaxReceiveOk)
        NotifyFaxError(f_, rc);
    if (const int32_t failure = f_.File.StoreError()) {
        if (f_.PagesInFile == 0)
            f_.File.Remove();
        f_.NotStoredErrno = f_.File.StoreErrno();
        f_.File.ForgetError();
        f_.NotStored = failure;
    } else if (code == lfaxReceiveFail && f_.File.Pages() == 0) {
        f_.File.Remove();
    }
    if (f_.File.Kept() && f_.File.Pages() > 0) {
        f_.StoredFiles.push_back(f_.File.Name());
    } else if (f_.CallFile == f_.File.Name())  // gone: the call's fax is what it kept before, if anything
        f_.CallFile = f_.StoredFiles.empty() ? std::string() : f_.StoredFiles.back();
    NotifyFaxLog(f_, code);
    s_.FaxFileName.clear();
}

// A Class 1 receive the modem is still in: any character ends it.
void Receiver::AbortReceive()
{
    if (TDispatchLog* log = d_.DispatchLog())
        log->Line(TDispatchLog::Dir::Tx, " ");
    line_.PutOutput(" ");
    Sleep(100);
}

// Listens for the sender's next command frames: the command repeated when our
// answer was not heard, or when its own was lost. A few times at most.
void Receiver::ListenAgain(int32_t failCode)
{
    f_.Repeats += 1;
    if (f_.Repeats > kMaxReceiveRepeats) {
        m_.ReportNow = true;
        Fail(failCode);
        return;
    }
    f_.FrameHeld = false;
    Class1Command("AT+FRH=3");
    Timer(kListenTicks);
    Go(St() == rf1WaitEOP || (St() == rf1WtPgCnnct && f_.PostPage.LastAnswer() != 0) ? rf1WaitEOP : rf1CollFrms);
}

// The caller was heard: a frame that passed its check, or page data.
void Receiver::Heard()
{
    f_.LastHeard = std::chrono::steady_clock::now();
    f_.Refusals = 0;
}

// One more try after the modem refused a command or ended a listen at once.
// False, with the call ended as the caller's, when the tries in a row are
// spent or the caller has not been heard for too long: a line gone dead
// answers every command at once, and would be tried without end.
bool Receiver::TryAgain()
{
    f_.Refusals += 1;
    if (f_.Refusals <= kMaxModemRefusals && std::chrono::steady_clock::now() - f_.LastHeard < kCallerUnheardLimit)
        return true;
    m_.ReportNow = true;
    Fail(kErrAbortNoCarrier);
    return false;
}

// A command frame came damaged: CRP asks the sender for it again.
void Receiver::AskRepeat()
{
    f_.Repeats += 1;
    if (std::chrono::steady_clock::now() - f_.LastHeard >= kCallerUnheardLimit) {
        // Nothing but damage for long: the caller is gone.
        m_.ReportNow = true;
        Fail(kErrAbortNoCarrier);
        return;
    }
    if (f_.Repeats > kMaxReceiveRepeats) {
        m_.ReportNow = true;
        Fail(kErrTooManyErrors);
        return;
    }
    f_.FrameHeld = false;
    f_.CrpReturn = St();
    f_.AnswerFcf = kFcfCRP;
    Sleep(75);
    Class1Command("AT+FTH=3");
    ResetResponse();
    Go(rf1SendMCF);
}

// A post-page message that follows no page to judge: the sender repeats it
// (our answer went unheard) and our answer goes again, or it follows a page
// that never came in (its carrier was missed or spoilt) and the page is asked
// for again (RTN), never confirmed unseen. False for any other frame, and for
// a post-page message after a page that came (its quality answers it).
bool Receiver::AnswerPostPage()
{
    uint8_t k = uint8_t(m_.LastFCF & 0xFE);
    if (!(k == kFcfMPS || k == kFcfEOP || k == kFcfEOM))
        return false;
    const TPostPageState::Reply reply = f_.PostPage.OnPostPage(std::chrono::steady_clock::now(), k);
    if (reply == TPostPageState::Reply::ByQuality)
        return false;
    if (reply == TPostPageState::Reply::Repeat) {
        f_.Repeats += 1;
        if (f_.Repeats > kMaxReceiveRepeats) {
            m_.ReportNow = true;
            Fail(kErrTooManyErrors);
            return true;
        }
        f_.AnswerFcf = f_.PostPage.LastAnswer();
    } else {
        // A page missed, or one that may have been (the sender's repeat
        // cannot be told from a short page's message): asked for again.
        if (reply == TPostPageState::Reply::RepeatOrMissed)
            f_.PostPage.AnsweredRepeatOrMissed(k, std::chrono::steady_clock::now());
        else
            f_.PostPage.Answered(kFcfRTN, k);
        if (f_.PostPage.Misses() > kMaxReceiveRepeats) {
            // The page never comes through: what came is kept.
            m_.ReportNow = true;
            Fail(kErrTooManyErrors);
            return true;
        }
        m_.LastPageGood = false;
        Status(kFaxGettingPageEnd);
        f_.AnswerFcf = kFcfRTN;
    }
    m_.MorePages = k == kFcfMPS || k == kFcfEOM;
    f_.Eom = k == kFcfEOM;
    Sleep(75);
    Class1Command("AT+FTH=3");
    Go(rf1SendMCF);
    ResetResponse();
    return true;
}

// The CSI and DIS go again once the modem has answered the "AT" that ended
// its listen (or did not answer in time). The listen may have ended on its
// own as the "AT" went out, its CONNECT, frame and OK coming late: taken for
// the answer to AT+FTH=3, such a CONNECT would start the CSI before the
// modem's own and leave the DIS unsent, the modem sending flags until the
// caller gives up. What is left (the OK of the "AT") is dropped after a
// pause.
void Receiver::SendCsiDisAgain()
{
    Sleep(100);
    line_.FlushInput();
    f_.Reader.Reset();
    f_.RawInput.clear();
    f_.FrameHeld = false;
    f_.FramePending = false;
    Class1Command("AT+FTH=3");
    ResetResponse();
    Go(rf1SendCSI);
}

// A DCS came: its training follows.
void Receiver::TakeTraining()
{
    RateNamed();
    Class1Command("AT+FRM=" + m_.ModulationCode);
    Go(rf1StrtTrn);
    ResetResponse();
}

// The rate a DCS named: one lower than any named since the dialogue's limit
// was set (the page's own rate included) is the caller stepping down after a
// failed training, and starts the limit anew, as T.30 times each command's
// answer and not the whole fall-back; the same rate again, or a higher one,
// keeps the limit, so that no caller holds the line for ever (six rates at
// most to step through).
void Receiver::RateNamed()
{
    if (!DialogueTimed())
        return;
    if (f_.DialogueRate != 0 && m_.BitRate < f_.DialogueRate)
        TimeDialogue();
    if (f_.DialogueRate == 0 || m_.BitRate < f_.DialogueRate)
        f_.DialogueRate = m_.BitRate;
}

int32_t Receiver::FinishReceivedPage()
{
    int32_t rc = f_.File.FinishPage(s_.RemoteID);
    if (rc == 0)
        f_.PagesInFile += 1;
    return rc;
}

bool Receiver::AcceptCall()
{
    if (f_.Disposition != 3)
        return true;  // the call was taken already (pages after EOM or a new training)
    if (!NotifyFaxAccept(f_, s_.RemoteID)) {
        NotifyFaxError(f_, kErrFileRejected);
        m_.ReportNow = true;
        NotifyFaxLog(f_, lfaxReceiveSkip);
        Go(rfAbort);
        return false;
    }
    if (!CreateReceivedFaxFile()) {
        Go(rfAbort);
        return false;
    }
    NotifyFaxLog(f_, lfaxReceiveStart);
    f_.Disposition = 2;
    s_.CurrentPage = 0;
    return true;
}

// Page data up to its end (DLE ETX). True when the page has ended.
bool Receiver::CollectPageData()
{
    s_.ErrorCode = 0;
    f_.ReportHeld = 0;
    if (f_.RawInput.empty()) {
        ResetResponse();
        return false;
    }
    // What may be the modem's hang-up report stays out of the page until the
    // data after it (or its silence) tells.
    const TReportTail tail = Class1() ? TReportTail{} : HangUpReportTail(f_.RawInput, m_.Names.HangupResponse);
    std::string data;
    size_t used = 0;
    auto st = f_.PageReader.Feed(reinterpret_cast<const uint8_t*>(f_.RawInput.data()),
                                 f_.RawInput.size() - tail.Held, data, used);
    f_.RawInput.erase(0, used);
    if (st == TPageDataReader::State::More)
        f_.ReportHeld = tail.Held;
    if (used > 0)
        Heard();
    if (TDispatchLog* log = d_.DispatchLog()) {
        log->Data(TDispatchLog::Dir::Rx, used);
        if (st != TPageDataReader::State::More)
            log->EndData();
    }
    if (!data.empty()) {
        if (Class1())
            f_.PageRowPrint.Feed(data);
        if (Class1())
            f_.PageRows.Feed(data);
        int32_t rc = f_.File.AddData(data);
        if (rc != 0) {
            NotifyFaxError(f_, rc);
            return true;
        }
    }
    s_.PageBytes = int32_t(f_.PageReader.PageBytes());
    if (st == TPageDataReader::State::TooLong) {
        NotifyFaxError(f_, kErrFaxPageError);
        return true;
    }
    if (st == TPageDataReader::State::PageEnd)
        return true;
    if (!Class1() && PageRunsTooSlow(data, tail))
        return true;
    if (tail.Whole)
        Timer(kReportQuietTicks);
    else
        ResetResponse();
    return false;
}

// Class 2 and 2.0: the page's data have run slower than a line carries a
// page: the call ends as the caller's, what came of the page kept. A hang-up
// report inside the data since the page's last row was the modem's word that
// the caller is gone, and the call ends as the caller's hang-up.
bool Receiver::PageRunsTooSlow(const std::string& data, const TReportTail& tail)
{
    const auto now = f_.PageClock ? f_.PageClock() : std::chrono::steady_clock::now();
    f_.PagePace.Feed(data, now);
    if (tail.Whole && tail.Held <= f_.RawInput.size()) {
        f_.ReportInPage = true;
        std::string line = f_.RawInput.substr(f_.RawInput.size() - tail.Held + 2);
        line.erase(std::min(line.find('\r'), line.size()));
        f_.ReportInPageCode = ParseHangupCode(line);
        f_.ReportInPageRows = f_.PagePace.Rows();
    }
    if (!f_.PagePace.TooSlow(now))
        return false;
    if (f_.ReportInPage && f_.ReportInPageRows == f_.PagePace.Rows()) {
        m_.HangupCode = f_.ReportInPageCode;
        NotifyFaxError(f_, kErrFaxSessionError);
    } else {
        NotifyFaxError(f_, kErrFaxPageTooSlow);
    }
    return true;
}

// The page data stopped after a whole hang-up report: the call was lost in
// mid-page. What came of the page is kept (the report is not part of it).
bool Receiver::PageEndedByHangUpReport()
{
    if (Class1() || f_.ReportHeld == 0 || f_.ReportHeld > f_.RawInput.size())
        return false;
    const TReportTail tail = HangUpReportTail(f_.RawInput, m_.Names.HangupResponse);
    if (!tail.Whole || tail.Held != f_.ReportHeld)
        return false;
    std::string line = f_.RawInput.substr(tail.At + 2);
    line.erase(std::min(line.find('\r'), line.size()));
    if (TDispatchLog* log = d_.DispatchLog())
        log->Line(TDispatchLog::Dir::Rx, line);
    m_.HangupCode = ParseHangupCode(line);
    f_.RawInput.clear();
    f_.ReportHeld = 0;
    f_.Reader.Reset();
    m_.ReportNow = true;
    Fail(kErrFaxSessionError);
    return true;
}

// --- the states -------------------------------------------------------------------------

void Receiver::Action(Event ev, const Response& r)
{
    switch (St()) {
    case rfNone:
    case rfDone:
    case rf1Timeout:
        break;

    case rfInit:
        UntimeDialogue();
        m_.SetUpFailed = false;
        f_.RawInput.clear();
        f_.ReportHeld = 0;
        f_.Reader.Reset();
        f_.Disposition = 3;
        s_.CurrentPage = 0;
        m_.RingCount = 0;
        s_.PageBytes = 0;
        s_.RemoteID.clear();
        s_.PhoneNumber.clear();
        s_.FaxFileName.clear();
        m_.LastPageGood = false;
        f_.Eom = false;
        m_.RetryCount = 0;
        f_.TrainingsFailed = 0;
        if (f_.ConstantStatus)
            FirstStatus();
        if (s_.Options & foSoftwareFlow)
            d_.DisableSoftwareFlow();
        d_.SetModemLines(true, true);
        if (Class1() && m_.Names.ClassCommand.empty())
            m_.Names.ClassCommand = "AT+FCLASS=1";
        Command(m_.Names.ClassCommand);
        ResetResponse();
        Go(Class1() ? rf1Init1 : rf2Init1);
        break;

    case rf1Init1:
        if (r.Is("OK")) {
            SetFaxBaudMode(d_, m_, true);
            Disarm();
            Go(rfWaiting);
            Status(kFaxWaiting);
        } else {
            Fail(kErrFaxInitError);
        }
        break;
    case rf2Init1:
        if (r.Is("OK")) {
            SetFaxBaudMode(d_, m_, true);
            Command(Class2ReceiverCaps(m_.Names, m_.DesiredBPS, m_.DesiredECM));
            ResetResponse();
            Go(Class20() ? rf2Init1A : rf2Init3);
        } else {
            Fail(kErrFaxInitError);
        }
        break;
    case rf2Init1A:
        if (r.Is("OK")) {
            Command("AT+FLO=2");
            ResetResponse();
            Go(rf2Init1B);
        } else {
            Fail(kErrFaxInitError);
        }
        break;
    case rf2Init1B:
        if (r.Is("OK")) {
            Command("AT+FNR=1,1,1,0");
            ResetResponse();
            Go(rf2Init3);
        } else {
            Fail(kErrFaxInitError);
        }
        break;
    case rf2Init2:
        break;
    case rf2Init3:
        if (r.Is("OK")) {
            Go(rfWaiting);
            Disarm();
            Status(kFaxWaiting);
        } else {
            Fail(kErrFaxInitError);
        }
        break;

    case rfWaiting:
        if (r.Is("RING")) {
            m_.RingCount += 1;
            if (m_.RingCount >= m_.AnswerOnRing) {
                f_.Disposition = 3;
                FirstStatus();
                Go(rfAnswer);
                ResetResponse();
            }
        } else if (r.Has("NO C")) {
            Status(kFaxNoConnect);
        } else if (r.Starts("CONNECT")) {
            Fail(kErrFaxDataCall);
        } else if (r.Has("VOICE") || r.Has("VCON")) {
            Fail(kErrFaxVoiceCall);
        }
        break;
    case rfAnswer:
        if (TDispatchLog* log = d_.DispatchLog())
            log->CallStarts();
        f_.CallFile.clear();
        f_.StoredFiles.clear();
        f_.Repeats = 0;
        f_.PageRetries = 0;
        f_.PostPage.Reset();
        // The last call's hang-up report is not this one's.
        m_.HangupCode = 0;
        f_.CutFcf = 0;
        Heard();
        if (Class1())
            TimeDialogue();
        f_.DialogueRate = 0;
        f_.AnswerFcf = 0;
        f_.FrameHeld = false;
        f_.Disposition = 3;
        FirstStatus();
        f_.Reader.Reset();
        Command("ATA");
        Timer(m_.DialWait);
        Status(kFaxAnswering);
        Go(Class1() ? rf1SendCSI : rf2ValCnnct);
        break;

    // --- Class 1 ---
    case rf1SendCSI:
        if (r.Is("ERROR")) {
            // The answer itself refused is the modem's; a repeat of our
            // CSI and DIS refused is tried again.
            if (m_.RetryCount != 0)
                Go(rf1CollRtry1);
            else
                Fail(kErrFaxBadModemResult);
        } else if (r.Is("CONNECT")) {
            SendCsiFrame(line_, f_);
            Go(rf1SendDIS);
            ResetResponse();
        }
        break;
    case rf1SendDIS:
        if (r.Is("ERROR")) {
            Go(rf1CollRtry1);
        } else if (r.Is("CONNECT")) {
            SendDisDcsFrame(line_, f_, true);
            ResetResponse();
        } else if (r.Is("OK")) {
            Sleep(200);
            Sleep(200);
            Class1Command("AT+FRH=3");
            Timer(54);
            Go(rf1CollFrms);
        }
        break;
    case rf1CollFrms:
        if (r.Is("CONNECT")) {
            // A carrier (or what the modem takes for one): the frame tells.
            ResetResponse();
        } else if (r.Is("ERROR") || r.Is("+FCERROR") || r.Is("NO CARRIER")) {
            // A frame damaged on the line (NO CARRIER: so damaged that no
            // frame was found in the carrier). Before a DCS (a TSI) the DCS
            // follows at once; after one the training does, and the sender
            // hears nothing until it ends and then repeats its DCS when no
            // answer comes. Either way: listen again (a CRP would go out
            // over the sender's own transmission).
            f_.Repeats += 1;
            if (f_.Repeats > 2 * kMaxReceiveRepeats) {
                m_.ReportNow = true;
                Fail(kErrTooManyErrors);
                break;
            }
            Class1Command("AT+FRH=3");
            Timer(kListenTicks);
        } else if (r.Is("OK")) {
            bool framed = f_.FramePending;
            f_.FramePending = false;
            if (!framed) {
                // The end of a carrier without a frame (the training of a
                // DCS that came damaged): the frames come next.
                if (!TryAgain())
                    break;
                Class1Command("AT+FRH=3");
                ResetResponse();
            } else if (m_.LastFrameFinal && AnswerPostPage()) {
                // a post-page message our answer did not reach, or one for a
                // page that never came in
            } else if (m_.LastFrameFinal && (m_.LastFCF & 0xFE) == kFcfDCS) {
                f_.Repeats = 0;
                if (s_.Options & foSoftwareFlow)
                    d_.EnableSoftwareFlow(6144, 2048, kSwfReceive);
                TakeTraining();
                m_.RetryCount = 0;
            } else {
                Class1Command("AT+FRH=3");
                ResetResponse();
                m_.RetryCount = 0;
            }
        }
        break;
    case rf1CollRtry1:
        m_.RetryCount += 1;
        if (m_.RetryCount > 3) {
            Fail(kErrFaxNoCarrier);
            break;
        }
        // The "AT" ends a listen the modem may still be in.
        f_.FrameHeld = false;
        Command("AT");
        ResetResponse();
        Go(rf1CollRtry2);
        break;
    case rf1CollRtry2:
        // Whatever the listen given up still sent comes before the answer to
        // the "AT": all of it up to an OK is dropped.
        if (r.Is("OK") || r.Is("ERROR"))
            SendCsiDisAgain();
        break;
    case rf1StrtTrn:
        if (r.Is("ERROR") || r.Is("+FCERROR")) {
            // Frames again instead of the training: the DCS is repeated.
            Class1Command("AT+FRH=3");
            ResetResponse();
            Go(rf1CollFrms);
        } else if (r.Is("CONNECT")) {
            Go(rf1CollTrn);
            s_.PageBytes = 0;
            f_.Tcf = TTrainingCheck{};
            ResetResponse();
        }
        break;
    case rf1CollTrn: {
        if (ev == Event::Timeout) {
            Go(rfAbort);
            break;
        }
        // Training bytes up to DLE ETX; what follows is the modem's reply.
        size_t i = 0;
        while (i < f_.RawInput.size() && !f_.Tcf.Done()) {
            f_.Tcf.Feed(reinterpret_cast<const uint8_t*>(f_.RawInput.data() + i), 1);
            ++i;
        }
        if (TDispatchLog* log = d_.DispatchLog())
            log->Data(TDispatchLog::Dir::Rx, i);
        f_.RawInput.erase(0, i);
        if (!f_.Tcf.Done())
            break;
        if (f_.Tcf.Good()) {
            Go(rf1FinTrn);
            ResetResponse();
        } else {
            f_.TrainingsFailed += 1;
            Class1Command("AT+FTH=3");
            Go(rf1Retrain);
            ResetResponse();
        }
        break;
    }
    case rf1Retrain:
        if (r.Is("ERROR")) {
            Class1Command("AT+FRH=3");
            Go(rf1CollFrms);
            ResetResponse();
        } else if (r.Is("CONNECT")) {
            SendShortFrame(line_, kFcfFTT, true);
            if (m_.ModulationCode == "24") {
                Fail(kErrFaxTrainError);
                break;
            }
            ResetResponse();
        } else if (r.Is("OK")) {
            Class1Command("AT+FRH=3");
            Go(rf1CollFrms);
            ResetResponse();
        } else if (r.Has("RRIER")) {
            ResetResponse();  // the end of the training carrier
        }
        break;
    case rf1FinTrn:
        if (r.Has("RRIER") || r.Is("ERROR")) {
            if (s_.Options & foSoftwareFlow)
                d_.DisableSoftwareFlow();
            Sleep(20);
            Class1Command("AT+FTH=3");
            Go(rf1SendCFR);
            ResetResponse();
        }
        break;
    case rf1SendCFR:
        if (r.Is("CONNECT")) {
            if (s_.Options & foSoftwareFlow)
                d_.EnableSoftwareFlow(6144, 2048, kSwfReceive);
            SendShortFrame(line_, kFcfCFR, true);
            ResetResponse();
        } else if (r.Is("OK")) {
            Class1Command("AT+FRM=" + ModulationShortCode(m_.Modulation));
            Go(rf1WtPgCnnct);
            // The page follows the CFR; a sender that did not hear it
            // repeats its DCS, which the modem tells (+FCERROR).
            ResetResponse();
            f_.PostPage.AwaitingPage();
            AcceptCall();
        } else if (r.Is("ERROR")) {
            if (!TryAgain())
                break;
            Sleep(100);
            Class1Command("AT+FTH=3");
            ResetResponse();
        }
        break;
    case rf1WtPgCnnct:
        if (r.Is("ERROR") || r.Is("+FCERROR")) {
            // Frames instead of the page: the command our answer did not
            // reach comes again.
            f_.FrameHeld = false;
            Class1Command("AT+FRH=3");
            Timer(kListenTicks);
            Go(f_.PostPage.LastAnswer() != 0 ? rf1WaitEOP : rf1CollFrms);
        } else if (r.Is("CONNECT")) {
            f_.PostPage.PageCame();
            f_.Repeats = 0;
            Go(rfStartPage);
            Status(kFaxSessionParams);
        }
        break;

    // --- Class 2 and 2.0 before the pages ---
    case rf2ValCnnct:
        if (r.Starts(m_.Names.ConnectResponse)) {
            TimeDialogue();
            ResetResponse();
            Status(kFaxIncoming);
            Go(rf2GtSndID);
        }
        break;
    case rf2GtSndID:
    case rf2GtCnnct:
        if (St() == rf2GtSndID && r.Starts(m_.Names.RemoteTsiResponse)) {
            ResetResponse();
            s_.RemoteID = ExtractStationID(CleanResponse(r.Text));
            if (!NotifyFaxAccept(f_, s_.RemoteID)) {
                Command("AT+FKS");
                NotifyFaxError(f_, kErrFileRejected);
                NotifyFaxLog(f_, lfaxReceiveSkip);
                Go(rfAbort);
                break;
            }
            if (f_.Disposition == 3) {
                if (!CreateReceivedFaxFile()) {
                    Go(rfAbort);
                    break;
                }
                NotifyFaxLog(f_, lfaxReceiveStart);
                f_.Disposition = 2;
                s_.CurrentPage = 0;
            }
            Status(kFaxGotRemoteID);
        } else if (r.Starts(m_.Names.SessionParamsResponse)) {
            ResetResponse();
            TClass2Params p = DecodeClass2Capabilities(CleanResponse(r.Text));
            if (p.Valid)
                ApplyClass2Params(m_, p);
            Status(kFaxSessionParams);
        } else if (St() == rf2GtSndID && r.Is("OK")) {
            Command("AT+FDR");
            m_.ReportNow = true;
            Go(rf2GtCnnct);
            TimeDialogue();
            ResetResponse();
        } else if (St() == rf2GtCnnct && r.Is("CONNECT")) {
            if (s_.Options & foSoftwareFlow)
                d_.EnableSoftwareFlow(6144, 2048, kSwfReceive);
            Go(rfStartPage);
        }
        break;

    // --- pages ---
    case rfStartPage: {
        UntimeDialogue();  // a page lasts as long as its data (its size is capped)
        s_.CurrentPage += 1;
        if (f_.Disposition == 3 || !f_.File.IsOpen()) {
            CloseFile(lfaxReceiveOk);
            if (!CreateReceivedFaxFile()) {
                Go(rfAbort);
                break;
            }
            NotifyFaxLog(f_, lfaxReceiveStart);
            s_.CurrentPage = 1;
        }
        f_.Disposition = 2;
        int32_t rc = f_.File.StartPage(m_.Fine, m_.Wide);
        if (rc != 0) {
            Fail(rc);
            break;
        }
        f_.PageReader = TPageDataReader(s_.FaxClass == fcClass2);
        f_.PageReader.StartPage();
        f_.PageRows = TRowCheck(m_.Wide ? 2048 : 1728, m_.Fine);
        f_.PageRowPrint = TPageRowPrint(m_.Wide ? 2048 : 1728);
        f_.PagePace.Start(m_.ErrorCorrection ? TPagePace::ErrorCorrected() : TPagePace::Plain());
        f_.ReportInPage = false;
        ResetResponse();
        s_.PageBytes = 0;
        if (!Class1()) {
            // The page data follows DC2: what is left of the modem's CONNECT
            // line (its LF) is no part of it.
            Pull();
            f_.RawInput.erase(0, std::min(f_.RawInput.find_first_not_of("\r\n"), f_.RawInput.size()));
            if (TDispatchLog* log = d_.DispatchLog())
                log->Line(TDispatchLog::Dir::Tx, "\x12");
            line_.PutOutput(std::string(1, '\x12'));
        }
        Go(rfGtPgDta);
        Status(kFaxGettingPage);
        break;
    }
    case rfGtPgDta:
        if (ev == Event::Timeout) {
            if (!PageEndedByHangUpReport())
                Fail(kErrFatalTimeout);
            break;
        }
        if (CollectPageData()) {
            if (s_.ErrorCode == 0) {
                Status(kFaxGettingPage);
                if (s_.Options & foSoftwareFlow)
                    d_.DisableSoftwareFlow();
                ResetResponse();
                Go(Class1() ? rf1FinPage : rf2GtPgRslt);
            } else {
                m_.ReportNow = true;
                Go(rfAbort);
            }
        }
        break;
    case rf1FinPage:
        if (r.Has("RRIER") || r.Is("OK") || r.Is("ERROR")) {
            // The page's end is the caller's last sign: its silence is timed
            // from here.
            Heard();
            TimeDialogue();
            f_.DialogueRate = m_.BitRate;
            Class1Command("AT+FRH=3");
            Go(rf1WaitEOP);
            f_.Repeats = 0;
            f_.PostPage.PageCame();
            Timer(kListenTicks);
        }
        break;
    case rf1WaitEOP:
        if (r.Is("CONNECT")) {
            ResetResponse();
        } else if (r.Is("ERROR") || r.Is("NO CARRIER")) {
            // The post-page message damaged (or a carrier without a frame):
            // ask for it again.
            AskRepeat();
        } else if (r.Is("+FCERROR")) {
            if (!TryAgain())
                break;
            Class1Command("AT+FRH=3");
            Timer(kListenTicks);
        } else if (r.Is("OK") && !f_.FramePending) {
            // A carrier's end without a frame (a line gone dead ends each
            // listen at once): listen again, a few times at most, each
            // listen as long as the sender's repeat takes.
            if (!TryAgain())
                break;
            Class1Command("AT+FRH=3");
            Timer(kListenTicks);
        } else if (r.Is("OK")) {
            f_.FramePending = false;
            uint8_t kind = uint8_t(m_.LastFCF & 0xFE);
            if (m_.LastFrameFinal && AnswerPostPage()) {
                // the page was answered already and the answer goes again,
                // or it never came and is asked for again
            } else if (m_.LastFrameFinal && kind == kFcfDCS) {
                // A new DCS (our answer to the page was lost and the sender
                // trains again): take its training.
                f_.Repeats = 0;
                TakeTraining();
            } else if (m_.LastFrameFinal && kind != kFcfMPS && kind != kFcfEOP && kind != kFcfEOM) {
                // Something else than a post-page message: listen on.
                ListenAgain(kErrTooManyErrors);
            } else if (m_.LastFrameFinal) {
                uint8_t k = uint8_t(m_.LastFCF & 0xFE);
                m_.MorePages = k == kFcfMPS || k == kFcfEOM;
                f_.Eom = k == kFcfEOM;
                Go(rf1WritePage);
                Status(kFaxGettingPageEnd);
                m_.LastPageGood = true;
            } else {
                Class1Command("AT+FRH=3");
                ResetResponse();
            }
        }
        break;
    case rf1WritePage: {
        // The page's copy quality gives the answer: a page too damaged is
        // dropped and comes again after a new training (RTN); a page with a
        // few bad rows is kept, and the next one trained for again (RTP).
        TRowCheck::Verdict quality = f_.PageRows.Quality();
        uint8_t answer = quality == TRowCheck::Verdict::Good ? kFcfMCF
                         : quality == TRowCheck::Verdict::Poor ? kFcfRTP : kFcfRTN;
        // Its data ended before its end of page (the carrier lost in it).
        const bool cut = f_.PageRows.Rows() > 0 && !f_.PageRows.EndOfPage();
        if (answer == kFcfRTN) {
            f_.PageRetries += 1;
            if (f_.PageRetries > kMaxReceiveRepeats) {
                // Sent again and again, never well: what came is kept.
                answer = kFcfMCF;
            }
        }
        // A page asked for again keeps its spoilt copy until it comes
        // again (after any sending of it missed outright): then the page
        // takes the copy's place, only when their rows agree wherever both
        // came whole (another page of the same form never does). Never
        // lost, at worst stored twice (when the pages cannot be told apart:
        // too plain, too little whole in both, a few rows differing). A page
        // too spoilt to be told from the copy and asked for again too leaves
        // one copy of the two, the one with more rows decoded whole.
        const uint8_t fcf = f_.Eom ? kFcfEOM : m_.MorePages ? kFcfMPS : kFcfEOP;
        // A page asked for again after a message that may have been the
        // sender's repeat is told against the page last confirmed.
        const TPageLikeness likeness =
            f_.PostPage.OwedCopyKept()        ? TPageRowPrint::Compare(f_.CopyRowPrint, f_.PageRowPrint)
            : f_.PostPage.OwedMayBeLastPage() ? TPageRowPrint::Compare(f_.LastRowPrint, f_.PageRowPrint)
                                              : TPageLikeness::NoCopy;
        const int goodRows = f_.PageRows.Rows() - f_.PageRows.BadRows();
        // A page asked for again because it was cut short, cut short again
        // (a line that loses its carrier in a page loses it again, the more
        // so at the lower rate each RTN leads to): it is taken as it came,
        // and the call goes on. Of two sendings of the page the one with
        // more rows whole stays; when the receiver cannot tell whether it is
        // the page again, both stay. The fax says it holds a page cut short.
        const bool cutAgain = answer == kFcfRTN && cut && f_.CutFcf == fcf && likeness != TPageLikeness::NoCopy &&
                              likeness != TPageLikeness::Differs;
        if (cutAgain)
            answer = kFcfMCF;
        const bool sentAgain = f_.PostPage.SentAgain(fcf, likeness, answer);
        const bool oneOfTwo = f_.PostPage.OneCopyOfTwo(answer, fcf, likeness);
        const bool copyStays = (oneOfTwo || (cutAgain && sentAgain)) && goodRows <= f_.CopyGoodRows;
        const bool inPlaceOfCopy = (sentAgain || oneOfTwo) && !copyStays;
        int32_t rc = copyStays       ? f_.File.DropPage()
                     : inPlaceOfCopy ? f_.File.FinishPageInPlaceOfLast(s_.RemoteID)
                                     : FinishReceivedPage();
        if (rc != 0) {
            Fail(rc);
            break;
        }
        if (inPlaceOfCopy || copyStays)
            s_.CurrentPage -= 1;
        if (answer == kFcfRTN) {
            if (!copyStays) {
                f_.CopyRowPrint = f_.PageRowPrint;
                f_.CopyGoodRows = goodRows;
            }
            // Whether a sending of the page now owed came cut short: this
            // one, or one before of the same page.
            const bool samePage = f_.CutFcf == fcf && likeness != TPageLikeness::NoCopy &&
                                  likeness != TPageLikeness::Differs;
            f_.CutFcf = cut || samePage ? fcf : 0;
            m_.LastPageGood = false;
            Status(kFaxGettingPageEnd);
        } else {
            // (A page taken after its sendings were spent may be cut short too.)
            if (cut)
                f_.CutPageKept = true;
            f_.CutFcf = 0;
            f_.PageRetries = 0;
            f_.LastRowPrint = f_.PageRowPrint;
            m_.LastPageGood = true;
            Status(kFaxGettingDocEnd);
        }
        Class1Command("AT+FTH=3");
        // The page's time on the line: a page like it could not come and
        // end sooner after our answer.
        if (m_.BitRate > 0)
            f_.PostPage.PageTook(std::chrono::milliseconds(int64_t(s_.PageBytes) * 8000 / m_.BitRate));
        f_.PostPage.Answered(answer, fcf, likeness);
        f_.AnswerFcf = answer;
        Go(rf1SendMCF);
        ResetResponse();
        break;
    }
    case rf1SendMCF:
        if (r.Is("CONNECT")) {
            // MCF is a complete answer (final) also after EOM: a caller
            // takes CSI and DIS in the same transmission as a wrong answer.
            SendShortFrame(line_, f_.AnswerFcf ? f_.AnswerFcf : uint8_t(kFcfMCF), true);
            if (f_.AnswerFcf != kFcfCRP)
                f_.PostPage.AnswerGoes(std::chrono::steady_clock::now());
            ResetResponse();
        } else if (r.Is("ERROR")) {
            // Our answer refused: tried again while the caller may be there.
            if (!TryAgain())
                break;
            Sleep(100);
            Class1Command("AT+FTH=3");
            ResetResponse();
        } else if (r.Is("OK") && f_.AnswerFcf == kFcfCRP) {
            // The repeat asked for comes next.
            f_.AnswerFcf = 0;
            Class1Command("AT+FRH=3");
            Timer(kListenTicks);
            Go(State(f_.CrpReturn));
        } else if (r.Is("OK") && (f_.AnswerFcf == kFcfRTN || (f_.AnswerFcf == kFcfRTP && m_.MorePages))) {
            // The page comes again behind a new DCS and training.
            Sleep(200);
            Class1Command("AT+FRH=3");
            Timer(kListenTicks);
            Go(rf1CollFrms);
        } else if (r.Is("OK")) {
            if (f_.Eom && m_.MorePages) {
                // Back to the start of the call's parameters: CSI and DIS.
                Sleep(200);
                Class1Command("AT+FTH=3");
                Go(rf1SendCSI);
                ResetResponse();
            } else if (m_.MorePages) {
                // The next page comes with short training; its CONNECT is
                // awaited before any byte is taken as page data.
                Class1Command("AT+FRM=" + ModulationShortCode(m_.Modulation));
                f_.Disposition = 2;
                f_.PostPage.AwaitingNextPage();
                Go(rf1WtPgCnnct);
                ResetResponse();
            } else {
                Sleep(200);
                Class1Command("AT+FRH=3");
                Go(rf1WaitDCN);
                ResetResponse();
                CloseFile(lfaxReceiveOk);
                Status(kFaxGettingHangup);
            }
        }
        break;
    case rf1WaitDCN:
        if (r.Is("CONNECT")) {
            ResetResponse();
        } else if (r.Is("ERROR")) {
            // A damaged farewell: the fax is stored; the line is hung up.
            Command("ATH");
            Go(rf1WtHngp);
            ResetResponse();
        } else if (r.Is("OK")) {
            if (m_.LastFrameFinal && AnswerPostPage()) {
                // the sender did not hear our last answer: it goes again
            } else if (m_.LastFrameFinal) {
                Command("ATH");
                Go(rf1WtHngp);
                ResetResponse();
            } else {
                Class1Command("AT+FRH=3");
                ResetResponse();
            }
        } else if (r.Has("RRIER")) {
            Command("ATH");
            Go(rf1WtHngp);
            ResetResponse();
        }
        break;
    case rf1WtHngp:
        if (r.Is("OK")) {
            Status(kFaxGotHangup);
            Go(rfComplete);
        }
        break;

    // --- Class 2 and 2.0 after a page ---
    case rf2GtPgRslt:
        if (r.Starts(m_.Names.PageStatusResponse)) {
            Status(kFaxGettingPageEnd);
            std::string st = CleanResponse(r.Text);
            char c = st.empty() ? ' ' : st[0];
            if (c == '1' || c == '3' || c == '5') {
                m_.LastPageGood = true;
                int32_t rc = FinishReceivedPage();
                if (rc != 0) {
                    Fail(rc);
                    break;
                }
            } else {
                // A bad page is cut off the file; the page that replaces it
                // takes its number.
                m_.LastPageGood = false;
                f_.File.DropPage();
                s_.CurrentPage -= 1;
            }
        } else if (r.Starts("+FET")) {
            Status(kFaxGettingDocEnd);
            std::string st = CleanResponse(r.Text);
            char c = st.empty() ? ' ' : st[0];
            f_.Disposition = c == '0' ? 2 : c == '1' ? 3 : c == '2' ? 4 : 2;
        } else if (r.Is("OK")) {
            Command("AT+FDR");
            if (f_.Disposition == 4) {
                CloseFile(lfaxReceiveOk);
                Go(rf2GetFHNG);
                Status(kFaxGettingHangup);
            } else {
                Go(rf2GtCnnct);
                TimeDialogue();
            }
            ResetResponse();
        }
        break;
    case rf2GetFHNG:
        if (!m_.Names.HangupResponse.empty() && r.Has(m_.Names.HangupResponse.c_str())) {
            m_.HangupCode = ParseHangupCode(r.Text);
            Status(kFaxGotHangup);
        } else if (r.Starts("+FET")) {
            Status(kFaxGettingHangup);
        } else if (r.Is("OK")) {
            Go(rfComplete);
        }
        break;

    case rfComplete:
        SetFaxBaudMode(d_, m_, false);
        CloseFile(lfaxReceiveOk);
        if (f_.OneFax) {
            m_.ModemInitialized = false;
            Go(rfDone);
            if ((f_.FirstStatusSent && !f_.ConstantStatus) || f_.CancelCall || f_.ConstantStatus)
                LastStatus();
            finished_ = true;
            NotifyFaxFinish(f_);
        } else {
            if (!f_.ConstantStatus)
                LastStatus();
            Go(rfInit);
        }
        break;
    case rfAbort: {
        CloseFile(lfaxReceiveFail);
        if (!d_.Device().HungUp())
            ReceiverHangUp(d_);
        f_.Reader.Reset();
        f_.RawInput.clear();
        f_.ReportHeld = 0;
        bool ends = (s_.Options & foExitOnError) || f_.CancelCall || m_.SetUpFailed;
        // A call cut short after some of its fax was stored ends a session of
        // one fax as a whole fax does: its owner logs what came, with why
        // the call ended. (A training that timed out says no code of its own.)
        if (f_.OneFax && !f_.StoredFiles.empty()) {
            ends = true;
            f_.CallFile = f_.StoredFiles.back();
            if (s_.ErrorCode == 0)
                s_.ErrorCode = kErrFatalTimeout;
        }
        if ((f_.FirstStatusSent && !f_.ConstantStatus) || (ends && f_.FirstStatusSent))
            LastStatus();
        if (ends) {
            m_.ModemInitialized = false;
            Go(rfDone);
            finished_ = true;
            NotifyFaxFinish(f_);
        } else {
            // A call that failed before any of its fax was stored: its owner
            // says so while the session waits for the next one.
            if (s_.ErrorCode != 0)
                NotifyFaxCallFailed(f_);
            Go(rfInit);
        }
        break;
    }
    }
}

}  // namespace

void EndFaxReceiverOffPort(TFaxReceiverRec& f, int32_t code)
{
    TFaxSessionData& s = *f.Session;
    // Known before the log: its listener reads why the call ended.
    s.ErrorCode = code;
    if (f.File.IsOpen()) {
        const std::string name = f.File.Name();
        // A page begun that brought nothing is no page; one cut in its
        // middle keeps what came.
        if (f.File.PageBytes() == 0)
            f.File.DropPage();
        f.File.Close(s.RemoteID);
        if (f.File.StoreError() != 0) {
            f.NotStoredErrno = f.File.StoreErrno();
            f.NotStored = f.File.StoreError();
            f.File.ForgetError();
        }
        if (f.File.Kept() && f.File.Pages() > 0) {
            f.StoredFiles.push_back(name);
            // Why it came in part, as a close says it: the disk that refused
            // some of it before the port changed comes first.
            MarkFaxFileInPart(name, f.NotStored != 0 ? FaxInPartOf(0, f.NotStored, f.NotStoredErrno, 0)
                                                     : TFaxInPart::PortChanged);
        } else {
            f.File.Remove();
            if (f.CallFile == name)
                f.CallFile = f.StoredFiles.empty() ? std::string() : f.StoredFiles.back();
        }
        NotifyFaxLog(f, lfaxReceiveFail);
        s.FaxFileName.clear();
    }
    if (!f.StoredFiles.empty())
        f.CallFile = f.StoredFiles.back();
    f.Reader.Reset();
    f.RawInput.clear();
    f.ReportHeld = 0;
    f.Modem->ModemInitialized = false;
    f.State = rfDone;
    if (f.FirstStatusSent) {
        NotifyFaxStatus(f, false, true);
        f.FirstStatusSent = false;
    }
    NotifyFaxFinish(f);
}

int32_t InitFaxReceiver(std::unique_ptr<TFaxReceiverRec>& fax, const std::string& stationId,
                        TTelBaseDispatcher* dispatcher, TFaxHandlerWindow* notifyWindow)
{
    try {
        fax = std::make_unique<TFaxReceiverRec>();
        fax->ModemData = std::make_unique<TFaxModemData>();
        fax->SessionData = InitFaxSessionData(stationId, dispatcher, notifyWindow);
    } catch (const std::bad_alloc&) {
        fax.reset();
        return kErrOutOfMemory;
    }
    fax->Session = fax->SessionData.get();
    fax->Modem = fax->ModemData.get();
    fax->Session->Sending = false;
    fax->Session->TellMore = [rec = fax.get()](TFaxTold& told) {
        told.NotStored = rec->NotStored.load();
        told.NotStoredErrno = rec->NotStoredErrno.load();
    };
    return 0;
}

void DoneFaxReceiver(std::unique_ptr<TFaxReceiverRec>& fax)
{
    fax.reset();
}

void PrepareReceiveBegin(TFaxRec& rec)
{
    auto& f = static_cast<TFaxReceiverRec&>(rec);
    TFaxSessionData& s = *f.Session;
    // No state to act on until the modem is set up: a step of the session
    // before, still under way, leaves this set-up alone.
    f.State = rfNone;
    s.ErrorCode = 0;
    s.Progress = 0;
    f.CancelRequested = false;
    f.FirstStatusSent = false;
    f.CallFile.clear();
    f.StoredFiles.clear();
    f.RawInput.clear();
    f.Reader.Reset();
    if (s.FaxClass == fcUnknown)
        s.FaxClass = fcDetect;
    f.Modem->SetUpFailed = false;
}

void PrepareReceiveEnd(TFaxRec& rec, int32_t rc)
{
    auto& f = static_cast<TFaxReceiverRec&>(rec);
    TFaxSessionData& s = *f.Session;
    f.State = f.StartState;
    if (rc != 0) {
        f.Modem->SetUpFailed = true;
        NotifyFaxError(f, rc);
        return;
    }
    s.InSession = true;
}

void FaxReceiverStateMachine(uint32_t msg, uint32_t wParam, int32_t lParam)
{
    TFaxRec* rec = FaxFromTrigger(lParam);
    if (!rec || !rec->Session || rec->Session->Sending || !rec->Session->Dispatcher)
        return;
    auto& f = static_cast<TFaxReceiverRec&>(*rec);
    Receiver receiver(f);
    if (msg == FaxMsgCancel) {
        if (f.Session->InSession)
            receiver.Cancel();
        return;
    }
    receiver.Step(msg, wParam);
}

void CancelFaxReceiver(TFaxReceiverRec& fax)
{
    if (!fax.Session->InSession || !fax.Session->Dispatcher)
        return;
    Receiver(fax).Cancel();
}

}  // namespace vl
