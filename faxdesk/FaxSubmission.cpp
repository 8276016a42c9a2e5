/*
 * Turns a fax image into job files in separate stages: a free image name is picked, the jobs are
 * planned, and each planned job is written. Planning changes nothing on disk; it reads the phone
 * book and the input and returns the jobs, an optional history record and whether to query the
 * queue at once. Writing passes one job through the fax client, recipient by recipient. Image and
 * job names share one stem, which lets the naming step test both for a clash before the image
 * exists.
 */
#include "faxdesk/FaxSubmission.h"

#include "core/Errors.h"
#include "fax/TelFaxClient.h"
#include "faxdesk/FaxLogs.h"

#include <cstdio>
#include <filesystem>

namespace vl {

namespace {

std::string TwoDigits(int v) {
    // The double modulo keeps the result in 0 to 99 even for a negative value: 2024 gives "24", 7
    // gives "07", and -3 gives "97".
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", ((v % 100) + 100) % 100);
    return buf;
}

// The error_code overload makes an unreadable path count as absent instead of throwing. A folder
// does not count as a file.
bool DefaultFileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Cuts the last four characters whatever they are, so it relies on a three-letter extension:
// "F_03_07_24 14_05.fxi" becomes "F_03_07_24 14_05". A name shorter than four characters stays
// whole.
std::string Stem(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    if (name.size() >= 4) name.resize(name.size() - 4);
    return name;
}

} // namespace

std::string FaxImageBaseName(TDateTime moment) {
    const TDate d = DecodeDate(moment);
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(moment, h, m, s, ms);
    std::string name = "F_" + TwoDigits(d.Month) + "_" + TwoDigits(d.Day) + "_" + TwoDigits(d.Year);
    // Seconds are tested though they are not written: 00:00:30 still gets " 00_00", and only a
    // time of 00:00:00 drops the part.
    if (h != 0 || m != 0 || s != 0) name += " " + TwoDigits(h) + "_" + TwoDigits(m);
    return name;
}

std::string FaxJobFileName(const std::string& imageFile, const std::string& jobFolder, int part) {
    return jobFolder + Stem(imageFile) + (part > 1 ? "~" + std::to_string(part) : std::string()) + ".fxj";
}

std::string NameFaxImage(TDateTime moment, const std::string& imageFolder, const std::string& jobFolder,
                         std::set<std::string>& handedOut) {
    const std::string base = FaxImageBaseName(moment);
    for (int n = 1;; ++n) {
        const std::string image = imageFolder + base + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".fxi";
        std::error_code ec;
        // The set covers names given out whose image is not on disk yet, so the caller must pass
        // the same set each time. The job file is tested too, because a job can outlast its image
        // and would otherwise share its name.
        if (handedOut.count(image) || std::filesystem::exists(image, ec) ||
            std::filesystem::exists(FaxJobFileName(image, jobFolder), ec))
            continue;
        handedOut.insert(image);
        return image;
    }
}

std::string FaxHistoryDate(TDateTime moment) {
    const TDate d = DecodeDate(moment);
    return TwoDigits(d.Month) + " " + TwoDigits(d.Day) + " " + TwoDigits(d.Year);
}

std::string FaxHistoryTime(TDateTime moment) {
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(moment, h, m, s, ms);
    return TwoDigits(h) + " " + TwoDigits(m);
}

// Counts places, not people: a contact in two of the lists counts twice, as it is queued twice.
// The skip conditions must stay the same as in PlanFaxSubmission, or the count and the plan
// differ.
int32_t CountFaxRecipients(const TPhoneBook& book, const std::vector<int>& lists) {
    int32_t count = 0;
    for (const int listIndex : lists) {
        if (listIndex < 0 || listIndex >= book.FaxingListCount()) continue;
        for (const int32_t m : book.FaxingLists[static_cast<size_t>(listIndex)].Members)
            if (book.ValidContact(m) && !book.Contacts[static_cast<size_t>(m)].Fax.empty()) ++count;
    }
    return count;
}

TFaxSubmissionPlan PlanFaxSubmission(const TPhoneBook& book, const TFaxSubmissionInput& in) {
    TFaxSubmissionPlan plan;
    const auto exists = in.FileExists ? in.FileExists : std::function<bool(const std::string&)>(DefaultFileExists);
    int part = 0;
    // The part number runs on across all lists, which keeps the job names distinct: if the first
    // list fills parts 1 and 2, the next list starts at "~3". The returned reference points into
    // plan.Jobs and is valid only until the next call, since push_back may move the elements.
    auto newJob = [&](const std::string& sender, const std::string& cover) -> TFaxJobSpec& {
        TFaxJobSpec job;
        job.JobFileName = FaxJobFileName(in.ImageFile, in.JobFolder, ++part);
        job.FaxFileName = in.ImageFile;
        job.Sender = sender;
        job.CoverFileName = cover;
        plan.Jobs.push_back(std::move(job));
        return plan.Jobs.back();
    };
    std::vector<int32_t> queuedContacts;

    if (in.Route == TSubmissionRoute::Chooser || in.Route == TSubmissionRoute::ComposeLists) {
        for (const int listIndex : in.CheckedLists) {
            if (listIndex < 0 || listIndex >= book.FaxingListCount()) continue;
            const TFaxingList& list = book.FaxingLists[static_cast<size_t>(listIndex)];
            const std::string header = list.FaxHeader.empty() ? in.StationID : list.FaxHeader;
            // Every job carries its own list's cover page, or none.
            // (the list names it as a stored text; the job by its path)
            const std::string coverPath = LocalPathOf(list.CoverFile);
            const std::string cover = exists(coverPath) ? coverPath : std::string();
            // Starts null for each list, so lists never share a job, and one without a usable
            // member creates none.
            TFaxJobSpec* job = nullptr;
            for (const int32_t m : list.Members) {
                if (!book.ValidContact(m)) continue;
                const TEnreg& contact = book.Contacts[static_cast<size_t>(m)];
                if (contact.Fax.empty()) continue;
                // A list of 300 usable members gives jobs of 255 and 45. The old pointer is
                // replaced in the same statement that may invalidate it.
                if (!job || job->Recipients.size() >= static_cast<size_t>(kMaxJobRecipients)) job = &newJob(list.Name, cover);
                TFaxJobRecipient r;
                r.PhoneNumber = contact.Fax;
                r.HeaderLine = header;
                r.HeaderRecipient = contact.FirstName + " " + contact.Surname;
                r.ScheduledTime = in.Route == TSubmissionRoute::Chooser ? (in.Clock ? in.Clock() : in.Now) : in.ScheduleTime;
                job->Recipients.push_back(std::move(r));
                queuedContacts.push_back(m);
                ++plan.Queued;
            }
        }
    }

    switch (in.Route) {
    case TSubmissionRoute::Chooser:
        // The typed number is used only when the lists queued nobody.
        if (plan.Queued == 0 && !in.TypedNumber.empty()) {
            TFaxJobSpec& job = newJob(in.StationID, std::string());
            job.Recipients.push_back({in.TypedNumber, in.StationID, std::string(), in.Now});
            plan.Queued = 1;
        }
        plan.QueryNow = plan.Queued > 0;
        break;
    case TSubmissionRoute::ComposeLists: {
        TSendFaxes h;
        h.Date = FaxHistoryDate(in.Now);
        h.Time = FaxHistoryTime(in.Now);
        // In queueing order; a contact reached through two lists appears twice.
        h.Recipients = queuedContacts;
        h.FaxFile = StoredPathOf(in.ImageFile);
        plan.History = std::move(h);
        break;
    }
    case TSubmissionRoute::ComposeNumber: {
        // Without a number the plan stays empty: no job and no history record.
        if (in.SingleFaxNumber.empty()) break;
        TFaxJobSpec& job = newJob(in.StationID, in.ComposeCover.empty() ? std::string() : LocalPathOf(in.ComposeCover));
        job.Recipients.push_back({in.SingleFaxNumber, in.ComposeHeader.empty() ? in.StationID : in.ComposeHeader,
                                  in.SingleRecipientName, in.ScheduleTime});
        plan.Queued = 1;
        if (!in.NoHistory) {
            TSendFaxes h;
            h.Date = FaxHistoryDate(in.Now);
            h.Time = FaxHistoryTime(in.Now);
            if (book.ValidContact(in.FocusedContact)) h.Recipients.push_back(in.FocusedContact);
            h.FaxFile = StoredPathOf(in.ImageFile);
            plan.History = std::move(h);
        }
        break;
    }
    }
    return plan;
}

void WriteFaxJob(TTelFaxClient& client, const TFaxJobSpec& job) {
    if (job.Recipients.empty()) return;
    if (job.Recipients.size() > static_cast<size_t>(kMaxJobRecipients)) throw Exception("A fax job holds at most 255 recipients");
    // These checks come before the client is reset or a file is written, so a refused job leaves
    // both as they were.
    for (const std::string* name : {&job.JobFileName, &job.FaxFileName, &job.CoverFileName})
        if (name->size() > TTelFaxClient::kMaxText) throw Exception("The file name is too long for a fax job: " + *name);
    client.Reset();
    client.SetJobFileName(job.JobFileName);
    client.SetFaxFileName(job.FaxFileName);
    client.SetCoverFileName(job.CoverFileName);
    client.SetSender(job.Sender);
    // Sets every recipient field, even the empty title, because the client would otherwise carry
    // the previous recipient's value into the next.
    auto setRecipient = [&client](const TFaxJobRecipient& r) {
        client.SetPhoneNumber(r.PhoneNumber);
        client.SetHeaderLine(r.HeaderLine);
        client.SetHeaderRecipient(r.HeaderRecipient);
        client.SetHeaderTitle(std::string());
        client.SetScheduledTime(r.ScheduledTime);
    };
    setRecipient(job.Recipients.front());
    client.WriteClientJob();
    try {
        // Starts at 1 because the first recipient is already in the file just written.
        for (size_t i = 1; i < job.Recipients.size(); ++i) {
            setRecipient(job.Recipients[i]);
            client.AppendRecipient(client.JobFileName(), client.Recipient());
        }
    } catch (...) {
        // A job short of some of its recipients is not left to be sent.
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing in place of the error that is
        // passed on below.
        std::filesystem::remove(job.JobFileName, ec);
        throw;
    }
}

} // namespace vl
