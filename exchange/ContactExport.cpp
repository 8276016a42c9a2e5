#include "exchange/ContactExport.h"

#include "core/Errors.h"
#include "exchange/ExportFields.h"

#include <array>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vl {

namespace {

constexpr std::string_view kBeginMarker = "$$ITEM_BEGIN";
constexpr std::string_view kEndMarker = "$$ITEM_END";
constexpr std::string_view kItemPrefix = "$$ITEM_";

enum class DocTag { Date, Time, TotalContacts, FileName, FilePath, FileSize, Count };
constexpr std::array<std::string_view, static_cast<size_t>(DocTag::Count)> kDocTags = {
    "$$DATE", "$$TIME", "$$TOTALCONTACTS", "$$FILENAME", "$$FILEPATH", "$$FILESIZE"};

bool Contains(const std::string& line, std::string_view marker) { return line.find(marker) != std::string::npos; }

std::string WithoutMarker(std::string line, std::string_view marker) {
    for (size_t at = line.find(marker); at != std::string::npos; at = line.find(marker, at))
        line.erase(at, marker.size());
    return line;
}

bool StartsWithAt(std::string_view text, size_t at, std::string_view what) {
    return text.size() - at >= what.size() && text.compare(at, what.size(), what) == 0;
}

// The document tag values that stay the same for the whole export.
struct DocValues {
    std::string TotalContacts;
    std::string TotalContactsInItems;
    std::string FileName;
    std::string FilePath;
    std::string FileSize;
};

DocValues MakeDocValues(const TPhoneBook& book) {
    DocValues v;
    v.TotalContacts = std::to_string(book.ContactCount());
    v.TotalContactsInItems = std::to_string(book.ContactCount() - 1);
    const std::string& file = book.PhoneBookFileName;
    if (file.empty()) {
        v.FileName = v.FilePath = v.FileSize = "NA";
        return v;
    }
    const size_t slash = file.rfind('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    AppendHtmlEscaped(v.FileName, name);
    AppendHtmlEscaped(v.FilePath, folder);
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    v.FileSize = ec ? "-1" : std::to_string(size);
    return v;
}

class Expander {
public:
    Expander(const TPhoneBook& book, const std::function<TDateTime()>& now) : values_(MakeDocValues(book)), now_(now) {}

    // Appends line with its tags replaced: the item tags of contact (when given),
    // the document tags always.
    void Append(std::string& out, std::string_view line, const TEnreg* contact) {
        bool timeRead = false;
        TDateTime moment = 0;
        size_t from = 0;
        for (size_t at = line.find("$$"); at != std::string_view::npos; at = line.find("$$", at)) {
            size_t length = 0;
            if (contact && StartsWithAt(line, at, kItemPrefix)) {
                const int field = ItemTagAt(line, at, length);
                if (field >= 0) {
                    out.append(line, from, at - from);
                    AppendItemValue(out, *contact, field);
                    from = at += length;
                    continue;
                }
            }
            const int tag = DocTagAt(line, at, length);
            if (tag < 0) {
                ++at;
                continue;
            }
            out.append(line, from, at - from);
            const auto which = static_cast<DocTag>(tag);
            if ((which == DocTag::Date || which == DocTag::Time) && !timeRead) {
                moment = now_();
                timeRead = true;
            }
            switch (which) {
            case DocTag::Date: AppendHtmlEscaped(out, DateToStr(moment)); break;
            case DocTag::Time: AppendHtmlEscaped(out, TimeToStr(moment)); break;
            case DocTag::TotalContacts: out += contact ? values_.TotalContactsInItems : values_.TotalContacts; break;
            case DocTag::FileName: out += values_.FileName; break;
            case DocTag::FilePath: out += values_.FilePath; break;
            case DocTag::FileSize: out += values_.FileSize; break;
            case DocTag::Count: break;
            }
            from = at += length;
        }
        out.append(line, from, std::string_view::npos);
        out += "\r\n";
    }

private:
    // No tag is the beginning of another, so the first that matches is the one.
    static int ItemTagAt(std::string_view line, size_t at, size_t& length) {
        for (int i = 0; i < kExchangeFieldCount; ++i) {
            const std::string_view tag = kExchangeFields[static_cast<size_t>(i)].Tag;
            if (StartsWithAt(line, at, tag)) {
                length = tag.size();
                return i;
            }
        }
        return -1;
    }
    static int DocTagAt(std::string_view line, size_t at, size_t& length) {
        for (size_t i = 0; i < kDocTags.size(); ++i) {
            if (StartsWithAt(line, at, kDocTags[i])) {
                length = kDocTags[i].size();
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    static void AppendItemValue(std::string& out, const TEnreg& contact, int field) {
        if (field == kExchangeChildren) {
            for (const std::string& child : contact.Children) {
                AppendHtmlEscaped(out, child);
                out += "<BR>";
            }
            return;
        }
        AppendHtmlEscaped(out, contact.Text(kExchangeFields[static_cast<size_t>(field)].FieldNumber));
    }

    DocValues values_;
    const std::function<TDateTime()>& now_;
};

// Line breaks (CR LF, a lone CR, a lone LF) become one blank each.
void AppendWithoutLineBreaks(std::string& out, std::string_view value) {
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r') {
            out += ' ';
            if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
}

void AppendReplaced(std::string& out, std::string_view value, std::string_view what, std::string_view by) {
    if (what.empty()) {
        out += value;
        return;
    }
    size_t from = 0;
    for (size_t at = value.find(what); at != std::string_view::npos; at = value.find(what, from)) {
        out.append(value, from, at - from);
        out += by;
        from = at + what.size();
    }
    out.append(value, from, std::string_view::npos);
}

template <typename Each>
void ForEachSelected(const TPhoneBook& book, ExportSelectionView selection, Each&& each) {
    int32_t position = 0;
    for (int32_t index : selection) {
        if (!book.ValidContact(index)) continue;
        each(book.Contacts[static_cast<size_t>(index)], ++position);
    }
}

} // namespace

void AppendHtmlEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

TemplateMarkers FindTemplateMarkers(const std::vector<std::string>& lines) {
    TemplateMarkers m;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (Contains(lines[i], kBeginMarker)) m.Begin = static_cast<int>(i);
        if (Contains(lines[i], kEndMarker)) m.End = static_cast<int>(i);
    }
    if (m.Begin == -1) m.Messages.push_back(6);
    if (m.End == -1) m.Messages.push_back(7);
    if (m.End < m.Begin) m.Messages.push_back(8);
    return m;
}

std::string ExpandTemplate(const std::vector<std::string>& lines, const TPhoneBook& book,
                           ExportSelectionView selection, const std::function<TDateTime()>& now) {
    const TemplateMarkers m = FindTemplateMarkers(lines);
    if (!m.Writable()) throw std::invalid_argument("template without a list block");
    Expander expander(book, now);
    std::string out;
    size_t blockSize = 0;
    for (int i = m.Begin + 1; i < m.End; ++i) blockSize += lines[static_cast<size_t>(i)].size() + 2;
    out.reserve(blockSize * (selection.size() + 1) * 2);
    for (int i = 0; i < m.Begin; ++i) expander.Append(out, lines[static_cast<size_t>(i)], nullptr);
    out += WithoutMarker(lines[static_cast<size_t>(m.Begin)], kBeginMarker);
    out += "\r\n";
    ForEachSelected(book, selection, [&](const TEnreg& contact, int32_t) {
        for (int i = m.Begin + 1; i < m.End; ++i) expander.Append(out, lines[static_cast<size_t>(i)], &contact);
    });
    out += WithoutMarker(lines[static_cast<size_t>(m.End)], kEndMarker);
    out += "\r\n";
    for (size_t i = static_cast<size_t>(m.End) + 1; i < lines.size(); ++i) expander.Append(out, lines[i], nullptr);
    return out;
}

std::string DelimitedOptionsProblem(const DelimitedOptions& o) {
    if (!o.Delimiter.empty() && o.Replacement.find(o.Delimiter) != std::string::npos)
        return "The replacement text must not contain the delimiter.";
    if (o.Replacement.find_first_of("\r\n") != std::string::npos || o.Delimiter.find_first_of("\r\n") != std::string::npos)
        return "The delimiter and its replacement must not contain a line break.";
    return {};
}

std::string ExportDelimited(const TPhoneBook& book, ExportSelectionView selection, const DelimitedOptions& o) {
    std::string out;
    std::string value;
    std::string raw;
    if (o.ColumnTitle) {
        for (const std::string& title : o.Titles) {
            AppendReplaced(out, title, o.Delimiter, o.Replacement);
            out += o.Delimiter;
        }
        out += "\r\n";
    }
    ForEachSelected(book, selection, [&](const TEnreg& contact, int32_t) {
        for (int field : o.Fields) {
            value.clear();
            raw.clear();
            // Line breaks go first, so that with a blank delimiter the blanks standing
            // for them are replaced like any other and never split a column.
            AppendExchangeFieldValue(raw, contact, field, "/");
            AppendWithoutLineBreaks(value, raw);
            AppendReplaced(out, value, o.Delimiter, o.Replacement);
            out += o.Delimiter;
        }
        out += "\r\n";
    });
    return out;
}

const char* const kSqlTableNameMessage =
    "The table name must begin with a letter or \"_\" and hold only letters, digits and \"_\".";

bool IsSqlIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

void AppendSqlValue(std::string& out, std::string_view value) {
    for (char c : value) {
        switch (c) {
        case '\'': out += "''"; break;
        case '\\': out += "\\\\"; break;
        case '\0': out += "\\0"; break;
        default: out += c;
        }
    }
}

std::string ExportSqlScript(const TPhoneBook& book, ExportSelectionView selection, const SqlOptions& o) {
    if (!IsSqlIdentifier(o.Table)) throw Exception(kSqlTableNameMessage);
    auto column = [](int field) { return std::string(kExchangeFields[static_cast<size_t>(field)].Column); };
    std::string out;
    if (!o.Update) {
        if (o.Drop) out += "DROP TABLE IF EXISTS " + o.Table + ";\r\n";
        if (o.Create) {
            out += "CREATE TABLE " + o.Table + "(";
            for (int field : o.Fields) out += column(field) + " TEXT, ";
            out += "NUM INT);\r\n";
        }
    }
    std::string columns;
    for (int field : o.Fields) columns += column(field) + ", ";
    std::string raw;
    ForEachSelected(book, selection, [&](const TEnreg& contact, int32_t n) {
        if (o.Update) {
            out += "UPDATE " + o.Table + " SET ";
            bool first = true;
            for (int field : o.Fields) {
                if (!first) out += ", ";
                first = false;
                out += column(field);
                out += field == 0 ? " = '" : " ='";
                raw.clear();
                AppendExchangeFieldValue(raw, contact, field, "/");
                AppendSqlValue(out, raw);
                out += '\'';
            }
            out += " WHERE NUM = '" + std::to_string(n) + "';\r\n";
        } else {
            out += "INSERT INTO " + o.Table + " (" + columns + "NUM) VALUES (";
            for (int field : o.Fields) {
                out += '\'';
                raw.clear();
                AppendExchangeFieldValue(raw, contact, field, "/");
                AppendSqlValue(out, raw);
                out += "', ";
            }
            out += "'" + std::to_string(n) + "');\r\n";
        }
    });
    return out;
}

} // namespace vl
