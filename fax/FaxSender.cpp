#include "fax/FaxSender.h"

#include "comm/LineReader.h"
#include "comm/ResultCodes.h"
#include "comm/TickTimer.h"
#include "fax/FaxClass1Frames.h"
#include "fax/FaxCoder.h"
#include "fax/FaxConverter.h"
#include "fax/FaxModemLine.h"
#include "fax/FaxTrace.h"
#include "fax/FaxText.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

namespace vl {

namespace {

std::atomic<bool> gSenderBusy{false};

// The fill a Class 1 page starts with, as time at the page's rate.
constexpr int kPageStartFillMs = 200;

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The far end's verdict on a page, from the first digit of the modem's page
// status reply ("+FPTS:" in Class 2, "+FPS:" in Class 2.0), the post-page
// response it got: 1 MCF and 3 RTP took the page, 2 RTN rejected it, 4 PIN
// and 5 PIP ask to interrupt.
enum class PageVerdict { Taken, Rejected, Interrupted, Unknown };

PageVerdict PageVerdictOf(const std::string& reply)
{
    const std::string status = CleanResponse(reply);
    switch (status.empty() ? ' ' : status[0]) {
    case '1':
    case '3':
        return PageVerdict::Taken;
    case '2':
        return PageVerdict::Rejected;
    case '4':
    case '5':
        return PageVerdict::Interrupted;
    default:
        return PageVerdict::Unknown;
    }
}

bool SameExtension(const std::string& name, const std::string& ext)
{
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string e = name.substr(dot + 1);
    if (e.size() != ext.size())
        return false;
    for (size_t i = 0; i < e.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(e[i])) != std::toupper(static_cast<unsigned char>(ext[i])))
            return false;
    return true;
}

// One response of the modem: a line, or a frame already acted on.
struct Response {
    bool Frame = false;
    std::string Text;
    bool Is(const char* s) const { return !Frame && Text == s; }
    bool Starts(const std::string& s) const { return !Frame && !s.empty() && Text.compare(0, s.size(), s) == 0; }
    bool Has(const char* s) const { return !Frame && Text.find(s) != std::string::npos; }
};

enum class Event { None, Data, Timeout, OutFree, OutUsed, Other };

bool IsClass1ControlState(TFaxSenderState st);

class Sender {
public:
    explicit Sender(TFaxSenderRec& f) : f_(f), s_(*f.Session), m_(*f.Modem), d_(*f.Session->Dispatcher), line_(d_) {}

    void Step(uint32_t msg, uint32_t wParam);
    void Cancel();

private:
    using State = TFaxSenderState;
    State St() const { return State(f_.State.load()); }
    void Go(State st)
    {
        TraceState(d_.DispatchLog(), SenderStateName(f_.State.load()), SenderStateName(st));
        if (st != St())
            StartWaitDeadline(st);
        f_.State = st;
    }
    static int64_t TicksToMs(int64_t ticks) { return ticks * 10000 / 182; }
    // Each visit of a state whose wait the modem may re-arm without end gets
    // its deadline.
    void StartWaitDeadline(State st)
    {
        switch (st) {
        case tf1Connect:
        case tf2Connect:
            f_.WaitDeadlineMs = NowMs() + TicksToMs(m_.DialWait);
            break;
        case tf2GetParams:
            f_.WaitDeadlineMs = NowMs() + TicksToMs(kT1Ticks);
            f_.FdtDeadlineRenewed = false;
            break;
        case tf1WaitCFR:
        case tf1WaitMCF:
            f_.WaitDeadlineMs = NowMs() + TicksToMs(kT4Ticks + kT2Ticks);
            break;
        case tf2WaitFET:
            // The modem's whole post-page exchange, as long as a page's data.
            f_.WaitDeadlineMs = NowMs() + TicksToMs(m_.PageTicks);
            f_.VerdictHeard = false;
            break;
        case tf2WaitPgOK:
            // The modem's own answer to a command.
            f_.WaitDeadlineMs = NowMs() + TicksToMs(m_.ResponseTicks);
            break;
        default:
            f_.WaitDeadlineMs = 0;
            break;
        }
    }
    // A wait the state starts again (after a frame that is not the last, or
    // a line it passes over), for at most `ticks` and never past the state's
    // deadline. False, with nothing armed, once the deadline has passed: the
    // caller treats the wait as run out.
    bool WaitAgain(int32_t ticks)
    {
        if (f_.WaitDeadlineMs == 0) {
            Timer(ticks);
            return true;
        }
        int64_t left = f_.WaitDeadlineMs - NowMs();
        if (left <= 0)
            return false;
        Timer(int32_t(std::min<int64_t>(ticks, left * 182 / 10000 + 1)));
        return true;
    }
    bool ResponseAgain() { return WaitAgain(m_.ResponseTicks); }
    bool DeadlinePassed() const { return f_.WaitDeadlineMs != 0 && NowMs() >= f_.WaitDeadlineMs; }
    bool Class1() const { return s_.FaxClass == fcClass1; }
    bool Class20() const { return s_.FaxClass == fcClass2_0; }
    bool PageFine() const { return m_.PageResolution == '1'; }
    bool PageWide() const { return f_.File.IsOpen() && !s_.SendingCover ? f_.File.Page().Wide() : m_.Wide; }

    void Timer(int32_t ticks)
    {
        // While the answering machine's DIS is awaited, no wait outlasts T1.
        if (f_.DisDeadlineMs != 0)
            ticks = std::min<int64_t>(ticks, (f_.DisDeadlineMs - NowMs()) * 182 / 10000 + 1);
        if (s_.ProtocolTimer > 0)
            d_.SetTimerTrigger(s_.ProtocolTimer, ticks < 1 ? 1 : ticks, true);
    }
    void ResetResponse() { Timer(m_.ResponseTicks); }
    void ArmOutFree() { d_.SetStatusTrigger(s_.OutFreeTrigger, 4096, true); }
    void ArmOutUsed() { d_.SetStatusTrigger(s_.OutUsedTrigger, 0, true); }
    void Command(const std::string& c, int delayMs = 100)
    {
        m_.LastCommand = c;
        m_.LastCommandAnswered = true;
        SendModemCommand(line_, c, delayMs);
    }
    void Class1Command(const std::string& c) { Command(c, 40); }
    void Report(int32_t code) { NotifyFaxError(f_, code); }
    void Fail(int32_t code)
    {
        Report(code);
        Go(tfAbort);
    }
    void Put(const std::string& bytes)
    {
        if (!bytes.empty()) {
            TraceOutput(d_.DispatchLog(), bytes);
            line_.PutOutput(bytes);
        }
    }

    void Pull();
    bool NextResponse(Response& r);
    bool IsHangUpReport(const std::string& text) const;
    bool NoCarrierEndsCall(State st) const;
    void LineEnded(const std::string& text);
    void PageCut();
    bool LineEndedDuringData();
    bool CarrierDropped();
    bool WaitsForModem(State st) const;
    bool InputWaiting();
    void Action(Event ev, const Response& r);
    void Busy();
    void WaitRanOut(State st);
    void RepeatDcs(int32_t failCode);
    void AwaitDisAgain(int32_t failCode);
    void AbortReceive();
    void HangUpAfterPage(const std::string& text);
    void NoResultAfterHangUp();

    // Entry and page files.
    int32_t OpenFaxFile();
    int32_t ReadPageHeader();
    bool MorePagesToSend();
    int32_t AdvanceSendPage();
    int32_t OpenCoverDocument();
    void CloseCover();
    void RestoreSentPage();
    bool ResolutionChanges() const
    {
        return m_.PreviousResolution != ' ' && m_.PreviousResolution != m_.PageResolution;
    }

    // Page data.
    int32_t PrepareFont(bool cover);
    void FlushWriter(TPageDataWriter& w);
    void TopUp(TPageDataWriter& w);
    void SendTextRows(TPageDataWriter& w, const std::string& text);
    int32_t SendPageHeader();
    void SendCoverText();
    void Burst();
    void EndLineForAbort();

    TFaxSenderRec& f_;
    TFaxSessionData& s_;
    TFaxModemData& m_;
    TTelBaseDispatcher& d_;
    TDispatcherModemLine line_;
};

void Sender::Pull()
{
    PullModemInput(d_, f_.RawInput);
}

bool Sender::InputWaiting()
{
    Pull();
    return !f_.RawInput.empty() || f_.Reader.HasItem();
}

// The response reader: the next complete line or frame. Frames are acted on
// here; "ERROR" and a hang-up report outside the states that expect them end
// the entry.
bool Sender::NextResponse(Response& r)
{
    TFaxResponseReader::Item item;
    if (!f_.Reader.TakeOneFrom(f_.RawInput, item))
        return false;
    r = Response{};
    r.Text = item.text;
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
        if (r.Text != "ERROR") {
            TFrameOutcome o = ProcessHdlcFrame(f_, frame, PageFine(), PageWide());
            // The far machine's DCN in mid-call ends the call as the
            // protocol's failure; a cancel is the user's alone.
            if (o.Code == kErrCancelRequested)
                o.Code = kErrFaxSessionError;
            if (o.Code != 0) {
                Fail(o.Code);
                return true;
            }
            if (o.Retrain)
                f_.RetrainPending = true;
        }
    }
    State st = St();
    // In Class 1, ERROR in the call's control states is a frame the line
    // damaged (or a command the modem could not carry out there): the state
    // repeats its command.
    if (r.Text == "ERROR" && Class1() && IsClass1ControlState(st)) {
        // the state's own action
    } else if (r.Text == "ERROR" && st != tf20ChckPg) {
        Fail(kErrFaxBadModemResult);
    } else if (IsHangUpReport(r.Text) && st != tf2WaitFET && st != tf20ChckPg) {
        LineEnded(r.Text);
    } else if (r.Text == "NO CARRIER" && NoCarrierEndsCall(st)) {
        LineEnded(r.Text);
    }
    return true;
}

