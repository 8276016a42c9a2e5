/*
 * Writes and reads the integers, counted texts and index lists of the binary files. The Append
 * functions add to the end of a string, while StoredDataReader moves one position through a view
 * it does not own, so the bytes must outlive it. A read that runs short moves the position to the
 * end, so later reads that need data fail too.
 */
#include "core/StoredData.h"

#include <algorithm>

namespace vl {

// ---------------------------------------------------------------------------------
// Building blocks

void AppendInt32(std::string& out, int32_t value) {
    // Shifting the unsigned form fixes the byte order on any host: 16464 (0x4050) is written as 50
    // 40 00 00.
    const auto u = static_cast<uint32_t>(value);
    const char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                           static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
    out.append(bytes, 4);
}

void AppendStoredText(std::string& out, std::string_view text) {
    AppendInt32(out, static_cast<int32_t>(text.size()));
    out.append(text);
}

void AppendIndexes(std::string& out, const std::vector<int32_t>& indexes) {
    AppendInt32(out, static_cast<int32_t>(indexes.size()));
    for (int32_t index : indexes) AppendInt32(out, index);
}

namespace {

int32_t Int32At(const char* p) {
    uint32_t u = 0;
    // Without the unsigned char step, a byte of 0x80 or more could be sign-extended and set all
    // the higher bits.
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return static_cast<int32_t>(u);
}

} // namespace

bool StoredDataReader::ReadByte(uint8_t& value) {
    if (Remaining() < 1) {
        pos_ = data_.size();
        return false;
    }
    value = static_cast<uint8_t>(data_[pos_++]);
    return true;
}

bool StoredDataReader::ReadInt32(int32_t& value) {
    if (Remaining() < 4) {
        pos_ = data_.size();
        return false;
    }
    value = Int32At(data_.data() + pos_);
    pos_ += 4;
    return true;
}

bool StoredDataReader::ReadText(std::string& text) {
    int32_t count = 0;
    if (!ReadInt32(count)) return false;
    if (count <= 0) {
        text.clear();
        return true;
    }
    // The count is compared before the copy; on failure text keeps its old value, though the count
    // has been consumed.
    if (static_cast<size_t>(count) > Remaining()) {
        pos_ = data_.size();
        return false;
    }
    text.assign(data_.data() + pos_, static_cast<size_t>(count));
    pos_ += static_cast<size_t>(count);
    return true;
}

bool StoredDataReader::ReadIndexes(int32_t count, std::vector<int32_t>& indexes) {
    indexes.clear();
    if (count <= 0) return true;
    // Multiplied in 64 bits, because a count of 0x40000000 times 4 would wrap to 0 in a 32-bit
    // size_t and pass.
    if (static_cast<uint64_t>(count) * 4 > Remaining()) {
        pos_ = data_.size();
        return false;
    }
    indexes.resize(static_cast<size_t>(count));
    for (auto& index : indexes) {
        index = Int32At(data_.data() + pos_);
        pos_ += 4;
    }
    return true;
}

int32_t DropUnknownContacts(std::vector<int32_t>& indexes, int32_t contactCount) {
    const auto before = indexes.size();
    // With contactCount 5, {4, -1, 2, 5} becomes {4, 2} and 2 is returned; duplicates stay.
    std::erase_if(indexes, [contactCount](int32_t i) { return i < 0 || i >= contactCount; });
    return static_cast<int32_t>(before - indexes.size());
}

} // namespace vl
