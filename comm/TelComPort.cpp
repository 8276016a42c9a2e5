/*
 * Opens, runs and closes one serial port for the program. An open builds a dispatcher over a
 * device, pushes every stored setting into it and then tells the listeners; a close reverses this,
 * and finishes later through a queued call when it starts inside a delivery. The state field,
 * which goes from Closed to Open to Closing and back, decides what each setter may do: settings
 * are kept in fields and reach the device only while the port is open. Trigger messages from the
 * dispatch thread pass through a hidden window object, which runs the event handlers on the port's
 * own thread while the sender waits.
 */
#include "comm/TelComPort.h"

#include "comm/PosixSerialDevice.h"
#include "comm/QueuedHandOver.h"
#include "comm/TelException.h"
#include "core/Registry.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vl {

namespace {
// A trigger message the UI thread has not started within this time is dropped.
constexpr auto kTriggerSendTimeout = std::chrono::milliseconds(3000);
// StopRequested and ReleaseWanted do not signal the sender's condition variable, so the sender
// wakes at least this often to look at them.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);
} // namespace

// OpenPortDevice uses this as the exception text when the open failed with EACCES or EPERM, as
// opposed to a port that is merely in use.
std::string PortPermissionMessage(const std::string& device) {
    return "Permission denied for serial port " + device +
           ". Add your user to the \"dialout\" group and log in again.";
}

// The hidden window "telComWindow": gets trigger messages on the dispatch thread
// and runs the port's events on the user-interface thread. A message the UI
// thread has not started by the deadline (or when the threads are stopping, or a
// component going away waits for the step) never runs; one it has started is
// waited for to its end.
class TComTriggerWindow final : public QObject, public ITriggerWindow {
public:
    // Both pointers are borrowed. The port frees its dispatcher before this window, so both stay
    // valid for as long as a message can arrive.
    TComTriggerWindow(TTelCustomComPort* port, TTelBaseDispatcher* dispatcher)
        : port_(port), dispatcher_(dispatcher) {
        setObjectName("telComWindow");
        // Queued calls run on the thread the object belongs to, so the window must live on the
        // port's thread even if the open ran on another one.
        moveToThread(port->thread());
    }

    void SendTriggerMessage(uint32_t msg, uint32_t wParam, int32_t lParam) override {
        // A message sent from the port's own thread runs directly. Queuing it and waiting would
        // block the very thread that has to run it.
        if (QThread::currentThread() == thread()) {
            Run(msg, wParam, lParam);
            return;
        }
        struct Call {
            std::mutex m;
            std::condition_variable cv;
            enum { Pending, Running, Done, Cancelled } state = Pending;
        };
        // The record is shared because a sender that gives up returns at once, while the queued
        // call may still arrive later and must find the Cancelled mark.
        auto call = std::make_shared<Call>();
        MarkQueuedHandOver();
        QMetaObject::invokeMethod(
            this,
            [this, call, msg, wParam, lParam] {
                MarkQueuedArrival();
                {
                    std::lock_guard g(call->m);
                    // Tested and changed to Running under one lock, so either the sender cancels
                    // or the handler starts, never both.
                    if (call->state == Call::Cancelled) return;
                    call->state = Call::Running;
                }
                // Run lets no exception out, so the matching call with false and the change to
                // Done are always reached. Without them the sender would go on waiting.
                dispatcher_->DelegateDispatchStep(true);
                Run(msg, wParam, lParam);
                dispatcher_->DelegateDispatchStep(false);
                // Told under the lock: the caller, once it sees the end, may
                // let the record go, and its lock comes after this one's end.
                std::lock_guard g(call->m);
                call->state = Call::Done;
                call->cv.notify_all();
            },
            Qt::QueuedConnection);
        const auto deadline = std::chrono::steady_clock::now() + kTriggerSendTimeout;
        std::unique_lock lock(call->m);
        while (call->state != Call::Done) {
            // The deadline and the stop requests count only while the call is Pending. A handler
            // that starts after 2.9 s and takes 5 s holds the sender for about 7.9 s, whereas one
            // not started after 3 s is cancelled.
            if (call->state == Call::Pending &&
                (std::chrono::steady_clock::now() >= deadline || dispatcher_->StopRequested() ||
                 dispatcher_->ReleaseWanted())) {
                call->state = Call::Cancelled;
                return;
            }
            call->cv.wait_for(lock, kWaitSlice);
        }
    }

private:
    void Run(uint32_t msg, uint32_t wParam, int32_t lParam) {
        // No exception crosses the event loop or the dispatch thread.
        try {
            port_->HandleTriggerMessage(msg, wParam, lParam);
        } catch (const std::exception& e) {
            qWarning("%s", e.what());
        } catch (...) {
            qWarning("serial port event failed");
        }
    }

