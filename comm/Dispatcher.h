#pragma once
// The engine behind an open serial port: it owns the device, an 8192-byte input
// ring filled from the device, an output ring drained to it, the line settings,
// the modem lines, flow control, the triggers and the handlers they are delivered
// to. Without threads every step can be driven by hand (DispatchOnce, WriterStep),
// which is how the tests run it on a fake device; StartDispatcherThreads runs the
// same steps on a dispatch thread and a writer thread.
//
// Locks: the data lock (triggers, handlers, line settings, modem status), the
// output lock (output ring), the input lock (input ring, peek state), taken one
// after the other and never the data lock inside the other two. The step lock is
// held by the dispatch thread for a whole round; SetDispatchBusy and
// LockDispatchStep take it, so a synchronous modem exchange or a cancel never runs
// in the middle of a delivery.
#include "comm/PortTrace.h"
#include "comm/SerialDevice.h"
#include "comm/TickTimer.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vl {

inline constexpr uint32_t TriggerMsgAvail = 0x7E01;
inline constexpr uint32_t TriggerMsgData = 0x7E02;
inline constexpr uint32_t TriggerMsgTimer = 0x7E03;
inline constexpr uint32_t TriggerMsgStatus = 0x7E04;

// Status trigger types.
enum StatusTriggerType : int32_t { stNone = 0, stModem = 1, stLine = 2, stOutBuffFree = 3, stOutBuffUsed = 4, stOutSent = 5 };

// OpenPort options.
inline constexpr uint32_t kOptRaiseDTR = 0x01;
inline constexpr uint32_t kOptRaiseRTS = 0x02;
inline constexpr uint32_t kOptDTRReserved = 0x10;
inline constexpr uint32_t kOptRTSReserved = 0x20;

// EnableHardwareFlow options (the order of THWFlowOptions).
inline constexpr uint32_t kHwfUseDTR = 1;
inline constexpr uint32_t kHwfUseRTS = 2;
inline constexpr uint32_t kHwfRequireDSR = 4;
inline constexpr uint32_t kHwfRequireCTS = 8;
// EnableSoftwareFlow options.
inline constexpr uint32_t kSwfTransmit = 1;
inline constexpr uint32_t kSwfReceive = 2;

// "Leave unchanged" values of SetLine.
inline constexpr int32_t kKeepBaud = 0;
inline constexpr int kKeepParity = 5;
inline constexpr int kKeepDataBits = 9;
inline constexpr int kKeepStopBits = 3;

inline constexpr size_t kInputRingSize = 8192;

// A plain procedure handler: (message, wParam, lParam); lParam's high word is the
// dispatcher's handle (FindDispatcher).
using TTriggerProc = void (*)(uint32_t msg, uint32_t wParam, int32_t lParam);
using TTriggerMethod = std::function<void(uint32_t msg, uint32_t wParam, int32_t lParam)>;

// A window handler (the serial port component's bridge to the UI thread). It gets
// the message on the dispatch thread and answers within its own time-out.
class ITriggerWindow {
public:
    virtual ~ITriggerWindow() = default;
    virtual void SendTriggerMessage(uint32_t msg, uint32_t wParam, int32_t lParam) = 0;
};

struct TTimerTrigger {
    int32_t Handle = 0;
    TTickTimer Timer;
    int32_t Ticks = 0;
    bool Active = false;
};

struct TStatusTrigger {
    int32_t Handle = 0;
    int32_t Type = 0;
    uint16_t Value = 0;
    bool Armed = false;
    bool FiredThisRound = false;
};

struct TTriggerSave {
    int32_t DataAvailableLength = 0;
    std::vector<TTimerTrigger> Timers;
    std::vector<TStatusTrigger> Statuses;
};

class TTelBaseDispatcher {
public:
    TTelBaseDispatcher(void* owner, std::unique_ptr<ISerialDevice> device);
    // Destroy: finishes a pending close or closes, stops and joins every thread
    // (bounded), leaves the global list.
    virtual ~TTelBaseDispatcher();
    TTelBaseDispatcher(const TTelBaseDispatcher&) = delete;
    TTelBaseDispatcher& operator=(const TTelBaseDispatcher&) = delete;

    void* Owner() const { return owner_; }
    int32_t Handle() const { return handle_; }
    ISerialDevice& Device() { return *device_; }
    // The dispatcher of a handle (the high word of a trigger message's lParam).
    static TTelBaseDispatcher* FindDispatcher(int32_t handle);
    // Whether the dispatcher still exists (a component may outlive its port's).
    static bool IsLive(const TTelBaseDispatcher* dispatcher);

