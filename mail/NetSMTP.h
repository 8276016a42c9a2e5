#pragma once
// SMTP client: one mail per connection. Connect greets with EHLO (HELO when
// EHLO is not answered 250), Send runs RSET, MAIL FROM, RCPT TO for To, Cc
// and Bcc, DATA with the message, and Disconnect writes QUIT.
#include <string>
#include <vector>

#include "mail/NetMessageClient.h"

namespace vl {

enum class TAuthenticationType { atNone, atLogin };

class TNetSMTP : public TNetMessageClient {
public:
    TNetSMTP() { Port = 25; }
    ~TNetSMTP() override = default;

    // Copies what a second client needs to reach the same server.
    void Assign(const TNetSMTP& other);

    TAuthenticationType AuthenticationType() const { return authenticationType_; }
    void SetAuthenticationType(TAuthenticationType t);
    bool UseEhlo() const { return useEhlo_; }
    void SetUseEhlo(bool v);

    std::string MailAgent;
    std::string HeloName;
    std::string Password;
    std::string Username;

    bool Authenticated = false;
    std::vector<std::string> AuthSchemesOffered;

    using TNetTCPClient::Connect;
    void Connect(int timeoutMs) override;
    void Send(TNetMessage& message);
    // Never throws: it runs in clean-up paths.
    void Disconnect() override;
    bool IsAuthSchemeOffered(TAuthenticationType t) const;
    bool Authenticate();

private:
    void ReadAuthSchemes();
    bool NeedsAuthentication() const;
    void SendRecipient(const TNetEMailAddressItem& item);

    TAuthenticationType authenticationType_ = TAuthenticationType::atNone;
    bool useEhlo_ = true;
};

} // namespace vl