    TTelCustomComPort* port_;
    TTelBaseDispatcher* dispatcher_;
};

TTelCustomComPort::TTelCustomComPort(QObject* owner) : TTelBaseComponent(owner) {
    // The program has no setting for it: the environment switches the log on.
    if (ModemTraceRequested()) dispatchLog_->SetState(tlOn);
}

// Setting destroying_ first keeps FinishClose from reopening the port and makes
// RemoveOpenCloseListener do nothing, so a listener that unregisters itself from its close
// callback does not change the list while DoPortClose walks it.
TTelCustomComPort::~TTelCustomComPort() {
    destroying_ = true;
    if (dispatcher_) {
        // A destructor must not throw; the port is going away either way.
        try {
            dispatcher_->SetOnCloseFinished({});
            if (window_) dispatcher_->DeregisterWndTriggerHandler(window_.get());
            dispatcher_.reset();  // closes, stops and joins its threads
        } catch (...) {
        }
        // Freed only after the dispatcher has joined its threads, since until then one of them may
        // still be inside SendTriggerMessage of this window.
        window_.reset();
        // Still not Closed here means that no FinishClose ran. The state changes before the
        // callbacks, so that listeners asking the port see it closed.
        if (portState_ != TPortState::Closed) {
            portState_ = TPortState::Closed;
            try { DoPortClose(); } catch (...) {}
        }
    }
}

std::string TTelCustomComPort::DevicePath() const {
    if (!devicePathOverride_.empty()) return devicePathOverride_;
    return ComPortDevice(Registry(), comNumber_);
}

// Returns without raising while the component is loading, so code after a call must also cope with
// a failed result. That is why OpenPortDevice returns right after it.
void TTelCustomComPort::RaiseFor(int32_t code) { RaiseForErrorCode(this, code); }

void TTelCustomComPort::SetDeviceLayer(TDeviceLayer value) {
    // Only the serial device layer exists, and the layer changes only while closed.
    if (portState_ == TPortState::Closed && value == dlWin32) deviceLayer_ = value;
}

void TTelCustomComPort::SetComNumber(uint16_t value) {
    if (value == comNumber_) return;
    if (portState_ == TPortState::Open) {
        // Renumbering keeps the triggers: saved at the close, restored after the open.
        restoreTriggers_ = true;
        // Inside a delivery this close is only begun and the state stays Closing. The
        // SetOpen(true) below then just records a reopen, and FinishClose later opens the port
        // under the new number, which is stored by then.
        SetOpen(false);
        comNumber_ = value;
        SetOpen(true);
    } else {
        comNumber_ = value;
    }
}

void TTelCustomComPort::SetOpen(bool value) {
    // While loading, the last value set wins and no device is touched; Loaded acts on it.
    if (IsLoading()) {
        openWhenLoaded_ = value;
        return;
    }
    if (value) {
        // The old dispatcher still exists at this point, so the request is remembered and
        // FinishClose carries it out.
        if (portState_ == TPortState::Closing) {
            reopenAfterClose_ = true;
            return;
        }
        if (portState_ == TPortState::Closed) OpenPortDevice();
    } else {
        // A close also cancels a reopen that was asked for while an earlier close was still under
        // way.
        reopenAfterClose_ = false;
        ClosePortDevice();
    }
}

