// Triggers, handlers and the delivery of trigger events.
#include "comm/Dispatcher.h"

#include "comm/ResultCodes.h"

#include <algorithm>

namespace vl {

namespace {
// Fresh handles use counter values 1 to 4095, so the largest base is 8 * 4095 = 32760. After that,
// freed handles are looked for instead.
constexpr int32_t kHandleCounterLimit = 4096;
// The search for a freed handle covers 8, 16 and so on up to 4096, which is 512 candidates.
constexpr int32_t kLastReusedHandle = 4096;
} // namespace

// Handles are multiples of 8, which leaves the low three bits clear for the status type that
// AddStatusTrigger puts there. While the counter lasts no handle is given out twice; afterwards
// the lowest unused base is taken, and 0 means there is none. The caller holds the data lock,
// since the counter and both lists are used here.
int32_t TTelBaseDispatcher::NewTriggerHandle() {
    if (nextHandle_ < kHandleCounterLimit) return 8 * nextHandle_++;
    for (int32_t h = 8; h <= kLastReusedHandle; h += 8) {
        // Timers and statuses share one number space, so both lists are searched. A status handle
        // is compared without its type bits: 19 is base 16 plus type 3 and keeps 16 occupied.
        const bool used =
            std::any_of(timers_.begin(), timers_.end(), [h](const TTimerTrigger& t) { return t.Handle == h; }) ||
            std::any_of(statuses_.begin(), statuses_.end(), [h](const TStatusTrigger& t) { return (t.Handle & ~7) == h; });
        if (!used) return h;
    }
    return 0;
}

// The length is the number of waiting bytes needed before data is offered. Zero switches the
// trigger off, and a negative length is treated as zero.
int32_t TTelBaseDispatcher::SetDataAvailableTrigger(int32_t length) {
    std::lock_guard g(dataLock_);
    dataAvailLength_ = std::max(0, length);
    return 0;
}

// The new timer is inactive and has no length; it cannot fire until SetTimerTrigger activates it.
int32_t TTelBaseDispatcher::AddTimerTrigger() {
    std::lock_guard g(dataLock_);
    const int32_t h = NewTriggerHandle();
    if (h == 0) return kErrNoMoreTriggers;
    TTimerTrigger t;
    t.Handle = h;
    timers_.push_back(t);
    return h;
}

// The returned handle is the base plus the type, so a line trigger (2) on base 16 gets 18, and
// StatusTypeOfHandle finds the type again with handle & 7. Types 0 to 5 fit in those three bits.
// The trigger stays unarmed until SetStatusTrigger.
int32_t TTelBaseDispatcher::AddStatusTrigger(int32_t type) {
    if (type > stOutSent || type < 0) return kErrBadArgument;
    std::lock_guard g(dataLock_);
    const int32_t h = NewTriggerHandle();
    if (h == 0) return kErrNoMoreTriggers;
    TStatusTrigger t;
    t.Handle = h + type;
    t.Type = type;
    statuses_.push_back(t);
    return t.Handle;
}

int32_t TTelBaseDispatcher::SetTimerTrigger(int32_t handle, int32_t ticks, bool activate) {
    std::lock_guard g(dataLock_);
    const auto it = std::find_if(timers_.begin(), timers_.end(), [handle](const TTimerTrigger& t) { return t.Handle == handle; });
    if (it == timers_.end()) return kErrBadTriggerHandle;
    if (activate) {
        // Zero ticks restarts the timer with the length it was last given.
        if (ticks != 0) it->Ticks = ticks;
        StartTickTimer(it->Timer, it->Ticks);
        it->Active = true;
    } else {
        it->Active = false;
    }
    return 0;
}

int32_t TTelBaseDispatcher::SetStatusTrigger(int32_t handle, uint16_t value, bool activate) {
    std::lock_guard g(dataLock_);
    const auto it = std::find_if(statuses_.begin(), statuses_.end(), [handle](const TStatusTrigger& t) { return t.Handle == handle; });
    if (it == statuses_.end()) return kErrBadTriggerHandle;
    if (activate) {
        switch (it->Type) {
        case stModem: {
            // The status is refreshed first, so that the trigger reports changes from the moment
            // of arming and not from the last round.
            RefreshModemStatus();
            const uint8_t mask = static_cast<uint8_t>(value & 0xFF);
            // The high byte keeps the watched lines and the low byte their present state. With
            // mask 0x30 and a status of 0x10 the value is 0x3010, and CheckStatusTriggers fires
            // once a masked bit differs from that.
            it->Value = static_cast<uint16_t>((mask << 8) | (mask & modemStatus_));
            break;
        }
        case stLine: {
            // The caller's bits 1, 2, 4 and 8 are translated to the device's error flags, because
            // the check compares the value directly with lineErrors_.
            uint16_t mask = 0;
            if (value & 1) mask |= kLineOverrun;
            if (value & 2) mask |= kLineParity;
            if (value & 4) mask |= kLineFraming;
            if (value & 8) mask |= kLineBreak;
            it->Value = mask;
            break;
        }
        case stOutBuffFree:
        case stOutBuffUsed: it->Value = value; break;
        default: break;
        }
    }
    // FiredThisRound is left alone: a handler that re-arms its own trigger during the delivery
    // does not get it again until the next round.
    it->Armed = activate;
    return 0;
}

int32_t TTelBaseDispatcher::RemoveTrigger(int32_t handle) {
    std::lock_guard g(dataLock_);
    // Handle 1 stands for the data-available trigger. It cannot clash with the others, whose
    // handles start at 8.
    if (handle == 1) {
        dataAvailLength_ = 0;
        return 0;
    }
    if (handle < 2) return kErrBadTriggerHandle;
    const auto t = std::find_if(timers_.begin(), timers_.end(), [handle](const TTimerTrigger& x) { return x.Handle == handle; });
    if (t != timers_.end()) {
        timers_.erase(t);
        return 0;
    }
    const auto s = std::find_if(statuses_.begin(), statuses_.end(), [handle](const TStatusTrigger& x) { return x.Handle == handle; });
    if (s != statuses_.end()) {
        statuses_.erase(s);
        return 0;
    }
    return kErrBadTriggerHandle;
}

void TTelBaseDispatcher::RemoveAllTriggers() {
    std::lock_guard g(dataLock_);
    dataAvailLength_ = 0;
    timers_.clear();
    statuses_.clear();
    // Numbering starts over at 8, so a handle kept from before this call may later name a
    // different trigger.
    nextHandle_ = 1;
}

// The lists are copied whole, including armed and active states and running timers. The handle
// counter is not part of the copy.
void TTelBaseDispatcher::SaveTriggers(TTriggerSave& save) {
    std::lock_guard g(dataLock_);
    save.DataAvailableLength = dataAvailLength_;
    save.Timers = timers_;
    save.Statuses = statuses_;
}

void TTelBaseDispatcher::RestoreTriggers(const TTriggerSave& save) {
    std::lock_guard g(dataLock_);
    dataAvailLength_ = save.DataAvailableLength;
    timers_ = save.Timers;
    statuses_ = save.Statuses;
    // New handles avoid the restored ones.
    int32_t highest = 0;
    // Dividing by 8 drops the type bits and gives the counter value behind a handle. Restored
    // handles 40 and 51 give 5 and 6, so the counter becomes at least 7 and the next handle at
    // least 56. The counter is never lowered here.
    for (const auto& t : timers_) highest = std::max(highest, t.Handle / 8);
    for (const auto& s : statuses_) highest = std::max(highest, s.Handle / 8);
    nextHandle_ = std::max(nextHandle_, highest + 1);
}

// ---- handlers ----------------------------------------------------------------

void TTelBaseDispatcher::RegisterWndTriggerHandler(ITriggerWindow* window) {
    std::lock_guard g(dataLock_);
    windows_.push_back({window, false});
    handlersPresent_ = true;
}

void TTelBaseDispatcher::RegisterProcTriggerHandler(TTriggerProc proc) {
    std::lock_guard g(dataLock_);
    procs_.push_back({proc, false});
    handlersPresent_ = true;
}

void TTelBaseDispatcher::RegisterMethodTriggerHandler(const void* key, TTriggerMethod method) {
    std::lock_guard g(dataLock_);
    methods_.push_back({key, std::move(method), false});
    handlersPresent_ = true;
}

namespace {
// Erasing an entry during a delivery would shift the indexes DeliverTriggerEvent is walking, so
// the entry is only marked then. The result is true only for a marked entry, which tells the
// caller to request the later clean-up; an erased entry and one that was not found both give
// false.
template <typename List, typename Match>
bool RemoveOrMark(List& list, bool delivering, Match match) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& h) { return !h.Deleted && match(h); });
    if (it == list.end()) return false;
    if (delivering) {
        it->Deleted = true;
        return true;
    }
    list.erase(it);
    return false;
}
} // namespace

