/*
 * Moves bytes between a serial device and two ring buffers, and keeps the device's line, flow
 * control and modem line settings. Received bytes go from ReadInput into the input ring and leave
 * through GetInputChar or GetInputBlock; sent bytes go from PutOutputBlock to the device or, when
 * it can't take them yet, through the output ring and WriterStep. Setting changes edit a copy of
 * state_ and pass through ApplyDeviceState. OpenPort prepares rings, settings and flags before it
 * starts the threads, and FinishClosePort stops them before the device closes. dataLock_ guards
 * the settings, inLock_ and outLock_ the rings, g_listLock the table of handles.
 */
#include "comm/Dispatcher.h"

#include "comm/ResultCodes.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace vl {

namespace {

// Guards the table below. It is held just for a lookup or a slot change, not while a dispatcher
// works.
std::mutex g_listLock;
// The index in this list is the dispatcher's handle, and a vacated slot holds nullptr. A local
// static is built at first use, so a dispatcher created during static initialisation finds it
// ready.
std::vector<TTelBaseDispatcher*>& DispatcherList() {
    static std::vector<TTelBaseDispatcher*> list;
    return list;
}

// SetLine polls the output this often and this many times: 5000 rounds of 2 ms give queued bytes
// about 10 seconds to leave.
constexpr int kDrainPollMs = 2;
constexpr int kDrainPollCount = 5000;

} // namespace

// Takes the first vacated slot, else appends. With [A, null, C] the new handle is 1; with [A, B]
// it is 2. A handle number can therefore come back for a different dispatcher after its first
// owner is gone.
TTelBaseDispatcher::TTelBaseDispatcher(void* owner, std::unique_ptr<ISerialDevice> device)
    : owner_(owner), device_(std::move(device)) {
    std::lock_guard g(g_listLock);
    auto& list = DispatcherList();
    const auto slot = std::find(list.begin(), list.end(), nullptr);
    if (slot != list.end()) {
        *slot = this;
        handle_ = static_cast<int32_t>(slot - list.begin());
    } else {
        list.push_back(this);
        handle_ = static_cast<int32_t>(list.size() - 1);
    }
}

// Exchanges on other threads end first, because they still use this object. ClosePort returns at
// once when the port isn't open, so the threads are stopped once more here. The slot is given up
// last.
TTelBaseDispatcher::~TTelBaseDispatcher() {
    ReleaseOwnThreadExchanges();
    if (closePending_) FinishClosePort();
    else ClosePort();
    StopDispatcherThreads();
    std::lock_guard g(g_listLock);
    auto& list = DispatcherList();
    // The slot is emptied, not erased, since erasing would shift the handles behind it. Trailing
    // empty slots are then trimmed: from [A, B, C], ending B leaves [A, null, C], and ending C
    // after that leaves [A].
    if (handle_ >= 0 && static_cast<size_t>(handle_) < list.size()) list[handle_] = nullptr;
    while (!list.empty() && list.back() == nullptr) list.pop_back();
}

// Gives nullptr for a negative handle, one past the end of the table, or a vacated slot.
TTelBaseDispatcher* TTelBaseDispatcher::FindDispatcher(int32_t handle) {
    std::lock_guard g(g_listLock);
    auto& list = DispatcherList();
    if (handle < 0 || static_cast<size_t>(handle) >= list.size()) return nullptr;
    return list[handle];
}

// Compares addresses and doesn't dereference the pointer, so a pointer to a dispatcher that has
// since been destroyed may be asked about.
bool TTelBaseDispatcher::IsLive(const TTelBaseDispatcher* dispatcher) {
    if (!dispatcher) return false;
    std::lock_guard g(g_listLock);
    const auto& list = DispatcherList();
    return std::find(list.begin(), list.end(), dispatcher) != list.end();
}

// ---- life cycle ------------------------------------------------------------

int32_t TTelBaseDispatcher::OpenPort(const std::string& deviceName, int32_t baud, int parity, int dataBits,
                                     int stopBits, int32_t inSize, int32_t outSize, uint32_t options) {
    // Both checks come before any change, so a refused call leaves an open port and its settings
    // as they were.
    if (open_) return kErrAlreadyOpen;
    if (inSize <= 0 || outSize <= 0) return kErrBadArgument;
    StopDispatcherThreads();  // a thread left from a deferred close
    closePending_ = false;
    delivering_ = false;
    busyHold_ = false;
    txHeld_ = false;
    const int32_t opened = device_->Open(deviceName);
    if (opened < 0) return opened;

    {
        std::scoped_lock g(inLock_, outLock_);
        // The input ring has a fixed size whatever inSize says; inSize serves as the base of the
        // flow control limits. The output ring is exactly outSize bytes, which is also the largest
        // block PutOutputBlock can accept.
        inRing_.assign(kInputRingSize, 0);
        outRing_.assign(static_cast<size_t>(outSize), 0);
        // Equal head and tail mean either empty or full, and the full flags tell the two apart.
        // They must be reset together with the indexes.
        inHead_ = inTail_ = outHead_ = outTail_ = 0;
        inFull_ = outFull_ = false;
        peekMode_ = false;
        peekCount_ = maxPeek_ = 0;
    }
    {
        std::lock_guard g(dataLock_);
        inSize_ = inSize;
        outSize_ = outSize;
        lineErrors_ = 0;
        outputWritten_ = false;
        rs485_ = false;
        outX_ = false;
        device_->GetState(state_);
        currentBaud_ = state_.Baud;
        // Set before SetLine is called below, which refuses a closed port.
        open_ = true;
        // The reservation is stored first because SetDTR and SetRTS read it. A reserved line keeps
        // the state the device gave it at opening.
        dtrReserved_ = (options & kOptDTRReserved) != 0;
        if (!dtrReserved_) SetDTR((options & kOptRaiseDTR) != 0);
        rtsReserved_ = (options & kOptRTSReserved) != 0;
        if (!rtsReserved_) SetRTS((options & kOptRaiseRTS) != 0);
        RemoveAllTriggers();
        availMarked_ = false;
        statusFired_ = false;
        // Takes the present line levels as the baseline with the change bits clear, so the first
        // status query reports no change that merely comes from opening.
        modemStatus_ = device_->ModemBits() & 0xF0;
        currentBaud_ = 115200;
    }
    // Called after dataLock_ is released, as it may sleep while output drains and other threads
    // need the lock meanwhile.
    const int32_t line = SetLine(baud, parity, dataBits, stopBits);
    if (line < 0) {
        ClosePort();
        return line;
    }
    lineErrors_ |= device_->TakeLineErrors();
    dataSlots_ = {};
    openedAt_ = MillisecondClock();
    // Started last, so that the threads find rings, triggers and line settings in place.
    const int32_t started = StartDispatcherThreads();
    if (started < 0) {
        ClosePort();
        return started;
    }
    return 0;
}

