/*
 * Runs fax sessions over a serial port: the base holds the port, the handler window and a pointer
 * to the session record, while the send and receive classes own the record and supply its state
 * machine, cancel function and defaults. A session is checked and opened on the caller's thread,
 * sets the modem up on a thread of its own, and returns by a queued call to the component's
 * thread, where the start is completed. Its notices then arrive as window messages, which are
 * turned into virtual calls and from there into the user's handlers. Generation counters tell a
 * current set-up from an abandoned one. The derived destructors must stop these threads and detach
 * the session before the records are freed.
 */
#include "fax/TelAbstractFax.h"

#include "comm/ResultCodes.h"
#include "comm/TelException.h"
#include "comm/TickTimer.h"
#include "fax/FaxImage.h"
#include "fax/FaxModemLine.h"
#include "fax/FaxReceiver.h"
#include "fax/FaxSender.h"

#include <QDir>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace vl {

// --- the base ------------------------------------------------------------------------------

void TTelCustomAbstractFax::ApplyFaxPortSettings(TTelCustomComPort* port)
{
    // A port that is already open keeps the settings it runs with. Null is accepted, so callers
    // need not test for a missing port.
    if (!port || port->Open())
        return;
    port->SetDataBits(8);
    port->SetStopBits(1);
    port->SetParity(pNone);
    port->SetBaud(19200);
    port->SetInSize(8192);
    // PrepareFaxPort refuses an output buffer below 8192, so this is the smallest size with which
    // a session can start.
    port->SetOutSize(8192);
    port->SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
}

TTelCustomAbstractFax::TTelCustomAbstractFax(QObject* owner) : TTelBaseComponent(owner)
{
    comPort_ = TTelCustomComPort::FindOwnerComPort(owner);
    ApplyFaxPortSettings(comPort_);
}

TTelCustomAbstractFax::~TTelCustomAbstractFax()
{
    // The derived destructor has already run and released the record that was created with this
    // window.
    delete window_;
    window_ = nullptr;
}

// The derived destructors call this before they detach the session, so a notice that comes in
// during the teardown reaches no user code.
void TTelCustomAbstractFax::ForgetEventHandlers()
{
    OnFaxStatus = nullptr;
    OnFaxLog = nullptr;
    OnFaxError = nullptr;
    OnFaxFinish = nullptr;
}

// Called from the derived constructors before their record is made, because the record is given
// the window. The window joins the component's thread, so its messages are handled where the
// component lives.
void TTelCustomAbstractFax::CreateFaxHandlerWindow()
{
    window_ = new TFaxHandlerWindow();
    window_->moveToThread(thread());
    window_->SetProcedure(
        [this](uint32_t msg, intptr_t wParam, intptr_t lParam) { return FaxHandlerWindowProc(msg, wParam, lParam); });
}

void TTelCustomAbstractFax::SetComPort(TTelCustomComPort* port)
{
    // Assigning the same port again changes nothing, so settings the user has altered since are
    // not put back to the fax defaults.
    if (port == comPort_)
        return;
    comPort_ = port;
    // During loading the port is only remembered, and its settings stay as they are.
    if (port && !IsLoading())
        ApplyFaxPortSettings(port);
}

// The return value is the answer to the message: 1 means an entry was given or the call is
// accepted, and messages that ask nothing get 0. Result codes travel in the low 16 bits and are
// read back as signed, so -8 arrives as 0xFFF8 and becomes -8 again.
intptr_t TTelCustomAbstractFax::FaxHandlerWindowProc(uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    switch (msg) {
    case FaxMsgNextFile: {
        std::string phone, file, cover;
        NextFaxToSend(phone, file, cover);
        // An empty phone number is how NextFaxToSend says that there is nothing more to send; the
        // record's entry is then left alone.
        if (phone.empty())
            return 0;
        if (fax_)
            SetNextFaxEntry(*fax_, phone, file, cover);
        return 1;
    }
    case FaxMsgStatus:
        // 1 marks the first status of a session and 2 the last; with any other value both flags
        // are false.
        DoFaxStatus(wParam == 1, wParam == 2);
        return 0;
    case FaxMsgLog:
        DoFaxLog(TFaxLogCode(wParam & 0xFF));
        return 0;
    case FaxMsgName: {
        std::string name = faxFile_;
        DoFaxName(name);
        // The record gets faxFile_ and not the local name, because DoFaxName may shorten the name
        // when it stores it.
        if (fax_)
            StoreIncomingFaxName(*fax_, faxFile_);
        return 0;
    }
    case FaxMsgAccept: {
        bool accept = true;
        DoFaxAccept(accept);
        return accept ? 1 : 0;
    }
    case FaxMsgError:
        DoFaxError(int16_t(wParam & 0xFFFF));
        return 0;
    case FaxMsgFinish:
        DoFaxFinish(int16_t(wParam & 0xFFFF));
        return 0;
    case FaxMsgCallFailed:
        // lParam is the address of the sender's own string, so that string has to stay alive until
        // this call returns.
        DoFaxCallFailed(int16_t(wParam & 0xFFFF), *reinterpret_cast<const std::string*>(lParam));
        return 0;
    default:
        return 0;
    }
}

