#pragma once
// The modem dialogues' line over an open port's dispatcher.
#include "comm/Dispatcher.h"
#include "fax/FaxModem.h"

namespace vl {

class TDispatcherModemLine : public IFaxModemLine {
public:
    explicit TDispatcherModemLine(TTelBaseDispatcher& dispatcher) : d_(dispatcher) {}
    int PutOutput(const std::string& bytes) override;
    size_t GetInput(uint8_t* buf, size_t max, int waitMs) override;
    void FlushInput() override;
    bool SetDispatchBusy(bool on) override;
    TDispatchLog* Log() override { return d_.DispatchLog(); }
    bool GivenUp() override { return d_.ReleaseWanted(); }

private:
    TTelBaseDispatcher& d_;
};

// Moves everything the port's input buffer holds now onto `raw`.
void PullModemInput(TTelBaseDispatcher& d, std::string& raw);

// Port steps of a session, on the dispatcher's thread.
// Flushes the input (and the output, unless told not to), drops DTR and RTS
// for half a second and raises them again.
void ResetModemLines(TTelBaseDispatcher& d, bool flushOutput = true);
// Waits, at most timeoutMs, until the output ring and the device's own queue
// are empty; true when they are.
bool DrainOutput(TTelBaseDispatcher& d, int timeoutMs);
// How long a hang-up lets what was sent before it leave.
inline constexpr int kHangUpDrainMs = 2000;
// 19200 first; with an InitBaud, the change to NormalBaud (Normal) or to
// InitBaud, 9 ticks later.
void SetFaxBaudMode(TTelBaseDispatcher& d, TFaxModemData& m, bool normal);
// The two hang-up sequences (guard times of 1 s around "+++").
void SenderHangUp(TTelBaseDispatcher& d);
void ReceiverHangUp(TTelBaseDispatcher& d);

// The watch on a Class 2 or 2.0 call's carrier line (DCD): the modem holds it
// on while its call is connected, so once seen on in the call its drop with
// nothing left to read is the far machine's hang-up. `seen` is the call's
// memory of it, forgotten outside the call. (A Class 1 modem turns it with
// each carrier, and a pseudo-terminal shows it always on.)
inline bool CarrierLineDropped(bool inCall, bool carrierOn, bool inputWaiting, bool& seen) {
    if (!inCall) {
        seen = false;
        return false;
    }
    if (carrierOn) {
        seen = true;
        return false;
    }
    return seen && !inputWaiting;
}

}  // namespace vl