void TTelBaseDispatcher::DeregisterWndTriggerHandler(ITriggerWindow* window) {
    std::lock_guard g(dataLock_);
    if (RemoveOrMark(windows_, delivering_, [window](const WindowHandler& h) { return h.Window == window; }))
        handlerDeleted_ = true;
    UpdateHandlerFlags(0);
}

void TTelBaseDispatcher::DeregisterProcTriggerHandler(TTriggerProc proc) {
    std::lock_guard g(dataLock_);
    if (RemoveOrMark(procs_, delivering_, [proc](const ProcHandler& h) { return h.Proc == proc; })) handlerDeleted_ = true;
    UpdateHandlerFlags(0);
}

void TTelBaseDispatcher::DeregisterMethodTriggerHandler(const void* key) {
    std::lock_guard g(dataLock_);
    if (RemoveOrMark(methods_, delivering_, [key](const MethodHandler& h) { return h.Key == key; })) handlerDeleted_ = true;
    UpdateHandlerFlags(0);
}

// The data lock is recursive, so the deregister methods and RemoveDeletedHandlers can call this
// while holding it.
void TTelBaseDispatcher::UpdateHandlerFlags(int how) {
    std::lock_guard g(dataLock_);
    if (how == 1) {
        portHasTriggerEvents_ = true;
        handlersPresent_ = true;
        return;
    }
    if (how == 2) portHasTriggerEvents_ = false;
    const auto live = [](const auto& list) {
        return std::count_if(list.begin(), list.end(), [](const auto& h) { return !h.Deleted; });
    };
    // A single window does not count by itself; it needs a second window or the port's own trigger
    // events. One procedure or method is enough. DeliverTriggerEvent applies the same rule to
    // decide whether windows are called.
    handlersPresent_ = live(windows_) >= 2 || live(procs_) > 0 || live(methods_) > 0 || portHasTriggerEvents_;
}

