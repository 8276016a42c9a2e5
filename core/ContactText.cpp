#include "core/ContactText.h"

#include <cstdlib>
#include <new>

namespace vl {

namespace {

char* NewBlock(std::string_view s, uint32_t flags) {
    char* block = static_cast<char*>(::operator new(s.size() + 5));
    const uint32_t header = static_cast<uint32_t>(s.size()) | flags;
    std::memcpy(block, &header, 4);
    std::memcpy(block + 4, s.data(), s.size());
    block[4 + s.size()] = 0;
    return block + 4;
}

} // namespace

void TText::Assign(std::string_view s) {
    // s may lie in this text's own bytes: the new block is made before the old goes.
    char* fresh = s.empty() ? nullptr : NewBlock(s, kOwnBlock);
    Release();
    p_ = fresh;
}

void TText::Release() noexcept {
    if (OwnsBlock()) ::operator delete(static_cast<void*>(p_ - 4));
}

void TText::TakeFrom(TText& other) {
    if (other.OwnsBlock()) {
        p_ = other.p_;
        other.p_ = nullptr;
        return;
    }
    // A text in its contact's block stays there; this one gets a copy.
    p_ = other.p_ ? NewBlock(other.view(), kOwnBlock) : nullptr;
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
    if (!p_ || n >= Length()) return;
    if (n == 0) {
        clear();
        return;
    }
    const uint32_t header = static_cast<uint32_t>(n) | (Header() & kOwnBlock);
    std::memcpy(p_ - 4, &header, 4);
    p_[n] = 0;
}

} // namespace vl