bool Sender::IsHangUpReport(const std::string& text) const
{
    return !m_.Names.HangupResponse.empty() && text.find(m_.Names.HangupResponse) != std::string::npos;
}

// The states where "NO CARRIER" can only mean that the call is gone: the modem
// sends (frames, training, page data), or waits in Class 2 and 2.0 with the
// call connected. While a Class 1 modem listens for the far machine's frames
// it may say so of a carrier that ended without a frame (noise), and the dial
// has its own answer.
bool Sender::NoCarrierEndsCall(State st) const
{
    switch (st) {
    case tf1SendTSI: case tf1TSIRespns: case tf1DCSRspns: case tf1TrainStrt: case tf1TrainFnsh:
    case tf1WaitPgCn: case tf1PageEnd: case tf1SendEOP: case tf1WaitMPS: case tf1WaitEOP: case tf1SendDCN:
    case tf1Hangup:
    case tf2GetParams: case tf2WaitFPTS: case tf2WaitFET: case tf2WaitPgOK: case tf20ChckPg:
        return s_.Dialled;
    default:
        return false;
    }
}

// The Class 1 states of the call's control dialogue, between the dial and the
// hang-up (page data aside).
bool IsClass1ControlState(TFaxSenderState st)
{
    switch (st) {
    case tf1Connect: case tf1SendTSI: case tf1TSIRespns: case tf1DCSRspns: case tf1TrainStrt: case tf1TrainFnsh:
    case tf1WaitCFR: case tf1WaitPgCn: case tf1PageEnd: case tf1SendEOP: case tf1WaitMPS: case tf1WaitEOP:
    case tf1WaitMCF: case tf1SendDCN: case tf1Hangup: case tf1WaitHngp:
        return true;
    default:
        return false;
    }
}

// The far machine hung up (the modem said "NO CARRIER" or reported the
// hang-up) before the fax ended: the call is over at once. The modem is back
// in command mode, so no page data waits for it and the data phase is not
// ended again. A report's code is kept; a normal-end code (0) in mid-call
// is the carrier's loss all the same, never a fax sent.
void Sender::LineEnded(const std::string& text)
{
    f_.InDataPhase = false;
    d_.FlushOutputBuffer();
    const bool report = IsHangUpReport(text);
    if (report)
        m_.HangupCode = ParseHangupCode(text);
    if (f_.LastPageConfirmed) {
        // Only the farewell was left: the entry is closed as sent.
        f_.LastPageConfirmed = false;
        Go(tfClose);
        return;
    }
    m_.ReportNow = true;
    Fail(report && m_.HangupCode != 0 ? kErrFaxBadModemResult : kErrAbortNoCarrier);
}

// The modem ended its carrier in the middle of the page's data and is in
// command mode: what waits for it is dropped, and the call fails as a page
// that did not go whole (the far machine has half a page and no post-page
// message; the fax is sent again from its start at the next try).
void Sender::PageCut()
{
    f_.InDataPhase = false;
    d_.FlushOutputBuffer();
    m_.ReportNow = true;
    Fail(kErrFaxPageError);
}

// A Class 2 or 2.0 modem with a carrier line (DCD) holds it on while its
// call is connected: once seen on in the call, its drop with nothing left to
// read is the far machine's hang-up, heard even while page data waits for a
// modem that no longer takes it (the status timer runs this). A Class 1 modem
// turns it with each carrier, and a pseudo-terminal shows it always on: there
// it says nothing.
bool Sender::CarrierDropped()
{
    bool inCall = false;
    switch (St()) {
    case tf2GetParams: case tfWaitXon: case tfWaitFrHead: case tfSndPgeHdr: case tfOpenCover: case tfSendCover:
    case tfPrepPage: case tfSendPage: case tfDrainPage: case tf2SendEOP: case tf2WaitFPTS: case tf2WaitFET:
    case tf2WaitPgOK: case tf2SndNwPrm: case tf2NextPage: case tf20ChckPg:
        inCall = !Class1() && s_.Dialled;
        break;
    default:
        break;
    }
    const bool carrierOn = inCall && d_.CarrierDetected();
    return CarrierLineDropped(inCall, carrierOn, inCall && !carrierOn && f_.CarrierSeen && InputWaiting(), f_.CarrierSeen);
}

// While page data goes out the modem answers in plain lines (the DLE framing
// is the DTE's alone), between flow control bytes. True when one of them says
// the far machine hung up; the call has then ended. Other lines are dropped,
// but for a Class 1 modem's answer to the page's end, which stays for the
// state that waits for it.
bool Sender::LineEndedDuringData()
{
    Pull();
    const bool keep = Class1() && St() == tfDrainPage;
    TFaxResponseReader probe = f_.Reader;
    std::string raw = f_.RawInput;
    TFaxResponseReader::Item item;
    while (probe.TakeOneFrom(raw, item)) {
        if (item.kind != TFaxResponseReader::Item::Kind::Line)
            continue;
        if (item.text == "NO CARRIER" || IsHangUpReport(item.text)) {
            if (TDispatchLog* log = d_.DispatchLog())
                log->Line(TDispatchLog::Dir::Rx, item.text);
            f_.RawInput.clear();
            f_.Reader.Reset();
            LineEnded(item.text);
            return true;
        }
        // A Class 1 modem answers OK when its carrier ends: before the page's
        // DLE ETX has left the port, its buffer ran dry inside the page and it
        // is back in command mode. The page is cut: nothing more of it goes.
        if (Class1() && item.text == "OK" && (!keep || d_.OutputBufferUsed() > 0)) {
            if (TDispatchLog* log = d_.DispatchLog())
                log->Line(TDispatchLog::Dir::Rx, item.text);
            f_.RawInput.clear();
            f_.Reader.Reset();
            PageCut();
            return true;
        }
    }
    if (!keep) {
        f_.RawInput.clear();
        f_.Reader.Reset();
    }
    return false;
}

// The states that wait for the modem to take a set-up command.
bool IsSetUpState(TFaxSenderState st)
{
    switch (st) {
    case tf1Init1: case tf2Init1: case tf2Init1A: case tf2Init1B: case tf2Init2: case tf2Init3:
        return true;
    default:
        return false;
    }
}

bool Sender::WaitsForModem(State st) const
{
    switch (st) {
    case tfInit: case tfDial: case tfRetryWait: case tfWaitXon: case tfWaitFrHead: case tfSndPgeHdr:
    case tfOpenCover: case tfSendCover: case tfPrepPage: case tfSendPage: case tfDrainPage: case tf1PrepEOP:
    case tf2SendEOP: case tf2SndNwPrm: case tf2NextPage: case tfClose: case tfCompleteOK: case tfAbort:
    case tfGetEntry: case tfNone: case tfDone:
        return false;
    default:
        return true;
    }
}

// The rule after a state's action: true when the next state runs in the same call.
bool Continues(TFaxSenderState st, bool inputWaiting)
{
    switch (st) {
    case tfNone:
        return false;
    case tf2SndNwPrm:  // the new parameters go out at once
    case tfGetEntry: case tfInit: case tfDial: case tfSndPgeHdr: case tfOpenCover: case tfPrepPage:
    case tf1PrepEOP: case tf2SendEOP: case tf2NextPage: case tfClose: case tfCompleteOK: case tfAbort:
        return true;
    case tfRetryWait: case tfWaitXon: case tfWaitFrHead: case tfSendCover: case tfSendPage: case tfDrainPage:
    case tfDone:
        return false;
    default:
        return inputWaiting;
    }
}

void Sender::Cancel()
{
    f_.CancelRequested = true;
    // The dispatcher thread acts on it at its next step.
    if (s_.ProtocolTimer > 0)
        d_.SetTimerTrigger(s_.ProtocolTimer, 1, true);
}

