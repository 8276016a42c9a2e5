#include "fax/TelFaxServer.h"

#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "comm/TelException.h"
#include "core/Errors.h"
#include "fax/FaxOutcome.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxServerManager.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace vl {

namespace {

bool Exists(const std::string& path) { return !path.empty() && ::access(path.c_str(), F_OK) == 0; }

int32_t CodeOf(const std::exception& e, int32_t fallback) {
    if (const auto* t = dynamic_cast<const ETelException*>(&e); t && t->ErrorCode != 0) return t->ErrorCode;
    return fallback;
}

// A little past the due time, so that the look finds the recipient due.
constexpr int kDueMarginMs = 20;

} // namespace

TTelCustomFaxServer::TTelCustomFaxServer(QObject* owner)
    : QObject(owner), recipient_(std::make_unique<TFaxRecipientRec>()), jobHeader_(std::make_unique<TFaxJobHeaderRec>()) {
    sendFax_ = std::make_unique<TTelSendFax>();
    receiveFax_ = std::make_unique<TTelReceiveFax>();
    sendFax_->SetAbortNoConnect(true);
    sendFax_->SetDialWait(60);
    // The server redials itself, by rescheduling the recipient in its job.
    sendFax_->SetDialAttempts(1);
    sendFax_->SetDialRetryWait(60);
    receiveFax_->SetOneFax(true);
    receiveFax_->SetAbortNoConnect(true);
    receiveFax_->SetFaxAndData(false);
    for (TTelCustomAbstractFax* fax : {static_cast<TTelCustomAbstractFax*>(sendFax_.get()),
                                       static_cast<TTelCustomAbstractFax*>(receiveFax_.get())}) {
        fax->OnFaxStatus = [this](TTelCustomAbstractFax* f, bool first, bool last) { HandleSessionStatus(f, first, last); };
        fax->OnFaxLog = [this](TTelCustomAbstractFax* f, TFaxLogCode code) { HandleSessionLog(f, code); };
        fax->OnFaxFinish = [this](TTelCustomAbstractFax* f, int32_t code) { HandleSessionFinish(f, code); };
    }
    receiveFax_->OnFaxAccept = [this](TTelCustomAbstractFax*, bool& accept) { HandleCallAccept(accept); };
    receiveFax_->OnFaxName = [this](TTelCustomAbstractFax*, std::string& name) { ChooseReceivedFaxName(name); };
    receiveFax_->OnFaxCallFailed = [this](TTelCustomAbstractFax*, int32_t code, const std::string& remoteId) {
        HandleCallFailed(code, remoteId);
    };
    receiveFax_->SetFaxFileExt(faxFileExt_);
    receiveFax_->SetFaxNameMode(faxNameMode_);
    sendFax_->SetFaxFileExt(faxFileExt_);
    sendFax_->SetFaxClass(faxClass_);
    receiveFax_->SetFaxClass(faxClass_);

    queryTimer_.setSingleShot(false);
    // A coarse timer may fire early by a twentieth of its interval: a retry
    // armed for its time would miss it and wait again.
    queryTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&queryTimer_, &QTimer::timeout, this, [this] { QueryJobTimerTick(false); });
    // A serial port already placed on the same owner is taken.
    if (owner) SetComPort(TTelCustomComPort::FindOwnerComPort(owner));
    queryTimer_.setInterval(sendQueryInterval_ * 1000);
    queryTimer_.start();
    resultTimer_.setSingleShot(true);
    resultTimer_.setInterval(kResultRetryMs);
    QObject::connect(&resultTimer_, &QTimer::timeout, this, [this] { RetryResults(); });
}

TTelCustomFaxServer::~TTelCustomFaxServer() {
    destroying_ = true;
    queryTimer_.stop();
    resultTimer_.stop();
    if (comPort_) comPort_->RemoveOpenCloseListener(this);
    for (TTelCustomAbstractFax* fax : {static_cast<TTelCustomAbstractFax*>(sendFax_.get()),
                                       static_cast<TTelCustomAbstractFax*>(receiveFax_.get())}) {
        fax->OnFaxStatus = nullptr;
        fax->OnFaxLog = nullptr;
        fax->OnFaxFinish = nullptr;
    }
    receiveFax_->OnFaxAccept = nullptr;
    receiveFax_->OnFaxName = nullptr;
    receiveFax_->OnFaxCallFailed = nullptr;
    sendFax_.reset();
    receiveFax_.reset();
    // One last try; what is still locked stays in the pending results on disk.
    if (serverManager_) serverManager_->WritePendingResults();
    // A send cut short by the end of the server is not an attempt: its recipient
    // goes back to pending (or, its job locked now, at the next start) and its
    // temporary copies are removed.
    if (busy_ && serverManager_ && !jobFile_.empty()) {
        try {
            serverManager_->ReleaseRecipient(jobFile_, static_cast<uint16_t>(recipientNum_));
        } catch (const std::exception&) {
        }
        serverManager_->RemoveTemporaryFiles(faxFile_, coverFile_);
    }
}

// --- references and settings ------------------------------------------------------------------

