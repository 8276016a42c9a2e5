#pragma once
// The MIME message writer: header block, an empty line and the body laid
// out by the message's parts, written to a byte sink (the connection when
// sending, a string in tests).
#include <functional>
#include <string>
#include <vector>

#include "mail/NetBuffers.h"
#include "mail/NetMessage.h"
#include "mail/NetTCPConnection.h"

namespace vl {

inline constexpr const char* kBoundaryRelated = "=_NextPart_2relrfksadvnqmailw3nerasdf";
inline constexpr const char* kBoundaryMixed = "=_NextPart_2rfkmailsadvnqw3nerasdf";
inline constexpr const char* kBoundaryAlternative = "=_NextPart_2altrfkmailsadvnqw3nerasdf";

class TNetMessageWriter {
public:
    explicit TNetMessageWriter(ByteSink& sink) : sink_(sink) {}

    // "Encoding text" and "Encoding attachment".
    std::function<void(const std::string&)> OnStatus;

    void WriteMessage(TNetMessage& message, bool headersOnly = false);
    void WriteMessageHeader(TNetMessage& message);
    static TNetHeaderList BuildHeaderList(TNetMessage& message);
    void WriteMessageBody(TNetMessage& message);
    void WriteTextPart(const TNetMessage& message, TNetText& part);
    void WriteBodyLines(const std::vector<std::string>& lines);

    // Every line goes out through here: one that begins with "." gets a
    // second one (SMTP transparency), whatever wrote it.
    void WriteLine(const std::string& line);
    // Header lines pass the control guard first.
    void WriteHeaderLine(const std::string& line);

private:
    void Status(const char* text) {
        if (OnStatus) OnStatus(text);
    }
    ByteSink& sink_;
};

class TNetMessageClient : public TNetTCPClient {
public:
    std::function<void(const std::string&)> OnStatus;
    // Writes the message onto the connection.
    void WriteMessage(TNetMessage& message, bool headersOnly = false);
};

// The body lines of a text as they go out: split at any CR, LF or CR LF
// inside a line, and transcoded from the message's source charset to
// toCharset (HTML keeps characters the charset lacks as "&#N;").
std::vector<std::string> PrepareTextLines(const std::vector<std::string>& lines, const std::string& fromCharset,
                                          const std::string& toCharset, bool html);

} // namespace vl
