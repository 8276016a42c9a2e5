#pragma once
// Small text helpers of the mail engine: the Date header text, token cutting,
// searches, the one guard for header and envelope texts, and transcoding.
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vl {

// Days since 30 December 1899, the fraction being the time of day (local).
using TDateTime = double;
TDateTime NowAsDateTime();

// "Sun, 5 Jan 2003 09:07:03 +0100" for a local time and its UTC offset.
std::string FormatInternetDate(const std::tm& local, int utcOffsetMinutes);
// The same for a local date-time, with the zone's offset at that moment.
std::string FormatInternetDate(TDateTime local);

// Text before the first delimiter (all of it when there is none); with
// remove, that part and the delimiter leave the variable.
std::string CutToken(std::string& text, std::string_view delimiter, bool remove = true, bool caseSensitive = true);
// 1-based position of sub in text, 0 when absent.
std::size_t TextPosition(std::string_view sub, std::string_view text);
// 1-based position of needle in the block, 0 when absent, empty or longer.
std::size_t FindInBuffer(std::string_view needle, const char* block, std::size_t size);

// The first CR or LF in [p, end), or end. Message bodies are searched for both line by
// line: sixteen bytes are looked at a time.
inline const char* FindCrOrLf(const char* p, const char* end) {
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (hits) return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    while (p < end && *p != '\r' && *p != '\n') ++p;
    return p;
}

std::string UpperAscii(std::string_view s);
bool SameTextAscii(std::string_view a, std::string_view b);
// Blanks and control characters off both ends.
std::string TrimControls(std::string_view s);
std::string TrimLeftControls(std::string_view s);
std::string TrimRightControls(std::string_view s);

// The guard: nothing that comes from the user may add a header line or an
// SMTP command. Controls (CR, LF, TAB and the rest, DEL too) become blanks.
std::string BlankControls(std::string_view text);
bool HasControls(std::string_view text);
// Throws ENetInvalidAddress when the address holds a control character.
void GuardAddress(std::string_view address);
// local@domain with both parts present, printable ASCII, no blanks or
// brackets: what can stand in MAIL FROM:<...> and RCPT TO:<...>.
bool IsValidMailboxAddress(std::string_view address);

// Converts text from one charset to another with iconv. Characters the
// target lacks become "&#N;" when htmlReferences is set, else "?".
// "windows-1252" input goes through the project codec so that every byte
// converts. Throws ENetCharsetError for an unknown charset name.
std::string TranscodeText(std::string_view text, const std::string& fromCharset, const std::string& toCharset,
                          bool htmlReferences);
// True when every character of text exists in toCharset.
bool CanTranscode(std::string_view text, const std::string& fromCharset, const std::string& toCharset);
// The iconv name for a MIME charset label.
std::string IconvName(const std::string& charset);

} // namespace vl
