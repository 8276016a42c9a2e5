#include "core/Enreg.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace vl {
namespace {

constexpr std::array<int, kTextFieldCount> MakeStorageOrder() {
    std::array<int, kTextFieldCount> order{};
    for (int n = 0; n <= 45; ++n) order[n] = n;
    order[46] = fnSpouse;
    for (int k = 0; k < kChildCount; ++k) order[47 + k] = fnChild1 + k;
    return order;
}

constexpr std::array<int, kTextFieldCount> MakeCaptionEntries() {
    std::array<int, kTextFieldCount> entry{};
    // The caption table lists the fields in record order without the birthday, then the
    // spouse (45), the children (46), the birthday (47) and the address (48).
    for (int n = 0; n < fnBirthday; ++n) entry[n] = n;
    entry[fnBirthday] = 47;
    for (int n = fnBirthday + 1; n <= 45; ++n) entry[n] = n - 1;
    for (int n = fnChild1; n <= fnChild10; ++n) entry[n] = kCaptionChildren;
    entry[fnSpouse] = 45;
    return entry;
}

} // namespace

const std::array<int, kTextFieldCount> kStorageOrder = MakeStorageOrder();
const std::array<int, kTextFieldCount> kFieldCaptionEntry = MakeCaptionEntries();

const std::array<uint16_t, kTextFieldCount> kStorageSlots = [] {
    std::array<uint16_t, kTextFieldCount> slots{};
    const TEnreg contact;
    const auto* base = reinterpret_cast<const char*>(&contact);
    for (size_t k = 0; k < slots.size(); ++k)
        slots[k] = static_cast<uint16_t>(reinterpret_cast<const char*>(&contact.Text(kStorageOrder[k])) - base);
    return slots;
}();

// ---------------------------------------------------------------------------------
// The contact's block

namespace {
// Slabs of a few megabytes are written once, all at once: huge pages spare the page
// faults of every 4 KB.
constexpr size_t kHugePage = size_t{2} << 20;
}

TTextSlab* TTextSlab::New(size_t capacity) {
    size_t bytes = sizeof(TTextSlab) + capacity;
    void* memory = nullptr;
    if (bytes >= kHugePage / 2) {
        // From a megabyte on, a slab is whole huge pages: the small pages of a megabyte
        // cost more in page faults than a huge page costs in memory.
        bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        memory = ::operator new(bytes, std::align_val_t{kHugePage});
        ::madvise(memory, bytes, MADV_HUGEPAGE);
    } else {
        memory = ::operator new(bytes);
    }
    if (!TextAddressFits(memory, bytes)) {
        // Beyond what a text's word can address (not on Linux as it stands).
        if (bytes >= kHugePage) ::operator delete(memory, std::align_val_t{kHugePage});
        else ::operator delete(memory);
        throw std::bad_alloc();
    }
    auto* slab = new (memory) TTextSlab;
    slab->Capacity = bytes - sizeof(TTextSlab);
    return slab;
}

void TTextSlab::Release(TTextSlab* slab) noexcept {
    if (slab && slab->Users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const size_t bytes = sizeof(TTextSlab) + slab->Capacity;
        slab->~TTextSlab();
        if (bytes >= kHugePage) ::operator delete(static_cast<void*>(slab), std::align_val_t{kHugePage});
        else ::operator delete(static_cast<void*>(slab));
    }
}

namespace {
// Calls f on every text of c, the named ones in one unrolled sweep.
template <typename Contact, typename F>
void ForEachText(Contact& c, F f) {
    [&]<size_t... I>(std::index_sequence<I...>) {
        (f(c.*enreg_detail::kMembers[I]), ...);
    }(std::make_index_sequence<enreg_detail::kMembers.size()>{});
    for (auto& child : c.Children) f(child);
    f(c.Spouse);
}
} // namespace

void TEnreg::FreeTexts() noexcept {
    ForEachText(*this, [](TText& t) { t.clear(); });
    TTextSlab::Release(slab_);
    slab_ = nullptr;
}

void TEnreg::ForgetPackedTexts() noexcept {
    ForEachText(*this, [](TText& t) { t.bits_ = 0; });
}

TEnreg::~TEnreg() {
    // Texts read from a book all lie in the slab: the marks in the pointers tell in one
    // sweep whether any text has a block to free. Emptied here, the texts' own
    // destructors have nothing left to do.
    uintptr_t marks = 0;
    ForEachText(*this, [&](const TText& t) { marks |= t.bits_; });
    if (marks & TText::kOwnBlock) ForEachText(*this, [](TText& t) { t.Release(); });
    TTextSlab::Release(slab_);
    ForEachText(*this, [](TText& t) { t.bits_ = 0; });
}

void TEnreg::SetTexts(const std::array<std::string_view, kTextFieldCount>& texts) {
    size_t bytes = 0;
    for (const auto& t : texts)
        if (!t.empty()) bytes += PackedTextBytes(t.size());
    // The texts may lie in this contact: they are packed before its own are let go.
    std::array<uintptr_t, kTextFieldCount> words{};
    TTextSlab* slab = nullptr;
    if (bytes > 0) {
        slab = TTextSlab::New(bytes);
        slab->Used = bytes;
        slab->Users = 1;
        char* at = slab->Bytes();
        for (int n = 0; n < kTextFieldCount; ++n) {
            const std::string_view t = texts[static_cast<size_t>(n)];
            if (t.empty()) continue;
            words[static_cast<size_t>(n)] = TText::PackAt(at, t, false);
            at += PackedTextBytes(t.size());
        }
    }
    FreeTexts();
    slab_ = slab;
    for (int n = 0; n < kTextFieldCount; ++n) Text(n).bits_ = words[static_cast<size_t>(n)];
}

TEnreg::TEnreg(const TEnreg& other) : Locked(other.Locked), Category(other.Category) {
    std::array<std::string_view, kTextFieldCount> texts;
    for (int n = 0; n < kTextFieldCount; ++n) texts[static_cast<size_t>(n)] = other.Text(n).view();
    SetTexts(texts);
}

TEnreg::TEnreg(TEnreg&& other) noexcept : Locked(other.Locked), Category(other.Category) {
    // The texts move with their block, pointers and all.
    for (int n = 0; n < kTextFieldCount; ++n) {
        Text(n).bits_ = other.Text(n).bits_;
        other.Text(n).bits_ = 0;
    }
    slab_ = other.slab_;
    other.slab_ = nullptr;
}

TEnreg& TEnreg::operator=(const TEnreg& other) {
    if (this != &other) {
        TEnreg copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TEnreg& TEnreg::operator=(TEnreg&& other) noexcept {
    if (this != &other) {
        FreeTexts();
        for (int n = 0; n < kTextFieldCount; ++n) {
            Text(n).bits_ = other.Text(n).bits_;
            other.Text(n).bits_ = 0;
        }
        slab_ = other.slab_;
        other.slab_ = nullptr;
        Locked = other.Locked;
        Category = other.Category;
    }
    return *this;
}

bool TEnreg::operator==(const TEnreg& other) const {
    if (Locked != other.Locked || Category != other.Category) return false;
    for (int n = 0; n < kTextFieldCount; ++n)
        if (Text(n) != other.Text(n)) return false;
    return true;
}

bool IsMultiLineField(int n) { return n == fnStreet || n == fnComment || n == fnCompanyStreet; }

} // namespace vl