// Runs under the data lock once delivering_ is cleared, when no delivery loop depends on the
// indexes any more.
void TTelBaseDispatcher::RemoveDeletedHandlers() {
    std::erase_if(windows_, [](const WindowHandler& h) { return h.Deleted; });
    std::erase_if(procs_, [](const ProcHandler& h) { return h.Deleted; });
    std::erase_if(methods_, [](const MethodHandler& h) { return h.Deleted; });
    handlerDeleted_ = false;
    UpdateHandlerFlags(0);
}

// ---- delivery ----------------------------------------------------------------

bool TTelBaseDispatcher::DeliverTriggerEvent(uint32_t msg, uint32_t wParam, uint16_t lowWord) {
    size_t methodCount, procCount, windowCount;
    bool toWindows;
    {
        std::lock_guard g(dataLock_);
        // With no handlers the event counts as handled and the input ring is left untouched. The
        // trigger that caused it has already been disarmed or marked by its check.
        if (!handlersPresent_) return true;
        deliveryThread_ = std::this_thread::get_id();
        delivering_ = true;
        // The counts are fixed before the first call, so a handler registered during this delivery
        // first sees the next event.
        methodCount = methods_.size();
        procCount = procs_.size();
        windowCount = windows_.size();
        const auto liveWindows = std::count_if(windows_.begin(), windows_.end(), [](const WindowHandler& h) { return !h.Deleted; });
        toWindows = liveWindows >= 2 || portHasTriggerEvents_;
    }
    ++deliveries_;
    const bool peek = msg == TriggerMsgAvail || msg == TriggerMsgData;
    {
        std::lock_guard g(inLock_);
        // During a data event reads only peek, so each handler is offered the same bytes from the
        // start. peekCount_ follows the current handler and maxPeek_ the one that read furthest.
        maxPeek_ = 0;
        peekCount_ = 0;
        peekMode_ = peek;
    }
    // Handle 2 with a low word of 5 gives 0x00020005.
    const int32_t lParam = static_cast<int32_t>((static_cast<uint32_t>(handle_) << 16) | lowWord);
    bool stopped = false;

    // Each handler is read under the lock and called without it; entries are only
    // appended or marked while a delivery runs, so indexes stay valid.
    const auto call = [&](auto&& invoke) {
        {
            std::lock_guard g(inLock_);
            peekCount_ = 0;
        }
        invoke();
        {
            std::lock_guard g(inLock_);
            maxPeek_ = std::max(maxPeek_, peekCount_);
        }
        // Once a handler has asked for a close, the remaining handlers are skipped and the result
        // is false.
        if (closePending_) stopped = true;
    };
    for (size_t i = 0; i < methodCount && !stopped; ++i) {
        TTriggerMethod method;
        {
            std::lock_guard g(dataLock_);
            if (methods_[i].Deleted) continue;
            // Calling a copy keeps the function object alive even if the handler deregisters
            // itself or the list grows while it runs.
            method = methods_[i].Method;
        }
        call([&] { method(msg, wParam, lParam); });
    }
    for (size_t i = 0; i < procCount && !stopped; ++i) {
        TTriggerProc proc;
        {
            std::lock_guard g(dataLock_);
            if (procs_[i].Deleted) continue;
            proc = procs_[i].Proc;
        }
        call([&] { proc(msg, wParam, lParam); });
    }
    for (size_t i = 0; toWindows && i < windowCount && !stopped; ++i) {
        ITriggerWindow* window;
        {
            std::lock_guard g(dataLock_);
            if (windows_[i].Deleted) continue;
            window = windows_[i].Window;
        }
        call([&] { window->SendTriggerMessage(msg, wParam, lParam); });
    }

    bool result = !stopped;
    if (peek) {
        std::lock_guard g(inLock_);
        peekMode_ = false;
        // The bytes leave the ring only now, by the furthest read. If two handlers read 3 and 5 of
        // 8 bytes, 5 are removed and 3 stay. The limit covers a ring that holds fewer bytes by now
        // than were read.
        const int32_t taken = std::min(maxPeek_, InputCount());
        if (taken > 0) {
            // The tail wraps at the ring size: from 8190, taking 5 bytes leads to 3.
            inTail_ = (inTail_ + static_cast<size_t>(taken)) % kInputRingSize;
            inFull_ = false;
        }
        // Here 5 read of 8 offered gives false, which ends the data loop in DispatchOnce for this
        // round.
        if (msg == TriggerMsgAvail && maxPeek_ != static_cast<int32_t>(wParam)) result = false;
    }
    {
        std::lock_guard g(dataLock_);
        delivering_ = false;
        if (handlerDeleted_) RemoveDeletedHandlers();
    }
    {
        std::lock_guard g(inLock_);
        peekCount_ = 0;
    }
    return result;
}