// Call this after the loading state has ended. While it lasts, SetOpen would only record the
// request again and the port would stay closed. A failed open is logged, not thrown.
void TTelCustomComPort::Loaded() {
    if (!openWhenLoaded_) return;
    openWhenLoaded_ = false;
    try {
        SetOpen(true);
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    }
}

void TTelCustomComPort::EnsurePortNumber() {
    if (comNumber_ != 0) return;
    if (promptForPort_ && PortPrompt) {
        const int chosen = PortPrompt();
        // The number is kept in 16 bits and 0 means no port, so only 1 to 65535 is accepted; 65536
        // would wrap round to 0.
        if (chosen > 0 && chosen <= 0xFFFF) {
            comNumber_ = static_cast<uint16_t>(chosen);
            return;
        }
    }
    throw ENoPortSelected(kErrNoPortSelected);
}

// Builds the dispatcher in a local variable and hands it to the port only once the device is open,
// so a failed open leaves the port Closed with no dispatcher.
void TTelCustomComPort::OpenPortDevice() {
    if (tapiMode_ != tmOn) EnsurePortNumber();
    if (deviceLayer_ != dlWin32) throw ENullApi(kErrNullApi);
    std::unique_ptr<ISerialDevice> device = deviceFactory_ ? deviceFactory_() : std::make_unique<PosixSerialDevice>();
    // Null for a device of another class made by the factory. The errno then counts as 0 and the
    // permission message is not used.
    auto* posix = dynamic_cast<PosixSerialDevice*>(device.get());
    auto dispatcher = std::make_unique<TTelBaseDispatcher>(this, std::move(device));
    dispatcher->SetDiagnostics(dispatchLog_, charTrace_);
    uint32_t options = 0;
    if (dtr_) options |= kOptRaiseDTR;
    if (rts_) options |= kOptRaiseRTS;
    // With a reserved option, flow control drives the line, so the manual SetDTR and SetRTS calls
    // further down are skipped for it.
    if (hwFlow_ & hwfUseDTR) options |= kOptDTRReserved;
    if (hwFlow_ & hwfUseRTS) options |= kOptRTSReserved;
    const std::string path = DevicePath();
    int32_t result = dispatcher->OpenPort(path, baud_, parity_, dataBits_, stopBits_, inSize_, outSize_, options);
    if (result < 0) {
        // Read before the reset below, because the device was handed over to the dispatcher and
        // posix only points at it.
        const int err = posix ? posix->LastOpenErrno() : 0;
        dispatcher.reset();
        if (result == kErrAccessDenied && (err == EACCES || err == EPERM)) {
            // Not in use: the user may not open it. Say what to do about it.
            if (!IsLoading()) throw EOpenComm(PortPermissionMessage(path), kErrAccessDenied);
            return;
        }
        // Access denied for another reason than missing rights is reported as a port already open,
        // and a missing device as a bad port id.
        if (result == kErrAccessDenied) result = kErrAlreadyOpen;
        else if (result == kErrFileNotFound || result == kErrPathNotFound) result = kErrBadId;
        RaiseFor(result);
        return;
    }
    dispatcher_ = std::move(dispatcher);
    // Set before the settings are sent, because the Apply methods and UpdateTriggerHandlerFlag do
    // nothing unless the port is Open.
    portState_ = TPortState::Open;
    // Every setting reaches the new device, not only those changed since.
    try {
        UpdateTriggerHandlerFlag();
        ApplyHWFlow();
        ApplySWFlow();
        RaiseFor(dispatcher_->SetSoftwareFlowChars(static_cast<uint8_t>(xOn_), static_cast<uint8_t>(xOff_)));
        dispatcher_->SetDataAvailableTrigger(availLength_);
        if (!(hwFlow_ & hwfUseDTR)) dispatcher_->SetDTR(dtr_);
        if (!(hwFlow_ & hwfUseRTS)) dispatcher_->SetRTS(rts_);
        dispatcher_->SetRS485Mode(rs485Mode_);
    } catch (...) {
        // A setting that fails undoes the whole open. Saved triggers are still kept at this point,
        // so a later open can restore them.
        dispatcher_.reset();
        portState_ = TPortState::Closed;
        throw;
    }
    window_ = std::make_unique<TComTriggerWindow>(this, dispatcher_.get());
    dispatcher_->RegisterWndTriggerHandler(window_.get());
    // Triggers come back only after a renumbering or an Assign. The saved set is dropped
    // afterwards, so an ordinary close and open starts without it.
    if (restoreTriggers_ && savedTriggers_) dispatcher_->RestoreTriggers(*savedTriggers_);
    restoreTriggers_ = false;
    savedTriggers_.reset();
    // Last, so that listeners find a port with its settings, window and triggers in place and can
    // use it at once.
    DoPortOpen();
}

