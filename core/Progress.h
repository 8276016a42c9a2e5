#pragma once
// Progress of long work in the core (loading or saving a big book, a find over every
// contact), reported to whoever shows it; the core itself shows nothing.
#include <cstdint>
#include <functional>

namespace vl {

// Called now and then with how much of the work is done out of total, in one unit
// (contacts, bytes). total is 0 when there is nothing to do.
using TProgress = std::function<void(int64_t done, int64_t total)>;

// The number of contacts a loop handles between two reports: often enough for a
// percentage to move smoothly, rare enough to cost nothing.
constexpr int64_t kProgressStep = 4096;

} // namespace vl
