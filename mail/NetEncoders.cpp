#include "mail/NetEncoders.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "core/Base64.h"
#include "mail/NetBuffers.h"
#include "mail/NetErrors.h"
#include "mail/NetText.h"

namespace vl {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Quoted-printable output of every byte as four bytes: up to three
// characters and their count. Copying all four bytes and advancing by the
// count keeps the inner loop free of branches; a blank or TAB goes out as it
// is and is escaped afterwards when a line break or the end follows it. CR
// and LF never come to the table: the encoder stops at them.
struct QpEntry {
    char text[3];
    uint8_t len;
};

struct QpTable {
    std::array<QpEntry, 256> entry{};
    constexpr QpTable() {
        for (int b = 0; b < 256; ++b) {
            if ((b >= 33 && b <= 60) || (b >= 62 && b <= 126))
                entry[b] = {{static_cast<char>(b), 0, 0}, 1};
            else
                entry[b] = {{'=', kHex[b >> 4], kHex[b & 15]}, 3};
        }
        entry[' '] = {{' ', 0, 0}, 1};
        entry['\t'] = {{'\t', 0, 0}, 1};
    }
};
constexpr QpTable kQp;

constexpr std::size_t kMimeLineBytes = 57;
constexpr std::size_t kMimeBlockLines = 1024;

void EncodeMimeLines(const char* data, std::size_t size, std::string& out) {
    const std::size_t lines = (size + kMimeLineBytes - 1) / kMimeLineBytes;
    const std::size_t start = out.size();
    out.resize(start + lines * 78);
    char* o = out.data() + start;
    for (std::size_t off = 0; off < size; off += kMimeLineBytes) {
        const std::size_t n = std::min(kMimeLineBytes, size - off);
        o += Base64EncodeBuffer(data + off, o, n);
        *o++ = '\r';
        *o++ = '\n';
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
}

bool NeedsEncoding(unsigned char c, std::string_view specials) {
    return c < 32 || c >= 127 || specials.find(static_cast<char>(c)) != std::string_view::npos;
}

// Inside a Q word only these stay as they are (the set allowed in every
// header context); everything else, blank and comma and quote included,
// is escaped so that no fold or quote scan can split the word.
bool QLiteral(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
           c == '+' || c == '-' || c == '/';
}

// Length of the character starting at p in a charset: encoded words must
// not split a multi-byte character.
std::size_t CharLength(std::string_view s, std::size_t p, const std::string& charset) {
    const auto c = static_cast<unsigned char>(s[p]);
    std::size_t len = 1;
    if (SameTextAscii(charset, "UTF-8")) {
        len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    } else if (c >= 0x80 && (SameTextAscii(charset, "GB2312") || SameTextAscii(charset, "BIG5") ||
                             SameTextAscii(charset, "EUC-KR") || SameTextAscii(charset, "SHIFT_JIS"))) {
        len = 2;
    }
    return std::min(len, s.size() - p);
}

void WriteEncodedPiece(std::string_view piece, char letter, const std::string& charset, std::string& out) {
    const std::string start = "=?" + charset + "?" + letter + "?";
    constexpr std::size_t kMaxWord = 75;
    // ISO-2022-JP switches state inside a word; its words stay whole.
    const bool splittable = !SameTextAscii(charset, "ISO-2022-JP");
    std::string word;
    std::string chunk;
    auto encodedLength = [&](std::string_view bytes) {
        if (letter == 'B') return Base64EncodedLength(bytes.size());
        std::size_t n = 0;
        for (unsigned char c : bytes) n += (c == ' ' || QLiteral(c)) ? 1 : 3;
        return n;
    };
    auto encode = [&](std::string_view bytes) {
        if (letter == 'B') return Base64EncodeText(bytes);
        std::string r;
        for (unsigned char c : bytes) {
            if (c == ' ')
                r += '_';
            else if (QLiteral(c))
                r += static_cast<char>(c);
            else {
                r += '=';
                r += kHex[c >> 4];
                r += kHex[c & 15];
            }
        }
        return r;
    };
    bool firstWord = true;
    std::size_t p = 0;
    while (p < piece.size()) {
        // Take whole characters while the word stays within 75 characters.
        std::size_t end = p;
        while (end < piece.size()) {
            const std::size_t len = CharLength(piece, end, charset);
            if (splittable && end > p &&
                start.size() + encodedLength(piece.substr(p, end + len - p)) + 2 > kMaxWord)
                break;
            end += len;
        }
        if (!firstWord) out += "\r\n\t";
        out += start + encode(piece.substr(p, end - p)) + "?=";
        firstWord = false;
        p = end;
    }
}

} // namespace

// ---- content encoders -----------------------------------------------------

std::string TNetEncoder::EncodeStream(std::istream& source, std::size_t limit) {
    std::string bytes;
    char buf[8192];
    while (bytes.size() < limit && source) {
        source.read(buf, static_cast<std::streamsize>(std::min<std::size_t>(sizeof buf, limit - bytes.size())));
        bytes.append(buf, static_cast<std::size_t>(source.gcount()));
    }
    return EncodeBytes(bytes);
}

std::string TNetEncoder3to4::EncodeStream(std::istream& source, std::size_t limit) {
    if (limit != kToEnd && limit % 3 != 0) throw ENetException("Uneven size in Encode.");
    return TNetEncoder::EncodeStream(source, limit);
}

std::string TNetEncoderMIME::EncodeBytes(std::string_view bytes) { return Base64EncodeText(bytes); }

namespace {

// The write position and the start of the output line. The encoder passes
// it by value: were its pointers' addresses taken, every character stored
// could alias them and the compiler would reload them from memory after
// each store.
struct QpCursor {
    char* o;
    char* lineStart;
};

// A soft line break once the line has passed 71 characters.
[[gnu::always_inline]] inline QpCursor SoftBreakIfLong(QpCursor c) {
    if (c.o - c.lineStart > 71) [[unlikely]] {
        c.o[0] = '=';
        c.o[1] = '\r';
        c.o[2] = '\n';
        c.o += 3;
        c.lineStart = c.o;
    }
    return c;
}

// White space that ends a line would be lost on the way: escape it.
[[gnu::always_inline]] inline QpCursor EscapeTrailingWhite(QpCursor c) {
    if (c.o > c.lineStart && (c.o[-1] == ' ' || c.o[-1] == '\t')) {
        const auto w = static_cast<unsigned char>(c.o[-1]);
        c.o[-1] = '=';
        c.o[0] = kHex[w >> 4];
        c.o[1] = kHex[w & 15];
        c.o += 2;
        c = SoftBreakIfLong(c);
    }
    return c;
}

// A CR or LF at s[i]: trailing white space before it is escaped; CR LF is a
// line break, a lone CR or LF is data. Returns the position of the next byte.
inline std::size_t QpCrOrLf(QpCursor& cursor, const unsigned char* s, std::size_t i, std::size_t n) {
    QpCursor c = EscapeTrailingWhite(cursor);
    const unsigned char b = s[i];
    if (b == '\r' && i + 1 < n && s[i + 1] == '\n') {
        c.o[0] = '\r';
        c.o[1] = '\n';
        c.o += 2;
        c.lineStart = c.o;
        cursor = c;
        return i + 2;
    }
    c.o[0] = '=';
    c.o[1] = '0';
    c.o[2] = kHex[b & 15];
    c.o += 3;
    cursor = SoftBreakIfLong(c);
    return i + 1;
}

// The first CR or LF in [p, end), or end.
inline const unsigned char* FindBreak(const unsigned char* p, const unsigned char* end) {
    return reinterpret_cast<const unsigned char*>(
        FindCrOrLf(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end)));
}

} // namespace

