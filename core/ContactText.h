#pragma once
// One text of a contact in the size of a pointer: empty texts take no memory, and the
// texts a book file gives a contact lie together in one block that the contact owns
// (see TEnreg), so a loaded book costs little more than its file.
//
// A TText reads like a const std::string (view, size, c_str, find, substr, comparisons,
// concatenation, conversion to std::string and std::string_view) and is assigned like
// one. Its bytes are Windows-1252 like every stored text, with a NUL after the last.
//
// Memory: one 64-bit word. Its low 47 bits address the bytes (user-space addresses on
// Linux fit in them), its top 16 bits hold the length, and bit 47 is set when the text
// has a block of its own (set by an assignment) and clear when it lies in its contact's
// block (set when the contact is packed). A text of kLongText bytes or more has
// kLongText in the top bits and its length in the four bytes before its bytes. In a
// block a text so takes its bytes and a NUL, no more, and a contact can tell whether any
// of its texts has a block to free from the words alone, without reading the texts. A
// text in the contact's block never leaves it: copying or moving a single text gives the
// new one its own block; only a whole contact moves its texts along with their block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace vl {

struct TEnreg;

static_assert(sizeof(uintptr_t) == 8, "a text's word holds a 64-bit address");

// From this length on, a text keeps its length in the four bytes before its bytes.
inline constexpr std::size_t kLongText = 0xFFFF;

// The bytes that a text of n bytes takes in a block: its length when it is long, its
// bytes and a NUL.
constexpr std::size_t TextLeadBytes(std::size_t n) noexcept { return n < kLongText ? 0 : 4; }
constexpr std::size_t PackedTextBytes(std::size_t n) noexcept { return TextLeadBytes(n) + n + 1; }

// Whether the bytes [p, p + n) can be addressed by a text's word.
inline bool TextAddressFits(const void* p, std::size_t n) noexcept {
    return (reinterpret_cast<uintptr_t>(p) + n) >> 47 == 0;
}

class TText {
public:
    using size_type = std::size_t;
    static constexpr size_type npos = std::string::npos;

    TText() noexcept = default;
    TText(std::string_view s) { Assign(s); }
    TText(const std::string& s) { Assign(s); }
    TText(const char* s) { Assign(std::string_view(s)); }
    TText(const TText& other) { Assign(other.view()); }
    TText(TText&& other) { TakeFrom(other); }
    ~TText() { Release(); }

    TText& operator=(const TText& other) {
        if (this != &other) Assign(other.view());
        return *this;
    }
    TText& operator=(TText&& other) {
        if (this != &other) {
            Release();
            TakeFrom(other);
        }
        return *this;
    }
    TText& operator=(std::string_view s) {
        Assign(s);
        return *this;
    }
    TText& operator=(const std::string& s) {
        Assign(s);
        return *this;
    }
    TText& operator=(const char* s) {
        Assign(std::string_view(s));
        return *this;
    }
    TText& operator+=(std::string_view s);
    TText& operator+=(char c) { return *this += std::string_view(&c, 1); }

