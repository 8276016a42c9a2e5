// Fax image files during a session: pages read for sending (records checked,
// raw data bounded by its page), pages written as received (headers patched,
// caps on pages and bytes).
#include "core/TempDir.h"
#include "comm/ResultCodes.h"
#include "fax/FaxSessionFiles.h"
#include "SmallFileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vl {
namespace {

void Put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

// A file of pages given as (flags, data).
std::string MakeFile(const std::vector<std::pair<uint16_t, std::string>>& pages)
{
    FaxFileHeader h = FaxFileHeader::Fresh();
    h.PageCount = uint16_t(pages.size());
    auto hb = h.ToBytes();
    std::string out(hb.begin(), hb.end());
    for (const auto& [flags, data] : pages) {
        FaxPageHeader ph;
        ph.ImgFlags = flags;
        ph.ImgLength = uint32_t(data.size());
        auto pb = ph.ToBytes();
        out.append(pb.begin(), pb.end());
        out += data;
    }
    return out;
}

TEST(FaxSessionFiles, ExtensionsAreAddedOnlyWhenMissing)
{
    EXPECT_EQ(WithFaxExtension("/tmp/a", "FXI"), "/tmp/a.FXI");
    EXPECT_EQ(WithFaxExtension("/tmp/a.fxi", "FXI"), "/tmp/a.fxi");
    EXPECT_EQ(WithFaxExtension("/tmp/dir.d/a", "FXI"), "/tmp/dir.d/a.FXI");
}

TEST(FaxSessionFiles, RecordPagesAreReadRecordByRecordAndCheckedAgainstThePage)
{
    test::TempDir dir;
    std::string records;
    Put16(records, 3);
    records += "abc";
    Put16(records, 2);
    records += std::string("\x10\x10", 2);
    std::string raw(5000, 'r');
    std::ofstream(dir.File("doc.fxi"), std::ios::binary) << MakeFile({{kPageRecords | kPageHighRes, records}, {0, raw}});
    TFaxSendFile f;
    ASSERT_EQ(f.Open(dir.File("doc"), "fxi"), 0);
    EXPECT_EQ(f.PageCount(), 2);
    EXPECT_EQ(f.SeekPage(0), kErrReadBeyondEnd);
    EXPECT_EQ(f.SeekPage(3), kErrReadBeyondEnd);
    ASSERT_EQ(f.SeekPage(1), 0);
    EXPECT_TRUE(f.PageIsLineRecords());
    EXPECT_EQ(f.PageResolution(), '1');
    std::string rec;
    EXPECT_EQ(f.ReadLineRecord(rec), 3);
    EXPECT_EQ(rec, "abc");
    EXPECT_EQ(f.ReadLineRecord(rec), 2);
    EXPECT_EQ(f.ReadLineRecord(rec), 0);  // the page's end, not page 2's header
    // Raw data comes in chunks and stops at the page's end.
    ASSERT_EQ(f.SeekPage(2), 0);
    EXPECT_EQ(f.PageResolution(), '0');
    std::string all, chunk;
    int32_t n;
    while ((n = f.ReadRaw(chunk)) > 0) {
        EXPECT_LE(n, 4096);
        all += chunk;
    }
    EXPECT_EQ(n, 0);
    EXPECT_EQ(all, raw);
}

TEST(FaxSessionFiles, BadRecordsAndFilesGiveTheirCodes)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string records;
    };
    std::string zero, huge, past;
    Put16(zero, 0);
    Put16(huge, 5000);
    huge += std::string(5000, 'x');
    Put16(past, 50);
    past += "short";
    for (const Case& c : {Case{"zero", zero}, Case{"huge", huge}, Case{"past", past}}) {
        std::ofstream(dir.File(std::string(c.name) + ".fxi"), std::ios::binary) << MakeFile({{kPageRecords, c.records}});
        TFaxSendFile f;
        ASSERT_EQ(f.Open(dir.File(c.name), "fxi"), 0) << c.name;
        ASSERT_EQ(f.SeekPage(1), 0);
        std::string rec;
        EXPECT_EQ(f.ReadLineRecord(rec), kErrFaxBadFormat) << c.name;
    }
    std::ofstream(dir.File("text.fxi")) << "not a fax image at all, but long enough for a header......................";
    TFaxSendFile f;
    EXPECT_EQ(f.Open(dir.File("text.fxi"), "fxi"), kErrFaxBadFormat);
    EXPECT_LT(f.Open(dir.File("missing.fxi"), "fxi"), 0);
}

