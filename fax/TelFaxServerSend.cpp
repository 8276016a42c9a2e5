// The fax server's start of the next send, in its steps: what holds the due
// recipient before it is taken (the dial prefix, then the port), the take, and
// the refusal of a number the modem cannot dial.
#include "fax/TelFaxServer.h"

#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "core/FaxNumber.h"
#include "fax/FaxOutcome.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxServerManager.h"

#include <QScopeGuard>
#include <QTimer>

namespace vl {

bool TTelCustomFaxServer::StartNextSend(bool forced) {
    TTelFaxServerManager& manager = *serverManager_;
    const bool paused = manager.Paused();
    if (forced) manager.SetPaused(false);
    const auto restore = qScopeGuard([&manager, paused] { manager.SetPaused(paused); });

    int32_t dueNum = -1;
    std::string dueJob;
    nextDueTime_ = 0;
    if (!manager.OnCustomGetJob) {
        if (manager.Paused()) return false;
        TDateTime earliest = 0;
        dueJob = manager.NextDueJob(&dueNum, &earliest);
        if (dueJob.empty()) {
            nextDueTime_ = earliest;
            return false;
        }
    }
    if (HeldBeforeTake(dueJob, dueNum)) return false;
    if (!TakeDueRecipient()) return false;

    wasMonitoring_ = monitorIncoming_;
    if (RefuseUndialableNumber()) return true;
    if (receiveArmed_) {
        // The waiting receive makes room; its end is not reported.
        switchingModes_ = ReceiveInSession();
        CancelReceive();
        receiveArmed_ = false;
        QTimer::singleShot(1000, this, [this] { ContinueSend(1000); });
        return true;
    }
    switchingModes_ = false;
    ContinueSend(0);
    return true;
}

// A "+" in the number is never dialled: a modem skips it and calls a national
// number of someone else; so would any other character the dial string drops.
// Nor is a number whose dial command ("ATDT", the dial prefix and the number)
// passes the modem's command line: the modem would answer it ERROR. No call
// is made, and a waiting receive goes on waiting.
bool TTelCustomFaxServer::RefuseUndialableNumber() {
    int32_t refused = 0;
    if (FaxNumberIsUndialable(phoneNumber_)) refused = kErrFaxNumberWithPlus;
    else if (DialCommandIsTooLong(dialPrefix_, phoneNumber_)) refused = kErrFaxNumberTooLong;
    if (refused == 0) return false;
    faxMode_ = fsmSending;
    FinishSend(refused);
    if (receiveArmed_) faxMode_ = fsmReceiving;
    return true;
}

bool TTelCustomFaxServer::HeldBeforeTake(const std::string& dueJob, int32_t dueNum) {
    // The settings first, then the port, then the modem's set-up: a fault of
    // the machine or of the settings holds every fax and costs no attempt. Polling goes on, and
    // answering is left as it is.
    TFaxOutcomeContext context;
    context.DialPrefixHeld = DialPrefixHolds();
    TellDialPrefixHold(context.DialPrefixHeld);
    if (!context.DialPrefixHeld) {
        bool portOpen = false;
        try {
            OpenFaxPort();
            portOpen = comPort_->Open();
        } catch (const std::exception&) {
        }
        context.PortNotOpen = !portOpen;
        // A modem whose set-up failed holds the faxes until it works.
        context.ModemFailing = portOpen && !ModemWorks();
    }
    if (!FaxHoldBeforeTake(context)) return false;
    // The due recipient shows why, as a positive number: a note, not a result.
    const int32_t note = context.DialPrefixHeld ? -kErrFaxDialPrefixWithPlus
                         : context.PortNotOpen  ? -kErrCommNotOpen
                                                : -ModemFailure().Code;
    NoteHeldRecipient(dueJob, dueNum, note);
    return true;
}

bool TTelCustomFaxServer::TakeDueRecipient() {
    TTelFaxServerManager& manager = *serverManager_;
    TFaxRecipientRec rec;
    std::string job, fax, cover;
    if (!manager.TakeNextJob(this, rec, job, fax, cover)) return false;
    jobFile_ = job;
    recipientNum_ = rec.Index;
    *recipient_ = rec;
    faxFile_ = fax;
    coverFile_ = cover;
    if (manager.OnQueried) manager.OnQueried(&manager, this, job);
    *jobHeader_ = TFaxJobHeaderRec();
    try {
        TTelFaxJobHandler::ReadJobHeader(job, *jobHeader_);
    } catch (const std::exception&) {
    }
    sendFax_->SetHeaderSender(jobHeader_->Sender);
    phoneNumber_ = rec.PhoneNumber;
    sendFax_->SetPhoneNumber(rec.PhoneNumber);
    sendFax_->SetHeaderLine(rec.HeaderLine);
    sendFax_->SetHeaderRecipient(rec.HeaderRecipient);
    sendFax_->SetHeaderTitle(rec.HeaderTitle);
    faxFile_.clear();
    SetCurrentFaxFile(fax);
    sendFax_->SetCoverFile(cover);
    return true;
}

static_assert(TTelCustomFaxServer::kMaxDialPrefix == kMaxDialPrefixText, "the prefix field keeps what the server keeps");

bool TTelCustomFaxServer::DialPrefixHolds() const { return FaxNumberIsUndialable(dialPrefix_); }

void TTelCustomFaxServer::TellDialPrefixHold(bool held) {
    if (held == dialPrefixHoldTold_) return;
    dialPrefixHoldTold_ = held;
    if (OnFaxServerDialPrefixHold && !destroying_) OnFaxServerDialPrefixHold(this, held);
}

void TTelCustomFaxServer::NoteHeldRecipient(const std::string& jobFile, int32_t recipientNum, int32_t note) {
    if (jobFile.empty() || recipientNum < 0) return;
    try {
        serverManager_->NoteRecipientError(jobFile, static_cast<uint16_t>(recipientNum), static_cast<int16_t>(note));
    } catch (const std::exception&) {
    }
}

} // namespace vl