    // Life cycle.
    int32_t OpenPort(const std::string& deviceName, int32_t baud, int parity, int dataBits, int stopBits,
                     int32_t inSize, int32_t outSize, uint32_t options);
    // Flushes both rings (queued output is dropped) and closes; from inside a
    // delivery the close is only marked pending and finishes when the round ends.
    // From any other thread it closes before it returns, a delivery under way
    // or not.
    int32_t ClosePort();
    bool IsOpen() const { return open_.load(); }
    bool ClosePending() const { return closePending_.load(); }
    // Called on the thread that finished a deferred close, after the device closed.
    void SetOnCloseFinished(std::function<void()> callback);

    // Line.
    int32_t SetLine(int32_t baud, int parity, int dataBits, int stopBits);
    int32_t ChangeBaud(int32_t baud) { return SetLine(baud, kKeepParity, kKeepDataBits, kKeepStopBits); }
    void GetLineParams(int32_t& baud, int& parity, int& stopBits, int& dataBits);
    int32_t CurrentBaud() const { return currentBaud_; }
    // The pause the line needs for 18 characters, in milliseconds (rounded up).
    static int32_t DrainTimeMs(int32_t baud, int dataBits, int parity, int stopBits);

    // Modem lines and status.
    int32_t SetDTR(bool on);
    int32_t SetRTS(bool on);
    int32_t SetModemLines(bool dtr, bool rts);
    bool DTR() const { return dtr_; }
    bool RTS() const { return rts_; }
    uint8_t GetModemStatus();
    bool CarrierDetected();
    int32_t GetLineError();
    bool CheckLineBreak();
    uint32_t LineErrors() const;
    // Whether a write to the device failed (its bytes were dropped) since the
    // last call; the sessions end with a line error on it.
    bool TakeTransmitFailure();

    // Input.
    bool InputAvailable();
    int32_t GetInputChar(uint8_t& c);
    int32_t PeekInputChar(uint8_t& c, int32_t n);
    // Takes up to count waiting bytes at once (peeks them during a data delivery);
    // returns how many.
    int32_t GetInputBlock(uint8_t* buffer, size_t count);
    int32_t InBuffUsed();
    int32_t FlushInputBuffer();