void Sender::Step(uint32_t msg, uint32_t wParam)
{
    int32_t handle = msg == TriggerMsgAvail ? 0 : int32_t(wParam);
    if (handle != 0 && handle != s_.ProtocolTimer && handle != s_.StatusTimer && handle != s_.OutFreeTrigger &&
        handle != s_.OutUsedTrigger)
        return;
    if (St() == tfDone || St() == tfNone)
        return;
    f_.CancelCall = false;
    Pull();
    Event ev = Event::Other;
    if (msg == TriggerMsgAvail || msg == TriggerMsgData)
        ev = Event::Data;
    else if (handle == s_.ProtocolTimer)
        ev = Event::Timeout;
    else if (handle == s_.OutFreeTrigger)
        ev = Event::OutFree;
    else if (handle == s_.OutUsedTrigger)
        ev = Event::OutUsed;
    bool previousContinues = false;
    for (int pass = 0; pass < 10000; ++pass) {
        Response r;
        bool skip = false;
        if (f_.CancelRequested.exchange(false)) {
            s_.Progress = kFaxUserAbort;
            f_.CancelCall = true;
            Go(tfAbort);
            s_.ErrorCode = kErrCancelRequested;
            NotifyFaxStatus(f_, false, false);
        } else if (d_.Device().HungUp() && St() != tfAbort && St() != tfGetEntry && St() != tfCompleteOK) {
            if (f_.LastPageConfirmed) {
                // Only the farewell was left: the entry is closed as sent.
                f_.LastPageConfirmed = false;
                Go(tfClose);
            } else {
                // The line is gone: every wait would run out in turn, and every
                // entry after this one would fail the same way.
                f_.CancelCall = true;
                Fail(kErrAbortNoCarrier);
            }
        } else if (St() != tfAbort && St() != tfGetEntry && St() != tfCompleteOK && d_.TakeTransmitFailure()) {
            if (f_.LastPageConfirmed) {
                // Only the farewell was lost: the entry is closed as sent.
                f_.LastPageConfirmed = false;
                Go(tfClose);
            } else {
                // The line refused bytes and they are lost: the modem never got
                // them, and every entry after this one would fail the same way.
                f_.CancelCall = true;
                Fail(kErrPutBlockFail);
            }
        } else if (St() != tfAbort && CarrierDropped()) {
            LineEnded("NO CARRIER");
        } else if (FaxStatusPacing(f_, msg, handle)) {
            // A status timer call runs no action, but the state's rule holds.
            skip = true;
        } else {
            State st = St();
            if (st == tfGetEntry && gSenderBusy.load())
                return;
            if (WaitsForModem(st)) {
                if (ev == Event::Timeout) {
                    WaitRanOut(st);
                    ev = Event::Other;
                } else if (ev == Event::Data) {
                    if (!NextResponse(r))
                        return;
                    // A call ringing in while the modem is set up is not its
                    // answer: the set-up goes on to the dial, as the
                    // receive's does.
                    if (r.Is("RING") && IsSetUpState(st))
                        skip = true;
                } else {
                    return;
                }
            }
        }
        State before = St();
        if (!skip && (before == tfAbort || !WaitsForModem(before) || r.Frame || !r.Text.empty()))
            Action(ev, r);
        skip = false;
        handle = 0;
        msg = 0;
        State now = St();
        bool waiting = InputWaiting();
        bool cont;
        if (now == tfNone)
            cont = previousContinues;
        else
            cont = Continues(now, waiting);
        previousContinues = cont;
        if (!cont)
            return;
        ev = waiting ? Event::Data : Event::None;
    }
}

// The wait of a state that waits for the modem ran out (its timer, or its
// deadline however the modem re-armed it).
void Sender::WaitRanOut(State st)
{
    switch (st) {
    case tf1Connect:
        if (f_.FarAnswered) {
            // The answering machine repeats its DIS until it
            // hears from us: listen for it again.
            AbortReceive();
            AwaitDisAgain(kErrFaxNoAnswer);
        } else {
            Fail(kErrFaxNoAnswer);
        }
        break;
    case tf2Connect:
        Fail(kErrFaxNoAnswer);
        break;
    case tf1WaitCFR:
        // No answer to the DCS and training: they go again.
        AbortReceive();
        RepeatDcs(kErrFatalTimeout);
        break;
    case tf1WaitMCF:
        Put(" ");
        Go(tf1PrepEOP);
        break;
    case tf1WaitHngp:
        SenderHangUp(d_);
        Go(tfClose);
        break;
    case tf2WaitFET:
    case tf20ChckPg:
        if (f_.HangUpHeard)
            NoResultAfterHangUp();
        else
            Fail(kErrFatalTimeout);
        break;
    default:
        Fail(kErrFatalTimeout);
        break;
    }
}

// --- repeats on a noisy line ------------------------------------------------------------

// A Class 1 receive (+FRH) the modem is still in: any character ends it; the
// modem's OK is passed over by the state that follows.
void Sender::AbortReceive()
{
    Put(" ");
    Sleep(100);
}

// The DCS and the training check go again, behind a new +FTH, after a
// response that was missing, damaged, a CRP or the DIS repeated. After
// kMaxCommandTries sends without an answer the call has failed.
void Sender::RepeatDcs(int32_t failCode)
{
    f_.InDataPhase = false;
    f_.CommandTries += 1;
    if (f_.CommandTries >= kMaxCommandTries) {
        m_.ReportNow = true;
        Fail(failCode);
        return;
    }
    f_.FrameHeld = false;
    f_.RetrainPending = false;
    Sleep(200);
    Class1Command("AT+FTH=3");
    ResetResponse();
    Go(tf1TSIRespns);
}

// The answering machine's DIS was damaged or did not come: listen again,
// while its repeats (T1) last.
void Sender::AwaitDisAgain(int32_t failCode)
{
    f_.CommandTries += 1;
    if (f_.CommandTries > kMaxDisWaits || (f_.DisDeadlineMs != 0 && NowMs() >= f_.DisDeadlineMs)) {
        f_.DisDeadlineMs = 0;
        m_.ReportNow = true;
        Fail(failCode);
        return;
    }
    f_.FrameHeld = false;
    Class1Command("AT+FRH=3");
    ResetResponse();
}

// The modem reported the call's end while the far machine's word on a page
// was awaited: with pages still to come, or with a failure's code, the call
// is over at once. After the last page the fax may still be sent: the page
// confirmed (Class 2), or a normal end's code (Class 2.0, whose final OK is
// the page's confirmation); the modem's final result is then awaited for T4.
void Sender::HangUpAfterPage(const std::string& text)
{
    m_.HangupCode = ParseHangupCode(text);
    if (!m_.MorePages && (f_.LastPageConfirmed || (Class20() && m_.HangupCode == 0))) {
        // T4 from the first report; a report again does not start it anew.
        if (!f_.HangUpHeard) {
            f_.HangUpHeard = true;
            f_.WaitDeadlineMs = NowMs() + TicksToMs(kT4Ticks);
        }
        if (!WaitAgain(kT4Ticks))
            NoResultAfterHangUp();
        return;
    }
    f_.HangUpHeard = true;
    m_.ReportNow = true;
    Fail(m_.HangupCode != 0 ? kErrFaxBadModemResult : kErrAbortNoCarrier);
}

// No final result within T4 after the hang-up report: a confirmed last page
// is sent; otherwise the far machine's hang-up ended the call.
void Sender::NoResultAfterHangUp()
{
    if (f_.LastPageConfirmed) {
        f_.LastPageConfirmed = false;
        Go(tfClose);
        return;
    }
    m_.ReportNow = true;
    Fail(m_.HangupCode != 0 ? kErrFaxBadModemResult : kErrAbortNoCarrier);
}

// --- entries and pages ---------------------------------------------------------------

int32_t Sender::OpenFaxFile()
{
    f_.FileIsCover = false;
    return f_.File.Open(s_.FaxFileName, s_.FaxFileExt);
}

int32_t Sender::ReadPageHeader()
{
    int32_t rc = f_.File.SeekPage(uint32_t(s_.CurrentPage));
    if (rc != 0)
        return rc;
    m_.PageIsLineRecords = f_.File.PageIsLineRecords();
    m_.PreviousResolution = m_.PageResolution;
    m_.PageResolution = f_.File.PageResolution();
    return 0;
}

bool Sender::MorePagesToSend()
{
    bool more;
    if (s_.FaxFileName.empty())
        more = false;
    else if (s_.SendingCover)
        more = true;
    else
        more = s_.FilePages > s_.CurrentPage;
    m_.MorePages = more;
    return more;
}

void Sender::CloseCover()
{
    f_.CoverReader.reset();
    f_.CoverStream.reset();
    f_.CoverOpen = false;
}

int32_t Sender::AdvanceSendPage()
{
    if (s_.SendingCover) {
        if (m_.CoverIsFaxImage) {
            f_.File.Close();
            int32_t rc = OpenFaxFile();
            if (rc != 0)
                return rc;
        } else {
            CloseCover();
        }
        s_.SendingCover = false;
        s_.CoverFileName.clear();
    } else {
        s_.CurrentPage += 1;
        s_.PageBytes = 0;
    }
    return ReadPageHeader();
}

