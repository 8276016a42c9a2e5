// The phone book file and its companions: byte-exact fixtures, round trips,
// damaged files.
#include "core/Birthday.h"
#include "core/DateTime.h"
#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/ImageList.h"
#include "core/IniFile.h"
#include "core/PhoneBookFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace vl {
namespace {

const std::string kFixtures = std::string(VL_TEST_DATA_DIR) + "/book_fixtures/";
const std::string kDefaultIcons = std::string(VL_SOURCE_DIR) + "/" + kDefaultImageListRelative;

std::string Fixture(const std::string& name) { return ReadWholeFile(kFixtures + name); }

TBookLoadOptions Options() {
    TBookLoadOptions options;
    options.DefaultIconsFile = kDefaultIcons;
    return options;
}

class PhoneBookFileTest : public ::testing::Test {
protected:
    void SetUp() override { SetShortDateFormat("dd/mm/yyyy"); }
    // Puts the sample fixtures beside book.kxd; endings lists which ones.
    std::string CopySample(const std::vector<std::string>& endings = {".kxd", ".mlt", ".flf", ".fax", ".sdm"}) {
        for (const auto& e : endings) WriteFileAtomically(Book(e), Fixture("sample" + e));
        return Book();
    }
    std::string Book(const std::string& ending = ".kxd") const { return dir.File("book" + ending); }
    test::TempDir dir;
};

// A second, damaged book file made from pieces.
std::string Head(uint8_t flag = 0) {
    std::string out(1, static_cast<char>(flag));
    AppendStoredText(out, "H");
    return out;
}

std::string Record(const std::string& firstName, uint8_t category = 0, const std::string& birthday = "") {
    TEnreg r;
    r.FirstName = firstName;
    r.Birthday = birthday;
    std::string out;
    for (int n : kStorageOrder) AppendStoredText(out, r.Text(n));
    out.push_back(0);
    out.push_back(static_cast<char>(category));
    return out;
}

TEST_F(PhoneBookFileTest, SampleLoadsFieldByField) {
    const auto result = LoadPhoneBook(CopySample(), Options());
    const TPhoneBook& book = result.Book;
    EXPECT_EQ(book.BookEncrypted, 0);
    EXPECT_EQ(book.BookHeaderText, kBookHeaderText);
    ASSERT_EQ(book.ContactCount(), 2);
    const TEnreg& a = book.Contacts[0];
    EXPECT_EQ(a.FirstName, "Ana");
    EXPECT_EQ(a.Surname, "L\xe9" "a");
    EXPECT_EQ(a.Street, "1 rue Haute\r\nB\xe2t 2");
    EXPECT_EQ(a.Comment.size(), 8u + 128u);
    EXPECT_EQ(static_cast<unsigned char>(a.Comment.back()), 0xFF);
    EXPECT_EQ(a.Spouse, "Spouse");
    EXPECT_EQ(a.Children[0], "F46");
    EXPECT_EQ(a.Children[9], "F55");
    EXPECT_EQ(a.CompanyWeb, "F45");
    EXPECT_TRUE(a.Locked);
    EXPECT_EQ(a.Category, 3);
    EXPECT_EQ(book.Contacts[1], TEnreg{});

    ASSERT_EQ(book.MailingListCount(), 1);
    EXPECT_EQ(book.MailingLists[0], (TMailingList{"Friends", "Close friends", {1, 0}, "me@example.org",
                                                  "reply@example.org", "text/html"}));
    ASSERT_EQ(book.FaxingListCount(), 2);
    EXPECT_EQ(book.FaxingLists[0], (TFaxingList{"Office", "", {0}, "ACME \xa9", "/home/u/cover.txt"}));
    EXPECT_EQ(book.FaxingLists[1], (TFaxingList{"Nobody", "no members", {}, "", ""}));
    EXPECT_EQ(book.SentFaxCount(), 2);
    EXPECT_EQ(book.SentMailCount(), 2);

    // No ".cat": the eight default categories and icons.
    EXPECT_EQ(book.CategoryCount, 8);
    EXPECT_EQ(book.CategoryNames, kDefaultCategoryNames);
    EXPECT_EQ(book.ILCategories.Images.size(), 8u);
    EXPECT_FALSE(result.DefaultIconsMissing);

    ASSERT_EQ(result.Birthdays.size(), 1u);
    EXPECT_EQ(result.Birthdays[0], (TBirthdayCheck{0, EncodeDate(1990, 12, 13)}));
    EXPECT_EQ(book.PhoneBookFileName, Book());
    EXPECT_FALSE(book.BookModified);
}

TEST_F(PhoneBookFileTest, SaveWritesTheFixtureBytes) {
    TPhoneBook book = LoadPhoneBook(CopySample(), Options()).Book;
    book.BookModified = true;
    const std::string out = dir.File("out.kxd");
    SavePhoneBook(out, book);
    EXPECT_FALSE(book.BookModified);
    EXPECT_EQ(ReadWholeFile(out), Fixture("sample.kxd"));
    EXPECT_EQ(ReadWholeFile(dir.File("out.mlt")), Fixture("sample.mlt"));
    EXPECT_EQ(ReadWholeFile(dir.File("out.flf")), Fixture("sample.flf"));
    // The saver leaves the histories and the category files alone.
    for (const char* e : {".fax", ".sdm", ".cat", ".til"}) EXPECT_FALSE(FileExists(dir.File(std::string("out") + e))) << e;
}

TEST_F(PhoneBookFileTest, RoundTripKeepsEveryByte) {
    TPhoneBook book;
    SetDefaultCategories(book);
    std::string allBytes;
    for (int b = 1; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
    allBytes += std::string(1, '\0') + "\r\nend\r\n";
    for (int c = 0; c < 3; ++c) {
        TEnreg r;
        for (int n = 0; n < kTextFieldCount; ++n) r.Text(n) = std::to_string(c) + ":" + std::to_string(n) + allBytes;
        r.Locked = c == 1;
        r.Category = c * 3;
        book.Contacts.push_back(r);
    }
    book.Contacts.push_back(TEnreg{});
    book.MailingLists = {{"L\x80", "d\r\n", {3, 0, 0}, "a@b", "c@d", "text/plain"}};
    book.FaxingLists = {{"F\xff", "", {}, "head", "cover"}};
    SavePhoneBook(Book(), book);
    const TPhoneBook loaded = LoadPhoneBook(Book(), Options()).Book;
    EXPECT_EQ(loaded.Contacts, book.Contacts);
    EXPECT_EQ(loaded.MailingLists, book.MailingLists);
    EXPECT_EQ(loaded.FaxingLists, book.FaxingLists);
    EXPECT_EQ(loaded.BookHeaderText, kBookHeaderText);
}

TEST_F(PhoneBookFileTest, EmptyBookAndEmptyLists) {
    TPhoneBook book;
    SavePhoneBook(Book(), book);
    std::string expected(1, '\0');
    AppendStoredText(expected, kBookHeaderText);
    EXPECT_EQ(ReadWholeFile(Book()), expected);
    EXPECT_EQ(ReadWholeFile(Book(".mlt")), std::string(4, '\0'));
    EXPECT_EQ(ReadWholeFile(Book(".flf")), std::string(4, '\0'));
    EXPECT_EQ(LoadPhoneBook(Book(), Options()).Book.ContactCount(), 0);

    WriteFileAtomically(Book(), "");  // a file of zero bytes is a plain, empty book
    const TPhoneBook zero = LoadPhoneBook(Book(), Options()).Book;
    EXPECT_EQ(zero.ContactCount(), 0);
    EXPECT_EQ(zero.BookHeaderText, "");
    EXPECT_EQ(zero.BookEncrypted, 0);
}

TEST_F(PhoneBookFileTest, CategoryNumbersAndFlags) {
    TPhoneBook book;
    SetDefaultCategories(book);
    book.Contacts.resize(2);
    book.Contacts[0].Category = 300;  // only the low eight bits are stored
    book.Contacts[1].Category = 7;
    book.BookEncrypted = 1;
    SavePhoneBook(Book(), book);
    const std::string bytes = ReadWholeFile(Book());
    EXPECT_EQ(bytes[0], 1);
    const size_t emptyRecord = kTextFieldCount * 4 + 2;
    EXPECT_EQ(static_cast<unsigned char>(bytes[bytes.size() - emptyRecord - 1]), 44);

    // 44 is beyond the eight default categories: category 0.
    const auto result = LoadPhoneBook(Book(), Options());
    EXPECT_EQ(result.Book.BookEncrypted, 1);
    EXPECT_EQ(result.Book.Contacts[0].Category, 0);
    EXPECT_EQ(result.Book.Contacts[1].Category, 7);
    EXPECT_TRUE(result.DamagedFiles.empty());

    // A flag other than 0 or 1 is no phone book of ours.
    std::string changed = bytes;
    changed[0] = 2;
    WriteFileAtomically(Book(), changed);
    EXPECT_THROW(LoadPhoneBook(Book(), Options()), ENotAPhoneBook);
}

TEST_F(PhoneBookFileTest, CategoryFilesRoundTrip) {
    TPhoneBook book = LoadPhoneBook(CopySample(), Options()).Book;
    book.CategoryCount = 9;
    book.CategoryNames.push_back("Cl\xe9s");
    book.CategoryIcons.push_back(8);
    book.ILCategories.Images.push_back(book.ILCategories.Images[1]);
    book.CategoryNames[0] = "Tous";
    SaveCategoryFiles(Book(), book);
    const IniFile ini(Book(".cat"));
    EXPECT_EQ(ini.ReadInteger("NumberOfCategories", "Number", 0), 9);
    EXPECT_EQ(ini.ReadString("Category 0", "Name", ""), "Tous");
    EXPECT_EQ(ini.ReadString("Category 8", "Name", ""), "Cl\xe9s");
    EXPECT_EQ(ini.ReadInteger("Category 8", "IconIndex", 0), 8);

    const TPhoneBook loaded = LoadPhoneBook(Book(), Options()).Book;
    EXPECT_EQ(loaded.CategoryCount, 9);
    EXPECT_EQ(loaded.CategoryNames, book.CategoryNames);
    EXPECT_EQ(loaded.CategoryIcons, book.CategoryIcons);
    EXPECT_EQ(loaded.ILCategories, book.ILCategories);
}

TEST_F(PhoneBookFileTest, CategoryFileRules) {
    CopySample({".kxd"});
    WriteImageListFile(Book(".til"), ReadImageListFile(kDefaultIcons));
    struct Case {
        std::string cat;
        int32_t count;
        std::vector<std::string> names;
        std::vector<int32_t> icons;
    };
    const std::vector<Case> cases = {
        // "Number" but no sections: names are the section names, icons their numbers.
        {"[NumberofCategories]\nNumber=3\n", 3, {"Category 0", "Category 1", "Category 2"}, {0, 1, 2}},
        // No count: eight; sections above the count are ignored.
        {"[Category 1]\nName=One\nIconIndex=5\n[Category 9]\nName=Old\n", 8,
         {"Category 0", "One", "Category 2", "Category 3", "Category 4", "Category 5", "Category 6", "Category 7"},
         {0, 5, 2, 3, 4, 5, 6, 7}},
        // A damaged count: category 0 always exists, and there are no more than 256.
        {"[NumberOfCategories]\nNumber=-4\n", 1, {"Category 0"}, {0}},
    };
    for (const auto& c : cases) {
        WriteFileAtomically(Book(".cat"), c.cat);
        const TPhoneBook book = LoadPhoneBook(Book(), Options()).Book;
        EXPECT_EQ(book.CategoryCount, c.count) << c.cat;
        EXPECT_EQ(book.CategoryNames, c.names) << c.cat;
        EXPECT_EQ(book.CategoryIcons, c.icons) << c.cat;
        // The sample's contact of category 3 keeps it only when the filter has a fourth item.
        EXPECT_EQ(book.Contacts[0].Category, c.count > 3 ? 3 : 0) << c.cat;
    }
    WriteFileAtomically(Book(".cat"), "[NumberOfCategories]\nNumber=100000\n");
    EXPECT_EQ(LoadPhoneBook(Book(), Options()).Book.CategoryCount, kMaxCategoryCount);
}

TEST_F(PhoneBookFileTest, BookWithoutCategoriesGetsTheTranslatedDefaults) {
    CopySample({".kxd"});
    TBookLoadOptions options = Options();
    options.DefaultCategoryNames = {"Aucune", "Personnel", "Famille", "Travail", "Urgence", "Web", "International", "Soci\xe9t\xe9s"};
    const auto result = LoadPhoneBook(Book(), options);
    EXPECT_EQ(result.Book.CategoryNames, options.DefaultCategoryNames);
    EXPECT_EQ(result.Book.CategoryIcons, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(result.Book.ILCategories, ReadImageListFile(kDefaultIcons));

    // Without the default icons file the book still opens, with no icons.
    options.DefaultIconsFile = dir.File("missing.def");
    const auto bare = LoadPhoneBook(Book(), options);
    EXPECT_TRUE(bare.DefaultIconsMissing);
    EXPECT_TRUE(bare.Book.ILCategories.Images.empty());
    EXPECT_EQ(bare.Book.ContactCount(), 2);
}

// A book as the Windows version writes it: CR LF in the ".cat" with the loader's
// spelling of the count section, a ".til" in that toolkit's own stream, a locked byte
// of 0xFF, no ".mlt" or ".flf".
TEST_F(PhoneBookFileTest, ABookWrittenOnWindowsOpensWithTheDefaultIcons) {
    std::string kxd(1, '\0');
    AppendStoredText(kxd, "Vellichorum 1.0 by somebody else - www.example.org");
    TEnreg ann;
    ann.FirstName = "Ann";
    ann.Comment = "line 1\r\nl\xefne 2";
    for (const auto& [locked, category] : {std::pair{1, 9}, std::pair{0xFF, 2}}) {
        for (int n : kStorageOrder) AppendStoredText(kxd, ann.Text(n));
        kxd.push_back(static_cast<char>(locked));
        kxd.push_back(static_cast<char>(category));
    }
    WriteFileAtomically(Book(), kxd);
    std::string cat = "[NumberofCategories]\r\nNumber=10\r\n";
    for (int k = 0; k < 10; ++k)
        cat += "[Category " + std::to_string(k) + "]\r\nName=Cl\xe9" + std::to_string(k) + "\r\nIconIndex=" +
               std::to_string(k) + "\r\n";
    WriteFileAtomically(Book(".cat"), cat);
    // Every byte of the literal but its terminator.
    static const char kForeignTil[] = "TPF0\x0aTImageList\x0cILCategories\x06Height\x02\x10\x00\x00";
    WriteFileAtomically(Book(".til"), std::string(kForeignTil, sizeof kForeignTil - 1));

    const TBookLoadResult result = LoadPhoneBook(Book(), Options());
    EXPECT_TRUE(result.ForeignIconsReplaced);
    const TPhoneBook& book = result.Book;
    ASSERT_EQ(book.ContactCount(), 2);
    EXPECT_EQ(book.Contacts[0].Comment, ann.Comment);
    EXPECT_TRUE(book.Contacts[0].Locked);
    EXPECT_TRUE(book.Contacts[1].Locked);
    EXPECT_EQ(book.Contacts[0].Category, 9);
    EXPECT_EQ(book.CategoryCount, 10);
    EXPECT_EQ(book.CategoryNames[9], "Cl\xe9" "9");
    EXPECT_TRUE(book.MailingLists.empty());
    // Every category has an icon of its own place: the eight defaults, then again.
    const TImageList defaults = ReadImageListFile(kDefaultIcons);
    ASSERT_EQ(book.ILCategories.Images.size(), 10u);
    EXPECT_EQ(book.ILCategories.Images[7], defaults.Images[7]);
    EXPECT_EQ(book.ILCategories.Images[9], defaults.Images[1]);

    // Saved here, the icons are written in our format and read back as they are.
    TPhoneBook saved = book;
    SaveCategoryFiles(Book(), saved);
    SavePhoneBook(Book(), saved);
    const TBookLoadResult again = LoadPhoneBook(Book(), Options());
    EXPECT_FALSE(again.ForeignIconsReplaced);
    EXPECT_EQ(again.Book.ILCategories, book.ILCategories);
    EXPECT_EQ(again.Book.Contacts, book.Contacts);
}

TEST_F(PhoneBookFileTest, EveryCutOfTheBookFileLoadsTheWholeRecordsBeforeIt) {
    const std::string sample = Fixture("sample.kxd");
    const size_t headEnd = 1 + 4 + kBookHeaderText.size();
    const size_t firstEnd = sample.size() - (kTextFieldCount * 4 + 2);
    for (size_t cut = 0; cut <= sample.size(); ++cut) {
        WriteFileAtomically(Book(), sample.substr(0, cut));
        // A flag byte whose header is cut is no phone book.
        if (cut > 0 && cut < headEnd) {
            EXPECT_THROW(LoadPhoneBook(Book(), Options()), ENotAPhoneBook) << "cut at " << cut;
            continue;
        }
        const TBookLoadResult result = LoadPhoneBook(Book(), Options());
        const TPhoneBook& book = result.Book;
        const int32_t expected = cut == sample.size() ? 2 : cut >= firstEnd ? 1 : 0;
        ASSERT_EQ(book.ContactCount(), expected) << "cut at " << cut;
        EXPECT_EQ(book.BookHeaderText, cut >= headEnd ? kBookHeaderText : "") << "cut at " << cut;
        // Only a cut between records leaves a whole book.
        const bool whole = cut == 0 || cut == headEnd || cut == firstEnd || cut == sample.size();
        EXPECT_EQ(result.DamagedFiles.empty(), whole) << "cut at " << cut;
        EXPECT_EQ(book.LoadedInPart, !whole) << "cut at " << cut;
    }
}

TEST_F(PhoneBookFileTest, DamagedTextCounts) {
    // A record whose third text claims 2 GB: the records before it load.
    std::string huge = Record("x");
    huge.replace(9, 4, "\xff\xff\xff\x7f");
    WriteFileAtomically(Book(), Head() + Record("one") + Record("two") + huge);
    auto book = LoadPhoneBook(Book(), Options()).Book;
    ASSERT_EQ(book.ContactCount(), 2);
    EXPECT_EQ(book.Contacts[1].FirstName, "two");

    // A negative count is an empty text, and the record goes on.
    std::string negative = Record("");
    negative.replace(0, 4, "\xfe\xff\xff\xff");
    WriteFileAtomically(Book(), Head() + negative + Record("next"));
    book = LoadPhoneBook(Book(), Options()).Book;
    ASSERT_EQ(book.ContactCount(), 2);
    EXPECT_EQ(book.Contacts[0].FirstName, "");
    EXPECT_EQ(book.Contacts[1].FirstName, "next");
}

TEST_F(PhoneBookFileTest, TextsLongerThanTheReadBuffer) {
    TPhoneBook book;
    book.Contacts.resize(3);
    book.Contacts[0].Comment = std::string(3 << 20, 'c');
    book.Contacts[1].Street = std::string((1 << 20) - 3, 's');
    book.Contacts[2].FirstName = "after";
    SavePhoneBook(Book(), book);
    EXPECT_EQ(LoadPhoneBook(Book(), Options()).Book.Contacts, book.Contacts);
}

// A text keeps its length in its word below kLongText bytes and before its bytes from
// there on: texts on both sides of that length load whole, beside short ones, and can
// be shortened afterwards.
TEST_F(PhoneBookFileTest, TextsAroundTheLongTextLengthLoadWhole) {
    TPhoneBook book;
    const size_t lengths[] = {kLongText - 2, kLongText - 1, kLongText, kLongText + 1, 70000};
    for (size_t n : lengths) {
        TEnreg c;
        c.FirstName = "before";
        c.Comment = std::string(n - 1, static_cast<char>('a' + n % 26)) + "!";
        c.Street = std::string(n, 's');
        c.Spouse = "after";
        book.Contacts.push_back(c);
    }
    SavePhoneBook(Book(), book);
    TPhoneBook loaded = LoadPhoneBook(Book(), Options()).Book;
    ASSERT_EQ(loaded.Contacts, book.Contacts);
    for (auto& c : loaded.Contacts) {
        EXPECT_EQ(c.Comment.c_str()[c.Comment.size()], '\0');
        c.Comment.ShrinkTo(kLongText - 1);
        EXPECT_EQ(c.Comment.size(), std::min(kLongText - 1, book.Contacts[&c - loaded.Contacts.data()].Comment.size()));
        c.Street.ShrinkTo(3);
        EXPECT_EQ(c.Street, "sss");
        EXPECT_EQ(c.Spouse, "after");
    }
}

// A book big enough for every way the loader has: records read straight from its read
// buffer and records that straddle it, texts longer than the buffer or than a slab, a
// contact array that outgrows its first estimate (the first records are the longest)
// and is given huge pages, and birthdays read along the way.
TPhoneBook MixedBigBook() {
    TPhoneBook book;
    book.CategoryCount = 8;
    book.Contacts.resize(6000);
    for (size_t i = 0; i < book.Contacts.size(); ++i) {
        TEnreg& c = book.Contacts[i];
        const std::string n = std::to_string(i);
        c.FirstName = "Fran\xe7ois " + n;
        c.Category = static_cast<int32_t>(i % 8);
        c.Locked = i % 7 == 0;
        if (i % 3 == 0) c.Birthday = std::to_string(1 + i % 28) + "/" + std::to_string(1 + i % 12) + "/19" + std::to_string(10 + i % 90);
        if (i % 500 == 1) c.Birthday = "31/02/1990";  // no date
        if (i < 100) {
            for (int f = 0; f < kTextFieldCount; ++f) c.Text(f) = std::string(1 + (i * 7 + f) % 61, static_cast<char>('a' + f % 26));
            c.Comment = std::string(2000 + i, 'c');
            c.Birthday = "";
        }
        if (i % 1000 == 999) c.Comment = std::string((150 << 10) + i, '\x80');  // longer than the read buffer
        if (i % 10 == 5) c.Spouse = "Ana\xefs";
        if (i % 10 == 6) c.Children[9] = "Zo\xe9";
    }
    return book;
}

TEST_F(PhoneBookFileTest, BigBooksLoadAsSavedWholeOrCut) {
    const TPhoneBook book = MixedBigBook();
    TPhoneBook saved = book;
    SavePhoneBook(Book(), saved);
    TBookLoadResult result = LoadPhoneBook(Book(), Options());
    ASSERT_EQ(result.Book.ContactCount(), book.ContactCount());
    EXPECT_EQ(result.Book.Contacts, book.Contacts);
    EXPECT_TRUE(result.DamagedFiles.empty());
    std::vector<TBirthdayCheck> birthdays;
    std::vector<int32_t> unreadable;
    for (int32_t i = 0; i < book.ContactCount(); ++i) {
        const std::string birthday = book.Contacts[static_cast<size_t>(i)].Birthday;
        if (birthday.empty()) continue;
        if (const auto date = TryStrToDate(birthday)) birthdays.push_back({i, *date});
        else unreadable.push_back(i);
    }
    EXPECT_EQ(result.Birthdays, birthdays);
    EXPECT_EQ(result.UnreadableBirthdays, unreadable);

    // Loaded contacts change, move and are copied like any others; the texts that stay
    // in the load's slabs outlive the contacts that go.
    std::vector<TEnreg> expected = book.Contacts;
    auto& loaded = result.Book.Contacts;
    for (size_t i = 0; i < loaded.size(); i += 250) {
        loaded[i].Surname = "Changed " + std::to_string(i);
        expected[i].Surname = loaded[i].Surname;
        loaded[i].City = loaded[i].FirstName.substr(0, 4);
        expected[i].City = loaded[i].City;
        loaded[i].Comment.clear();
        expected[i].Comment.clear();
    }
    loaded.erase(loaded.begin(), loaded.begin() + 150);
    expected.erase(expected.begin(), expected.begin() + 150);
    const std::vector<TEnreg> copied = loaded;
    loaded.resize(loaded.size() / 2);
    EXPECT_EQ(copied, expected);
    expected.resize(expected.size() / 2);
    EXPECT_EQ(loaded, expected);

    // Cut inside a record, the book loads the whole records before the cut.
    const std::string bytes = ReadWholeFile(Book());
    const size_t recordStart = EncodePhoneBook([&] {
        TPhoneBook first;
        first.Contacts.assign(book.Contacts.begin(), book.Contacts.begin() + 3999);
        return first;
    }()).size();
    for (const size_t cut : {bytes.size() - 1, recordStart + 1, recordStart + 3 * 4 + 2, recordStart + 24 * 4 + 1000,
                             recordStart - 1, size_t{200000}}) {
        WriteFileAtomically(Book(), bytes.substr(0, cut));
        const TBookLoadResult part = LoadPhoneBook(Book(), Options());
        const auto whole = static_cast<size_t>(part.Book.ContactCount());
        ASSERT_LT(whole, book.Contacts.size()) << "cut at " << cut;
        EXPECT_TRUE(std::equal(part.Book.Contacts.begin(), part.Book.Contacts.end(), book.Contacts.begin()))
            << "cut at " << cut;
        EXPECT_EQ(part.DamagedFiles, std::vector<std::string>{Book()}) << "cut at " << cut;
        if (cut == recordStart + 1 || cut == recordStart + 3 * 4 + 2 || cut == recordStart + 24 * 4 + 1000) {
            EXPECT_EQ(whole, 3999u) << "cut at " << cut;
        }
    }
}

TEST_F(PhoneBookFileTest, ABookOfTensOfMegabytesLoadsAsSaved) {
    // Big enough to be read in pieces of megabytes: texts longer than such a piece, and
    // small records on both sides of each piece's end.
    TPhoneBook book;
    book.Contacts.resize(40000);
    for (size_t i = 0; i < book.Contacts.size(); ++i) {
        TEnreg& c = book.Contacts[i];
        c.FirstName = "n" + std::to_string(i);
        c.Street = std::string(1 + i % 300, static_cast<char>('A' + i % 26));
        if (i % 4000 == 7) c.Comment = std::string((5 << 20) + i, static_cast<char>(i % 251));
    }
    SavePhoneBook(Book(), book);
    ASSERT_GT(ReadWholeFile(Book()).size(), size_t{64} << 20);
    EXPECT_EQ(LoadPhoneBook(Book(), Options()).Book.Contacts, book.Contacts);
}

// A big book is read ahead on a second thread in pieces. Its records straddle the
// pieces' ends by every few bytes (the next record's first count cut or whole); texts
// longer than the room a piece keeps for the end of the piece before are read the slow
// way, and texts of megabytes span several pieces. Cut anywhere (the file staying big
// enough to be read ahead), it loads the whole records before the cut.
TEST_F(PhoneBookFileTest, ABookReadAheadLoadsAsSavedWholeOrCut) {
    TPhoneBook book;
    size_t at = EncodePhoneBook(TPhoneBook{}).size();
    const size_t fixed = kTextFieldCount * 4 + 2;
    size_t boundary = kBookReadPiece, shortOf = 0;
    for (size_t i = 0; i < 60000; ++i) {
        TEnreg& c = book.Contacts.emplace_back();
        c.FirstName = "n" + std::to_string(i);
        c.Street = std::string(1 + i % 200, static_cast<char>('A' + i % 26));
        c.Category = static_cast<int32_t>(i % 5);
        c.Locked = i % 3 == 0;
        if (i % 2500 == 11) c.Comment = std::string((200 << 10) + i, static_cast<char>('a' + i % 26));
        if (i == 50001 || i == 57003) c.Comment = std::string((3 << 20) + i, static_cast<char>(i % 251));
        size_t size = fixed + c.FirstName.size() + c.Street.size() + c.Comment.size();
        while (at + size > boundary) {
            boundary += kBookReadPiece;
            shortOf = (shortOf + 1) % 9;
        }
        // The record before a piece's end ends 0 to 8 bytes short of it.
        if (c.Comment.empty() && at + size + 5000 >= boundary - shortOf && at + size <= boundary - shortOf) {
            c.Comment = std::string(boundary - shortOf - at - size, 'x');
            size = boundary - shortOf - at;
        }
        at += size;
    }
    book.CategoryCount = 5;
    SavePhoneBook(Book(), book);
    const std::string bytes = ReadWholeFile(Book());
    ASSERT_GT(bytes.size(), (size_t{17} << 20) + kBookReadAheadFrom / 4);
    EXPECT_EQ(LoadPhoneBook(Book(), Options()).Book.Contacts, book.Contacts);

    // Where each record ends in the file.
    std::vector<size_t> ends;
    at = EncodePhoneBook(TPhoneBook{}).size();
    for (const TEnreg& c : book.Contacts) {
        at += kTextFieldCount * 4 + 2;
        for (int n = 0; n < kTextFieldCount; ++n) at += c.Text(n).size();
        ends.push_back(at);
    }
    ASSERT_EQ(ends.back(), bytes.size());

    // Cuts from the end down to 17 MB, every 64 KB and a few bytes, and inside the
    // long texts; the file is cut shorter each time.
    ASSERT_GE(size_t{17} << 20, kBookReadAheadFrom);
    std::vector<size_t> cuts = {bytes.size() - 1, ends[57003] - 1, ends[57002] + 4 * 24 + 5, ends[50001] - 100000};
    for (size_t j = 0; (size_t{17} << 20) + j * 65536 < bytes.size(); ++j) cuts.push_back((size_t{17} << 20) + j * 65536 + j % 5);
    std::sort(cuts.rbegin(), cuts.rend());
    for (const size_t cut : cuts) {
        std::filesystem::resize_file(Book(), cut);
        const TBookLoadResult part = LoadPhoneBook(Book(), Options());
        const auto whole = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
        ASSERT_EQ(static_cast<size_t>(part.Book.ContactCount()), whole) << "cut at " << cut;
        EXPECT_TRUE(std::equal(part.Book.Contacts.begin(), part.Book.Contacts.end(), book.Contacts.begin()))
            << "cut at " << cut;
        // A cut at a record's end leaves a whole book.
        const bool damaged = whole == 0 || ends[whole - 1] != cut;
        EXPECT_EQ(part.DamagedFiles, damaged ? std::vector<std::string>{Book()} : std::vector<std::string>{})
            << "cut at " << cut;
    }
}

TEST_F(PhoneBookFileTest, Birthdays) {
    struct Case {
        std::string birthday;
        bool checked;
        bool unreadable;
    };
    const std::vector<Case> cases = {
        {"13/12/1990", true, false},  {"1/2/2000", true, false},
        {"01/02/2000", false, false},  // a leading zero is not scanned
        {"", false, false},            {"x", false, false},
        {"31/02/1990", false, true},   {"1990-12-13", false, true},
    };
    std::string file = Head();
    for (const auto& c : cases) file += Record("n", 0, c.birthday);
    WriteFileAtomically(Book(), file);
    const auto result = LoadPhoneBook(Book(), Options());
    std::vector<TBirthdayCheck> checked;
    std::vector<int32_t> unreadable;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].checked) checked.push_back({static_cast<int32_t>(i), *TryStrToDate(cases[i].birthday)});
        if (cases[i].unreadable) unreadable.push_back(static_cast<int32_t>(i));
    }
    EXPECT_EQ(result.Birthdays, checked);
    EXPECT_EQ(result.UnreadableBirthdays, unreadable);
    EXPECT_EQ(result.Book.ContactCount(), static_cast<int32_t>(cases.size()));