void TTelCustomFaxServer::SetComPort(TTelCustomComPort* port) {
    if (port == comPort_) return;
    if (comPort_) comPort_->RemoveOpenCloseListener(this);
    comPort_ = port;
    portOpenedHere_ = false;
    PortOpenedOrClosed();
    if (comPort_) {
        comPort_->AddOpenCloseListener(this, [this](TTelCustomComPort*, bool opening) {
            // The sessions on the port as it was let go of it before anything
            // is done on the port as it is now: their ends follow, queued.
            if (!opening && !destroying_) {
                receiveFax_->LetGoOfClosedPort();
                sendFax_->LetGoOfClosedPort();
            }
            PortOpenedOrClosed();
            if (OnFaxServerPortOpenClose) OnFaxServerPortOpenClose(this, opening);
        });
        // The port may be freed before the server; forget it then.
        QObject::connect(comPort_, &QObject::destroyed, this, [this](QObject* gone) {
            if (gone == comPort_) {
                comPort_ = nullptr;
                if (sendFax_) sendFax_->SetComPort(nullptr);
                if (receiveFax_) receiveFax_->SetComPort(nullptr);
            }
        });
    }
    sendFax_->SetComPort(port);
    receiveFax_->SetComPort(port);
}

TTelFaxServerManager* TTelCustomFaxServer::ServerManager() const { return serverManager_.data(); }

void TTelCustomFaxServer::SetServerManager(TTelFaxServerManager* manager) { serverManager_ = manager; }

void TTelCustomFaxServer::SetFaxPrinter(QObject* printer) {
    faxPrinter_ = printer;
    if (!printer) printOnReceive_ = false;
}

void TTelCustomFaxServer::SetStationID(const std::string& value) {
    const std::string v = value.substr(0, kMaxStationID);
    if (v == stationID_) return;
    stationID_ = v;
    sendFax_->SetStationID(v);
    receiveFax_->SetStationID(v);
}

void TTelCustomFaxServer::SetDialPrefix(const std::string& value) {
    const std::string v = value.substr(0, kMaxDialPrefix);
    if (v == dialPrefix_) return;
    dialPrefix_ = v;
    sendFax_->SetDialPrefix(v);
}

void TTelCustomFaxServer::SetModemInit(const std::string& value) {
    const std::string v = value.substr(0, kMaxModemInit);
    if (v == modemInit_) return;
    modemInit_ = v;
    sendFax_->SetModemInit(v);
    receiveFax_->SetModemInit(v);
}

void TTelCustomFaxServer::SetDialWait(int16_t value) {
    dialWait_ = value;
    sendFax_->SetDialWait(static_cast<uint16_t>(std::max<int16_t>(value, 0)));
}

void TTelCustomFaxServer::SetDestinationDir(const std::string& value) {
    std::string dir = value.substr(0, kMaxPath);
    if (!dir.empty() && dir.back() != '/') {
        // A closing double quote stays last.
        if (dir.back() == '"') dir.insert(dir.size() - 1, "/");
        else dir += '/';
    }
    dir = dir.substr(0, kMaxPath);
    if (dir == destinationDir_) return;
    destinationDir_ = dir;
    receiveFax_->SetDestinationDir(dir);
}

void TTelCustomFaxServer::SetEnhTextEnabled(bool value) {
    if (value == enhTextEnabled_) return;
    enhTextEnabled_ = value;
    sendFax_->SetEnhTextEnabled(value);
}

void TTelCustomFaxServer::SetEnhFont(const TFaxFont& font) {
    enhFont_ = font;
    sendFax_->SetEnhFont(font);
}

void TTelCustomFaxServer::SetEnhHeaderFont(const TFaxFont& font) {
    enhHeaderFont_ = font;
    sendFax_->SetEnhHeaderFont(font);
}

// A changed value reaches both internal faxes; one equal to the stored value does
// not, so they keep their own defaults for the server's zero settings.
#define VL_FORWARD_BOTH(field, setter, value) \
    do {                                      \
        if ((value) == field) return;         \
        field = (value);                      \
        sendFax_->setter(value);              \
        receiveFax_->setter(value);           \
    } while (0)
#define VL_FORWARD_SEND(field, setter, value) \
    do {                                      \
        if ((value) == field) return;         \
        field = (value);                      \
        sendFax_->setter(value);              \
    } while (0)

void TTelCustomFaxServer::SetStatusInterval(uint16_t value) { VL_FORWARD_BOTH(statusInterval_, SetStatusInterval, value); }
void TTelCustomFaxServer::SetDesiredBPS(uint16_t value) { VL_FORWARD_BOTH(desiredBPS_, SetDesiredBPS, value); }
void TTelCustomFaxServer::SetDesiredECM(bool value) { VL_FORWARD_BOTH(desiredECM_, SetDesiredECM, value); }
void TTelCustomFaxServer::SetFaxClass(TFaxClass value) { VL_FORWARD_BOTH(faxClass_, SetFaxClass, value); }
void TTelCustomFaxServer::SetExitOnError(bool value) { VL_FORWARD_BOTH(exitOnError_, SetExitOnError, value); }
void TTelCustomFaxServer::SetSoftwareFlow(bool value) { VL_FORWARD_BOTH(softwareFlow_, SetSoftwareFlow, value); }
void TTelCustomFaxServer::SetInitBaud(int32_t value) { VL_FORWARD_BOTH(initBaud_, SetInitBaud, value); }
void TTelCustomFaxServer::SetNormalBaud(int32_t value) { VL_FORWARD_BOTH(normalBaud_, SetNormalBaud, value); }
void TTelCustomFaxServer::SetBlindDial(bool value) { VL_FORWARD_SEND(blindDial_, SetBlindDial, value); }
void TTelCustomFaxServer::SetDetectBusy(bool value) { VL_FORWARD_SEND(detectBusy_, SetDetectBusy, value); }
void TTelCustomFaxServer::SetToneDial(bool value) { VL_FORWARD_SEND(toneDial_, SetToneDial, value); }
void TTelCustomFaxServer::SetSafeMode(bool value) { VL_FORWARD_SEND(safeMode_, SetSafeMode, value); }
void TTelCustomFaxServer::SetBufferMinimum(uint16_t value) { VL_FORWARD_SEND(bufferMinimum_, SetBufferMinimum, value); }
void TTelCustomFaxServer::SetMaxSendCount(uint16_t value) { VL_FORWARD_SEND(maxSendCount_, SetMaxSendCount, value); }

