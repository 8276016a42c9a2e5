// The faxes manager's pages and commands on real fax logs and job files in a
// private folder.
#include "faxdesk/FaxesManagerModel.h"

#include "comm/ResultCodes.h"
#include "core/FileIO.h"
#include "core/Language.h"
#include "core/TempDir.h"
#include "fax/FaxImage.h"
#include "fax/FaxSessionFiles.h"
#include "fax/TelFaxJobHandler.h"

#include "TestFaxes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vl;

namespace {

TFaxManagerTexts Texts() {
    return {[](int16_t code) { return "R" + std::to_string(code); },
            [](TDateTime t) { return "D" + std::to_string(static_cast<int>(t)); },
            [](TDateTime) { return std::string("T"); }};
}

TFaxLog Log(const std::string& number, int16_t result, const std::string& file = "/b/F_1.fxi") {
    TFaxLog r;
    r.Sender = "Clients";
    r.FaxNumber = number;
    r.Recipient = "To " + number;
    r.FaxFile = file;
    r.Cover = "/c/cover.txt";
    r.Header = "ACME";
    r.Result = result;
    r.SentAt = 46370;
    return r;
}

std::vector<std::string> Indexes(const std::vector<TFaxManagerRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.Cells.back());
    return out;
}

TEST(FaxesManagerPages, TheFaxLogSplitsIntoSentAndErrorsWithTheRecordsPositions) {
    const std::vector<TFaxLog> log = {Log("1", 0), Log("2", -8064), Log("3", 0)};
    const auto sent = SentPageRows(log, false, Texts());
    const auto errors = SentPageRows(log, true, Texts());
    EXPECT_EQ(Indexes(sent), (std::vector<std::string>{"0", "2"}));
    EXPECT_EQ(Indexes(errors), (std::vector<std::string>{"1"}));
    EXPECT_EQ(errors[0].Cells, (std::vector<std::string>{"Clients", "2", "To 2", "F_1.fxi", "cover.txt", "ACME",
                                                         "R-8064", "D46370", "T", "1"}));
    EXPECT_EQ(errors[0].FaxFile, "/b/F_1.fxi");

    std::vector<TFaxLog> removed = log;
    RemoveRecords(removed, {1});
    EXPECT_EQ(Indexes(SentPageRows(removed, false, Texts())), (std::vector<std::string>{"0", "1"}));

    std::vector<TFaxLogRecu> received = {{"REMOTE", "/in/FAX00001.fxi", 46371}};
    EXPECT_EQ(ReceivedPageRows(received, Texts())[0].Cells,
              (std::vector<std::string>{"REMOTE", "FAX00001.fxi", "D46371", "T", "", "0"}));
}