TEST(FaxSessionFiles, ReceivedPagesArePatchedIntoTheFile)
{
    test::TempDir dir;
    TFaxReceiveFile r;
    ASSERT_EQ(r.Create(dir.File("FAX0001.FXI"), "REMOTE"), 0);
    ASSERT_EQ(r.StartPage(true, false), 0);
    std::string page1(10000, '\x33');
    ASSERT_EQ(r.AddData(page1), 0);
    ASSERT_EQ(r.FinishPage("REMOTE"), 0);
    ASSERT_EQ(r.StartPage(false, true), 0);
    ASSERT_EQ(r.AddData("cut mid-page"), 0);
    ASSERT_EQ(r.Close("REMOTE"), 0);  // a call cut mid-page keeps what came

    FaxImageFile f;
    ASSERT_EQ(f.Open(dir.File("FAX0001.FXI")), 0);
    EXPECT_EQ(f.Header().PageCount, 2);
    EXPECT_EQ(f.Header().StationIDText(), "REMOTE");
    EXPECT_EQ(f.Header().StationID[19], ' ');
    FaxPageHeader ph;
    uint64_t ofs, avail;
    ASSERT_EQ(f.LocatePage(1, ph, ofs, avail), 0);
    EXPECT_EQ(ph.ImgLength, 10000u);
    EXPECT_EQ(ph.ImgFlags, kPageHighRes);
    std::string back(10000, '\0');
    EXPECT_EQ(f.ReadAt(ofs, reinterpret_cast<uint8_t*>(back.data()), back.size()), 10000);
    EXPECT_EQ(back, page1);
    ASSERT_EQ(f.LocatePage(2, ph, ofs, avail), 0);
    EXPECT_EQ(ph.ImgLength, 12u);
    EXPECT_EQ(ph.ImgFlags, kPageWide);
}

