/*
 * Formats dates for mail headers, cuts and searches text, blanks or refuses control characters,
 * and converts text between charsets. Conversion runs in two hops: the source bytes become UTF-8,
 * that is decoded to code points, and these go out to the target charset, so a character the
 * target lacks can be replaced one at a time. Case folding and the control tests work on ASCII
 * bytes alone, which leaves the bytes of multi-byte UTF-8 characters untouched. The functions
 * share no mutable state; a conversion opens its own iconv descriptor.
 */
#include "mail/NetText.h"

#include <iconv.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/TextCodec.h"
#include "mail/NetErrors.h"

namespace vl {
namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Day 0 of TDateTime: 1 January 1900 is therefore day 2.
constexpr auto kDateTimeEpoch = std::chrono::sys_days{std::chrono::year{1899} / 12 / 30};

// The parameter is unsigned so that bytes from 128 up do not turn negative and pass as controls;
// callers cast plain char first.
bool IsControl(unsigned char c) { return c < 32 || c == 127; }
bool IsBlankOrControl(unsigned char c) { return c <= 32 || c == 127; }

// One iconv conversion descriptor, closed on every path.
class Iconv {
public:
    Iconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {
        // One side of each conversion is a fixed Unicode name, so the message picks the other one,
        // the charset the caller asked for. Throwing here also means the destructor does not run,
        // so iconv_close never gets the failed descriptor.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw ENetCharsetError("Unknown character set: " + (from == "UTF-32LE" || from == "UTF-8" ? to : from));
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// Brings text to UTF-8. Input already labelled UTF-8 is passed on unchecked, since DecodeUtf8
// deals with malformed bytes afterwards.
std::string ToUtf8(std::string_view text, const std::string& from) {
    const std::string name = IconvName(from);
    if (SameTextAscii(name, "WINDOWS-1252") || SameTextAscii(name, "CP1252")) return Win1252ToUtf8(text);
    if (SameTextAscii(name, "UTF-8")) return std::string(text);
    Iconv cd("UTF-8", name);
    std::string out;
    char buf[4096];
    auto* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        const std::size_t r = iconv(cd.get(), &in, &inLeft, &o, &oLeft);
        out.append(buf, o);
        // E2BIG only means that buf is full: the loop goes round again with in and inLeft already
        // moved on by iconv. Other errors leave in at the offending byte, and stepping over it
        // guarantees that the loop ends.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A byte the source charset does not define: skip it.
            out += "?";
            ++in;
            --inLeft;
        }
    }
    return out;
}

// Converts UTF-32LE code points one stretch at a time; onBad gets each code
// point the target lacks and returns its replacement in ASCII.
template <class OnBad>
std::string FromUtf32(const std::vector<char32_t>& cps, const std::string& to, OnBad onBad, bool* lossless) {
    Iconv cd(IconvName(to), "UTF-32LE");
    std::string out;
    char buf[4096];
    // The code points are handed over as raw memory, which matches "UTF-32LE" on a little-endian
    // machine. Naming the byte order also keeps iconv from looking for a byte order mark.
    auto* in = reinterpret_cast<char*>(const_cast<char32_t*>(cps.data()));
    std::size_t inLeft = cps.size() * 4;
    // Returns true once the whole source is consumed, and false when iconv stops at something it
    // cannot convert, with src left pointing at it.
    auto convert = [&](char** src, std::size_t* srcLeft) {
        for (;;) {
            char* o = buf;
            std::size_t oLeft = sizeof buf;
            const std::size_t r = iconv(cd.get(), src, srcLeft, &o, &oLeft);
            out.append(buf, o);
            if (r != static_cast<std::size_t>(-1)) return true;
            if (errno == E2BIG) continue;
            return false;
        }
    };
    while (inLeft > 0) {
        if (convert(&in, &inLeft)) break;
        if (inLeft < 4) break;
        char32_t bad;
        // After a failure in stands on the rejected code point. For U+20AC and a target of
        // ISO-8859-1, bad is 8364, and with HTML references on, the replacement reads "&#8364;".
        std::memcpy(&bad, in, 4);
        in += 4;
        inLeft -= 4;
        if (lossless) *lossless = false;
        const std::string repl = onBad(bad);
        // The replacement is widened to UTF-32 and sent through the same descriptor, so a stateful
        // target gets its shift sequences right; appending the ASCII bytes straight to out could
        // place them in the wrong mode.
        std::vector<char32_t> rcps(repl.begin(), repl.end());
        auto* rin = reinterpret_cast<char*>(rcps.data());
        std::size_t rLeft = rcps.size() * 4;
        convert(&rin, &rLeft); // ASCII exists in every charset offered
    }
    // Close a stateful encoding (ISO-2022-JP returns to ASCII here).
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    iconv(cd.get(), nullptr, nullptr, &o, &oLeft);
    out.append(buf, o);
    return out;
}

// Malformed input never fails: a bad lead byte, a cut-off sequence or a wrong continuation byte
// gives U+FFFD and moves on by one byte, so decoding picks up again at the next good lead byte.
std::vector<char32_t> DecodeUtf8(std::string_view s) {
    std::vector<char32_t> cps;
    cps.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length; 0 marks a stray continuation byte or an
        // impossible lead.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            cps.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
        // and 4. E2 82 AC goes 0x2, 0x82, 0x20AC as each continuation byte adds six bits.
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            cps.push_back(0xFFFD);
            ++i;
            continue;
        }
        cps.push_back(cp);
        i += len;
    }
    return cps;
}

} // namespace