    std::string_view view() const noexcept { return bits_ ? std::string_view(Bytes(), Length()) : std::string_view(); }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(view()); }
    std::string str() const { return std::string(view()); }

    size_type size() const noexcept { return bits_ ? Length() : 0; }
    size_type length() const noexcept { return size(); }
    bool empty() const noexcept { return bits_ == 0; }
    const char* data() const noexcept { return bits_ ? Bytes() : ""; }
    const char* c_str() const noexcept { return data(); }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char operator[](size_type i) const noexcept { return Bytes()[i]; }
    char front() const noexcept { return Bytes()[0]; }
    char back() const noexcept { return Bytes()[size() - 1]; }
    void clear() noexcept {
        Release();
        bits_ = 0;
    }

    // Writable bytes for changes that keep or shorten the text (decrypting in place,
    // wiping); ShrinkTo then sets the new length.
    char* MutableData() noexcept { return bits_ ? Bytes() : nullptr; }
    void ShrinkTo(size_type n) noexcept;

    size_type find(std::string_view s, size_type pos = 0) const noexcept { return view().find(s, pos); }
    size_type find(char c, size_type pos = 0) const noexcept { return view().find(c, pos); }
    size_type rfind(std::string_view s, size_type pos = npos) const noexcept { return view().rfind(s, pos); }
    size_type rfind(char c, size_type pos = npos) const noexcept { return view().rfind(c, pos); }
    size_type find_first_of(std::string_view s, size_type pos = 0) const noexcept { return view().find_first_of(s, pos); }
    size_type find_first_not_of(std::string_view s, size_type pos = 0) const noexcept {
        return view().find_first_not_of(s, pos);
    }
    size_type find_last_not_of(std::string_view s, size_type pos = npos) const noexcept {
        return view().find_last_not_of(s, pos);
    }
    std::string substr(size_type pos = 0, size_type n = npos) const { return std::string(view().substr(pos, n)); }
    int compare(std::string_view s) const noexcept { return view().compare(s); }
    bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
    bool starts_with(char c) const noexcept { return view().starts_with(c); }
    bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
    bool ends_with(char c) const noexcept { return view().ends_with(c); }

    friend bool operator==(const TText& a, const TText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const TText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const TText& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const TText& a, const char* b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const TText& a, const TText& b) noexcept { return a.view() <=> b.view(); }
    friend std::strong_ordering operator<=>(const TText& a, std::string_view b) noexcept { return a.view() <=> b; }
    friend std::strong_ordering operator<=>(const TText& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const TText& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }

    friend std::ostream& operator<<(std::ostream& out, const TText& t) { return out << t.view(); }

private:
    friend struct TEnreg;
    static constexpr int kLengthShift = 48;
    static constexpr uintptr_t kOwnBlock = uintptr_t{1} << 47;
    static constexpr uintptr_t kAddress = kOwnBlock - 1;

    // The word of a text of n bytes at bytes (whose length lies before them when n is
    // kLongText or more).
    static uintptr_t Word(const char* bytes, size_type n, bool ownBlock) noexcept {
        return reinterpret_cast<uintptr_t>(bytes) | (ownBlock ? kOwnBlock : 0) |
               (static_cast<uintptr_t>(n < kLongText ? n : kLongText) << kLengthShift);
    }
    char* Bytes() const noexcept { return reinterpret_cast<char*>(bits_ & kAddress); }
    bool IsLong() const noexcept { return (bits_ >> kLengthShift) == kLongText; }
    size_type Length() const noexcept {
        if (!IsLong()) return bits_ >> kLengthShift;
        uint32_t n;
        std::memcpy(&n, Bytes() - 4, 4);
        return n;
    }
    bool OwnsBlock() const noexcept { return bits_ & kOwnBlock; }
    void Assign(std::string_view s);
    void Release() noexcept {
        if (OwnsBlock()) FreeBlock();
    }
    void FreeBlock() noexcept;
    static uintptr_t NewBlock(std::string_view s);
    // Writes s at at as a block holds it (the length of a long text, the bytes, a NUL:
    // PackedTextBytes(s.size()) bytes) and returns its word.
    static uintptr_t PackAt(char* at, std::string_view s, bool ownBlock) noexcept;
    void TakeFrom(TText& other);

    // The word described above; 0 for an empty text.
    uintptr_t bits_ = 0;
};

inline std::string operator+(const TText& a, std::string_view b) {
    std::string r;
    r.reserve(a.size() + b.size());
    r.append(a.view()).append(b);
    return r;
}
inline std::string operator+(const TText& a, const TText& b) { return a + b.view(); }
inline std::string operator+(const TText& a, const std::string& b) { return a + std::string_view(b); }
inline std::string operator+(const TText& a, const char* b) { return a + std::string_view(b); }
inline std::string operator+(const TText& a, char b) { return a + std::string_view(&b, 1); }
inline std::string operator+(std::string_view a, const TText& b) {
    std::string r;
    r.reserve(a.size() + b.size());
    r.append(a).append(b.view());
    return r;
}
inline std::string operator+(const std::string& a, const TText& b) { return std::string_view(a) + b; }
inline std::string operator+(std::string&& a, const TText& b) { return std::move(a.append(b.view())); }
inline std::string operator+(const char* a, const TText& b) { return std::string_view(a) + b; }
inline std::string operator+(char a, const TText& b) { return std::string_view(&a, 1) + b; }

} // namespace vl