void TTelCustomFaxServer::SetAnswerOnRing(uint16_t value) {
    if (value == answerOnRing_) return;
    answerOnRing_ = value;
    receiveFax_->SetAnswerOnRing(value);
}

void TTelCustomFaxServer::SetConstantStatus(bool value) {
    if (value == constantStatus_) return;
    constantStatus_ = value;
    receiveFax_->SetConstantStatus(value);
}

void TTelCustomFaxServer::SetFaxNameMode(TFaxNameMode value) {
    faxNameMode_ = value;
    // The receive fax names a fax by this mode itself when this thread is too
    // busy to answer its question in time.
    receiveFax_->SetFaxNameMode(value);
}

void TTelCustomFaxServer::SetFaxFileExt(const std::string& value) {
    const std::string v = value.substr(0, kMaxPath);
    if (v == faxFileExt_) return;
    faxFileExt_ = v;
    sendFax_->SetFaxFileExt(v);
    receiveFax_->SetFaxFileExt(v);
}

void TTelCustomFaxServer::SetCurrentFaxFile(const std::string& name) {
    if (name == faxFile_) return;
    faxFile_ = name.substr(0, kMaxPath);
    sendFax_->SetFaxFile(faxFile_);
    receiveFax_->SetFaxFile(faxFile_);
}

std::string TTelCustomFaxServer::CurrentRemoteStationID() const {
    if (faxMode_ == fsmSending) return sendFax_->RemoteStationID();
    if (faxMode_ == fsmReceiving) return receiveFax_->RemoteStationID();
    return {};
}

uint16_t TTelCustomFaxServer::CurrentPageCount() const {
    if (faxMode_ == fsmSending) return sendFax_->SessionPageCount();
    if (faxMode_ == fsmReceiving) return receiveFax_->SessionPageCount();
    return 0;
}

TDateTime TTelCustomFaxServer::CurrentTime() const { return serverManager_ ? serverManager_->Current() : Now(); }

// --- the port ----------------------------------------------------------------------------------

void TTelCustomFaxServer::OpenFaxPort() {
    if (!comPort_) throw EPortNotAssigned(-1005);
    if (!sendFax_->ComPort()) sendFax_->SetComPort(comPort_);
    if (!receiveFax_->ComPort()) receiveFax_->SetComPort(comPort_);
    if (!comPort_->Open()) {
        try {
            comPort_->SetOpen(true);
        } catch (const std::exception& e) {
            NotePortResult(CodeOf(e, kErrCommNotOpen));
            throw;
        }
        portOpenedHere_ = comPort_->Open();
    }
    NotePortResult(comPort_->Open() ? 0 : kErrCommNotOpen);
    comPort_->SetDataBits(8);
    comPort_->SetStopBits(1);
    comPort_->SetParity(pNone);
    comPort_->SetBaud(19200);
    comPort_->SetInSize(8192);
    comPort_->SetOutSize(8192);
    comPort_->SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
}

void TTelCustomFaxServer::NotePortResult(int32_t code) {
    if (code == portErrorCode_) return;
    portErrorCode_ = code;
    if (OnFaxServerPortError && !destroying_) OnFaxServerPortError(this, code);
}

void TTelCustomFaxServer::TryFailedPort() {
    // A failure of the port was told and stands: nothing else opens the port
    // while no fax is due and answering is off, so the look tries it, and its
    // opening is told once the modem is back.
    if (portErrorCode_ == 0 || !comPort_ || comPort_->Open()) return;
    try {
        OpenFaxPort();
    } catch (const std::exception&) {
    }
}

void TTelCustomFaxServer::ClosePort() {
    // The modem's set-up tried off this thread holds the port: its end lets go of it.
    if (tryRunning_) return;
    // Only a port this server opened is closed: one opened by the dialer stays.
    if (comPort_ && portOpenedHere_ && comPort_->Open()) comPort_->SetOpen(false);
    portOpenedHere_ = false;
}

// --- the log -------------------------------------------------------------------------------------

void TTelCustomFaxServer::Log(TFaxServerLogCode code) {
    serverCode_ = code;
    HandleSessionLog(nullptr, 0);
}

