/*
 * Reads and edits INI text held in a file or in memory. Each call loads the text and splits it
 * into lines that remember their byte offsets; an edit changes only the bytes concerned and stores
 * the whole text again, so comments, blank lines and other sections survive. Text made by FromText
 * also gets an index that answers Find without a scan, and it must give the same results as the
 * scan: names compare without case, and the first section and first key win.
 */
#include "core/IniFile.h"

#include "core/Errors.h"
#include "core/FileIO.h"

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace vl {
namespace {

// The text is a view into the string given to SplitLines, so that string must outlive the line and
// stay unchanged while the view is read.
struct Line {
    std::string_view text;  // without the line break
    size_t begin = 0;       // offset of the line in the file
    size_t end = 0;         // offset just past its line break
};

std::vector<Line> SplitLines(const std::string& file) {
    std::vector<Line> lines;
    size_t pos = 0;
    // The byte order mark is skipped but still counted in the offsets, so an edit keeps it and the
    // first header is recognised.
    if (file.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < file.size()) {
        size_t eol = file.find_first_of("\r\n", pos);
        size_t next;
        if (eol == std::string::npos) {
            eol = file.size();
            next = eol;
        } else {
            next = eol + 1;
            // CR LF counts as one break; a lone CR or LF also ends a line.
            if (file[eol] == '\r' && next < file.size() && file[next] == '\n') ++next;
        }
        lines.push_back({std::string_view(file).substr(pos, eol - pos), pos, next});
        pos = next;
    }
    return lines;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "[name]" gives name; anything else nothing.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    // Text after the bracket is ignored: "[Main] note" names the section Main.
    const size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

struct KeyLine {
    std::string_view name;
    std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view line) {
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
    // The first '=' divides the line, so a=b=c is the key a with the value b=c.
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view value = Trim(t.substr(eq + 1));
    // One matching pair of quotes is removed after trimming, which lets a value keep spaces at its
    // ends. The length test keeps a lone quote from counting as both.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return KeyLine{Trim(t.substr(0, eq)), value};
}

bool SameNameView(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Where a section lies in the file: its header line and the lines up to the next section.
struct SectionSpan {
    size_t header = 0;   // index of the header line
    size_t last = 0;     // index of the last line belonging to it
};

std::optional<SectionSpan> FindSection(const std::vector<Line>& lines, std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i].text);
        if (!name || !SameNameView(*name, section)) continue;
        // A section without lines has last equal to header, so the loops that start at header + 1
        // do nothing.
        SectionSpan span{i, i};
        for (size_t j = i + 1; j < lines.size() && !SectionName(lines[j].text); ++j) span.last = j;
        return span;
    }
    return std::nullopt;
}

char LocaleDecimalSeparator() {
    const lconv* lc = std::localeconv();
    return (lc && lc->decimal_point && lc->decimal_point[0]) ? lc->decimal_point[0] : '.';
}

} // namespace

struct IniFile::ValueIndex {
    // Only a section's first header counts, and in it a key's first line, as Find reads them.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> sections;

    explicit ValueIndex(const std::string& file) {
        std::unordered_map<std::string, std::string>* current = nullptr;
        for (const Line& line : SplitLines(file)) {
            if (const auto name = SectionName(line.text)) {
                // The pointer taken from this map stays valid as it grows, because unordered_map
                // does not move its elements when it rehashes.
                auto [it, added] = sections.try_emplace(Folded(*name));
                // A repeated header sets no current section, so its lines are skipped: with x=1
                // under the first [A] and y=2 under a second, y is not found.
                current = added ? &it->second : nullptr;
                continue;
            }
            if (!current) continue;
            // try_emplace leaves an existing entry alone, so the first line of a repeated key
            // counts.
            if (const auto kl = ParseKeyLine(line.text))
                current->try_emplace(Folded(kl->name), kl->value.substr(0, kMaxValueLength));
        }
    }

    // Uses the same byte-wise tolower as SameNameView, so index and scan agree on which names are
    // equal.
    static std::string Folded(std::string_view name) {
        std::string out(name);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    }
};

IniFile::IniFile(std::string fileName) : DecimalSeparator(LocaleDecimalSeparator()), fileName_(std::move(fileName)) {}