TDateTime NowAsDateTime() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    const auto day = std::chrono::sys_days{std::chrono::year{tm.tm_year + 1900} /
                                           std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)} /
                                           std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
    const double days = static_cast<double>((day - kDateTimeEpoch).count());
    // Seconds since local midnight as a fraction of a day: 18:00 is 64800 / 86400 = 0.75.
    return days + (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / 86400.0;
}

std::string FormatInternetDate(const std::tm& local, int utcOffsetMinutes) {
    // The sign is printed on its own, so hours and minutes come from the absolute value: -210
    // gives "-0330".
    const int absOff = std::abs(utcOffsetMinutes);
    char buf[96];
    // The double modulo keeps both table indexes in range even for negative fields: a weekday of
    // -1 becomes 6. The names come from fixed English tables, so the locale has no say in the
    // header.
    std::snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d %c%02d%02d", kDays[(local.tm_wday % 7 + 7) % 7],
                  local.tm_mday, kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_year + 1900, local.tm_hour,
                  local.tm_min, local.tm_sec, utcOffsetMinutes >= 0 ? '+' : '-', absOff / 60, absOff % 60);
    return buf;
}

std::string FormatInternetDate(TDateTime local) {
    // floor, not truncation, keeps the time of day positive before the epoch: -0.25 is day -1 at
    // 18:00.
    const double wholeDays = std::floor(local);
    long secs = std::lround((local - wholeDays) * 86400.0);
    auto day = kDateTimeEpoch + std::chrono::days{static_cast<long>(wholeDays)};
    // Rounding to whole seconds can reach 86400 just before midnight; that is carried into the
    // next day instead of printing hour 24.
    if (secs >= 86400) {
        secs -= 86400;
        day += std::chrono::days{1};
    }
    const std::chrono::year_month_day ymd{day};
    std::tm tm{};
    tm.tm_year = static_cast<int>(ymd.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    tm.tm_hour = static_cast<int>(secs / 3600);
    tm.tm_min = static_cast<int>(secs / 60 % 60);
    tm.tm_sec = static_cast<int>(secs % 60);
    // -1 lets mktime work out whether summer time applies at that moment.
    tm.tm_isdst = -1;
    // mktime rewrites its argument, for instance an hour skipped by a clock change, so it gets a
    // copy. Only the zone offset is taken from it; the printed time stays as given.
    std::tm probe = tm;
    if (mktime(&probe) == static_cast<std::time_t>(-1)) throw ENetFailedToRetreiveTimeZoneInfo();
    tm.tm_wday = std::chrono::weekday{day}.c_encoding();
    return FormatInternetDate(tm, static_cast<int>(probe.tm_gmtoff / 60));
}

// With "," as delimiter, "a,b" returns "a" and leaves "b". An empty delimiter matches at position
// 0, so the result is empty and text stays as it was.
std::string CutToken(std::string& text, std::string_view delimiter, bool remove, bool caseSensitive) {
    std::size_t pos;
    if (caseSensitive || delimiter.empty() || delimiter[0] == '\0')
        pos = text.find(delimiter);
    else
        pos = UpperAscii(text).find(UpperAscii(delimiter));
    std::string result;
    if (pos == std::string::npos) {
        result = text;
        if (remove) text.clear();
    } else {
        result = text.substr(0, pos);
        if (remove) text.erase(0, pos + delimiter.size());
    }
    return result;
}

std::size_t TextPosition(std::string_view sub, std::string_view text) {
    const std::size_t p = text.find(sub);
    return p == std::string_view::npos ? 0 : p + 1;
}

std::size_t FindInBuffer(std::string_view needle, const char* block, std::size_t size) {
    // An empty needle would otherwise match at position 1, so it is turned into "absent" here.
    if (needle.empty() || !block || needle.size() > size) return 0;
    return TextPosition(needle, std::string_view(block, size));
}

std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

bool SameTextAscii(std::string_view a, std::string_view b) { return a.size() == b.size() && UpperAscii(a) == UpperAscii(b); }

std::string TrimControls(std::string_view s) { return TrimRightControls(TrimLeftControls(s)); }

std::string TrimLeftControls(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && IsBlankOrControl(static_cast<unsigned char>(s[b]))) ++b;
    return std::string(s.substr(b));
}

