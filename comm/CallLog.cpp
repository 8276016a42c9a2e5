/*
 * Turns calls into byte records and back, and sorts calls by age. Reading goes through one
 * decoder, which finds the record boundaries first and copies the texts afterwards. Appending
 * relies on the same decoder to learn where the last whole record ends, and both writers build the
 * full contents in memory before replacing the file. The age functions work on whole day numbers
 * and first turn away date-times outside the calendar.
 */
#include "comm/CallLog.h"

#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/PhoneBookFile.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vl {

namespace {

// Reads one stored text at pos; false when the count is negative or runs past
// the end of the data.
bool ReadText(std::string_view data, size_t& pos, std::string& text) {
    // Needs pos <= data.size(), since the unsigned subtraction would otherwise wrap round.
    if (data.size() - pos < 4) return false;
    uint32_t raw = 0;
    // Starting from the highest byte reads little-endian on any host: 05 00 00 00 gives 5.
    for (int i = 3; i >= 0; --i) raw = (raw << 8) | static_cast<unsigned char>(data[pos + i]);
    const int32_t count = static_cast<int32_t>(raw);
    if (count < 0) return false;
    // Comparing with the bytes left, instead of adding count to pos, cannot overflow.
    if (data.size() - pos - 4 < static_cast<size_t>(count)) return false;
    text.assign(data.substr(pos + 4, static_cast<size_t>(count)));
    pos += 4 + static_cast<size_t>(count);
    return true;
}

bool ReadDateTime(std::string_view data, size_t& pos, double& value) {
    if (data.size() - pos < kStoredDateTimeSize) return false;
    value = ReadStoredDateTime(data.data() + pos);
    pos += kStoredDateTimeSize;
    return true;
}

// Whole days since 30 December 1899 of a date-time's date.
int64_t DayNumber(TDateTime value) { return static_cast<int64_t>(std::floor(value)); }

// Monday 1 .. Sunday 7 (30 December 1899 was a Saturday).
int WeekdayOfDay(int64_t day) {
    // Day 0, a Saturday, gives 5 and so 6; day 2 gives 0 and so Monday, 1. Before 1899 the
    // remainder can be negative: day -6 gives -1, raised to 6, so Sunday, 7.
    int64_t r = (day + 5) % 7;
    if (r < 0) r += 7;
    return static_cast<int>(r) + 1;
}

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return days[(month - 1) % 12];
}

// Years 1 to 9999, as the calendar functions take them.
bool PlausibleDateTime(TDateTime value) {
    // The upper bound is exclusive so that every hour of the last day passes. Checking this first
    // also keeps the cast in DayNumber within range.
    return std::isfinite(value) && value >= -693593.0 && value < 2958466.0;
}

} // namespace

std::string CallLogFileName(const std::string& phoneBookFileName) {
    if (phoneBookFileName.empty()) return {};
    return CompanionFileName(phoneBookFileName, ".log");
}

std::string EncodeCallLogRecord(const TLog& call) {
    std::string out;
    // Three 4-byte counts and two 8-byte date-times: 28 bytes besides the texts.
    out.reserve(12 + call.FirstName.size() + call.Surname.size() + call.PhoneNumber.size() + 16);
    AppendStoredText(out, call.FirstName);
    AppendStoredText(out, call.Surname);
    AppendStoredText(out, call.PhoneNumber);
    AppendStoredDateTime(out, call.Start);
    AppendStoredDateTime(out, call.Duration);
    return out;
}

CallLogContent DecodeCallLog(std::string_view data) { return DecodeCallLog(data, {}); }

CallLogContent DecodeCallLog(std::string_view data, const std::function<bool(TDateTime start)>& keep) {
    CallLogContent content;
    std::vector<size_t> kept;
    kept.reserve(data.size() / 64);
    // First the record boundaries (every count checked), then the records
    // themselves into storage taken once.
    size_t pos = 0;
    size_t count = 0;
    while (pos < data.size()) {
        size_t at = pos;
        bool whole = true;
        for (int text = 0; text < 3 && whole; ++text) {
            if (data.size() - at < 4) {
                whole = false;
                break;
            }
            uint32_t raw = 0;
            for (int i = 3; i >= 0; --i) raw = (raw << 8) | static_cast<unsigned char>(data[at + i]);
            const int32_t n = static_cast<int32_t>(raw);
            if (n < 0 || data.size() - at - 4 < static_cast<size_t>(n)) whole = false;
            else at += 4 + static_cast<size_t>(n);
        }
        // On damage pos still points at the start of the broken record, so GoodBytes leaves that
        // record out.
        if (!whole || data.size() - at < 2 * kStoredDateTimeSize) {
            content.Damaged = true;
            break;
        }
        if (!keep || keep(ReadStoredDateTime(data.data() + at))) {
            kept.push_back(pos);
            ++count;
        }
        // Rejected records are stepped over too, so GoodBytes counts them.
        pos = at + 2 * kStoredDateTimeSize;
    }
    content.GoodBytes = pos;
    content.Calls.resize(count);
    for (size_t i = 0; i < count; ++i) {
        TLog& call = content.Calls[i];
        size_t at = kept[i];
        // The results can be ignored: the first pass made the same length checks on this record.
        ReadText(data, at, call.FirstName);
        ReadText(data, at, call.Surname);
        ReadText(data, at, call.PhoneNumber);
        ReadDateTime(data, at, call.Start);
        ReadDateTime(data, at, call.Duration);
    }
    return content;
}

