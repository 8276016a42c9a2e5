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

private:
    TTelBaseDispatcher& d_;
};

// Moves everything the port's input buffer holds now onto `raw`.
void PullModemInput(TTelBaseDispatcher& d, std::string& raw);

// Port steps of a session, on the dispatcher's thread.
// Flushes both buffers, drops DTR and RTS for 500 ms and raises them again.
void ResetModemLines(TTelBaseDispatcher& d);
// 19200 first; with an InitBaud, the change to NormalBaud (Normal) or to
// InitBaud, 9 ticks later.
void SetFaxBaudMode(TTelBaseDispatcher& d, TFaxModemData& m, bool normal);
// The two hang-up sequences (guard times of 1 s around "+++").
void SenderHangUp(TTelBaseDispatcher& d);
void ReceiverHangUp(TTelBaseDispatcher& d);

}  // namespace vl
