/*
 * Builds the rows of the manager's pages from the logs, fax files and job files, and carries out
 * the commands on them. Rows of the two logs carry their record's position, which the resend and
 * delete commands take, so a row is good only while its log keeps its order. Waiting recipients
 * come from the job files, and what the server knows is added to them as a note. Received faxes
 * without a record are found by a folder scan, checked again under the log's lock, appended and
 * then marked. Deleting changes the log in memory and removes images; saving the log is a separate
 * call.
 */
#include "faxdesk/FaxesManagerModel.h"

#include "core/FaxNumber.h"
#include "core/FileIO.h"
#include "core/Language.h"
#include "core/TextCodec.h"
#include "fax/FaxImage.h"
#include "fax/FaxJobTrust.h"
#include "fax/FaxSessionFiles.h"
#include "fax/TelFaxClient.h"
#include "fax/TelFaxJobHandler.h"
#include "faxdesk/FaxServerStatus.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include <sys/file.h>
#include <sys/stat.h>

namespace vl {

namespace fs = std::filesystem;

// Only '/' separates folders here. A path without one comes back whole, and a path that ends in
// one gives an empty name.
std::string FileNameOnly(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// A stored file name as a list shows it (a stored text), also for a record
// that holds the name's UTF-8 bytes.
std::string ShownPath(const std::string& stored) { return StoredPathOf(LocalPathOf(stored)); }

// A program text (UTF-8) as the lists' cells hold their texts (Windows-1252).
std::string StoredText(const std::string& text) { return Utf8ToWin1252(text).value_or(text); }

} // namespace

// The rows are a filtered view of the log, but Index and the last cell keep the position in the
// whole log: if only records 0 and 4 were sent, their rows carry 0 and 4, not 0 and 1. The
// commands rely on that.
std::vector<TFaxManagerRow> SentPageRows(const std::vector<TFaxLog>& log, bool errors, const TFaxManagerTexts& texts) {
    std::vector<TFaxManagerRow> rows;
    for (size_t i = 0; i < log.size(); ++i) {
        const TFaxLog& r = log[i];
        // With errors false a record of result 0 stays (false != false is false); with errors true
        // the same record is skipped and any other result stays.
        if ((r.Result != 0) != errors) continue;
        TFaxManagerRow row;
        row.Index = static_cast<int32_t>(i);
        row.FaxFile = LocalPathOf(r.FaxFile);
        row.Cells = {r.Sender, r.FaxNumber, r.Recipient, FileNameOnly(ShownPath(r.FaxFile)), FileNameOnly(ShownPath(r.Cover)), r.Header,
                     WithFaxNumber(texts.ResultText(r.Result), r.FaxNumber), texts.DateText(r.SentAt),
                     texts.TimeText(r.SentAt), std::to_string(i)};
        rows.push_back(std::move(row));
    }
    return rows;
}

// Every record gets a row, even when its file is missing or refused: the page cell and the note
// then stay empty.
std::vector<TFaxManagerRow> ReceivedPageRows(const std::vector<TFaxLogRecu>& log, const TFaxManagerTexts& texts) {
    std::vector<TFaxManagerRow> rows;
    for (size_t i = 0; i < log.size(); ++i) {
        const TFaxLogRecu& r = log[i];
        TFaxManagerRow row;
        row.Index = static_cast<int32_t>(i);
        row.FaxFile = LocalPathOf(r.FaxFile);
        std::string pages;
        // The folder is the book's, which others may write: the user's own
        // regular file alone, never waited on (a FIFO in its place), and the
        // pages it really holds.
        FaxImageFile file;
        if (file.Open(row.FaxFile, TFaxFileOwner::User) == 0) {
            const FaxFileHeader& header = file.Header();
            const uint32_t there = file.PagesThere();
            pages = std::to_string(there);
            // Missing pages are told before the header's own reason. If the header counts 5 pages
            // and the file holds 3, the cell says 3 in part and the note names 3 and 5, whatever
            // InPart says. The cell is converted to Windows-1252 like its neighbours, while the
            // note stays UTF-8.
            if (there < header.PageCount) {
                pages = StoredText(UiText(kTxtFaxPagesInPart, {pages}));
                row.Note = UiText(kTxtFaxCameInPart, {UiText(kTxtFaxPagesNotInFile, {std::to_string(there),
                                                                                      std::to_string(header.PageCount)})});
            } else if (header.InPart() != TFaxInPart::Whole) {
                pages = StoredText(UiText(kTxtFaxPagesInPart, {pages}));
                row.Note = UiText(kTxtFaxCameInPart, {FaxInPartReason(header.InPart())});
            }
        }
        row.Cells = {r.Sender, FileNameOnly(ShownPath(r.FaxFile)), texts.DateText(r.ReceivedAt), texts.TimeText(r.ReceivedAt),
                     pages, std::to_string(i)};
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

// The file's identity: two names of one file are one fax.
std::optional<std::pair<dev_t, ino_t>> FileIdOf(const std::string& path) {
    // stat follows links, so a record that names a file through a link still matches the file
    // itself. A file that is gone has no identity and simply matches nothing.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

// When a fax file's last page was stored, as its header says (an MS-DOS
// date-time); 0 when it says none.
TDateTime FaxFileTime(uint32_t dos) {
    // From the top bit down: 7 bits of years since 1980, 4 of month, 5 of day, 5 of hour, 6 of
    // minute and 5 of seconds halved. 0x5A8F63CA gives 45, 4, 15, 12, 30 and 10, which is 15 April
    // 2025, 12:30:20.
    const int year = 1980 + int(dos >> 25), month = int((dos >> 21) & 0xF), day = int((dos >> 16) & 0x1F);
    const int hour = int((dos >> 11) & 0x1F), minute = int((dos >> 5) & 0x3F), second = int(dos & 0x1F) * 2;
    // The bit fields can hold more than a date may: a month of 0 or 13 to 15, an hour up to 31, or
    // a seconds field of 30 or 31, which doubles to 60 or 62. Such values count as no time at all.
    if (dos == 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return 0;
    try {
        return EncodeDate(year, month, day) + EncodeTime(hour, minute, second);
    } catch (const std::exception&) {
        return 0;  // 31 February
    }
}

// tm counts years from 1900 and months from 0, hence the two additions. A leap second (60) is cut
// to 59 before it is encoded, and a time that cannot be converted gives 0.
TDateTime LocalTimeOf(time_t t) {
    std::tm tm {};
    if (!::localtime_r(&t, &tm)) return 0;
    return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
           EncodeTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59));
}

} // namespace

// Sorts the folder's files into the four lists and changes none of them; ListUnlistedReceivedFaxes
// acts on the result. The order of the tests decides which list a file lands in, and a file that
// fails an early one is passed over without a word.
TUnlistedFaxes FindUnlistedReceivedFaxes(const std::string& folder, const std::vector<TFaxLogRecu>& log,
                                         const std::vector<std::string>& skip) {
    TUnlistedFaxes found;
    std::set<std::pair<dev_t, ino_t>> listed, skipped;
    // Records are turned into device and inode pairs once, so that each file of the folder needs
    // just one set lookup, however its record spells the path. Records whose file is gone drop out
    // here.
    for (const TFaxLogRecu& r : log)
        if (const auto id = FileIdOf(LocalPathOf(r.FaxFile))) listed.insert(*id);
    for (const std::string& file : skip)
        if (const auto id = FileIdOf(file)) skipped.insert(*id);
    // Name is kept beside the record only to order faxes of the same time.
    struct Found {
        TFaxLogRecu Record;
        std::string Name;
    };
    std::vector<Found> records;
    std::error_code ec;
    // The error_code overloads do not throw for a folder that cannot be read: the loop ends, and
    // what was found until then is still returned. An empty folder name means the current
    // directory.
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        // Only the folder's own files: never through a link (the open below holds to it).
        if (it->is_symlink(fileEc) || it->is_directory(fileEc)) continue;
        const std::string path = it->path().string();
        // Others may write the folder: only the user's own regular files, opened
        // without following a link and without waiting (a FIFO put here).
        FaxImageFile file;
        const int32_t open = file.Open(path, TFaxFileOwner::User);
        if (open != 0 && open != kErrAccessDenied) continue;  // no fax image: not the receiver's
        if (open == kErrAccessDenied) {
            // Another's file that says it is a received fax no record lists.
            FaxFileHeader header;
            if (ReadFaxFileHeader(path, header) == 0 && header.Unrecorded == 1)
                found.Refused.push_back({path, TUnlistedRefusal::NotOwn});
            continue;
        }
        const FaxFileHeader& header = file.Header();
        if (header.Unrecorded != 1) continue;
        // Taken from the open file, not from its path, so it describes the very file whose header
        // was read even if the name has since been given to another.
        const std::pair<dev_t, ino_t> id{file.Device(), file.Inode()};
        if (skipped.count(id)) continue;
        // A receive under way holds its file locked (here or in another copy of the program).
        if (::flock(file.Fd(), LOCK_SH | LOCK_NB) != 0) continue;
        struct stat st {};
        // Needed for the modification time, which stands in below when the header has no usable
        // time.
        if (::fstat(file.Fd(), &st) != 0) continue;
        // Tested before the lookup in the log, so a file without pages never reaches Listed or
        // Records. Only an interrupted one with a single name is reported as Empty, the same
        // conditions RemoveEmptyReceivedFax asks for again before it removes it.
        if (header.PageCount == 0) {
            // Cut off by a stop before its first page ended: nothing to list.
            if (header.InPart() == TFaxInPart::Interrupted && file.Links() == 1) found.Empty.push_back(path);
            continue;
        }
        // A record lists it already and only its mark is out of date, so it must not become a
        // second record.
        if (listed.count(id)) {
            found.Listed.push_back(path);
            continue;
        }
        // The receiver writes no file with other names, nor more pages or
        // page bytes than it takes, nor a count of pages it has not written.
        if (file.Links() != 1) {
            found.Refused.push_back({path, TUnlistedRefusal::Linked});
            continue;
        }
        // The limit on the header's count is tested first, so the pages are only counted for a
        // plausible number. A header that claims 4 pages where 3 are found is refused.
        if (header.PageCount > TFaxReceiveFile::kMaxPages ||
            file.PagesThere(TFaxReceiveFile::kMaxPageBytes) < header.PageCount) {
            found.Refused.push_back({path, TUnlistedRefusal::PagesNotThere});
            continue;
        }
        // Blanks and NULs that pad the identity at its end are cut. An identity of nothing else
        // leaves an empty sender, and the fax is still listed.
        std::string sender = header.StationIDText();
        while (!sender.empty() && (sender.back() == ' ' || sender.back() == '\0')) sender.pop_back();
        // The header's time comes first because the file's modification time also moves when
        // something other than a page is written or the file is copied.
        TDateTime when = FaxFileTime(header.FDateTime);
        if (when == 0) when = LocalTimeOf(st.st_mtime);
        records.push_back({{sender, StoredPathOf(path), when}, it->path().filename().string()});
    }
    // A directory is read in no set order, so the records are put in order of arrival before they
    // are appended to the log. The name settles ties and makes the result repeatable.
    std::sort(records.begin(), records.end(), [](const Found& a, const Found& b) {
        return a.Record.ReceivedAt != b.Record.ReceivedAt ? a.Record.ReceivedAt < b.Record.ReceivedAt : a.Name < b.Name;
    });
    for (Found& f : records) found.Records.push_back(std::move(f.Record));
    std::sort(found.Listed.begin(), found.Listed.end());
    std::sort(found.Empty.begin(), found.Empty.end());
    std::sort(found.Refused.begin(), found.Refused.end());
    return found;
}

namespace {

// Removes a file the receiver left without a page, when it still is one: the
// user's own, with no other name, not held by a receive, no page counted.
bool RemoveEmptyReceivedFax(const std::string& path) {
    // Everything the scan found is asked again, since the file may have changed in the meantime.
    // Any failed test leaves the file in place and returns false, which keeps it out of Removed.
    FaxImageFile file;
    if (file.Open(path, TFaxFileOwner::User) != 0 || file.Links() != 1) return false;
    const FaxFileHeader& header = file.Header();
    if (header.Unrecorded != 1 || header.PageCount != 0 || header.InPart() != TFaxInPart::Interrupted) return false;
    // Exclusive this time: it fails while anyone else has a lock on the file, even a shared one.
    if (::flock(file.Fd(), LOCK_EX | LOCK_NB) != 0) return false;
    // unlink goes by name while the checks above went by the open file. If the name now leads to
    // another file, or to a link (lstat does not follow it), nothing is removed.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != file.Device() || named.st_ino != file.Inode())
        return false;
    return ::unlink(path.c_str()) == 0;
}

} // namespace

// The scan runs without the log's lock, as it may open many files. The lock is taken only when
// there are records to add, and the log is then read again, because a receive may have finished
// during the scan.
TUnlistedListing ListUnlistedReceivedFaxes(const std::string& folder, const std::string& logFile,
                                           const std::vector<std::string>& skip) {
    TUnlistedListing out;
    std::vector<TFaxLogRecu> log;
    try {
        log = ReadReceivedFaxLog(logFile);
    } catch (const std::exception&) {
        out.LogUnreadable = true;  // what it lists is not known: nothing is listed twice
        return out;
    }
    out.Found = FindUnlistedReceivedFaxes(folder, log, skip);
    for (const std::string& file : out.Found.Empty)
        if (RemoveEmptyReceivedFax(file)) out.Removed.push_back(file);
    if (!out.Found.Records.empty()) {
        // Held to the end of this block, over the second read, the append and the marks. Were it
        // released between the read and the append, a record written in between could be listed
        // twice.
        const std::lock_guard lock(ReceivedFaxLogLock());
        // Written since the look began (a receive's finish): not listed twice.
        std::vector<TFaxLogRecu> now;
        try {
            now = ReadReceivedFaxLog(logFile);
        } catch (const std::exception&) {
            // The empty files removed above stay in Removed. No record is appended and no file is
            // marked.
            out.LogUnreadable = true;
            return out;
        }
        std::set<std::pair<dev_t, ino_t>> listed;
        for (const TFaxLogRecu& r : now)
            if (const auto id = FileIdOf(LocalPathOf(r.FaxFile))) listed.insert(*id);
        std::vector<TFaxLogRecu> records;
        for (const TFaxLogRecu& r : out.Found.Records) {
            // Compared by identity again, as in the scan. A file that has no identity any more
            // cannot be matched, and its record is kept.
            const auto id = FileIdOf(LocalPathOf(r.FaxFile));
            if (!id || !listed.count(*id)) records.push_back(r);
        }
        try {
            // The records move to Written only after the append has returned. If it throws
            // EInOutError they all go to NotWritten, and their files keep their mark as
            // unrecorded, so a later run finds them again. Other exceptions pass to the caller.
            AppendReceivedFaxLogRecords(logFile, records);
            out.Written = std::move(records);
        } catch (const EInOutError&) {
            out.NotWritten = std::move(records);
            // Kept as an exception_ptr so that the caller can rethrow it later, on another thread
            // if need be.
            out.Error = std::current_exception();
        }
        // Listed: the next start has nothing to list of them, and a receive's
        // finish that comes only now does not list one again (RecordReceivedFax).
        for (const TFaxLogRecu& r : out.Written) MarkFaxFileRecorded(LocalPathOf(r.FaxFile));
    }
    // Runs even when the append failed, since these files already have their records.
    for (const std::string& file : out.Found.Listed) MarkFaxFileRecorded(file);
    return out;
}

namespace {

// The ending is compared in lower case, so "A.FXJ" counts too. The lambda takes unsigned char
// because tolower is undefined for negative char values.
bool IsJobFileName(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".fxj";
}

// Sorted by path, so that the rows made from these files keep a steady order from one refresh to
// the next. An unreadable folder gives the files found so far, which may be none.
std::vector<std::string> JobFiles(const std::string& jobFolder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(jobFolder.empty() ? "." : jobFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (it->is_regular_file(fileEc) && IsJobFileName(it->path())) files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

std::vector<TFaxManagerRow> OnHoldPageRows(const std::string& jobFolder, const TFaxManagerTexts& texts,
                                           std::vector<std::pair<std::string, std::string>>* damaged) {
    std::vector<TFaxManagerRow> rows;
    for (const std::string& job : JobFiles(jobFolder)) {
        TFaxJobHeaderRec header;
        std::vector<TFaxRecipientRec> recipients;
        try {
            TTelFaxJobHandler::ReadJobFile(job, header, recipients);
        } catch (const std::exception& e) {
            // One bad job file costs only its own rows: it is reported if the caller passed a
            // list, and the loop goes on with the next.
            if (damaged) damaged->emplace_back(job, e.what());
            continue;
        }
        for (size_t i = 0; i < recipients.size(); ++i) {
            const TFaxRecipientRec& r = recipients[i];
            if (r.Status == kRecipientDone) continue;
            TFaxManagerRow row;
            // The recipient's position in the job file, with finished recipients counted too.
            // KeptResultOf compares it with RecipientNum, so it must not be renumbered after the
            // filter above.
            row.Index = static_cast<int32_t>(i);
            row.JobFile = job;
            row.Status = r.Status;
            row.Attempts = r.Attempts;
            row.LastError = r.LastError;
            // OnHoldRowNote reads the number back from cell 1, so the order of these cells is more
            // than a matter of display.
            row.Cells = {header.Sender, r.PhoneNumber, r.HeaderRecipient, texts.DateText(header.SendTime),
                         texts.TimeText(header.SendTime), StoredPathOf(job), std::to_string(i)};
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::string FaxWriteErrorReason(int32_t writeError) {
    return writeError == 0 ? UiText(kTxtFaxJobInUse) : FileErrorText(writeError);
}

// Both the recipient number and the job must match, since each job counts its recipients from 0.
// The pointer leads into facts.KeptResults and holds only as long as that list is neither changed
// nor destroyed.
const TTelFaxServerManager::TKeptResult* KeptResultOf(const TFaxManagerRow& row, const TOnHoldFacts& facts) {
    for (const TTelFaxServerManager::TKeptResult& kept : facts.KeptResults)
        if (kept.Result.RecipientNum == row.Index && SameJobFile(kept.Result.JobFile, row.JobFile)) return &kept;
    return nullptr;
}

// A kept result decides the whole note and returns early, because the job file does not show it
// yet. Without one, a recipient being sent gets no note, and for the others the reasons are
// gathered one per line. SendNowRefusal is set only in the kept-result branches.
TOnHoldNote OnHoldRowNote(const TFaxManagerRow& row, const TOnHoldFacts& facts, const TFaxManagerTexts& texts) {
    TOnHoldNote note;
    // Cells are Windows-1252 and notes are UTF-8. This copy goes straight into a note, while the
    // unconverted cell is used below where WithFaxNumber builds a stored text that is converted as
    // a whole.
    const std::string number = row.Cells.size() > 1 ? Win1252ToUtf8(row.Cells[1]) : std::string();
    const std::string& job = row.JobFile;
    if (const TTelFaxServerManager::TKeptResult* found = KeptResultOf(row, facts)) {
        const TTelFaxServerManager::TKeptResult& kept = *found;
        const TFaxSendResult& r = kept.Result;
        const std::string reason = FaxWriteErrorReason(kept.WriteError);
        if (r.ErrorCode == 0) {
            // The shortest life is tested first: results only in memory, then those lost at
            // logout, then those lost at a reboot. When both UntilLogout and UntilReboot are set,
            // the logout text is shown.
            note.Text = UiText(!facts.KeptResultsOnDisk        ? kTxtHeldFaxSentInMemory
                               : facts.KeptResultsUntilLogout ? kTxtHeldFaxSentUntilLogout
                               : facts.KeptResultsUntilReboot ? kTxtHeldFaxSentUntilReboot
                                                              : kTxtHeldFaxSent,
                               {reason});
            note.SendNowRefusal = UiText(kTxtSendNowFaxSent, {number, job, reason});
        } else if (kept.Stopped) {
            // The attempt's result where the stop names it, the write error
            // apart; a stop no restart of the program keeps is not final.
            const std::string shownNumber = row.Cells.size() > 1 ? row.Cells[1] : std::string();
            const std::string attempt = Win1252ToUtf8(
                WithFaxNumber(texts.ResultText(static_cast<int16_t>(kept.AttemptResult)), shownNumber));
            note.Text = UiText(!facts.KeptResultsOnDisk        ? kTxtHeldFaxStoppedInMemory
                               : facts.KeptResultsUntilLogout ? kTxtHeldFaxStoppedUntilLogout
                               : facts.KeptResultsUntilReboot ? kTxtHeldFaxStoppedUntilReboot
                                                              : kTxtHeldFaxStopped,
                               {attempt, reason});
            note.SendNowRefusal = UiText(kTxtSendNowFaxStopped, {number, job, reason});
        } else {
            const std::string shownNumber = row.Cells.size() > 1 ? row.Cells[1] : std::string();
            const std::string result =
                Win1252ToUtf8(WithFaxNumber(texts.ResultText(static_cast<int16_t>(r.ErrorCode)), shownNumber));
            note.Text = UiText(facts.KeptResultsOnDisk ? kTxtHeldResultWaiting : kTxtHeldResultWaitingInMemory,
                               {result, reason});
            note.SendNowRefusal = UiText(kTxtSendNowResultWaiting, {number, result, job, reason});
        }
        return note;
    }
    // Being sent: its session says how it goes.
    if (row.Status == kRecipientSending) return note;
    std::vector<std::string> lines;
    // A modem that fails its set-up holds it, named as its notice names it
    // (the command it refused or left unanswered), whatever its record says:
    // the result or note that set-up left in it, or an older hold's note,
    // says no more than that.
    const bool modemHolds = row.Status == kRecipientPending && !facts.ModemFailureReason.empty();
    if (modemHolds)
        lines.push_back(UiText(kTxtHeldFaxNotDialled, {facts.ModemFailureReason, std::to_string(row.Attempts),
                                                       std::to_string(facts.DialAttempts)}));
    // Matches the modem's failure in either sign, as a record may hold it as a result or as a
    // note. With a ModemFailureCode of 12, both 12 and -12 match. The casts cut the code to the 16
    // bits LastError has, and 0 means no failure and matches nothing.
    const auto modemsOwn = [&](int32_t code) {
        return facts.ModemFailureCode != 0 && (code == static_cast<int16_t>(facts.ModemFailureCode) ||
                                               code == static_cast<int16_t>(-facts.ModemFailureCode));
    };
    // While the modem holds the row, a positive note or the modem's own code would repeat the line
    // above and is dropped. Another negative result, such as -7 beside a modem code of 12, is
    // still shown if an attempt was made.
    if (row.LastError != 0 && row.Status == kRecipientPending &&
        !(modemHolds && (row.LastError > 0 || modemsOwn(row.LastError)))) {
        const std::string shownNumber = row.Cells.size() > 1 ? row.Cells[1] : std::string();
        const std::string why = Win1252ToUtf8(WithFaxNumber(texts.ResultText(row.LastError), shownNumber));
        const std::vector<std::string> values = {why, std::to_string(row.Attempts), std::to_string(facts.DialAttempts)};
        // A positive note: the server holds it without dialling; a result: an attempt that failed.
        if (row.LastError > 0) lines.push_back(UiText(kTxtHeldFaxNotDialled, values));
        else if (row.Attempts > 0) lines.push_back(UiText(kTxtHeldFaxTriedBefore, values));
    }
    // Walked rather than looked up by key, because SameJobFile decides whether two names mean the
    // same job. The first match is enough.
    for (const auto& [waiting, writeError] : facts.JobsWaitingForRoom)
        if (SameJobFile(waiting, row.JobFile)) {
            lines.push_back(UiText(kTxtFaxJobWaitsForRoom, {job, FaxWriteErrorReason(writeError)}));
            break;
        }
    if (!facts.HeldReason.empty()) lines.push_back(facts.HeldReason);
    for (const std::string& line : lines) note.Text += (note.Text.empty() ? "" : "\n") + line;
    return note;
}

template <class T>
void RemoveRecords(std::vector<T>& log, std::vector<int32_t> indexes) {
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // From the highest position down, so that an erase never shifts a record still to be removed:
    // {3, 1, 3} becomes {1, 3}, and record 3 goes before record 1. Positions outside the log are
    // ignored.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        if (*it >= 0 && static_cast<size_t>(*it) < log.size()) log.erase(log.begin() + *it);
}
// The template's body is in this source file, so other files can link only against the types
// instantiated here. A new record type needs its own line.
template void RemoveRecords<TFaxLog>(std::vector<TFaxLog>&, std::vector<int32_t>);
template void RemoveRecords<TFaxLogRecu>(std::vector<TFaxLogRecu>&, std::vector<int32_t>);

bool IsDeletableFaxImage(const std::string& path, const std::vector<std::string>& folders) {
    if (path.empty()) return false;
    std::error_code ec;
    // symlink_status looks at the name itself, so a link is refused even when it leads to a fax
    // image.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status)) return false;
    // Links and ".." in the folder part are resolved on both sides before they are compared. The
    // comparison is for equality, so a file in a subfolder of an allowed folder is refused.
    const fs::path parent = fs::weakly_canonical(fs::absolute(path, ec).parent_path(), ec);
    if (ec) return false;
    bool inside = false;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        std::error_code fec;
        fs::path f = fs::weakly_canonical(fs::absolute(folder, fec), fec);
        // A trailing slash leaves an empty last part, and "/faxes/" would not equal the parent
        // "/faxes" without this.
        if (!f.has_filename()) f = f.parent_path();  // "dir/" names dir
        if (!fec && f == parent) inside = true;
    }
    if (!inside) return false;
    std::ifstream in(path, std::ios::binary);
    uint8_t header[6] = {};
    // A file shorter than the six signature bytes fails the read and is not deletable.
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    return IsFXISignature(header);
}

// Cuts the last four characters as the extension and joins by plain concatenation, so jobFolder
// must end in a slash: "/jobs/" and "/book/scan.fxi" give "/jobs/scan.fxj".
std::string ResendJobFileName(const std::string& jobFolder, const std::string& faxFile) {
    std::string name = FileNameOnly(faxFile);
    name = name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
    return jobFolder + name + ".fxj";
}

// Works in two passes: all the numbers are checked before the first job is written, so a bad
// number in the last row queues nothing. Errors in the second pass stop it midway, and Done tells
// which rows were queued by then. Positions outside the log are skipped in both.
TResendOutcome ResendRecords(const std::vector<TFaxLog>& log, const std::vector<int32_t>& indexes,
                             const std::string& jobFolder, TDateTime now) {
    TResendOutcome outcome;
    // A "+" is never dialled (a modem skips it and calls a national number of
    // someone else), nor is any other character the dial string drops: as a
    // send, the resend queues nothing and names the number.
    for (int32_t index : indexes) {
        if (index < 0 || static_cast<size_t>(index) >= log.size()) continue;
        const std::string& number = log[static_cast<size_t>(index)].FaxNumber;
        if (FaxNumberIsUndialable(number)) {
            outcome.Error = UiText(kTxtFaxNumberWithPlus, {Win1252ToUtf8(number)});
            return outcome;
        }
        if (!FaxNumberFitsJob(number)) {
            outcome.Error = UiText(kTxtFaxNumberLongerThanJob, {Win1252ToUtf8(number), std::to_string(kMaxFaxNumberText)});
            return outcome;
        }
    }
    TTelFaxClient client;
    for (int32_t index : indexes) {
        if (index < 0 || static_cast<size_t>(index) >= log.size()) continue;
        const TFaxLog& r = log[static_cast<size_t>(index)];
        // The record names its files as stored texts.
        const std::string faxFile = LocalPathOf(r.FaxFile);
        const std::string cover = r.Cover.empty() ? std::string() : LocalPathOf(r.Cover);
        const std::string job = ResendJobFileName(jobFolder, faxFile);
        // One client serves all the rows, so it is reset before each record's values are set.
        client.Reset();
        client.SetSender(r.Sender);
        client.SetPhoneNumber(r.FaxNumber);
        client.SetFaxFileName(faxFile);
        client.SetCoverFileName(cover);
        client.SetHeaderLine(r.Header);
        client.SetHeaderRecipient(r.Recipient);
        client.SetScheduledTime(now);
        client.SetJobFileName(job);
        try {
            // Tested anew for each row, since an earlier row may just have written this job. A
            // file already there is given only the recipient; otherwise the client writes a whole
            // job.
            if (FileExists(job)) {
                TTelFaxJobHandler::AppendRecipient(job, client.Recipient());
            } else {
                client.WriteClientJob();
            }
        } catch (const std::exception& e) {
            outcome.Error = e.what();
            break;
        }
        // Each job is reported once, with the cover of the first row that went into it.
        const bool known = std::any_of(outcome.JobCovers.begin(), outcome.JobCovers.end(),
                                       [&job](const auto& jc) { return jc.first == job; });
        if (!known) outcome.JobCovers.emplace_back(job, cover);
        ++outcome.Queued;
        outcome.Done.push_back(index);
    }
    return outcome;
}

// Changes the log in memory only; SaveSentFaxLog writes it. A record goes even when its image may
// not be deleted, and the result names only the images really removed.
std::vector<std::string> DeleteSentRecords(std::vector<TFaxLog>& log, const std::vector<int32_t>& indexes,
                                           const std::vector<std::string>& namedElsewhere,
                                           const std::vector<std::string>& folders) {
    // The names are collected before the records go, as the positions mean nothing afterwards.
    std::vector<std::string> candidates;
    for (int32_t i : indexes)
        if (i >= 0 && static_cast<size_t>(i) < log.size()) candidates.push_back(log[static_cast<size_t>(i)].FaxFile);
    RemoveRecords(log, indexes);
    std::vector<std::string> deleted;
    for (const std::string& file : candidates) {
        // Asked of the log after the removal, so only the remaining records protect an image. When
        // two removed records name the same file, the first turn deletes it and the second finds
        // nothing there, so it is returned once.
        const bool stillNamed =
            std::any_of(log.begin(), log.end(), [&file](const TFaxLog& r) { return r.FaxFile == file; }) ||
            std::find(namedElsewhere.begin(), namedElsewhere.end(), file) != namedElsewhere.end();
        const std::string path = LocalPathOf(file);
        if (stillNamed || !IsDeletableFaxImage(path, folders)) continue;
        std::error_code ec;
        if (fs::remove(path, ec)) deleted.push_back(path);
    }
    return deleted;
}

// Works as DeleteSentRecords does, but only the remaining received records can keep an image.
std::vector<std::string> DeleteReceivedRecords(std::vector<TFaxLogRecu>& log, const std::vector<int32_t>& indexes,
                                               const std::vector<std::string>& folders) {
    std::vector<std::string> candidates;
    for (int32_t i : indexes)
        if (i >= 0 && static_cast<size_t>(i) < log.size()) candidates.push_back(log[static_cast<size_t>(i)].FaxFile);
    RemoveRecords(log, indexes);
    std::vector<std::string> deleted;
    for (const std::string& file : candidates) {
        const bool stillNamed =
            std::any_of(log.begin(), log.end(), [&file](const TFaxLogRecu& r) { return r.FaxFile == file; });
        const std::string path = LocalPathOf(file);
        if (stillNamed || !IsDeletableFaxImage(path, folders)) continue;
        std::error_code ec;
        if (fs::remove(path, ec)) deleted.push_back(path);
    }
    return deleted;
}

// The whole log is encoded in memory before the file is touched. An empty log writes an empty
// file.
void SaveSentFaxLog(const std::string& fileName, const std::vector<TFaxLog>& log) {
    std::string data;
    for (const TFaxLog& r : log) data += EncodeFaxLog(r);
    WriteFileAtomically(fileName, data);
}

void SaveReceivedFaxLog(const std::string& fileName, const std::vector<TFaxLogRecu>& log) {
    std::string data;
    for (const TFaxLogRecu& r : log) data += EncodeFaxLogRecu(r);
    // Taken only for the write. ListUnlistedReceivedFaxes holds the same lock over its second read
    // and its append, so this rewrite cannot fall between them.
    const std::lock_guard lock(ReceivedFaxLogLock());
    WriteFileAtomically(fileName, data);
}

std::vector<std::string> DeleteFinishedJobs(const std::string& jobFolder) {
    std::vector<std::string> deleted;
    for (const std::string& job : JobFiles(jobFolder)) {
        TFaxJobHeaderRec header;
        std::vector<TFaxRecipientRec> recipients;
        try {
            TTelFaxJobHandler::ReadJobFile(job, header, recipients);
        } catch (const std::exception&) {
            continue;
        }
        // all_of is true for an empty list, so a readable job without recipients counts as
        // finished too.
        const bool allDone = std::all_of(recipients.begin(), recipients.end(),
                                         [](const TFaxRecipientRec& r) { return r.Status == kRecipientDone; });
        std::error_code ec;
        if (allDone && fs::remove(job, ec)) deleted.push_back(job);
    }
    return deleted;
}

} // namespace vl

namespace vl {

// Only the ending ".png" is cut, in any case of letters. Page 1 keeps the name as the caller
// spelled it: "Scan.PNG" stays as it is, and page 2 becomes "Scan2.png".
std::string ExportPageFileName(const std::string& fileName, int page) {
    std::string base = fileName;
    if (base.size() >= 4) {
        std::string ext = base.substr(base.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".png") base.resize(base.size() - 4);
    }
    // Equal sizes mean that no ending was cut, so it is added: "scan" gives "scan.png". Page
    // numbers below 1 are treated as page 1.
    if (page <= 1) return base.size() == fileName.size() ? fileName + ".png" : fileName;
    return base + std::to_string(page) + ".png";
}

} // namespace vl
