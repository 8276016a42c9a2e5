/*
 * Picks one interface-language sentence for each kind of mail transport failure and fills in the
 * host, plus the port, quoted reply or system error where the sentence uses them.
 */
#include "mail/NetErrorText.h"

#include "core/Language.h"
#include "mail/NetText.h"

#include <cstring>

namespace vl {

std::string NetErrorText(const TNetError& error) {
    const std::string host = BlankControls(error.Host);
    switch (error.Kind) {
    case TNetErrorKind::Other: return {};
    // Code holds getaddrinfo's number here, not an errno, so it is not handed to strerror as in
    // the SocketError case.
    case TNetErrorKind::HostNotFound: return UiText(kTxtMailHostNotFound, {host});
    case TNetErrorKind::ConnectRefused: return UiText(kTxtMailConnectRefused, {host, std::to_string(error.Port)});
    case TNetErrorKind::ConnectTimeout: return UiText(kTxtMailConnectTimeout, {host});
    case TNetErrorKind::Unreachable: return UiText(kTxtMailUnreachable, {host});
    case TNetErrorKind::ConnectionReset: return UiText(kTxtMailConnectionReset, {host});
    case TNetErrorKind::ConnectionClosed: return UiText(kTxtMailConnectionClosed, {host});
    case TNetErrorKind::ReadTimeout: return UiText(kTxtMailReadTimeout, {host});
    case TNetErrorKind::WriteTimeout: return UiText(kTxtMailWriteTimeout, {host});
    case TNetErrorKind::ReplyTooLong: return UiText(kTxtMailReplyTooLong, {host});
    case TNetErrorKind::LineTooLong: return UiText(kTxtMailLineTooLong, {host});
    case TNetErrorKind::NoReplyCode: return UiText(kTxtMailNoReplyCode, {host, error.Detail});
    case TNetErrorKind::SocketError:
        // The errors a user meets have their own words above; the system's
        // text names the rare rest.
        return UiText(kTxtMailSocketError, {host, std::to_string(error.Code), std::strerror(error.Code)});
    }
    // Reached only for a value outside the enum, as each kind returns above. Without a default
    // label, a compiler can warn when a new kind has no case.
    return {};
}

} // namespace vl
