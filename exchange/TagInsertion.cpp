/*
 * Splits a line of text at the caret column and puts a tag between the halves.
 */
#include "exchange/TagInsertion.h"

#include <algorithm>

namespace vl {

InsertedTag InsertTagAt(const std::string& line, int x, const std::string& tag) {
    x = std::max(x, 1);
    const size_t at = std::min(static_cast<size_t>(x - 1), line.size());
    std::string result = line.substr(0, at) + tag + line.substr(at);
    // Counted from x: "ab", x 5 and a 3-byte tag give column 8.
    return {std::move(result), x + static_cast<int>(tag.size())};
}

} // namespace vl