void TTelCustomComPort::ClosePortDevice() {
    // A second close while the first is still under way ends here, so the closing steps run once
    // for each open.
    if (portState_ != TPortState::Open || !dispatcher_) return;
    // A session cut short by the close still ends its call's file; the
    // character trace is written out.
    dispatchLog_->EndSession();
    if (charTrace_->State() == tlOn) charTrace_->Dump(false);
    portState_ = TPortState::Closing;
    DoPortClosing();
    if (restoreTriggers_) {
        savedTriggers_.emplace();
        // Taken before ClosePort, while the dispatcher still holds the triggers.
        dispatcher_->SaveTriggers(*savedTriggers_);
    }
    TTelBaseDispatcher* closing = dispatcher_.get();
    // A close from inside a delivery finishes when the dispatch thread is done;
    // the finish comes back here as a queued call. It may come after the close
    // has ended here and the port opened again (on a dispatcher that can sit at
    // the same address): only the close it belongs to, still under way, takes it.
    const uint64_t serial = ++closeSerial_;
    QPointer<TTelCustomComPort> self(this);
    closing->SetOnCloseFinished([self, serial] {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(), [self, serial] {
                if (self && self->closeSerial_ == serial && self->portState_ == TPortState::Closing) self->FinishClose();
            },
            Qt::QueuedConnection);
    });
    closing->ClosePort();
    // When the dispatcher is already closed, everything is freed here and closing must not be used
    // again. Otherwise the state stays Closing until the queued call arrives. Listeners are told
    // of the close right below in both cases, so after a deferred close they hear of it before
    // CloseFinished is emitted.
    if (!closing->IsOpen()) FinishClose();
    DoPortClose();
}

// An empty dispatcher_ means that the close has already been finished, and the call does nothing.
void TTelCustomComPort::FinishClose() {
    if (!dispatcher_) return;
    dispatcher_->SetOnCloseFinished({});
    // The window is taken off the dispatcher before either is freed, and it is freed last because
    // a dispatch thread may be using it until the join.
    if (window_) dispatcher_->DeregisterWndTriggerHandler(window_.get());
    dispatcher_.reset();  // joins what is left of its threads
    window_.reset();
    portState_ = TPortState::Closed;
    emit CloseFinished();
    if (reopenAfterClose_ && !destroying_) {
        // Cleared before the attempt, so a failed reopen is logged once and not tried again.
        reopenAfterClose_ = false;
        try {
            SetOpen(true);
        } catch (const std::exception& e) {
            qWarning("%s", e.what());
        }
    }
}

// Can return null: when AutoOpen is off, while loading, or when the open failed without raising.
// It can also throw what SetOpen throws. During a deferred close it still returns the old
// dispatcher.
TTelBaseDispatcher* TTelCustomComPort::EnsureDispatcher() {
    if (!dispatcher_ && portState_ == TPortState::Closed && !IsLoading() && autoOpen_) SetOpen(true);
    return dispatcher_.get();
}