    // Output.
    int32_t PutOutputChar(uint8_t c) { return PutOutputBlock(&c, 1); }
    int32_t PutOutputString(const std::string& s) { return PutOutputBlock(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    // 0 when the bytes are taken: written to the device at once as far as it
    // takes them while nothing is queued, the rest queued for the writer thread;
    // -3006 (nothing taken) when the ring has no room for them all; -3004 when
    // the device refused them (they are dropped, and TakeTransmitFailure says so).
    int32_t PutOutputBlock(const uint8_t* buffer, size_t count);
    // Waits until the output ring has room for count bytes; false when the time
    // ran out, the port is closed or the ring can never hold that many.
    bool WaitOutputRoom(size_t count, int timeoutMs);
    int32_t OutputBufferUsed();
    int32_t OutputBufferFree();
    // The writer stops, the output ring is emptied and the device's queue purged.
    int32_t FlushOutputBuffer();

    // Flow control.
    int32_t EnableHardwareFlow(int32_t bufferFull, int32_t bufferResume, uint32_t options);
    int32_t EnableSoftwareFlow(int32_t bufferFull, int32_t bufferResume, uint32_t options);
    int32_t DisableSoftwareFlow();
    int32_t SetSoftwareFlowChars(uint8_t xOn, uint8_t xOff);
    void GetFlowOptions(uint32_t& hw, uint32_t& sw, uint8_t& xOff, uint8_t& xOn);
    int32_t SetRS485Mode(bool on);
    TDeviceState DeviceState();
    bool TransmitHeld() const { return txHeld_.load(); }

    // The port's diagnostics (comm/PortTrace.h); none while they are off. The
    // modem code writes its dialogue into the dispatch log; every byte that
    // crosses the port goes into the character trace.
    void SetDiagnostics(std::shared_ptr<TDispatchLog> log, std::shared_ptr<TCharTrace> trace);
    TDispatchLog* DispatchLog() const { return dispatchLog_.get(); }
    TCharTrace* CharTrace() const { return charTrace_.get(); }

    // User data slots 1 to 3.
    int32_t SetDataPointer(void* p, int slot);
    int32_t GetDataPointer(void*& p, int slot);

    // The component's busy hold: while set, no trigger is checked (input is still
    // read). Returns the old value. Waits for a running dispatch round to end.
    bool SetDispatchBusy(bool busy);
    bool DispatchBusy() const { return busyHold_.load(); }
    bool Delivering() const { return delivering_.load(); }
    // Holds the dispatch round off while the caller runs (a cancel, a synchronous
    // exchange step). Re-entrant on the dispatch thread.
    std::unique_lock<std::recursive_mutex> LockDispatchStep();
    // Holds the dispatch round off for a caller that is going away (a component's
    // destructor): it runs none of its thread's events while it waits, no new round
    // starts meanwhile, and the round that runs is asked to end soon (ReleaseWanted):
    // its waits end early and its calls to the user-interface thread that have not
    // started are dropped. Re-entrant like LockDispatchStep.
    std::unique_lock<std::recursive_mutex> LockDispatchStepForRelease();
    // Whether a caller waits in LockDispatchStepForRelease: code running in a round
    // ends its waits at once.
    bool ReleaseWanted() const { return releaseWaiters_.load() > 0; }
    // Marks the calling thread as running a handler for the dispatch thread, which
    // holds the step lock meanwhile: LockDispatchStep does not wait there.
    void DelegateDispatchStep(bool on);
    // A component's own thread (neither the dispatch thread nor the window's)
    // runs a modem exchange over this port between these two calls. A close
    // (or the end of the dispatcher) asks it to give up (ReleaseWanted) and
    // waits for its End before the device goes: its waits end at once. Begin
    // is called by the thread that starts the exchange, before it starts it.
    void BeginOwnThreadExchange();
    void EndOwnThreadExchange();
    int32_t OwnThreadExchanges() const { return ownExchanges_.load(); }
    // Asks every running own-thread exchange to give up and waits for their ends.
    void ReleaseOwnThreadExchanges();

    // Triggers.
    int32_t SetDataAvailableTrigger(int32_t length);
    int32_t AddTimerTrigger();
    int32_t AddStatusTrigger(int32_t type);
    int32_t SetTimerTrigger(int32_t handle, int32_t ticks, bool activate);
    int32_t SetStatusTrigger(int32_t handle, uint16_t value, bool activate);
    int32_t RemoveTrigger(int32_t handle);
    void RemoveAllTriggers();
    void SaveTriggers(TTriggerSave& save);
    void RestoreTriggers(const TTriggerSave& save);
    static int32_t StatusTypeOfHandle(int32_t handle) { return handle & 7; }

    // Handlers.
    void RegisterWndTriggerHandler(ITriggerWindow* window);
    void DeregisterWndTriggerHandler(ITriggerWindow* window);
    void RegisterProcTriggerHandler(TTriggerProc proc);
    void DeregisterProcTriggerHandler(TTriggerProc proc);
    void RegisterMethodTriggerHandler(const void* key, TTriggerMethod method);
    void DeregisterMethodTriggerHandler(const void* key);
    // 0 recompute, 1 the port has trigger events, 2 it has none.
    void UpdateHandlerFlags(int how);
    bool HandlersPresent() const { return handlersPresent_; }

    // One round of the dispatch thread: modem status and line errors, input read
    // into the ring, then (unless busy) status and data triggers and the timers.
    // A pending close finishes at its end. Returns whether anything was delivered.
    // readInput false skips the device read (the thread's poll saw nothing to read).
    bool DispatchOnce(bool readInput = true);
    // Moves queued output to the device; returns the bytes it took.
    int32_t WriterStep();
    // Delivers one event to every handler; false when not every offered byte was
    // taken or a close became pending.
    bool DeliverTriggerEvent(uint32_t msg, uint32_t wParam, uint16_t lowWord);

    // Threads (a device with a pollable handle).
    int32_t StartDispatcherThreads();
    void StopDispatcherThreads();
    bool ThreadsRunning() const { return threadsRunning_.load(); }
    bool StopRequested() const { return stopThreads_.load(); }
    int32_t ActiveThreadCount() const { return activeThreads_.load(); }

protected:
    void FinishClosePort();
    // Hooks the thread code uses to wake the writer and the dispatch thread.
    void WakeWriter();
    void WakeDispatcher();
    // Wakes the callers waiting in WaitOutputRoom.
    void NotifyOutputRoom();

private:
    struct WindowHandler { ITriggerWindow* Window; bool Deleted; };
    struct ProcHandler { TTriggerProc Proc; bool Deleted; };
    struct MethodHandler { const void* Key; TTriggerMethod Method; bool Deleted; };

    int32_t ApplyDeviceState(TDeviceState state);
    void RefreshModemStatus();
    void ReadInput();
    size_t StoreInput(const uint8_t* data, size_t count);
    int32_t InputCount() const;  // under the input lock
    int32_t OutputCountLocked() const;
    int32_t NewTriggerHandle();
    bool CheckTimerTriggers();
    bool CheckStatusTriggers();
    bool CheckDataTriggers();
    void RemoveDeletedHandlers();
    void DispatchThreadMain();
    void WriterThreadMain();

    void* owner_;
    int32_t handle_ = -1;
    std::unique_ptr<ISerialDevice> device_;
    std::shared_ptr<TDispatchLog> dispatchLog_;
    std::shared_ptr<TCharTrace> charTrace_;
    std::atomic<bool> open_{false};

    mutable std::recursive_mutex dataLock_;
    mutable std::recursive_mutex outLock_;
    mutable std::recursive_mutex inLock_;
    std::recursive_mutex stepLock_;

    // Line and modem (data lock).
    TDeviceState state_;
    int32_t currentBaud_ = 115200;
    int32_t inSize_ = 0;
    int32_t outSize_ = 0;
    bool dtr_ = false, dtrReserved_ = false, rts_ = false, rtsReserved_ = false;
    bool rs485_ = false;
    uint8_t modemStatus_ = 0;
    std::atomic<uint32_t> lineErrors_{0};
    std::atomic<bool> txHeld_{false};
    std::atomic<bool> outX_{false};
    std::atomic<uint8_t> xOnChar_{17}, xOffChar_{19};
    std::atomic<uint64_t> deliveries_{0};
    std::mutex joinMutex_, dispatchJoinMutex_;

    // Input ring (input lock).
    std::vector<uint8_t> inRing_;
    size_t inHead_ = 0, inTail_ = 0;
    bool inFull_ = false;
    uint64_t inStoredTotal_ = 0;  // every byte ever stored: marks an arrival
    bool peekMode_ = false;
    int32_t peekCount_ = 0, maxPeek_ = 0;

    // Output ring (output lock).
    std::vector<uint8_t> outRing_;
    size_t outHead_ = 0, outTail_ = 0;
    bool outFull_ = false;
    std::atomic<bool> outputWritten_{false};
    std::mutex roomMutex_;                 // taken before the output lock, never inside it
    std::condition_variable roomFreed_;
    std::atomic<int32_t> roomWaiters_{0};

    // Triggers and handlers (data lock).
    int32_t dataAvailLength_ = 0;
    uint64_t lastAvailPos_ = 0;  // inStoredTotal_ when data-available last fired
    bool availMarked_ = false;
    std::vector<TTimerTrigger> timers_;
    std::vector<TStatusTrigger> statuses_;
    int32_t nextHandle_ = 1;
    bool statusFired_ = false;
    std::vector<WindowHandler> windows_;
    std::vector<ProcHandler> procs_;
    std::vector<MethodHandler> methods_;
    bool handlerDeleted_ = false;
    bool handlersPresent_ = false;
    bool portHasTriggerEvents_ = false;

    std::atomic<bool> delivering_{false};
    std::atomic<bool> busyHold_{false};
    std::atomic<bool> closePending_{false};
    std::array<void*, 3> dataSlots_{};
    uint32_t openedAt_ = 0;

    // Threads.
    std::thread dispatchThread_, writerThread_;
    std::atomic<bool> stopThreads_{false};
    std::atomic<bool> threadsRunning_{false};
    std::atomic<int32_t> activeThreads_{0};
    int wakeFd_ = -1;        // eventfd: wakes the dispatch thread
    int writerWakeFd_ = -1;  // eventfd: wakes the writer
    std::mutex flushMutex_;
    std::condition_variable flushDone_;
    std::atomic<bool> writerPaused_{false};
    std::function<void()> onCloseFinished_;  // data lock
    std::atomic<std::thread::id> stepDelegate_{};
    std::atomic<std::thread::id> deliveryThread_{};  // the thread of the delivery under way
    std::atomic<int32_t> releaseWaiters_{0};
    std::atomic<int32_t> ownExchanges_{0};
    std::mutex exchangeMutex_;
    std::condition_variable exchangeEnded_;
};

} // namespace vl