// A fax held by a modem that fails its set-up says on its On hold row what
// the modem's notice says (the command it refused or left unanswered), with
// the attempts made, whatever its record holds of that set-up: the send's
// own set-up's result, or the note a later look wrote, or an older hold's
// note. An earlier attempt's result of another kind is still said; once the
// modem works again the record speaks for itself.
TEST(FaxesManagerPages, ARowHeldByTheModemsSetUpNamesTheCommandAsItsNoticeDoes) {
    const std::string reason = UiText(kTxtModemSilentCommand, {"COM7 (/dev/ttyS6)", "ATE0Q0V1X4S0=0S2=43"});
    TOnHoldFacts failing;
    failing.ModemFailureCode = kErrFaxInitError;
    failing.ModemFailureReason = reason;
    const auto held = [&](const char* attempts) { return UiText(kTxtHeldFaxNotDialled, {reason, attempts, "3"}); };
    const struct Case {
        const char* name;
        int16_t lastError;
        uint8_t attempts;
        TOnHoldFacts facts;
        std::string text;
    } cases[] = {
        {"noted by a look while it fails", static_cast<int16_t>(-kErrFaxInitError), 0, failing, held("0")},
        {"the send's own set-up failed", static_cast<int16_t>(kErrFaxInitError), 0, failing, held("0")},
        {"held for the port before", static_cast<int16_t>(-kErrCommNotOpen), 0, failing, held("0")},
        {"busy before", static_cast<int16_t>(kErrFaxBusy), 1, failing,
         held("1") + "\n" + UiText(kTxtHeldFaxTriedBefore, {"R-8064", "1", "3"})},
        {"the modem works again", static_cast<int16_t>(kErrFaxInitError), 1, {},
         UiText(kTxtHeldFaxTriedBefore, {"R-8063", "1", "3"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFaxManagerRow row;
        row.Cells = {"F_1.fxi", "100"};
        row.Index = 0;
        row.JobFile = "/jobs/F_1.fxj";
        row.Status = kRecipientPending;
        row.Attempts = c.attempts;
        row.LastError = c.lastError;
        EXPECT_EQ(OnHoldRowNote(row, c.facts, Texts()).Text, c.text);
    }
}

TEST(FaxesManagerPages, ExportNamesFollowThePageNumber) {
    const struct {
        const char* file;
        int page;
        const char* want;
    } cases[] = {{"/x/scan.png", 1, "/x/scan.png"}, {"/x/scan.png", 2, "/x/scan2.png"},
                 {"/x/scan.png", 3, "/x/scan3.png"}, {"/x/Scan.PNG", 2, "/x/Scan2.png"},
                 {"/x/scan", 1, "/x/scan.png"},       {"/x/scan", 2, "/x/scan2.png"},
                 {"/x/a.b", 2, "/x/a.b2.png"}};
    for (const auto& c : cases) EXPECT_EQ(ExportPageFileName(c.file, c.page), c.want) << c.file << " " << c.page;
}

class FaxesManagerFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(jobs);
        std::filesystem::create_directories(book);
        std::filesystem::create_directories(elsewhere);
        ASSERT_EQ(test::WriteBandedFax(image, {40, 40}, {1, 2}, true), 0);
    }
    TFaxRecipientRec Recipient(const std::string& number) {
        TFaxRecipientRec r;
        r.PhoneNumber = number;
        r.HeaderRecipient = "To " + number;
        r.SendTime = 46370.5;
        return r;
    }
    test::TempDir home;
    std::string jobs = home.File("jobs") + "/";
    std::string book = home.File("book") + "/";
    std::string elsewhere = home.File("elsewhere") + "/";
    std::string image = home.File("book/F_1.fxi");
};

// A received fax shows its pages as its file holds them, and "in part" with
// why when its call was cut short; the received-fax log's bytes say nothing
// of it (the fax's file does), so a log written before reads as it did.
TEST_F(FaxesManagerFiles, AReceivedFaxCutShortShowsItsPagesInPartAndWhy) {
    const std::string whole = book + "FAX00001.fxi", cut = book + "FAX00002.fxi", full = book + "FAX00003.fxi",
                      odd = book + "FAX00004.fxi", gone = book + "FAX00005.fxi", maybe = book + "FAX00006.fxi",
                      cutShort = book + "FAX00007.fxi";
    ASSERT_EQ(test::WriteBandedFax(whole, {40, 40, 40}, {1, 2, 3}, true), 0);
    for (const std::string& f : {cut, full, odd, maybe, cutShort}) ASSERT_EQ(test::WriteBandedFax(f, {40}, {1}, true), 0);
    const std::string before = ReadWholeFile(cut);
    ASSERT_EQ(MarkFaxFileInPart(cut, TFaxInPart::FarHungUp), 0);
    ASSERT_EQ(MarkFaxFileInPart(full, TFaxInPart::DiskFilled), 0);
    ASSERT_EQ(MarkFaxFileInPart(maybe, TFaxInPart::PageMayBeMissing), 0);
    ASSERT_EQ(MarkFaxFileInPart(cutShort, TFaxInPart::PageCutShort), 0);
    // Only the header's byte 31 tells it: the pages read as before.
    const std::string after = ReadWholeFile(cut);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        if (i == 31) continue;
        ASSERT_EQ(after[i], before[i]) << i;
    }
    EXPECT_EQ(after[31], 1);
    // A value a later version may write: in part, for a reason not named.
    std::string bytes = ReadWholeFile(odd);
    bytes[31] = 10;
    WriteFileAtomically(odd, bytes);

    const std::vector<TFaxLogRecu> log = {{"ONE", whole, 46371}, {"TWO", cut, 46372}, {"THREE", full, 46373},
                                          {"FOUR", odd, 46374},  {"FIVE", gone, 46375}, {"SIX", maybe, 46376},
                                          {"SEVEN", cutShort, 46377}};
    const std::string encoded = [&] {
        std::string out;
        for (const TFaxLogRecu& r : log) out += EncodeFaxLogRecu(r);
        return out;
    }();
    SaveReceivedFaxLog(book + "rfax.log", log);
    EXPECT_EQ(ReadWholeFile(book + "rfax.log"), encoded);
    const std::vector<TFaxManagerRow> rows = ReceivedPageRows(ReadReceivedFaxLog(book + "rfax.log"), Texts());
    ASSERT_EQ(rows.size(), log.size());
    const struct {
        const char* pages;
        std::string note;
    } want[] = {
        {"3", ""},
        {"1, in part", "This fax came in part: the sending machine hung up before the rest."},
        {"1, in part", "This fax came in part: the disk filled before the rest."},
        {"1, in part", "This fax came in part: the call ended before the rest."},
        {"", ""},  // its file gone: nothing to say of its pages
        // A page missed on the line, and the receiver could not tell whether it came again.
        {"1, in part", "This fax came in part: a page lost on the line may not have been sent again."},
        // A page whose data ended before its end each time it came, kept so.
        {"1, in part", "This fax came in part: a page the line cut short each time it was sent was kept as it came."},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(log[i].Sender);
        ASSERT_EQ(rows[i].Cells.size(), 6u);
        EXPECT_EQ(rows[i].Cells[4], want[i].pages);
        EXPECT_EQ(rows[i].Note, want[i].note);
        EXPECT_EQ(rows[i].Cells.back(), std::to_string(i));
    }

    // The mark is the receive's: a document joined from such a fax to be
    // sent is whole, and clearing the mark makes the fax whole again.
    ASSERT_EQ(JoinFaxFiles(book + "joined.fxi", {cut, whole}), 0);
    FaxFileHeader header;
    ASSERT_EQ(ReadFaxFileHeader(book + "joined.fxi", header), 0);
    EXPECT_EQ(header.PageCount, 4);
    EXPECT_EQ(header.InPart(), TFaxInPart::Whole);
    ASSERT_EQ(MarkFaxFileInPart(cut, TFaxInPart::Whole), 0);
    EXPECT_EQ(ReadWholeFile(cut), before);
    // No fax image, nothing marked.
    const std::string note = "not a fax, not a fax, not a fax, not a fax, not a fax, not a fax.";
    WriteFileAtomically(book + "note.txt", note);
    EXPECT_NE(MarkFaxFileInPart(book + "note.txt", TFaxInPart::FarHungUp), 0);
    EXPECT_EQ(ReadWholeFile(book + "note.txt"), note);
}

