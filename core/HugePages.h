#pragma once
// Arrays of megabytes that are written all at once: a page fault for every 4 KB of them
// costs more than filling them, so they are given huge pages.
#include <sys/mman.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace vl {

// Turns the small pages of a range into huge ones at once (Linux 6.1); older kernels
// refuse it, and the range keeps its small pages.
#ifdef MADV_COLLAPSE
inline constexpr int kCollapseAdvice = MADV_COLLAPSE;
#else
inline constexpr int kCollapseAdvice = 25;
#endif

// Makes room for at least n elements. A big book's contact array is megabytes that
// are all written at once, and a page fault for every 4 KB of it costs more than
// filling it: it gets huge pages. The allocator maps a block of k * 2 MB - 32 bytes on
// its own as exactly k * 2 MB, which the kernel aligns to 2 MB; the array is sized to
// that, the whole mapping is advised, and its first huge page (where the allocator has
// already written its bookkeeping, so that it got a small page) is collapsed into a
// huge one. With another allocator the advice still covers what it can. The rounding
// up is done only when it adds no more than spareBytes; otherwise the array keeps small
// pages at its ends.
template <typename T>
void ReserveInHugePages(std::vector<T>& v, uint64_t n, uint64_t spareBytes) {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20, kPage = 4096;
    constexpr uint64_t kBookkeeping = 32;
    // Below a megabyte, small pages cost less than a huge page's zeroing.
    if (n * sizeof(T) < kHuge / 2) {
        v.reserve(n);
        return;
    }
    // The new array is advised before the elements move into it.
    std::vector<T> grown;
    const uint64_t hugePages = (n * sizeof(T) + kBookkeeping + kHuge - 1) / kHuge;
    const uint64_t rounded = (hugePages * kHuge - kBookkeeping) / sizeof(T);
    const bool whole = (rounded - n) * sizeof(T) <= spareBytes;
    grown.reserve(whole ? rounded : n);
    const auto data = reinterpret_cast<uintptr_t>(grown.data());
    const uintptr_t begin = whole ? data & ~(kPage - 1) : (data + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = whole ? (data + grown.capacity() * sizeof(T) + kPage - 1) & ~(kPage - 1)
                                : (data + grown.capacity() * sizeof(T)) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    if (whole && begin % kHuge == 0) ::madvise(reinterpret_cast<void*>(begin), kHuge, kCollapseAdvice);
    for (T& e : v) grown.push_back(std::move(e));
    v.swap(grown);
}

} // namespace vl
