#pragma once
// One contact record and the tables that walk its 57 texts.
#include "core/ContactText.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vl {

constexpr int kTextFieldCount = 57;
constexpr int kChildCount = 10;
constexpr int kFieldCaptionCount = 49;

// Field numbers: the position of a text among the record's 57 texts.
enum FieldNumber : int {
    fnFirstName = 0, fnSurname, fnTitle, fnNickname, fnStreet, fnCity, fnPostalCode, fnState,
    fnCountry, fnPhone1, fnPhone2, fnPhone3, fnFax, fnWorkPhone, fnMobile, fnPager, fnBirthday,
    fnEMail1, fnEMail2, fnEMail3, fnWeb1, fnWeb2, fnIcq, fnComment, fnCompany, fnCompanyStreet,
    fnCompanyCity, fnCompanyPostalCode, fnCompanyState, fnCompanyCountry, fnDepartment, fnOffice,
    fnJob, fnAssistant, fnCompanyPhone, fnCompanyFax, fnOfficePhone, fnOfficeFax,
    fnAssistantPhone, fnAssistantFax, fnCompanyMobile, fnTelex, fnCompanyEMail1,
    fnCompanyEMail2, fnCompanyEMail3, fnCompanyWeb,
    fnChild1 = 46, fnChild10 = 55,
    fnSpouse = 56,
};

// Entries of the field caption table that have no field of their own.
constexpr int kCaptionChildren = 46;
constexpr int kCaptionAddress = 48;

// A block that the texts of many contacts lie in: a load puts the contacts it reads
// one after the other into blocks of a few megabytes, so that a book costs a few large
// allocations and not one per contact. Each contact whose texts lie in the block counts
// as one user; the last one frees it.
struct TTextSlab {
    std::atomic<int64_t> Users{0};
    size_t Capacity = 0;  // bytes after the header (New may give more than asked)
    size_t Used = 0;      // bytes given out so far
    char* Bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
    static TTextSlab* New(size_t capacity);
    static void Release(TTextSlab* slab) noexcept;
};

// A contact. Its texts are TText (core/ContactText.h): a contact read from a book file
// keeps all of its texts in one block, empty texts cost nothing, and a text assigned
// later gets a block of its own. Copies pack the texts into one block again.
struct TEnreg {
    // Declared first so that they are destroyed last: the destructor empties every text
    // and the compiler then drops the named texts' own checks, which a loop over the
    // array in their midst would keep.
    std::array<TText, kChildCount> Children;  // entries 1 to 10 are [0] to [9]
    TText FirstName, Surname, Title, Nickname, Street, City, PostalCode, State, Country;
    TText Phone1, Phone2, Phone3, Fax, WorkPhone, Mobile, Pager, Birthday;
    TText EMail1, EMail2, EMail3, Web1, Web2, Icq, Comment;
    TText Company, CompanyStreet, CompanyCity, CompanyPostalCode, CompanyState, CompanyCountry;
    TText Department, Office, Job, Assistant, CompanyPhone, CompanyFax, OfficePhone, OfficeFax;
    TText AssistantPhone, AssistantFax, CompanyMobile, Telex;
    TText CompanyEMail1, CompanyEMail2, CompanyEMail3, CompanyWeb;
    TText Spouse;
    bool Locked = false;
    int32_t Category = 0;

    TEnreg() = default;
    TEnreg(const TEnreg& other);
    TEnreg(TEnreg&& other) noexcept;
    TEnreg& operator=(const TEnreg& other);
    TEnreg& operator=(TEnreg&& other) noexcept;
    ~TEnreg();

    // The text of field number n (0 to 56).
    TText& Text(int fieldNumber) noexcept;
    const TText& Text(int fieldNumber) const noexcept { return const_cast<TEnreg*>(this)->Text(fieldNumber); }

    // Replaces every text with texts[n] (field number n), all in one new block.
    void SetTexts(const std::array<std::string_view, kTextFieldCount>& texts);

