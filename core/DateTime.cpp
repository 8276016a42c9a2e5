/*
 * Converts between calendar dates, day counts held in a double, texts laid out by a format, and
 * the 8-byte stored form. Dates become day counts by way of a count from 1970 shifted by
 * kEpochDays; encoding checks the date first, decoding does no range check. The two program-wide
 * formats are the shared state: one mutex guards both and callers get copies. Reading goes from
 * StrToDate through TryStrToDate to TryParseDate, which takes the field order from the format and
 * reports failure as an empty result; StrToDate alone turns that into an exception.
 */
#include "core/DateTime.h"

#include "core/Errors.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

namespace vl {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // The year is counted from March, so that a leap day falls at its end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Integer division truncates toward zero; taking off 399 first makes it round down for
    // negative years, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the March-based year, 0 for 1 March. The 153 / 5 term adds up the lengths of the
    // months before: 31 for April, 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 is the distance from 1 March of year 0 to 1970-01-01.
    // For 2000-03-01 era is 5 and doe 0, giving 730485 - 719468 = 11017.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, through the same March-based year; the two must keep the same
// shift and era length.
TDate CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days gathered so far before dividing by 365, so that the last day of a
    // leap year does not spill into the next year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return TDate{static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

// This is -25569; subtracting it turns a count from 1970 into one from 1899-12-30, adding it goes
// back.
const int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

// Guards both formats below. It is not recursive, so nothing called while it is held may ask for a
// format again.
std::mutex formatMutex;
std::optional<std::string> shortDateFormat;
std::string longTimeFormat = "hh:nn:ss";

bool IsLetter(char c, char lower) { return std::tolower(static_cast<unsigned char>(c)) == lower; }

// Length of the run of one letter starting at i, ignoring case. i must lie within s; the result is
// at least 1, so the loops that step by it move on.
size_t RunLength(const std::string& s, size_t i) {
    size_t n = 1;
    while (i + n < s.size() && std::tolower(static_cast<unsigned char>(s[i + n])) ==
                                   std::tolower(static_cast<unsigned char>(s[i])))
        ++n;
    return n;
}

// Pads with zeros up to width but never cuts: 7 at width 2 gives "07", 1985 at width 2 stays
// "1985".
void AppendNumber(std::string& out, int value, size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

} // namespace

// The month is checked before it indexes the table. 1900 is no leap year, 2000 is one.
bool IsValidDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

TDateTime EncodeDate(int year, int month, int day) {
    if (!IsValidDate(year, month, day)) throw EConvertError("Invalid argument to date encode");
    return static_cast<TDateTime>(DaysFromCivil(year, month, day) - kEpochDays);
}

TDateTime EncodeDate(const TDate& date) { return EncodeDate(date.Year, date.Month, date.Day); }

// Truncation goes toward zero, so -1.25 is day -1, 1899-12-29, and DecodeTime reads its fraction
// as 06:00.
TDate DecodeDate(TDateTime value) {
    return CivilFromDays(static_cast<int64_t>(std::trunc(value)) + kEpochDays);
}

// Fraction of a day, with no range check on the parts: 6:00 gives 21600000 / 86400000 = 0.25. The
// 60.0 keeps the sum in floating point.
TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / 86400000.0;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
    double intPart = 0;
    const double frac = std::fabs(std::modf(value, &intPart));
    // Rounded, since most times have no exact binary fraction and truncating could lose a
    // millisecond. A fraction that rounds up to a full day is held at 23:59:59.999, because the
    // date is decoded apart and would not move on with it.
    int64_t ms = std::llround(frac * 86400000.0);
    if (ms >= 86400000) ms = 86400000 - 1;
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    millisecond = static_cast<int>(ms % 1000);
}