void TTelCustomComPort::FlushInputBuffer() {
    // A flush during a close is silently ignored, while a flush on a closed port raises an error.
    if (portState_ == TPortState::Closing) return;
    if (!dispatcher_) throw ECommNotOpen(kErrCommNotOpen);
    RaiseFor(dispatcher_->FlushInputBuffer());
}

void TTelCustomComPort::FlushOutputBuffer() {
    if (portState_ == TPortState::Closing) return;
    if (!dispatcher_) throw ECommNotOpen(kErrCommNotOpen);
    RaiseFor(dispatcher_->FlushOutputBuffer());
}

// Unlike the flush calls, these two raise nothing on a closed or closing port and answer 0 or
// false.
int32_t TTelCustomComPort::GetLineError() { return Open() && dispatcher_ ? dispatcher_->GetLineError() : 0; }
bool TTelCustomComPort::CheckLineBreak() { return Open() && dispatcher_ ? dispatcher_->CheckLineBreak() : false; }

// ---- settings ----------------------------------------------------------------

void TTelCustomComPort::ApplyLine() {
    if (Open() && dispatcher_) RaiseFor(dispatcher_->SetLine(baud_, parity_, dataBits_, stopBits_));
}

// The field is stored before it is applied, here and in the three setters below. If the device
// refuses the value, the exception leaves the new value in place for the next open, and setting it
// again does nothing.
void TTelCustomComPort::SetBaud(int32_t value) {
    if (value == baud_) return;
    baud_ = value;
    ApplyLine();
}

void TTelCustomComPort::SetParity(TParity value) {
    if (value == parity_) return;
    parity_ = value;
    ApplyLine();
}

void TTelCustomComPort::SetDataBits(uint16_t value) {
    if (value == dataBits_) return;
    dataBits_ = value;
    ApplyLine();
}

void TTelCustomComPort::SetStopBits(uint16_t value) {
    if (value == stopBits_) return;
    stopBits_ = value;
    ApplyLine();
}

void TTelCustomComPort::SetDTR(bool value) {
    if (value == dtr_) return;
    // Here the device comes first: if it refuses, the field keeps the old value, so it still
    // matches the line and the same call can be tried again.
    if (Open() && dispatcher_ && dispatcher_->SetDTR(value) < 0) return;
    dtr_ = value;
}

void TTelCustomComPort::SetRTS(bool value) {
    if (value == rts_) return;
    if (Open() && dispatcher_ && dispatcher_->SetRTS(value) < 0) return;
    rts_ = value;
}

// Fills in limits that are unset or out of range and keeps the others. With the default inSize_ of
// 4096, hardware flow gets 3686 and 409, software flow 3072 and 1024. Both kinds share the two
// fields, so software flow switched on after hardware flow keeps 3686 and 409.
void TTelCustomComPort::ApplyFlowLimits(bool software) {
    const unsigned full = software ? inSize_ * 75u / 100u : inSize_ * 90u / 100u;
    const unsigned resume = software ? inSize_ * 25u / 100u : inSize_ * 10u / 100u;
    if (bufferFull_ == 0 || bufferFull_ > inSize_) bufferFull_ = static_cast<uint16_t>(full);
    if (bufferResume_ == 0 || bufferResume_ > bufferFull_) bufferResume_ = static_cast<uint16_t>(resume);
}

void TTelCustomComPort::ApplyHWFlow() {
    if (Open() && dispatcher_) RaiseFor(dispatcher_->EnableHardwareFlow(bufferFull_, bufferResume_, hwFlow_));
}

void TTelCustomComPort::ApplySWFlow() {
    if (!Open() || !dispatcher_) return;
    if (swFlow_ == swfNone) {
        RaiseFor(dispatcher_->DisableSoftwareFlow());
        return;
    }
    // swfBoth falls through to the last case and gets both bits.
    const uint32_t bits = swFlow_ == swfReceive ? kSwfReceive : swFlow_ == swfTransmit ? kSwfTransmit : kSwfReceive | kSwfTransmit;
    RaiseFor(dispatcher_->EnableSoftwareFlow(bufferFull_, bufferResume_, bits));
}

