/*
 * Turns a message into mail lines and pushes them into a byte sink. BuildHeaderList settles
 * content type and header charset before the header lines go out; after the blank line
 * WriteMessageBody picks a layout from the part counts and hands text parts to WriteTextPart and
 * attachments to their own encoder. Writing changes the message: empty type, transfer and
 * disposition fields of the parts written get defaults. Quoted-printable text and encoded
 * attachments reach the sink directly instead of passing through WriteLine.
 */
#include "mail/NetMessageClient.h"

#include <algorithm>

#include "mail/NetEncoders.h"
#include "mail/NetErrors.h"
#include "mail/NetText.h"

namespace vl {
namespace {

constexpr const char* kMultipartPreamble = "This is a multi-part message in MIME format";

// The loop variable is unsigned so that bytes from 128 up do not turn negative where char is
// signed. Empty text counts as ASCII.
bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 128) return false;
    return true;
}

bool ContainsNoCase(std::string_view text, std::string_view what) {
    return UpperAscii(text).find(UpperAscii(what)) != std::string::npos;
}

// CR, LF and the other controls (TAB kept for folds) become blanks.
std::string GuardHeaderLine(const std::string& line) {
    // Each control is replaced one for one, so a CR LF inside a value becomes two blanks and the
    // value stays on one header line.
    std::string r = line;
    for (auto& c : r) {
        // Without the cast, bytes from 128 up could compare below 32 and be blanked along with the
        // controls.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 32 && u != '\t') || u == 127) c = ' ';
    }
    return r;
}

// A header text in the header charset, or in UTF-8 when that charset lacks
// one of its characters.
struct HeaderText {
    std::string bytes;
    std::string charset;
    THeaderTransfer transfer;
};

// The bytes, their charset label and the transfer are returned together because the fallback
// changes all three; using one without the others would label the header wrongly.
HeaderText PrepareHeaderText(const std::string& raw, const TNetMessage& message, const THeaderCharset& hc) {
    const std::string text = BlankControls(raw);
    if (IsAscii(text)) return {text, hc.Charset, hc.Transfer};
    // For ISO-2022-JP the bytes are prepared as SHIFT_JIS while the label stays hc.Charset, so the
    // transfer value has to travel with them to the encoder.
    const std::string target = hc.Transfer == THeaderTransfer::htIso2022JP ? "SHIFT_JIS" : hc.Charset;
    if (CanTranscode(text, message.SourceCharSet, target))
        return {TranscodeText(text, message.SourceCharSet, target, false), hc.Charset, hc.Transfer};
    // One character that does not fit moves the whole text to UTF-8, since the result carries a
    // single charset label.
    return {TranscodeText(text, message.SourceCharSet, "UTF-8", false), "UTF-8", THeaderTransfer::htEightBit};
}

std::string EncodeText(const std::string& raw, const TNetMessage& message, const THeaderCharset& hc) {
    const HeaderText t = PrepareHeaderText(raw, message, hc);
    return EncodeHeaderText(t.bytes, "", hc.Letter, t.transfer, t.charset);
}

std::string FormatItem(const TNetEMailAddressItem& item, const TNetMessage& message, const THeaderCharset& hc) {
    // An item with neither address nor name gives an empty string. With either one present, only
    // the name is charset-encoded; the address is passed on as it stands.
    if (item.Address.empty() && item.Name.empty()) return {};
    TNetEMailAddressItem copy = item;
    const HeaderText t = PrepareHeaderText(item.Name, message, hc);
    copy.Name = t.bytes;
    return FormatAddressItem(copy, hc.Letter, t.transfer, t.charset);
}

std::string FormatList(const TNetEMailAddressList& list, const TNetMessage& message, const THeaderCharset& hc) {
    std::string out;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        if (i) out += ", ";
        out += FormatItem(list.GetItem(i), message, hc);
    }
    return out;
}

// Checks the shape only: a lead byte followed by the right number of continuation bytes. Empty
// text is valid.
bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4
        // is 14, so three; 0xF0 >> 3 is 30, so four. A stray continuation byte such as 0x80
        // matches none and gives 0.
        const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The end is tested before the inner loop, which keeps s[i + k] inside the text when a
        // sequence is cut off.
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Quotes and backslashes are dropped rather than escaped, so the value cannot close its own
// quotes: a"b comes out as "ab".
std::string QuoteParam(const std::string& value) {
    std::string r;
    for (char c : BlankControls(value))
        if (c != '"' && c != '\\') r += c;
    return "\"" + r + "\"";
}

