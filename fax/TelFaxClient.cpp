/*
 * Collects one job's texts and recipient in members, then passes them all to CreateJobFile in one
 * call.
 */
#include "fax/TelFaxClient.h"

namespace vl {

TTelFaxClient::TTelFaxClient(QObject* owner) : TTelFaxJobHandler(owner) { Reset(); }

void TTelFaxClient::Reset() {
    jobName_.clear();
    sender_.clear();
    coverFileName_.clear();
    jobFileName_.clear();
    faxFileName_.clear();
    recipient_ = TFaxRecipientRec{};
    // Set after the record is replaced, since the fresh record would overwrite the time.
    recipient_.SendTime = Now();
}

void TTelFaxClient::WriteClientJob() {
    CreateJobFile(faxFileName_, coverFileName_, jobName_, sender_, jobFileName_, recipient_);
}

} // namespace vl