// A page sent again after its spoilt copy was kept takes the copy's place:
// longer or shorter than the copy, of another resolution, the count stays,
// the file ends with the page (nothing of the copy left behind it), and the
// next page follows it. With no page before it, it is a page as any.
TEST(FaxSessionFiles, APageTakesThePlaceOfItsSpoiltCopy)
{
    struct Case {
        const char* name;
        size_t copyBytes, pageBytes;
    };
    const Case cases[] = {{"the page longer than its copy", 3000, 9000},
                          {"the page shorter than its copy", 9000, 3000},
                          {"the page as long as its copy", 5000, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string name = dir.File("FAX0001.FXI");
        TFaxReceiveFile r;
        ASSERT_EQ(r.Create(name, "REMOTE"), 0);
        const std::string page1(4000, '\x11'), copy(c.copyBytes, '\x22'), again(c.pageBytes, '\x33'),
            page3(2000, '\x44');
        ASSERT_EQ(r.StartPage(false, false), 0);
        ASSERT_EQ(r.AddData(page1), 0);
        ASSERT_EQ(r.FinishPage("REMOTE"), 0);
        ASSERT_EQ(r.StartPage(false, false), 0);
        ASSERT_EQ(r.AddData(copy), 0);
        ASSERT_EQ(r.FinishPage("REMOTE"), 0);
        ASSERT_EQ(r.StartPage(true, false), 0);
        ASSERT_EQ(r.AddData(again), 0);
        ASSERT_EQ(r.FinishPageInPlaceOfLast("REMOTE"), 0);
        EXPECT_EQ(r.Pages(), 2);
        ASSERT_EQ(r.StartPage(false, false), 0);
        ASSERT_EQ(r.AddData(page3), 0);
        ASSERT_EQ(r.Close("REMOTE"), 0);

        FaxImageFile f;
        ASSERT_EQ(f.Open(name), 0);
        EXPECT_EQ(f.Header().PageCount, 3);
        const std::string want[] = {page1, again, page3};
        uint64_t end = 0;
        for (uint32_t i = 0; i < 3; ++i) {
            FaxPageHeader ph;
            uint64_t ofs, avail;
            ASSERT_EQ(f.LocatePage(i + 1, ph, ofs, avail), 0);
            ASSERT_EQ(ph.ImgLength, want[i].size()) << i;
            EXPECT_EQ(ph.ImgFlags, i == 1 ? kPageHighRes : 0) << i;
            std::string back(want[i].size(), '\0');
            EXPECT_EQ(f.ReadAt(ofs, reinterpret_cast<uint8_t*>(back.data()), back.size()), int64_t(back.size()));
            EXPECT_EQ(back, want[i]) << i;
            end = ofs + ph.ImgLength;
        }
        EXPECT_EQ(std::filesystem::file_size(name), end);
    }
    // The first page of a file has no copy before it.
    test::TempDir dir;
    TFaxReceiveFile r;
    ASSERT_EQ(r.Create(dir.File("FAX0002.FXI"), "REMOTE"), 0);
    ASSERT_EQ(r.StartPage(false, false), 0);
    ASSERT_EQ(r.AddData(std::string(100, '\x55')), 0);
    ASSERT_EQ(r.FinishPageInPlaceOfLast("REMOTE"), 0);
    EXPECT_EQ(r.Pages(), 1);
}

TEST(FaxSessionFiles, ReceivedCallsAreCapped)
{
    test::TempDir dir;
    TFaxReceiveFile r;
    ASSERT_EQ(r.Create(dir.File("big.fxi"), "X"), 0);
    ASSERT_EQ(r.StartPage(false, false), 0);
    std::string chunk(1024 * 1024, '\x01');
    int32_t code = 0;
    for (int i = 0; i < 10 && code == 0; ++i)
        code = r.AddData(chunk);
    EXPECT_EQ(code, kErrFaxPageError);
    EXPECT_LE(r.PageBytes(), TFaxReceiveFile::kMaxPageBytes);
    ASSERT_EQ(r.FinishPage("X"), 0);
    for (int i = 1; i < TFaxReceiveFile::kMaxPages; ++i) {
        ASSERT_EQ(r.StartPage(false, false), 0);
        ASSERT_EQ(r.FinishPage("X"), 0);
    }
    EXPECT_EQ(r.Pages(), TFaxReceiveFile::kMaxPages);
    EXPECT_EQ(r.StartPage(false, false), kErrFaxPageError);
    EXPECT_EQ(r.Close("X"), 0);
}

// A page the disk fills during is cut off the file when it is closed, with
// whatever the refused writes left behind it, whether the disk refused the
// page's middle (a write while it came) or its last bytes (the write at its
// end): the file holds its whole pages and nothing more, so the room the cut
// page took is the disk's again.
TEST(FaxSessionFiles, APageTheDiskRefusedIsCutOffWithWhatItLeft)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    struct Case {
        const char* what;
        std::vector<size_t> parts;  // the second page's data, as it comes
        bool refusedAtEnd;          // by FinishPage, not by AddData
    };
    const Case cases[] = {
        {"its middle", {4500, 4500, 4500}, false},
        {"its last bytes", {4500, 4500, 3000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string folder = dir.File("small");
        test::SmallFileSystem disk;
        ASSERT_NO_FATAL_FAILURE(disk.Mount(folder, 64 * 1024));
        // 12 KB left.
        std::ofstream(folder + "/spare") << std::string(12 * 1024, 's');
        ASSERT_NO_FATAL_FAILURE(test::SmallFileSystem::FillUp(folder + "/filler"));
        std::filesystem::remove(folder + "/spare");

        const std::string name = folder + "/FAX00001.fxi";
        TFaxReceiveFile r;
        ASSERT_EQ(r.Create(name, "REMOTE"), 0);
        ASSERT_EQ(r.StartPage(true, false), 0);
        ASSERT_EQ(r.AddData(std::string(3000, '\x33')), 0);
        ASSERT_EQ(r.FinishPage("REMOTE"), 0);
        ASSERT_EQ(r.StartPage(true, false), 0);
        int32_t code = 0;
        for (size_t i = 0; i < c.parts.size() && code == 0; ++i)
            code = r.AddData(std::string(c.parts[i], '\x44'));
        if (c.refusedAtEnd) {
            ASSERT_EQ(code, 0);
            code = r.FinishPage("REMOTE");
        }
        EXPECT_EQ(code, kErrDiskFull);
        EXPECT_EQ(r.StoreError(), kErrDiskFull);
        r.Close("REMOTE");

        EXPECT_EQ(std::filesystem::file_size(name), kFaxFirstPageOfs + kFaxPageHeaderSize + 3000);
        FaxImageFile f;
        ASSERT_EQ(f.Open(name), 0);
        EXPECT_EQ(f.Header().PageCount, 1);
        FaxPageHeader ph;
        uint64_t ofs, avail;
        ASSERT_EQ(f.LocatePage(1, ph, ofs, avail), 0);
        EXPECT_EQ(ph.ImgLength, 3000u);
        // The cut page's room is free again: a file of two blocks fits.
        std::ofstream room(folder + "/room", std::ios::binary);
        room << std::string(8 * 1024, 'r');
        room.close();
        EXPECT_TRUE(room.good());
        EXPECT_EQ(std::filesystem::file_size(folder + "/room"), 8u * 1024);
    }
}

}  // namespace
}  // namespace vl