// name="x" for plain names; name*=charset''%XX for the others (RFC 2231),
// since raw 8-bit bytes have no place in a header.
std::string FileNameParam(const char* param, const std::string& fileName) {
    const std::string name = BlankControls(fileName);
    // Here quotes and backslashes are escaped, not dropped as in QuoteParam, so the file name
    // survives intact: a"b becomes "a\"b".
    if (IsAscii(name)) {
        std::string q;
        for (char c : name) {
            if (c == '"' || c == '\\') q += '\\';
            q += c;
        }
        // The leading blanks make this a continuation of the header line before it, which the
        // caller ends with a semicolon.
        return std::string("        ") + param + "=\"" + q + "\"";
    }
    // The label follows from the bytes themselves, not from the message's charset. A UTF-8 "é.txt"
    // becomes UTF-8''%C3%A9.txt; the single byte E9 is not valid UTF-8 and goes out as
    // windows-1252''%E9.txt.
    const bool utf8 = IsValidUtf8(name);
    std::string enc = utf8 ? "UTF-8''" : "windows-1252''";
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
            c == '_') {
            enc += static_cast<char>(c);
        } else {
            enc += '%';
            enc += hex[c >> 4];
            enc += hex[c & 15];
        }
    }
    return std::string("        ") + param + "*=" + enc;
}

// With no declared charset the source charset is used, which means no conversion takes place.
std::string EffectiveCharset(const TNetMessage& message) {
    return message.CharSet.empty() ? message.SourceCharSet : message.CharSet;
}

} // namespace

namespace {

// Calls fn with each line of a text as it goes out (see PrepareTextLines); lines that
// need no transcoding are passed where they lie, without a copy.
template <typename Fn>
void ForEachTextLine(const std::vector<std::string>& lines, const std::string& fromCharset,
                     const std::string& toCharset, bool html, Fn&& fn) {
    // Both names go through IconvName and are compared without case, so different spellings of one
    // charset need not cause a conversion.
    const bool same = SameTextAscii(IconvName(fromCharset), IconvName(toCharset));
    for (const auto& line : lines) {
        const std::string_view all(line);
        std::size_t start = 0;
        for (;;) {
            // A result at the very end means no break was found. An empty line takes this path too
            // and still yields one empty piece, so blank lines are kept.
            std::size_t brk = static_cast<std::size_t>(FindCrOrLf(all.data() + start, all.data() + all.size()) - all.data());
            if (brk == all.size()) brk = std::string_view::npos;
            const std::string_view piece =
                all.substr(start, brk == std::string_view::npos ? std::string_view::npos : brk - start);
            // The transcoded string is a temporary that dies when fn returns, so fn must use or
            // copy the view at once and never store it.
            if (!same && !IsAscii(piece)) fn(std::string_view(TranscodeText(piece, fromCharset, toCharset, html)));
            else fn(piece);
            if (brk == std::string_view::npos) break;
            // CR LF counts as one break, a lone CR or LF as one too. "a\r\nb\r" yields "a" and
            // "b"; "a\n\nb" yields "a", an empty line and "b".
            start = brk + (all.compare(brk, 2, "\r\n") == 0 ? 2 : 1);
            if (start == all.size()) break; // a trailing break ends the line, it adds none
        }
    }
}

} // namespace

std::vector<std::string> PrepareTextLines(const std::vector<std::string>& lines, const std::string& fromCharset,
                                          const std::string& toCharset, bool html) {
    std::vector<std::string> out;
    // A lower bound: each input line yields at least one piece, and more when it holds breaks.
    out.reserve(lines.size());
    // emplace_back makes an owned copy, which the short life of the view requires.
    ForEachTextLine(lines, fromCharset, toCharset, html, [&](std::string_view piece) { out.emplace_back(piece); });
    return out;
}

