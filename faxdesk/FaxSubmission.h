#pragma once
// Fax submission: what becomes of a document that reached the fax printer.
//
// At the document start the fax image gets its name beside the book:
// "F_" + month_day_year + " " + hour_minute + ".fxi" (the time left out at
// exactly midnight), built with explicit formats: the program's date and time
// formats are never touched. A name that is taken (an image or a job file of
// that name exists, or it was handed out earlier in this run) gets "-2", "-3",
// ... before the extension, so two documents of one minute never overwrite
// each other.
//
// At the document end the image becomes fax jobs for one of three routes:
//   A  no compose window for a fax is open: the faxing lists and/or the number
//      chosen in the chooser; sending starts at once
//   B  the compose window's checked faxing lists, at its scheduled time, with a
//      sent-fax history record
//   C  the compose window's single number, with a history record unless it is
//      a quick fax
// Each checked list gets job files of its own (its sender and cover page are
// its own): the first is the image's name with ".fxj", further ones "~2",
// "~3", ... before the extension. No job file holds more than 255 recipients;
// a longer list goes on in a further job file. A member whose index names no
// contact, or whose contact has no fax number, is not queued.
#include "core/DateTime.h"
#include "core/PhoneBook.h"
#include "fax/TelFaxJobHandler.h"  // kMaxJobRecipients: a job's count is one byte

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vl {

class TTelFaxClient;

// The image's name part (without folder and extension) at a moment.
std::string FaxImageBaseName(TDateTime moment);

// The fax image file for a document starting at moment: in imageFolder (which
// ends with a separator, or is empty), the first name that no existing image
// or job file (in jobFolder) and no name in handedOut has; the chosen name is
// added to handedOut.
std::string NameFaxImage(TDateTime moment, const std::string& imageFolder, const std::string& jobFolder,
                         std::set<std::string>& handedOut);

// The job file of an image: jobFolder + the image's name with ".fxj"; part
// 2, 3, ... add "~<part>" before the extension.
std::string FaxJobFileName(const std::string& imageFile, const std::string& jobFolder, int part = 1);

struct TFaxJobRecipient {
    std::string PhoneNumber;
    std::string HeaderLine;
    std::string HeaderRecipient;
    TDateTime ScheduledTime = 0;
    bool operator==(const TFaxJobRecipient&) const = default;
};

// One job file to write through the fax client: the first recipient creates
// it, the others are appended.
struct TFaxJobSpec {
    std::string JobFileName;
    std::string FaxFileName;
    std::string CoverFileName;
    std::string Sender;
    std::vector<TFaxJobRecipient> Recipients;
};

enum class TSubmissionRoute { Chooser, ComposeLists, ComposeNumber };

// What the document end knows.
struct TFaxSubmissionInput {
    TSubmissionRoute Route = TSubmissionRoute::Chooser;
    std::string ImageFile;
    std::string JobFolder;               // ends with a separator
    std::string StationID;
    TDateTime Now = 0;                   // the moment of the document end
    std::function<TDateTime()> Clock;    // "now, taken anew" for each chooser recipient; Now when empty
    std::vector<int> CheckedLists;       // routes A and B: faxing list indexes in list order
    std::string TypedNumber;             // route A: the chooser's number
    // Routes B and C (the compose window).
    TDateTime ScheduleTime = 0;
    std::string SingleFaxNumber;
    std::string ComposeHeader;           // EFaxHeader
    std::string ComposeCover;            // ECoverFileName
    std::string SingleRecipientName;     // the quick fax caption, or first name + blank + surname shown
    bool NoHistory = false;              // a quick fax
    int32_t FocusedContact = -1;         // route C's history recipient
    // Whether a file exists (the lists' cover pages); the file system when empty.
    std::function<bool(const std::string&)> FileExists;
};

struct TFaxSubmissionPlan {
    std::vector<TFaxJobSpec> Jobs;
    std::optional<TSendFaxes> History;
    int32_t Queued = 0;
    bool QueryNow = false;               // ask the fax server to look at its queue at once
};

TFaxSubmissionPlan PlanFaxSubmission(const TPhoneBook& book, const TFaxSubmissionInput& input);

// The members of the given faxing lists that a fax would be sent to (a contact
// with a fax number), counted as PlanFaxSubmission queues them.
int32_t CountFaxRecipients(const TPhoneBook& book, const std::vector<int>& lists);

// Writes one planned job file through the fax client: the client is reset
// first and every field of the job and of each recipient is set, so nothing of
// an earlier job (its recipients, cover page or sender) goes into this one. The
// first recipient creates the file, the others are appended. A job, image or
// cover file name longer than the client's fields can hold is refused rather
// than cut to the name of another file. When the job cannot be written whole,
// the error is raised and no file of it is left behind (the fax image is never
// touched).
void WriteFaxJob(TTelFaxClient& client, const TFaxJobSpec& job);

// The history texts of a moment: "MM dd yy" and "HH mm".
std::string FaxHistoryDate(TDateTime moment);
std::string FaxHistoryTime(TDateTime moment);

} // namespace vl