CallLogContent ReadCallLogFile(const std::string& fileName, const std::function<bool(TDateTime start)>& keep) {
    if (fileName.empty() || !FileExists(fileName)) return {};
    return DecodeCallLog(ReadWholeFile(fileName), keep);
}

void AppendCallLog(const std::string& fileName, const TLog& call) {
    std::string data;
    if (FileExists(fileName)) {
        data = ReadWholeFile(fileName);
        const CallLogContent content = DecodeCallLog(data);
        // With 100 bytes of which 90 are whole records, the last 10 go. Left in place, they would
        // stop the decoder before it reached the new record.
        data.resize(content.GoodBytes);
    }
    data += EncodeCallLogRecord(call);
    WriteFileAtomically(fileName, data);
}

void RewriteCallLog(const std::string& fileName, const std::vector<TLog>& calls) {
    std::string data;
    for (const TLog& call : calls) data += EncodeCallLogRecord(call);
    WriteFileAtomically(fileName, data);
}

bool CallIsKept(const TLog& call, TDateTime now, double storageMonths) {
    // A start outside the calendar (damage, not a date) is never kept.
    if (!PlausibleDateTime(call.Start)) return false;
    // The limit itself is out: with 3 months, a call exactly 90 days old is dropped. A start later
    // than now has a negative age and passes.
    return now - call.Start < storageMonths * 30;
}

CallAgeGrouper::CallAgeGrouper(TDateTime today) : valid_(PlausibleDateTime(today)) {
    if (!valid_) return;
    todayDay_ = DayNumber(today);
    // Stepping back weekday - 1 days reaches Monday: none from a Monday, 6 from a Sunday.
    todayMonday_ = todayDay_ - (WeekdayOfDay(todayDay_) - 1);
    const TDate date = DecodeDate(today);
    monthDays_ = DaysInMonth(date.Year, date.Month);
}

int CallAgeGrouper::operator()(TDateTime start) const {
    // A date-time that cannot be placed, on either side, lands in the oldest group.
    if (!valid_ || !PlausibleDateTime(start)) return 1;
    const int64_t callDay = DayNumber(start);
    const int64_t d = todayDay_ - callDay;
    if (d <= 0) return 14;
    const int64_t callMonday = callDay - (WeekdayOfDay(callDay) - 1);
    // Both days are Mondays, so the division is exact. Seen on a Monday, yesterday's call is
    // already one week back and gets group 6.
    const int64_t weeks = (todayMonday_ - callMonday) / 7;
    if (weeks == 0) return 6 + WeekdayOfDay(callDay);
    if (weeks == 1) return 6;
    if (weeks == 2) return 5;
    if (d < 28) return 4;
    // The order of these tests matters. In a 31-day month, ages 28 to 30 get group 3; in a 28-day
    // February this test never holds and age 28 falls through to group 2.
    if (d < monthDays_) return 3;
    if (d < 60) return 2;
    return 1;
}

// Works out today's values anew on each call; for many calls, share one CallAgeGrouper.
int CallAgeGroup(TDateTime start, TDateTime today) { return CallAgeGrouper(today)(start); }

std::vector<int> GroupsInOrder(const std::vector<TLog>& calls) {
    std::vector<int> order;
    bool seen[15] = {};
    for (const TLog& call : calls) {
        const int g = call.AgeBucket;
        // AgeBucket must be set beforehand. The range test comes before the lookup because it
        // guards the index into seen: buckets 14, 6, 14, 0, 3 give 14, 6, 3.
        if (g < 1 || g > 14 || seen[g]) continue;
        seen[g] = true;
        order.push_back(g);
    }
    return order;
}

} // namespace vl
