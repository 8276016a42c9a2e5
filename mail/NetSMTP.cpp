/*
 * Runs the client side of an SMTP session on top of the message writer and the TCP connection.
 * Connect reads the greeting, introduces the client and collects the login schemes offered; Send
 * checks the addresses, logs in if needed and carries out one mail transaction. The scheme list
 * filled during Connect decides whether Send logs in, so Connect must come first. An unexpected
 * reply surfaces as an exception from SendCommand.
 */
#include "mail/NetSMTP.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "core/Base64.h"
#include "mail/NetText.h"

namespace vl {
namespace {

std::string LocalHostName() {
    char buf[256] = {};
    // The buffer is zeroed and one byte is held back, so the name is terminated even when it is
    // cut short.
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "localhost";
    std::string name = buf;
    // Blanks, controls and non-ASCII bytes would break the greeting command, so "my pc" is
    // announced as "my-pc".
    for (auto& c : name)
        if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) c = '-';
    return name;
}

// The reverse path may be empty (a mail without a sender, as the fax
// forward sends it); every other path must be a plain mailbox.
void CheckEnvelopeAddress(const std::string& address, bool mayBeEmpty) {
    GuardAddress(address);
    if (address.empty() && mayBeEmpty) return;
    if (!IsValidMailboxAddress(address))
        throw ENetInvalidAddress(address.empty() ? "Invalid address: (empty)" : "Invalid address: " + address);
}

} // namespace

void TNetSMTP::Assign(const TNetSMTP& other) {
    // The setter is used instead of a plain copy because it also switches EHLO on for a login.
    SetAuthenticationType(other.authenticationType_);
    Host = other.Host;
    MailAgent = other.MailAgent;
    Password = other.Password;
    Port = other.Port;
    Username = other.Username;
}

void TNetSMTP::SetAuthenticationType(TAuthenticationType t) {
    authenticationType_ = t;
    // A login depends on the scheme list, which is read only from the EHLO reply.
    if (t == TAuthenticationType::atLogin) useEhlo_ = true;
}

void TNetSMTP::SetUseEhlo(bool v) {
    useEhlo_ = v;
    // Without EHLO no schemes are learned, so a configured login could not take place.
    if (!v) authenticationType_ = TAuthenticationType::atNone;
}

void TNetSMTP::Connect(int timeoutMs) {
    TNetTCPClient::Connect(timeoutMs);
    try {
        ReadReply({220});
        AuthSchemesOffered.clear();
        std::string name = HeloName.empty() ? LocalHostName() : BlankControls(HeloName);
        // The -1 accepts any reply code, so a refused EHLO falls through to HELO instead of
        // throwing.
        if (useEhlo_ && SendCommand("EHLO " + name, -1) == 250) {
            ReadAuthSchemes();
            return;
        }
        SendCommand("HELO " + name, 250);
    } catch (...) {
        // A failed handshake must not leave a half-opened session; the original error is passed on
        // afterwards.
        Disconnect();
        throw;
    }
}

void TNetSMTP::ReadAuthSchemes() {
    for (const auto& raw : LastReply.Text) {
        const std::string line = UpperAscii(raw);
        if (line.size() < 5 || (line.compare(0, 5, "AUTH ") != 0 && line.compare(0, 5, "AUTH=") != 0)) continue;
        // Keeps the character after AUTH, so both forms parse alike: "AUTH=LOGIN PLAIN" leaves
        // "=LOGIN PLAIN", then LOGIN and PLAIN.
        std::string rest = line.substr(4);
        std::replace(rest.begin(), rest.end(), '=', ' ');
        rest = TrimControls(rest);
        while (!rest.empty()) {
            const std::string name = TrimControls(CutToken(rest, " "));
            rest = TrimControls(rest);
            if (!name.empty() &&
                std::find(AuthSchemesOffered.begin(), AuthSchemesOffered.end(), name) == AuthSchemesOffered.end())
                AuthSchemesOffered.push_back(name);
        }
    }
}

bool TNetSMTP::IsAuthSchemeOffered(TAuthenticationType t) const {
    return t == TAuthenticationType::atLogin &&
           std::find(AuthSchemesOffered.begin(), AuthSchemesOffered.end(), "LOGIN") != AuthSchemesOffered.end();
}

bool TNetSMTP::NeedsAuthentication() const {
    // Once Authenticated is set, a further Send on the same connection does not log in again.
    return authenticationType_ != TAuthenticationType::atNone && IsAuthSchemeOffered(authenticationType_) &&
           !Authenticated;
}

bool TNetSMTP::Authenticate() {
    bool result = true;
    if (authenticationType_ == TAuthenticationType::atLogin) {
        SendCommand("AUTH LOGIN", 334);
        SendCommand(Base64EncodeText(Username), 334);
        SendCommand(Base64EncodeText(Password), 235);
    }
    // A wrong reply to a login step throws before this point, so after a login the flag means that
    // 235 was received.
    Authenticated = true;
    return result;
}

void TNetSMTP::SendRecipient(const TNetEMailAddressItem& item) {
    // 251 is success as well: the server accepts the recipient and will forward the mail.
    SendCommand("RCPT TO:<" + item.Address + ">", std::vector<int>{250, 251});
}

void TNetSMTP::Send(TNetMessage& message) {
    // Every envelope address is checked before the first command: a bad one
    // must neither reach the server as a command nor leave half a
    // transaction behind.
    CheckEnvelopeAddress(message.From.Address, true);
    std::size_t recipients = 0;
    for (const TNetEMailAddressList* list : {&message.Recipients, &message.CCList, &message.BccList})
        for (std::size_t i = 0; i < list->Count(); ++i, ++recipients) CheckEnvelopeAddress(list->GetItem(i).Address, false);
    if (recipients == 0) throw ENetInvalidAddress("No recipient");

    // Clears what an earlier transaction may have left; its reply code is not judged.
    SendCommand("RSET", -1);
    if (NeedsAuthentication()) Authenticate();
    SendCommand("MAIL FROM:<" + message.From.Address + ">", 250);
    for (const TNetEMailAddressList* list : {&message.Recipients, &message.CCList, &message.BccList})
        for (std::size_t i = 0; i < list->Count(); ++i) SendRecipient(list->GetItem(i));
    SendCommand("DATA", 354);
    // Must precede WriteMessage, which copies the extra headers into the header list.
    message.ExtraHeaders.SetValue("X-Mailer", BlankControls(MailAgent));
    WriteMessage(message, false);
    // Goes through the connection's WriteLine, which does not double dots, so this one ends the
    // data.
    SendCommand(".", 250);
}

void TNetSMTP::Disconnect() {
    try {
        if (IsConnected()) WriteLine("QUIT");
    } catch (const std::exception&) {
        // The peer is gone already; closing is all that is left to do.
    }
    TNetTCPConnection::Disconnect();
    // A new connection has to log in again.
    Authenticated = false;
}

} // namespace vl
