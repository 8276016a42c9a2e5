#pragma once
// The fax client: the description of one fax job and of one recipient, written
// as a new job file, with further recipients appended to it. It sends nothing
// itself; after writing a job the caller may ask the fax server to look at its
// queue at once (QueryJobsNow).
//
// Use: set JobFileName, FaxFileName, CoverFileName, Sender, JobName and the first
// recipient's properties; WriteClientJob(); for each further recipient set its
// properties and call AppendRecipient(JobFileName(), Recipient()). Reset() clears
// everything for the next job, so nothing of one job leaks into the next.
#include "core/FaxNumber.h"
#include "fax/TelFaxJobHandler.h"

namespace vl {

class TTelFaxClient : public TTelFaxJobHandler {
    Q_OBJECT
public:
    static constexpr size_t kMaxText = 255;
    static constexpr size_t kMaxPhoneNumber = kMaxFaxNumberText;
    static constexpr size_t kMaxHeaderLine = 100;
    static constexpr size_t kMaxHeaderRecipient = 30;
    static constexpr size_t kMaxHeaderTitle = 30;

    // All texts empty; the recipient due now (its SendTime the moment of construction).
    explicit TTelFaxClient(QObject* owner = nullptr);

    const std::string& JobName() const { return jobName_; }
    void SetJobName(const std::string& value) { jobName_ = value.substr(0, kMaxText); }
    const std::string& Sender() const { return sender_; }
    void SetSender(const std::string& value) { sender_ = value.substr(0, kMaxText); }
    const std::string& CoverFileName() const { return coverFileName_; }
    void SetCoverFileName(const std::string& value) { coverFileName_ = value.substr(0, kMaxText); }
    const std::string& JobFileName() const { return jobFileName_; }
    void SetJobFileName(const std::string& value) { jobFileName_ = value.substr(0, kMaxText); }
    const std::string& FaxFileName() const { return faxFileName_; }
    void SetFaxFileName(const std::string& value) { faxFileName_ = value.substr(0, kMaxText); }

    // The recipient record's texts, cut to their fields; but the number, which
    // is kept whole: a number longer than its field (kMaxPhoneNumber) is refused
    // where the job is written (WriteClientJob, AppendRecipient), never cut.
    const std::string& PhoneNumber() const { return recipient_.PhoneNumber; }
    void SetPhoneNumber(const std::string& value) { recipient_.PhoneNumber = value; }
    const std::string& HeaderLine() const { return recipient_.HeaderLine; }
    void SetHeaderLine(const std::string& value) { recipient_.HeaderLine = value.substr(0, kMaxHeaderLine); }
    const std::string& HeaderRecipient() const { return recipient_.HeaderRecipient; }
    void SetHeaderRecipient(const std::string& value) {
        recipient_.HeaderRecipient = value.substr(0, kMaxHeaderRecipient);
    }
    const std::string& HeaderTitle() const { return recipient_.HeaderTitle; }
    void SetHeaderTitle(const std::string& value) { recipient_.HeaderTitle = value.substr(0, kMaxHeaderTitle); }
    // When the recipient is due (write only in use; read for tests and callers).
    void SetScheduledTime(TDateTime t) { recipient_.SendTime = t; }
    TDateTime ScheduledTime() const { return recipient_.SendTime; }

    // The client's recipient record, as AppendRecipient takes it.
    const TFaxRecipientRec& Recipient() const { return recipient_; }

    // A new job file with the client's one recipient. Failures (not a fax image:
    // EFaxBadFormat -8001; files that cannot be read or written) are raised; the
    // properties stay as they were.
    void WriteClientJob();

    // Back to the state after construction (SendTime now).
    void Reset();

private:
    std::string jobName_, sender_, coverFileName_, jobFileName_, faxFileName_;
    TFaxRecipientRec recipient_;
};

} // namespace vl