int32_t Sender::OpenCoverDocument()
{
    int32_t rc = 0;
    if (m_.CoverIsFaxImage) {
        f_.File.Close();
        rc = f_.File.Open(s_.CoverFileName, s_.FaxFileExt);
        f_.FileIsCover = true;
        if (rc == 0)
            rc = f_.File.SeekPage(1);
        if (rc == 0)
            m_.PageIsLineRecords = f_.File.PageIsLineRecords();
    } else {
        CloseCover();
        f_.CoverStream = std::make_unique<std::ifstream>(s_.CoverFileName, std::ios::binary);
        if (!*f_.CoverStream) {
            f_.CoverStream.reset();
            rc = kErrFileNotFound;
        } else {
            f_.CoverReader = std::make_unique<TLineReader>(*f_.CoverStream);
            f_.CoverOpen = true;
            rc = PrepareFont(true);
        }
    }
    if (rc != 0)
        Report(rc);
    return rc;
}

// The page last sent becomes the current one again (the remote asked for it
// once more).
void Sender::RestoreSentPage()
{
    if (f_.SentCover) {
        s_.SendingCover = true;
        s_.CoverFileName = f_.SavedCover;
        s_.CurrentPage = f_.SentPage;
        m_.PageResolution = f_.SentResolution;
        m_.PreviousResolution = ' ';
        if (!m_.CoverIsFaxImage && f_.FileIsCover == false && !s_.FaxFileName.empty() && !f_.File.IsOpen())
            OpenFaxFile();
        return;
    }
    s_.CurrentPage = f_.SentPage;
    if (f_.FileIsCover) {
        f_.File.Close();
        OpenFaxFile();
    }
    char keep = f_.SentResolution;
    ReadPageHeader();
    m_.PreviousResolution = ' ';
    m_.PageResolution = keep;
}

// --- page data -----------------------------------------------------------------------------

int32_t Sender::PrepareFont(bool cover)
{
    if (!f_.HeaderConverter)
        return kErrFontFileNotFound;
    FaxConverter& cvt = *f_.HeaderConverter;
    bool fine = PageFine();
    int32_t rc;
    if (f_.HeaderConverterEnhanced)
        rc = SetEnhFont(cvt, cover ? f_.EnhFont : f_.EnhHeaderFont, fine);
    else
        rc = LoadFaxFont(cvt, "", cover ? kFaxFontStandardBytes : kFaxFontSmallBytes, fine);
    SetResolutionMode(cvt, fine);
    SetResolutionWidth(cvt, PageWide() ? 2 : 1);
    return rc;
}

void Sender::FlushWriter(TPageDataWriter& w)
{
    std::string out = w.TakeBuffer();
    f_.PageWireBytes += int64_t(out.size());
    Put(out);
}

void Sender::TopUp(TPageDataWriter& w)
{
    // A Class 1 modem takes the page's data as soon as its carrier is up, and
    // the rows follow the header at once: fill here would only make each page
    // longer on the line (1000 bytes are 0.8 s at 9600 bit/s, 3.3 s at 2400),
    // a longer page meets more of a worn line's clicks.
    if (Class1())
        return;
    int32_t used = d_.OutputBufferUsed() + int32_t(w.Buffer().size());
    int32_t n = int32_t(f_.BufferMinimum) - used;
    if (n > 0)
        w.AddZeros(size_t(std::min(n, 8192)));
}

void Sender::SendTextRows(TPageDataWriter& w, const std::string& text)
{
    FaxConverter& cvt = *f_.HeaderConverter;
    TextConverterData* t = TextState(cvt);
    int rows = t ? t->Font.Rows : 0;
    std::vector<uint8_t> raster(cvt.ResWidth / 8 + 8);
    for (int row = 1; row <= rows; ++row) {
        std::fill(raster.begin(), raster.end(), 0);
        RenderTextRow(cvt, text, row, raster.data());
        EncodeFaxLine(cvt, raster.data());
        s_.PageBytes += int32_t(std::max<long>(w.AddCodedLine(cvt.DataLine.data(), cvt.ByteOfs), 0));
    }
}

int32_t Sender::SendPageHeader()
{
    int32_t rc = PrepareFont(false);
    if (rc != 0)
        return rc;
    f_.PageWireBytes = 0;
    f_.LineFill.Reset(m_.MinBytesPerLine);
    TPageDataWriter w(m_.MinBytesPerLine, Class1() ? &f_.LineFill : nullptr);
    bool wide = PageWide();
    // A Class 1 modem ends its carrier, page cut, when its buffer runs dry
    // inside a row. The page opens with fill before its first EOL worth some
    // time at the page's rate, which covers the moment between the header
    // and the first rows read from the file, whatever the rate.
    if (Class1())
        w.AddPageStartFill(size_t(std::max(m_.BitRate, 2400) / 8 * kPageStartFillMs / 1000));
    if (!f_.HeaderLine.empty()) {
        std::string text = ExpandHeaderTags(f_, f_.HeaderLine);
        w.AddBlankLines(8, wide);
        TopUp(w);
        SendTextRows(w, text);
    } else {
        w.AddBlankLines(8, wide);
    }
    TopUp(w);
    FlushWriter(w);
    return 0;
}

void Sender::SendCoverText()
{
    TPageDataWriter w(m_.MinBytesPerLine, Class1() ? &f_.LineFill : nullptr);
    while (f_.CoverReader && !f_.CoverReader->EndOfText && d_.OutputBufferFree() > 4096) {
        std::string text = f_.CoverReader->ReadLine().substr(0, 255);
        SendTextRows(w, ExpandHeaderTags(f_, text));
        FlushWriter(w);
    }
    if (!f_.CoverReader || f_.CoverReader->EndOfText) {
        std::string eop = EndOfPageBytes();
        w.AddRaw(reinterpret_cast<const uint8_t*>(eop.data()), eop.size());
        if (m_.MinBytesPerLine > eop.size())
            w.AddZeros(m_.MinBytesPerLine - eop.size());
        if (Class1()) {
            w.End();
            s_.Progress = kFaxSendingPage;
        }
        FlushWriter(w);
        Go(tfDrainPage);
        Timer(m_.PageTicks + SecondsToTicks(int32_t(f_.PageWireBytes * 8 / std::max(m_.BitRate, 2400))));
        ArmOutUsed();
    } else {
        Timer(m_.PageTicks);
        ArmOutFree();
    }
}

void Sender::Burst()
{
    TTickTimer local;
    StartTickTimer(local, SecondsToTicks(3 * s_.StatusInterval));
    TPageDataWriter w(m_.MinBytesPerLine, Class1() ? &f_.LineFill : nullptr);
    std::string block;
    int sent = 0;
    while (sent < f_.MaxSendCount && d_.OutputBufferUsed() <= f_.BufferMinimum && d_.OutputBufferFree() >= 4096) {
        if (TickTimerExpired(local)) {
            m_.ReportNow = false;
            NotifyFaxStatus(f_, false, false);
            d_.SetTimerTrigger(s_.StatusTimer, SecondsToTicks(s_.StatusInterval), true);
            StartTickTimer(local, SecondsToTicks(2 * s_.StatusInterval));
        }
        int32_t rc;
        if (m_.PageIsLineRecords) {
            rc = f_.File.ReadLineRecord(block);
            if (rc > 0) {
                w.AddCodedLine(reinterpret_cast<const uint8_t*>(block.data()), block.size());
                s_.PageBytes += rc + 2;
            }
        } else {
            rc = f_.File.ReadRaw(block, 4096);
            if (rc > 0) {
                w.AddRaw(reinterpret_cast<const uint8_t*>(block.data()), block.size());
                s_.PageBytes += rc;
            }
        }
        if (rc < 0) {
            FlushWriter(w);
            Report(rc);
            Go(tfAbort);
            return;
        }
        if (rc == 0) {
            if (Class1()) {
                w.End();
                s_.Progress = kFaxSendingPage;
            }
            Go(tfDrainPage);
            break;
        }
        FlushWriter(w);
        ++sent;
    }
    FlushWriter(w);
    if (St() == tfDrainPage) {
        Timer(m_.PageTicks + SecondsToTicks(int32_t(f_.PageWireBytes * 8 / std::max(m_.BitRate, 2400))));
        ArmOutUsed();
    } else {
        Timer(m_.PageTicks);
        ArmOutFree();
    }
}

// Before hanging up in the middle of Class 1 page data: what waits in the
// output is dropped and the data phase ended (DLE ETX), so that the modem
// takes the hang-up as a command and not as page data.
void Sender::EndLineForAbort()
{
    if (!f_.InDataPhase || !Class1())
        return;
    f_.InDataPhase = false;
    d_.FlushOutputBuffer();
    Put(std::string("\x10\x03", 2));
    // The modem answers once what it holds has gone out; bounded wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    TFaxResponseReader reader;
    while (std::chrono::steady_clock::now() < deadline) {
        if (d_.ThreadsRunning())
            d_.DispatchOnce();  // reads the device (no trigger runs inside a delivery)
        uint8_t buf[512];
        int32_t n = d_.GetInputBlock(buf, sizeof buf);
        if (n > 0)
            reader.Feed(buf, size_t(n));
        bool done = false;
        while (reader.HasItem()) {
            auto it = reader.Take();
            if (it.kind == TFaxResponseReader::Item::Kind::Line &&
                (it.text == "OK" || it.text == "ERROR" || it.text.find("RRIER") != std::string::npos))
                done = true;
        }
        if (done || d_.Device().HungUp())
            break;
        Sleep(20);
    }
}