namespace {

// The encoding of in written at begin, which has room for MaxEncodedBytes(in.size())
// bytes (every byte escaped plus a soft break every 24 bytes, and room for the fourth
// byte that every entry copy writes); returns where it ends. With lineEnd, in is
// followed by a line break (as if it ended in CR LF, without the caller joining one).
char* EncodeQuotedPrintable(std::string_view in, char* const begin, bool lineEnd) {
    const std::size_t n = in.size();
    QpCursor c{begin, begin};
    const auto* const s = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* const end = s + n;
    const unsigned char* p = s;
    // CR and LF are the only bytes whose output depends on their neighbours;
    // between two of them every byte is one table copy and one comparison with
    // the end of the line, whose branch is taken once a line. A dot opening a
    // line is looked at only where a line opens.
    const unsigned char* runEnd = FindBreak(p, end);
    for (;;) {
        char* o = c.o;
        char* lineStart = c.lineStart;
        if (p < runEnd && o == lineStart && *p == '.') {
            std::memcpy(o, "=2E", 3);
            o += 3;
            ++p;
        }
        // The line passes 71 characters once o is beyond limit.
        char* limit = lineStart + 71;
        while (p < runEnd) {
            const QpEntry& e = kQp.entry[*p++];
            std::memcpy(o, &e, 4);
            o += e.len;
            if (o > limit) [[unlikely]] {
                std::memcpy(o, "=\r\n", 3);
                o += 3;
                lineStart = o;
                limit = o + 71;
                if (p < runEnd && *p == '.') {
                    std::memcpy(o, "=2E", 3);
                    o += 3;
                    ++p;
                }
            }
        }
        c = {o, lineStart};
        if (p == end) {
            if (lineEnd) {
                c = EscapeTrailingWhite(c);
                c.o[0] = '\r';
                c.o[1] = '\n';
                c.o += 2;
                c.lineStart = c.o;
            }
            break;
        }
        p = s + QpCrOrLf(c, s, static_cast<std::size_t>(p - s), n);
        runEnd = FindBreak(p, end);
    }
    c = EscapeTrailingWhite(c);
    // A soft break at the very end is finished without its line break.
    if (c.o - begin >= 3 && c.o == c.lineStart && c.o[-3] == '=' && c.o[-2] == '\r') c.o -= 2;
    return c.o;
}

// The encoding of in appended to out.
void EncodeQuotedPrintable(std::string_view in, std::string& out, bool lineEnd) {
    const std::size_t base = out.size();
    out.resize(base + TNetEncoderQuotedPrintable::MaxEncodedBytes(in.size()));
    char* const end = EncodeQuotedPrintable(in, out.data() + base, lineEnd);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

} // namespace

void TNetEncoderQuotedPrintable::EncodeInto(std::string_view in, std::string& out) {
    EncodeQuotedPrintable(in, out, false);
}

void TNetEncoderQuotedPrintable::EncodeLineInto(std::string_view line, std::string& out) {
    EncodeQuotedPrintable(line, out, true);
}

char* TNetEncoderQuotedPrintable::EncodeLineAt(std::string_view line, char* out) {
    return EncodeQuotedPrintable(line, out, true);
}

std::string TNetEncoderQuotedPrintable::EncodeBytes(std::string_view bytes) {
    std::string out;
    EncodeInto(bytes, out);
    return out;
}

// ---- attachment encoders ----------------------------------------------------

void TNetMessageEncoderMIME::EncodeToStream(std::istream& source, ByteSink& destination) const {
    source.clear();
    source.seekg(0);
    std::vector<char> block(kMimeLineBytes * kMimeBlockLines);
    std::string out;
    out.reserve(kMimeBlockLines * 78);
    while (source) {
        source.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(source.gcount());
        if (got == 0) break;
        out.clear();
        EncodeMimeLines(block.data(), got, out);
        destination.WriteBytes(out.data(), out.size());
    }
    if (source.bad()) throw EInOutError(EIO, "I/O error " + std::to_string(EIO));
}

void TNetMessageEncoderMIME::EncodeFile(const std::string& path, ByteSink& destination) const {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EFOpenError(path);
    EncodeToStream(in, destination);
}

namespace {

void MimeEncodeFile(const std::string& fileName, const std::string& path, ByteSink& destination) {
    TNetMessageEncoderMIME encoder;
    encoder.Filename = fileName;
    encoder.EncodeFile(path, destination);
}

void MimeChooseMultipartType(TNetMessage& message) {
    const TNetMessageParts& parts = message.MessageParts;
    if (parts.RelatedPartCount >= 1)
        message.ContentType =
            "multipart/related; type=\"multipart/alternative\"; boundary=\"=_NextPart_2relrfksadvnqmailw3nerasdf\"";
    else if (parts.AttachmentCount >= 1)
        message.ContentType = "multipart/mixed; boundary=\"=_NextPart_2rfkmailsadvnqw3nerasdf\"";
    else if (parts.TextPartCount >= 1)
        message.ContentType = "multipart/alternative; boundary=\"=_NextPart_2rfkmailsadvnqw3nerasdf\"";
}

const TNetMessageEncoderInfo kMimeEncoder{"MIME", &MimeEncodeFile, &MimeChooseMultipartType};

} // namespace

const TNetMessageEncoderInfo& FindEncoder(const std::string& name) {
    if (SameTextAscii(name, kMimeEncoder.Name)) return kMimeEncoder;
    throw ENetException("Message encoder not found: " + name);
}

// ---- header encoding --------------------------------------------------------

THeaderCharset ChooseHeaderCharset(std::string_view language) {
    std::string tag(language);
    if (tag.empty()) {
        for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* v = std::getenv(var);
            if (v && *v) {
                tag = v;
                break;
            }
        }
    }
    const std::string up = UpperAscii(tag);
    THeaderCharset r;
    auto starts = [&](std::string_view p) { return up.rfind(p, 0) == 0; };
    if (starts("ZH")) {
        r.Charset = (starts("ZH_CN") || starts("ZH_SG") || starts("ZH-CN") || starts("ZH_HANS")) ? "GB2312" : "Big5";
        r.Letter = 'B';
    } else if (starts("JA")) {
        r.Charset = "ISO-2022-JP";
        r.Letter = 'B';
        r.Transfer = THeaderTransfer::htIso2022JP;
    } else if (starts("KO")) {
        r.Charset = "EUC-KR";
        r.Letter = 'B';
    }
    return r;
}