// Received faxes that no record lists, found in their folder from their own
// files as the receiver wrote them: one the program's kill cut off in its
// second page (listed with its first page, in part, its receive
// interrupted), one closed whole whose record was never written (listed
// whole). Not listed: a file the kill left without a page, one a record lists
// (by another spelling of its name: its file still marked is named to be
// cleared), one whose record was written, one of a call under way, a fax
// image that no receive wrote, and a link to a fax.
TEST_F(FaxesManagerFiles, AReceivedFaxNoRecordListsIsFoundFromItsOwnFile) {
    const std::string data(5000, '\x5A');
    // The receiver's file: whole pages, then part of one more; closed or not
    // (a kill: nothing more is written).
    const auto receive = [&](const std::string& file, const std::string& caller, int pages, bool partPage, bool close) {
        TFaxReceiveFile f;
        ASSERT_EQ(f.Create(file, caller), 0);
        for (int p = 0; p < pages; ++p) {
            ASSERT_EQ(f.StartPage(true, false), 0);
            ASSERT_EQ(f.AddData(data), 0);
            ASSERT_EQ(f.FinishPage(caller), 0);
        }
        if (partPage) {
            ASSERT_EQ(f.StartPage(true, false), 0);
            ASSERT_EQ(f.AddData(data), 0);
        }
        if (close) {
            ASSERT_EQ(f.Close(caller), 0);
        }
    };
    const std::string cutOff = book + "FAX00001.fxi", unrecorded = book + "FAX00002.fxi", empty = book + "FAX00003.fxi",
                      listed = book + "FAX00004.fxi", recorded = book + "FAX00005.fxi", underWay = book + "FAX00006.fxi";
    receive(cutOff, "CALLER A", 1, true, false);
    receive(unrecorded, "CALLER B", 2, false, true);
    receive(empty, "CALLER C", 0, false, false);
    receive(listed, "CALLER D", 1, false, true);
    receive(recorded, "CALLER E", 1, false, true);
    receive(underWay, "CALLER F", 1, true, false);
    std::filesystem::create_symlink(cutOff, book + "link.fxi");
    // The file says so in its header alone: byte 31 until it is closed, byte
    // 38 until its record is written.
    FaxFileHeader header;
    ASSERT_EQ(ReadFaxFileHeader(cutOff, header), 0);
    EXPECT_EQ(header.PageCount, 1);
    EXPECT_EQ(header.InPart(), TFaxInPart::Interrupted);
    EXPECT_EQ(header.Unrecorded, 1);
    ASSERT_EQ(ReadFaxFileHeader(unrecorded, header), 0);
    EXPECT_EQ(header.InPart(), TFaxInPart::Whole);
    EXPECT_EQ(header.Unrecorded, 1);
    const std::string before = ReadWholeFile(recorded);
    ASSERT_EQ(MarkFaxFileRecorded(recorded), 0);
    const std::string after = ReadWholeFile(recorded);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], i == 38 ? '\0' : before[i]) << i;
    // A file without the mark is left as it is.
    const std::string sent = ReadWholeFile(image);
    ASSERT_EQ(MarkFaxFileRecorded(image), 0);
    EXPECT_EQ(ReadWholeFile(image), sent);

    const std::vector<TFaxLogRecu> log = {{"CALLER D", home.File("book/../book/FAX00004.fxi"), 46371},
                                          {"CALLER E", recorded, 46372}};
    const TDateTime now = Now();
    const TUnlistedFaxes found = FindUnlistedReceivedFaxes(book, log, {underWay});
    ASSERT_EQ(found.Records.size(), 2u);
    EXPECT_EQ(found.Records[0].Sender, "CALLER A");
    EXPECT_EQ(found.Records[0].FaxFile, cutOff);
    EXPECT_EQ(found.Records[1].Sender, "CALLER B");
    EXPECT_EQ(found.Records[1].FaxFile, unrecorded);
    for (const TFaxLogRecu& r : found.Records) EXPECT_NEAR(r.ReceivedAt, now, 120.0 / 86400) << r.FaxFile;
    EXPECT_EQ(found.Listed, std::vector<std::string>{listed});

    const std::vector<TFaxManagerRow> rows = ReceivedPageRows(found.Records, Texts());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Cells[4], "1, in part");
    EXPECT_EQ(rows[0].Note, "This fax came in part: the receive was interrupted when the program stopped.");
    EXPECT_EQ(rows[1].Cells[4], "2");
    EXPECT_EQ(rows[1].Note, "");
}