// Notes when the remote station was first identified. A tick of 0 stands for "not yet", so
// repeated statuses with the same progress keep the first time, and the first status of a new
// session clears it.
void TTelCustomAbstractFax::DoFaxStatus(bool first, bool last)
{
    if (first)
        sessionStartTick_ = 0;
    if (fax_ && FaxProgress() == kFaxGotRemoteID && sessionStartTick_ == 0)
        sessionStartTick_ = MillisecondClock();
    if (OnFaxStatus)
        OnFaxStatus(this, first, last);
}

void TTelCustomAbstractFax::DoFaxLog(TFaxLogCode code)
{
    if (OnFaxLog)
        OnFaxLog(this, code);
}

void TTelCustomAbstractFax::DoFaxError(int32_t code)
{
    if (OnFaxError)
        OnFaxError(this, code);
}

void TTelCustomAbstractFax::DoFaxFinish(int32_t code)
{
    // The handler runs before the name is cleared, so it can still find out which file the
    // finished fax had.
    if (OnFaxFinish)
        OnFaxFinish(this, code);
    if (fax_)
        fax_->Session->FaxFileName.clear();
}

// The base has no entries of its own; the empty phone number tells the caller so.
void TTelCustomAbstractFax::NextFaxToSend(std::string& phone, std::string& faxFile, std::string& coverFile)
{
    phone.clear();
    faxFile.clear();
    coverFile.clear();
}

void TTelCustomAbstractFax::DoFaxAccept(bool& accept)
{
    accept = true;
}

void TTelCustomAbstractFax::DoFaxName(std::string& name)
{
    faxFile_ = name;
}

void TTelCustomAbstractFax::Loaded()
{
    // fakeProperty_ works as a one-time mark: the first call sets the status interval to 1,
    // replacing an earlier value, and later calls change nothing.
    if (fakeProperty_ == 0) {
        if (fax_)
            fax_->Session->StatusInterval = 1;
        fakeProperty_ = 1;
    }
}

// Gives the record its dispatcher before a session starts. The checks go from the port to its
// device layer to its dispatcher, and each relies on RaiseForErrorCode leaving the method, since
// the next step uses what was just tested.
void TTelCustomAbstractFax::PrepareFaxPort()
{
    if (!comPort_)
        RaiseForErrorCode(this, kErrPortNotAssigned);
    if (comPort_->DeviceLayer() == dlWinsock)
        RaiseForErrorCode(this, kErrCannotUseWithWinSock);
    TTelBaseDispatcher* d = comPort_->Dispatcher();
    if (!d)
        RaiseForErrorCode(this, kErrCommNotOpen);
    if (fax_)
        SetFaxPort(*fax_, d);
    // A port that was open when it was assigned kept its own buffer sizes, so the size has to be
    // checked here as well.
    if (comPort_->OutSize() < 8192)
        RaiseForErrorCode(this, kErrOutputBufferTooSmall);
}

void TTelCustomAbstractFax::CancelFax()
{
    // There are three ways to cancel: during set-up by flags, otherwise by the derived class's
    // cancel function, and without one by a message to the state machine. Outside a session the
    // call does nothing.
    if (!fax_ || !stateMachine_ || !fax_->Session->InSession)
        return;
    if (SessionSetUpRunning()) {
        // Still setting the modem up: the set-up gives up, and its end ends
        // the session.
        setUpCancelled_ = true;
        // The set-up's line polls this flag to stop early. setUpCancelled_ is read later, in
        // SessionSetUpEnded, which then reports a user abort in place of the set-up's own result.
        setUpGivenUp_ = true;
        return;
    }
    if (cancel_) {
        cancel_();
        return;
    }
    TTelBaseDispatcher* d = fax_->Session->Dispatcher;
    // The handle goes in the upper 16 bits and the lower ones stay 0, so handle 3 is passed as
    // 0x30000; without a dispatcher the value is 0.
    stateMachine_(FaxMsgCancel, 0, d ? int32_t(uint32_t(d->Handle()) << 16) : 0);
}

// Ends what was running on a port that has closed. Returns true when a set-up or a session was cut
// off, and false when there was nothing to end.
bool TTelCustomAbstractFax::LetGoOfClosedPort()
{
    if (!fax_)
        return false;
    TFaxSessionData& s = *fax_->Session;
    // The close waited for the set-up on its own thread to give up: its end,
    // queued or to come, is dropped.
    bool cut = setUpThread_.joinable();
    // This joins the thread, after which joinable() is false; that is why cut was taken before it.
    AbandonSessionSetUp();
    setUpCancelled_ = false;
    {
        // A close from inside a round finishes after it: the round is waited
        // for, and a finish it told has ended the session already.
        std::unique_lock<std::recursive_mutex> step;
        // Only a dispatcher that still exists can be locked. InSession is read after this, so a
        // round that was still running has had its effect on it.
        if (TTelBaseDispatcher::IsLive(s.Dispatcher))
            step = s.Dispatcher->LockDispatchStepForRelease();
        cut = cut || s.InSession;
        if (!cut)
            return false;
        // The session is detached before its dispatcher pointer is cleared. What is held here is
        // let go at the end of the block, before EndSessionOffPort reports the end.
        auto detached = DetachFaxSession(*fax_);
        s.Dispatcher = nullptr;
    }
    EndSessionOffPort(kErrCommNotOpen);
    return true;
}

