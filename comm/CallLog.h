#pragma once
// The call log: the ".log" companion of a phone book (its path less the last
// four characters, then ".log"). Little-endian, no header, records to the end
// of the file. One record:
//   first name   stored text (signed 32-bit byte count n, then n bytes)
//   surname      stored text
//   number       stored text: the dial dialog's whole line (label padded to 16
//                characters, then the number)
//   start        8-byte double, days since 30 December 1899 (local time)
//   duration     8-byte double, days (a fraction of a day) from start to hang-up
// The dial dialog appends one record per call it ends; the call history window
// rewrites the file with the calls it keeps; Preferences can empty it.
//
// Every length read from the file is checked before use: a negative count or one
// that runs past the end of the file ends the log there (the damaged record and
// whatever follows are not taken; the records before it are).
#include "core/DateTime.h"
#include "core/PhoneBook.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// The call log file of a phone book; empty when no book is open.
std::string CallLogFileName(const std::string& phoneBookFileName);

std::string EncodeCallLogRecord(const TLog& call);

struct CallLogContent {
    std::vector<TLog> Calls;
    // Bytes taken by the complete records; less than the input when its end is
    // damaged or cut.
    size_t GoodBytes = 0;
    // The end of the data is not a whole record.
    bool Damaged = false;
};
CallLogContent DecodeCallLog(std::string_view data);
// Only the records whose start keep accepts are taken (all of them without one);
// GoodBytes and Damaged still describe the whole data.
CallLogContent DecodeCallLog(std::string_view data, const std::function<bool(TDateTime start)>& keep);

// Reads the call log file; nothing when it does not exist. Throws EInOutError
// when it exists and cannot be read.
CallLogContent ReadCallLogFile(const std::string& fileName,
                               const std::function<bool(TDateTime start)>& keep = {});

// Appends one call: the file is created when missing. A damaged end of an
// existing file (a record cut short) is dropped so that the new record can be
// read. The file is replaced atomically. Throws EInOutError.
void AppendCallLog(const std::string& fileName, const TLog& call);

// Replaces the file with these calls, in order (atomically). Throws EInOutError.
void RewriteCallLog(const std::string& fileName, const std::vector<TLog>& calls);

// Whether a call is kept: its age (now - start, in days with fraction) is less
// than storageMonths x 30.
bool CallIsKept(const TLog& call, TDateTime now, double storageMonths);

// The age group (1..14) of a call started at `start`, seen on the day `today`
// (both local date-times; only their dates count):
//   14 today (also a date after today, left by a clock change)
//   7..13 earlier in the current week (6 + weekday, Monday 1 .. Sunday 7)
//   6 the week before, 5 the week before that (weeks start on Monday, so the
//     groups run across the end of a year)
//   4 else under 28 days, 3 else under the number of days of today's month,
//   2 else under 60 days, 1 everything older (90 days and more too).
int CallAgeGroup(TDateTime start, TDateTime today);

// The same for many calls seen on one day.
class CallAgeGrouper {
public:
    explicit CallAgeGrouper(TDateTime today);
    int operator()(TDateTime start) const;

private:
    bool valid_;
    int64_t todayDay_ = 0;
    int64_t todayMonday_ = 0;
    int monthDays_ = 31;
};

// The groups of the calls in the order in which they first occur.
std::vector<int> GroupsInOrder(const std::vector<TLog>& calls);

} // namespace vl
