// Fax submission: the image's name and the jobs and history each route
// makes, at a fixed clock.
#include "core/DateTime.h"
#include "core/FileIO.h"
#include "core/TempDir.h"
#include "fax/TelFaxClient.h"
#include "faxdesk/FaxSubmission.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vl;

namespace {

// 13 December 2026, 14:05:30 (the calendar's tables are ready only once main runs).
#define kNow (EncodeDate(2026, 12, 13) + EncodeTime(14, 5, 30))
// A day after kNow, so a recipient's time shows whether the plan took the schedule or the clock.
#define kLater (EncodeDate(2026, 12, 14) + EncodeTime(8, 0, 0))
// TDateTime counts in days, so one second is 1/86400: Tick(1) is 14:05:31 and Tick(5) is 14:05:35.
TDateTime Tick(int n) { return kNow + n * (1.0 / 86400); }

TEnreg Contact(const std::string& first, const std::string& last, const std::string& fax) {
    TEnreg c;
    c.FirstName = first;
    c.Surname = last;
    c.Fax = fax;
    return c;
}

// The lists name their members by position in Contacts, so reordering the contacts changes what
// the tests expect. Clients gives three recipients (0, 1, 2) and Suppliers two (4, 0). Stale gives
// none: contact 3 has no fax number, and 99 and -1 are outside the book.
TPhoneBook Book() {
    TPhoneBook b;
    b.PhoneBookFileName = "/books/Friends.kxd";
    b.Contacts = {Contact("Anne", "Dupr\xE9", "0144"), Contact("Bob", "Stone", "0155"), Contact("Carl", "Ost", "0166"),
                  Contact("Dora", "Nofax", ""), Contact("Eve", "Last", "0188")};
    b.FaxingLists.push_back({"Clients", "", {0, 1, 2}, "ACME fax header", "/covers/clients.txt"});
    b.FaxingLists.push_back({"Suppliers", "", {4, 0}, "", "/covers/missing.txt"});
    b.FaxingLists.push_back({"Stale", "", {3, 99, -1}, "", ""});
    return b;
}

// Common starting point that each test adjusts for its route. Clock is left unset, and the tests
// that leave it so expect Now or ScheduleTime as the recipients' time.
TFaxSubmissionInput Input(TSubmissionRoute route) {
    TFaxSubmissionInput in;
    in.Route = route;
    in.ImageFile = "/books/F_12_13_26 14_05.fxi";
    in.JobFolder = "/jobs/";
    in.StationID = "STATION 01";
    in.Now = kNow;
    in.ScheduleTime = kLater;
    // Stands in for the disk: only the Clients cover exists, so the Suppliers cover counts as
    // missing without any file being made.
    in.FileExists = [](const std::string& f) { return f == "/covers/clients.txt"; };
    return in;
}

TEST(FaxSubmissionTest, ImageNamesUseTheirOwnFormatsAndNeverCollide) {
    EXPECT_EQ(FaxImageBaseName(kNow), "F_12_13_26 14_05");
    EXPECT_EQ(FaxImageBaseName(EncodeDate(2027, 1, 2)), "F_01_02_27");                       // midnight: no time
    // One second past midnight already brings the time part back, although the seconds themselves
    // are not in the name and it reads 00_00.
    EXPECT_EQ(FaxImageBaseName(EncodeDate(2027, 1, 2) + EncodeTime(0, 0, 1)), "F_01_02_27 00_00");
    EXPECT_EQ(FaxImageBaseName(EncodeDate(2000, 7, 4) + EncodeTime(23, 59, 0)), "F_07_04_00 23_59");
    // The program's date format is not touched.
    const std::string before = ShortDateFormat();
    test::TempDir dir;
    // The trailing slash is needed because folder and file name are simply joined.
    const std::string books = dir.File("books") + "/", jobs = dir.File("jobs") + "/";
    std::filesystem::create_directories(books);
    std::filesystem::create_directories(jobs);
    // The names given out so far in this run. Nothing is written between the first two calls, so
    // only this set can tell the second one that the plain name is taken.
    std::set<std::string> handed;
    const std::string first = NameFaxImage(kNow, books, jobs, handed);
    EXPECT_EQ(first, books + "F_12_13_26 14_05.fxi");
    // Named again in the same minute before the first was written: another name.
    EXPECT_EQ(NameFaxImage(kNow, books, jobs, handed), books + "F_12_13_26 14_05-2.fxi");
    // A later run: an image or a job file of that name is on disk.
    std::set<std::string> fresh;
    // The image takes the plain name and the job file takes -2, each in its own folder. Either one
    // alone is enough to rule a name out, so the next free name is -3.
    WriteFileAtomically(books + "F_12_13_26 14_05.fxi", "x");
    WriteFileAtomically(jobs + "F_12_13_26 14_05-2.fxj", "x");
    EXPECT_EQ(NameFaxImage(kNow, books, jobs, fresh), books + "F_12_13_26 14_05-3.fxi");
    EXPECT_EQ(ShortDateFormat(), before);
    EXPECT_EQ(FaxJobFileName(books + "F_12_13_26 14_05-3.fxi", "/jobs/"), "/jobs/F_12_13_26 14_05-3.fxj");
    // A part number goes before the extension after a tilde, which keeps it apart from the dash
    // that marks a second image of the same minute.
    EXPECT_EQ(FaxJobFileName("/b/F_1.fxi", "/jobs/", 4), "/jobs/F_1~4.fxj");
}

TEST(FaxSubmissionTest, ChooserQueuesEveryMemberOfTheCheckedListsAndStartsSending) {
    TFaxSubmissionInput in = Input(TSubmissionRoute::Chooser);
    in.CheckedLists = {0, 1};
    in.TypedNumber = "0999";  // ignored: lists were chosen
    int ticks = 0;
    // Each reading moves one second on, so the scheduled times show that the clock is read once
    // per recipient, in queue order across the lists: 1 to 3 for Clients, then 4 for the first of
    // Suppliers. The counter is held by reference and must outlive the planning call.
    in.Clock = [&ticks] { return Tick(++ticks); };
    const TFaxSubmissionPlan plan = PlanFaxSubmission(Book(), in);
    EXPECT_EQ(plan.Queued, 5);
    EXPECT_TRUE(plan.QueryNow);
    EXPECT_FALSE(plan.History);
    ASSERT_EQ(plan.Jobs.size(), 2u);
    // One job file per list, each with its own sender and cover page.
    EXPECT_EQ(plan.Jobs[0].JobFileName, "/jobs/F_12_13_26 14_05.fxj");
    EXPECT_EQ(plan.Jobs[0].Sender, "Clients");
    EXPECT_EQ(plan.Jobs[0].CoverFileName, "/covers/clients.txt");
    EXPECT_EQ(plan.Jobs[1].JobFileName, "/jobs/F_12_13_26 14_05~2.fxj");
    EXPECT_EQ(plan.Jobs[1].Sender, "Suppliers");
    EXPECT_EQ(plan.Jobs[1].CoverFileName, "");  // its cover file does not exist: none, not the previous one
    ASSERT_EQ(plan.Jobs[0].Recipients.size(), 3u);
    EXPECT_EQ(plan.Jobs[0].Recipients[0], (TFaxJobRecipient{"0144", "ACME fax header", "Anne Dupr\xE9", Tick(1)}));
    EXPECT_EQ(plan.Jobs[0].Recipients[2].ScheduledTime, Tick(3));
    // Suppliers lists contact 4 before contact 0, and the job keeps that order. The list has no
    // header of its own, so the station ID takes its place.
    EXPECT_EQ(plan.Jobs[1].Recipients[0], (TFaxJobRecipient{"0188", "STATION 01", "Eve Last", Tick(4)}));
    for (const auto& job : plan.Jobs) EXPECT_EQ(job.FaxFileName, "/books/F_12_13_26 14_05.fxi");
}

TEST(FaxSubmissionTest, ChooserWithoutListsFaxesTheTypedNumber) {
    const struct {
        const char* what;
        std::vector<int> lists;
        std::string number;
        int queued;
    } cases[] = {
        {"number only", {}, "0999", 1},
        {"list without members that have a fax", {2}, "0999", 1},
        {"nothing", {}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so no list or number carries over from the one before.
        TFaxSubmissionInput in = Input(TSubmissionRoute::Chooser);
        in.CheckedLists = c.lists;
        in.TypedNumber = c.number;
        const TFaxSubmissionPlan plan = PlanFaxSubmission(Book(), in);
        EXPECT_EQ(plan.Queued, c.queued);
        EXPECT_EQ(plan.QueryNow, c.queued > 0);
        if (c.queued == 0) {
            EXPECT_TRUE(plan.Jobs.empty());
            // With nothing queued there is no first job, and the checks below would index an empty
            // vector.
            continue;
        }
        ASSERT_EQ(plan.Jobs.size(), 1u);
        EXPECT_EQ(plan.Jobs[0].Sender, "STATION 01");
        EXPECT_EQ(plan.Jobs[0].CoverFileName, "");
        EXPECT_EQ(plan.Jobs[0].Recipients,
                  (std::vector<TFaxJobRecipient>{{"0999", "STATION 01", "", kNow}}));
    }
}

TEST(FaxSubmissionTest, ComposeListsQueueAtTheScheduledTimeWithOneHistoryRecord) {
    TFaxSubmissionInput in = Input(TSubmissionRoute::ComposeLists);
    // Stale is checked too but adds neither a job recipient nor a history entry, so the total
    // stays 3 + 2 = 5.
    in.CheckedLists = {0, 1, 2};
    const TFaxSubmissionPlan plan = PlanFaxSubmission(Book(), in);
    EXPECT_EQ(plan.Queued, 5);
    EXPECT_FALSE(plan.QueryNow);
    // Must stop the test when there is no record, since the lines below dereference it.
    ASSERT_TRUE(plan.History);
    EXPECT_EQ(plan.History->Date, "12 13 26");
    EXPECT_EQ(plan.History->Time, "14 05");
    // Queue order; a contact of two lists twice; stale and fax-less members left out.
    EXPECT_EQ(plan.History->Recipients, (std::vector<int32_t>{0, 1, 2, 4, 0}));
    EXPECT_EQ(plan.History->FaxFile, "/books/F_12_13_26 14_05.fxi");
    for (const auto& job : plan.Jobs)
        for (const auto& r : job.Recipients) EXPECT_EQ(r.ScheduledTime, kLater);

    // Nothing checked: no job, a history record without recipients.
    in.CheckedLists.clear();
    const TFaxSubmissionPlan none = PlanFaxSubmission(Book(), in);
    EXPECT_TRUE(none.Jobs.empty());
    ASSERT_TRUE(none.History);
    EXPECT_TRUE(none.History->Recipients.empty());
}

TEST(FaxSubmissionTest, ALongListIsSplitIntoJobFilesOf255) {
    TPhoneBook book = Book();
    TFaxingList big{"Everyone", "", {}, "", ""};
    for (int i = 0; i < 600; ++i) {
        book.Contacts.push_back(Contact("N", std::to_string(i), "01" + std::to_string(i)));
        // The position of the contact just added. The book starts with five, so the members run
        // from 5 to 604.
        big.Members.push_back(book.ContactCount() - 1);
    }
    book.FaxingLists.push_back(big);
    TFaxSubmissionInput in = Input(TSubmissionRoute::ComposeLists);
    // List 3 is the one appended above, after the book's own 0 to 2.
    in.CheckedLists = {0, 3};
    const TFaxSubmissionPlan plan = PlanFaxSubmission(book, in);
    EXPECT_EQ(plan.Queued, 603);
    // One job for the three Clients, then 600 = 255 + 255 + 90 makes three more.
    ASSERT_EQ(plan.Jobs.size(), 4u);
    EXPECT_EQ(plan.Jobs[1].Recipients.size(), 255u);
    EXPECT_EQ(plan.Jobs[2].Recipients.size(), 255u);
    EXPECT_EQ(plan.Jobs[3].Recipients.size(), 90u);
    // The number after the tilde counts jobs over the whole submission, not within a list: this is
    // the third part of Everyone but the fourth job.
    EXPECT_EQ(plan.Jobs[3].JobFileName, "/jobs/F_12_13_26 14_05~4.fxj");
    EXPECT_EQ(plan.Jobs[3].Sender, "Everyone");
}

TEST(FaxSubmissionTest, ComposeSingleNumber) {
    TFaxSubmissionInput in = Input(TSubmissionRoute::ComposeNumber);
    in.SingleFaxNumber = "0123";
    in.ComposeCover = "/covers/typed.txt";
    in.SingleRecipientName = "Bob Stone";
    // Bob's position in the book. It becomes the only recipient of the history record, while the
    // number faxed is the typed 0123 and not his 0155.
    in.FocusedContact = 1;
    TFaxSubmissionPlan plan = PlanFaxSubmission(Book(), in);
    ASSERT_EQ(plan.Jobs.size(), 1u);
    EXPECT_EQ(plan.Jobs[0].Sender, "STATION 01");
    // The typed cover is kept although FileExists answers false for it, unlike a list's cover,
    // which is dropped when missing.
    EXPECT_EQ(plan.Jobs[0].CoverFileName, "/covers/typed.txt");
    EXPECT_EQ(plan.Jobs[0].Recipients, (std::vector<TFaxJobRecipient>{{"0123", "STATION 01", "Bob Stone", kLater}}));
    EXPECT_EQ(plan.Queued, 1);
    EXPECT_FALSE(plan.QueryNow);
    ASSERT_TRUE(plan.History);
    EXPECT_EQ(plan.History->Recipients, (std::vector<int32_t>{1}));

    // A quick fax: the command's caption as the name, the compose header, no history.
    in.NoHistory = true;
    in.SingleRecipientName = "Quick Fax";
    // Takes the place of the station ID, which was the header line while this was empty.
    in.ComposeHeader = "My header";
    plan = PlanFaxSubmission(Book(), in);
    EXPECT_FALSE(plan.History);
    EXPECT_EQ(plan.Jobs[0].Recipients[0].HeaderRecipient, "Quick Fax");
    EXPECT_EQ(plan.Jobs[0].Recipients[0].HeaderLine, "My header");
}

// The fax client refuses what it would otherwise cut: a name longer than its
// fields goes to no other file, and a job never holds more than its count byte says.
TEST(FaxSubmissionTest, JobsTheClientCannotHoldWholeAreRefusedAndWriteNothing) {
    test::TempDir dir;
    const std::string image = dir.File("F_12_13_26 14_05.fxi");
    std::string bytes(64 + 16, '\0');
    const char signature[6] = {'F', 'X', 'I', '1', '0', 0x1A};
    std::copy(signature, signature + 6, bytes.begin());
    // The image has to be there with its signature, so that each case below fails for the one
    // thing it changes.
    WriteFileAtomically(image, bytes);
    TTelFaxClient client;

    TFaxJobSpec job;
    job.FaxFileName = image;
    job.Sender = "Clients";
    job.Recipients = {{"0144", "ACME", "Anne", kNow}};
    const std::string longName = dir.File(std::string(260, 'j') + ".fxj");
    // The name a silent cut would have written to. The first case checks that no such file
    // appears.
    const std::string cutName = longName.substr(0, TTelFaxClient::kMaxText);
    struct Case {
        const char* What;
        // Breaks one thing in a copy of the valid job, and names the job file where the case needs
        // one.
        std::function<void(TFaxJobSpec&)> Change;
        // The path that must not exist after the refusal: the shortened name in the first case,
        // the job file itself in the others.
        std::string Unwritten;
    };
    const Case cases[] = {
        {"job file name", [&](TFaxJobSpec& j) { j.JobFileName = longName; }, cutName},
        {"image name", [&](TFaxJobSpec& j) {
             j.JobFileName = dir.File("a.fxj");
             j.FaxFileName = dir.File(std::string(260, 'i') + ".fxi");
         }, dir.File("a.fxj")},
        {"cover name", [&](TFaxJobSpec& j) {
             j.JobFileName = dir.File("b.fxj");
             j.CoverFileName = dir.File(std::string(260, 'c') + ".txt");
         }, dir.File("b.fxj")},
        {"256 recipients", [&](TFaxJobSpec& j) {
             j.JobFileName = dir.File("c.fxj");
             // One more than a byte can count: 256 would wrap to 0.
             j.Recipients.assign(256, {"0144", "ACME", "Anne", kNow});
         }, dir.File("c.fxj")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TFaxJobSpec j = job;
        c.Change(j);
        EXPECT_THROW(WriteFaxJob(client, j), std::exception);
        EXPECT_FALSE(std::filesystem::exists(c.Unwritten));
    }

    // 255 recipients fit in one file, each in its place.
    TFaxJobSpec full = job;
    full.JobFileName = dir.File("full.fxj");
    full.Recipients.clear();
    // Number and time differ for every recipient, so a lost, repeated or swapped record shows.
    // Adding i moves the time by whole days.
    for (int i = 0; i < 255; ++i) full.Recipients.push_back({std::to_string(1000 + i), "H", "R", kNow + i});
    WriteFaxJob(client, full);
    TFaxJobHeaderRec header;
    std::vector<TFaxRecipientRec> records;
    // Reads the file back from disk, so the checks cover what was stored and not what the client
    // holds in memory.
    TTelFaxJobHandler::ReadJobFile(full.JobFileName, header, records);
    ASSERT_EQ(records.size(), 255u);
    EXPECT_EQ(header.Sender, "Clients");
    EXPECT_EQ(records[254].PhoneNumber, "1254");
    // The job spec carries no index. The writer numbers the records from 0, so the last of 255 is
    // 254.
    EXPECT_EQ(records[254].Index, 254);
    EXPECT_DOUBLE_EQ(records[254].SendTime, kNow + 254);
}

} // namespace
