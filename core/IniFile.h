#pragma once
// INI files: the settings file, ".cat" category files, language files and the
// registry stand-in. Nothing is cached: every read parses the file as it is on
// disk now, every write reaches the disk at once (atomic replace). Read-only text in
// memory (FromText, Snapshot) is parsed once, when it is given.
// Section and key names compare without regard to letter case; the first
// match wins; lines starting with ";" are comments; a UTF-8 BOM is skipped;
// a value read comes back cut to 2047 characters.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {

class IniFile {
public:
    static constexpr size_t kMaxValueLength = 2047;

    explicit IniFile(std::string fileName);
    // A read-only view of INI text already in memory (a language file read once);
    // its writes fail.
    static IniFile FromText(std::string text);
    // INI text in memory whose writes change that text (Text()), to build a file that
    // is then written whole.
    static IniFile Editable(std::string text);
    const std::string& Text() const { return *memory_; }
    // A read-only copy of the file as it is now, for many reads from one reading of it.
    IniFile Snapshot() const;
    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // Decimal; a value of more than two characters starting "0x"/"0X" is hexadecimal;
    // anything that is not a number gives def.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    // Decimal text with decimalSeparator; text that does not convert gives def.
    double ReadFloat(const std::string& section, const std::string& key, double def) const;

    // Each write returns false when the file could not be written. A line break can
    // never be part of a section name, key or value: each CR or LF in one is written as
    // a blank, so a value cannot add or change another key.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int32_t value);
    bool WriteBool(const std::string& section, const std::string& key, bool value);
    bool WriteFloat(const std::string& section, const std::string& key, double value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(const std::string& section) const; // key names
    bool EraseSection(const std::string& section);
    bool DeleteKey(const std::string& section, const std::string& key);

    // Separator of ReadFloat/WriteFloat; by default the one of the C library's locale.
    char DecimalSeparator;

    // Parsing rules shared with code that reads INI-like text from memory.
    static std::optional<int32_t> ParseInteger(const std::string& text);
    static bool SameName(const std::string& a, const std::string& b);

private:
    std::optional<std::string> Find(const std::string& section, const std::string& key) const;
    std::string Load() const;
    bool Store(const std::string& text);

    // The values of read-only text in memory by section and key, folded to lower case.
    struct ValueIndex;

    std::string fileName_;
    std::optional<std::string> memory_;
    bool memoryWritable_ = false;
    std::shared_ptr<const ValueIndex> index_;
};

} // namespace vl
