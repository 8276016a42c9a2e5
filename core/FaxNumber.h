#pragma once
// A "+" in a fax number is never dialled: modems skip it, which calls a
// national number of another subscriber, and no setting says what
// international access prefix it stands for. Every road that would dial a
// number (a send, a resend, the fax server) refuses one that holds it.
#include <string_view>

namespace vl {

// Whether a fax number (or a dial prefix) holds the "+" that is never dialled.
inline bool FaxNumberHasPlus(std::string_view number) { return number.find('+') != std::string_view::npos; }

} // namespace vl