// The book's folder is one others may write: what is put there in a received
// fax's place is never waited on, never listed unless it is the user's own
// file holding the pages it counts, and never written when other names link
// to it. A file a stop left without a page goes; one a receive holds stays.
TEST_F(FaxesManagerFiles, OnlyTheUsersOwnWholeFaxFilesOfTheFolderAreListed) {
    // A received fax's file as a header and pages of data (lengths), byte 38 set.
    const auto plant = [](const std::string& file, const std::string& caller, uint16_t count,
                          const std::vector<uint32_t>& pages, uint32_t pageOfs = kFaxFirstPageOfs) {
        FaxFileHeader h = FaxFileHeader::Fresh();
        h.SetStationID(caller);
        h.FDateTime = DosDateTimeNow();
        h.PageCount = count;
        h.PageOfs = pageOfs;
        h.Unrecorded = 1;
        const auto hb = h.ToBytes();
        std::string bytes(hb.begin(), hb.end());
        for (const uint32_t length : pages) {
            FaxPageHeader p;
            p.ImgLength = length;
            const auto pb = p.ToBytes();
            bytes.append(pb.begin(), pb.end());
            bytes.append(std::min<uint32_t>(length, 4000), '\x5A');
        }
        WriteFileAtomically(file, bytes);
    };
    const std::string own = book + "FAX00001.fxi", foreign = book + "FAX00002.fxi", short1 = book + "FAX00003.fxi",
                      past = book + "FAX00004.fxi", linked = book + "FAX00005.fxi", outside = elsewhere + "mine.fxi",
                      sparse = book + "FAX00006.fxi", fifo = book + "FAX00007.fxi", empty = book + "FAX00008.fxi",
                      held = book + "FAX00009.fxi", markup = book + "FAX00010.fxi";
    plant(own, "CALLER A", 2, {3000, 3000});
    plant(foreign, "PLANTED", 1, {3000});
    ASSERT_EQ(::geteuid(), 0u) << "another owner's file needs root to make";
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    plant(short1, "PLANTED", 65535, {3000});       // 65,535 pages counted, one there
    plant(past, "PLANTED", 1, {3000}, 1u << 30);   // its page beyond the file's end
    plant(outside, "MINE", 1, {3000});             // a file outside, linked in
    ASSERT_EQ(::link(outside.c_str(), linked.c_str()), 0);
    {
        // A 3 GB sparse file: one page as long as the file.
        plant(sparse, "PLANTED", 1, {3000000000u});
        ASSERT_EQ(::truncate(sparse.c_str(), 3000000100LL), 0);
    }
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    plant(markup, "<b>BIG</b>", 1, {3000});
    // The receiver's own: one a stop left before its first page ended, and one a receive holds now.
    {
        TFaxReceiveFile f;
        ASSERT_EQ(f.Create(empty, "CALLER E"), 0);
        ASSERT_EQ(f.StartPage(true, false), 0);
        ASSERT_EQ(f.AddData(std::string(5000, 'x')), 0);
    }
    TFaxReceiveFile under;
    ASSERT_EQ(under.Create(held, "CALLER H"), 0);
    ASSERT_EQ(under.StartPage(true, false), 0);

    // Never waits on the FIFO: the look runs with a guard that feeds it should it hang.
    const auto guarded = [&](const std::function<void()>& run) {
        auto done = std::async(std::launch::async, run);
        if (done.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
            ADD_FAILURE() << "hung on the FIFO";
            const int unblock = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            done.wait();
            ::close(unblock);
        }
    };
    TUnlistedListing listing;
    guarded([&] { listing = ListUnlistedReceivedFaxes(book, book + "rfax.log"); });
    ASSERT_FALSE(listing.LogUnreadable);
    EXPECT_FALSE(listing.Error);
    std::vector<std::string> written;
    for (const TFaxLogRecu& r : listing.Written) written.push_back(r.FaxFile);
    EXPECT_EQ(written, (std::vector<std::string>{own, markup}));
    EXPECT_EQ(listing.Written.back().Sender, "<b>BIG</b>");  // the caller's bytes, as they are
    const std::vector<std::pair<std::string, TUnlistedRefusal>> refused = {
        {foreign, TUnlistedRefusal::NotOwn},
        {short1, TUnlistedRefusal::PagesNotThere},
        {past, TUnlistedRefusal::PagesNotThere},
        {linked, TUnlistedRefusal::Linked},
        {sparse, TUnlistedRefusal::PagesNotThere},
    };
    EXPECT_EQ(listing.Found.Refused, refused);
    // The file without a page is gone; the one a receive holds stays.
    EXPECT_EQ(listing.Removed, std::vector<std::string>{empty});
    EXPECT_FALSE(std::filesystem::exists(empty));
    EXPECT_TRUE(std::filesystem::exists(held));
    // Written in one go, and their files say so; the linked file outside is untouched.
    EXPECT_EQ(ReadReceivedFaxLog(book + "rfax.log").size(), 2u);
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(own, h), 0);
    EXPECT_EQ(h.Unrecorded, 0);
    ASSERT_EQ(ReadFaxFileHeader(outside, h), 0);
    EXPECT_EQ(h.Unrecorded, 1);
    EXPECT_NE(MarkFaxFileRecorded(linked), 0);
    EXPECT_NE(MarkFaxFileInPart(linked, TFaxInPart::FarHungUp), 0);
    ASSERT_EQ(ReadFaxFileHeader(outside, h), 0);
    EXPECT_EQ(h.Unrecorded, 1);
    EXPECT_EQ(h.InPart(), TFaxInPart::Whole);
    // A second look lists nothing more.
    guarded([&] { listing = ListUnlistedReceivedFaxes(book, book + "rfax.log"); });
    EXPECT_TRUE(listing.Written.empty());

    // The Received page: a FIFO put in a listed fax's place, another's file
    // and a file that lacks pages it counts, all at once, never waited on.
    ASSERT_EQ(::rename(fifo.c_str(), own.c_str()), 0);
    std::vector<TFaxManagerRow> rows;
    guarded([&] {
        rows = ReceivedPageRows({{"A", own, 46371}, {"B", foreign, 46372}, {"C", short1, 46373}, {"D", markup, 46374}},
                                Texts());
    });
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].Cells[4], "");
    EXPECT_EQ(rows[1].Cells[4], "");
    EXPECT_EQ(rows[2].Cells[4], "1, in part");
    EXPECT_EQ(rows[2].Note, "This fax came in part: its file holds 1 of the 65535 pages its header counts.");
    EXPECT_EQ(rows[3].Cells[4], "1");
    // A receive never writes into what is put in its file's place.
    TFaxReceiveFile again;
    EXPECT_EQ(again.Create(linked, "X"), kErrAccessDenied);
    EXPECT_EQ(again.Create(own, "X"), kErrAccessDenied);  // the FIFO
    ASSERT_EQ(ReadFaxFileHeader(outside, h), 0);
    EXPECT_EQ(h.PageCount, 1);
}