std::string ConvertToIso2022JP(std::string_view text) { return TranscodeText(text, "SHIFT_JIS", "ISO-2022-JP", false); }

std::string EncodeHeaderText(std::string_view input, std::string_view specials, char letter, THeaderTransfer transfer,
                             const std::string& charset) {
    std::string converted;
    std::string_view text = input;
    if (transfer == THeaderTransfer::htIso2022JP) {
        converted = ConvertToIso2022JP(input);
        text = converted;
    }
    if (letter == '8') return std::string(text);

    struct Word {
        std::size_t wsBegin, runBegin, end;
        bool encode;
    };
    std::vector<Word> words;
    auto isWs = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (std::size_t p = 0; p < text.size();) {
        Word w{p, p, p, false};
        while (w.runBegin < text.size() && isWs(text[w.runBegin])) ++w.runBegin;
        w.end = w.runBegin;
        while (w.end < text.size() && !isWs(text[w.end])) {
            if (NeedsEncoding(static_cast<unsigned char>(text[w.end]), specials)) w.encode = true;
            ++w.end;
        }
        // A plain word that looks like an encoded word would be decoded.
        if (text.substr(w.runBegin, w.end - w.runBegin).starts_with("=?")) w.encode = true;
        words.push_back(w);
        p = w.end;
    }
    std::string out;
    for (std::size_t i = 0; i < words.size();) {
        if (!words[i].encode) {
            out.append(text.substr(words[i].wsBegin, words[i].end - words[i].wsBegin));
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < words.size() && words[j + 1].encode) ++j;
        out.append(text.substr(words[i].wsBegin, words[i].runBegin - words[i].wsBegin));
        WriteEncodedPiece(text.substr(words[i].runBegin, words[j].end - words[i].runBegin), letter, charset, out);
        i = j + 1;
    }
    return out;
}

std::string FormatAddressItem(const TNetEMailAddressItem& item, char letter, THeaderTransfer transfer,
                              const std::string& charset) {
    GuardAddress(item.Address);
    if (item.Name.empty()) return item.Address;
    const std::string name = BlankControls(item.Name);
    std::string namePart;
    bool eightBit = false;
    for (unsigned char c : name)
        if (c >= 127) eightBit = true;
    if (eightBit) {
        namePart = EncodeHeaderText(name, "\"(),.:;<>@[\\]", letter, transfer, charset);
    } else {
        namePart = "\"";
        for (char c : name) {
            if (c == '\\' || c == '"') namePart += '\\';
            namePart += c;
        }
        namePart += "\"";
    }
    return namePart + " <" + item.Address + ">";
}

std::string FormatAddressList(const TNetEMailAddressList& list, char letter, THeaderTransfer transfer,
                              const std::string& charset) {
    std::string out;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        if (i) out += ", ";
        out += FormatAddressItem(list.GetItem(i), letter, transfer, charset);
    }
    return out;
}

} // namespace vl