bool TTelCustomAbstractFax::InSession() const
{
    return fax_ && fax_->Session->InSession;
}

// While a notice is handled, this and the getters below answer with the values sent along with it,
// so a handler sees the state the notice speaks of even if the protocol has moved on since.
std::string TTelCustomAbstractFax::RemoteStationID() const
{
    if (const TFaxTold* told = Told())
        return told->RemoteID;
    return fax_ ? GetRemoteStationID(*fax_) : std::string();
}

uint16_t TTelCustomAbstractFax::FaxProgress() const
{
    // Inside a notice, the progress it told.
    if (const TFaxTold* told = Told())
        return uint16_t(told->Progress);
    return fax_ ? uint16_t(fax_->Session->Progress.load()) : 0;
}

uint16_t TTelCustomAbstractFax::SessionHangupCode() const
{
    if (const TFaxTold* told = Told())
        return told->HangupCode;
    return fax_ ? fax_->Modem->HangupCode : 0;
}

int32_t TTelCustomAbstractFax::SessionErrorCode() const
{
    if (const TFaxTold* told = Told())
        return told->ErrorCode;
    return fax_ ? fax_->Session->ErrorCode.load() : 0;
}

uint16_t TTelCustomAbstractFax::SessionPageCount() const
{
    // Only a sending session has a page total here; a receiving one answers 0.
    if (!fax_ || !fax_->Session->Sending)
        return 0;
    return GetFaxProgress(*fax_, uint16_t(fax_->Session->FilePages + fax_->Session->CoverPages), 0).TotalPages;
}

// --- properties kept in the session ---------------------------------------------------------

#define VL_SESSION(expr, fallback) (fax_ ? (expr) : (fallback))

// These properties live in the session record. While fax_ is null, before the derived constructor
// has set it and after the destructor has cleared it, getters give a fixed fallback and setters do
// nothing.
int32_t TTelCustomAbstractFax::InitBaud() const { return VL_SESSION(fax_->Modem->InitBaud, 0); }
void TTelCustomAbstractFax::SetInitBaud(int32_t value)
{
    if (fax_)
        fax_->Modem->InitBaud = value;
}
int32_t TTelCustomAbstractFax::NormalBaud() const { return VL_SESSION(fax_->Modem->NormalBaud, 0); }
void TTelCustomAbstractFax::SetNormalBaud(int32_t value)
{
    if (fax_)
        fax_->Modem->NormalBaud = value;
}
TFaxClass TTelCustomAbstractFax::FaxClass() const { return VL_SESSION(fax_->Session->FaxClass, fcUnknown); }
void TTelCustomAbstractFax::SetFaxClass(TFaxClass value)
{
    if (fax_)
        fax_->Session->FaxClass = value;
}
std::string TTelCustomAbstractFax::ModemInit() const { return VL_SESSION(fax_->Modem->ModemInit, std::string()); }
void TTelCustomAbstractFax::SetModemInit(const std::string& value)
{
    if (fax_)
        SetModemInitString(*fax_->Modem, value);
}
std::string TTelCustomAbstractFax::StationID() const { return VL_SESSION(fax_->Session->StationID, std::string()); }
void TTelCustomAbstractFax::SetStationID(const std::string& value)
{
    // A longer ID is cut without an error, so the getter may return less than was set.
    if (fax_)
        fax_->Session->StationID = value.substr(0, kFaxIdLength);
}
// bit is a mask and not a bit number. With Options at 5, Option(4) is true, and SetOption(4,
// false) leaves 5 & ~4 = 1, so the other options are kept.
bool TTelCustomAbstractFax::Option(int32_t bit) const { return fax_ && (fax_->Session->Options & bit) != 0; }
void TTelCustomAbstractFax::SetOption(int32_t bit, bool on)
{
    if (!fax_)
        return;
    if (on)
        fax_->Session->Options |= bit;
    else
        fax_->Session->Options &= ~bit;
}
uint16_t TTelCustomAbstractFax::StatusInterval() const
{
    return VL_SESSION(uint16_t(fax_->Session->StatusInterval), uint16_t(1));
}
void TTelCustomAbstractFax::SetStatusInterval(uint16_t seconds)
{
    if (fax_)
        fax_->Session->StatusInterval = seconds;
}
uint16_t TTelCustomAbstractFax::DesiredBPS() const { return VL_SESSION(fax_->Modem->DesiredBPS, uint16_t(9600)); }
void TTelCustomAbstractFax::SetDesiredBPS(uint16_t value)
{
    if (fax_)
        fax_->Modem->DesiredBPS = value;
}
// The modem record keeps this switch as the character '1' or '0', so it must be compared with the
// character and not tested for zero.
bool TTelCustomAbstractFax::DesiredECM() const { return fax_ && fax_->Modem->DesiredECM == '1'; }
void TTelCustomAbstractFax::SetDesiredECM(bool value)
{
    if (fax_)
        fax_->Modem->DesiredECM = value ? '1' : '0';
}
std::string TTelCustomAbstractFax::FaxFileExt() const { return VL_SESSION(fax_->Session->FaxFileExt, std::string("FXI")); }
void TTelCustomAbstractFax::SetFaxFileExt(const std::string& value)
{
    if (fax_)
        fax_->Session->FaxFileExt = value.substr(0, kFaxNameLength);
}

