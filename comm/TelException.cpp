#include "comm/TelException.h"

#include <cstdlib>
#include <utility>

namespace vl {

namespace {

struct CodeText {
    int32_t code;
    const char* text;
};

// Rows in ascending order of the absolute code.
constexpr CodeText kCodeMessages[] = {
    {0, "OK"},
    {-1005, "ComPort component not assigned"},
    {-2001, "ie_BadId - Specified comport doesn't exist"},
    {-2007, "ie_NOpen - device not open"},
    {-2008, "ie_Open - device already open"},
    {-2011, "The ComNumber property of the TTelComPort has not been set"},
    {-3001, "No device layer specified"},
    {-8075, "Directory already being monitored"},
};

} // namespace

std::string MessageForCode(int32_t code) {
    const int32_t key = std::abs(static_cast<int32_t>(static_cast<int16_t>(code & 0xFFFF)));
    for (const auto& row : kCodeMessages)
        if (std::abs(row.code) == key) return row.text;
    return {};
}

ETelException::ETelException(int32_t code, bool) : Exception(MessageForCode(code)), ErrorCode(code) {}

ETelException ETelException::CreateFromMessage(const std::string& message, bool) {
    return ETelException(message, 0);
}

int32_t RaiseForErrorCode(int32_t code) {
    switch (code) {
    case -1005: throw EPortNotAssigned(code);
    case -2001: throw EBadId(code);
    case -2007: throw ECommNotOpen(code);
    case -2008: throw EAlreadyOpen(code);
    case -2011: throw ENoPortSelected(code);
    case -3001: throw ENullApi(code);
    case -8075: throw EAlreadyMonitored(code);
    default: break;
    }
    if (code < 0) throw ETelException::CreateFromMessage("Tel exception");
    return code;
}

} // namespace vl