// Returns 0 on each path, even when the device is still open because the close was put off. Queued
// output is discarded, not sent; a caller that needs it out must wait until OutputBufferUsed gives
// 0 first.
int32_t TTelBaseDispatcher::ClosePort() {
    if (!open_) return 0;
    // An exchange a component runs on its own thread gives up before the device goes.
    ReleaseOwnThreadExchanges();
    FlushOutputBuffer();
    FlushInputBuffer();
    // A handler can't wait for the round it runs in to end: that would be waiting for itself. This
    // holds for the delivering thread and for the thread a handler was delegated to.
    const std::thread::id self = std::this_thread::get_id();
    if (delivering_ && (deliveryThread_.load() == self || stepDelegate_.load() == self)) {
        // Inside a delivery: it stops after the current handler, and the close
        // finishes when the round ends.
        closePending_ = true;
        WakeDispatcher();
        return 0;
    }
    if (delivering_) {
        // Another thread's delivery (one waiting for this thread to run a
        // handler, say): it is asked to give up, its round is waited for, and
        // the device closes now, whenever the close comes.
        closePending_ = true;
        ++releaseWaiters_;
        FinishClosePort();
        --releaseWaiters_;
        return 0;
    }
    FinishClosePort();
    return 0;
}

void TTelBaseDispatcher::FinishClosePort() {
    StopDispatcherThreads();  // on the dispatch thread itself: the writer only
    std::function<void()> done;
    {
        std::lock_guard g(dataLock_);
        // The exchange lets one caller do the closing; a second one arriving here finds false and
        // leaves.
        if (!open_.exchange(false)) return;
        // Every other thread that used the descriptor has stopped; a caller
        // writing straight to it (PutOutputBlock) holds the output lock.
        {
            std::scoped_lock rings(inLock_, outLock_);
            // Closed under both ring locks, so no writer is inside the device. The emptied rings
            // then make StoreInput, ReadInput and WriterStep return without doing anything.
            device_->Close();
            inRing_.clear();
            outRing_.clear();
            inHead_ = inTail_ = outHead_ = outTail_ = 0;
            inFull_ = outFull_ = false;
        }
        // The callback belongs to a close that was marked pending; a plain close doesn't call it.
        // It is copied here and run after dataLock_ is released, so it doesn't run with the
        // settings locked.
        const bool wasPending = closePending_.exchange(false);
        if (wasPending) done = onCloseFinished_;
    }
    // Wakes threads in WaitOutputRoom, which then see the closed port and give up instead of
    // waiting for their deadline.
    NotifyOutputRoom();
    if (done) done();
}

// ---- line --------------------------------------------------------------------

int32_t TTelBaseDispatcher::DrainTimeMs(int32_t baud, int dataBits, int parity, int stopBits) {
    // Time for 18 characters, rounded up to whole milliseconds. At 9600 baud with 8 data bits, no
    // parity and 1 stop bit: 10 bits, 1041 * 10 * 18 = 187380 units, 19 ms. Results under 1 ms are
    // doubled before rounding: at 230400 baud 7740 units become 15480, giving 2 ms.
    if (baud <= 0) return 0;
    const int64_t bits = dataBits + 2 + (parity != 0 ? 1 : 0) + (stopBits > 1 ? 1 : 0);
    int64_t units = static_cast<int64_t>(10000000 / baud) * bits * 18;  // 100 ns
    if (units < 10000) units *= 2;
    return static_cast<int32_t>((units + 9999) / 10000);
}