// Date and time come from a single clock reading, so they cannot fall on different sides of
// midnight.
TDateTime Now() {
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm {};
    const time_t t = ts.tv_sec;
    ::localtime_r(&t, &tm);
    return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
           EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

TDateTime Today() { return std::trunc(Now()); }

std::string ShortDateFormatFromLocale() {
    return ShortDateFormatFromQt(QLocale::system().dateFormat(QLocale::ShortFormat).toStdString());
}

// Walks the format run by run: "M/d/yy" becomes "m/d/yyyy". An unclosed quote takes the rest of
// the text as literal.
std::string ShortDateFormatFromQt(const std::string& qt) {
    std::string out;
    bool day = false, month = false, year = false, names = false;
    for (size_t i = 0; i < qt.size();) {
        const char c = qt[i];
        if (c == '\'') {  // quoted literal
            const size_t end = qt.find('\'', i + 1);
            out += qt.substr(i + 1, (end == std::string::npos ? qt.size() : end) - i - 1);
            i = end == std::string::npos ? qt.size() : end + 1;
            continue;
        }
        const size_t n = RunLength(qt, i);
        if (c == 'd') {
            if (n > 2) names = true;
            else { out.append(n, 'd'); day = true; }
        } else if (c == 'M') {
            if (n > 2) names = true;
            else { out.append(n, 'm'); month = true; }
        } else if (c == 'y') {
            out += "yyyy";
            year = true;
        } else {
            out.append(qt, i, n);
        }
        i += n;
    }
    // A format that lacks the day, the month or the year falls back too, since TryParseDate needs
    // all three.
    if (names || !day || !month || !year) return "dd/mm/yyyy";
    return out;
}

std::string ShortDateFormat() {
    std::lock_guard lock(formatMutex);
    if (!shortDateFormat) shortDateFormat = ShortDateFormatFromLocale();
    return *shortDateFormat;
}

// Stored unchecked. When set before the first ShortDateFormat call, the locale is not read at all.
void SetShortDateFormat(const std::string& format) {
    std::lock_guard lock(formatMutex);
    shortDateFormat = format;
}

std::string LongTimeFormat() {
    std::lock_guard lock(formatMutex);
    return longTimeFormat;
}

void SetLongTimeFormat(const std::string& format) {
    std::lock_guard lock(formatMutex);
    longTimeFormat = format;
}

std::string FormatDate(const std::string& format, const TDate& date) {
    std::string out;
    for (size_t i = 0; i < format.size();) {
        const size_t n = RunLength(format, i);
        const char c = format[i];
        if (IsLetter(c, 'd')) AppendNumber(out, date.Day, n >= 2 ? 2 : 1);
        else if (IsLetter(c, 'm')) AppendNumber(out, date.Month, n >= 2 ? 2 : 1);
        else if (IsLetter(c, 'y')) {
            // One or two letters give the year's last two digits, three or more give four: 2005 is
            // "05" or "2005", year 5 is "0005".
            if (n <= 2) AppendNumber(out, date.Year % 100, 2);
            else AppendNumber(out, date.Year, 4);
        } else out.append(format, i, n);
        i += n;
    }
    return out;
}

std::string FormatTime(const std::string& format, TDateTime value) {
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(value, h, m, s, ms);
    std::string out;
    // Tells minutes from a literal "m": set by an hour, cleared by the minutes, untouched by
    // separators. In "hh:mm" the "mm" is minutes; without an hour before it, it is copied as it
    // is.
    bool afterHour = false;
    for (size_t i = 0; i < format.size();) {
        const size_t n = RunLength(format, i);
        const char c = format[i];
        const size_t width = n >= 2 ? 2 : 1;
        if (IsLetter(c, 'h')) { AppendNumber(out, h, width); afterHour = true; }
        else if (IsLetter(c, 'n') || (IsLetter(c, 'm') && afterHour)) { AppendNumber(out, m, width); afterHour = false; }
        else if (IsLetter(c, 's')) AppendNumber(out, s, width);
        else out.append(format, i, n);
        i += n;
    }
    return out;
}

std::string DateToStr(TDateTime value) { return FormatDate(ShortDateFormat(), DecodeDate(value)); }
std::string TimeToStr(TDateTime value) { return FormatTime(LongTimeFormat(), value); }

namespace {

// The order of day, month and year in a date format, and its separator; fields is 3
// and separator non-zero only for a format that dates can be read with.
struct TDateOrder {
    char order[3] = {};
    size_t fields = 0;
    char separator = 0;
};

// Repeated letters count once and the first other character is the separator: "dd/mm/yyyy" gives
// d, m, y and "/". Fewer than three fields may come back, so callers check.
TDateOrder DateOrderOf(const std::string& format) {
    TDateOrder d;
    for (char c : format) {
        const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (l == 'd' || l == 'm' || l == 'y') {
            if (std::find(d.order, d.order + d.fields, l) == d.order + d.fields) {
                if (d.fields == 3) return {};
                d.order[d.fields++] = l;
            }
        } else if (!d.separator) {
            d.separator = c;
        }
    }
    return d;
}

// A load reads every birthday of a book with the one short date format: the format's
// order is worked out once for as long as the format stays.
const TDateOrder& CachedDateOrderOf(const std::string& format) {
    // Kept per thread, so no lock is needed. The returned reference shows the new order once the
    // same thread asks for another format.
    thread_local std::string lastFormat;
    thread_local TDateOrder lastOrder;
    thread_local bool known = false;
    if (!known || format != lastFormat) {
        lastOrder = DateOrderOf(format);
        lastFormat = format;
        known = true;
    }
    return lastOrder;
}

} // namespace

std::optional<TDate> TryParseDate(std::string_view text, const std::string& format) {
    // The order of day, month and year, and the separator, come from the format.
    const TDateOrder& d = CachedDateOrderOf(format);
    if (d.fields != 3 || !d.separator) return std::nullopt;
    const char separator = d.separator;

    int numbers[3] = {};
    size_t digitCounts[3] = {};
    size_t count = 0;
    // Most stored dates are one to three runs of one to four digits between separators:
    // they are split in one pass. Anything else (blanks, empty parts, other characters)
    // goes the long way, which gives the same result for these.
    bool plain = separator < '0' || separator > '9';
    for (size_t i = 0; plain && i < text.size(); ++i) {
        const char c = text[i];
        // The limit of four digits per part also keeps the number far from overflow.
        if (c >= '0' && c <= '9' && digitCounts[count] < 4) {
            numbers[count] = numbers[count] * 10 + (c - '0');
            ++digitCounts[count];
        } else if (c == separator && count < 2 && digitCounts[count] > 0) {
            ++count;
        } else {
            plain = false;
        }
    }
    // The last part has no separator after it and is counted here: "7/3/1985" ends with 7, 3, 1985
    // and count 3. On failure the half-filled results are cleared for the long way.
    if (plain && digitCounts[count] > 0) {
        ++count;
    } else {
        plain = false;
        numbers[0] = numbers[1] = numbers[2] = 0;
        digitCounts[0] = digitCounts[1] = digitCounts[2] = 0;
        count = 0;
    }
    if (!plain) text = Trim(text);
    while (!plain) {
        const size_t cut = text.find(separator);
        const std::string_view part = Trim(text.substr(0, cut));
        // Testing count before the store keeps a fourth part out of the arrays. A trailing
        // separator leaves an empty part and is refused as well.
        if (part.empty() || part.size() > 4 || count == 3) return std::nullopt;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        numbers[count] = value;
        digitCounts[count++] = part.size();
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    if (count < 2) return std::nullopt;

    TDate date;
    bool yearGiven = false, twoDigitYear = false;
    size_t next = 0;
    for (char what : d.order) {
        // With two numbers the year's place is skipped and the rest keep their order: under
        // "yyyy-mm-dd", "03-07" is month 3, day 7.
        if (what == 'y' && count == 2) continue;
        const int value = numbers[next];
        const size_t digits = digitCounts[next++];
        if (what == 'y') {
            date.Year = value;
            yearGiven = true;
            // The digits typed decide, not the value: "85" gets a century, "0085" stays the year
            // 85.
            twoDigitYear = digits <= 2;
        } else {
            if (digits > 2) return std::nullopt;
            (what == 'd' ? date.Day : date.Month) = value;
        }
    }
    if (!yearGiven || twoDigitYear) {
        const int currentYear = DecodeDate(Now()).Year;
        if (!yearGiven) {
            date.Year = currentYear;
        } else {
            // Picks the one year with these last digits in the 100 years from base on. With 2024
            // as the current year base is 1974: 85 gives 1985, while 30 gives 1930, below base,
            // and so 2030.
            const int base = currentYear - 50;
            date.Year += base / 100 * 100;
            if (date.Year < base) date.Year += 100;
        }
    }
    // Checked after the year is settled, as 29 February depends on it: without a year it passes
    // only when the current year is a leap year.
    if (!IsValidDate(date.Year, date.Month, date.Day)) return std::nullopt;
    return date;
}

std::optional<TDateTime> TryStrToDate(std::string_view text) {
    const auto date = TryParseDate(text, ShortDateFormat());
    if (!date) return std::nullopt;
    return EncodeDate(*date);
}

TDateTime StrToDate(std::string_view text) {
    const auto value = TryStrToDate(text);
    if (!value) throw EConvertError("'" + std::string(text) + "' is not a valid date");
    return *value;
}

// Shifting the bits out lowest byte first gives the same file bytes on every host: 1.0 is written
// as six zero bytes, then F0 3F.
void AppendStoredDateTime(std::string& out, TDateTime value) {
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// Needs 8 readable bytes, with no alignment. Going through unsigned char matters: a negative char
// would be sign-extended and set all the higher bits.
TDateTime ReadStoredDateTime(const char* bytes) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    TDateTime value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace vl
