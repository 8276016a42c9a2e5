/*
 * Works out when a contact's next birthday falls and how old the contact turns, and walks a phone
 * book for those near enough to remind. NextBirthday picks the date, DaysUntil and AgeOn measure
 * from it, and CheckBirthday applies the reminder limit. ForEachBirthdayToRemind joins these to
 * the book: it takes a birth date from those read with the book or from the parser, and hands hits
 * to a callback. CollectBirthdays turns the hits into rows, while HasBirthdayToRemind stops at the
 * first one.
 */
#include "core/Birthday.h"

#include "core/DateTime.h"
#include "core/HugePages.h"

#include <ctime>

namespace vl {

using namespace std::chrono;

Date BirthdayInYear(const Date& birthDate, year y)
{
    // The day is moved because 29 February of a common year is not a valid date, and its
    // conversion to sys_days would land on 1 March.
    if (birthDate.month() == February && birthDate.day() == day{29} && !y.is_leap())
        return Date{y, February, day{28}};
    return Date{y, birthDate.month(), birthDate.day()};
}

Date NextBirthday(const Date& birthDate, const Date& today)
{
    Date next = BirthdayInYear(birthDate, today.year());
    // The strict comparison keeps a birthday that falls today. Born 29 February 2000, with today 1
    // March 2023: 28 February 2023 is past, so the rule runs again for 2024 and gives 29 February.
    if (sys_days{next} < sys_days{today})
        next = BirthdayInYear(birthDate, today.year() + years{1});
    return next;
}

namespace {
// Days from today to the next birthday, and the age turned on it.
int DaysUntil(const Date& next, const Date& today)
{
    return static_cast<int>((sys_days{next} - sys_days{today}).count());
}

int AgeOn(const Date& next, const Date& birthDate)
{
    // The years alone are enough since next is itself a birthday: born 2 January 1990 and seen
    // from 30 December 2024, next is 2 January 2025 and the age 35.
    return static_cast<int>(next.year()) - static_cast<int>(birthDate.year());
}
} // namespace

int DaysUntilBirthday(const Date& birthDate, const Date& today)
{
    return DaysUntil(NextBirthday(birthDate, today), today);
}

int AgeOnNextBirthday(const Date& birthDate, const Date& today)
{
    return AgeOn(NextBirthday(birthDate, today), birthDate);
}

std::optional<BirthdayCheckResult> CheckBirthday(const Date& birthDate, const Date& today,
                                                 int reminderDays)
{
    // Validity is tested before any day arithmetic. A birth date equal to today passes and gives 0
    // days and age 0.
    if (!birthDate.ok() || !today.ok() || sys_days{birthDate} > sys_days{today})
        return std::nullopt;
    // The next birthday is worked out once for both.
    const Date next = NextBirthday(birthDate, today);
    const int days = DaysUntil(next, today);
    // With reminderDays 7 the days 0 to 6 pass and 7 does not; a limit of 0 or less lets nothing
    // through.
    if (days >= reminderDays)
        return std::nullopt;
    return BirthdayCheckResult{days, AgeOn(next, birthDate)};
}

namespace {

std::string_view Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

namespace {

// Calls found(contact index, check) for every contact with a birthday to remind, in
// index order, until it returns false.
template <typename Found>
void ForEachBirthdayToRemind(const TPhoneBook& book, const Date& today, int reminderDays,
                             const BirthdayDateParser& parse, const TBirthdaysReadWithBook* read,
                             Found&& found)
{
    if (book.BookEncrypted != 0 || !parse)
        return;
    // Dates read for a different number of contacts cannot be matched by index, so they are
    // dropped and the texts go to the parser.
    if (read && read->ContactCount != book.ContactCount())
        read = nullptr;
    size_t next = 0;  // the first of read's dates not passed yet
    const int32_t count = book.ContactCount();
    for (int32_t i = 0; i < count; ++i) {
        // A big book's texts are far apart in memory and rarely in the cache: those of
        // the contacts a little ahead are asked for while this one is examined.
        constexpr int32_t kAhead = 24;
        if (i + kAhead < count) {
            const TEnreg& ahead = book.Contacts[static_cast<size_t>(i + kAhead)];
            __builtin_prefetch(ahead.Birthday.data());
            __builtin_prefetch(ahead.FirstName.data());
            __builtin_prefetch(ahead.Surname.data());
        }
        const TEnreg& contact = book.Contacts[static_cast<size_t>(i)];
        std::optional<Date> birthDate;
        // The test looks at the untrimmed text, so one with a leading blank or zero takes the
        // parser branch below.
        if (read && BirthdayReadWithBook(contact.Birthday.view())) {
            // Both sequences rise by contact index, so one forward pass pairs them; entries below
            // the current contact are passed over here.
            while (next < read->Dates.size() && read->Dates[next].ContactIndex < i)
                ++next;
            if (next == read->Dates.size() || read->Dates[next].ContactIndex != i)
                continue;  // read with the book, and no date
            const TDate d = DecodeDate(read->Dates[next++].Date);
            birthDate = Date{year{d.Year}, month{static_cast<unsigned>(d.Month)}, day{static_cast<unsigned>(d.Day)}};
        } else {
            const std::string_view text = Trimmed(contact.Birthday.view());
            if (text.empty())
                continue;
            birthDate = parse(text);
        }
        if (!birthDate || !birthDate->ok())
            continue;
        if (auto check = CheckBirthday(*birthDate, today, reminderDays))
            if (!found(i, *check))
                return;
    }
}

} // namespace

std::vector<TBirthdayRow> CollectBirthdays(const TPhoneBook& book, const Date& today,
                                           int reminderDays, const BirthdayDateParser& parse,
                                           const TBirthdaysReadWithBook* read)
{
    std::vector<TBirthdayRow> rows;
    // Room for every contact, in huge pages for a big book: pages of it no row reaches are
    // never touched.
    if (book.BookEncrypted == 0 && parse) {
        const auto count = static_cast<uint64_t>(book.ContactCount());
        ReserveInHugePages(rows, count, count * sizeof(TBirthdayRow) / 4);
    }
    ForEachBirthdayToRemind(book, today, reminderDays, parse, read, [&](int32_t i, const BirthdayCheckResult& check) {
        const TEnreg& contact = book.Contacts[static_cast<size_t>(i)];
        TBirthdayRow& row = rows.emplace_back();
        row.ContactIndex = i;
        row.Name.reserve(contact.FirstName.size() + 1 + contact.Surname.size());
        row.Name.append(contact.FirstName.view()).append(1, ' ').append(contact.Surname.view());
        row.Days = check.Days;
        row.Age = check.Age;
        return true;
    });
    return rows;
}

bool HasBirthdayToRemind(const TPhoneBook& book, const Date& today, int reminderDays,
                         const BirthdayDateParser& parse)
{
    bool any = false;
    ForEachBirthdayToRemind(book, today, reminderDays, parse, nullptr, [&](int32_t, const BirthdayCheckResult&) {
        any = true;
        return false;
    });
    return any;
}

std::optional<Date> ParseBirthday(std::string_view text, const std::string& format)
{
    const std::optional<TDate> date = TryParseDate(text, format);
    if (!date)
        return std::nullopt;
    const Date result{year{date->Year}, month{static_cast<unsigned>(date->Month)},
                      day{static_cast<unsigned>(date->Day)}};
    // Refuses a day its month does not have, such as 31 June, should TryParseDate let it pass.
    if (!result.ok())
        return std::nullopt;
    return result;
}

std::optional<Date> ParseShortDateBirthday(std::string_view text)
{
    return ParseBirthday(text, ShortDateFormat());
}

BirthdayDateParser ShortDateBirthdayParser()
{
    // The lambda keeps its own copy of the format, so a later change of the short date format
    // needs a new parser.
    return [format = ShortDateFormat()](std::string_view text) { return ParseBirthday(text, format); };
}

Date LocalToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0: 124 and 2 stand for March 2024.
    return Date{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                day{static_cast<unsigned>(local.tm_mday)}};
}

} // namespace vl