TEST_F(FaxesManagerFiles, OnHoldListsEveryRecipientNotDoneWhateverNextRecipientSays) {
    const std::string job = jobs + "F_1.fxj";
    TTelFaxJobHandler::CreateJobFile(image, "", "", "Clients", job, Recipient("100"));
    TTelFaxJobHandler::AppendRecipient(job, Recipient("101"));
    TTelFaxJobHandler::AppendRecipient(job, Recipient("102"));
    TTelFaxJobHandler::SetRecipientStatus(job, 1, kRecipientDone);
    // The header's hint points past the first recipient (rescheduled since).
    std::string bytes = ReadWholeFile(job);
    bytes[76] = 2;
    WriteFileAtomically(job, bytes);
    WriteFileAtomically(jobs + "broken.fxj", "not a job");
    std::vector<std::pair<std::string, std::string>> errors;
    const auto rows = OnHoldPageRows(jobs, Texts(), &errors);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Cells, (std::vector<std::string>{"Clients", "100", "To 100", "D46370", "T", job, "0"}));
    EXPECT_EQ(rows[1].Cells[6], "2");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, jobs + "broken.fxj");
    EXPECT_FALSE(errors[0].second.empty());

    // Stop the two pending ones: the job is deleted, the damaged file is left.
    TTelFaxJobHandler::CancelJobRecipient(job, 0);
    EXPECT_TRUE(DeleteFinishedJobs(jobs).empty());
    TTelFaxJobHandler::CancelJobRecipient(job, 2);
    EXPECT_EQ(DeleteFinishedJobs(jobs), std::vector<std::string>{job});
    EXPECT_FALSE(FileExists(job));
    EXPECT_TRUE(FileExists(jobs + "broken.fxj"));
}

