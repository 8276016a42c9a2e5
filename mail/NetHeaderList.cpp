/*
 * Finds, reads, replaces and folds header fields held as physical lines in one vector, where a
 * field is its first line plus the continuation lines right after it. Reading goes from
 * IndexOfName to ValueAt, which joins the lines again. Writing goes through SetValue, which drops
 * the old continuation lines and stores what FoldLine and FoldSegment produce. An index into Lines
 * may be stale after SetValue, since the number of lines can change.
 */
#include "mail/NetHeaderList.h"

#include "mail/NetText.h"

namespace vl {
namespace {

bool IsContinuation(const std::string& line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }
// The comma counts too, so an address list without blanks can still be folded.
bool IsBreakChar(char c) { return c == ' ' || c == '\t' || c == ','; }

// Folds one physical segment (no CRLF inside) and appends the pieces.
void FoldSegment(std::string seg, std::size_t maxColumn, std::vector<std::string>& out) {
    // Each pass cuts one piece off the front. With maxColumn 10, "Subject: hello world" is cut
    // after index 8, then " hello world" after index 6, which leaves " world".
    for (;;) {
        if (seg.size() <= maxColumn) break;
        // Break positions outside quotes; leading folding white space of a
        // continuation segment is never one.
        std::size_t lead = 0;
        while (lead < seg.size() && (seg[lead] == ' ' || seg[lead] == '\t')) ++lead;
        std::size_t lastFit = std::string::npos, firstLate = std::string::npos;
        // Starting unquoted on each pass is right because the previous cut was made outside
        // quotes.
        bool quote = false;
        for (std::size_t i = lead; i < seg.size(); ++i) {
            const char c = seg[i];
            if (c == '"') quote = !quote;
            if (quote || !IsBreakChar(c)) continue;
            // A break at index maxColumn - 1 still fits, as the piece then holds exactly maxColumn
            // characters.
            if (i < maxColumn)
                lastFit = i;
            else if (firstLate == std::string::npos)
                firstLate = i;
        }
        // With no break inside the limit, the first one past it is used: a long word makes a long
        // line and is never split.
        const std::size_t brk = lastFit != std::string::npos ? lastFit : firstLate;
        if (brk == std::string::npos) break;
        std::size_t next = brk + 1;
        while (next < seg.size() && IsBreakChar(seg[next])) ++next;
        // No fold that would leave a line of one character or nothing.
        if (seg.size() - next <= 1) break;
        out.push_back(TrimRightControls(seg.substr(0, brk + 1)));
        // The new leading blank marks the rest as a continuation line and counts towards its
        // width.
        seg = " " + seg.substr(next);
    }
    out.push_back(TrimRightControls(seg));
}

} // namespace

std::string TNetHeaderList::NameAt(std::size_t n) const {
    if (n >= Lines.size()) return {};
    const std::size_t colon = Lines[n].find(':');
    if (colon == std::string::npos) return {};
    return UpperAscii(Lines[n].substr(0, colon));
}

// The first match wins, whatever its case. Continuation lines are skipped because NameAt would
// take folded text before a colon for a name.
int TNetHeaderList::IndexOfName(std::string_view name) const {
    const std::string upper = UpperAscii(name);
    for (std::size_t i = 0; i < Lines.size(); ++i)
        if (!IsContinuation(Lines[i]) && NameAt(i) == upper) return static_cast<int>(i);
    return -1;
}

std::string TNetHeaderList::ValueAt(std::size_t n) const {
    if (n >= Lines.size()) return {};
    const std::size_t colon = Lines[n].find(':');
    std::string value = colon == std::string::npos ? std::string() : Lines[n].substr(colon + 1);
    for (std::size_t i = n + 1; i < Lines.size() && IsContinuation(Lines[i]); ++i)
        value = TrimControls(value) + " " + TrimControls(Lines[i]);
    return TrimControls(value);
}

std::string TNetHeaderList::Value(std::string_view name) const {
    const int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueAt(static_cast<std::size_t>(i));
}

void TNetHeaderList::DeleteContinuationLines(std::size_t index) {
    std::size_t end = index + 1;
    while (end < Lines.size() && IsContinuation(Lines[end])) ++end;
    Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(index + 1), Lines.begin() + static_cast<std::ptrdiff_t>(end));
}

void TNetHeaderList::SetValue(const std::string& name, const std::string& value) {
    int index = IndexOfName(name);
    if (value.empty()) {
        if (index >= 0) {
            // Goes first, while index still points at the field's first line; erasing that line
            // first would shift the rest down by one.
            DeleteContinuationLines(static_cast<std::size_t>(index));
            Lines.erase(Lines.begin() + index);
        }
        return;
    }
    if (index < 0) {
        // The empty placeholder at the end lets a new field share the replacement steps below.
        Lines.emplace_back();
        index = static_cast<int>(Lines.size() - 1);
    }
    DeleteContinuationLines(static_cast<std::size_t>(index));
    const std::vector<std::string> folded = FoldLine(name + ": " + value);
    // front() is valid because FoldLine returns at least one line, even for blank text.
    Lines[static_cast<std::size_t>(index)] = folded.front();
    Lines.insert(Lines.begin() + index + 1, folded.begin() + 1, folded.end());
}

std::vector<std::string> TNetHeaderList::FoldLine(const std::string& line, std::size_t maxColumn) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t crlf = line.find("\r\n", start);
        std::string seg = line.substr(start, crlf == std::string::npos ? std::string::npos : crlf - start);
        // A line break not followed by folding white space would start a
        // header line of its own: make it a continuation.
        if (!first && !seg.empty() && seg[0] != ' ' && seg[0] != '\t') seg.insert(0, " ");
        FoldSegment(seg, maxColumn, out);
        if (crlf == std::string::npos) break;
        start = crlf + 2;
    }
    // A segment that ended up empty would end the header block early.
    std::vector<std::string> kept;
    // The kept.empty() test keeps the first line even when it is blank, so the result is never
    // empty.
    for (auto& l : out)
        if (!TrimControls(l).empty() || kept.empty()) kept.push_back(l);
    return kept;
}

} // namespace vl
