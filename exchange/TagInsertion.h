#pragma once
// Inserting a tag at the caret of the template editor.
#include <string>

namespace vl {

struct InsertedTag {
    std::string Line;
    int Column;  // the caret's new column, counting from 1
};

// Puts tag before column x (counting from 1) of line. A caret past the end of the
// line appends the tag at its end; the caret still moves on by the tag's length.
InsertedTag InsertTagAt(const std::string& line, int x, const std::string& tag);

} // namespace vl