// The kKeep values leave a setting as it is. The work has three parts: compute the wanted settings
// under the lock, let output drain without it, then apply them under the lock again.
int32_t TTelBaseDispatcher::SetLine(int32_t baud, int parity, int dataBits, int stopBits) {
    if (!open_) return kErrCommNotOpen;
    TDeviceState next, old;
    {
        std::lock_guard g(dataLock_);
        device_->GetState(state_);
        old = state_;
        next = state_;
        next.Binary = true;
        next.ParityCheck = false;
        next.DsrSensitivity = false;
        next.TxContinueOnXoff = true;
        next.AbortOnError = false;
        if (baud != kKeepBaud) next.Baud = baud;
        if (parity != kKeepParity) next.Parity = static_cast<uint8_t>(parity);
        if (dataBits != kKeepDataBits) next.DataBits = static_cast<uint8_t>(dataBits);
        // The device codes stop bits as 0 for one, 1 for one and a half and 2 for two, unlike the
        // plain count the caller passes.
        if (stopBits != kKeepStopBits) next.StopBits = stopBits <= 1 ? 0 : 2;
        if (next.DataBits == 5) next.StopBits = 1;  // five data bits: one and a half
        // With nothing to change, the drain wait and the device call are both skipped.
        if (next == old) return 0;
    }
    // Let queued output leave at the old settings first.
    for (int i = 0; i < kDrainPollCount && OutputBufferUsed() > 0; ++i) {
        // With threads running, the writer empties the ring and this loop just waits. Without
        // them, WriterStep does the work here and the loop sleeps when nothing moved. If output is
        // still queued after the last round, the change goes ahead anyway.
        if (threadsRunning_ || WriterStep() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(kDrainPollMs));
    }
    // An empty queue doesn't mean the last bits have left the wire, so the characters still being
    // shifted out get their time at the old speed.
    const int ms = DrainTimeMs(old.Baud, old.DataBits, old.Parity, old.StopBits == 0 ? 1 : 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::lock_guard g(dataLock_);
    // Starts from the current state_, not from next: the lock was free during the drain, and
    // another thread may have changed flow control. Copying just the line fields keeps such a
    // change.
    TDeviceState s = state_;
    s.Binary = next.Binary;
    s.ParityCheck = next.ParityCheck;
    s.DsrSensitivity = next.DsrSensitivity;
    s.TxContinueOnXoff = next.TxContinueOnXoff;
    s.AbortOnError = next.AbortOnError;
    s.Baud = next.Baud;
    s.Parity = next.Parity;
    s.DataBits = next.DataBits;
    s.StopBits = next.StopBits;
    return ApplyDeviceState(s);
}

// On a closed port it gives the last known settings. One and a half stop bits are reported as 2.
void TTelBaseDispatcher::GetLineParams(int32_t& baud, int& parity, int& stopBits, int& dataBits) {
    std::lock_guard g(dataLock_);
    if (open_) device_->GetState(state_);
    baud = state_.Baud;
    parity = state_.Parity;
    stopBits = state_.StopBits == 0 ? 1 : 2;
    dataBits = state_.DataBits;
}

// The common path for changing device settings. dataLock_ is recursive, so callers may hold it
// already, and they should, to keep their read of state_ and this write together.
int32_t TTelBaseDispatcher::ApplyDeviceState(TDeviceState s) {
    std::lock_guard g(dataLock_);
    if (!dtrReserved_) s.DtrControl = dtr_ ? 1 : 0;
    if (!rtsReserved_) s.RtsControl = rts_ ? 1 : 0;
    const int32_t result = device_->SetState(s);
    // The characters and the transmit switch that ReadInput works with change just when the device
    // accepted the state; a refused change leaves them matching the old settings.
    if (result == 0) {
        state_ = s;
        xOnChar_ = s.XonChar;
        xOffChar_ = s.XoffChar;
        outX_ = s.OutX;
        // Without transmit flow control, ReadInput no longer looks for XOn, so a hold left in
        // place would stop output for good.
        if (!s.OutX) txHeld_ = false;
    }
    // Read back after success and failure alike, so state_ shows what the device really uses,
    // including values it adjusted.
    device_->GetState(state_);
    currentBaud_ = state_.Baud;
    SetDTR(dtr_);
    if (!rs485_) SetRTS(rts_);
    return result;
}

// A copy of the remembered state; the device isn't asked.
TDeviceState TTelBaseDispatcher::DeviceState() {
    std::lock_guard g(dataLock_);
    return state_;
}

// ---- modem lines and status --------------------------------------------------

int32_t TTelBaseDispatcher::SetDTR(bool on) {
    std::lock_guard g(dataLock_);
    if (dtrReserved_) return 1;
    if (device_->Escape(on ? kEscSetDTR : kEscClrDTR) < 0) return kErrBadArgument;
    dtr_ = on;
    return 0;
}

// Follows the same rules as SetDTR, with rts_ as the remembered level.
int32_t TTelBaseDispatcher::SetRTS(bool on) {
    std::lock_guard g(dataLock_);
    if (rtsReserved_) return 1;
    if (device_->Escape(on ? kEscSetRTS : kEscClrRTS) < 0) return kErrBadArgument;
    rts_ = on;
    return 0;
}

// Stops at the first nonzero result: with DTR reserved it returns 1 and leaves RTS untouched.
int32_t TTelBaseDispatcher::SetModemLines(bool dtr, bool rts) {
    const int32_t r = SetDTR(dtr);
    if (r != 0) return r;
    return SetRTS(rts);
}

// The high four bits hold the present levels, the low four the changes since they were last
// cleared. Changes add up over calls, so a caller that looks seldom still learns of them. A line
// that switches and returns between two calls leaves no trace.
void TTelBaseDispatcher::RefreshModemStatus() {
    std::lock_guard g(dataLock_);
    if (!open_) return;
    const uint8_t bits = device_->ModemBits() & 0xF0;
    const uint8_t old = modemStatus_ & 0xF0;
    uint8_t change = modemStatus_ & 0x0F;
    if ((bits ^ old) & kMsCTS) change |= kMsDeltaCTS;
    if ((bits ^ old) & kMsDSR) change |= kMsDeltaDSR;
    // Ring is noted when it ends, not when it starts, unlike the other three lines, which count
    // both edges.
    if ((old & kMsRI) && !(bits & kMsRI)) change |= kMsTrailingRI;
    if ((bits ^ old) & kMsDCD) change |= kMsDeltaDCD;
    modemStatus_ = static_cast<uint8_t>(bits | change);
}

// Reading doesn't clear the change bits.
uint8_t TTelBaseDispatcher::GetModemStatus() {
    std::lock_guard g(dataLock_);
    RefreshModemStatus();
    return modemStatus_;
}

// Also consumes the carrier change bit, and leaves the changes of the other lines for their
// readers.
bool TTelBaseDispatcher::CarrierDetected() {
    std::lock_guard g(dataLock_);
    RefreshModemStatus();
    modemStatus_ &= static_cast<uint8_t>(~kMsDeltaDCD);
    return (modemStatus_ & kMsDCD) != 0;
}

// Reports one error per call, the first in this order. The first four kinds are cleared together,
// so with overrun and parity both set the caller gets 2 and the parity error is gone. A break
// stays until CheckLineBreak takes it: parity with break gives 3, then 9 on the next calls.
int32_t TTelBaseDispatcher::GetLineError() {
    const uint32_t e = lineErrors_.load();
    int32_t result = 0;
    if (e & kLineRxOverflow) result = 1;
    else if (e & kLineOverrun) result = 2;
    else if (e & kLineParity) result = 3;
    else if (e & kLineFraming) result = 4;
    else if (e & kLineBreak) result = 9;
    if (result != 0) lineErrors_ &= ~(kLineRxOverflow | kLineOverrun | kLineParity | kLineFraming);
    return result;
}

// Reads and clears in one atomic step, so a break noted by another thread in between isn't lost.
bool TTelBaseDispatcher::CheckLineBreak() { return (lineErrors_.fetch_and(~kLineBreak) & kLineBreak) != 0; }

uint32_t TTelBaseDispatcher::LineErrors() const { return lineErrors_.load(); }

// No lock is taken here, and ReadInput uses the trace on its own thread, so set these before the
// port is opened. An empty trace pointer turns tracing off.
void TTelBaseDispatcher::SetDiagnostics(std::shared_ptr<TDispatchLog> log, std::shared_ptr<TCharTrace> trace) {
    dispatchLog_ = std::move(log);
    charTrace_ = std::move(trace);
}

// Tells of bytes the device refused, then forgets it, so one report may stand for several refused
// writes. GetLineError doesn't show this error.
bool TTelBaseDispatcher::TakeTransmitFailure() {
    return (lineErrors_.fetch_and(~kLineTxFailed) & kLineTxFailed) != 0;
}

// ---- input -------------------------------------------------------------------

int32_t TTelBaseDispatcher::InputCount() const {
    if (inFull_) return static_cast<int32_t>(kInputRingSize);
    return static_cast<int32_t>(inHead_ >= inTail_ ? inHead_ - inTail_ : inHead_ + kInputRingSize - inTail_);
}

// Stores what fits and returns that count; the caller deals with the rest. A block that passes the
// ring's end is copied in two pieces: in a ring of 8 with head 6, five bytes go to 6 and 7, then
// to 0, 1 and 2.
size_t TTelBaseDispatcher::StoreInput(const uint8_t* data, size_t count) {
    std::lock_guard g(inLock_);
    if (inRing_.empty()) return 0;
    const size_t room = kInputRingSize - static_cast<size_t>(InputCount());
    count = std::min(count, room);
    size_t stored = 0;
    while (stored < count) {
        const size_t chunk = std::min(count - stored, kInputRingSize - inHead_);
        std::memcpy(inRing_.data() + inHead_, data + stored, chunk);
        inHead_ = (inHead_ + chunk) % kInputRingSize;
        stored += chunk;
    }
    // Full only when bytes were stored and the head caught up with the tail.
    if (stored > 0 && inHead_ == inTail_) inFull_ = true;
    inStoredTotal_ += stored;
    if (charTrace_) charTrace_->Add(TDispatchLog::Dir::Rx, data, stored);
    return stored;
}

void TTelBaseDispatcher::ReadInput() {
    if (!outX_) {
        // Straight into the ring: from the head to the ring's end (or the tail), and
        // once more from the start when that first read filled its whole part. Only
        // this thread writes beyond the head, and the bytes count only once the head
        // moves under the lock.
        for (int part = 0; part < 2; ++part) {
            size_t head, room;
            {
                std::lock_guard g(inLock_);
                if (inRing_.empty()) return;
                const size_t count = static_cast<size_t>(InputCount());
                // With a full ring nothing is read and the bytes stay with the device, where its
                // own flow control can act on them.
                if (count == kInputRingSize) return;
                head = inHead_;
                // Readers may move the tail during the unlocked read, but that just adds free
                // space, so this room stays valid.
                room = std::min(kInputRingSize - count, kInputRingSize - head);
            }
            const int32_t n = device_->Read(inRing_.data() + head, room);
            if (n <= 0) return;  // a failed read counts as nothing read
            {
                std::lock_guard g(inLock_);
                inHead_ = (head + static_cast<size_t>(n)) % kInputRingSize;
                // Full only when bytes were stored and the head caught up with the tail.
                if (inHead_ == inTail_) inFull_ = true;
                inStoredTotal_ += static_cast<uint64_t>(n);
            }
            // Only this thread writes there: the bytes stay until read.
            if (charTrace_) charTrace_->Add(TDispatchLog::Dir::Rx, inRing_.data() + head, static_cast<size_t>(n));
            // A short read means the device has no more for now, so the second part isn't tried.
            if (static_cast<size_t>(n) < room) return;
        }
        return;
    }
    size_t room;
    {
        std::lock_guard g(inLock_);
        if (inRing_.empty()) return;
        room = kInputRingSize - static_cast<size_t>(InputCount());
    }
    if (room == 0) return;
    // Goes through a local buffer because the flow characters must be cut out before the bytes
    // count as input.
    uint8_t buffer[kInputRingSize];
    const int32_t n = device_->Read(buffer, room);
    if (n <= 0) return;
    size_t count = static_cast<size_t>(n);
    // Transmit-side software flow: XOff holds our output, XOn releases it; both are
    // taken out of the data as the driver would.
    size_t kept = 0;
    // The last flow character decides. From A, XOff, B, XOn, C the data A, B, C is kept, output is
    // free again and the writer is woken once after the loop.
    bool released = false;
    const uint8_t xOff = xOffChar_, xOn = xOnChar_;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = buffer[i];
        if (c == xOff) txHeld_ = true;
        else if (c == xOn) { txHeld_ = false; released = true; }
        else buffer[kept++] = c;
    }
    count = kept;
    if (released) WakeWriter();
    const size_t stored = StoreInput(buffer, count);
    if (stored < count) lineErrors_ |= kLineRxOverflow;
}