void TTelCustomFaxServer::HandleSessionLog(TTelCustomAbstractFax*, int logCode) {
    if (OnFaxServerLog) OnFaxServerLog(this, logCode, serverCode_);
    if (faxMode_ == fsmReceiving && receiveFax_) faxFile_ = receiveFax_->FaxFile();
    serverCode_ = lcServerNone;
}

// --- monitoring and polling ------------------------------------------------------------------

void TTelCustomFaxServer::StartTransmit() { sendFax_->BeginTransmit(); }
void TTelCustomFaxServer::StartReceive() { receiveFax_->BeginReceive(); }
void TTelCustomFaxServer::CancelReceive() { receiveFax_->CancelFax(); }
bool TTelCustomFaxServer::ReceiveInSession() const { return receiveFax_->InSession(); }

void TTelCustomFaxServer::ArmReceive() {
    OpenFaxPort();
    faxMode_ = fsmReceiving;
    if (!receiveArmed_) {
        receiveOpening_ = portOpening_;
        StartReceive();
        receiveArmed_ = true;
    }
}

void TTelCustomFaxServer::SetMonitorIncoming(bool value) {
    if (value == monitorIncoming_) return;
    // The flag is set before its log line: who hears the line sees answering
    // as it now is.
    if (value) {
        // During a send only the wish is noted; the query after it arms the
        // receive. A modem whose set-up fails is waited for: answering is
        // wanted, and the look that finds its set-up working arms it.
        if (!sessionBusy_ && !busy_) {
            if (ModemWorks()) ArmReceive();  // raises when the port cannot open: the flag stays off
            else {
                faxMode_ = fsmIdle;
                ClosePort();
            }
        }
        monitorIncoming_ = true;
        Log(lcServerMonitoringStarted);
    } else {
        monitorIncoming_ = false;
        Log(lcServerMonitoringStopped);
        if (!sessionBusy_ && !busy_) {
            // Only a receive that is really waiting has a finish to hide.
            if (receiveArmed_ && ReceiveInSession()) {
                switchingModes_ = true;
                CancelReceive();
            }
            receiveArmed_ = false;
            faxMode_ = fsmIdle;
        }
    }
}

void TTelCustomFaxServer::MonitorIncomingWhenPortOpens() {
    if (monitorIncoming_) return;
    // No port to wait for (none chosen), no look of the queue to open it, or
    // the server's own session holds it.
    if (!comPort_ || comPort_->ComNumber() == 0 || !OnFaxServerPortError || sendQueryInterval_ <= 0 || sessionBusy_ ||
        busy_) {
        SetMonitorIncoming(true);
        return;
    }
    // Wanted from now on: a failure of the port told while it opens says that
    // answering waits for it.
    monitorIncoming_ = true;
    try {
        OpenFaxPort();
    } catch (const std::exception& e) {
        const int32_t code = CodeOf(e, kErrCommNotOpen);
        faxMode_ = fsmIdle;
        if (!WaitsForPort(code)) {
            monitorIncoming_ = false;
            throw;
        }
        TFaxOutcomeContext context;
        context.PortNotOpen = true;
        EndOfSession(fsmReceiving, code, FaxOutcomeOf(fsmReceiving, code, context), 0);
        // Answering is on, waiting: said as when it starts (a failure of the
        // port told before stands, and now says that answering waits for it).
        Log(lcServerMonitoringStarted);
        return;
    }
    // The port is open: answering starts as it always does, and a modem that
    // fails from here is waited for.
    monitorIncoming_ = false;
    SetMonitorIncoming(true);
}

bool TTelCustomFaxServer::WaitsForPort(int32_t code) const {
    // A failure the port told (its device gone, another program holding it)
    // waits for the port while the queue's looks try it again.
    return code != 0 && code == portErrorCode_ && OnFaxServerPortError && sendQueryInterval_ > 0;
}

void TTelCustomFaxServer::SetSendQueryInterval(int32_t seconds) {
    if (seconds == sendQueryInterval_) return;
    sendQueryInterval_ = seconds;
    Log(seconds != 0 ? lcServerPollingStarted : lcServerPollingStopped);
    if (seconds > 0) ArmPoll(seconds * 1000);
    else queryTimer_.stop();
}

void TTelCustomFaxServer::ArmPoll(int milliseconds) {
    if (destroying_) return;
    queryTimer_.setInterval(std::max(milliseconds, 0));
    queryTimer_.start();
}

void TTelCustomFaxServer::HoldLine(bool held) {
    if (held) ++lineHolds_;
    else if (lineHolds_ > 0) --lineHolds_;
}

// --- the send query ------------------------------------------------------------------------------

void TTelCustomFaxServer::QueryJobsNow() { QueryJobTimerTick(true); }

