#pragma once
// The text of the fax log window: the user's own identity as a heading, then
// one block per record of the fax report (".rsd"). The report is read field by
// field to its end, so a record cut short still shows the fields it holds.
#include "core/DateTime.h"
#include "core/PhoneBook.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// The block separator: 49 underscores.
extern const char* const kFaxLogSeparator;
// The heading's lines (the user's identity and a blank line) before the first record.
inline constexpr int kFaxLogHeadingLines = 6;

struct TFaxLogTextSource {
    TUser Identity;
    // The nine captions of the window ([FaxLog] Message1..Message9).
    std::vector<std::string> Captions;
    // The text of a 16-bit result code.
    std::function<std::string(int16_t)> ResultText;
    // A date and time as text.
    std::function<std::string(TDateTime)> DateTimeText;
};

// The lines of the window (Windows-1252), from the bytes of the fax report.
std::vector<std::string> BuildFaxLogLines(std::string_view report, const TFaxLogTextSource& source);

} // namespace vl