IniFile IniFile::FromText(std::string text) {
    IniFile ini{std::string()};
    ini.memory_ = std::move(text);
    // The index is not rebuilt after this, so the text it was made from must not change; Store
    // refuses writes to such a text.
    ini.index_ = std::make_shared<const ValueIndex>(*ini.memory_);
    return ini;
}

// Builds no index, so Find scans the current text and sees earlier writes.
IniFile IniFile::Editable(std::string text) {
    IniFile ini{std::string()};
    ini.memory_ = std::move(text);
    ini.memoryWritable_ = true;
    return ini;
}

// Loads the text once; later reads of the copy do not touch the disk, and changes to the file do
// not show in it. The file name is carried along, but Load and Store use the memory text first.
IniFile IniFile::Snapshot() const {
    IniFile copy = FromText(Load());
    copy.fileName_ = fileName_;
    copy.DecimalSeparator = DecimalSeparator;
    return copy;
}

bool IniFile::SameName(const std::string& a, const std::string& b) { return SameNameView(a, b); }

std::string IniFile::Load() const {
    if (memory_) return *memory_;
    // A missing file reads as empty text, so reads give their defaults and the first WriteString
    // builds the file from nothing.
    return TryReadWholeFile(fileName_).value_or(std::string());
}

bool IniFile::Store(const std::string& text) {
    if (memory_) {
        // False tells the caller that nothing was stored, as it does for a failed file write.
        if (!memoryWritable_) return false;
        *memory_ = text;
        return true;
    }
    try {
        WriteFileAtomically(fileName_, text);
        return true;
    } catch (const EInOutError&) {
        return false;
    }
}

std::optional<std::string> IniFile::Find(const std::string& section, const std::string& key) const {
    if (index_) {
        const auto s = index_->sections.find(ValueIndex::Folded(section));
        if (s == index_->sections.end()) return std::nullopt;
        const auto k = s->second.find(ValueIndex::Folded(key));
        if (k == s->second.end()) return std::nullopt;
        return k->second;
    }
    const std::string file = Load();
    const auto lines = SplitLines(file);
    const auto span = FindSection(lines, section);
    if (!span) return std::nullopt;
    for (size_t i = span->header + 1; i <= span->last && i < lines.size(); ++i) {
        const auto kl = ParseKeyLine(lines[i].text);
        if (kl && SameNameView(kl->name, key)) return std::string(kl->value.substr(0, kMaxValueLength));
    }
    return std::nullopt;
}

// The default is cut to the same length as a stored value.
std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    return Find(section, key).value_or(def.substr(0, kMaxValueLength));
}

// Takes decimal with an optional sign, or hexadecimal after 0x without one. The entire trimmed
// text must convert: "12px", "-" and "-0x10" give nothing.
std::optional<int32_t> IniFile::ParseInteger(const std::string& text) {
    std::string_view t = Trim(text);
    if (t.empty()) return std::nullopt;
    int base = 10;
    bool negative = false;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    } else if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : t) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        // The range is tested after every digit, so even a very long number cannot overflow the
        // 64-bit value. 2147483648 passes only with a minus sign.
        value = value * base + digit;
        // Hexadecimal may fill all 32 bits (0xFFFFFFFF is -1); decimal must fit the sign.
        if (base == 16 ? value > 0xFFFFFFFFLL : value > (negative ? 2147483648LL : 2147483647LL))
            return std::nullopt;
    }
    if (base == 16) return static_cast<int32_t>(static_cast<uint32_t>(value));
    return static_cast<int32_t>(negative ? -value : value);
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
    const auto text = Find(section, key);
    if (!text) return def;
    // Text that is not a number counts like a missing key.
    return ParseInteger(*text).value_or(def);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    // Any number but 0 is true; a word such as "yes" does not parse and gives the default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const std::string& section, const std::string& key, double def) const {
    const auto text = Find(section, key);
    if (!text) return def;
    std::string t(Trim(*text));
    if (t.empty()) return def;
    // With ',' as the separator, "1,5" becomes "1.5" for strtod, while a stored "1.5" returns the
    // default.
    for (char& c : t) {
        if (c == DecimalSeparator) c = '.';
        else if (c == '.') return def;  // a foreign separator does not convert
    }
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12abc" is refused here rather than
    // read as 12.
    if (end != t.c_str() + t.size()) return def;
    return v;
}