void Sender::Busy()
{
    f_.DisDeadlineMs = 0;
    s_.DialAttemptsMade += 1;
    if (s_.DialAttemptsMade < s_.DialAttempts || s_.DialAttempts == 0) {
        s_.Progress = kFaxBusyWait;
        m_.ReportNow = true;
        Go(tfRetryWait);
        Timer(s_.DialRetryWait);
        return;
    }
    NotifyFaxStatus(f_, false, false);
    if (s_.Options & foAbortNoConnect) {
        Fail(kErrFaxBusy);
        return;
    }
    f_.File.Close();
    CloseCover();
    Report(kErrFaxBusy);
    NotifyFaxLog(f_, lfaxTransmitFail);
    if (Class1())
        s_.Progress = kFaxInitializing;
    Go(tfGetEntry);
}

void Sender::Action(Event ev, const Response& r)
{
    switch (St()) {
    case tfNone:
    case tfDone:
        break;

    case tfGetEntry: {
        gSenderBusy = true;
        bool answered = false;
        bool has = NotifyFaxNextFile(f_, &answered);
        gSenderBusy = false;
        if (!answered) {
            // Nobody said what comes next: that is no "all sent". The session
            // ends with an error and no entry is taken for done.
            Report(kErrFatalTimeout);
            NotifyFaxStatus(f_, false, true);
            m_.ModemInitialized = false;
            Go(tfDone);
            NotifyFaxFinish(f_);
            break;
        }
        if (!has || (s_.PhoneNumber.empty() && s_.FaxFileName.empty() && s_.CoverFileName.empty())) {
            Go(tfCompleteOK);
            break;
        }
        s_.EntriesStarted += 1;
        s_.Dialled = false;
        f_.LastPageConfirmed = false;
        NotifyFaxLog(f_, lfaxTransmitStart);
        s_.DialAttemptsMade = 0;
        f_.Retransmissions = 0;
        s_.FilePages = 0;
        s_.CoverPages = 0;
        m_.HangupCode = 0;
        m_.RetryCount = 0;
        s_.ErrorCode = 0;
        s_.PageBytes = 0;
        s_.PageLength = 0;
        s_.SendingCover = false;
        m_.CoverIsFaxImage = false;
        s_.CurrentPage = 1;
        s_.RemoteID.clear();
        f_.PageRetries = 0;
        f_.EomSent = false;
        f_.SendEom = false;
        f_.RetrainPending = false;
        f_.InDataPhase = false;
        f_.HangUpHeard = false;
        f_.DisDeadlineMs = 0;
        f_.SavedCover = s_.CoverFileName;
        if (!s_.FaxFileName.empty()) {
            int32_t rc = OpenFaxFile();
            if (rc != 0) {
                Fail(rc);
                break;
            }
            s_.FilePages = f_.File.PageCount();
        } else if (s_.CoverFileName.empty()) {
            Fail(kErrNoFilename);
            break;
        }
        if (s_.Options & foSoftwareFlow)
            d_.DisableSoftwareFlow();
        Go(tfInit);
        break;
    }

    case tfInit: {
        for (char& c : s_.StationID)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        m_.PageResolution = ' ';
        m_.PreviousResolution = ' ';
        if (!s_.CoverFileName.empty()) {
            s_.CoverPages = 1;
            s_.SendingCover = true;
            m_.CoverIsFaxImage = SameExtension(s_.CoverFileName, s_.FaxFileExt);
        }
        if (!s_.FaxFileName.empty()) {
            if (f_.FileIsCover || !f_.File.IsOpen()) {
                int32_t rc = OpenFaxFile();
                if (rc != 0) {
                    Fail(rc);
                    break;
                }
            }
            int32_t rc = ReadPageHeader();
            if (rc != 0) {
                Fail(rc);
                break;
            }
        } else {
            m_.PageResolution = '0';
        }
        if (s_.SendingCover && m_.CoverIsFaxImage) {
            // A fax image cover goes first with its own resolution.
            TFaxSendFile cover;
            if (cover.Open(s_.CoverFileName, s_.FaxFileExt) == 0 && cover.SeekPage(1) == 0)
                m_.PageResolution = cover.PageResolution();
        }
        m_.PreviousResolution = ' ';
        s_.Progress = kFaxInitializing;
        m_.ReportNow = true;
        f_.RawInput.clear();
        f_.Reader.Reset();
        if (Class1() && m_.Names.ClassCommand.empty())
            m_.Names.ClassCommand = "AT+FCLASS=1";
        Command(m_.Names.ClassCommand);
        ResetResponse();
        Go(Class1() ? tf1Init1 : tf2Init1);
        break;
    }

    case tf1Init1:
        if (r.Is("OK"))
            Go(tfDial);
        else
            Fail(kErrFaxInitError);
        break;
    case tf2Init1:
        if (r.Is("OK")) {
            Command(m_.Names.LocalIdCommand + "=\"" + SafeStationId(s_.StationID) + "\"");
            ResetResponse();
            Go(Class20() ? tf2Init1A : tf2Init2);
        } else {
            Fail(kErrFaxInitError);
        }
        break;
    case tf2Init1A:
        if (r.Is("OK")) {
            Command("AT+FLO=2");
            ResetResponse();
            Go(tf2Init1B);
        } else {
            Fail(kErrFaxInitError);
        }
        break;
    case tf2Init1B:
        if (r.Is("OK")) {
            Command("AT+FNR=1,1,1,0");
            ResetResponse();
            Go(tf2Init2);
        } else {
            Fail(kErrFaxInitError);
        }
        break;
    case tf2Init2:
        if (r.Is("OK")) {
            bool wide = f_.File.IsOpen() && f_.File.Page().Wide();
            Command(Class2SenderCaps(m_.Names, m_.PageResolution, m_.DesiredBPS, wide, m_.DesiredECM));
            ResetResponse();
            Go(tf2Init3);
        } else {
            Fail(kErrFaxInitError);
        }
        break;
    case tf2Init3:
        if (r.Is("OK"))
            Go(tfDial);
        else
            Fail(kErrFaxInitError);
        break;

    case tfDial:
        s_.Dialled = true;
        f_.FarAnswered = false;
        f_.DisDeadlineMs = 0;
        f_.CommandTries = 0;
        f_.FailedTrainings = 0;
        f_.FrameHeld = false;
        if (TDispatchLog* log = d_.DispatchLog())
            log->CallStarts();
        SetToneDial(m_, m_.ToneDial);
        Command(std::string("ATD") + m_.DialMethod + DialCharacters(m_.DialPrefix) + DialCharacters(s_.PhoneNumber));
        Timer(m_.DialWait);
        s_.Progress = kFaxDialing;
        m_.ReportNow = true;
        f_.Reader.Reset();
        Go(Class1() ? tf1Connect : tf2Connect);
        break;

    case tfRetryWait:
        if (ev == Event::Timeout)
            Go(tfInit);
        break;

    case tf1Connect:
        if (f_.FarAnswered && f_.DisDeadlineMs != 0 && NowMs() >= f_.DisDeadlineMs) {
            // T1 since the answer, and still no DIS: whatever the modem says
            // now (a carrier again, an empty listen's OK) waits no longer.
            AwaitDisAgain(kErrFaxNoAnswer);
        } else if (r.Frame || r.Is("CONNECT")) {
            // The answer: T1 runs for its DIS, however the line spoils it.
            if (!f_.FarAnswered)
                f_.DisDeadlineMs = NowMs() + int64_t(kT1Ticks) * 10000 / 182;
            f_.FarAnswered = true;
            ResetResponse();
        } else if (r.Is("ERROR")) {
            if (!f_.FarAnswered) {
                Fail(kErrFaxBadModemResult);  // the dial line itself was refused
                break;
            }
            // The DIS or CSI was damaged on the line: the answering machine
            // sends them again.
            AwaitDisAgain(kErrTooManyErrors);
        } else if (r.Is("OK")) {
            if (m_.LastFrameFinal) {
                f_.CommandTries = 0;
                f_.DisDeadlineMs = 0;
                Sleep(200);
                Class1Command("AT+FTH=3");
                Go(tf1SendTSI);
            } else {
                Class1Command("AT+FRH=3");
            }
            ResetResponse();
        } else if (r.Has("BUSY") || r.Has("ANSWER")) {
            Busy();
        } else if (r.Has("VOICE") || r.Has("VCON")) {
            Fail(kErrFaxVoiceCall);
        } else if (r.Has("NO DIAL")) {
            Fail(kErrFaxNoDialTone);
        } else if (r.Has("RRIER") && f_.FarAnswered) {
            // A carrier without a frame: the DIS comes again.
            AwaitDisAgain(kErrFaxNoCarrier);
        } else if (r.Has("RRIER")) {
            Fail(kErrFaxNoCarrier);
        } else if (f_.FarAnswered) {
            ResetResponse();
        } else if (!ResponseAgain()) {
            // Lines from the modem, never the answer: the dial wait is over.
            WaitRanOut(tf1Connect);
        }
        break;
    case tf1SendTSI:
        if (r.Is("ERROR")) {
            RepeatDcs(kErrTooManyErrors);
        } else if (r.Is("CONNECT")) {
            SendTsiFrame(line_, f_);
            ResetResponse();
            Go(tf1TSIRespns);
        }
        break;
    case tf1TSIRespns:
        if (r.Is("ERROR")) {
            RepeatDcs(kErrTooManyErrors);
        } else if (r.Is("CONNECT")) {
            f_.DcsFine = PageFine();
            m_.Fine = f_.DcsFine;
            ComputeMinBytesPerLine(m_);
            SendDisDcsFrame(line_, f_, false, f_.DcsFine, PageWide());
            ResetResponse();
            Go(tf1DCSRspns);
        }
        break;
    case tf1DCSRspns:
        if (r.Is("ERROR")) {
            RepeatDcs(kErrTooManyErrors);
        } else if (r.Is("OK") || r.Is("CONNECT")) {
            // The training check follows the DCS after 75 ms (T.30).
            SendModemCommand(line_, "AT+FTM=" + m_.ModulationCode, 75);
            ResetResponse();
            Go(tf1TrainStrt);
        }
        break;
    case tf1TrainStrt:
        if (r.Is("ERROR")) {
            RepeatDcs(kErrTooManyErrors);
        } else if (r.Is("CONNECT") || r.Is("OK")) {
            if (s_.Options & foSoftwareFlow)
                d_.EnableSoftwareFlow(0, 0, kSwfTransmit);
            f_.InDataPhase = true;
            SendTrainingCheck(line_, m_);
            ResetResponse();
            Go(tf1TrainFnsh);
        }
        break;
    case tf1TrainFnsh:
        if (r.Is("ERROR")) {
            f_.InDataPhase = false;
            if (s_.Options & foSoftwareFlow)
                d_.DisableSoftwareFlow();
            RepeatDcs(kErrTooManyErrors);
        } else if (r.Is("OK")) {
            f_.InDataPhase = false;
            if (s_.Options & foSoftwareFlow)
                d_.DisableSoftwareFlow();
            Sleep(200);
            Class1Command("AT+FRH=3");
            m_.CfrReceived = false;
            f_.RetrainPending = false;
            // The answer to the training may come late: a receiver whose
            // check was spoilt by the line can take its own time (T2) to
            // say FTT, and a DCS sent before then is not welcome.
            ResetResponse();
            Go(tf1WaitCFR);
        }
        break;
    case tf1WaitCFR:
        if (r.Is("CONNECT")) {
            if (!ResponseAgain())
                WaitRanOut(tf1WaitCFR);
        } else if (r.Is("ERROR") || r.Is("NO CARRIER")) {
            // The answer was damaged on the line (NO CARRIER: no frame was
            // found in its carrier).
            RepeatDcs(kErrTooManyErrors);
        } else if (r.Is("OK")) {
            if (!m_.LastFrameFinal) {
                // More frames of the answer, within its deadline.
                if (DeadlinePassed()) {
                    WaitRanOut(tf1WaitCFR);
                } else {
                    Class1Command("AT+FRH=3");
                    ResponseAgain();
                }
            } else if (f_.RetrainPending) {
                // FTT: the training failed. It goes again at the same rate
                // once (a click on the line spoils one training, not the
                // next), then one rate lower.
                f_.RetrainPending = false;
                f_.CommandTries = 0;
                f_.FailedTrainings += 1;
                if (f_.FailedTrainings >= 2) {
                    f_.FailedTrainings = 0;
                    if (!FallBackModulation(m_)) {
                        Fail(kErrFaxTrainError);
                        break;
                    }
                }
                Class1Command("AT+FTH=3");
                ResetResponse();
                Go(tf1TSIRespns);
            } else if (m_.CfrReceived) {
                f_.CommandTries = 0;
                Sleep(200);
                Class1Command("AT+FTM=" + ModulationShortCode(m_.Modulation));
                ResetResponse();
                Go(tf1WaitPgCn);
            } else {
                // CRP, or the DIS again (our DCS was lost): the DCS and the
                // training go again.
                RepeatDcs(kErrTooManyErrors);
            }
        }
        break;
    case tf1WaitPgCn:
        if (r.Is("ERROR")) {
            RepeatDcs(kErrTooManyErrors);
        } else if (r.Is("CONNECT")) {
            // A T.31 modem takes page data at once (no XON comes): the page
            // starts as soon as the output has room.
            f_.InDataPhase = true;
            TFaxSenderRec::TPageTiming t;
            t.StartMs = NowMs();
            t.BitRate = m_.BitRate;
            f_.PageTimings.push_back(t);
            Go(tfWaitFrHead);
            ArmOutFree();
            Timer(m_.PageTicks);
        }
        break;

    case tf2Connect:
        if (r.Starts(m_.Names.ConnectResponse)) {
            ResetResponse();
            Go(tf2GetParams);
        } else if (r.Has("BUSY") || r.Has("ANSWER")) {
            Busy();
        } else if (r.Has("VOICE") || r.Has("VCON")) {
            Fail(kErrFaxVoiceCall);
        } else if (r.Has("NO DIAL")) {
            Fail(kErrFaxNoDialTone);
        } else if (r.Is("NO CARRIER")) {
            Fail(kErrFaxNoCarrier);
        } else if (!ResponseAgain()) {
            // Lines from the modem, never the connection: the dial wait is over.
            WaitRanOut(tf2Connect);
        }
        break;
    case tf2GetParams:
        if (r.Starts(m_.Names.RemoteCapsResponse)) {
            TClass2Params p = DecodeClass2Capabilities(CleanResponse(r.Text));
            bool wide = f_.File.IsOpen() && f_.File.Page().Wide();
            if ((wide && !p.Wide) || (PageFine() && !p.Fine)) {
                Fail(kErrFaxBadMachine);
                break;
            }
            m_.RemoteFine = p.Fine;
            m_.RemoteWide = p.Wide;
            s_.Progress = kFaxSessionParams;
            m_.ReportNow = true;
            if (!ResponseAgain())
                WaitRanOut(tf2GetParams);
        } else if (r.Starts(m_.Names.RemoteCsiResponse)) {
            s_.RemoteID = ExtractStationID(CleanResponse(r.Text));
            s_.Progress = kFaxGotRemoteID;
            m_.ReportNow = true;
            if (!ResponseAgain())
                WaitRanOut(tf2GetParams);
        } else if (r.Starts(m_.Names.SessionParamsResponse)) {
            TClass2Params p = DecodeClass2Capabilities(CleanResponse(r.Text));
            if (p.Valid)
                ApplyClass2Params(m_, p);
            s_.Progress = kFaxSessionParams;
            m_.ReportNow = true;
            if (!ResponseAgain())
                WaitRanOut(tf2GetParams);
        } else if (r.Is("OK")) {
            // The far end is known: the training behind AT+FDT has T1 of its
            // own; an OK again does not start it anew.
            if (!f_.FdtDeadlineRenewed) {
                f_.FdtDeadlineRenewed = true;
                f_.WaitDeadlineMs = NowMs() + TicksToMs(kT1Ticks);
            }
            if (DeadlinePassed()) {
                WaitRanOut(tf2GetParams);
                break;
            }
            Command("AT+FDT");
            WaitAgain(546);
        } else if (r.Is("CONNECT")) {
            if (Class20()) {
                Go(tfWaitFrHead);
                ArmOutFree();
                Timer(m_.PageTicks);
            } else {
                Go(tfWaitXon);
                Timer(18);
            }
        } else if (!ResponseAgain()) {
            WaitRanOut(tf2GetParams);
        }
        break;

    case tfWaitXon: {
        bool go = ev == Event::Timeout;
        if (ev == Event::Data || ev == Event::None) {
            Pull();
            if (f_.RawInput.find('\x11') != std::string::npos)
                go = true;
            if (LineEndedDuringData())
                break;
        }
        if (go) {
            Go(tfWaitFrHead);
            ArmOutFree();
            Timer(m_.PageTicks);
        }
        break;
    }
    case tfWaitFrHead:
        if (LineEndedDuringData())
            break;
        if (ev == Event::OutFree) {
            s_.Progress = kFaxSendingPage;
            Go(tfSndPgeHdr);
            if (s_.Options & foSoftwareFlow)
                d_.EnableSoftwareFlow(0, 0, kSwfTransmit);
        } else if (ev == Event::Timeout) {
            Fail(kErrFatalTimeout);
        }
        break;
    case tfSndPgeHdr: {
        int32_t rc = SendPageHeader();
        if (rc != 0) {
            Fail(rc);
            break;
        }
        Go(s_.SendingCover && !s_.CoverFileName.empty() ? tfOpenCover : tfPrepPage);
        break;
    }
    case tfOpenCover:
        s_.PageBytes = 0;
        if (OpenCoverDocument() != 0) {
            Go(tfAbort);
            break;
        }
        if (m_.CoverIsFaxImage) {
            Go(tfPrepPage);
        } else {
            Go(tfSendCover);
            Timer(m_.PageTicks);
            ArmOutFree();
            s_.Progress = kFaxSendingPage;
        }
        break;
    case tfSendCover:
        if (LineEndedDuringData())
            break;
        if (ev == Event::OutFree) {
            SendCoverText();
        } else if (ev == Event::Timeout) {
            m_.ReportNow = true;
            Fail(kErrFatalTimeout);
        }
        break;
    case tfPrepPage:
        s_.PageBytes = 0;
        s_.PageLength = int32_t(f_.File.Page().ImgLength);
        Go(tfSendPage);
        m_.ReportNow = true;
        Timer(m_.PageTicks);
        ArmOutFree();
        break;
    case tfSendPage:
        if (LineEndedDuringData())
            break;
        if (ev == Event::OutFree) {
            Burst();
        } else if (ev == Event::Timeout) {
            m_.ReportNow = true;
            Fail(kErrFatalTimeout);
        }
        break;
    case tfDrainPage:
        if (LineEndedDuringData())
            break;
        if (ev == Event::OutUsed) {
            if (s_.Options & foSoftwareFlow)
                d_.DisableSoftwareFlow();
            f_.SentCover = s_.SendingCover;
            f_.SentPage = s_.CurrentPage;
            f_.SentResolution = m_.PageResolution;
            f_.PagesSent += 1;
            if (MorePagesToSend()) {
                int32_t rc = AdvanceSendPage();
                if (rc != 0) {
                    Fail(rc);
                    break;
                }
            }
            if (Class1()) {
                Go(tf1PageEnd);
            } else if (!Class20()) {
                Put(std::string("\x10\x03", 2));
                Go(tf2SendEOP);
            } else {
                char end = !m_.MorePages ? '.' : ResolutionChanges() ? ';' : ',';
                Put(std::string("\x10", 1) + end);
                Go(tf2SendEOP);
            }
            m_.ReportNow = true;
            s_.Progress = kFaxSendingPage;
        } else if (ev == Event::Timeout) {
            m_.ReportNow = true;
            Fail(kErrFatalTimeout);
        }
        break;

    case tf1PageEnd:
        // ERROR after the page's data: the post-page message follows all the
        // same, and the far end's answer says how the page came.
        if (r.Is("OK") || r.Is("ERROR")) {
            f_.InDataPhase = false;
            if (!f_.PageTimings.empty()) {
                f_.PageTimings.back().EndMs = NowMs();
                f_.PageTimings.back().Bytes = f_.PageWireBytes;
            }
            m_.RetryCount = 0;
            Go(tf1PrepEOP);
            s_.Progress = kFaxSendingEOP;
        }
        break;
    case tf1PrepEOP:
        m_.RetryCount += 1;
        if (m_.RetryCount > 3) {
            m_.ReportNow = true;
            Fail(kErrFatalTimeout);
            break;
        }
        // The first post-page message follows the page at once (T.30: 75 ms
        // after the carrier); a repeat waits longer.
        Sleep(m_.RetryCount == 1 ? 75 : 500);
        Class1Command("AT+FTH=3");
        ResetResponse();
        Go(tf1SendEOP);
        break;
    case tf1SendEOP:
        if (r.Is("ERROR")) {
            Go(tf1PrepEOP);
        } else if (r.Is("CONNECT")) {
            uint8_t fcf = 0x2F;  // EOP
            f_.EomSent = false;
            if (m_.MorePages) {
                // Class 1 pages of another resolution need new parameters:
                // EOM takes the call back to the DIS and DCS.
                if ((m_.PageResolution == '1') != f_.DcsFine) {
                    fcf = 0x8F;
                    f_.EomSent = true;
                } else {
                    fcf = 0x4F;
                }
            }
            SendShortFrame(line_, fcf, true);
            ResetResponse();
            Go(tf1WaitMPS);
        }
        break;
    case tf1WaitMPS:
    case tf1WaitEOP:
        if (r.Is("ERROR")) {
            Go(tf1PrepEOP);
        } else if (r.Is("OK")) {
            Sleep(200);
            Class1Command("AT+FRH=3");
            f_.RetrainPending = false;
            // Only a frame that comes now answers this page.
            m_.LastFrameFinal = false;
            m_.LastFCF = 0;
            Go(tf1WaitMCF);
            Timer(54);
        }
        break;
    case tf1WaitMCF:
        if (r.Is("CONNECT")) {
            if (!ResponseAgain())
                WaitRanOut(tf1WaitMCF);
        } else if (r.Is("ERROR") || r.Is("NO CARRIER")) {
            Go(tf1PrepEOP);
        } else if (r.Is("OK")) {
            if (!m_.LastFrameFinal) {
                // More frames of the answer, within its deadline.
                if (DeadlinePassed()) {
                    WaitRanOut(tf1WaitMCF);
                } else {
                    Class1Command("AT+FRH=3");
                    ResponseAgain();
                }
                break;
            }
            uint8_t kind = uint8_t(m_.LastFCF & 0xFE);
            if (kind == kFcfMCF || kind == kFcfRTP) {
                f_.PageRetries = 0;
                f_.PagesConfirmed += 1;
                s_.Progress = kFaxPageOK;
                m_.ReportNow = true;
                if (!m_.MorePages) {
                    f_.LastPageConfirmed = true;
                    Class1Command("AT+FTH=3");
                    ResetResponse();
                    Go(tf1SendDCN);
                } else if (f_.EomSent) {
                    // Back to phase B: the remote sends its DIS again, within T1.
                    Class1Command("AT+FRH=3");
                    f_.DisDeadlineMs = NowMs() + int64_t(kT1Ticks) * 10000 / 182;
                    Timer(546);
                    Go(tf1Connect);
                } else if (kind == kFcfRTP) {
                    Class1Command("AT+FTH=3");
                    ResetResponse();
                    Go(tf1TSIRespns);
                } else {
                    Sleep(75);
                    Class1Command("AT+FTM=" + ModulationShortCode(m_.Modulation));
                    ResetResponse();
                    Go(tf1WaitPgCn);
                }
            } else if (kind == kFcfRTN || f_.RetrainPending
                       || (kind != kFcfCRP && m_.RetryCount >= 2)) {
                // RTN, or an answer that is none of T.30's twice over (a
                // receiver that lost the page's end): the page goes again.
                // The page was not received well: it is sent again, after a
                // new training at a lower rate, a few times at most.
                f_.RetrainPending = false;
                f_.PageRetries += 1;
                s_.Progress = kFaxPageError;
                m_.ReportNow = true;
                if (f_.PageRetries > kMaxPageRetries) {
                    Fail(kErrFaxSessionError);
                    break;
                }
                RestoreSentPage();
                MorePagesToSend();
                FallBackModulation(m_);
                Class1Command("AT+FTH=3");
                ResetResponse();
                // After EOM as after MPS: the page goes again behind a new DCS and training.
                Go(tf1TSIRespns);
            } else {
                Go(tf1PrepEOP);
            }
        }
        break;
    case tf1SendDCN:
        if (r.Is("CONNECT")) {
            SendShortFrame(line_, 0xFB, true);
            ResetResponse();
            Go(tf1Hangup);
        } else if (r.Is("ERROR")) {
            // The farewell could not go: the line is hung up all the same.
            Command("ATH");
            Timer(26);
            Go(tf1WaitHngp);
        }
        break;
    case tf1Hangup:
        if (r.Is("OK") || r.Is("ERROR")) {
            Command("ATH");
            Timer(26);
            Go(tf1WaitHngp);
        }
        break;
    case tf1WaitHngp:
        if (r.Is("OK") || r.Is("ERROR"))
            Go(tfClose);
        break;

    case tf2SendEOP:
        f_.RawInput.clear();
        Timer(m_.PageTicks);
        s_.Progress = kFaxSendingEOP;
        m_.ReportNow = true;
        Go(Class20() ? tf20ChckPg : tf2WaitFPTS);
        break;
    case tf2WaitFPTS:
        if (r.Is("OK")) {
            const char* fet = !m_.MorePages ? "AT+FET=2" : ResolutionChanges() ? "AT+FET=1" : "AT+FET=0";
            Command(fet);
            Timer(m_.PageTicks);
            Go(tf2WaitFET);
        } else {
            Fail(kErrFaxSessionError);
        }
        break;
    case tf2WaitFET:
        if (r.Is("OK")) {
            if (f_.HangUpHeard && !f_.LastPageConfirmed) {
                // The far machine hung up with pages still to come.
                Fail(m_.HangupCode != 0 ? kErrFaxBadModemResult : kErrAbortNoCarrier);
                break;
            }
            Go(ResolutionChanges() ? tf2SndNwPrm : tf2NextPage);
        } else if (IsHangUpReport(r.Text)) {
            HangUpAfterPage(r.Text);
        } else if (r.Starts(m_.Names.PageStatusResponse)) {
            switch (PageVerdictOf(r.Text)) {
            case PageVerdict::Taken:
                if (!f_.VerdictHeard)
                    f_.PagesConfirmed += 1;
                f_.VerdictHeard = true;
                f_.LastPageConfirmed = !m_.MorePages;
                s_.Progress = kFaxPageOK;
                m_.ReportNow = true;
                if (!ResponseAgain())
                    WaitRanOut(tf2WaitFET);
                break;
            case PageVerdict::Rejected:
                s_.Progress = kFaxPageError;
                m_.ReportNow = true;
                ResetResponse();
                Go(tf2WaitPgOK);
                break;
            case PageVerdict::Interrupted:
                m_.ReportNow = true;
                Fail(kErrCancelRequested);
                break;
            case PageVerdict::Unknown:
                m_.ReportNow = true;
                Fail(kErrFaxPageError);
                break;
            }
        } else {
            m_.ReportNow = true;
            Fail(kErrFaxPageError);
        }
        break;
    case tf2WaitPgOK:
        if (r.Is("OK")) {
            f_.Retransmissions += 1;
            if (f_.Retransmissions > f_.MaxRetransmissions) {
                Put("AT+FKS\r");
                m_.ReportNow = true;
                Fail(kErrFaxSessionError);
                break;
            }
            Command("AT+FDT");
            // The rejected page goes again (not the one after it).
            RestoreSentPage();
            MorePagesToSend();
            Timer(546);
            Go(tf2GetParams);
        } else if (Class20() && r.Starts(m_.Names.PageStatusResponse)) {
            // The answer to "AT+FPS?" comes before its "OK": the far end's
            // verdict on the page. A page it took (MCF, RTP) is not sent
            // again: the "OK" is taken as the page end's; a rejected one
            // goes again at the "OK".
            if (PageVerdictOf(r.Text) == PageVerdict::Taken) {
                Go(tf20ChckPg);
                ResetResponse();
            } else if (!ResponseAgain()) {
                WaitRanOut(tf2WaitPgOK);
            }
        } else {
            m_.ReportNow = true;
            Fail(kErrFaxSessionError);
        }
        break;
    case tf2SndNwPrm:
        if (m_.MorePages) {
            Command(m_.Names.CapabilityCommand + "=" + m_.PageResolution);
            ResetResponse();
            Go(tf2GetParams);
        } else {
            Go(tfClose);
        }
        break;
    case tf2NextPage:
        if (m_.MorePages) {
            Sleep(5 * 55);
            Command("AT+FDT");
            Timer(546);
            Go(tf2GetParams);
        } else {
            Go(tfClose);
        }
        break;
    case tf20ChckPg:
        if (f_.HangUpHeard && (m_.MorePages || r.Is("ERROR"))) {
            // The far machine hung up and the page did not come through.
            m_.ReportNow = true;
            Fail(m_.HangupCode != 0 ? kErrFaxBadModemResult : kErrAbortNoCarrier);
        } else if (r.Is("OK")) {
            f_.PagesConfirmed += 1;
            f_.LastPageConfirmed = !m_.MorePages;
            Go(ResolutionChanges() ? tf2SndNwPrm : tf2NextPage);
            s_.Progress = kFaxPageOK;
            m_.ReportNow = true;
        } else if (r.Is("ERROR")) {
            Command("AT+FPS?");
            ResetResponse();
            Go(tf2WaitPgOK);
            m_.ReportNow = true;
            s_.Progress = kFaxPageError;
        } else if (IsHangUpReport(r.Text)) {
            HangUpAfterPage(r.Text);
        } else {
            m_.ReportNow = true;
            Fail(kErrFaxPageError);
        }
        break;

    case tfClose:
        CloseCover();
        f_.File.Close();
        f_.Retransmissions = 0;
        s_.SendingCover = false;
        s_.Progress = kFaxFinished;
        m_.ReportNow = true;
        NotifyFaxLog(f_, lfaxTransmitOk);
        Go(tfGetEntry);
        SetFaxBaudMode(d_, m_, false);
        break;
    case tfCompleteOK:
        NotifyFaxStatus(f_, false, true);
        m_.ModemInitialized = false;
        Go(tfDone);
        NotifyFaxFinish(f_);
        break;
    case tfAbort: {
        f_.File.Close();
        CloseCover();
        NotifyFaxLog(f_, lfaxTransmitFail);
        if (!d_.Device().HungUp()) {
            EndLineForAbort();
            SenderHangUp(d_);
        }
        f_.Reader.Reset();
        f_.RawInput.clear();
        if ((s_.Options & (foExitOnError | foAbortNoConnect)) || f_.CancelCall) {
            if (s_.ErrorCode == kErrCancelRequested)
                s_.Progress = kFaxUserAbort;
            NotifyFaxStatus(f_, false, true);
            m_.ModemInitialized = false;
            Go(tfDone);
            SetFaxBaudMode(d_, m_, false);
            NotifyFaxFinish(f_);
            break;
        }
        Go(tfGetEntry);
        SetFaxBaudMode(d_, m_, false);
        break;
    }
    }
}

}  // namespace

