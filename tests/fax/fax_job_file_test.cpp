// Fax job files: the byte layout, every operation, damaged files, the change
// lock and kills during changes; and the fax client that writes them.
#include "JobTestUtil.h"

#include "comm/TelException.h"
#include "core/Errors.h"
#include "fax/TelFaxClient.h"
#include "fax/TelFaxJobHandler.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <csignal>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vl {
namespace {

using test::FakeFaxImage;
using test::ReadBytes;
using test::Recipient;
using test::ScratchDir;
using test::WriteBytes;
using H = TTelFaxJobHandler;

static_assert(std::endian::native == std::endian::little, "the fixture structs are written as the host lays them out");

// The job file as a packed struct writes it: the fixture the handler's bytes
// are compared with.
#pragma pack(push, 1)
struct HeaderFixture {
    char Signature[4];
    uint8_t Status;
    uint8_t JobNameLength;
    char JobName[20];
    uint8_t SenderLength;
    char Sender[40];
    double SendTime;
    uint8_t RecipientCount;
    uint8_t NextRecipient;
    int32_t CoverOffset;
    int32_t FaxOffset;
    uint8_t Reserved[43];
};
// In a record SendTime is at offset 2, behind two single bytes. The texts are length bytes with
// fixed fields, so each record is 256 bytes whatever it holds.
struct RecipientFixture {
    uint8_t Status;
    uint8_t Index;
    double SendTime;
    uint8_t Attempts;
    int16_t LastError;
    uint8_t PhoneNumberLength;
    char PhoneNumber[50];
    uint8_t HeaderLineLength;
    char HeaderLine[100];
    uint8_t HeaderRecipientLength;
    char HeaderRecipient[30];
    uint8_t HeaderTitleLength;
    char HeaderTitle[30];
    uint8_t Reserved[29];
};
#pragma pack(pop)
static_assert(sizeof(HeaderFixture) == 128);
static_assert(sizeof(RecipientFixture) == 256);

// The field's size N comes from the array type, so a text is cut to its own field: 45 characters
// into Sender give length 40. No terminator is written, and the bytes behind the text stay as they
// were, zero in a fixture made with {}.
template <size_t N>
void Fill(uint8_t& length, char (&field)[N], const std::string& text) {
    length = static_cast<uint8_t>(std::min(text.size(), N));
    std::memcpy(field, text.data(), length);
}

// This is only meaningful for the packed fixtures, since padding bytes in a struct would have no
// defined value to compare.
template <class T>
std::string BytesOf(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Records follow the 128-byte header directly, so record 2 starts at 128 + 2 * 256 = 640.
std::string RecordBytes(const std::string& file, int i) { return file.substr(128 + 256 * i, 256); }

TFaxJobHeaderRec Header(const std::string& job) {
    TFaxJobHeaderRec h;
    H::ReadJobHeader(job, h);
    return h;
}

// A failed read is recorded but not fatal; the caller then goes on with whatever the record holds.
TFaxRecipientRec Rec(const std::string& job, int i) {
    TFaxRecipientRec r;
    EXPECT_EQ(H::ReadRecipient(job, i, r), 0);
    return r;
}

// The members are initialised in the order they stand, and the paths need dir, so it must come
// first. Only the fax image is written by the constructor; cover and job are just names until a
// test creates them.
struct JobFixture {
    ScratchDir dir;
    std::string fax = dir / "page.fxi";
    std::string cover = dir / "cover.txt";
    std::string job = dir / "JOB.fxj";
    std::string image = FakeFaxImage(300);
    JobFixture() { WriteBytes(fax, image); }
    // A job with n recipients "N0".."N{n-1}" due at base + i days.
    void Make(int n, TDateTime base = 45000.0, const std::string& coverText = "") {
        std::string coverName;
        // An empty text means a job without a cover, not one with an empty cover. For that case a
        // test has to write the file itself.
        if (!coverText.empty()) {
            WriteBytes(cover, coverText);
            coverName = cover;
        }
        H::CreateJobFile(fax, coverName, "job", "me", job, Recipient("N0", base));
        // The phone number carries the record's index, which lets the kill test tell whether a
        // recipient was lost or moved.
        for (int i = 1; i < n; ++i) H::AppendRecipient(job, Recipient("N" + std::to_string(i), base + i));
    }
};

TEST(FaxJobFile, CreatedFileMatchesThePackedLayoutByteForByte) {
    JobFixture f;
    const std::string coverText = "Dear reader,\r\nthree pages follow.\r\n";
    WriteBytes(f.cover, coverText);
    TFaxRecipientRec r = Recipient("+33 1 23 45 67 89", 45123.625);
    r.Status = 2;  // forced to 0, like Index, Attempts and LastError
    r.Index = 7;
    r.Attempts = 9;
    r.LastError = -8064;
    H::CreateJobFile(f.fax, f.cover, "A job name longer than twenty", std::string(45, 'S'), f.job, r);

    HeaderFixture h{};
    std::memcpy(h.Signature, "FXJ0", 4);
    Fill(h.JobNameLength, h.JobName, "A job name longer than twenty");
    Fill(h.SenderLength, h.Sender, std::string(45, 'S'));
    h.SendTime = 45123.625;
    h.RecipientCount = 1;
    // The cover starts behind the header and one record, 128 + 256 = 384, and the image follows it
    // without a gap. The cover text has 35 bytes, so the image is at 419.
    h.CoverOffset = 384;
    h.FaxOffset = 384 + static_cast<int32_t>(coverText.size());
    RecipientFixture rec{};
    rec.SendTime = 45123.625;
    Fill(rec.PhoneNumberLength, rec.PhoneNumber, r.PhoneNumber);
    Fill(rec.HeaderLineLength, rec.HeaderLine, r.HeaderLine);
    Fill(rec.HeaderRecipientLength, rec.HeaderRecipient, r.HeaderRecipient);
    Fill(rec.HeaderTitleLength, rec.HeaderTitle, r.HeaderTitle);

    const std::string expected = BytesOf(h) + BytesOf(rec) + coverText + f.image;
    const std::string written = ReadBytes(f.job);
    ASSERT_EQ(written.size(), expected.size());
    // The header and the record are compared on their own first, so a failure says which part
    // differs before the whole file is compared.
    EXPECT_EQ(written.substr(0, 128), expected.substr(0, 128));
    EXPECT_EQ(written.substr(128, 256), expected.substr(128, 256));
    EXPECT_EQ(written, expected);
    EXPECT_EQ(static_cast<uint8_t>(written[5]), 20);  // the name is cut, the bytes after it zero
    EXPECT_EQ(Header(f.job).JobName, "A job name longer th");

    // Appending moves cover and image by one record and leaves their bytes alone.
    TFaxRecipientRec second = Recipient("0123", 45124.0);
    // Values a new recipient must not bring along. The expected record leaves them at zero and
    // gets only its index from its place in the job.
    second.LastError = 5;
    second.Attempts = 3;
    H::AppendRecipient(f.job, second);
    RecipientFixture rec2{};
    rec2.Index = 1;
    rec2.SendTime = 45124.0;
    Fill(rec2.PhoneNumberLength, rec2.PhoneNumber, "0123");
    Fill(rec2.HeaderLineLength, rec2.HeaderLine, second.HeaderLine);
    Fill(rec2.HeaderRecipientLength, rec2.HeaderRecipient, second.HeaderRecipient);
    Fill(rec2.HeaderTitleLength, rec2.HeaderTitle, second.HeaderTitle);
    // NextRecipient and the header's SendTime stay, because the second recipient is due later than
    // the first. Only the count and the two offsets change: 128 + 2 * 256 = 640.
    h.RecipientCount = 2;
    h.CoverOffset = 640;
    h.FaxOffset = 640 + static_cast<int32_t>(coverText.size());
    EXPECT_EQ(ReadBytes(f.job), BytesOf(h) + BytesOf(rec) + BytesOf(rec2) + coverText + f.image);

    const std::string outCover = f.dir / "out.txt", outFax = f.dir / "out.fxi";
    EXPECT_TRUE(H::ExtractCoverText(f.job, outCover));
    EXPECT_EQ(ReadBytes(outCover), coverText);
    H::ExtractFaxImage(f.job, outFax);
    EXPECT_EQ(ReadBytes(outFax), f.image);
}

// An empty cover and no cover at all are different: an empty one has offset 384, the same as the
// image, and extracts to an empty file, while offset 0 means there is none and nothing is
// extracted.
TEST(FaxJobFile, CoverTextPresentEmptyOrAbsent) {
    struct Case {
        const char* what;
        bool makeFile;
        std::string text;
        bool useDirectory;
        int32_t cover, fax;
        bool extracts;
    };
    const std::vector<Case> cases = {
        {"no cover name", false, "", false, 0, 384, false},
        {"missing cover file", false, "x", false, 0, 384, false},
        {"a folder as cover", false, "", true, 0, 384, false},
        {"empty cover file", true, "", false, 384, 384, true},
        {"cover of 5 bytes", true, "hello", false, 384, 389, true},
    };
    for (const Case& c : cases) {
        JobFixture f;
        std::string coverName;
        if (c.makeFile) WriteBytes(f.cover, c.text), coverName = f.cover;
        else if (c.useDirectory) coverName = f.dir.Path().string();
        else if (!c.text.empty()) coverName = f.dir / "nothing-here.txt";
        H::CreateJobFile(f.fax, coverName, "j", "s", f.job, Recipient("1", 1.0));
        const TFaxJobHeaderRec h = Header(f.job);
        EXPECT_EQ(h.CoverOffset, c.cover) << c.what;
        EXPECT_EQ(h.FaxOffset, c.fax) << c.what;
        const std::string out = f.dir / "cover-out.txt";
        EXPECT_EQ(H::ExtractCoverText(f.job, out), c.extracts) << c.what;
        // The return value and the file must agree: when there is no cover, not even an empty
        // output file may appear.
        EXPECT_EQ(std::filesystem::exists(out), c.extracts) << c.what;
        if (c.extracts) { EXPECT_EQ(ReadBytes(out), c.text) << c.what; }
    }
}

TEST(FaxJobFile, ANonFaxImageWritesNoJob) {
    JobFixture f;
    // 100 bytes are enough for a fax header, so it is the signature that fails. The 40-byte file
    // further down is a short read instead, and a missing one an I/O error: three causes, three
    // exception types.
    WriteBytes(f.fax, std::string(100, 'x'));
    EXPECT_THROW(H::CreateJobFile(f.fax, "", "j", "s", f.job, Recipient("1", 1.0)), EFaxBadFormat);
    EXPECT_FALSE(std::filesystem::exists(f.job));
    WriteBytes(f.fax, FakeFaxImage(0).substr(0, 40));  // shorter than a fax header
    EXPECT_THROW(H::CreateJobFile(f.fax, "", "j", "s", f.job, Recipient("1", 1.0)), EReadError);
    EXPECT_THROW(H::CreateJobFile(f.dir / "none.fxi", "", "j", "s", f.job, Recipient("1", 1.0)), EInOutError);
    EXPECT_FALSE(std::filesystem::exists(f.job));
    // The one entry left is the fax image itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.Path()), {}), 1);  // no temporary left
}

TEST(FaxJobFile, AppendKeepsOrMovesTheNextRecipient) {
    JobFixture f;
    f.Make(1, 100.0);
    // The header repeats the earliest time and the index of its recipient. A later recipient
    // leaves both alone, while one due at 50 takes them over as index 2.
    H::AppendRecipient(f.job, Recipient("later", 200.0));
    TFaxJobHeaderRec h = Header(f.job);
    EXPECT_EQ(h.SendTime, 100.0);
    EXPECT_EQ(h.NextRecipient, 0);
    H::AppendRecipient(f.job, Recipient("earlier", 50.0));
    h = Header(f.job);
    EXPECT_EQ(h.SendTime, 50.0);
    EXPECT_EQ(h.NextRecipient, 2);
    EXPECT_EQ(h.RecipientCount, 3);
    EXPECT_EQ(h.Status, 0);
    // The header status is left as it was.
    H::SetRecipientStatus(f.job, 0, 2);
    H::SetRecipientStatus(f.job, 1, 2);
    H::SetRecipientStatus(f.job, 2, 2);
    // Appending does not work the status out again, so the header stays at 2 although the new
    // recipient has 0.
    H::AppendRecipient(f.job, Recipient("more", 300.0));
    EXPECT_EQ(Header(f.job).Status, 2);
    EXPECT_EQ(Rec(f.job, 3).Status, 0);
    EXPECT_EQ(Rec(f.job, 3).Index, 3);
}

TEST(FaxJobFile, TheTwoHundredFiftySixthRecipientIsRefused) {
    JobFixture f;
    f.Make(1);
    // Make wrote one recipient and the loop adds 254, which makes 255, the largest number the
    // one-byte count can hold. One more would wrap to 0, so it is refused before anything is
    // written.
    for (int i = 1; i < 255; ++i) H::AppendRecipient(f.job, Recipient(std::to_string(i), 1.0));
    const std::string before = ReadBytes(f.job);
    EXPECT_EQ(Header(f.job).RecipientCount, 255);
    EXPECT_THROW(H::AppendRecipient(f.job, Recipient("256", 1.0)), EListError);
    EXPECT_EQ(ReadBytes(f.job), before);
}

TEST(FaxJobFile, StatusRuleResetAndCancel) {
    JobFixture f;
    f.Make(1);
    // Setting a recipient's status works the header status out again from all records: 2 when all
    // are 2, 0 when all are 0, and 1 for a mixture such as (2, 0).
    H::SetRecipientStatus(f.job, 0, 2);
    EXPECT_EQ(Header(f.job).Status, 2);
    H::AppendRecipient(f.job, Recipient("b", 1.0));
    H::SetRecipientStatus(f.job, 0, 2);  // (2, 0)
    EXPECT_EQ(Header(f.job).Status, 1);
    H::SetRecipientStatus(f.job, 0, 0);  // (0, 0)
    EXPECT_EQ(Header(f.job).Status, 0);

    JobFixture g;
    g.Make(3);
    H::SetRecipientStatus(g.job, 0, 2);
    H::SetRecipientStatus(g.job, 1, 1);
    TFaxRecipientRec r1 = Rec(g.job, 1);
    EXPECT_EQ(Header(g.job).Status, 1);
    // The reset turns a recipient's 1 back into 0 and leaves a 2 as it is. It also sets the header
    // to 0, although (2, 0, 0) would give 1 under the rule SetRecipientStatus follows.
    H::ResetInterruptedRecipients(g.job, false);
    EXPECT_EQ(Rec(g.job, 0).Status, 2);
    EXPECT_EQ(Rec(g.job, 1).Status, 0);
    EXPECT_EQ(Rec(g.job, 2).Status, 0);
    EXPECT_EQ(Header(g.job).Status, 0);
    EXPECT_EQ(Rec(g.job, 1).Attempts, r1.Attempts);

    // Cancelling ends the recipient with status 2 and an error code that tells it from one that
    // was sent, and works the header status out again.
    H::CancelJobRecipient(g.job, 2);
    EXPECT_EQ(Rec(g.job, 2).Status, 2);
    EXPECT_EQ(Rec(g.job, 2).LastError, -6005);
    EXPECT_EQ(Header(g.job).Status, 1);  // (2, 0, 2)
    EXPECT_EQ(H::ReadRecipientStatus(g.job, 2), 2);
    // An index past the last recipient is answered with -1 here, not with an exception.
    EXPECT_EQ(H::ReadRecipientStatus(g.job, 3), -1);
}

TEST(FaxJobFile, RescheduleMovesTheHeaderOnlyForAnEarlierTime) {
    JobFixture f;
    f.Make(3, 100.0);  // times 100, 101, 102
    H::SetRecipientStatus(f.job, 1, 2);
    const std::string before = ReadBytes(f.job);
    // 150 is later than the header's 100, so the whole header must stay byte for byte the same.
    // The last argument is false, so the recipient's status 2 stays as well.
    H::RescheduleRecipient(f.job, 1, 150.0, false);
    const std::string after = ReadBytes(f.job);
    EXPECT_EQ(after.substr(0, 128), before.substr(0, 128));  // header unchanged
    EXPECT_EQ(Rec(f.job, 1).SendTime, 150.0);
    EXPECT_EQ(Rec(f.job, 1).Status, 2);
    EXPECT_EQ(RecordBytes(after, 0), RecordBytes(before, 0));
    EXPECT_EQ(RecordBytes(after, 2), RecordBytes(before, 2));

    // 90 is earlier than the header's 100, so the header takes over the time and the index. The
    // last argument is true, which puts the recipient back to 0, and with all three at 0 the
    // header status is 0 too.
    H::RescheduleRecipient(f.job, 1, 90.0, true);
    const TFaxJobHeaderRec h = Header(f.job);
    EXPECT_EQ(h.SendTime, 90.0);
    EXPECT_EQ(h.NextRecipient, 1);
    EXPECT_EQ(h.Status, 0);
    EXPECT_EQ(Rec(f.job, 1).Status, 0);

    // A job that is gone is passed over in silence, and the call must not create a file in its
    // place.
    EXPECT_NO_THROW(H::RescheduleRecipient(f.dir / "missing.fxj", 0, 1.0, true));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "missing.fxj"));
}