bool TTelBaseDispatcher::InputAvailable() { return InBuffUsed() > 0; }

// During a delivery in peek mode, bytes the running handler has already read are left out, though
// they are still in the ring.
int32_t TTelBaseDispatcher::InBuffUsed() {
    std::lock_guard g(inLock_);
    return InputCount() - (peekMode_ ? peekCount_ : 0);
}

// In peek mode the byte is read through the peekCount_ cursor and stays in the ring; otherwise it
// is removed. An empty buffer gives kErrBufferIsEmpty without waiting, and c is left alone.
int32_t TTelBaseDispatcher::GetInputChar(uint8_t& c) {
    std::lock_guard g(inLock_);
    const int32_t count = InputCount();
    if (peekMode_) {
        if (peekCount_ >= count) return kErrBufferIsEmpty;
        c = inRing_[(inTail_ + static_cast<size_t>(peekCount_)) % kInputRingSize];
        ++peekCount_;
        return 0;
    }
    if (count == 0) return kErrBufferIsEmpty;
    c = inRing_[inTail_];
    inTail_ = (inTail_ + 1) % kInputRingSize;
    inFull_ = false;
    return 0;
}

// Returns the number of bytes copied, which may be fewer than asked and is 0 when nothing waits.
// In peek mode it advances the cursor and leaves the tail.
int32_t TTelBaseDispatcher::GetInputBlock(uint8_t* buffer, size_t count) {
    std::lock_guard g(inLock_);
    const size_t skip = peekMode_ ? static_cast<size_t>(peekCount_) : 0;
    // The skip is capped at the count because these are unsigned values: a plain subtraction could
    // wrap round to a huge number.
    const size_t waiting = static_cast<size_t>(InputCount()) - std::min(skip, static_cast<size_t>(InputCount()));
    count = std::min(count, waiting);
    size_t from = (inTail_ + skip) % kInputRingSize;
    size_t done = 0;
    while (done < count) {
        const size_t chunk = std::min(count - done, kInputRingSize - from);
        std::memcpy(buffer + done, inRing_.data() + from, chunk);
        from = (from + chunk) % kInputRingSize;
        done += chunk;
    }
    if (peekMode_) {
        peekCount_ += static_cast<int32_t>(done);
    } else if (done > 0) {
        // Skipped when nothing was copied: clearing inFull_ on a full ring after a request for 0
        // bytes would make it look empty.
        inTail_ = from;
        inFull_ = false;
    }
    return static_cast<int32_t>(done);
}

