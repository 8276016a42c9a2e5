#pragma once
// What a fax session writes into its port's dispatch log (comm/PortTrace.h):
// frames by name with their bytes in hex, state changes by name, and notes
// (errors, the finish). Every function does nothing without a log.
#include "comm/PortTrace.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vl {

// The name of a frame's control field as received or sent (the X bit is
// ignored where T.30 gives it): "DIS", "DCS", "CFR", "MCF", ...; an unknown
// field as "FCF 5a".
std::string FaxFrameName(uint8_t fcf);
// A frame (address, control, FCF, FIF; no FCS) as the log shows it:
// "DCS ff 13 83 00 46 78 00".
std::string DescribeFrame(std::string_view frame);

void TraceFrame(TDispatchLog* log, TDispatchLog::Dir dir, std::string_view frame);
void TraceState(TDispatchLog* log, std::string_view from, std::string_view to);
void TraceNote(TDispatchLog* log, const std::string& text);
// Bytes the session wrote or read: a command line ("AT...\r") is traced as a
// line, anything else counts into the current data run.
void TraceOutput(TDispatchLog* log, std::string_view bytes);

}  // namespace vl