void TTelCustomFaxServer::QueryJobTimerTick(bool forced) {
    if (destroying_) return;
    if (busy_ || sessionBusy_ || tryRunning_) {
        // Asked for during a session (or a try of the modem): the query runs
        // when it is over.
        if (forced) queryWanted_ = true;
        return;
    }
    queryTimer_.stop();
    if (!serverManager_) return;
    // The modem's set-up is tried at most once a look.
    lookSetUp_ = -1;
    const auto lookOver = qScopeGuard([this] { lookSetUp_ = -2; });
    // A job folder that could not be claimed (no room, read-only) is tried again.
    serverManager_->ClaimWantedFolder();
    RetryResults();
    // The line belongs to a voice call: no session now, ask again later.
    if (LineHeld()) {
        ArmPoll(std::max(sendQueryInterval_, 1) * 1000);
        return;
    }
    busy_ = true;
    bool started = false;
    try {
        started = StartNextSend(forced);
    } catch (const std::exception&) {
        started = false;
    }
    if (started) return;
    busy_ = false;

    // Nothing to send now: poll on, and answer or let the port go.
    try {
        if (serverManager_->OnQueried) serverManager_->OnQueried(serverManager_, this, std::string());
    } catch (const std::exception&) {
    }
    if (sendQueryInterval_ > 0) ArmPoll(PollAfterQueryMs());
    if (!monitorIncoming_) {
        if (!sessionBusy_) faxMode_ = fsmIdle;
        TryFailedPort();
        // A modem that failed is tried, so that its return is told without a
        // fax to send.
        ModemWorks();
        ClosePort();
    } else if (!receiveArmed_) {
        // Answering waits for a modem whose set-up still fails.
        if (!ModemWorks()) return;
        try {
            ArmReceive();
        } catch (const std::exception& e) {
            const int32_t code = CodeOf(e, kErrCommNotOpen);
            faxMode_ = fsmIdle;
            TFaxOutcomeContext context;
            context.PortNotOpen = WaitsForPort(code);
            EndOfSession(fsmReceiving, code, FaxOutcomeOf(fsmReceiving, code, context), 0);
        }
    } else {
        switchingModes_ = false;
    }
}

void TTelCustomFaxServer::ContinueSend(int waitedMs) {
    if (destroying_) return;
    // The cancelled receive still holds the port: wait for it, a while.
    if (waitedMs > 0 && waitedMs < 10000 && ReceiveInSession()) {
        QTimer::singleShot(200, this, [this, waitedMs] { ContinueSend(waitedMs + 200); });
        return;
    }
    // The receive that made room had failed its own set-up: its end told the
    // modem's failure and let go of the port. The send does not start; its
    // recipient is held by that failure, as a look would have held it.
    if (modemFailure_.Failing) {
        GiveBackSend(true);
        return;
    }
    try {
        if (comPort_ && comPort_->Open()) comPort_->FlushInputBuffer();
        faxMode_ = fsmSending;
        sendOpening_ = portOpening_;
        sendBegun_ = true;
        StartTransmit();
    } catch (const std::exception& e) {
        // The session could not start: an attempt that failed.
        faxMode_ = fsmSending;
        FinishSend(CodeOf(e, kErrCommNotOpen));
    }
}

void TTelCustomFaxServer::GiveBackSend(bool heldByModem) {
    if (serverManager_ && !jobFile_.empty()) {
        try {
            serverManager_->ReleaseRecipient(jobFile_, static_cast<uint16_t>(recipientNum_));
        } catch (const std::exception&) {
        }
        if (heldByModem) NoteHeldRecipient(jobFile_, recipientNum_, -modemFailure_.Code);
        serverManager_->RemoveTemporaryFiles(faxFile_, coverFile_);
    }
    sessionBusy_ = false;
    faxMode_ = fsmIdle;
    AfterSession();
    busy_ = false;
    if (queryWanted_ && !destroying_) {
        queryWanted_ = false;
        QTimer::singleShot(0, this, [this] { QueryJobsNow(); });
    }
}

// --- the sessions' notifications ------------------------------------------------------------

void TTelCustomFaxServer::HandleSessionStatus(TTelCustomAbstractFax* fax, bool first, bool last) {
    const TFaxServerMode mode = fax == receiveFax_.get() ? fsmReceiving : fsmSending;
    if (first) sessionBusy_ = true;
    else if (last) sessionBusy_ = false;
    uint16_t status = 0;
    if (switchingModes_) status = kStatusSwitchingModes;
    else if (faxMode_ == fsmSending) status = sendFax_->FaxProgress();
    else if (faxMode_ == fsmReceiving) status = receiveFax_->FaxProgress();
    if (OnFaxServerStatus) OnFaxServerStatus(this, mode, first, last, status);
}

void TTelCustomFaxServer::HandleCallAccept(bool& accept) {
    accept = true;
    if (OnFaxServerAccept) OnFaxServerAccept(this, accept);
}

void TTelCustomFaxServer::HandleCallFailed(int32_t errorCode, const std::string& remoteId) {
    // A receive cancelled to make room for a send has no call to tell of.
    if (destroying_ || switchingModes_) return;
    TFaxOutcomeContext context;
    context.ModemGone = ModemGone();
    const TFaxOutcome outcome = FaxOutcomeOf(fsmReceiving, errorCode, context);
    // What ends the session (the modem gone, the port refusing its bytes) is
    // told by its finish.
    if (outcome.Said != TFaxSaid::CallFailed) return;
    lastOutcome_ = outcome;
    if (OnFaxServerCallFailed) OnFaxServerCallFailed(this, errorCode, remoteId);
    // Answering switched off during the call: the receive that waits again stops now.
    if (!monitorIncoming_ && receiveArmed_ && !sessionBusy_ && !busy_) {
        if (ReceiveInSession()) {
            switchingModes_ = true;
            CancelReceive();
        }
        receiveArmed_ = false;
        faxMode_ = fsmIdle;
    }
}