    // For the book loader, which fills a fresh contact straight from the file: field n
    // of a contact with no block (every text empty or in slab) is pointed at the n bytes
    // at bytes, in the slab that the contact will join; a NUL follows them and, for a
    // long text (core/ContactText.h), its length (below 2^31) comes before them.
    void PointAtPackedText(int fieldNumber, char* bytes, size_t n) noexcept {
        Text(fieldNumber).bits_ = TText::Word(bytes, n, false);
    }
    // The same for the text at storage position k (kStorageOrder).
    void PointAtStoredText(int k, char* bytes, size_t n) noexcept;
    // Empties every text of such a contact again, freeing nothing.
    void ForgetPackedTexts() noexcept;
    // Makes the contact one of slab's users; the loader has counted it among them.
    void JoinCountedSlab(TTextSlab* slab) noexcept { slab_ = slab; }

    bool operator==(const TEnreg& other) const;

private:
    void FreeTexts() noexcept;
    TTextSlab* slab_ = nullptr;  // the block that texts not assigned since lie in
};

namespace enreg_detail {
// Fields 0 to 45 in record order; children and spouse are handled apart.
inline constexpr std::array<TText TEnreg::*, 46> kMembers = {
    &TEnreg::FirstName, &TEnreg::Surname, &TEnreg::Title, &TEnreg::Nickname, &TEnreg::Street,
    &TEnreg::City, &TEnreg::PostalCode, &TEnreg::State, &TEnreg::Country, &TEnreg::Phone1,
    &TEnreg::Phone2, &TEnreg::Phone3, &TEnreg::Fax, &TEnreg::WorkPhone, &TEnreg::Mobile,
    &TEnreg::Pager, &TEnreg::Birthday, &TEnreg::EMail1, &TEnreg::EMail2, &TEnreg::EMail3,
    &TEnreg::Web1, &TEnreg::Web2, &TEnreg::Icq, &TEnreg::Comment, &TEnreg::Company,
    &TEnreg::CompanyStreet, &TEnreg::CompanyCity, &TEnreg::CompanyPostalCode,
    &TEnreg::CompanyState, &TEnreg::CompanyCountry, &TEnreg::Department, &TEnreg::Office,
    &TEnreg::Job, &TEnreg::Assistant, &TEnreg::CompanyPhone, &TEnreg::CompanyFax,
    &TEnreg::OfficePhone, &TEnreg::OfficeFax, &TEnreg::AssistantPhone, &TEnreg::AssistantFax,
    &TEnreg::CompanyMobile, &TEnreg::Telex, &TEnreg::CompanyEMail1, &TEnreg::CompanyEMail2,
    &TEnreg::CompanyEMail3, &TEnreg::CompanyWeb};
} // namespace enreg_detail

inline TText& TEnreg::Text(int n) noexcept {
    if (n < 46) return this->*enreg_detail::kMembers[static_cast<size_t>(n)];
    if (n == fnSpouse) return Spouse;
    return Children[static_cast<size_t>(n - fnChild1)];
}

// Where the text at each storage position lies in a contact.
extern const std::array<uint16_t, kTextFieldCount> kStorageSlots;

inline void TEnreg::PointAtStoredText(int k, char* bytes, size_t n) noexcept {
    auto* text = reinterpret_cast<TText*>(reinterpret_cast<char*>(this) + kStorageSlots[static_cast<size_t>(k)]);
    text->bits_ = TText::Word(bytes, n, false);
}

// Record order is 0..56. Storage order (the phone book file and the encryption walk the
// texts in it): 0 to 45, the spouse, children 1 to 10.
extern const std::array<int, kTextFieldCount> kStorageOrder;

// The entry of the field caption table that labels field number n.
extern const std::array<int, kTextFieldCount> kFieldCaptionEntry;

// Whether field n holds several lines (CR LF separated).
bool IsMultiLineField(int fieldNumber);

} // namespace vl