void TTelCustomComPort::SetHWFlowOptions(THWFlowOptionSet value) {
    if (value == hwFlow_) return;
    // Must come before ApplyHWFlow, which sends these limits to the dispatcher together with the
    // options.
    if (value != 0) ApplyFlowLimits(false);
    hwFlow_ = value;
    ApplyHWFlow();
    if (value & (hwfUseRTS | hwfRequireCTS)) rs485Mode_ = false;
}

void TTelCustomComPort::SetSWFlowOptions(TSWFlowOptions value) {
    if (value == swFlow_) return;
    if (value != swfNone) ApplyFlowLimits(true);
    swFlow_ = value;
    ApplySWFlow();
}

void TTelCustomComPort::SetXOnChar(char value) {
    if (value == xOn_) return;
    xOn_ = value;
    // The dispatcher takes the two characters as a pair, so the unchanged one is sent again too.
    if (Open() && dispatcher_) RaiseFor(dispatcher_->SetSoftwareFlowChars(static_cast<uint8_t>(xOn_), static_cast<uint8_t>(xOff_)));
}

void TTelCustomComPort::SetXOffChar(char value) {
    if (value == xOff_) return;
    xOff_ = value;
    if (Open() && dispatcher_) RaiseFor(dispatcher_->SetSoftwareFlowChars(static_cast<uint8_t>(xOn_), static_cast<uint8_t>(xOff_)));
}

void TTelCustomComPort::SetBufferFull(uint16_t value) {
    // A limit beyond the input buffer becomes 90 percent of it: with 4096 bytes, 5000 turns into
    // 3686.
    if (value > inSize_) value = static_cast<uint16_t>(inSize_ * 90u / 100u);
    bufferFull_ = value;
    if (hwFlow_) ApplyHWFlow();
    if (swFlow_ != swfNone) ApplySWFlow();
}

void TTelCustomComPort::SetBufferResume(uint16_t value) {
    // A value above bufferFull_ becomes a tenth of it: with 3686, 4000 turns into 368. While
    // bufferFull_ is still 0, the result is 0 for every value.
    if (value > bufferFull_) value = static_cast<uint16_t>(bufferFull_ * 10u / 100u);
    bufferResume_ = value;
    if (hwFlow_) ApplyHWFlow();
    if (swFlow_ != swfNone) ApplySWFlow();
}

void TTelCustomComPort::SetRS485Mode(bool value) {
    if (value == rs485Mode_) return;
    if (Open() && dispatcher_) RaiseFor(dispatcher_->SetRS485Mode(value));
    rs485Mode_ = value;
    if (value) {
        // RS-485 mode and RTS/CTS flow control exclude each other, as in SetHWFlowOptions. Bits 2
        // and 8 are cleared, so a set of 15 becomes 5.
        hwFlow_ &= static_cast<THWFlowOptionSet>(~(hwfUseRTS | hwfRequireCTS));
        rts_ = false;
    }
}

// ---- events ------------------------------------------------------------------

bool TTelCustomComPort::HasTriggerEvents() const {
    return onTrigger_ || onTriggerAvail_ || onTriggerData_ || onTriggerStatus_ || onTriggerTimer_ || onTriggerLineError_ ||
           onTriggerModemStatus_ || onTriggerOutbuffFree_ || onTriggerOutbuffUsed_ || onTriggerOutSent_;
}

void TTelCustomComPort::UpdateTriggerHandlerFlag() {
    // Goes through Open(), so handlers set on a closed port are reported when OpenPortDevice calls
    // this again.
    if (Open() && dispatcher_) dispatcher_->UpdateHandlerFlags(HasTriggerEvents() ? 1 : 2);
}