namespace {

// The line of a set-up tried on its own thread: it gives up when its port
// closes (the dispatcher asks) or its component lets it go, at once.
class TSetUpTryLine : public TDispatcherModemLine {
public:
    TSetUpTryLine(TTelBaseDispatcher& d, const std::atomic<bool>& givenUp) : TDispatcherModemLine(d), givenUp_(givenUp) {}
    int PutOutput(const std::string& bytes) override
    {
        // After a give-up nothing more is written; the error lets the set-up end instead of going
        // on to its next command.
        return GivenUp() ? kErrCommNotOpen : TDispatcherModemLine::PutOutput(bytes);
    }
    size_t GetInput(uint8_t* buf, size_t max, int waitMs) override
    {
        // In short slices, so that a give-up is seen within one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            // With waitMs at 50 and no input, the waits are about 20, 20 and 10 ms, followed by a
            // last look without waiting. A zero or negative waitMs gives just that single look.
            const size_t n = TDispatcherModemLine::GetInput(buf, max, int(std::clamp<long long>(left, 0, 20)));
            if (n > 0 || left <= 0 || GivenUp())
                return n;
        }
    }
    bool GivenUp() override { return givenUp_.load() || TDispatcherModemLine::GivenUp(); }

private:
    // This is a reference to the component's own flag, so a change made while the thread runs is
    // seen. It stays valid because the component joins the thread before it goes.
    const std::atomic<bool>& givenUp_;
};

}  // namespace

// Starts a session in three steps: before runs at once on the caller's thread, setUp on a new
// thread where waiting for the modem blocks nobody, and after back on the component's thread with
// setUp's result.
void TTelCustomAbstractFax::StartSessionSetUpOwnThread(const std::function<void(TFaxRec&)>& before,
                                                       std::function<int32_t(IFaxModemLine&, TFaxRec&)> setUp,
                                                       std::function<void(TFaxRec&, int32_t)> after)
{
    if (!fax_)
        return;
    // An older set-up works on the same record, so it has to be stopped and joined before this one
    // touches it.
    AbandonSessionSetUp();
    TFaxRec& fax = *fax_;
    if (!OpenFaxSession(fax, stateMachine_))
        return;
    before(fax);
    TFaxSessionData& s = *fax.Session;
    TTelBaseDispatcher* d = s.Dispatcher;
    // With an error from before, or without a dispatcher, there is no modem to set up; the start
    // is completed right here and no thread is made.
    if (s.ErrorCode != 0 || !d) {
        CompleteFaxSessionStart(fax, stateMachine_);
        return;
    }
    // Starting: a caller sees the session, and may cancel it.
    s.InSession = true;
    setUpCancelled_ = false;
    // This must be cleared before the thread starts, because an earlier abandon may have left it
    // set and the new line would then give up at once.
    setUpGivenUp_ = false;
    // Counted before the thread runs: a close from here on waits for it.
    d->BeginOwnThreadExchange();
    const int generation = ++setUpGeneration_;
    setUpThread_ = std::thread([this, d, generation, setUp = std::move(setUp), after = std::move(after)] {
        int32_t rc = 0;
        {
            TSetUpTryLine line(*d, setUpGivenUp_);
            rc = setUp(line, *fax_);
        }
        // This comes after the block that holds line, so the line no longer uses the dispatcher
        // when a close waiting for the exchange is let through.
        d->EndOwnThreadExchange();
        // The component may be going: its destructor waits for this thread,
        // and a call queued for it then is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, generation, rc, after] {
                // If this set-up had number 3 and was abandoned, the counter stands at 4 or more
                // by now, and its late result is dropped.
                if (generation != setUpGeneration_)
                    return;
                // The thread has nothing left to do after queuing this call, so the wait is short.
                // The join is needed, since assigning a new thread to one that is still joinable
                // would end the program.
                if (setUpThread_.joinable())
                    setUpThread_.join();
                SessionSetUpEnded(rc, after);
            },
            Qt::QueuedConnection);
    });
}

// Runs on the component's thread once the set-up's thread is done, and decides whether the session
// goes on, fails or ends as cancelled.
void TTelCustomAbstractFax::SessionSetUpEnded(int32_t rc, const std::function<void(TFaxRec&, int32_t)>& after)
{
    if (!fax_)
        return;
    TFaxRec& fax = *fax_;
    TFaxSessionData& s = *fax.Session;
    // The port closed meanwhile: nothing of it is left to use.
    if (!TTelBaseDispatcher::IsLive(s.Dispatcher)) {
        s.Dispatcher = nullptr;
        // A set-up that succeeded is of no use without its port, so success becomes an error; an
        // error it already had is kept.
        if (rc == 0)
            rc = kErrCommNotOpen;
    }
    // A cancel outweighs the set-up's result, good or bad. Progress and error code are written
    // before the notices, so that the notices can carry them, and the start is never completed.
    if (setUpCancelled_) {
        setUpCancelled_ = false;
        s.Progress = kFaxUserAbort;
        s.ErrorCode = kErrCancelRequested;
        NotifyFaxStatus(fax, false, true);
        NotifyFaxFinish(fax);
        return;
    }
    after(fax, rc);
    CompleteFaxSessionStart(fax, stateMachine_);
}

