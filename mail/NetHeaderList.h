#pragma once
// Header lines 'Name: value', unfolded when read and folded at 78 columns
// when stored. A line that begins with a blank or TAB continues the one
// before it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class TNetHeaderList {
public:
    static constexpr std::size_t FoldLength = 78;

    std::vector<std::string> Lines;

    std::size_t Count() const { return Lines.size(); }
    bool Empty() const { return Lines.empty(); }
    void Clear() { Lines.clear(); }
    void Add(const std::string& line) { Lines.push_back(line); }

    // Upper-cased name of line n ("" when it has no ':').
    std::string NameAt(std::size_t n) const;
    // -1 when absent.
    int IndexOfName(std::string_view name) const;
    // Unfolded value of line n; "" outside the list.
    std::string ValueAt(std::size_t n) const;
    std::string Value(std::string_view name) const;
    // Replaces the value in place, appends it, or (empty value) removes the
    // line and its continuation lines.
    void SetValue(const std::string& name, const std::string& value);

    // One header line as folded lines. Existing folds (CRLF followed by a
    // blank or TAB) are kept and restart the column count.
    static std::vector<std::string> FoldLine(const std::string& line, std::size_t maxColumn = FoldLength);

private:
    void DeleteContinuationLines(std::size_t index);
};

} // namespace vl
