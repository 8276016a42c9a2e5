#include "mail/Mailing.h"

#include "core/TextCodec.h"
#include "mail/NetErrors.h"
#include "mail/NetSMTP.h"
#include "mail/NetText.h"

#include <algorithm>

namespace vl {

bool RemoveMailingListMember(TPhoneBook& book, int listIndex, int32_t contactIndex) {
    if (listIndex < 0 || listIndex >= book.MailingListCount()) return false;
    auto& members = book.MailingLists[static_cast<size_t>(listIndex)].Members;
    const auto last = std::find(members.rbegin(), members.rend(), contactIndex);
    if (last == members.rend()) return false;
    members.erase(std::next(last).base());
    return true;
}

int AddMembersToMailingList(TPhoneBook& book, int listIndex, const std::vector<int32_t>& checkedContacts) {
    if (listIndex < 0 || listIndex >= book.MailingListCount()) return 0;
    auto& members = book.MailingLists[static_cast<size_t>(listIndex)].Members;
    int added = 0;
    for (int32_t c : checkedContacts) {
        if (!book.ValidContact(c)) continue;
        if (std::find(members.begin(), members.end(), c) != members.end()) continue;
        members.push_back(c);
        ++added;
    }
    return added;
}

namespace {

std::string Utf8(const std::string& stored) { return Win1252ToUtf8(stored); }

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

} // namespace

std::vector<TMailingRecipient> MailingRecipients(const TPhoneBook& book, const std::vector<int>& checkedLists) {
    std::vector<TMailingRecipient> recipients;
    for (int i : checkedLists) {
        if (i < 0 || i >= book.MailingListCount()) continue;
        const TMailingList& list = book.MailingLists[static_cast<size_t>(i)];
        for (int32_t c : list.Members) {
            if (!book.ValidContact(c)) continue;
            const TEnreg& contact = book.Contacts[static_cast<size_t>(c)];
            TMailingRecipient r;
            r.ListIndex = i;
            r.ContactIndex = c;
            r.Name = TrimControls(Utf8(contact.FirstName));
            r.Address = TrimControls(Utf8(contact.EMail1));
            r.SenderAddress = Utf8(list.SenderAddress);
            r.ReturnAddress = Utf8(list.ReturnAddress);
            r.Html = list.ContentType == "text/html";
            recipients.push_back(std::move(r));
        }
    }
    return recipients;
}

void BuildMailingMessage(TNetMessage& message, const TMailingDocument& document, const TMailingRecipient& recipient) {
    message.Clear();
    message.SetEncoding(TNetMessageEncoding::meMIME);
    message.SourceCharSet = "UTF-8";
    for (const auto& path : document.AttachmentPaths) TNetAttachment::Create(message.MessageParts, path);
    if (recipient.Html) {
        for (const auto& picture : document.Pictures) {
            TNetAttachment& part = TNetAttachment::Create(message.MessageParts, picture.Path);
            part.SetContentType(picture.ContentType);
            part.SetContentDisposition("inline");
            part.ExtraHeaders.SetValue("Content-ID", "<" + picture.ContentId + ">");
        }
    }
    TNetText& text = TNetText::Create(message.MessageParts);
    text.SetBody(SplitLines(recipient.Html ? document.Html : document.PlainText));
    text.SetContentType(recipient.Html ? "text/html" : "text/plain");

    message.CharSet = document.CharSet;
    message.ContentType = "multipart/mixed";
    message.From.SetText(recipient.SenderAddress);
    message.ReplyTo.SetAddressText(recipient.ReturnAddress);
    TNetEMailAddressItem& to = message.Recipients.Add();
    to.Name = recipient.Name;
    to.Address = recipient.Address;
    message.Subject = document.Subject;
    if (document.Receipt) message.ReceiptRecipient.SetText(message.From.Text());
    message.Priority = document.Priority;
}

TMailingSender::TMailingSender(std::vector<TMailingRecipient> recipients, TMailingDocument document,
                               std::string smtpHost, int smtpPort)
    : recipients_(std::move(recipients)), document_(std::move(document)), host_(std::move(smtpHost)),
      port_(smtpPort) {}

TMailingOutcome TMailingSender::SendOne(const TMailingRecipient& recipient) {
    TMailingOutcome outcome{recipient, TMailingFailure::None, {}, {}};
    if (recipient.Address.empty()) {
        outcome.Failure = TMailingFailure::NoAddress;
        outcome.Reason = "No e-mail address";
        return outcome;
    }
    if (!IsValidMailboxAddress(recipient.Address)) {
        outcome.Failure = TMailingFailure::BadAddress;
        outcome.Reason = "Invalid e-mail address: " + recipient.Address;
        return outcome;
    }
    TNetMessage message;
    TNetSMTP smtp;
    smtp.MailAgent = MailAgent;
    smtp.Host = host_;
    smtp.Port = port_;
    smtp.ReadTimeout = ReadTimeoutMs;
    try {
        BuildMailingMessage(message, document_, recipient);
        smtp.Connect(ConnectTimeoutMs);
        smtp.Send(message);
    } catch (const ENetProtocolReplyError& e) {
        if (e.Error.Kind == TNetErrorKind::Other) {
            outcome.Failure = TMailingFailure::Refused;
            outcome.Reason = std::to_string(e.ReplyCode) + " " + TrimControls(e.what());
        } else {  // no reply at all, rather than a refusal
            outcome.Failure = TMailingFailure::Connection;
            outcome.Reason = e.what();
            outcome.Net = e.Error;
        }
    } catch (const ENetEmailParseError& e) {
        outcome.Failure = TMailingFailure::BadAddress;
        outcome.Reason = e.what();
    } catch (const ENetInvalidAddress& e) {
        outcome.Failure = TMailingFailure::BadAddress;
        outcome.Reason = e.what();
    } catch (const ENetException& e) {
        outcome.Failure = TMailingFailure::Connection;
        outcome.Reason = e.what();
        outcome.Net = e.Error;
    } catch (const std::exception& e) {
        outcome.Failure = TMailingFailure::Other;
        outcome.Reason = e.what();
    }
    outcome.Net.Host = host_;
    outcome.Net.Port = port_;
    smtp.Disconnect();
    outcome.Reason = TrimControls(outcome.Reason);
    return outcome;
}

std::vector<TMailingOutcome> TMailingSender::Run() {
    std::vector<TMailingOutcome> outcomes;
    const int total = static_cast<int>(recipients_.size());
    for (int k = 0; k < total && !stop_; ++k) {
        if (OnRecipientStart) OnRecipientStart(k + 1, total);
        outcomes.push_back(SendOne(recipients_[static_cast<size_t>(k)]));
        if (OnRecipientDone) OnRecipientDone(outcomes.back());
    }
    return outcomes;
}

std::vector<int32_t> DeliveredContacts(const std::vector<TMailingOutcome>& outcomes) {
    std::vector<int32_t> delivered;
    for (const auto& o : outcomes)
        if (o.Failure == TMailingFailure::None) delivered.push_back(o.Recipient.ContactIndex);
    return delivered;
}

} // namespace vl
