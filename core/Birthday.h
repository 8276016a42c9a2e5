#pragma once
// The birthday reminder rules: how many days until a contact's next birthday,
// the age reached on it, and which contacts of a book are reminded.
//
// Days are counted on the calendar from today to the next occurrence of the
// birthday (today itself counts as 0), so year ends and leap years give the true
// number of days. Someone born on 29 February celebrates on 28 February in a
// common year: the birthday stays in its own month and the reminder never comes
// a day after the date the contact counts as theirs.
#include "core/DateTime.h"
#include "core/PhoneBook.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

using Date = std::chrono::year_month_day;

// The date on which a birthday falls in the given year (29 February becomes
// 28 February in a common year).
Date BirthdayInYear(const Date& birthDate, std::chrono::year year);

// The next birthday on or after today.
Date NextBirthday(const Date& birthDate, const Date& today);

// Days from today to the next birthday: 0 today, at most 365.
int DaysUntilBirthday(const Date& birthDate, const Date& today);

// The age the contact reaches on the next birthday.
int AgeOnNextBirthday(const Date& birthDate, const Date& today);

struct BirthdayCheckResult {
    int Days = 0;
    int Age = 0;
    bool operator==(const BirthdayCheckResult&) const = default;
};

// The days and age when the next birthday is fewer than reminderDays days away;
// nothing when it is further, or when the birth date lies after today.
std::optional<BirthdayCheckResult> CheckBirthday(const Date& birthDate, const Date& today,
                                                 int reminderDays);

// One row of the birthday window.
struct TBirthdayRow {
    int32_t ContactIndex = 0;
    std::string Name;  // first name, a blank, surname (stored bytes)
    int Days = 0;
    int Age = 0;
    bool operator==(const TBirthdayRow&) const = default;
};

// Turns a birthday text as the book stores it into a date; nothing when the text
// is not a date.
using BirthdayDateParser = std::function<std::optional<Date>(std::string_view)>;

// One birthday for the reminder's CheckBirthday(contactIndex, date).
struct TBirthdayCheck {
    int32_t ContactIndex = 0;
    TDateTime Date = 0;
    bool operator==(const TBirthdayCheck&) const = default;
};

// Whether a book load reads the birthday text of a contact as it reads the contact:
// those that begin with a digit from 1 to 9.
inline bool BirthdayReadWithBook(std::string_view text) { return !text.empty() && text[0] >= '1' && text[0] <= '9'; }

// The birthdays a load read along with the book: the dates of the texts that
// BirthdayReadWithBook takes, in contact order, which a text missing from Dates is no
// date in the short date format Format. They stand for the book only as it was read.
struct TBirthdaysReadWithBook {
    std::span<const TBirthdayCheck> Dates;
    std::string_view Format;
    int32_t ContactCount = 0;
};

// The rows of the birthday window for a book, in contact index order. An
// encrypted book gives none; an empty or unreadable birthday is skipped. Every
// text the parser accepts is examined, also one written with a leading zero.
// With read (of this book, read with the format parse reads), the texts it covers
// take their dates from it and are not parsed again.
std::vector<TBirthdayRow> CollectBirthdays(const TPhoneBook& book, const Date& today,
                                           int reminderDays, const BirthdayDateParser& parse,
                                           const TBirthdaysReadWithBook* read = nullptr);
// Whether CollectBirthdays would give any row; stops at the first.
bool HasBirthdayToRemind(const TPhoneBook& book, const Date& today, int reminderDays,
                         const BirthdayDateParser& parse);

// A birthday text in the program's short date format (leading zeros or not).
std::optional<Date> ParseShortDateBirthday(std::string_view text);
// The same in the given format; ShortDateBirthdayParser reads the short date format
// once for every text it is given.
std::optional<Date> ParseBirthday(std::string_view text, const std::string& format);
BirthdayDateParser ShortDateBirthdayParser();

// Today's date on the local clock.
Date LocalToday();

} // namespace vl
