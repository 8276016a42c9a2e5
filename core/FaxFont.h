#pragma once
// One font of the fax server: name, whole points and four styles, as the
// settings keep it and the fax components use it.
#include <cstdint>
#include <string>

namespace vl {

struct TFaxFont {
    std::string Name = "MS Sans Serif";
    int32_t Size = 8;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    bool operator==(const TFaxFont&) const = default;
};

} // namespace vl