// Each On hold row says why it waits. A recipient whose send result the fax
// server keeps (not yet written into its job) shows that result, whatever its
// status on file, and Send now refuses it; a job that waits for room says so
// with the write error; a pending recipient also says why every fax is held.
TEST_F(FaxesManagerFiles, OnHoldRowsSayWhyTheyWaitAndKeptResultsRefuseSendNow) {
    const std::string job = jobs + "F_1.fxj";
    TTelFaxJobHandler::CreateJobFile(image, "", "", "Clients", job, Recipient("100"));
    TTelFaxJobHandler::AppendRecipient(job, Recipient("101"));
    const std::string other = elsewhere + "F_1.fxj";  // the same name in another folder
    std::filesystem::copy_file(job, other);
    // A stop's attempt: the result of the attempt it took the place of.
    auto kept = [](const std::string& file, int32_t num, int32_t code, int32_t writeError, bool stopped = false,
                   int32_t attempt = 0) {
        TTelFaxServerManager::TKeptResult k;
        k.Result.JobFile = file;
        k.Result.RecipientNum = num;
        k.Result.ErrorCode = code;
        k.Result.Final = stopped;
        k.WriteError = writeError;
        k.Stopped = stopped;
        k.AttemptResult = stopped ? attempt : code;
        return k;
    };
    // The write errors are a file's (errno values), worded as such: never
    // as the modem port's "Access denied".
    const std::string readOnly = UiText(kTxtFileSystemReadOnly);
    const std::string full = UiText(kTxtDiskFull);
    const std::string noRight = UiText(kTxtFilePermissionDenied);
    const std::string inUse = UiText(kTxtFaxJobInUse);
    const struct Case {
        const char* name;
        uint8_t status;
        TOnHoldFacts facts;
        std::string text, refusal;
    } cases[] = {
        {"nothing known", kRecipientPending, {}, "", ""},
        {"held for the modem", kRecipientPending, {"No modem", {}, {}, true}, "No modem", ""},
        {"job waits for room", kRecipientPending, {"No modem", {{job, ENOSPC}}, {}, true},
         UiText(kTxtFaxJobWaitsForRoom, {job, full}) + "\nNo modem", ""},
        {"job waits, read-only", kRecipientPending, {"", {{jobs + "./F_1.fxj", EROFS}}, {}, true},
         UiText(kTxtFaxJobWaitsForRoom, {job, readOnly}), ""},
        {"another folder's job waits", kRecipientPending, {"", {{other, ENOSPC}}, {}, true}, "", ""},
        {"being sent", kRecipientSending, {"No modem", {{job, ENOSPC}}, {}, true}, "", ""},
        {"sent, record on disk", kRecipientSending, {"No modem", {{job, ENOSPC}}, {kept(job, 0, 0, ENOSPC)}, true},
         UiText(kTxtHeldFaxSent, {full}), UiText(kTxtSendNowFaxSent, {"100", job, full})},
        {"sent, no right to write the job", kRecipientSending, {"", {}, {kept(job, 0, 0, EACCES)}, true},
         UiText(kTxtHeldFaxSent, {noRight}), UiText(kTxtSendNowFaxSent, {"100", job, noRight})},
        {"sent, record in memory", kRecipientSending, {"", {}, {kept(jobs + "./F_1.fxj", 0, 0, EROFS)}, false},
         UiText(kTxtHeldFaxSentInMemory, {readOnly}), UiText(kTxtSendNowFaxSent, {"100", job, readOnly})},
        {"sent, record in the runtime folder in /tmp", kRecipientSending,
         {"", {}, {kept(job, 0, 0, ENOSPC)}, true, true},
         UiText(kTxtHeldFaxSentUntilReboot, {full}), UiText(kTxtSendNowFaxSent, {"100", job, full})},
        {"sent, record in the session's runtime folder", kRecipientSending,
         {"", {}, {kept(job, 0, 0, ENOSPC)}, true, true, true},
         UiText(kTxtHeldFaxSentUntilLogout, {full}), UiText(kTxtSendNowFaxSent, {"100", job, full})},
        {"failed attempt kept, job locked", kRecipientPending, {"No modem", {}, {kept(job, 0, -8064, 0)}, true},
         UiText(kTxtHeldResultWaiting, {"R-8064", inUse}),
         UiText(kTxtSendNowResultWaiting, {"100", "R-8064", job, inUse})},
        {"failed attempt kept in memory, job locked", kRecipientSending, {"", {}, {kept(job, 0, -8064, 0)}, false},
         UiText(kTxtHeldResultWaitingInMemory, {"R-8064", inUse}),
         UiText(kTxtSendNowResultWaiting, {"100", "R-8064", job, inUse})},
        // The stopped attempt's result where the stop names it, the write
        // error apart; final only when a restart of the program keeps it.
        {"stopped, its stop kept", kRecipientSending, {"", {}, {kept(job, 0, -6005, EROFS, true, -8064)}, true},
         UiText(kTxtHeldFaxStopped, {"R-8064", readOnly}), UiText(kTxtSendNowFaxStopped, {"100", job, readOnly})},
        {"stopped, its stop kept in memory", kRecipientSending,
         {"", {}, {kept(job, 0, -6005, EROFS, true, -8064)}, false},
         UiText(kTxtHeldFaxStoppedInMemory, {"R-8064", readOnly}), UiText(kTxtSendNowFaxStopped, {"100", job, readOnly})},
        {"stopped, its stop in the runtime folder in /tmp", kRecipientSending,
         {"", {}, {kept(job, 0, -6005, ENOSPC, true, -8074)}, true, true},
         UiText(kTxtHeldFaxStoppedUntilReboot, {"R-8074", full}), UiText(kTxtSendNowFaxStopped, {"100", job, full})},
        {"stopped, its stop in the session's runtime folder", kRecipientSending,
         {"", {}, {kept(job, 0, -6005, ENOSPC, true, -8074)}, true, true, true},
         UiText(kTxtHeldFaxStoppedUntilLogout, {"R-8074", full}), UiText(kTxtSendNowFaxStopped, {"100", job, full})},
        {"stopped by an earlier run: the stop's own result", kRecipientSending,
         {"", {}, {kept(job, 0, -6005, EROFS, true, -6005)}, true},
         UiText(kTxtHeldFaxStopped, {"R-6005", readOnly}), UiText(kTxtSendNowFaxStopped, {"100", job, readOnly})},
        {"kept for another recipient", kRecipientPending, {"No modem", {}, {kept(job, 1, 0, ENOSPC)}, true},
         "No modem", ""},
        {"kept for another folder's job", kRecipientPending, {"", {}, {kept(other, 0, 0, ENOSPC)}, true}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTelFaxJobHandler::SetRecipientStatus(job, 0, c.status);
        const auto rows = OnHoldPageRows(jobs, Texts());
        ASSERT_EQ(rows.size(), 2u);
        ASSERT_EQ(rows[0].Status, c.status);
        const TOnHoldNote note = OnHoldRowNote(rows[0], c.facts, Texts());
        EXPECT_EQ(note.Text, c.text);
        EXPECT_EQ(note.SendNowRefusal, c.refusal);
    }
}

TEST_F(FaxesManagerFiles, OnlyFaxImagesInTheManagersOwnFoldersAreDeleted) {
    const std::vector<std::string> own = {book};
    const std::string outside = elsewhere + "F_2.fxi";
    std::filesystem::copy_file(image, outside);
    WriteFileAtomically(book + "notes.txt", "keep me");
    std::filesystem::create_directories(book + "sub");
    std::filesystem::copy_file(image, book + "sub/F_3.fxi");
    std::filesystem::create_symlink(outside, book + "link.fxi");
    const struct {
        std::string path;
        bool ok;
    } cases[] = {{image, true},
                 {outside, false},
                 {book + "notes.txt", false},
                 {book + "sub/F_3.fxi", false},
                 {book + "link.fxi", false},
                 {book + "missing.fxi", false},
                 {book + "sub/../../elsewhere/F_2.fxi", false},
                 {"", false}};
    for (const auto& c : cases) EXPECT_EQ(IsDeletableFaxImage(c.path, own), c.ok) << c.path;

    std::vector<TFaxLog> log = {Log("1", 0, image), Log("2", 0, image), Log("3", -8064, outside)};
    // Another record still names the image: it stays.
    EXPECT_TRUE(DeleteSentRecords(log, {0}, {}, own).empty());
    EXPECT_TRUE(FileExists(image));
    // The history still names it: it stays.
    EXPECT_TRUE(DeleteSentRecords(log, {0}, {image}, own).empty());
    EXPECT_TRUE(FileExists(image));
    ASSERT_EQ(log.size(), 1u);
    // A path outside the book's folder is never deleted, whatever the log says.
    EXPECT_TRUE(DeleteSentRecords(log, {0}, {}, own).empty());
    EXPECT_TRUE(FileExists(outside));
    EXPECT_TRUE(log.empty());

    std::vector<TFaxLogRecu> received = {{"A", image, 1}, {"B", book + "notes.txt", 2}};
    EXPECT_EQ(DeleteReceivedRecords(received, {1, 0}, own), std::vector<std::string>{image});
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(FileExists(book + "notes.txt"));
}

TEST_F(FaxesManagerFiles, ResendWritesOneJobPerFaxAndStopsAtTheFirstFailure) {
    const std::vector<TFaxLog> log = {Log("1", 0, image), Log("2", -8050, image), Log("3", 0, book + "gone.fxi"),
                                      Log("4", 0, image)};
    const TResendOutcome outcome = ResendRecords(log, {0, 1, 2, 3}, jobs, 46400.25);
    EXPECT_EQ(outcome.Queued, 2);
    EXPECT_EQ(outcome.Done, (std::vector<int32_t>{0, 1}));
    EXPECT_FALSE(outcome.Error.empty());
    const std::string job = jobs + "F_1.fxj";
    EXPECT_EQ(outcome.JobCovers, (std::vector<std::pair<std::string, std::string>>{{job, "/c/cover.txt"}}));
    TFaxJobHeaderRec header;
    std::vector<TFaxRecipientRec> recipients;
    TTelFaxJobHandler::ReadJobFile(job, header, recipients);
    ASSERT_EQ(recipients.size(), 2u);
    EXPECT_EQ(header.Sender, "Clients");
    EXPECT_EQ(header.CoverOffset, 0);  // the cover file does not exist
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(recipients[i].PhoneNumber, std::to_string(i + 1));
        EXPECT_EQ(recipients[i].HeaderRecipient, "To " + std::to_string(i + 1));
        EXPECT_EQ(recipients[i].HeaderLine, "ACME");
        EXPECT_EQ(recipients[i].SendTime, 46400.25);
        EXPECT_EQ(recipients[i].Status, kRecipientPending);
    }
    EXPECT_FALSE(FileExists(jobs + "gone.fxj"));
}

TEST_F(FaxesManagerFiles, SavedLogsReadBackAsTheyWere) {
    const std::vector<TFaxLog> log = {Log("1", 0), Log("2", -8064)};
    SaveSentFaxLog(book + "Friendsfax.log", log);
    EXPECT_EQ(ReadFaxLog(book + "Friendsfax.log"), log);
    const std::vector<TFaxLogRecu> received = {{"A", image, 46370.25}};
    SaveReceivedFaxLog(book + "Friendsrfax.log", received);
    EXPECT_EQ(ReadReceivedFaxLog(book + "Friendsrfax.log"), received);
    EXPECT_EQ(ResendJobFileName(jobs, "/b/F_12_13_26 14_05.fxi"), jobs + "F_12_13_26 14_05.fxj");
}

} // namespace