void TNetMessageWriter::WriteLine(const std::string& line) {
    std::string out;
    // Three extra bytes cover the possible leading dot and the CR LF.
    out.reserve(line.size() + 3);
    // A body line holding just "." leaves as "..", so it cannot be taken for the end of the mail
    // data.
    if (!line.empty() && line[0] == '.') out += '.';
    out += line;
    out += "\r\n";
    sink_.Write(out);
}

void TNetMessageWriter::WriteHeaderLine(const std::string& line) { WriteLine(GuardHeaderLine(line)); }

TNetHeaderList TNetMessageWriter::BuildHeaderList(TNetMessage& message) {
    TNetMessageParts& parts = message.MessageParts;
    // The counts are refreshed first because the check for UU messages below and the writer's
    // layout depend on them.
    parts.CountParts();
    const bool mime = message.Encoding() == TNetMessageEncoding::meMIME;
    std::string contentType;
    if (mime) {
        // The multipart type has to be chosen before message.ContentType is copied on the next
        // line.
        parts.MessageEncoderInfo().ChooseMultipartType(message);
        contentType = message.ContentType;
        if (!message.CharSet.empty()) {
            const std::string param = "charset=" + QuoteParam(message.CharSet);
            // An existing type and the charset are joined by a fold, a line break followed by a
            // TAB.
            contentType = contentType.empty() ? param : contentType + ";\r\n\t" + param;
        }
    } else if (parts.RelatedPartCount > 0 || parts.TextPartCount > 0) {
        throw ENetMessageException("Invalid Encoding. UU only allows Body and Attachments");
    }
    THeaderCharset hc = ChooseHeaderCharset(message.HeaderLanguage);
    // The handler is notified before the first header text is encoded, since the encoding calls
    // below read hc.
    message.NotifyInitializeISO(hc.Transfer, hc.Letter, hc.Charset);

    TNetHeaderList list;
    // The message's own header lines are the starting point; the values below are then set on top
    // of them.
    list.Lines = message.Headers.Lines;
    auto store = [&list](const char* name, const std::string& value) { list.SetValue(name, value); };

    store("From", FormatItem(message.From, message, hc));
    store("Subject", EncodeText(message.Subject, message, hc));
    store("To", FormatList(message.Recipients, message, hc));
    store("Cc", FormatList(message.CCList, message, hc));
    std::string groups;
    for (const auto& g : message.NewsGroups) {
        if (!groups.empty()) groups += ",";
        // A comma separates the groups, so a name holding a comma, blank or quote is put in quotes
        // to remain one entry.
        groups += g.find_first_of(" ,\"") != std::string::npos ? QuoteParam(g) : BlankControls(g);
    }
    store("Newsgroups", groups);
    if (mime) {
        store("Content-Type", contentType);
        if (parts.Count() > 0) store("MIME-Version", "1.0");
        store("Content-Transfer-Encoding", BlankControls(message.ContentTransferEncoding));
    }
    if (!message.Sender.Address.empty() || !message.Sender.Name.empty()) {
        GuardAddress(message.Sender.Address);
        store("Sender", BlankControls(message.Sender.Text()));
    }
    store("Reply-To", FormatList(message.ReplyTo, message, hc));
    store("Organization", EncodeText(message.Organization, message, hc));
    store("Disposition-Notification-To", FormatItem(message.ReceiptRecipient, message, hc));
    store("References", BlankControls(message.References));
    // A Date of 0 stands for "not set" and is replaced by the current time. The message itself
    // keeps its 0.
    store("Date", FormatInternetDate(message.Date == 0 ? NowAsDateTime() : message.Date));
    // Normal priority writes no header. For the others the number is the enumerator's value plus
    // one, so value 0 goes out as "1".
    if (message.Priority != TNetMessagePriority::mpNormal)
        store("X-Priority", std::to_string(static_cast<int>(message.Priority) + 1));
    // Extra headers are added last, so whatever a sender sets there must be in place before this
    // list is built.
    for (const auto& l : message.ExtraHeaders.Lines) list.Add(l);
    return list;
}

void TNetMessageWriter::WriteMessageHeader(TNetMessage& message) {
    // The list is complete before the first line is written, so an exception while building it
    // leaves the sink untouched.
    const TNetHeaderList list = BuildHeaderList(message);
    for (const auto& l : list.Lines) WriteHeaderLine(l);
}

