// Birthday reminder: day counts and ages across year ends and leap years, and
// which contacts of a book are reminded.
#include "core/Birthday.h"
#include "core/DateTime.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace std::chrono;

namespace vl {
namespace {

// Does not check the parts: D(1980, 2, 30) builds a date whose ok() is false, which the tests
// below rely on.
Date D(int y, unsigned m, unsigned d) { return Date{year{y}, month{m}, day{d}}; }

// The expected age is the one reached on the next birthday, not the age today: born 16 June 1980
// and seen on 15 June 2023 gives 43, a day early.
struct DayCase {
    const char* what;
    Date birth;
    Date today;
    int days;
    int age;
};

// Someone born on 29 February has the birthday on 28 February in common years. From 1 March 2022
// the next one is 28 February 2023, 364 days away at age 51; from 1 March 2023 it is 29 February
// 2024, 365 days away at age 52.
const DayCase kDayCases[] = {
    {"birthday today", D(1980, 6, 15), D(2023, 6, 15), 0, 43},
    {"birthday tomorrow", D(1980, 6, 16), D(2023, 6, 15), 1, 43},
    {"birthday yesterday, 29 February ahead", D(1980, 6, 14), D(2023, 6, 15), 365, 44},
    {"birthday yesterday, no 29 February ahead", D(1980, 6, 14), D(2024, 6, 15), 364, 45},
    {"31 December seen from 31 December", D(1970, 12, 31), D(2023, 12, 31), 0, 53},
    {"1 January seen from 31 December", D(1970, 1, 1), D(2023, 12, 31), 1, 54},
    {"1 January seen from 31 December of a leap year", D(1970, 1, 1), D(2024, 12, 31), 1, 55},
    {"31 December seen from 1 January", D(1970, 12, 31), D(2023, 1, 1), 364, 53},
    {"31 December seen from 1 January of a leap year", D(1972, 12, 31), D(2024, 1, 1), 365, 52},
    {"1 March of a leap year, seen on 1 March of a common year", D(1972, 3, 1), D(2023, 3, 1), 0, 51},
    {"1 March seen from 28 February of a leap year", D(1972, 3, 1), D(2024, 2, 28), 2, 52},
    {"29 February in a leap year", D(1972, 2, 29), D(2024, 2, 29), 0, 52},
    {"29 February kept on 28 February of a common year", D(1972, 2, 29), D(2023, 2, 28), 0, 51},
    {"29 February from 1 March: next 28 February", D(1972, 2, 29), D(2022, 3, 1), 364, 51},
    {"29 February from 1 March before a leap year", D(1972, 2, 29), D(2023, 3, 1), 365, 52},
    {"29 February from 1 January of a leap year", D(2000, 2, 29), D(2024, 1, 1), 59, 24},
    {"born today", D(2023, 6, 15), D(2023, 6, 15), 0, 0},
    {"next birthday falls next year: the age of next year", D(1970, 1, 5), D(2023, 12, 26), 10, 54},
};

TEST(BirthdayTest, DaysAndAgeTable)
{
    for (const DayCase& c : kDayCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DaysUntilBirthday(c.birth, c.today), c.days);
        EXPECT_EQ(AgeOnNextBirthday(c.birth, c.today), c.age);
        // The longest distance in the table is 365 days, so a limit of 366 lets every case through
        // and the result can be compared whole.
        const auto check = CheckBirthday(c.birth, c.today, 366);
        ASSERT_TRUE(check.has_value());
        EXPECT_EQ(*check, (BirthdayCheckResult{c.days, c.age}));
    }
}

TEST(BirthdayTest, ReminderDaysAreAStrictLimit)
{
    const Date birth = D(1980, 1, 11);
    const Date today = D(2023, 1, 1);  // 10 days ahead
    EXPECT_FALSE(CheckBirthday(birth, today, 10).has_value());
    EXPECT_TRUE(CheckBirthday(birth, today, 11).has_value());
    // A birthday today is 0 days away, so it needs a limit of at least 1 to be reminded.
    EXPECT_FALSE(CheckBirthday(D(1980, 1, 1), today, 0).has_value());
    EXPECT_TRUE(CheckBirthday(D(1980, 1, 1), today, 1).has_value());
    // With the default 365 every birthday is reminded except one 365 days away.
    EXPECT_TRUE(CheckBirthday(D(1970, 12, 31), D(2023, 1, 1), 365).has_value());
    // 2024 has a 29 February, so 31 December is 365 days from 1 January instead of 364, and 365 is
    // not below the limit.
    EXPECT_FALSE(CheckBirthday(D(1972, 12, 31), D(2024, 1, 1), 365).has_value());
}

TEST(BirthdayTest, BirthDateAfterTodayOrInvalidIsNotReminded)
{
    // The next 16 June is only a day away, so nothing but the birth year being ahead of today can
    // rule this contact out.
    EXPECT_FALSE(CheckBirthday(D(2030, 6, 16), D(2023, 6, 15), 365).has_value());
    EXPECT_FALSE(CheckBirthday(D(1980, 2, 30), D(2023, 6, 15), 365).has_value());
}

// Day, month and four-digit year separated by "/", leading zeros allowed.
std::optional<Date> ParseDayMonthYear(std::string_view view)
{
    // sscanf needs a terminating null, which a string_view does not promise.
    const std::string text(view);
    int d = 0, m = 0, y = 0;
    char tail = 0;
    // %d reads "05" as decimal 5 and skips blanks in front. The final %c catches whatever follows
    // the year, even a blank: "2/1/2000 " converts four items and is refused, so the Ed Roe row
    // below appears only if CollectBirthdays trims the text before parsing it.
    if (std::sscanf(text.c_str(), "%d/%d/%d%c", &d, &m, &y, &tail) != 3)
        return std::nullopt;
    const Date date = D(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    // Refuses days that do not exist, such as 31/02.
    if (!date.ok())
        return std::nullopt;
    return date;
}

TEnreg Contact(const std::string& first, const std::string& last, const std::string& birthday)
{
    TEnreg e;
    e.FirstName = first;
    e.Surname = last;
    e.Birthday = birthday;
    return e;
}

TEST(BirthdayTest, CollectsRowsInContactOrderIncludingLeadingZeros)
{
    TPhoneBook book;
    book.Contacts = {
        Contact("Ann", "Smith", "05/01/1980"),   // leading zero: reminded
        Contact("Bob", "Jones", ""),             // no birthday
        Contact("Cy", "Ng", "not a date"),       // unreadable: skipped, not fatal
        Contact("Di", "\xC9vora", "31/12/1999"), // far away with a short reminder
        Contact("Ed", "Roe", " 2/1/2000 "),      // blanks around the text
    };
    const Date today = D(2023, 12, 31);
    const auto rows = CollectBirthdays(book, today, 30, ParseDayMonthYear);
    ASSERT_EQ(rows.size(), 3u);
    // A row holds the contact's index in the book, the name, the days left and the age. The days
    // run 5, 0, 2, which shows that rows keep the contact order and are not sorted by nearness.
    EXPECT_EQ(rows[0], (TBirthdayRow{0, "Ann Smith", 5, 44}));
    EXPECT_EQ(rows[1], (TBirthdayRow{3, "Di \xC9vora", 0, 24}));
    EXPECT_EQ(rows[2], (TBirthdayRow{4, "Ed Roe", 2, 24}));

    // From 1 June the nearest birthday is 31 December, 213 days ahead and far beyond the limit of
    // 30.
    EXPECT_TRUE(CollectBirthdays(book, D(2023, 6, 1), 30, ParseDayMonthYear).empty());

    // The quick question agrees with the rows, the contacts it skips included.
    for (const Date& day : {today, D(2023, 6, 1), D(2023, 12, 25), D(2024, 1, 3)})
        for (const bool encrypted : {false, true}) {
            book.BookEncrypted = encrypted;
            // The limits fall on both sides of the distances: on 3 January 2024 Ann's birthday is
            // 2 days away, so 1 gives no reminder and 3 gives one.
            for (const int reminder : {0, 1, 3, 30, 365})
                EXPECT_EQ(HasBirthdayToRemind(book, day, reminder, ParseDayMonthYear),
                          !CollectBirthdays(book, day, reminder, ParseDayMonthYear).empty())
                    << reminder << (encrypted ? " encrypted" : "");
        }
}

TEST(BirthdayTest, ShortDateFormatParserTakesLeadingZeros)
{
    // The format is shared by the whole process, so it is put back at the end. The checks between
    // are EXPECTs, which do not leave the test early and skip that.
    const std::string saved = ShortDateFormat();
    SetShortDateFormat("dd/mm/yyyy");
    EXPECT_EQ(ParseShortDateBirthday("05/01/1980"), D(1980, 1, 5));
    EXPECT_EQ(ParseShortDateBirthday("5/1/1980"), D(1980, 1, 5));
    EXPECT_EQ(ParseShortDateBirthday("29/02/1972"), D(1972, 2, 29));
    EXPECT_FALSE(ParseShortDateBirthday("29/02/1973").has_value());
    EXPECT_FALSE(ParseShortDateBirthday("soon").has_value());
    SetShortDateFormat(saved);
}

TEST(BirthdayTest, EncryptedBookGivesNoRows)
{
    TPhoneBook book;
    book.Contacts = {Contact("Ann", "Smith", "01/01/1980")};
    book.BookEncrypted = 1;
    // The birthday is today and the limit is 365, so only the encryption flag can hold the row
    // back; clearing it below brings the row in.
    EXPECT_TRUE(CollectBirthdays(book, D(2023, 1, 1), 365, ParseDayMonthYear).empty());
    book.BookEncrypted = 0;
    EXPECT_EQ(CollectBirthdays(book, D(2023, 1, 1), 365, ParseDayMonthYear).size(), 1u);
}

} // namespace
} // namespace vl
