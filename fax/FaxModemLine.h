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

private:
    TTelBaseDispatcher& d_;
};

}  // namespace vl
