#include "core/ContactText.h"

#include <cstdlib>
#include <new>

namespace vl {

uintptr_t TText::PackAt(char* at, std::string_view s, bool ownBlock) noexcept {
    const size_t lead = TextLeadBytes(s.size());
    const auto length = static_cast<uint32_t>(s.size());
    if (lead) std::memcpy(at, &length, 4);
    std::memcpy(at + lead, s.data(), s.size());
    at[lead + s.size()] = 0;
    return Word(at + lead, s.size(), ownBlock);
}

// A block of the text's own.
uintptr_t TText::NewBlock(std::string_view s) {
    char* block = static_cast<char*>(::operator new(PackedTextBytes(s.size())));
    if (!TextAddressFits(block, PackedTextBytes(s.size()))) {
        ::operator delete(block);
        throw std::bad_alloc();
    }
    return PackAt(block, s, true);
}

void TText::Assign(std::string_view s) {
    // s may lie in this text's own bytes: the new block is made before the old goes.
    const uintptr_t fresh = s.empty() ? 0 : NewBlock(s);
    Release();
    bits_ = fresh;
}

void TText::FreeBlock() noexcept { ::operator delete(static_cast<void*>(Bytes() - (IsLong() ? 4 : 0))); }

void TText::TakeFrom(TText& other) {
    if (other.OwnsBlock()) {
        bits_ = other.bits_;
        other.bits_ = 0;
        return;
    }
    // A text in its contact's block stays there; this one gets a copy.
    bits_ = other.bits_ ? NewBlock(other.view()) : 0;
}

TText& TText::operator+=(std::string_view s) {
    if (s.empty()) return *this;
    std::string joined;
    joined.reserve(size() + s.size());
    joined.append(view()).append(s);
    Assign(joined);
    return *this;
}

void TText::ShrinkTo(size_type n) noexcept {
    if (!bits_ || n >= Length()) return;
    if (n == 0) {
        clear();
        return;
    }
    // A long text keeps its length before its bytes, whatever its new length.
    if (IsLong()) {
        const auto length = static_cast<uint32_t>(n);
        std::memcpy(Bytes() - 4, &length, 4);
    } else {
        bits_ = (bits_ & ~(~uintptr_t{0} << kLengthShift)) | (static_cast<uintptr_t>(n) << kLengthShift);
    }
    Bytes()[n] = 0;
}

} // namespace vl