// n counts from 1, so 1 is the next unread byte, measured from the peek cursor during a delivery.
// Nothing is consumed.
int32_t TTelBaseDispatcher::PeekInputChar(uint8_t& c, int32_t n) {
    std::lock_guard g(inLock_);
    const int32_t skip = peekMode_ ? peekCount_ : 0;
    if (n < 1 || n > InputCount() - skip) return kErrBufferIsEmpty;
    c = inRing_[(inTail_ + static_cast<size_t>(skip + n - 1)) % kInputRingSize];
    return 0;
}

int32_t TTelBaseDispatcher::FlushInputBuffer() {
    // The device's own queue goes first; the other way round, the reader could move old bytes into
    // the ring just after it was emptied.
    if (open_) device_->Purge(true, false);
    std::lock_guard g(inLock_);
    if (peekMode_) {
        maxPeek_ = InputCount();  // the running delivery takes everything
    } else {
        inTail_ = inHead_;
        peekCount_ = 0;
    }
    inFull_ = false;
    return 0;
}

// ---- output ------------------------------------------------------------------

int32_t TTelBaseDispatcher::OutputCountLocked() const {
    // The caller holds outLock_. It counts the ring alone, without what the device still has
    // queued.
    if (outFull_) return static_cast<int32_t>(outRing_.size());
    return static_cast<int32_t>(outHead_ >= outTail_ ? outHead_ - outTail_ : outHead_ + outRing_.size() - outTail_);
}