// Raises the counter first, so that an end already in the queue counts as old, then waits for the
// thread. The caller is blocked until the set-up sees the flag, which a reading line does after
// its current slice.
void TTelCustomAbstractFax::AbandonSessionSetUp()
{
    ++setUpGeneration_;
    if (!setUpThread_.joinable())
        return;
    setUpGivenUp_ = true;
    setUpThread_.join();
}

// --- the send fax --------------------------------------------------------------------------

TTelCustomSendFax::TTelCustomSendFax(QObject* owner) : TTelAbstractFax(owner)
{
    // The order matters: the window is needed to make the record, fax_ points into the record
    // without owning it, and the setters further down write to it.
    CreateFaxHandlerWindow();
    RaiseForErrorCode(this, InitFaxSender(sender_, "", nullptr, window_));
    fax_ = sender_.get();
    kind_ = 1;
    stateMachine_ = FaxSenderStateMachine;
    cancel_ = [this] { CancelFaxSender(*sender_); };
    fax_->Session->FaxClass = fcUnknown;
    fax_->Session->StatusInterval = 1;
    fax_->Modem->DesiredBPS = 9600;
    fax_->Modem->DesiredECM = '0';
    fax_->Session->FaxFileExt = "FXI";
    SetBlindDial(false);
    SetDetectBusy(true);
    SetToneDial(true);
    SetDialWait(60);
    SetDialAttempts(3);
    SetDialRetryWait(60);
}

TTelCustomSendFax::~TTelCustomSendFax()
{
    // A set-up on its own thread uses the records: it goes first.
    AbandonSessionSetUp();
    // The port's dispatch round is held off until the records are gone.
    ForgetEventHandlers();
    OnFaxNext = nullptr;
    auto step = sender_ ? DetachFaxSession(*sender_) : std::unique_lock<std::recursive_mutex>();
    // With fax_ null, the base's properties fall back to their fixed values instead of reading a
    // freed record.
    fax_ = nullptr;
    DoneFaxSender(sender_);
}

std::string TTelCustomSendFax::GetFaxFile() const
{
    return faxFileList_.empty() ? std::string() : faxFileList_.front();
}

// Replaces the whole list, so files listed before are dropped and the list holds exactly this one.
void TTelCustomSendFax::SetFaxFileName(const std::string& name)
{
    faxFileList_.clear();
    faxFileList_.push_back(name.substr(0, kFaxNameLength));
}

int32_t TTelCustomSendFax::JoinFaxFiles(const std::string& outputFile)
{
    return vl::JoinFaxFiles(outputFile, faxFileList_);
}

// Sends the file list as one fax. Several files are first joined into a temporary one, unless
// OnFaxNext is set, in which case the handler supplies the entries one by one.
void TTelCustomSendFax::BeginTransmit()
{
    PrepareFaxPort();
    sender_->Session->Joined = false;
    joinedFile_.clear();
    if (faxFileList_.size() > 1 && !OnFaxNext) {
        // A missing entry is not joined: the session fails on it, and no
        // file of the user's is ever taken for the temporary join.
        bool allThere = true;
        for (const std::string& f : faxFileList_)
            if (::access(f.c_str(), R_OK) != 0)
                allThere = false;
        if (allThere) {
            std::string pattern = QDir::tempPath().toStdString() + "/~APXXXXXX";
            std::vector<char> buf(pattern.begin(), pattern.end());
            buf.push_back('\0');
            // mkstemp writes the chosen name over the X characters, hence the writable copy with
            // its closing zero. It also creates the file, which reserves the name until the join
            // writes to it.
            int fd = ::mkstemp(buf.data());
            if (fd < 0)
                RaiseForErrorCode(this, kErrCantWriteFile);
            ::close(fd);
            joinedFile_ = buf.data();
            int32_t rc = JoinFaxFiles(joinedFile_);
            // No session has started, so no finish will come to remove the temporary file; it has
            // to go before the error is raised.
            if (rc != 0) {
                ::unlink(joinedFile_.c_str());
                joinedFile_.clear();
                RaiseForErrorCode(this, rc);
            }
            // Set only after a successful join: it makes NextFaxToSend hand out the joined file
            // and DoFaxFinish delete it.
            sender_->Session->Joined = true;
        }
    }
    // This must be reset before the call to NextFaxToSend below, which would otherwise return the
    // empty entry that ends a session.
    nextGiven_ = false;
    // Without a handler the entry is known now: the protocol takes it from the
    // session and never waits for this thread to say it.
    TFaxOwnAnswers& own = sender_->Session->Own;
    own.Entries.clear();
    own.EntriesHeld = !OnFaxNext;
    if (own.EntriesHeld) {
        std::string phone, file, cover;
        NextFaxToSend(phone, file, cover);
        own.Entries.push_back({phone, file, cover});
    }
    StartSessionSetUpOwnThread(PrepareTransmitBegin, PrepareTransmitModem, PrepareTransmitEnd);
}