std::string TrimRightControls(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && IsBlankOrControl(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(0, e));
}

std::string BlankControls(std::string_view text) {
    std::string r(text);
    for (auto& c : r)
        if (IsControl(static_cast<unsigned char>(c))) c = ' ';
    return r;
}

bool HasControls(std::string_view text) {
    for (unsigned char c : text)
        if (IsControl(c)) return true;
    return false;
}

void GuardAddress(std::string_view address) {
    // The address is blanked before it goes into the message, so the error text itself carries no
    // line breaks.
    if (HasControls(address)) throw ENetInvalidAddress("Invalid address: " + BlankControls(address));
}

bool IsValidMailboxAddress(std::string_view address) {
    const std::size_t at = address.rfind('@');
    // The last @ splits the parts, and each side needs at least one character: "a@" fails because
    // at + 1 equals the size.
    if (at == std::string_view::npos || at == 0 || at + 1 >= address.size()) return false;
    for (unsigned char c : address)
        if (c <= 32 || c >= 127 || c == '<' || c == '>') return false;
    return true;
}

std::string IconvName(const std::string& charset) {
    // Visual-order Hebrew and the logical-order label share one table.
    if (SameTextAscii(charset, "ISO-8859-8-I")) return "ISO-8859-8";
    return charset;
}

std::string TranscodeText(std::string_view text, const std::string& fromCharset, const std::string& toCharset,
                          bool htmlReferences) {
    // The source charset is opened first, so when both names are unknown the exception names the
    // source.
    const std::vector<char32_t> cps = DecodeUtf8(ToUtf8(text, fromCharset));
    return FromUtf32(
        cps, toCharset,
        [htmlReferences](char32_t cp) {
            return htmlReferences ? "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";" : std::string("?");
        },
        nullptr);
}

bool CanTranscode(std::string_view text, const std::string& fromCharset, const std::string& toCharset) {
    bool lossless = true;
    const std::vector<char32_t> cps = DecodeUtf8(ToUtf8(text, fromCharset));
    // Runs the full conversion and throws the text away; only the flag, cleared at the first code
    // point the target lacks, matters.
    FromUtf32(cps, toCharset, [](char32_t) { return std::string("?"); }, &lossless);
    return lossless;
}

} // namespace vl