bool SenderBusy()
{
    return gSenderBusy.load();
}

int32_t InitFaxSender(std::unique_ptr<TFaxSenderRec>& fax, const std::string& stationId,
                      TTelBaseDispatcher* dispatcher, TFaxHandlerWindow* notifyWindow)
{
    try {
        fax = std::make_unique<TFaxSenderRec>();
        fax->ModemData = std::make_unique<TFaxModemData>();
        fax->SessionData = InitFaxSessionData(stationId, dispatcher, notifyWindow);
    } catch (const std::bad_alloc&) {
        fax.reset();
        return kErrOutOfMemory;
    }
    fax->Session = fax->SessionData.get();
    fax->Modem = fax->ModemData.get();
    fax->Session->Sending = true;
    return 0;
}

void DoneFaxSender(std::unique_ptr<TFaxSenderRec>& fax)
{
    if (!fax)
        return;
    if (fax->HeaderConverter)
        DoneTextConverter(fax->HeaderConverter);
    fax.reset();
}

void PrepareTransmitBegin(TFaxRec& rec)
{
    auto& f = static_cast<TFaxSenderRec&>(rec);
    TFaxSessionData& s = *f.Session;
    TFaxModemData& m = *f.Modem;
    m.PageResolution = ' ';
    if (f.HeaderConverter && f.HeaderConverterEnhanced != f.EnhTextEnabled)
        DoneTextConverter(f.HeaderConverter);
    if (!f.HeaderConverter) {
        f.HeaderConverter = f.EnhTextEnabled ? InitTextExConverter() : InitTextConverter();
        f.HeaderConverterEnhanced = f.EnhTextEnabled;
    }
    f.State = tfGetEntry;
    s.Progress = kFaxInitializing;
    s.ErrorCode = 0;
    f.CancelRequested = false;
    NotifyFaxStatus(f, true, false);
    s.PageBytes = 0;
    s.CurrentPage = 1;
    s.PageLength = 0;
    s.RemoteID.clear();
    s.FaxFileName.clear();
    s.CoverFileName.clear();
    s.PhoneNumber.clear();
    s.CoverPages = 0;
    s.DialAttemptsMade = 0;
    f.PagesSent = 0;
    f.PagesConfirmed = 0;
    f.PageTimings.clear();
    f.RawInput.clear();
    f.Reader.Reset();
    TTelBaseDispatcher* d = s.Dispatcher;
    d->ChangeBaud(19200);
    d->SetModemLines(true, true);
    if (s.FaxClass == fcUnknown)
        s.FaxClass = fcDetect;
}

