#pragma once
// Fax images for the fax front-end's tests (kept apart from the mail peers,
// whose helpers share names with the fax test helpers).
#include <string>
#include <vector>

namespace vl::test {

// Writes a 1728-pixel fax image with one page per entry of pageLines, each
// white with a 10-line black band from x 200 to 1500 starting at the line
// given in bandFrom (same index). Returns the converter's result code.
int WriteBandedFax(const std::string& path, const std::vector<unsigned>& pageLines,
                   const std::vector<unsigned>& bandFrom, bool fine);

} // namespace vl::test