TEST(FaxJobFile, RecipientIndexesOutOfRangeAreRefused) {
    JobFixture f;
    f.Make(2);
    const std::string before = ReadBytes(f.job);
    TFaxRecipientRec r;
    // ReadRecipient reports through its result: -100 for an index outside the job, and a different
    // code, 2, for a file that does not exist.
    EXPECT_EQ(H::ReadRecipient(f.job, 2, r), -100);
    EXPECT_EQ(H::ReadRecipient(f.job, -1, r), -100);
    EXPECT_EQ(H::ReadRecipient(f.dir / "missing.fxj", 0, r), 2);
    try {
        H::RescheduleRecipient(f.job, 2, 1.0, false);
        ADD_FAILURE() << "no exception";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "Job number out of bounds");
    }
    // Cancel and set-status would write into the cover text or the image.
    EXPECT_THROW(H::CancelJobRecipient(f.job, 2), EListError);
    EXPECT_THROW(H::SetRecipientStatus(f.job, 200, 2), EListError);
    EXPECT_EQ(ReadBytes(f.job), before);
}

// Damaged job files: every reader gives a clear error, every change refuses,
// and the file stays as it was.
TEST(FaxJobFile, DamagedFilesAreReportedAndLeftAlone) {
    JobFixture f;
    f.Make(2, 1.0, "cover");
    const std::string good = ReadBytes(f.job);
    // The helpers build damaged copies of one good job. It has two records, so its cover text is
    // at 640 and its image 5 bytes later, at 645.
    auto withByte = [&](size_t at, char v) {
        std::string b = good;
        b[at] = v;
        return b;
    };
    auto withInt = [&](size_t at, int32_t v) {
        std::string b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    auto withNaN = [&](size_t at) {
        std::string b = good;
        const double v = std::numeric_limits<double>::quiet_NaN();
        std::memcpy(b.data() + at, &v, 8);
        return b;
    };
    // cutShort tells which exception the header read must give: a read error when the file ends
    // before what it announces, a format error when the bytes are there but contradict each other.
    struct Case {
        const char* what;
        std::string bytes;
        bool cutShort;
    };
    // The patched offsets are header fields: 67 is the send time, 75 the recipient count, 77 the
    // cover offset and 81 the fax offset. A count of 40 needs 128 + 40 * 256 = 10368 bytes before
    // any image. A cover offset other than 640 is wrong for two records, and a fax offset of 300
    // points into them.
    const std::vector<Case> cases = {
        {"send time not a number", withNaN(67), false},
        {"empty", "", true},
        {"half a header", good.substr(0, 60), true},
        {"header only", good.substr(0, 128), true},
        {"one record of two", good.substr(0, 128 + 256), true},
        {"image cut off", good.substr(0, 640 + 2), false},
        {"wrong signature", withByte(0, 'G'), false},
        {"no recipient", withByte(75, 0), false},
        {"more recipients than the file holds", withByte(75, 40), true},
        {"cover offset elsewhere", withInt(77, 500), false},
        {"fax offset past the end", withInt(81, static_cast<int32_t>(good.size()) + 1), false},
        {"fax offset negative", withInt(81, -5), false},
        {"fax offset inside the records", withInt(81, 300), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(f.job, c.bytes);
        TFaxJobHeaderRec h;
        TFaxRecipientRec r;
        std::vector<TFaxRecipientRec> all;
        // The case cut at 642 bytes still has its header and both records, so only the extraction
        // of the image is checked for it. The comparison goes through std::string because two char
        // pointers would compare as addresses.
        if (std::string(c.what) != "image cut off") {
            if (c.cutShort) EXPECT_THROW(H::ReadJobHeader(f.job, h), EReadError);
            else EXPECT_THROW(H::ReadJobHeader(f.job, h), EFaxBadFormat);
            EXPECT_THROW(H::ReadJobFile(f.job, h, all), Exception);
            // These two report damage through their result, while the other calls throw.
            EXPECT_NE(H::ReadRecipient(f.job, 0, r), 0);
            EXPECT_EQ(H::ReadRecipientStatus(f.job, 0), -1);
            EXPECT_THROW(H::SetRecipientStatus(f.job, 0, 2), Exception);
            EXPECT_THROW(H::CancelJobRecipient(f.job, 0), Exception);
            EXPECT_THROW(H::RescheduleRecipient(f.job, 0, 5.0, true), Exception);
            EXPECT_THROW(H::ResetInterruptedRecipients(f.job, true), Exception);
            EXPECT_THROW(H::AppendRecipient(f.job, Recipient("x", 1.0)), Exception);
            EXPECT_THROW(H::ExtractCoverText(f.job, f.dir / "c.txt"), Exception);
        }
        EXPECT_THROW(H::ExtractFaxImage(f.job, f.dir / "x.fxi"), Exception);
        // A failed extraction must not leave an output file that could be taken for the image.
        EXPECT_FALSE(std::filesystem::exists(f.dir / "x.fxi"));
        EXPECT_EQ(ReadBytes(f.job), c.bytes);
    }
}

// A recipient's send time that is no number would never fall due: the records
// are refused as a whole, so every reader of them agrees the job is damaged.
TEST(FaxJobFile, ARecipientSendTimeThatIsNoNumberIsDamage) {
    JobFixture f;
    f.Make(2, 1.0, "cover");
    std::string bytes = ReadBytes(f.job);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The time is 2 bytes into the record, behind Status and Index, so it starts at 128 + 256 + 2
    // = 386.
    std::memcpy(bytes.data() + 128 + 256 + 2, &nan, 8);  // the second record's send time
    WriteBytes(f.job, bytes);
    TFaxJobHeaderRec h;
    TFaxRecipientRec r;
    std::vector<TFaxRecipientRec> all;
    EXPECT_THROW(H::ReadJobFile(f.job, h, all), EFaxBadFormat);
    // Recipient 0 is sound itself, yet it is refused as well: one bad record makes all of them
    // unreadable, whichever index is asked for.
    EXPECT_NE(H::ReadRecipient(f.job, 0, r), 0);
    EXPECT_NE(H::ReadRecipient(f.job, 1, r), 0);
    EXPECT_THROW(H::SetRecipientStatus(f.job, 0, 2), Exception);
    EXPECT_THROW(H::RescheduleRecipient(f.job, 1, 5.0, true), Exception);
    EXPECT_EQ(ReadBytes(f.job), bytes);
}

TEST(FaxJobFile, AChangeUnderWayRefusesAnotherOne) {
    JobFixture f;
    f.Make(2);
    const std::string before = ReadBytes(f.job);
    {
        // A flock belongs to the open file, not to the process. This second open therefore
        // conflicts with the handler's own lock, and the test needs no second process.
        const int held = ::open(f.job.c_str(), O_RDWR);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        try {
            H::SetRecipientStatus(f.job, 0, 2);
            ADD_FAILURE() << "no sharing error";
        } catch (const EInOutError& e) {
            // 32 is the system's number for a sharing violation, which callers can use to tell a
            // busy job from a broken one.
            EXPECT_EQ(e.ErrorCode, 32);
            EXPECT_NE(std::string(e.what()).find("used by another process"), std::string::npos);
        }
        EXPECT_THROW(H::AppendRecipient(f.job, Recipient("x", 1.0)), EInOutError);
        // Creating a job over an existing one is a change like the others and has to respect the
        // lock too.
        EXPECT_THROW(H::CreateJobFile(f.fax, "", "j", "s", f.job, Recipient("1", 1.0)), EInOutError);
        // Readers are not held back.
        EXPECT_EQ(Header(f.job).RecipientCount, 2);
        ::close(held);
    }
    EXPECT_EQ(ReadBytes(f.job), before);
    // Closing the descriptor released the lock, so the same change now goes through.
    H::SetRecipientStatus(f.job, 0, 2);
    EXPECT_EQ(Rec(f.job, 0).Status, 2);
}

// A process killed at any moment while it changes a job never leaves the job
// unreadable, a recipient lost or the image or cover text changed.
TEST(FaxJobFile, KilledDuringChangesLeavesAWholeJob) {
    JobFixture f;
    const std::string coverText = "cover text\r\n";
    f.Make(3, 1.0, coverText);
    // The seed is fixed, so the operations and delays are the same in each run. Where a kill falls
    // still depends on the machine.
    std::mt19937 rng(20261214);
    int partsLeft = 0;
    int maxCount = 3;
    for (int round = 0; round < 40; ++round) {
        // The seed is drawn before the fork and in the parent, so each child works through a
        // different sequence.
        const unsigned seed = rng();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::mt19937 r(seed);
            // The child leaves this loop only by the kill or by _exit. It must not return from
            // here, or a second copy of the test program would run on.
            for (;;) {
                try {
                    TFaxJobHeaderRec h;
                    H::ReadJobHeader(f.job, h);
                    // The count is read again on each pass, which keeps the index r() % n inside
                    // the job as it grows.
                    const int n = h.RecipientCount;
                    switch (r() % 6) {
                    case 0:
                        // The number is built from the count, so recipient i is called "N" and i,
                        // the rule checked after the kill. The limit of 120 stays well below the
                        // 255 a job can hold, where appending would throw and end the child.
                        if (n < 120) H::AppendRecipient(f.job, Recipient("N" + std::to_string(n), 1.0 + n));
                        break;
                    case 1: H::SetRecipientStatus(f.job, static_cast<uint8_t>(r() % n), static_cast<uint8_t>(r() % 3)); break;
                    case 2: H::RescheduleRecipient(f.job, static_cast<int32_t>(r() % n), (r() % 1000) / 7.0, r() % 2); break;
                    case 3: H::CancelJobRecipient(f.job, static_cast<uint8_t>(r() % n)); break;
                    case 4: H::ResetInterruptedRecipients(f.job, r() % 2); break;
                    default: H::ExtractFaxImage(f.job, f.dir / "child.fxi"); break;
                    }
                } catch (...) {
                    ::_exit(3);  // any failure shows as an exit, not a kill
                }
            }
        }
        ::usleep(static_cast<useconds_t>(1000 + rng() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Only a death by signal is right here. If one of the operations threw, the child left by
        // _exit(3) and the round counts as failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed in round " << round;

        TFaxJobHeaderRec h;
        std::vector<TFaxRecipientRec> all;
        ASSERT_NO_THROW(H::ReadJobFile(f.job, h, all)) << "round " << round;
        // An append that was finished must survive a later kill, and one cut off must leave the
        // old count, so from round to round the number can only stay or grow.
        ASSERT_GE(h.RecipientCount, maxCount);  // never fewer recipients than before
        maxCount = h.RecipientCount;
        for (int i = 0; i < h.RecipientCount; ++i) {
            EXPECT_EQ(all[i].Index, i);
            EXPECT_EQ(all[i].PhoneNumber, "N" + std::to_string(i));
            EXPECT_LE(all[i].Status, 2);
        }
        H::ExtractFaxImage(f.job, f.dir / "check.fxi");
        EXPECT_EQ(ReadBytes(f.dir / "check.fxi"), f.image);
        ASSERT_TRUE(H::ExtractCoverText(f.job, f.dir / "check.txt"));
        EXPECT_EQ(ReadBytes(f.dir / "check.txt"), coverText);
        // A kill in the middle of a write leaves its unfinished new version beside the job.
        for (const auto& entry : std::filesystem::directory_iterator(f.dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("JOB.fxj.", 0) == 0) {
                ++partsLeft;
                // The leftovers are removed so that each round counts only its own.
                std::filesystem::remove(entry.path());
            }
        }
    }
    // These numbers are printed and not checked, since how many kills hit a write depends on
    // timing.
    std::printf("recipients after the kills: %d; unfinished new versions found: %d\n", maxCount, partsLeft);
}

// ---------------------------------------------------------------- the client

// A job holds the fax itself: every version of a job file, and the image and
// cover text taken out of it, are the user's alone (0600), whatever the umask
// and the mode of the file it replaces; another local user cannot read them
// even in a folder open to everyone.
TEST(FaxJobFile, JobFilesAndWhatComesOutOfThemAreTheUsersAlone) {
    JobFixture f;
    // The umask belongs to the whole process, so it is saved and put back at the end. With 022 a
    // file created with the usual mode would be 0644, so a 0600 can only come from the handler.
    const mode_t savedMask = ::umask(022);
    // The folder is opened to everyone, so that it is the file's own mode that keeps the other
    // user out.
    ASSERT_EQ(::chmod(f.dir.Path().c_str(), 0755), 0);
    auto mode = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    f.Make(2, 45000.0, "Cover text");
    EXPECT_EQ(mode(f.job), 0600u) << "created";
    EXPECT_FALSE(test::OtherUserReads(f.job));
    ASSERT_EQ(::chmod(f.job.c_str(), 0644), 0);  // as an earlier version left it
    // The other user must be able to read a 0644 file here. Otherwise the checks that it cannot
    // read would pass without proving anything.
    ASSERT_TRUE(test::OtherUserReads(f.job)) << "the other user's side of the test does not run";
    struct Change {
        const char* name;
        std::function<void()> run;
    };
    // The changes run on one job in this order: append adds recipient 2, which reschedule then
    // uses.
    const Change changes[] = {
        {"append", [&] { H::AppendRecipient(f.job, Recipient("N2", 45002.0)); }},
        {"status", [&] { H::SetRecipientStatus(f.job, 0, 2); }},
        {"cancel", [&] { H::CancelJobRecipient(f.job, 1); }},
        {"reschedule", [&] { H::RescheduleRecipient(f.job, 2, 44000.0, true); }},
        {"reset", [&] { H::ResetInterruptedRecipients(f.job, true); }},
    };
    for (const Change& c : changes) {
        // Each change leaves the file at 0600, so the mode is opened up again before the next one.
        // Without this only the first change would be tested.
        ASSERT_EQ(::chmod(f.job.c_str(), 0644), 0);
        c.run();
        EXPECT_EQ(mode(f.job), 0600u) << c.name;
        EXPECT_FALSE(test::OtherUserReads(f.job)) << c.name;
    }
    const std::string outCover = f.dir / "out.txt", outFax = f.dir / "out.fxi";
    ASSERT_TRUE(H::ExtractCoverText(f.job, outCover));
    H::ExtractFaxImage(f.job, outFax);
    EXPECT_EQ(mode(outCover), 0600u);
    EXPECT_EQ(mode(outFax), 0600u);
    EXPECT_FALSE(test::OtherUserReads(outFax));
    ::umask(savedMask);
}

TEST(FaxClient, PropertiesAreCutToTheirFields) {
    TTelFaxClient client;
    // The header texts are cut as soon as they are set, to the 100 and 30 characters of their
    // fields in the record. Phone number and job name keep their full length in the client.
    client.SetPhoneNumber(std::string(60, '1'));
    client.SetHeaderLine(std::string(120, 'h'));
    client.SetHeaderRecipient(std::string(40, 'r'));
    client.SetHeaderTitle(std::string(40, 't'));
    client.SetJobName(std::string(30, 'j'));
    EXPECT_EQ(client.PhoneNumber(), std::string(60, '1'));  // whole: refused when the job is written
    EXPECT_EQ(client.HeaderLine(), std::string(100, 'h'));
    EXPECT_EQ(client.HeaderRecipient(), std::string(30, 'r'));
    EXPECT_EQ(client.HeaderTitle(), std::string(30, 't'));
    EXPECT_EQ(client.JobName(), std::string(30, 'j'));  // whole in the client
    EXPECT_EQ(client.Recipient().Status, 0);
    EXPECT_EQ(client.Recipient().Attempts, 0);
    EXPECT_EQ(client.Recipient().LastError, 0);
}

// A number is kept whole or not at all. The job's number field holds 50
// characters as written; a number laid out longer (pauses set apart by blanks
// before an extension, digits one by one) is refused where the job is written,
// the error naming it, and nothing is written: cut, it would be dialled short
// of its end and recorded as sent.
TEST(FaxClient, ANumberLongerThanItsFieldIsRefusedWhereTheJobIsWrittenNeverCut) {
    // One digit and 40 times a blank with a digit: 1 + 80 = 81 characters, though there are only
    // 41 digits. The limit is on the characters as written.
    std::string spaced = "0";  // 41 digits with a blank between each: 81 characters
    for (int i = 1; i < 41; ++i) spaced += " " + std::to_string(i % 10);
    ASSERT_EQ(spaced.size(), 81u);
    struct Case {
        const char* what;
        std::string number;
        bool fits;
    };
    // The first and last numbers differ by one digit: with "5678" at the end it has 51 characters,
    // with "567" exactly 50.
    const Case cases[] = {
        {"an extension after pauses set apart", "0033 (0)1 45 67 89 01 , , , , , , , , , , 1234 5678", false},
        {"digits set apart", spaced, false},
        {"one character past the field", std::string(51, '5'), false},
        {"the whole field", "0033 (0)1 45 67 89 01 , , , , , , , , , , 1234 567", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobFixture f;
        TTelFaxClient client;
        client.SetJobFileName(f.job);
        client.SetFaxFileName(f.fax);
        client.SetPhoneNumber(c.number);
        EXPECT_EQ(client.PhoneNumber(), c.number);
        // A number that fits has to arrive whole by both ways, in the record of the new job and in
        // the one appended to it.
        if (c.fits) {
            client.WriteClientJob();
            client.AppendRecipient(client.JobFileName(), client.Recipient());
            EXPECT_EQ(Rec(f.job, 0).PhoneNumber, c.number);
            EXPECT_EQ(Rec(f.job, 1).PhoneNumber, c.number);
            continue;
        }
        try {
            client.WriteClientJob();
            ADD_FAILURE() << "written";
        } catch (const Exception& e) {
            // The message must contain the number in full, so that the user can see which one was
            // refused.
            EXPECT_NE(std::string(e.what()).find(c.number), std::string::npos) << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(f.job));
        // Nor is it added to a job already written, which stays as it was.
        f.Make(2);
        const std::string before = ReadBytes(f.job);
        // The handler is called directly here, so the refusal does not depend on the client's own
        // check.
        EXPECT_THROW(H::AppendRecipient(f.job, client.Recipient()), Exception);
        EXPECT_EQ(ReadBytes(f.job), before);
    }
}

TEST(FaxClient, WritesAJobDueAtItsConstructionAndAppendsTheSameRecipient) {
    JobFixture f;
    // The due time is taken when the client is constructed, so it must lie between these two
    // readings of the clock, however much later the job is written.
    const TDateTime before = Now();
    TTelFaxClient client;
    const TDateTime after = Now();
    client.SetJobFileName(f.job);
    client.SetFaxFileName(f.fax);
    client.SetJobName(std::string(30, 'j'));
    client.SetSender("Sender");
    client.SetPhoneNumber("0123456789");
    client.SetHeaderLine("line");
    client.WriteClientJob();
    TFaxJobHeaderRec h = Header(f.job);
    // The name is cut to its 20 characters only in the file; the client still holds all 30.
    EXPECT_EQ(h.JobName, std::string(20, 'j'));
    EXPECT_EQ(h.Sender, "Sender");
    EXPECT_GE(h.SendTime, before);
    EXPECT_LE(h.SendTime, after);
    EXPECT_EQ(h.CoverOffset, 0);
    // Unchanged properties: a second record with the same texts and index 1.
    EXPECT_EQ(client.PhoneNumber(), "0123456789");
    // The client's recipient is passed unchanged; its index in the job is given by the append.
    client.AppendRecipient(client.JobFileName(), client.Recipient());
    const TFaxRecipientRec r0 = Rec(f.job, 0), r1 = Rec(f.job, 1);
    EXPECT_EQ(r1.Index, 1);
    EXPECT_EQ(r1.PhoneNumber, r0.PhoneNumber);
    EXPECT_EQ(r1.HeaderLine, "line");
    EXPECT_EQ(r1.SendTime, r0.SendTime);
    // This time is later than the first recipient's, so only the new record gets it and the header
    // keeps the earlier one.
    client.SetScheduledTime(99999.5);
    client.SetPhoneNumber("777");
    client.AppendRecipient(client.JobFileName(), client.Recipient());
    EXPECT_EQ(Rec(f.job, 2).SendTime, 99999.5);
    EXPECT_EQ(Header(f.job).SendTime, h.SendTime);

    // After a reset the client must not carry the old job over: the texts are empty and the due
    // time is not earlier than the construction.
    client.Reset();
    EXPECT_EQ(client.PhoneNumber(), "");
    EXPECT_EQ(client.JobFileName(), "");
    EXPECT_GE(client.ScheduledTime(), after);
}

TEST(FaxClient, AFailedWriteLeavesThePropertiesAndNoFile) {
    JobFixture f;
    // The text is longer than the 64-byte header on purpose. A shorter one could end in a read
    // error instead of the format error expected here.
    WriteBytes(f.fax, "not a fax image, but long enough to hold a header of sixty-four bytes....");
    TTelFaxClient client;
    client.SetJobFileName(f.job);
    client.SetFaxFileName(f.fax);
    client.SetPhoneNumber("1");
    try {
        client.WriteClientJob();
        ADD_FAILURE() << "no exception";
    } catch (const EFaxBadFormat& e) {
        EXPECT_EQ(e.ErrorCode, -8001);
        EXPECT_STREQ(e.what(), "File is not an FXI file");
    }
    // The properties survive the failure, so the caller can set another fax file and write the job
    // again without entering the rest anew.
    EXPECT_EQ(client.JobFileName(), f.job);
    EXPECT_EQ(client.PhoneNumber(), "1");
    EXPECT_FALSE(std::filesystem::exists(f.job));
}

} // namespace
} // namespace vl