    file[0] = 1;  // an encrypted book gets no birthday scan
    WriteFileAtomically(Book(), file);
    const auto encrypted = LoadPhoneBook(Book(), Options());
    EXPECT_TRUE(encrypted.Birthdays.empty());
    EXPECT_TRUE(encrypted.UnreadableBirthdays.empty());
}

// The reminder takes the dates the load read instead of reading those texts again, and
// gives the rows it gives from the texts alone.
TEST_F(PhoneBookFileTest, TheReminderTakesTheBirthdaysReadWithTheBook) {
    const std::vector<std::string> texts = {
        "13/12/1990", "1/2/2000", "01/02/2000", "", "x", "31/02/1990", "1990-12-13", " 2/1/2000",
        "2/1/2000 ", "29/02/1972", "5/6/81", "9/9/2099", "0", "7/7/1977", "\t8/8/1988",
    };
    std::string file = Head();
    for (const auto& t : texts) file += Record("n" + std::to_string(file.size() % 97), 0, t);
    WriteFileAtomically(Book(), file);
    const auto result = LoadPhoneBook(Book(), Options());
    ASSERT_EQ(result.BirthdayFormat, "dd/mm/yyyy");
    const TBirthdaysReadWithBook read{result.Birthdays, result.BirthdayFormat, result.Book.ContactCount()};

    int parsed = 0;
    std::vector<std::string> parsedTexts;
    const BirthdayDateParser counting = [&](std::string_view text) {
        ++parsed;
        parsedTexts.emplace_back(text);
        return ParseShortDateBirthday(text);
    };
    for (const Date today : {Date{std::chrono::year{2024}, std::chrono::month{1}, std::chrono::day{1}},
                             Date{std::chrono::year{2023}, std::chrono::month{2}, std::chrono::day{28}},
                             LocalToday()}) {
        for (const int days : {1, 40, 365}) {
            const auto fromTexts = CollectBirthdays(result.Book, today, days, ParseShortDateBirthday);
            parsedTexts.clear();
            EXPECT_EQ(CollectBirthdays(result.Book, today, days, counting, &read), fromTexts) << days;
            // Only the texts the load does not read are parsed: blank-led and zero-led ones.
            EXPECT_EQ(parsedTexts, (std::vector<std::string>{"01/02/2000", "x", "2/1/2000", "0", "8/8/1988"}));
        }
    }
    EXPECT_FALSE(CollectBirthdays(result.Book, LocalToday(), 365, ParseShortDateBirthday).empty());

    // Dates of another book (here one contact more) stand for nothing: every text is read.
    TBirthdaysReadWithBook other = read;
    other.ContactCount += 1;
    parsed = 0;
    EXPECT_EQ(CollectBirthdays(result.Book, LocalToday(), 365, counting, &other),
              CollectBirthdays(result.Book, LocalToday(), 365, ParseShortDateBirthday));
    EXPECT_EQ(parsed, 14);  // every text that is not empty once trimmed
}

