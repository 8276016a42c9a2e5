#pragma once
// Content encoders (base64, quoted-printable), the attachment encoder
// registry, and the header encoding (encoded words, address formatting).
#include <cstddef>
#include <istream>
#include <limits>
#include <string>
#include <string_view>

#include "mail/NetMessage.h"

namespace vl {

class ByteSink;

class TNetEncoder {
public:
    static constexpr std::size_t kToEnd = std::numeric_limits<std::size_t>::max();
    virtual ~TNetEncoder() = default;
    // Encoded text of up to limit bytes from the source's position.
    virtual std::string EncodeStream(std::istream& source, std::size_t limit = kToEnd);
    virtual std::string EncodeBytes(std::string_view bytes) = 0;
    std::string EncodeText(std::string_view text) { return EncodeBytes(text); }
};

class TNetEncoder3to4 : public TNetEncoder {
public:
    std::string EncodeStream(std::istream& source, std::size_t limit = kToEnd) override;
    virtual std::string_view CodingTable() const = 0;
    virtual char FillChar() const = 0;
};

// Base64, without line breaks.
class TNetEncoderMIME final : public TNetEncoder3to4 {
public:
    std::string EncodeBytes(std::string_view bytes) override;
    std::string_view CodingTable() const override {
        return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    }
    char FillChar() const override { return '='; }
    static std::string Encode(std::string_view bytes) { return TNetEncoderMIME().EncodeBytes(bytes); }
};

// Quoted-printable. A CR LF pair is a line break (kept, and the next byte
// starts a new output line); a lone CR or LF is data and is escaped. Output
// lines are soft-broken once they pass 71 characters, so none exceeds 76.
class TNetEncoderQuotedPrintable final : public TNetEncoder {
public:
    std::string EncodeBytes(std::string_view bytes) override;
    static std::string Encode(std::string_view bytes) { return TNetEncoderQuotedPrintable().EncodeBytes(bytes); }
    // Appends the encoding to out (used for streaming whole lines).
    static void EncodeInto(std::string_view bytes, std::string& out);
    // The same for line followed by a line break: EncodeInto(line + "\r\n", out)
    // without joining them first.
    static void EncodeLineInto(std::string_view line, std::string& out);
    // The most bytes that the encoding of n bytes (and a line break) takes.
    static constexpr std::size_t MaxEncodedBytes(std::size_t n) { return n * 3 + (n / 24 + 1) * 3 + 16; }
    // Writes what EncodeLineInto appends at out, which has room for
    // MaxEncodedBytes(line.size()) bytes, and returns where it ends.
    static char* EncodeLineAt(std::string_view line, char* out);
};

// Writes a file as base64 lines of 76 characters, each with CR LF.
class TNetMessageEncoderMIME {
public:
    std::string Filename;
    int PermissionCode = 660;
    void EncodeToStream(std::istream& source, ByteSink& destination) const;
    // Throws EFOpenError when the file cannot be opened.
    void EncodeFile(const std::string& path, ByteSink& destination) const;
};

// One entry of the attachment encoder registry.
struct TNetMessageEncoderInfo {
    std::string Name;
    void (*EncodeFile)(const std::string& fileName, const std::string& path, ByteSink& destination);
    void (*ChooseMultipartType)(TNetMessage& message);
};

// The registry is fixed at build time ("MIME"), so it needs no lock.
// Throws ENetException "Message encoder not found: NAME".
const TNetMessageEncoderInfo& FindEncoder(const std::string& name);

struct THeaderCharset {
    std::string Charset = "ISO-8859-1";
    char Letter = 'Q';
    THeaderTransfer Transfer = THeaderTransfer::htEightBit;
};
// From a language tag such as "fr_FR.UTF-8", "zh_CN", "ja_JP"; an empty tag
// reads LC_ALL, LC_CTYPE and LANG.
THeaderCharset ChooseHeaderCharset(std::string_view language = {});

// Text in the header charset to header text with encoded words. Every byte
// that a decoder or the folding could take apart is escaped inside Q words.
std::string EncodeHeaderText(std::string_view text, std::string_view specials, char letter, THeaderTransfer transfer,
                             const std::string& charset);
// The item's Name must already be in charset. Throws ENetInvalidAddress for
// an address holding control characters.
std::string FormatAddressItem(const TNetEMailAddressItem& item, char letter, THeaderTransfer transfer,
                              const std::string& charset);
std::string FormatAddressList(const TNetEMailAddressList& list, char letter, THeaderTransfer transfer,
                              const std::string& charset);
// Shift_JIS to ISO-2022-JP.
std::string ConvertToIso2022JP(std::string_view text);

} // namespace vl