// The general handler comes first, then the one for the kind of message. A status message can
// reach three: onTrigger_, onTriggerStatus_ and the one for its status type, found from the
// trigger handle in wParam.
void TTelCustomComPort::HandleTriggerMessage(uint32_t msg, uint32_t wParam, int32_t lParam) {
    const uint16_t low = static_cast<uint16_t>(lParam & 0xFFFF);
    // For available data the number passed on is the count in wParam; for the other messages it is
    // the low 16 bits of lParam.
    const uint16_t data = msg == TriggerMsgAvail ? static_cast<uint16_t>(wParam) : low;
    if (onTrigger_) onTrigger_(this, static_cast<uint16_t>(msg), static_cast<uint16_t>(wParam), data);
    switch (msg) {
    case TriggerMsgAvail:
        if (onTriggerAvail_) onTriggerAvail_(this, static_cast<uint16_t>(wParam));
        break;
    case TriggerMsgData:
        if (onTriggerData_) onTriggerData_(this, static_cast<uint16_t>(wParam));
        break;
    case TriggerMsgTimer:
        if (onTriggerTimer_) onTriggerTimer_(this, static_cast<uint16_t>(wParam));
        break;
    case TriggerMsgStatus:
        if (onTriggerStatus_) onTriggerStatus_(this, static_cast<uint16_t>(wParam));
        switch (TTelBaseDispatcher::StatusTypeOfHandle(static_cast<int32_t>(wParam))) {
        case stModem:
            if (onTriggerModemStatus_) onTriggerModemStatus_(this);
            break;
        case stLine:
            if (onTriggerLineError_) {
                // Read in a statement of its own because C++ does not fix the order in which
                // arguments are evaluated; this way GetLineError runs before CheckLineBreak. If an
                // earlier handler closed the port, they give 0 and false.
                const auto error = static_cast<uint16_t>(GetLineError());
                onTriggerLineError_(this, error, CheckLineBreak());
            }
            break;
        case stOutBuffFree:
            if (onTriggerOutbuffFree_) onTriggerOutbuffFree_(this);
            break;
        case stOutBuffUsed:
            if (onTriggerOutbuffUsed_) onTriggerOutbuffUsed_(this);
            break;
        case stOutSent:
            if (onTriggerOutSent_) onTriggerOutSent_(this);
            break;
        default: break;
        }
        break;
    default: break;
    }
}

void TTelCustomComPort::DoPortOpen() {
    // Callbacks must not add or remove listeners, because that would change the vector while it is
    // being walked. The same holds for DoPortClose.
    for (auto it = listeners_.rbegin(); it != listeners_.rend(); ++it) it->callback(this, true);
    if (OnPortOpen) OnPortOpen(this);
}

void TTelCustomComPort::DoPortClose() {
    for (auto it = listeners_.rbegin(); it != listeners_.rend(); ++it) it->callback(this, false);
    if (OnPortClose) OnPortClose(this);
}

void TTelCustomComPort::DoPortClosing() {
    // Only extended listeners hear of the closing; this program registers none.
}

void TTelCustomComPort::AddOpenCloseListener(const void* owner, TPortCallback callback) {
    // The owner is only a key and is never dereferenced. Adding the same owner twice keeps both
    // entries, and removing it drops both.
    listeners_.push_back({owner, std::move(callback)});
}

void TTelCustomComPort::RemoveOpenCloseListener(const void* owner) {
    if (destroying_) return;
    std::erase_if(listeners_, [owner](const Listener& l) { return l.owner == owner; });
}