TEST_F(PhoneBookFileTest, DamagedCompanionsGiveTheirErrors) {
    std::string count3;
    AppendInt32(count3, 3);
    std::string negative;
    AppendInt32(negative, -1);
    struct Case {
        std::string name;
        std::string ending;
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty list file", ".mlt", "", "Read beyond end of file"},
        {"short list count", ".flf", std::string("\x01\x00", 2), "Read beyond end of file"},
        {"negative list count", ".mlt", negative, "Range check error"},
        {"negative list count", ".flf", negative, "Range check error"},
        {"negative fax recipient count", ".fax", std::string(8, '\0') + "\xff\xff\xff\xff" + std::string(8, '\0'),
         "Range check error"},
        {"icons of a damaged file", ".til", "VLIL garbage", "Invalid stream format: " + Book(".til")},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directories(dir.Path());
        CopySample({".kxd"});
        if (c.ending == ".til") WriteFileAtomically(Book(".cat"), "[NumberOfCategories]\nNumber=8\n");
        WriteFileAtomically(Book(c.ending), c.bytes);
        try {
            LoadPhoneBook(Book(), Options());
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
}

TEST_F(PhoneBookFileTest, MissingFiles) {
    try {
        LoadPhoneBook(Book(), Options());
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
    // A ".cat" without its ".til": the categories with the default icons, and a word.
    CopySample({".kxd"});
    WriteFileAtomically(Book(".cat"), "[NumberOfCategories]\nNumber=10\n[Category 9]\nName=Nine\n");
    const TBookLoadResult result = LoadPhoneBook(Book(), Options());
    EXPECT_TRUE(result.CategoryIconsMissing);
    EXPECT_EQ(result.Book.CategoryCount, 10);
    EXPECT_EQ(result.Book.CategoryNames[9], "Nine");
    EXPECT_EQ(result.Book.ILCategories.Images.size(), 10u);
    EXPECT_EQ(result.Book.ContactCount(), 2);
    const auto notes = BookLoadNotes(result, Book());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(Book(".til")), std::string::npos) << notes[0];
}

TEST_F(PhoneBookFileTest, ListsCutShortOrWithHugeCounts) {
    const std::string mlt = Fixture("sample.mlt");
    // Every cut after the count loads no list (the only list is cut), never an error.
    for (size_t cut = 4; cut < mlt.size(); ++cut)
        EXPECT_TRUE(DecodeMailingLists(mlt.substr(0, cut)).empty()) << cut;
    // A count far beyond the file: the lists that are there.
    std::string many = mlt;
    many.replace(0, 4, "\xff\xff\xff\x7f");
    EXPECT_EQ(DecodeMailingLists(many).size(), 1u);
    // A member count far beyond the file: that list is cut.
    std::string members = Fixture("sample.flf");
    members.replace(4 + 4 + 6 + 4, 4, std::string("\0\0\0\x40", 4));
    const auto faxing = DecodeFaxingLists(members);
    EXPECT_TRUE(faxing.empty());
    // A negative member count is no members.
    std::string none;
    AppendInt32(none, 1);
    AppendStoredText(none, "n");
    AppendStoredText(none, "d");
    AppendInt32(none, -5);
    AppendStoredText(none, "h");
    AppendStoredText(none, "c");
    EXPECT_EQ(DecodeFaxingLists(none), (std::vector<TFaxingList>{{"n", "d", {}, "h", "c"}}));
}

TEST_F(PhoneBookFileTest, IndexesNamingNoContactAreDropped) {
    CopySample();
    TMailingList list{"L", "", {0, 2, -1, 1, 7}, "", "", ""};
    WriteFileAtomically(Book(".mlt"), EncodeMailingLists({list}));
    TFaxingList fax{"F", "", {5}, "", ""};
    WriteFileAtomically(Book(".flf"), EncodeFaxingLists({fax}));
    const auto result = LoadPhoneBook(Book(), Options());
    EXPECT_EQ(result.Book.MailingLists[0].Members, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(result.Book.FaxingLists[0].Members.empty());
    EXPECT_EQ(result.DroppedContactIndexes, 4);
}

TEST_F(PhoneBookFileTest, FailedSaveKeepsTheModifiedStateAndTheOldFiles) {
    TPhoneBook book = LoadPhoneBook(CopySample(), Options()).Book;
    book.Contacts[0].FirstName = "Changed";
    book.BookModified = true;
    // The ".mlt" cannot be replaced: nothing is written.
    std::filesystem::remove(Book(".mlt"));
    std::filesystem::create_directory(Book(".mlt"));
    EXPECT_THROW(SavePhoneBook(Book(), book), EInOutError);
    EXPECT_TRUE(book.BookModified);
    EXPECT_EQ(ReadWholeFile(Book(".flf")), Fixture("sample.flf"));
    EXPECT_EQ(ReadWholeFile(Book()), Fixture("sample.kxd"));

    // A folder that does not exist: nothing is written.
    EXPECT_THROW(SavePhoneBook(dir.File("no/such.kxd"), book), EInOutError);
    EXPECT_TRUE(book.BookModified);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().string().find(".kxd."), std::string::npos) << "left a temporary file";
}

} // namespace
} // namespace vl