void PrepareTransmitEnd(TFaxRec& rec, int32_t rc)
{
    auto& f = static_cast<TFaxSenderRec&>(rec);
    TFaxSessionData& s = *f.Session;
    if (rc != 0) {
        NotifyFaxError(f, rc);
        return;
    }
    SetFaxBaudMode(*s.Dispatcher, *f.Modem, true);
    s.InSession = true;
}

void FaxSenderStateMachine(uint32_t msg, uint32_t wParam, int32_t lParam)
{
    TFaxRec* rec = FaxFromTrigger(lParam);
    if (!rec || !rec->Session || !rec->Session->Sending || !rec->Session->Dispatcher)
        return;
    auto& f = static_cast<TFaxSenderRec&>(*rec);
    Sender sender(f);
    if (msg == FaxMsgCancel) {
        if (f.Session->InSession)
            sender.Cancel();
        return;
    }
    sender.Step(msg, wParam);
}

void CancelFaxSender(TFaxSenderRec& fax)
{
    if (!fax.Session->InSession || !fax.Session->Dispatcher)
        return;
    Sender(fax).Cancel();
}

void EndFaxSenderOffPort(TFaxSenderRec& f, int32_t code)
{
    TFaxSessionData& s = *f.Session;
    f.File.Close();
    f.CoverReader.reset();
    f.CoverStream.reset();
    f.CoverOpen = false;
    f.Reader.Reset();
    f.RawInput.clear();
    s.ErrorCode = code;
    f.Modem->ModemInitialized = false;
    f.State = tfDone;
    NotifyFaxStatus(f, false, true);
    NotifyFaxFinish(f);
}

}  // namespace vl