// Line and flow settings are copied straight into the fields without their setters, so no device
// is touched and they take effect at the next open. The listeners replace those already here.
void TTelCustomComPort::Assign(const TTelCustomComPort& source) {
    listeners_ = source.listeners_;
    // An open source gives its live triggers; a closed one gives whatever it had saved, which may
    // be nothing, and then the next open restores none.
    if (source.dispatcher_) {
        savedTriggers_.emplace();
        source.dispatcher_->SaveTriggers(*savedTriggers_);
    } else {
        savedTriggers_ = source.savedTriggers_;
    }
    restoreTriggers_ = savedTriggers_.has_value();
    comNumber_ = source.comNumber_;
    baud_ = source.baud_;
    parity_ = source.parity_;
    dataBits_ = source.dataBits_;
    stopBits_ = source.stopBits_;
    inSize_ = source.inSize_;
    outSize_ = source.outSize_;
    promptForPort_ = source.promptForPort_;
    autoOpen_ = source.autoOpen_;
    dtr_ = source.dtr_;
    rts_ = source.rts_;
    hwFlow_ = source.hwFlow_;
    swFlow_ = source.swFlow_;
    xOn_ = source.xOn_;
    xOff_ = source.xOff_;
    bufferFull_ = source.bufferFull_;
    bufferResume_ = source.bufferResume_;
    useMSRShadow_ = source.useMSRShadow_;
    useEventWord_ = source.useEventWord_;
    commNotificationLevel_ = source.commNotificationLevel_;
    rs485Mode_ = source.rs485Mode_;
    availLength_ = source.availLength_;
    // Each port has its own trace and log objects, so these values go through the setters; copying
    // the fields alone would leave the objects as they were.
    SetTraceSize(source.TraceSize());
    SetTraceName(source.charTrace_->Name());
    SetTraceHex(source.traceHex_);
    SetTraceAllHex(source.traceAllHex_);
    // Any state other than tlOff is taken over as tlOn, so the copy starts out simply on or off.
    SetTracing(source.Tracing() == tlOff ? tlOff : tlOn);
    SetLogSize(source.LogSize());
    SetLogName(source.LogName());
    SetLogHex(source.logHex_);
    SetLogAllHex(source.logAllHex_);
    SetLogging(source.Logging() == tlOff ? tlOff : tlOn);
    tapiMode_ = source.tapiMode_;
    onTrigger_ = source.onTrigger_;
    onTriggerAvail_ = source.onTriggerAvail_;
    onTriggerData_ = source.onTriggerData_;
    onTriggerStatus_ = source.onTriggerStatus_;
    onTriggerTimer_ = source.onTriggerTimer_;
    OnPortOpen = source.OnPortOpen;
    OnPortClose = source.OnPortClose;
}

std::string TTelCustomComPort::PortName(int number) { return "COM" + std::to_string(number); }

std::string TTelCustomComPort::PortNameWithDevice(int number, const std::string& device) {
    return device.empty() ? PortName(number) : PortName(number) + " (" + device + ")";
}

// Each child is tested before its own children, and its whole subtree before the next sibling. The
// owner itself is not tested.
TTelCustomComPort* TTelCustomComPort::FindOwnerComPort(QObject* owner) {
    if (!owner) return nullptr;
    for (QObject* child : owner->children()) {
        if (auto* port = qobject_cast<TTelCustomComPort*>(child)) return port;
        if (auto* port = FindOwnerComPort(child)) return port;
    }
    return nullptr;
}

// Really opens the device and closes it again at once, so the answer holds only for that moment.
bool TTelCustomComPort::ProbeDevice(const std::string& device) {
    PosixSerialDevice probe;
    const int32_t result = probe.Open(device);
    if (result == 0) {
        probe.Close();
        return true;
    }
    // In use by another program, or not allowed: it is there.
    return result == kErrAccessDenied;
}

int32_t TTelCustomComPort::ProbeDeviceCode(const std::string& device) {
    PosixSerialDevice probe;
    const int32_t result = probe.Open(device);
    if (result == 0) {
        probe.Close();
        return 0;
    }
    // Uses the errno of the failed open and not its result code, so that a refused device can be
    // told from one in use.
    return PortOpenErrorFromErrno(probe.LastOpenErrno());
}

bool TTelCustomComPort::ProbeSerialPort(int number) {
    // Rejected before the lookup, because the fallback name is built from the number minus one and
    // 0 would give no valid device.
    if (number <= 0) return false;
    return ProbeDevice(ComPortDevice(Registry(), number));
}

} // namespace vl
