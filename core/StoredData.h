#pragma once
// The record primitives of the program's binary files (the phone book, its list files
// and its histories): signed 32-bit little-endian integers and stored texts (a count,
// then that many single-byte characters; a count of 0 or less reads as empty).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// Removes the indexes that name no contact (0 to contactCount - 1 are kept, in order);
// returns how many went.
int32_t DropUnknownContacts(std::vector<int32_t>& indexes, int32_t contactCount);

// Building blocks of the program's binary files.
void AppendInt32(std::string& out, int32_t value);
void AppendStoredText(std::string& out, std::string_view text);
void AppendIndexes(std::string& out, const std::vector<int32_t>& indexes);

// Reads the program's binary files from memory. Every read reports false when the data
// ends before the item does; counts are checked against what is left before anything
// is allocated, so a damaged count never costs more than the data holds.
class StoredDataReader {
public:
    explicit StoredDataReader(std::string_view data) : data_(data) {}
    size_t Remaining() const { return data_.size() - pos_; }
    bool AtEnd() const { return pos_ >= data_.size(); }
    bool ReadByte(uint8_t& value);
    bool ReadInt32(int32_t& value);
    bool ReadText(std::string& text);
    // count indexes (none for a count of 0 or less).
    bool ReadIndexes(int32_t count, std::vector<int32_t>& indexes);

private:
    std::string_view data_;
    size_t pos_ = 0;
};

} // namespace vl