// With a handler, its answer is also copied into the component's own properties, shortened where
// needed. Without one, the properties make up a single entry: the first call returns it, and the
// second returns an empty phone number.
void TTelCustomSendFax::NextFaxToSend(std::string& phone, std::string& faxFile, std::string& coverFile)
{
    if (OnFaxNext) {
        phone.clear();
        faxFile.clear();
        coverFile.clear();
        OnFaxNext(this, phone, faxFile, coverFile);
        phoneNumber_ = phone.substr(0, kFaxNameLength);
        SetFaxFileName(faxFile);
        coverFile_ = coverFile.substr(0, kFaxNameLength);
        return;
    }
    if (nextGiven_) {
        phone.clear();
        faxFile.clear();
        coverFile.clear();
        return;
    }
    nextGiven_ = true;
    phone = phoneNumber_;
    faxFile = sender_->Session->Joined ? joinedFile_ : GetFaxFile();
    coverFile = coverFile_;
}

void TTelCustomSendFax::DoFaxFinish(int32_t code)
{
    // The joined file is removed before the user's handler runs. A handler may start the next
    // transmission, and a later clean-up would then delete the new session's joined file.
    if (sender_->Session->Joined && !joinedFile_.empty()) {
        ::unlink(joinedFile_.c_str());
        joinedFile_.clear();
        sender_->Session->Joined = false;
    }
    TTelCustomAbstractFax::DoFaxFinish(code);
}

void TTelCustomSendFax::EndSessionOffPort(int32_t code)
{
    EndFaxSenderOffPort(*sender_, code);
}

// These properties go straight to sender_ without a null test, so they are usable only once the
// constructor has made the record.
bool TTelCustomSendFax::EnhTextEnabled() const { return sender_->EnhTextEnabled; }
void TTelCustomSendFax::SetEnhTextEnabled(bool on) { sender_->EnhTextEnabled = on; }
TFaxFont TTelCustomSendFax::EnhHeaderFont() const { return sender_->EnhHeaderFont; }
void TTelCustomSendFax::SetEnhHeaderFont(const TFaxFont& font) { sender_->EnhHeaderFont = font; }
TFaxFont TTelCustomSendFax::EnhFont() const { return sender_->EnhFont; }
void TTelCustomSendFax::SetEnhFont(const TFaxFont& font) { sender_->EnhFont = font; }
bool TTelCustomSendFax::BlindDial() const { return sender_->Modem->BlindDial; }
void TTelCustomSendFax::SetBlindDial(bool on) { vl::SetBlindDial(*sender_->Modem, on); }
bool TTelCustomSendFax::DetectBusy() const { return sender_->Modem->DetectBusy; }
void TTelCustomSendFax::SetDetectBusy(bool on) { vl::SetDetectBusy(*sender_->Modem, on); }
bool TTelCustomSendFax::ToneDial() const { return sender_->Modem->ToneDial; }
void TTelCustomSendFax::SetToneDial(bool on) { vl::SetToneDial(*sender_->Modem, on); }
std::string TTelCustomSendFax::DialPrefix() const { return sender_->Modem->DialPrefix; }
void TTelCustomSendFax::SetDialPrefix(const std::string& value) { sender_->Modem->DialPrefix = value.substr(0, 40); }
// Waits are given in seconds but stored in timer ticks, so both directions have to convert.
uint16_t TTelCustomSendFax::DialWait() const { return uint16_t(TicksToSeconds(sender_->Modem->DialWait)); }
void TTelCustomSendFax::SetDialWait(uint16_t seconds) { sender_->Modem->DialWait = SecondsToTicks(seconds); }
uint16_t TTelCustomSendFax::DialAttempts() const { return uint16_t(sender_->Session->DialAttempts); }
void TTelCustomSendFax::SetDialAttempts(uint16_t value) { sender_->Session->DialAttempts = value; }
uint16_t TTelCustomSendFax::DialRetryWait() const { return uint16_t(TicksToSeconds(sender_->Session->DialRetryWait)); }
void TTelCustomSendFax::SetDialRetryWait(uint16_t seconds) { sender_->Session->DialRetryWait = SecondsToTicks(seconds); }
uint16_t TTelCustomSendFax::MaxSendCount() const { return sender_->MaxSendCount; }
void TTelCustomSendFax::SetMaxSendCount(uint16_t value) { sender_->MaxSendCount = value; }
uint16_t TTelCustomSendFax::BufferMinimum() const { return sender_->BufferMinimum; }
void TTelCustomSendFax::SetBufferMinimum(uint16_t value) { sender_->BufferMinimum = value; }
std::string TTelCustomSendFax::HeaderLine() const { return sender_->HeaderLine; }
void TTelCustomSendFax::SetHeaderLine(const std::string& value) { sender_->HeaderLine = value.substr(0, kFaxNameLength); }
// Counts from 1: with no attempt finished this is attempt 1, and after two it is attempt 3.
uint16_t TTelCustomSendFax::DialAttempt() const { return uint16_t(sender_->Session->DialAttemptsMade + 1); }
std::string TTelCustomSendFax::HeaderSender() const { return sender_->Session->HeaderSender; }
void TTelCustomSendFax::SetHeaderSender(const std::string& value) { sender_->Session->HeaderSender = value; }
std::string TTelCustomSendFax::HeaderRecipient() const { return sender_->Session->HeaderRecipient; }
void TTelCustomSendFax::SetHeaderRecipient(const std::string& value) { sender_->Session->HeaderRecipient = value; }
std::string TTelCustomSendFax::HeaderTitle() const { return sender_->Session->HeaderTitle; }
void TTelCustomSendFax::SetHeaderTitle(const std::string& value) { sender_->Session->HeaderTitle = value; }
int32_t TTelCustomSendFax::PagesConfirmed() const { return sender_->PagesConfirmed; }
int32_t TTelCustomSendFax::PagesSent() const { return sender_->PagesSent; }
int32_t TTelCustomSendFax::EntriesStarted() const { return sender_->Session->EntriesStarted; }
bool TTelCustomSendFax::Dialled() const { return sender_->Session->Dialled; }