void TTelCustomFaxServer::ChooseReceivedFaxName(std::string& name) {
    const std::string& dir = destinationDir_;
    if (OnFaxServerName && faxNameMode_ == fnNone) {
        OnFaxServerName(this, name);
        name = name.substr(0, kMaxPath);
        if (!name.empty()) return;
    }
    char buf[32];
    if (faxNameMode_ == fnCount) {
        for (int n = 1; n <= 99999; ++n) {
            std::snprintf(buf, sizeof buf, "FAX%05d.", n);
            const std::string candidate = dir + buf + faxFileExt_;
            if (!Exists(candidate)) {
                name = candidate.substr(0, kMaxPath);
                return;
            }
        }
    } else if (faxNameMode_ == fnMonthDay) {
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        ::localtime_r(&t, &tm);
        for (int n = 1; n <= 9999; ++n) {
            std::snprintf(buf, sizeof buf, "%02d%02d%04d.", tm.tm_mon + 1, tm.tm_mday, n);
            const std::string candidate = dir + buf + faxFileExt_;
            if (!Exists(candidate)) {
                name = candidate.substr(0, kMaxPath);
                return;
            }
        }
    }
    // No name left (or none asked for): "NONAME.FXI", never over an earlier fax.
    name = dir + "NONAME.FXI";
    for (int n = 1; n < 100000 && Exists(name); ++n) name = dir + "NONAME" + std::to_string(n) + ".FXI";
    name = name.substr(0, kMaxPath);
}

void TTelCustomFaxServer::EndOfSession(TFaxServerMode mode, int32_t errorCode, const TFaxOutcome& outcome,
                                       int32_t hangupCode, const TFaxModemFailure& failure) {
    lastOutcome_ = outcome;
    switch (outcome.Answering) {
    case TFaxAnswering::GoesOn: break;
    case TFaxAnswering::WaitsForPort:
        // Answering stays wanted; the look that finds the port open again arms it.
        if (comPort_ && comPort_->Open()) LetGoOfMissingModem();
        break;
    case TFaxAnswering::WaitsForModem:
        // Answering stays as wanted, nothing armed: the looks try the
        // modem's set-up and arm it once that works. The port is let go of
        // meanwhile, once the failure is told.
        receiveArmed_ = false;
        faxMode_ = fsmIdle;
        break;
    }
    switch (outcome.Said) {
    case TFaxSaid::DialPrefixHeld:  // told when the hold began
    case TFaxSaid::BadJob: break;   // told by the queue
    case TFaxSaid::CallFailed:
        // A session that ends with its failed call (ExitOnError) says it here;
        // one that goes on waiting says it by the call's own notification.
        if (OnFaxServerCallFailed) OnFaxServerCallFailed(this, errorCode, receiveFax_->RemoteStationID());
        break;
    case TFaxSaid::Finish:
    case TFaxSaid::Refused:
        if (OnFaxServerFinish) OnFaxServerFinish(this, mode, errorCode);
        break;
    case TFaxSaid::ModemGone:
        // The port's failure, told first, is what the status line keeps; the
        // finish follows for a session that has a result to keep (a send, a
        // fax that had come in).
        if (outcome.Kind == TFaxResultKind::PortNotOpen) break;
        if ((mode == fsmSending || callTaken_) && OnFaxServerFinish) OnFaxServerFinish(this, mode, errorCode);
        break;
    case TFaxSaid::FatalError:
        if (OnFaxServerFatalError) OnFaxServerFatalError(this, mode, errorCode, hangupCode);
        break;
    case TFaxSaid::ModemFailed:
        // The modem's failure first: what the status line keeps; the
        // session's own lines follow.
        NoteModemFailure(failure.Failing ? failure : FaxModemFailureOf(errorCode, {}, true));
        if (OnFaxServerFatalError) OnFaxServerFatalError(this, mode, errorCode, hangupCode);
        break;
    }
    if (outcome.Answering == TFaxAnswering::WaitsForModem) ClosePort();
}