// Fires at most one timer per call; DispatchOnce repeats the call until none has expired. The
// timer is made inactive before the delivery, so it fires once per activation and its handler can
// start it again.
bool TTelBaseDispatcher::CheckTimerTriggers() {
    int32_t handle = 0;
    {
        std::lock_guard g(dataLock_);
        const uint64_t now = TickClock();
        for (auto& t : timers_) {
            if (t.Active && TickTimerExpired(t.Timer, now)) {
                t.Active = false;
                handle = t.Handle;
                break;
            }
        }
    }
    if (handle == 0) return false;
    return DeliverTriggerEvent(TriggerMsgTimer, static_cast<uint32_t>(handle), 0);
}

// Finds the first armed trigger whose condition holds, disarms it and delivers it after the data
// lock is released. The scan starts from the beginning on the next call, because a handler may
// have changed the list.
bool TTelBaseDispatcher::CheckStatusTriggers() {
    int32_t handle = 0;
    uint16_t report = 0;
    {
        std::lock_guard g(dataLock_);
        for (auto& t : statuses_) {
            if (!t.Armed || t.FiredThisRound) continue;
            bool holds = false;
            switch (t.Type) {
            case stModem: {
                const uint8_t mask = static_cast<uint8_t>(t.Value >> 8);
                const uint8_t recorded = static_cast<uint8_t>(t.Value & 0xFF);
                // The exclusive or leaves the lines that changed since arming, and the mask drops
                // those not watched. With 0x3010, a status of 0x30 gives 0x20 and fires.
                holds = ((recorded ^ modemStatus_) & mask) != 0;
                break;
            }
            case stLine: holds = (t.Value & lineErrors_.load()) != 0; break;
            case stOutBuffFree: {
                const int32_t free = OutputBufferFree();
                holds = free >= t.Value;
                // The low word of the message has 16 bits, so larger amounts are reported as
                // 65535.
                report = static_cast<uint16_t>(std::min<int32_t>(free, 0xFFFF));
                break;
            }
            case stOutBuffUsed: {
                const int32_t used = OutputBufferUsed();
                holds = used <= t.Value;
                report = static_cast<uint16_t>(std::min<int32_t>(used, 0xFFFF));
                break;
            }
            case stOutSent:
                // Reading the flag also clears it, so one recorded write satisfies only one such
                // trigger.
                holds = outputWritten_.exchange(false);
                report = 0;
                break;
            default: break;
            }
            if (holds) {
                t.Armed = false;
                t.FiredThisRound = true;
                statusFired_ = true;
                handle = t.Handle;
                break;
            }
        }
    }
    if (handle == 0) return false;
    return DeliverTriggerEvent(TriggerMsgStatus, static_cast<uint32_t>(handle), report);
}

