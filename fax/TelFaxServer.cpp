#include "fax/TelFaxServer.h"

#include "comm/TelComPort.h"
#include "comm/TelException.h"

#include <algorithm>

namespace vl {

TTelCustomFaxServer::TTelCustomFaxServer(QObject* owner) : QObject(owner) {
    queryTimer_.setSingleShot(false);
    QObject::connect(&queryTimer_, &QTimer::timeout, this, [this] { QueryJobTimerTick(); });
    // A serial port already placed on the same owner is taken.
    if (owner) SetComPort(TTelCustomComPort::FindOwnerComPort(owner));
    queryTimer_.setInterval(sendQueryInterval_ * 1000);
    queryTimer_.start();
}

TTelCustomFaxServer::~TTelCustomFaxServer() {
    queryTimer_.stop();
    if (comPort_) comPort_->RemoveOpenCloseListener(this);
}

void TTelCustomFaxServer::SetComPort(TTelCustomComPort* port) {
    if (port == comPort_) return;
    if (comPort_) comPort_->RemoveOpenCloseListener(this);
    comPort_ = port;
    if (comPort_) {
        comPort_->AddOpenCloseListener(this, [](TTelCustomComPort*, bool) {});
        // The port may be freed before the server; forget it then.
        QObject::connect(comPort_, &QObject::destroyed, this, [this](QObject* gone) {
            if (gone == comPort_) comPort_ = nullptr;
        });
    }
}

void TTelCustomFaxServer::SetFaxPrinter(QObject* printer) {
    faxPrinter_ = printer;
    if (!printer) printOnReceive_ = false;
}

void TTelCustomFaxServer::SetDestinationDir(const std::string& value) {
    std::string dir = value.substr(0, kMaxPath);
    if (!dir.empty() && dir.back() != '/') {
        // A closing double quote stays last.
        if (dir.back() == '"') dir.insert(dir.size() - 1, "/");
        else dir += '/';
    }
    if (dir == destinationDir_) return;
    destinationDir_ = dir.substr(0, kMaxPath);
}

void TTelCustomFaxServer::OpenFaxPort() {
    if (!comPort_) throw EPortNotAssigned(-1005);
    comPort_->SetOpen(true);
    comPort_->SetDataBits(8);
    comPort_->SetStopBits(1);
    comPort_->SetParity(pNone);
    comPort_->SetBaud(19200);
    comPort_->SetInSize(8192);
    comPort_->SetOutSize(8192);
    comPort_->SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
}

void TTelCustomFaxServer::Log(TFaxServerLogCode code) {
    serverCode_ = code;
    if (OnFaxServerLog) OnFaxServerLog(this, 0, serverCode_);
    serverCode_ = lcServerNone;
}

void TTelCustomFaxServer::SetMonitorIncoming(bool value) {
    if (value == monitorIncoming_) return;
    if (value) {
        OpenFaxPort();  // raises when the port cannot be opened; the flag stays false
        Log(lcServerMonitoringStarted);
        monitorIncoming_ = true;
    } else {
        Log(lcServerMonitoringStopped);
        monitorIncoming_ = false;
    }
}

void TTelCustomFaxServer::SetSendQueryInterval(int32_t seconds) {
    if (seconds == sendQueryInterval_) return;
    sendQueryInterval_ = seconds;
    Log(seconds != 0 ? lcServerPollingStarted : lcServerPollingStopped);
    if (seconds > 0) {
        queryTimer_.setInterval(seconds * 1000);
        queryTimer_.start();
    } else {
        queryTimer_.stop();
    }
}

void TTelCustomFaxServer::HoldLine(bool held) {
    if (held) ++lineHolds_;
    else if (lineHolds_ > 0) --lineHolds_;
}

void TTelCustomFaxServer::QueryJobTimerTick() {
    queryTimer_.stop();
    if (!serverManager_) return;
    // The line belongs to a voice call: no session now, ask again later.
    if (LineHeld()) {
        queryTimer_.setInterval(std::max(sendQueryInterval_, 1) * 1000);
        queryTimer_.start();
        return;
    }
    // The job queue is not read yet: nothing is ever due, so only polling goes on.
    if (sendQueryInterval_ > 0) {
        queryTimer_.setInterval(sendQueryInterval_ * 1000);
        queryTimer_.start();
    }
}

} // namespace vl