void TTelCustomFaxServer::HandleSessionFinish(TTelCustomAbstractFax* fax, int32_t errorCode) {
    if (fax == sendFax_.get()) {
        FinishSend(errorCode);
        return;
    }
    receiveArmed_ = false;
    if (switchingModes_) {
        // The receive cancelled to make room for a send: not reported.
        switchingModes_ = false;
        sessionBusy_ = false;
        return;
    }
    // Whether the call was taken is the session's to say: the protocol takes
    // it by itself when this thread is too busy to answer, and the events that
    // would have said so may have gone unanswered too.
    const std::string callFile = receiveFax_->CallFaxFile();
    // Armed on a port since closed (another device chosen for it, say) and
    // ended before any call came: what it ended with says nothing of the
    // device on the port now. Dropped untold; answering, still wanted, is
    // armed again by a look on the port as it is.
    if (errorCode != 0 && receiveOpening_ != portOpening_ && callFile.empty() && !receiveFax_->CallStored()) {
        sessionBusy_ = false;
        if (faxMode_ == fsmReceiving) faxMode_ = fsmIdle;
        if (!destroying_ && (monitorIncoming_ || queryWanted_)) {
            queryWanted_ = false;
            QTimer::singleShot(0, this, [this] { QueryJobsNow(); });
        }
        return;
    }
    callTaken_ = !callFile.empty();
    faxFile_ = callTaken_ ? callFile : receiveFax_->FaxFile();
    try {
        if (errorCode == 0 && printOnReceive_ && faxPrinter_ && PrintReceivedFax && Exists(faxFile_)) PrintReceivedFax(faxFile_);
    } catch (const std::exception&) {
    }
    sessionBusy_ = false;
    TFaxOutcomeContext context;
    context.ModemGone = errorCode != 0 && ModemGone();
    context.CallStored = receiveFax_->CallStored();
    context.SetUpFailed = errorCode != 0 && receiveFax_->FaxHandle() && receiveFax_->FaxHandle()->Modem->SetUpFailed;
    EndOfSession(fsmReceiving, errorCode, FaxOutcomeOf(fsmReceiving, errorCode, context),
                 receiveFax_->SessionHangupCode(), FailureOf(*receiveFax_, errorCode));
    callTaken_ = false;
    AfterSession();
    if (queryWanted_ && !destroying_) {
        queryWanted_ = false;
        QTimer::singleShot(0, this, [this] { QueryJobsNow(); });
    }
}

void TTelCustomFaxServer::FinishSend(int32_t errorCode) {
    // Begun on a port since closed (another device chosen for it): what it
    // ended with, in its set-up or in its call, says nothing of the device on
    // the port now, nor of the recipient. The call is the modem's: its
    // recipient goes back as it was, no attempt spent, and a look sends it
    // on the port as it is.
    const bool begunOnPortSinceClosed = sendBegun_ && sendOpening_ != portOpening_;
    sendBegun_ = false;
    if (errorCode != 0 && begunOnPortSinceClosed) {
        queryWanted_ = true;
        GiveBackSend(false);
        return;
    }
    // A session that ended before it began the entry (an empty number, say)
    // sent nothing, whatever its result says.
    if (errorCode == 0 && sendFax_->EntriesStarted() == 0) errorCode = kErrProtocolAborted;
    TFaxOutcomeContext context;
    context.ModemGone = errorCode != 0 && ModemGone();
    context.Dialled = sendFax_->Dialled();
    context.Attempts = std::min(255, recipient_->Attempts + 1);
    context.DialAttempts = dialAttempts_;
    const TFaxOutcome outcome = FaxOutcomeOf(fsmSending, errorCode, context);
    if (outcome.CountsAttempt) recipient_->Attempts = static_cast<uint8_t>(context.Attempts);
    const bool reschedule = outcome.NextTry == TFaxNextTry::AfterRetryWait;
    const TDateTime now = CurrentTime();
    nextTryTime_ = reschedule ? now + dialRetryWait_ / 86400.0 : now;
    if (serverManager_ && !jobFile_.empty()) {
        const TFaxSendResult result =
            SendResultOf(jobFile_, recipientNum_, errorCode, outcome, reschedule, nextTryTime_);
        if (!serverManager_->RecordSendResult(result)) ArmResultRetry();
        serverManager_->RemoveTemporaryFiles(faxFile_, coverFile_);
    }
    sessionBusy_ = false;
    EndOfSession(fsmSending, errorCode, outcome, sendFax_->SessionHangupCode(), FailureOf(*sendFax_, errorCode));
    AfterSession();
    busy_ = false;
    if (queryWanted_ && !destroying_) {
        queryWanted_ = false;
        QTimer::singleShot(0, this, [this] { QueryJobsNow(); });
    }
}

bool TTelCustomFaxServer::ModemGone() {
    if (!comPort_ || !comPort_->Open()) return false;
    // With CLOCAL set only a device that goes away hangs the line up.
    if (TTelBaseDispatcher* d = comPort_->Dispatcher(); d && d->Device().HungUp()) return true;
    // Its name gone (unplugged, or the far end of a pseudo-terminal closed). A
    // device that is there answers "in use": this server holds it.
    return TTelCustomComPort::ProbeDeviceCode(comPort_->DevicePath()) == kErrBadId;
}

TFaxModemFailure TTelCustomFaxServer::FailureOf(const TTelCustomAbstractFax& fax, int32_t code) {
    const TFaxRec* rec = fax.FaxHandle();
    if (!rec || !rec->Modem) return FaxModemFailureOf(code, {}, true);
    return FaxModemFailureOf(code, rec->Modem->LastCommand, rec->Modem->LastCommandAnswered);
}

void TTelCustomFaxServer::PortOpenedOrClosed() {
    ++portOpening_;
    // A try belongs to the opening of the port it was started on. Closed
    // under it (another device chosen, the modem pulled out), the port has
    // made it give up already: what it ended with says nothing of the modem
    // now on the port, so it is dropped untold, and a look asked for while it
    // ran goes now, on the port as it is.
    if (!tryRunning_ || tryOpening_ == portOpening_) return;
    receiveFax_->AbandonSetUpTry();
    tryRunning_ = false;
    if (queryWanted_ && !destroying_) {
        queryWanted_ = false;
        QTimer::singleShot(0, this, [this] { QueryJobsNow(); });
    }
}

