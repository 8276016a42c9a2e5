#pragma once
// Fax job files (".fxj"): one fax image to be sent to one or more recipients.
//
// Layout, all numbers little-endian, texts String[n] (a length byte and n
// single-byte characters):
//   header, 128 bytes at offset 0:
//     0 "FXJ0", 4 Status, 5 JobName String[20], 26 Sender String[40],
//     67 SendTime (double, days since 30 Dec 1899), 75 RecipientCount (1..255),
//     76 NextRecipient, 77 CoverOffset (int32, 0 = no cover text),
//     81 FaxOffset (int32), 85..127 zero
//   RecipientCount records of 256 bytes, record i at 128 + 256 * i:
//     0 Status (0 pending, 1 being sent, 2 done), 1 Index, 2 SendTime,
//     10 Attempts, 11 LastError (int16), 13 PhoneNumber String[50],
//     64 HeaderLine String[100], 165 HeaderRecipient String[30],
//     196 HeaderTitle String[30], 227..255 zero
//   the cover text, CoverOffset up to FaxOffset (when CoverOffset is not 0)
//   the whole fax image file, FaxOffset to the end.
//
// Every operation opens the file, does its work and closes it. A file is never
// changed in place: each change writes the complete new file beside the old one
// and renames it over it, so a job file is always either the old or the new
// version, whatever happens to the process. Changes take an exclusive advisory
// lock (flock) on the job file; a change that meets another one under way fails
// with the sharing error (EInOutError 32). Readers take no lock.
//
// Every count and offset read from a file is checked against the file before
// use: a file that is not a job file, or is damaged, raises EFaxBadFormat with a
// text that names the file; one cut short raises EReadError.
#include "comm/TelBase.h"
#include "core/DateTime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vl {

inline constexpr size_t kFaxJobHeaderSize = 128;
inline constexpr size_t kFaxRecipientSize = 256;
inline constexpr int kMaxJobRecipients = 255;

// Recipient states.
inline constexpr uint8_t kRecipientPending = 0;
inline constexpr uint8_t kRecipientSending = 1;
inline constexpr uint8_t kRecipientDone = 2;

struct TFaxJobHeaderRec {
    uint8_t Status = 0;
    std::string JobName;  // up to 20 characters
    std::string Sender;   // up to 40 characters
    TDateTime SendTime = 0;
    uint8_t RecipientCount = 0;
    uint8_t NextRecipient = 0;
    int32_t CoverOffset = 0;
    int32_t FaxOffset = 0;
    bool operator==(const TFaxJobHeaderRec&) const = default;
};

struct TFaxRecipientRec {
    uint8_t Status = 0;
    uint8_t Index = 0;
    TDateTime SendTime = 0;
    uint8_t Attempts = 0;
    int16_t LastError = 0;
    std::string PhoneNumber;      // up to 50 characters
    std::string HeaderLine;       // up to 100
    std::string HeaderRecipient;  // up to 30
    std::string HeaderTitle;      // up to 30
    bool operator==(const TFaxRecipientRec&) const = default;
};

// The 128 bytes of a header and the 256 bytes of a record as written: texts cut
// to their field, every unused byte zero.
std::string EncodeJobHeader(const TFaxJobHeaderRec& header);
std::string EncodeRecipient(const TFaxRecipientRec& recipient);
// The fields of 128 (256) bytes; texts longer than their field are cut to it.
TFaxJobHeaderRec DecodeJobHeader(const char* bytes);
TFaxRecipientRec DecodeRecipient(const char* bytes);

// The header status of a job by the status rule: the sum of the recipients'
// Status bytes; 0 gives 0, 2 * count gives 2, anything else 1.
uint8_t JobStatusOf(const std::vector<TFaxRecipientRec>& recipients);

class TTelFaxJobHandler : public TTelBaseComponent {
    Q_OBJECT
public:
    explicit TTelFaxJobHandler(QObject* owner = nullptr) : TTelBaseComponent(owner) {}

    // A new job with one recipient (Status, Index, Attempts and LastError zero).
    // The fax image must be a fax image file (EFaxBadFormat -8001 otherwise, and no
    // job file is written). A cover file that is empty-named or not a regular file
    // gives a job without cover text. A recipient whose number is longer than its
    // field (kMaxFaxNumberText) is refused with EBadArgument, whose text names the
    // number, and nothing is written: a number is never cut.
    static void CreateJobFile(const std::string& FaxFileName, const std::string& CoverFileName,
                              const std::string& JobName, const std::string& Sender,
                              const std::string& JobFileName, const TFaxRecipientRec& Recipient);
    // Adds one pending recipient; a job already holding 255 is refused (EListError),
    // a number longer than its field as by CreateJobFile (the job unchanged).
    static void AppendRecipient(const std::string& JobFileName, const TFaxRecipientRec& Recipient);
    // Status 2 and LastError -6005 ("Cancel requested").
    static void CancelJobRecipient(const std::string& JobFileName, uint8_t RecipientNum);
    // Copies the fax image out of the job into FaxFileName.
    static void ExtractFaxImage(const std::string& JobFileName, const std::string& FaxFileName);
    // Copies the cover text into CoverFileName and returns true; false (and no
    // file) when the job has none.
    static bool ExtractCoverText(const std::string& JobFileName, const std::string& CoverFileName);
    static void ReadJobHeader(const std::string& JobFileName, TFaxJobHeaderRec& Header);
    // 0, -100 when RecipientNum is not below RecipientCount (or the file is cut
    // short), -8001 for a damaged file, or the error number of a file that cannot
    // be opened (2 not found, 5 access denied, ...). Never 0 on failure.
    static int32_t ReadRecipient(const std::string& JobFileName, int32_t RecipientNum, TFaxRecipientRec& Recipient);
    // The recipient's Status, or -1 when ReadRecipient fails.
    static int32_t ReadRecipientStatus(const std::string& JobFileName, int32_t RecipientNum);
    // A new SendTime, optionally pending again. Nothing happens when the file does
    // not exist; an index out of range raises EListError "Job number out of bounds".
    static void RescheduleRecipient(const std::string& JobFileName, int32_t RecipientNum, TDateTime NewTime,
                                    bool ResetStatus);
    // Recipients left being sent become pending (Attempts 0 when ResetAttempts);
    // header Status 0.
    static void ResetInterruptedRecipients(const std::string& JobFileName, bool ResetAttempts);
    // Sets one recipient's Status and recomputes the header status.
    static void SetRecipientStatus(const std::string& JobFileName, uint8_t RecipientNum, uint8_t Status);

    // The header and every recipient record in one read.
    static void ReadJobFile(const std::string& JobFileName, TFaxJobHeaderRec& Header,
                            std::vector<TFaxRecipientRec>& Recipients);

protected:
    // One change of a job file under the change lock: `change` gets the header and
    // the records as read and returns whether to write; the new version keeps the
    // bytes of every field and record it did not change. The number of records
    // must stay the same.
    using JobChange = std::function<bool(TFaxJobHeaderRec&, std::vector<TFaxRecipientRec>&)>;
    static void ChangeJobFile(const std::string& JobFileName, const JobChange& change);
};

} // namespace vl
