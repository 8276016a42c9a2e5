#pragma once
// Dates and times of the program.
//
// A stored date-time is a count of days since 30 December 1899 held in an 8-byte
// little-endian double; its fraction is the time of day. Files of the program keep
// dates this way (call log, fax logs); texts shown to the user and kept in contacts
// (the birthday) use the short date format.
//
// The short date format is read once from the locale, with the year always written
// with four digits, and may be set by the settings (and by tests). Nothing else
// changes it while the program runs; code that builds file names from dates uses an
// explicit format instead.
//
// Format letters (case does not matter): d day, dd day with two digits, m month,
// mm month with two digits, yy year with two digits, yyyy year with four digits. In a
// time format: h/hh hours, n/nn minutes (m/mm right after an hour are minutes too),
// s/ss seconds. Any other character is written as it is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

using TDateTime = double;

struct TDate {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    bool operator==(const TDate&) const = default;
};

// Whether y-m-d is a date of the calendar (years 1 to 9999).
bool IsValidDate(int year, int month, int day);
// Days since 30 December 1899 at midnight; throws EConvertError for an invalid date.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeDate(const TDate& date);
// The calendar date of a date-time (before 1899-12-30 too, where the fraction still
// counts forward as the time of day).
TDate DecodeDate(TDateTime value);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);

// The local date and time now, and today at midnight.
TDateTime Now();
TDateTime Today();

// The short date format of the program; read from the locale on first use.
std::string ShortDateFormat();
void SetShortDateFormat(const std::string& format);
// The locale's short date format turned into the letters above, year with four digits;
// "dd/mm/yyyy" when the locale's format is not made of numbers (names of months).
std::string ShortDateFormatFromLocale();
// The same for a Qt date format text.
std::string ShortDateFormatFromQt(const std::string& qtFormat);

// The long time format of the program, "hh:nn:ss" unless set.
std::string LongTimeFormat();
void SetLongTimeFormat(const std::string& format);

std::string FormatDate(const std::string& format, const TDate& date);
std::string FormatTime(const std::string& format, TDateTime value);
// The date of value in the short date format, the time in the long time format.
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);

// Reads a date text written in format: day, month and year in the format's order,
// separated by the format's separator, with or without leading zeros; a two-digit year
// is taken within 50 years of the current year; a text with only day and month is in the
// current year. Blanks around the text are ignored.
std::optional<TDate> TryParseDate(std::string_view text, const std::string& format);
std::optional<TDateTime> TryStrToDate(std::string_view text);
// As TryStrToDate with the short date format; throws EConvertError
// "'<text>' is not a valid date".
TDateTime StrToDate(std::string_view text);

// Stored date-times: 8 bytes, little-endian IEEE double.
constexpr size_t kStoredDateTimeSize = 8;
void AppendStoredDateTime(std::string& out, TDateTime value);
TDateTime ReadStoredDateTime(const char* bytes);

} // namespace vl