// Accepts a block whole or not at all for lack of room: too little space gives
// kErrOutputBufferTooSmall with nothing sent. Returning 0 means written or queued, not that the
// bytes are on the wire.
int32_t TTelBaseDispatcher::PutOutputBlock(const uint8_t* buffer, size_t count) {
    if (count == 0) return 0;
    bool queued = false;
    bool refused = false;
    {
        std::lock_guard g(outLock_);
        if (!open_ || outRing_.empty()) return kErrCommNotOpen;
        // Errors not read yet are kept, not replaced.
        lineErrors_ |= device_->TakeLineErrors();
        const size_t size = outRing_.size();
        // When this equals the ring's size nothing is queued. Writing directly in another case
        // would let new bytes overtake older ones.
        const size_t free = size - static_cast<size_t>(OutputCountLocked());
        if (free < count) return kErrOutputBufferTooSmall;
        outputWritten_ = true;
        // Traced before the device has them: a reply can't be traced ahead of
        // the command it answers.
        if (charTrace_) charTrace_->Add(TDispatchLog::Dir::Tx, buffer, count);
        size_t done = 0;
        // Nothing queued before: the bytes go straight to the device as far as it
        // takes them now (it never blocks), without waking the writer thread.
        // Only the rest is queued for the writer. Driven by hand (no threads),
        // everything is queued for WriterStep.
        if (threadsRunning_ && free == size && !txHeld_) {
            // May take part of the block: if 60 of 100 bytes go, the other 40 are queued below.
            // outLock_ stays held, so another caller's bytes can't get in between.
            const int32_t n = device_->Write(buffer, count);
            if (n < 0) {
                // Refused: dropped and kept among the line errors, as the writer does.
                lineErrors_ |= kLineTxFailed;
                refused = true;
                done = count;
            } else {
                done = static_cast<size_t>(n);
            }
        }
        queued = done < count;
        while (done < count) {
            const size_t chunk = std::min(count - done, size - outHead_);
            std::memcpy(outRing_.data() + outHead_, buffer + done, chunk);
            outHead_ += chunk;
            if (outHead_ == size) outHead_ = 0;
            done += chunk;
        }
        if (queued && outHead_ == outTail_) outFull_ = true;
    }
    // Done after outLock_ is released, as the woken writer needs that lock at once.
    if (queued) WakeWriter();
    return refused ? kErrPutBlockFail : 0;
}

// Moves one unbroken piece and returns its size; 0 means nothing queued, output held by XOff, or a
// device that takes nothing now. In a ring of 8 with tail 6 and five bytes queued, it offers 2
// bytes first and 3 on the next call.
int32_t TTelBaseDispatcher::WriterStep() {
    int32_t n;
    {
        std::lock_guard g(outLock_);
        if (!open_ || outRing_.empty() || txHeld_) return 0;
        const int32_t queued = OutputCountLocked();
        if (queued == 0) return 0;
        const size_t chunk = std::min(static_cast<size_t>(queued), outRing_.size() - outTail_);
        n = device_->Write(outRing_.data() + outTail_, chunk);
        if (n < 0) {
            // The device refused the bytes: they are dropped, and the failure is kept
            // among the line errors for the session to act on (TakeTransmitFailure).
            lineErrors_ |= kLineTxFailed;
            // Counted as moved so that the queue goes on; otherwise the same refused bytes would
            // be tried again without end.
            n = static_cast<int32_t>(chunk);
        }
        if (n > 0) {
            outTail_ = (outTail_ + static_cast<size_t>(n)) % outRing_.size();
            outFull_ = false;
        }
    }
    // Called without outLock_. WaitOutputRoom takes roomMutex_ and then outLock_, so taking them
    // here in the opposite order could deadlock.
    if (n > 0) NotifyOutputRoom();
    return n;
}

void TTelBaseDispatcher::NotifyOutputRoom() {
    // Spares the mutex when nobody waits. No wake-up is lost: a waiter raises the count before it
    // checks for room, so it either sees the freed space or is seen here.
    if (roomWaiters_.load() == 0) return;
    std::lock_guard g(roomMutex_);
    roomFreed_.notify_all();
}