void TTelCustomFaxServer::BeginModemSetUpTry() {
    const bool started = receiveFax_->StartSetUpTry([this](int32_t code) {
        ModemSetUpTried(code == 0 ? TFaxModemFailure() : FailureOf(*receiveFax_, code));
    });
    // One already under way (not this server's to wait for): the failure stands.
    if (!started) ModemSetUpTried(modemFailure_);
}

void TTelCustomFaxServer::ModemSetUpTried(const TFaxModemFailure& failure) {
    tryRunning_ = false;
    if (destroying_) return;
    NoteModemFailure(failure);
    // Told at once: the look that started it goes on with it.
    if (tryInCall_) return;
    if (!failure.Failing) {
        // Faxes held for it go now, and answering is armed when wanted.
        QTimer::singleShot(0, this, [this] {
            const bool forced = queryWanted_;
            queryWanted_ = false;
            QueryJobTimerTick(forced);
        });
        return;
    }
    // Still failing: the port is let go of until the next look; a look
    // asked for meanwhile would only try it again.
    queryWanted_ = false;
    if (!sessionBusy_ && !busy_) {
        faxMode_ = fsmIdle;
        ClosePort();
    }
}

void TTelCustomFaxServer::NoteModemFailure(const TFaxModemFailure& failure) {
    // Told when what is said changes: the command and how it failed, or the
    // code when no command is named.
    const TFaxModemFailure& was = modemFailure_;
    if (failure.Failing == was.Failing && failure.Command == was.Command && failure.Unanswered == was.Unanswered &&
        (!failure.Failing || !failure.Command.empty() || failure.Code == was.Code))
        return;
    modemFailure_ = failure;
    if (OnFaxServerModemFailure && !destroying_) OnFaxServerModemFailure(this, failure);
}

bool TTelCustomFaxServer::ModemWorks() {
    if (!modemFailure_.Failing) return true;
    // Held while its try runs: the try's end says the rest.
    if (tryRunning_) return false;
    if (lookSetUp_ >= 0) return lookSetUp_ == 1;
    bool works = false;
    try {
        OpenFaxPort();
        tryRunning_ = true;
        tryOpening_ = portOpening_;
        tryInCall_ = true;
        const auto started = qScopeGuard([this] { tryInCall_ = false; });
        BeginModemSetUpTry();
        // Ended already (told at once): its result is this look's.
        works = !tryRunning_ && !modemFailure_.Failing;
    } catch (const std::exception&) {
        // The port would not open: its own failure is told, and tried again.
        tryRunning_ = false;
    }
    if (lookSetUp_ == -1) lookSetUp_ = works ? 1 : 0;
    if (!works) {
        if (!sessionBusy_) faxMode_ = fsmIdle;
        ClosePort();
    }
    return works;
}

void TTelCustomFaxServer::LetGoOfMissingModem() {
    // Whoever opened it, the port of a device that is gone serves nobody;
    // closed, the next look opens it again once the device is back.
    try {
        if (comPort_ && comPort_->Open()) comPort_->SetOpen(false);
    } catch (const std::exception&) {
    }
    portOpenedHere_ = false;
    receiveArmed_ = false;
    faxMode_ = fsmIdle;
    NotePortResult(comPort_ ? TTelCustomComPort::ProbeDeviceCode(comPort_->DevicePath()) : kErrCommNotOpen);
}

int TTelCustomFaxServer::PollAfterQueryMs() const {
    const int interval = sendQueryInterval_ * 1000;
    if (nextDueTime_ <= 0) return interval;
    const double ms = std::ceil((nextDueTime_ - CurrentTime()) * 86400000.0) + kDueMarginMs;
    if (!(ms < interval)) return interval;
    return std::max(static_cast<int>(ms), kDueMarginMs);
}

size_t TTelCustomFaxServer::ResultsWaiting() const { return serverManager_ ? serverManager_->PendingResults() : 0; }

void TTelCustomFaxServer::RetryResults() {
    if (!serverManager_ || destroying_) return;
    if (serverManager_->WritePendingResults() > 0) ArmResultRetry();
    else resultTimer_.stop();
}

void TTelCustomFaxServer::ArmResultRetry() {
    if (destroying_ || !serverManager_) return;
    resultTimer_.start(serverManager_->ResultWaitsForLock() ? kResultRetryMs : kResultRoomRetryMs);
}

void TTelCustomFaxServer::AfterSession() {
    if (destroying_) return;
    if (sendQueryInterval_ > 0) {
        ArmPoll(1000 * ((delayBetweenSends_ + 9) * 92 / 1675));
        // A voice call holds the line: no send starts before it ends, and its
        // dialer needs the port now.
        if (LineHeld() && !monitorIncoming_) {
            faxMode_ = fsmIdle;
            ClosePort();
        }
        return;
    }
    if (monitorIncoming_ || wasMonitoring_) {
        monitorIncoming_ = false;
        wasMonitoring_ = false;
        faxMode_ = fsmIdle;
        try {
            SetMonitorIncoming(true);
        } catch (const std::exception& e) {
            const int32_t code = CodeOf(e, kErrCommNotOpen);
            EndOfSession(fsmReceiving, code, FaxOutcomeOf(fsmReceiving, code, TFaxOutcomeContext()), 0);
        }
    } else {
        faxMode_ = fsmIdle;
        ClosePort();
    }
}

} // namespace vl