void TNetMessageWriter::WriteMessage(TNetMessage& message, bool headersOnly) {
    WriteMessageHeader(message);
    // This empty line ends the header block and is written even when only headers are wanted.
    WriteLine("");
    if (!headersOnly) WriteMessageBody(message);
}

void TNetMessageWriter::WriteBodyLines(const std::vector<std::string>& lines) {
    for (const auto& l : lines) WriteLine(l);
}

void TNetMessageWriter::WriteTextPart(const TNetMessage& message, TNetText& part) {
    Status("Encoding text");
    // These defaults are stored in the part, and the header lines and the choice of encoding below
    // rely on them being filled.
    if (part.ContentType().empty()) part.SetContentType("text/plain");
    if (part.ContentTransfer().empty()) part.SetContentTransfer("quoted-printable");
    const bool html = ContainsNoCase(part.ContentType(), "text/html");
    std::string charset = EffectiveCharset(message);
    // Plain text that the declared charset cannot hold goes in UTF-8 (HTML keeps the
    // charset and writes such characters as character references), so that nothing
    // turns into "?".
    if (!html && !SameTextAscii(IconvName(charset), IconvName(message.SourceCharSet))) {
        // ASCII lines skip the conversion test, and the search stops at the first line that does
        // not fit. That one line moves the whole part to UTF-8, as a part declares one charset.
        const bool fits = std::all_of(part.Body.begin(), part.Body.end(), [&](const std::string& line) {
            return IsAscii(line) || CanTranscode(line, message.SourceCharSet, charset);
        });
        if (!fits) charset = "UTF-8";
    }
    // A local copy takes the charset parameter. Stored in the part, it would be found again on a
    // second write and kept even if the charset had changed.
    std::string contentType = part.ContentType();
    // The charset belongs on the text part itself, where readers look.
    if (!ContainsNoCase(contentType, "charset=")) contentType += "; charset=" + QuoteParam(charset);
    WriteHeaderLine("Content-Type: " + contentType);
    WriteHeaderLine("Content-Transfer-Encoding: " + part.ContentTransfer());
    for (const auto& l : part.ExtraHeaders.Lines) WriteHeaderLine(l);
    WriteLine("");
    if (SameTextAscii(part.ContentTransfer(), "quoted-printable")) {
        // Line by line into one buffer that goes out every 64 KiB; a line is encoded
        // where the buffer has room for its longest encoding.
        std::string chunk(std::size_t{1} << 17, '\0');
        std::size_t used = 0;
        ForEachTextLine(part.Body, message.SourceCharSet, charset, html, [&](std::string_view line) {
            // This is an upper bound, so EncodeLineAt can write without checking for space itself.
            const std::size_t most = TNetEncoderQuotedPrintable::MaxEncodedBytes(line.size());
            // The buffer starts at 131072 bytes. With 65000 used, 66072 are free; a line that may
            // need 70000 forces a write first and then starts at offset 0.
            if (chunk.size() - used < most) {
                sink_.Write(std::string_view(chunk.data(), used));
                used = 0;
                // Needed only for a line whose bound exceeds the whole buffer. The larger size is
                // kept for the lines that follow.
                if (chunk.size() < most) chunk.resize(most);
            }
            used = static_cast<std::size_t>(TNetEncoderQuotedPrintable::EncodeLineAt(line, chunk.data() + used) -
                                            chunk.data());
            if (used >= 65536) {
                sink_.Write(std::string_view(chunk.data(), used));
                used = 0;
            }
        });
        // Sends the remainder that never reached the 64 KiB mark.
        sink_.Write(std::string_view(chunk.data(), used));
    } else {
        WriteBodyLines(PrepareTextLines(part.Body, message.SourceCharSet, charset, html));
    }
    WriteLine("");
}

