#pragma once
// The fax printer hand-off between the printer's backend (the driver side) and
// the running program (TTelFaxDriverInterface): 257-byte messages over a Unix
// stream socket in the user's runtime folder.
//
//   byte 0      Event: 1 document start (driver to program), 2 document end
//               (driver to program), 3 answer to a document start (program to
//               driver), 0 nothing to do
//   bytes 1-256 Text, a fixed-length text of 255: a length byte (0..255) and
//               255 characters, zero after the length: the document name in
//               event 1, the fax image file in event 3; in event 2 either empty
//               or the fax image file of the document that ends
//
// The driver connects once per message: a document start and its answer travel
// on one connection, the document end on another.
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vl {

constexpr size_t kDriverMessageSize = 257;
constexpr size_t kDriverTextMax = 255;

enum TDriverEvent : uint8_t {
    deNothing = 0,
    deDocStart = 1,
    deDocEnd = 2,
    deAnswer = 3,
};

struct TDriverMessage {
    uint8_t Event = deNothing;
    std::string Text;
};

using TDriverMessageBytes = std::array<uint8_t, kDriverMessageSize>;

// The message's bytes; a text longer than 255 characters is cut to 255.
TDriverMessageBytes EncodeDriverMessage(uint8_t event, std::string_view text);

// Reads one message of exactly kDriverMessageSize bytes. False (and a reason in
// error) for another size; the text is taken up to its length byte.
bool DecodeDriverMessage(const uint8_t* bytes, size_t size, TDriverMessage& message, std::string& error);

// The socket the program listens on: <runtime folder>/vellichorum/TelFaxCnv.
// The runtime folder is $VELLICHORUM_RUNTIME_DIR/<uid> when that variable is
// set (one folder that the printing system names for every user: each user's
// socket lies under the user's number), else $VELLICHORUM_HOME/run when that
// is set (tests, portable copies), else the user's runtime folder
// ($XDG_RUNTIME_DIR, else /run/user/<uid>).
std::string DriverSocketPath();

// The socket of the program that user uid runs, as the backend finds it:
// $VELLICHORUM_RUNTIME_DIR/<uid> when the variable is set, else
// /run/user/<uid>, followed by /vellichorum/TelFaxCnv.
std::string DriverSocketPathForUser(uid_t uid);

// Driver side: one exchange on a fresh connection to socketPath. Before a byte
// is sent, the listener's credentials are checked: it must run as listenerUid
// or as root (another user's program listening there learns nothing and names
// no file). Sends the message; when expectAnswer, waits up to timeoutMs for
// the 257-byte answer. Returns false with a reason in error when anything
// fails; foreignListener tells a refused listener from one that is not there.
bool SendDriverMessage(const std::string& socketPath, uint8_t event, std::string_view text, bool expectAnswer,
                       int timeoutMs, TDriverMessage& answer, std::string& error, uid_t listenerUid,
                       bool* foreignListener = nullptr);
// The same for a listener of the caller's own (effective) user or root.
bool SendDriverMessage(const std::string& socketPath, uint8_t event, std::string_view text, bool expectAnswer,
                       int timeoutMs, TDriverMessage& answer, std::string& error);

} // namespace vl