// Waits until count bytes would fit. Gives false at the deadline, and at once when the port is
// closed or count exceeds the whole ring. A negative time-out counts as 0. The room isn't
// reserved, so another writer may take it first.
bool TTelBaseDispatcher::WaitOutputRoom(size_t count, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    auto hasRoom = [&](bool& possible) {
        std::lock_guard g(outLock_);
        possible = open_ && !outRing_.empty() && count <= outRing_.size();
        return possible && outRing_.size() - static_cast<size_t>(OutputCountLocked()) >= count;
    };
    for (;;) {
        bool possible = false;
        if (!threadsRunning_) {
            // Driven by hand: move the queue along here.
            if (hasRoom(possible)) return true;
            if (!possible || std::chrono::steady_clock::now() >= deadline) return false;
            if (WriterStep() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Held from the check until the wait begins, so a notification can't fall between the two.
        std::unique_lock lock(roomMutex_);
        ++roomWaiters_;
        const bool room = hasRoom(possible);
        const bool woken = room || !possible ||
                           roomFreed_.wait_until(lock, deadline) == std::cv_status::no_timeout;
        --roomWaiters_;
        if (room) return true;
        // After a time-out it looks one last time, as room may have appeared right at the
        // deadline. A wake-up without enough room goes round the loop again.
        if (!possible || !woken) return hasRoom(possible);
    }
}

// Ring plus the device's own queue, so 0 means the device has passed everything on. A negative
// answer from the device counts as nothing queued.
int32_t TTelBaseDispatcher::OutputBufferUsed() {
    int32_t used;
    {
        std::lock_guard g(outLock_);
        used = OutputCountLocked();
    }
    if (open_) used += std::max(0, device_->OutputQueued());
    return used;
}

// The device's queue is subtracted too, so the result can be lower than what PutOutputBlock would
// accept: with a ring of 1000, 200 bytes in it and 300 in the device, this gives 500 while a block
// of 800 still fits. outLock_ is recursive, which the inner call relies on.
int32_t TTelBaseDispatcher::OutputBufferFree() {
    std::lock_guard g(outLock_);
    return std::max(0, static_cast<int32_t>(outRing_.size()) - OutputBufferUsed());
}

int32_t TTelBaseDispatcher::FlushOutputBuffer() {
    {
        // The ring is emptied before the device; in the opposite order the writer could refill the
        // device after its purge.
        std::lock_guard g(outLock_);
        outTail_ = outHead_;
        outFull_ = false;
    }
    if (open_) device_->Purge(false, true);
    NotifyOutputRoom();
    return 0;
}

// ---- flow control ------------------------------------------------------------

int32_t TTelBaseDispatcher::EnableHardwareFlow(int32_t bufferFull, int32_t bufferResume, uint32_t options) {
    std::lock_guard g(dataLock_);
    // Refused before anything changes. The limits must satisfy bufferResume <= bufferFull <=
    // inSize_.
    if (bufferResume > bufferFull || bufferFull > inSize_) return kErrBadArgument;
    TDeviceState s = state_;
    s.OutxCtsFlow = s.OutxDsrFlow = false;
    // Old reservations end here and are made again just for the lines chosen below, so options of
    // 0 give DTR and RTS back to SetDTR and SetRTS.
    dtrReserved_ = rtsReserved_ = false;
    if (options & kHwfUseDTR) {
        s.DtrControl = 2;
        dtrReserved_ = true;
    } else {
        s.DtrControl = dtr_ ? 1 : 0;
    }
    if (options & kHwfUseRTS) {
        s.RtsControl = 2;
        rtsReserved_ = true;
    } else {
        s.RtsControl = rts_ ? 1 : 0;
    }
    // RS-485 mode overrides the RTS choice made above, and RTS stays reserved even without
    // kHwfUseRTS.
    if (rs485_) {
        s.RtsControl = 3;
        rtsReserved_ = true;
    }
    // The caller gives a fill level, while the device wants the room left: with inSize_ 4096 and
    // bufferFull 3072 the limit is 1024. The resume level is passed as it is.
    s.XoffLim = static_cast<uint16_t>(inSize_ - bufferFull);
    s.XonLim = static_cast<uint16_t>(bufferResume);
    s.OutxDsrFlow = (options & kHwfRequireDSR) != 0;
    s.OutxCtsFlow = (options & kHwfRequireCTS) != 0;
    return ApplyDeviceState(s);
}

// Switches directions on but not off: enabling transmit leaves receive flow control as it was.
// DisableSoftwareFlow turns both off.
int32_t TTelBaseDispatcher::EnableSoftwareFlow(int32_t bufferFull, int32_t bufferResume, uint32_t options) {
    std::lock_guard g(dataLock_);
    if (bufferResume > bufferFull || bufferFull > inSize_) return kErrBadArgument;
    TDeviceState s = state_;
    if (options & kSwfReceive) {
        s.InX = true;
        s.XoffLim = static_cast<uint16_t>(inSize_ - bufferFull);
        s.XonLim = static_cast<uint16_t>(bufferResume);
    }
    if (options & kSwfTransmit) s.OutX = true;
    if (options & (kSwfReceive | kSwfTransmit)) {
        // Puts the standard XOn and XOff characters back, so SetSoftwareFlowChars must be called
        // after this to use others.
        s.XonChar = 17;
        s.XoffChar = 19;
    }
    return ApplyDeviceState(s);
}

int32_t TTelBaseDispatcher::DisableSoftwareFlow() {
    std::lock_guard g(dataLock_);
    TDeviceState s = state_;
    s.InX = s.OutX = false;
    const int32_t r = ApplyDeviceState(s);
    // ApplyDeviceState lifts an XOff hold but wakes nobody; without this, queued bytes could wait
    // for the next PutOutputBlock.
    WakeWriter();
    return r;
}

int32_t TTelBaseDispatcher::SetSoftwareFlowChars(uint8_t xOn, uint8_t xOff) {
    std::lock_guard g(dataLock_);
    TDeviceState s = state_;
    s.XonChar = xOn;
    s.XoffChar = xOff;
    return ApplyDeviceState(s);
}

// Read from the remembered state. RTS counts as flow control with the value 2, so the RS-485 value
// 3 isn't reported as kHwfUseRTS.
void TTelBaseDispatcher::GetFlowOptions(uint32_t& hw, uint32_t& sw, uint8_t& xOff, uint8_t& xOn) {
    std::lock_guard g(dataLock_);
    hw = 0;
    if (state_.DtrControl == 2) hw |= kHwfUseDTR;
    if (state_.RtsControl == 2) hw |= kHwfUseRTS;
    if (state_.OutxDsrFlow) hw |= kHwfRequireDSR;
    if (state_.OutxCtsFlow) hw |= kHwfRequireCTS;
    sw = (state_.OutX ? kSwfTransmit : 0) | (state_.InX ? kSwfReceive : 0);
    xOff = state_.XoffChar;
    xOn = state_.XonChar;
}

// Just sets the flag: EnableHardwareFlow uses it for its RTS choice, and ApplyDeviceState stops
// setting RTS again while it is on. OpenPort clears it, so set it after opening.
int32_t TTelBaseDispatcher::SetRS485Mode(bool on) {
    std::lock_guard g(dataLock_);
    rs485_ = on;
    return 0;
}

// ---- other -------------------------------------------------------------------

int32_t TTelBaseDispatcher::SetDataPointer(void* p, int slot) {
    // Slots are numbered 1 to 3. The pointers are kept but not owned, and OpenPort clears them, so
    // set them after opening.
    if (slot < 1 || slot > 3) return kErrBadArgument;
    std::lock_guard g(dataLock_);
    dataSlots_[static_cast<size_t>(slot - 1)] = p;
    return 0;
}

int32_t TTelBaseDispatcher::GetDataPointer(void*& p, int slot) {
    if (slot < 1 || slot > 3) return kErrBadArgument;
    std::lock_guard g(dataLock_);
    p = dataSlots_[static_cast<size_t>(slot - 1)];
    return 0;
}

// Called when a close that was marked pending has finished, on the thread that finishes it.
void TTelBaseDispatcher::SetOnCloseFinished(std::function<void()> callback) {
    std::lock_guard g(dataLock_);
    onCloseFinished_ = std::move(callback);
}

// Must be called on the thread that will run the handler, since it records the caller's id. Until
// it is switched off, LockDispatchStep and ClosePort treat that thread as part of the round.
void TTelBaseDispatcher::DelegateDispatchStep(bool on) {
    stepDelegate_ = on ? std::this_thread::get_id() : std::thread::id{};
}

// For the delegated thread the returned lock is empty, as the round already holds the step;
// locking would make the two wait for each other. Otherwise the thread's events are handled during
// the wait, so handlers may run and change state before this returns.
std::unique_lock<std::recursive_mutex> TTelBaseDispatcher::LockDispatchStep() {
    // The dispatch thread holds the step for the handler this thread runs.
    if (stepDelegate_.load() == std::this_thread::get_id()) return {};
    std::unique_lock lock(stepLock_, std::try_to_lock);
    // A round may be waiting for this (UI) thread: keep its events flowing.
    while (!lock.owns_lock()) {
        PumpOneMessage();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.try_lock();
    }
    return lock;
}

std::unique_lock<std::recursive_mutex> TTelBaseDispatcher::LockDispatchStepForRelease() {
    if (stepDelegate_.load() == std::this_thread::get_id()) return {};
    // No events of this thread run here: the round's calls to it give up, and its
    // waits end, as soon as it sees the request; no new round starts after it.
    ++releaseWaiters_;
    // A count, not a flag, because several releases can overlap and the first to finish must not
    // cancel the request of the others.
    std::unique_lock lock(stepLock_);
    --releaseWaiters_;
    return lock;
}

// Each call needs a matching EndOwnThreadExchange, as a close waits for the count to reach 0
// without a time limit. The thread of the exchange must not close the port in between, or it would
// wait for itself.
void TTelBaseDispatcher::BeginOwnThreadExchange() { ++ownExchanges_; }

void TTelBaseDispatcher::EndOwnThreadExchange() {
    // Told under the lock: a close waiting for it may end the dispatcher as
    // soon as it sees the count fall, so nothing of it is touched after.
    std::lock_guard g(exchangeMutex_);
    --ownExchanges_;
    exchangeEnded_.notify_all();
}

void TTelBaseDispatcher::ReleaseOwnThreadExchanges() {
    if (ownExchanges_.load() == 0) return;
    // Its waits see the request and end; its step-lock waits need no event of
    // this thread while the dispatch round gives up its calls to it.
    ++releaseWaiters_;
    {
        std::unique_lock lock(exchangeMutex_);
        // The count is checked under exchangeMutex_, the lock EndOwnThreadExchange holds while it
        // lowers it, so the last notification can't be missed.
        exchangeEnded_.wait(lock, [this] { return ownExchanges_.load() == 0; });
    }
    --releaseWaiters_;
}

// Returns the previous value so that the caller can restore it. Holding the step lock keeps the
// flag from changing in the middle of another thread's round.
bool TTelBaseDispatcher::SetDispatchBusy(bool busy) {
    auto step = LockDispatchStep();
    return busyHold_.exchange(busy);
}

} // namespace vl
