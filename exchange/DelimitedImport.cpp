#include "exchange/DelimitedImport.h"

#include "core/TextCodec.h"
#include "exchange/ExportFields.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vl {

namespace {

constexpr char kCtrlZ = 26;

class Reader {
public:
    Reader(std::string_view bytes, const ImportOptions& o) : s_(bytes), o_(o) {}

    ImportTable Read() {
        ImportTable table;
        // One row a line as a rule: room for them at once.
        size_t lines = 1;
        for (const char* p = s_.data(); (p = static_cast<const char*>(std::memchr(p, '\n', s_.data() + s_.size() - p)));
             ++p)
            ++lines;
        table.Rows.reserve(std::min(lines, o_.Limits.MaxRows));
        size_t line = 0;
        while (pos_ < s_.size() && s_[pos_] != kCtrlZ) {
            ++line;
            if (table.Rows.size() >= o_.Limits.MaxRows) {
                table.Error = "The file holds more than " + std::to_string(o_.Limits.MaxRows) + " lines; the rest is not read.";
                break;
            }
            ImportRow row;
            size_t counted = 0;
            if (std::string error = ReadRecord(row, counted); !error.empty()) {
                table.Error = "Line " + std::to_string(line) + ": " + error + " The lines before it are read.";
                break;
            }
            table.Columns = std::max(table.Columns, counted);
            table.Rows.push_back(std::move(row));
        }
        for (ImportRow& row : table.Rows) row.Values.resize(table.Columns);
        return table;
    }

private:
    // One record from pos_; counted: its values without the empty one after a
    // delimiter that ends the line.
    std::string ReadRecord(ImportRow& row, size_t& counted) {
        const size_t start = pos_;
        const char d = o_.Delimiter;
        bool endsWithDelimiter = false;
        for (;;) {
            std::string value;
            bool quotedValue = false;
            if (o_.Quoted && pos_ < s_.size() && s_[pos_] == '"') {
                if (auto q = ReadQuoted(start)) {
                    if (!q->Error.empty()) return q->Error;
                    value = std::move(q->Value);
                    quotedValue = true;
                }
            }
            if (!quotedValue) {
                const size_t from = pos_;
                size_t i = from;
                while (i < s_.size() && s_[i] != d && s_[i] != '\n') {
                    if (s_[i] == '\0') return "it holds a NUL byte.";
                    ++i;
                }
                value.reserve(i - from);
                for (size_t k = from; k < i; ++k)
                    if (s_[k] != '\r') value += s_[k];
                pos_ = i;
            }
            if (pos_ - start > o_.Limits.MaxLineBytes)
                return "it is longer than " + std::to_string(o_.Limits.MaxLineBytes) + " bytes.";
            row.Values.push_back(std::move(value));
            if (row.Values.size() > o_.Limits.MaxColumns + 1)
                return "it holds more than " + std::to_string(o_.Limits.MaxColumns) + " values.";
            if (pos_ < s_.size() && s_[pos_] == d) {
                row.Checked = true;
                ++pos_;
                endsWithDelimiter = AtLineEnd();
                if (!endsWithDelimiter) continue;
                row.Values.emplace_back();
            }
            break;
        }
        // The line end: CRs, then LF.
        while (pos_ < s_.size() && s_[pos_] == '\r') ++pos_;
        if (pos_ < s_.size() && s_[pos_] == '\n') ++pos_;
        counted = row.Values.size() - (endsWithDelimiter ? 1 : 0);
        if (counted > o_.Limits.MaxColumns)
            return "it holds more than " + std::to_string(o_.Limits.MaxColumns) + " values.";
        return {};
    }

    bool AtLineEnd() const {
        size_t i = pos_;
        while (i < s_.size() && s_[i] == '\r') ++i;
        return i >= s_.size() || s_[i] == '\n';
    }