// With a length of 10, 6 waiting bytes do nothing, and 4 more cause an offer of all 10. If
// handlers take 7, the other 3 are not offered again until new bytes arrive and the total reaches
// 10 once more.
bool TTelBaseDispatcher::CheckDataTriggers() {
    int32_t waiting;
    uint64_t arrived;
    {
        std::lock_guard g(dataLock_);
        if (dataAvailLength_ == 0) return false;
        {
            std::lock_guard in(inLock_);
            arrived = inStoredTotal_;
            waiting = InputCount();
        }
        // Once per arrival of new bytes, offering everything that waits.
        if (waiting == 0 || waiting < dataAvailLength_ || (availMarked_ && lastAvailPos_ == arrived)) return false;
        availMarked_ = true;
        // The arrival is marked before the delivery, so bytes stored while handlers run count as
        // new and can be offered in the same round.
        lastAvailPos_ = arrived;
    }
    return DeliverTriggerEvent(TriggerMsgAvail, static_cast<uint32_t>(waiting), 0);
}

bool TTelBaseDispatcher::DispatchOnce(bool readInput) {
    // The step lock is recursive, so a handler may run a nested round on the same thread. That
    // round still reads input, but the delivering_ test below keeps it from starting another
    // delivery.
    auto step = std::unique_lock(stepLock_);
    if (!open_) return false;
    const uint64_t before = deliveries_;
    RefreshModemStatus();
    // Errors are added to those already recorded, so a line trigger armed later can still see them
    // while they remain set.
    lineErrors_ |= device_->TakeLineErrors();
    if (readInput) ReadInput();
    if (!busyHold_ && !delivering_) {
        // This loop ends even if handlers keep re-arming, since FiredThisRound lets each trigger
        // fire only once. The marks are cleared after it for the next round.
        while (!closePending_ && CheckStatusTriggers()) {}
        {
            std::lock_guard g(dataLock_);
            if (statusFired_) {
                for (auto& t : statuses_) t.FiredThisRound = false;
                statusFired_ = false;
            }
        }
        while (!closePending_ && CheckDataTriggers()) {}
        while (!closePending_ && !busyHold_ && CheckTimerTriggers()) {}
    }
    const bool delivered = deliveries_ != before;
    step.unlock();
    // With threads running, DispatchThreadMain finishes the close after leaving its loop. When
    // driven by hand it happens here, after this round's hold on the step lock is released.
    if (closePending_ && !threadsRunning_) FinishClosePort();
    return delivered;
}

} // namespace vl
