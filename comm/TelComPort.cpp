#include "comm/TelComPort.h"

#include "comm/TelException.h"

#include <algorithm>

namespace vl {

TTelCustomComPort::TTelCustomComPort(QObject* owner) : TTelBaseComponent(owner) {}

TTelCustomComPort::~TTelCustomComPort() {
    if (portState_ == TPortState::Open) {
        // A destructor must not throw; the port is going away either way.
        try { ClosePortDevice(); } catch (...) {}
    }
}

void TTelCustomComPort::SetDeviceLayer(TDeviceLayer value) {
    // Only the serial device layer exists, and the layer changes only while closed.
    if (portState_ == TPortState::Closed && value == dlWin32) deviceLayer_ = value;
}

void TTelCustomComPort::SetComNumber(uint16_t value) {
    if (value == comNumber_) return;
    if (portState_ == TPortState::Open) {
        SetOpen(false);
        comNumber_ = value;
        SetOpen(true);
    } else {
        comNumber_ = value;
    }
}

void TTelCustomComPort::SetOpen(bool value) {
    if (value == Open()) return;
    if (value) {
        OpenPortDevice();
    } else {
        ClosePortDevice();
    }
}

void TTelCustomComPort::EnsurePortNumber() {
    // There is no port selection dialog in a headless component; a caller that
    // wants one asks the user before opening.
    if (comNumber_ == 0) throw ENoPortSelected(-2011);
}

void TTelCustomComPort::OpenPortDevice() {
    if (tapiMode_ != tmOn) EnsurePortNumber();
    // No device dispatcher exists for this system yet.
    throw ENullApi(-3001);
}

void TTelCustomComPort::ClosePortDevice() {
    if (portState_ != TPortState::Open) return;
    portState_ = TPortState::Closed;
    DoPortClose();
}

void TTelCustomComPort::DoPortOpen() {
    for (auto it = listeners_.rbegin(); it != listeners_.rend(); ++it) it->callback(this, true);
    if (OnPortOpen) OnPortOpen(this);
}

void TTelCustomComPort::DoPortClose() {
    for (auto it = listeners_.rbegin(); it != listeners_.rend(); ++it) it->callback(this, false);
    if (OnPortClose) OnPortClose(this);
}

void TTelCustomComPort::ApplyFlowLimits(bool software) {
    const unsigned full = software ? inSize_ * 75u / 100u : inSize_ * 90u / 100u;
    const unsigned resume = software ? inSize_ * 25u / 100u : inSize_ * 10u / 100u;
    if (bufferFull_ == 0 || bufferFull_ > inSize_) bufferFull_ = static_cast<uint16_t>(full);
    if (bufferResume_ == 0 || bufferResume_ > bufferFull_) bufferResume_ = static_cast<uint16_t>(resume);
}

void TTelCustomComPort::SetHWFlowOptions(THWFlowOptionSet value) {
    if (value == hwFlow_) return;
    if (value != 0) ApplyFlowLimits(false);
    hwFlow_ = value;
    if (value & (hwfUseRTS | hwfRequireCTS)) rs485Mode_ = false;
}

void TTelCustomComPort::SetSWFlowOptions(TSWFlowOptions value) {
    if (value == swFlow_) return;
    if (value != swfNone) ApplyFlowLimits(true);
    swFlow_ = value;
}

void TTelCustomComPort::SetBufferFull(uint16_t value) {
    if (value > inSize_) value = static_cast<uint16_t>(inSize_ * 90u / 100u);
    bufferFull_ = value;
}

void TTelCustomComPort::SetBufferResume(uint16_t value) {
    if (value > bufferFull_) value = static_cast<uint16_t>(bufferFull_ * 10u / 100u);
    bufferResume_ = value;
}

void TTelCustomComPort::SetRS485Mode(bool value) {
    if (value == rs485Mode_) return;
    rs485Mode_ = value;
    if (value) {
        hwFlow_ &= static_cast<THWFlowOptionSet>(~(hwfUseRTS | hwfRequireCTS));
        rts_ = false;
    }
}

void TTelCustomComPort::AddOpenCloseListener(const void* owner, TPortCallback callback) {
    listeners_.push_back({owner, std::move(callback)});
}

void TTelCustomComPort::RemoveOpenCloseListener(const void* owner) {
    std::erase_if(listeners_, [owner](const Listener& l) { return l.owner == owner; });
}

std::string TTelCustomComPort::PortName(int number) { return "COM" + std::to_string(number); }

TTelCustomComPort* TTelCustomComPort::FindOwnerComPort(QObject* owner) {
    if (!owner) return nullptr;
    for (QObject* child : owner->children()) {
        if (auto* port = qobject_cast<TTelCustomComPort*>(child)) return port;
        if (auto* port = FindOwnerComPort(child)) return port;
    }
    return nullptr;
}

} // namespace vl