    struct Quoted {
        std::string Value;
        std::string Error;
    };
    // A quoted value at pos_: nothing when its quotes do not close before the
    // delimiter or a line end (it is then read as it stands).
    std::optional<Quoted> ReadQuoted(size_t recordStart) {
        Quoted q;
        size_t i = pos_ + 1;
        while (i < s_.size()) {
            const char c = s_[i];
            if (c == '"') {
                if (i + 1 < s_.size() && s_[i + 1] == '"') {
                    q.Value += '"';
                    i += 2;
                    continue;
                }
                ++i;
                size_t after = i;
                while (after < s_.size() && s_[after] == '\r') ++after;
                const bool closes = i >= s_.size() || s_[i] == o_.Delimiter || after >= s_.size() || s_[after] == '\n';
                if (!closes) return std::nullopt;
                pos_ = i;
                return q;
            }
            if (c == '\0') {
                q.Error = "it holds a NUL byte.";
                return q;
            }
            if (c == '\r' || c == '\n') {
                i += (c == '\r' && i + 1 < s_.size() && s_[i + 1] == '\n') ? 2 : 1;
                q.Value += "\r\n";
                if (i - recordStart > o_.Limits.MaxLineBytes) {
                    q.Error = "a quoted value runs over more than " + std::to_string(o_.Limits.MaxLineBytes) + " bytes.";
                    return q;
                }
                continue;
            }
            q.Value += c;
            ++i;
        }
        return std::nullopt;  // never closed: the value is read as it stands
    }

    std::string_view s_;
    const ImportOptions& o_;
    size_t pos_ = 0;
};

} // namespace

ImportTable ReadDelimited(std::string_view bytes, const ImportOptions& options) {
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (bytes.starts_with(kBom)) {
        char32_t bad = 0;
        const auto converted = Utf8ToWin1252(bytes.substr(kBom.size()), &bad);
        if (!converted) {
            ImportTable table;
            table.Error = "The file is UTF-8 text holding characters that Windows-1252 cannot hold; nothing is read.";
            return table;
        }
        return Reader(*converted, options).Read();
    }
    return Reader(bytes, options).Read();
}

namespace {

void StoreField(TEnreg& contact, int field, const std::string& value, bool last = false) {
    const int number = kExchangeFields[static_cast<size_t>(field)].FieldNumber;
    if (number >= 0) {
        // The last use of a value hands its text over instead of copying it.
        if (last) contact.Text(number) = std::move(const_cast<std::string&>(value));
        else contact.Text(number) = value;
        return;
    }
    size_t child = 0;
    size_t from = 0;
    while (from < value.size() && child < contact.Children.size()) {
        size_t slash = value.find('/', from);
        if (slash == std::string::npos) slash = value.size();
        contact.Children[child++] = value.substr(from, slash - from);
        from = slash + 1;
    }
}

std::vector<int> FieldsOfCaption(const std::string& caption, const TextTables& tables) {
    std::vector<int> fields;
    for (int i = 0; i < kExchangeFieldCount; ++i)
        if (tables.FieldCaption(i) == caption) fields.push_back(i);
    return fields;
}

} // namespace

void AssignImportField(TEnreg& contact, const std::string& value, const std::string& caption,
                       const TextTables& tables) {
    for (int field : FieldsOfCaption(caption, tables)) StoreField(contact, field, value);
}

std::vector<TEnreg> ImportedContacts(const ImportTable& table, const std::vector<std::string>& columnCaptions,
                                     int32_t category, const TextTables& tables) {
    return ImportedContacts(ImportTable(table), columnCaptions, category, tables);
}

std::vector<TEnreg> ImportedContacts(ImportTable&& table, const std::vector<std::string>& columnCaptions,
                                     int32_t category, const TextTables& tables) {
    // The fields of each column, found once.
    std::vector<std::vector<int>> columnFields;
    for (const std::string& caption : columnCaptions)
        columnFields.push_back(caption.empty() ? std::vector<int>() : FieldsOfCaption(caption, tables));
    size_t checked = 0;
    for (const ImportRow& row : table.Rows) checked += row.Checked ? 1 : 0;
    std::vector<TEnreg> contacts;
    contacts.reserve(checked);
    // A value goes to its last field by a move; a later column of the same field
    // still wins, since it is stored after.
    for (ImportRow& row : table.Rows) {
        if (!row.Checked) continue;
        TEnreg& c = contacts.emplace_back();
        for (size_t k = 0; k < row.Values.size() && k < columnFields.size(); ++k) {
            const std::vector<int>& fields = columnFields[k];
            for (size_t f = 0; f < fields.size(); ++f) StoreField(c, fields[f], row.Values[k], f + 1 == fields.size());
        }
        c.Category = category;
    }
    return contacts;
}

} // namespace vl