// --- the receive fax ---------------------------------------------------------------------

TTelCustomReceiveFax::TTelCustomReceiveFax(QObject* owner) : TTelAbstractFax(owner)
{
    CreateFaxHandlerWindow();
    RaiseForErrorCode(this, InitFaxReceiver(receiver_, "", nullptr, window_));
    fax_ = receiver_.get();
    kind_ = 2;
    stateMachine_ = FaxReceiverStateMachine;
    cancel_ = [this] { CancelFaxReceiver(*receiver_); };
    fax_->Session->FaxClass = fcDetect;
    fax_->Session->StatusInterval = 1;
    fax_->Modem->DesiredBPS = 9600;
    fax_->Modem->DesiredECM = '0';
    fax_->Modem->AnswerOnRing = 1;
    fax_->Modem->FaxAndData = '0';
    fax_->Session->FaxFileExt = "FXI";
}

TTelCustomReceiveFax::~TTelCustomReceiveFax()
{
    // A set-up tried on its own thread uses the records: it goes first.
    AbandonSetUpTry();
    AbandonSessionSetUp();
    // The port's dispatch round is held off until the records are gone.
    ForgetEventHandlers();
    // ForgetEventHandlers clears only the handlers declared in the base, so those added by this
    // class are cleared by hand.
    OnFaxAccept = nullptr;
    OnFaxName = nullptr;
    OnFaxCallFailed = nullptr;
    auto step = receiver_ ? DetachFaxSession(*receiver_) : std::unique_lock<std::recursive_mutex>();
    fax_ = nullptr;
    DoneFaxReceiver(receiver_);
}

void TTelCustomReceiveFax::BeginReceive()
{
    PrepareFaxPort();
    // What the protocol answers by itself: without a handler at once, with
    // one when this thread is too busy to answer in time.
    TFaxOwnAnswers& own = receiver_->Session->Own;
    own.AskAccept = bool(OnFaxAccept);
    own.AskName = bool(OnFaxName);
    // Mode and name are copied at the start, so changing the properties during the session does
    // not alter the name the protocol chooses by itself.
    own.OwnName = [this, mode = faxNameMode_, given = faxFile_] { return OwnFaxName(mode, given); };
    if (!receiver_->Modem->ModemInitialized)
        receiver_->StartState = rfInit;
    StartSessionSetUpOwnThread(PrepareReceiveBegin, PrepareReceiveModem, PrepareReceiveEnd);
}


// Sets the modem up without starting a session, to find out whether it answers as needed. done
// gets 0 or the error code on the component's thread. Returns false while an earlier try is
// running or its end has not been handled yet.
bool TTelCustomReceiveFax::StartSetUpTry(std::function<void(int32_t code)> done)
{
    if (tryThread_.joinable())
        return false;
    PrepareFaxPort();
    TFaxSessionData& s = *receiver_->Session;
    TTelBaseDispatcher* d = s.Dispatcher;
    if (!d)
        RaiseForErrorCode(this, kErrCommNotOpen);
    if (s.FaxClass == fcUnknown)
        s.FaxClass = fcDetect;
    // The reset too: a modem that failed is set up from the start.
    receiver_->Modem->ModemInitialized = false;
    tryGivenUp_ = false;
    // Counted before the thread runs: a close from here on waits for it.
    d->BeginOwnThreadExchange();
    const int generation = ++tryGeneration_;
    tryThread_ = std::thread([this, d, generation, done = std::move(done)] {
        TFaxModemData& m = *receiver_->Modem;
        int32_t rc = 0;
        {
            TSetUpTryLine line(*d, tryGivenUp_);
            rc = PrepareReceiveModem(line, *receiver_);
            m.SetUpFailed = rc != 0;
            // Answering, once armed, sets the modem up from its reset as it always does.
            m.ModemInitialized = false;
        }
        d->EndOwnThreadExchange();
        // The component may be going: its destructor waits for this thread,
        // and a call queued for it then is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, generation, rc, done] {
                // A try given up since is not told.
                if (generation != tryGeneration_)
                    return;
                // Joined before done is called, so that done itself may start another try;
                // StartSetUpTry refuses while the thread is joinable.
                if (tryThread_.joinable())
                    tryThread_.join();
                if (done)
                    done(rc);
            },
            Qt::QueuedConnection);
    });
    return true;
}

