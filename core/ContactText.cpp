#include "core/ContactText.h"

#include <cstdlib>
#include <new>

namespace vl {

namespace {

// A block of the text's own: the length, the bytes and a NUL. The allocator's blocks are
// aligned, so the bytes begin at an even address and the mark fits in the pointer.
uintptr_t NewBlock(std::string_view s) {
    char* block = static_cast<char*>(::operator new(s.size() + 5));
    const auto length = static_cast<uint32_t>(s.size());
    std::memcpy(block, &length, 4);
    std::memcpy(block + 4, s.data(), s.size());
    block[4 + s.size()] = 0;
    return reinterpret_cast<uintptr_t>(block + 4) | 1;
}

} // namespace

void TText::Assign(std::string_view s) {
    // s may lie in this text's own bytes: the new block is made before the old goes.
    const uintptr_t fresh = s.empty() ? 0 : NewBlock(s);
    Release();
    bits_ = fresh;
}

void TText::FreeBlock() noexcept { ::operator delete(static_cast<void*>(Bytes() - 4)); }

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
    const auto length = static_cast<uint32_t>(n);
    std::memcpy(Bytes() - 4, &length, 4);
    Bytes()[n] = 0;
}

} // namespace vl