// Without attachments, the body goes out bare or the text parts follow one another under the mixed
// boundary. With attachments, a text section comes first, then one section per attachment.
void TNetMessageWriter::WriteMessageBody(TNetMessage& message) {
    TNetMessageParts& parts = message.MessageParts;
    parts.CountParts();
    const std::size_t attachments = parts.AttachmentCount;
    const std::size_t texts = parts.TextPartCount;
    const std::vector<std::string> body =
        PrepareTextLines(message.Body, message.SourceCharSet,
                         message.CharSet.empty() ? message.SourceCharSet : message.CharSet, false);
    // Visits the text parts in their stored order. The pointer form of dynamic_cast gives null for
    // other parts, which are skipped.
    auto forEachText = [&](auto fn) {
        for (std::size_t i = 0; i < parts.Count(); ++i)
            if (auto* t = dynamic_cast<TNetText*>(&parts.Item(i))) fn(*t);
    };
    Status("Encoding text");
    if (attachments == 0) {
        // A single text part beside a non-empty Body also takes this path, and the Body lines are
        // what is sent.
        if (texts == 0 || (texts == 1 && !message.Body.empty())) {
            WriteBodyLines(body);
            return;
        }
        WriteLine(kMultipartPreamble);
        WriteLine("");
        forEachText([&](TNetText& t) {
            WriteLine(std::string("--") + kBoundaryMixed);
            WriteTextPart(message, t);
        });
        WriteLine(std::string("--") + kBoundaryMixed + "--");
        return;
    }
    WriteLine(kMultipartPreamble);
    WriteLine("");
    // One boundary serves the opening line, each attachment and the closing line; they must agree
    // or a reader cannot split the parts.
    const std::string boundary = parts.RelatedPartCount >= 1 ? kBoundaryRelated : kBoundaryMixed;
    WriteLine("--" + boundary);
    // Two or more texts are versions of one content, so they are nested under their own boundary,
    // which is closed before the attachments begin.
    if (texts >= 2) {
        WriteLine("Content-Type: multipart/alternative; ");
        WriteLine("        boundary=\"" + std::string(kBoundaryAlternative) + "\"");
        WriteLine("");
        forEachText([&](TNetText& t) {
            WriteLine(std::string("--") + kBoundaryAlternative);
            WriteTextPart(message, t);
            WriteLine("");
        });
        WriteLine(std::string("--") + kBoundaryAlternative + "--");
    } else if (texts == 1 && message.Body.empty()) {
        forEachText([&](TNetText& t) { WriteTextPart(message, t); });
    } else {
        // Reached with no text part, or with one while Body holds lines: the Body becomes the
        // first section.
        WriteLine("Content-Type: text/plain");
        WriteLine("Content-Transfer-Encoding: 7bit");
        WriteLine("");
        WriteBodyLines(body);
    }
    for (std::size_t i = 0; i < parts.Count(); ++i) {
        auto* a = dynamic_cast<TNetAttachment*>(&parts.Item(i));
        if (!a) continue;
        WriteLine("");
        WriteLine("--" + boundary);
        Status("Encoding attachment");
        if (a->ContentTransfer().empty()) a->SetContentTransfer("base64");
        if (a->ContentDisposition().empty()) a->SetContentDisposition("attachment");
        // This test comes after the transfer default because it depends on it: an attachment with
        // both fields empty ends up as base64 and application/octet-stream.
        if (a->ContentTransfer() == "base64" && a->ContentType().empty()) a->SetContentType("application/octet-stream");
        WriteHeaderLine("Content-Type: " + a->ContentType() + ";");
        WriteHeaderLine(FileNameParam("name", a->FileName));
        WriteHeaderLine("Content-Transfer-Encoding: " + a->ContentTransfer());
        WriteHeaderLine("Content-Disposition: " + a->ContentDisposition() + ";");
        WriteHeaderLine(FileNameParam("filename", a->FileName));
        for (const auto& l : a->ExtraHeaders.Lines) WriteHeaderLine(l);
        WriteLine("");
        a->EncodeTo(sink_, parts.MessageEncoderInfo());
        WriteLine("");
    }
    WriteLine("--" + boundary + "--");
}

void TNetMessageClient::WriteMessage(TNetMessage& message, bool headersOnly) {
    TNetTCPStream stream(*this);
    TNetMessageWriter writer(stream);
    writer.OnStatus = OnStatus;
    writer.WriteMessage(message, headersOnly);
    // The stream holds back small writes. They must be out before the caller writes to the
    // connection directly, as Send does with the closing dot.
    stream.Flush();
}

} // namespace vl