// Works like AbandonSessionSetUp but with its own counter, flag and thread, so stopping a try
// leaves a session's set-up alone. The done function of an abandoned try is not called.
void TTelCustomReceiveFax::AbandonSetUpTry()
{
    ++tryGeneration_;
    if (!tryThread_.joinable())
        return;
    tryGivenUp_ = true;
    tryThread_.join();
}

void TTelCustomReceiveFax::DoFaxAccept(bool& accept)
{
    accept = true;
    if (OnFaxAccept)
        OnFaxAccept(this, accept);
}

// The two automatic modes win over a given name. Mode and name are arguments because BeginReceive
// passes the values frozen at its start, while DoFaxName passes the current ones.
std::string TTelCustomReceiveFax::OwnFaxName(TFaxNameMode mode, const std::string& given) const
{
    if (mode == fnCount)
        return CountFaxName(*receiver_);
    if (mode == fnMonthDay)
        return MonthDayFaxName(*receiver_);
    if (!given.empty())
        return given;
    // No name given: "noname.fxi" in the destination folder, never one that
    // already holds a fax.
    std::string dir = receiver_->Session->DestinationDir;
    std::string name = dir + "noname.fxi";
    // If noname.fxi and noname1.fxi exist, the first step moves on to noname1.fxi, the second
    // finds that taken and moves on to noname2.fxi, and the loop stops there because it is free.
    for (int n = 1; n < 100000 && ::access(name.c_str(), F_OK) == 0; ++n)
        name = dir + "noname" + std::to_string(n) + ".fxi";
    return name;
}

void TTelCustomReceiveFax::DoFaxName(std::string& name)
{
    if (OnFaxName)
        OnFaxName(this, name);
    else
        name = OwnFaxName(faxNameMode_, faxFile_);
    // The name is kept in faxFile_, cut to the length limit; FaxHandlerWindowProc passes that copy
    // on to the record.
    faxFile_ = name.substr(0, kFaxNameLength);
}

void TTelCustomReceiveFax::DoFaxCallFailed(int32_t code, const std::string& remoteId)
{
    if (OnFaxCallFailed)
        OnFaxCallFailed(this, code, remoteId);
}

void TTelCustomReceiveFax::DoFaxLog(TFaxLogCode code)
{
    // A name the protocol chose by itself becomes this component's FaxFile
    // too: the name the log entry's fax had when the entry was sent.
    const TFaxTold* told = Told();
    const std::string name = told ? told->FaxFileName : fax_ ? fax_->Session->FaxFileName : std::string();
    // An entry without a file name leaves the last known name in place. The name is updated before
    // the base calls the log handler, so the handler already sees the new one.
    if (!name.empty())
        faxFile_ = name;
    TTelAbstractFax::DoFaxLog(code);
}

void TTelCustomReceiveFax::EndSessionOffPort(int32_t code)
{
    EndFaxReceiverOffPort(*receiver_, code);
}

uint16_t TTelCustomReceiveFax::AnswerOnRing() const { return uint16_t(receiver_->Modem->AnswerOnRing); }
void TTelCustomReceiveFax::SetAnswerOnRing(uint16_t rings) { receiver_->Modem->AnswerOnRing = rings; }
bool TTelCustomReceiveFax::FaxAndData() const { return receiver_->Modem->FaxAndData == '1'; }
void TTelCustomReceiveFax::SetFaxAndData(bool on) { receiver_->Modem->FaxAndData = on ? '1' : '0'; }
bool TTelCustomReceiveFax::OneFax() const { return receiver_->OneFax; }
void TTelCustomReceiveFax::SetOneFax(bool on) { receiver_->OneFax = on; }
bool TTelCustomReceiveFax::ConstantStatus() const { return receiver_->ConstantStatus; }
void TTelCustomReceiveFax::SetConstantStatus(bool on) { receiver_->ConstantStatus = on; }
std::string TTelCustomReceiveFax::DestinationDir() const { return receiver_->Session->DestinationDir; }
int32_t TTelCustomReceiveFax::NotStoredError() const
{
    // As with the base's getters, the value sent with a notice comes before the live one, which
    // may belong to a later moment of the call.
    const TFaxTold* told = Told();
    return told ? told->NotStored : receiver_->NotStored.load();
}
std::string TTelCustomReceiveFax::CallFaxFile() const { return receiver_->CallFile; }
int TTelCustomReceiveFax::NotStoredErrno() const
{
    const TFaxTold* told = Told();
    return told ? told->NotStoredErrno : receiver_->NotStoredErrno.load();
}
bool TTelCustomReceiveFax::CallStored() const { return !receiver_->StoredFiles.empty(); }
std::vector<std::string> TTelCustomReceiveFax::CallStoredFiles() const { return receiver_->StoredFiles; }
void TTelCustomReceiveFax::SetDestinationDir(const std::string& dir)
{
    std::string d = dir.substr(0, kFaxNameLength);
    // File names are appended to the folder directly, so it has to end in a slash: "/var/fax"
    // becomes "/var/fax/". An empty folder stays empty, as a lone slash would mean the root
    // folder.
    if (!d.empty() && d.back() != '/')
        d += '/';
    receiver_->Session->DestinationDir = d;
}

}  // namespace vl