namespace {

// A name or value as one line of the file.
std::string OneLine(std::string text) {
    // A line break inside a name or value would start a new line, which could be read as another
    // key or a section header.
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

} // namespace

// Works in three cases: a missing section is added at the end of the text, an existing key has its
// line replaced, and a new key goes into its section. Offsets in lines belong to the text as
// loaded, so each path makes one edit to that part and stores at once.
bool IniFile::WriteString(const std::string& sectionName, const std::string& keyName, const std::string& valueText) {
    const std::string section = OneLine(sectionName);
    const std::string key = OneLine(keyName);
    const std::string value = OneLine(valueText);
    std::string file = Load();
    const auto lines = SplitLines(file);
    const std::string newLine = key + "=" + value + "\r\n";
    const auto span = FindSection(lines, section);
    if (!span) {
        if (!file.empty() && file.back() != '\n') file += "\r\n";
        file += "[" + section + "]\r\n" + newLine;
        return Store(file);
    }
    for (size_t i = span->header + 1; i <= span->last && i < lines.size(); ++i) {
        const auto kl = ParseKeyLine(lines[i].text);
        if (kl && SameNameView(kl->name, key)) {
            // The key keeps its spelling from the file: writing Width=5 over width=3 gives
            // width=5.
            const std::string keepName(kl->name);
            file.replace(lines[i].begin, lines[i].end - lines[i].begin, keepName + "=" + value + "\r\n");
            return Store(file);
        }
    }
    // Append after the last non-blank line of the section.
    size_t insertAfter = span->header;
    // Blank lines that separate this section from the next stay below the new key.
    for (size_t i = span->header + 1; i <= span->last && i < lines.size(); ++i)
        if (!Trim(lines[i].text).empty()) insertAfter = i;
    const Line& at = lines[insertAfter];
    size_t pos = at.end;
    std::string prefix;
    // Without this break, a new key b=2 after a final "a=1" would give a=1b=2.
    if (at.end == at.begin + at.text.size()) prefix = "\r\n";  // last line had no line break
    file.insert(pos, prefix + newLine);
    return Store(file);
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::WriteFloat(const std::string& section, const std::string& key, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    std::string t(buf);
    // ReadFloat expects this separator, so 0.25 is written as 0,25 when it is ','.
    for (char& c : t)
        if (c == '.') c = DecimalSeparator;
    return WriteString(section, key, t);
}

bool IniFile::SectionExists(const std::string& section) const {
    const std::string file = Load();
    return FindSection(SplitLines(file), section).has_value();
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
    return Find(section, key).has_value();
}

std::vector<std::string> IniFile::ReadSections() const {
    const std::string file = Load();
    std::vector<std::string> names;
    // Gives the names in file order and as spelled there; a section that appears twice is listed
    // twice.
    for (const auto& line : SplitLines(file))
        if (const auto name = SectionName(line.text)) names.emplace_back(*name);
    return names;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
    const std::string file = Load();
    const auto lines = SplitLines(file);
    std::vector<std::string> keys;
    const auto span = FindSection(lines, section);
    if (!span) return keys;
    for (size_t i = span->header + 1; i <= span->last && i < lines.size(); ++i)
        if (const auto kl = ParseKeyLine(lines[i].text)) keys.emplace_back(kl->name);
    return keys;
}

bool IniFile::EraseSection(const std::string& section) {
    std::string file = Load();
    const auto lines = SplitLines(file);
    const auto span = FindSection(lines, section);
    // A section that is not there counts as erased, and nothing is written.
    if (!span) return true;
    // Takes everything from the header to the line before the next header, comments and blank
    // lines included. Only the first section of that name goes, so a second one then becomes the
    // one that is read.
    file.erase(lines[span->header].begin, lines[span->last].end - lines[span->header].begin);
    return Store(file);
}

bool IniFile::DeleteKey(const std::string& section, const std::string& key) {
    std::string file = Load();
    const auto lines = SplitLines(file);
    const auto span = FindSection(lines, section);
    if (!span) return true;
    for (size_t i = span->header + 1; i <= span->last && i < lines.size(); ++i) {
        const auto kl = ParseKeyLine(lines[i].text);
        if (kl && SameNameView(kl->name, key)) {
            // Removes one line only. If the key is repeated in the section, the next line with
            // that name now supplies its value.
            file.erase(lines[i].begin, lines[i].end - lines[i].begin);
            return Store(file);
        }
    }
    return true;
}

} // namespace vl
