#pragma once
// Mailing lists and the sending of one mailing: one message per member of the
// checked lists, each over its own SMTP connection, then one history record
// naming exactly the recipients that were delivered.
#include "core/PhoneBook.h"
#include "mail/NetErrors.h"
#include "mail/NetMessage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vl {

// Removes the last occurrence of contactIndex from the list's members; a
// contact that is not a member, or a list index out of range, changes nothing.
// Returns whether a member was removed.
bool RemoveMailingListMember(TPhoneBook& book, int listIndex, int32_t contactIndex);

// Appends every contact of checkedContacts (tree order) that is not yet a
// member of the list; returns how many were added.
int AddMembersToMailingList(TPhoneBook& book, int listIndex, const std::vector<int32_t>& checkedContacts);

// A picture shown in the HTML text, sent as a related part that the text
// refers to as "cid:" + ContentId.
struct TMailingPicture {
    std::string ContentId;     // without angle brackets
    std::string Path;          // the picture file (UTF-8 path)
    std::string ContentType;   // "image/png"
};

// What the compose window hands over for one mailing. Texts are UTF-8.
struct TMailingDocument {
    std::string Subject;
    std::string Html;          // pictures referenced as "cid:..."
    std::string PlainText;     // for lists whose content type is not "text/html"
    std::vector<std::string> AttachmentPaths;
    std::vector<TMailingPicture> Pictures;
    std::string CharSet;       // the declared charset; empty: none declared
    TNetMessagePriority Priority = TNetMessagePriority::mpNormal;
    bool Receipt = false;
};

// One message of the mailing: a member of a checked list.
struct TMailingRecipient {
    int ListIndex = -1;
    int32_t ContactIndex = -1;
    std::string Name;          // the contact's first name (UTF-8)
    std::string Address;       // the contact's first e-mail address, trimmed
    std::string SenderAddress; // the list's texts (UTF-8)
    std::string ReturnAddress;
    bool Html = false;
};

// Members of the checked lists in list order, then member order; a contact
// in two lists (or twice in one) comes each time. Indexes that name no
// contact are skipped.
std::vector<TMailingRecipient> MailingRecipients(const TPhoneBook& book, const std::vector<int>& checkedLists);

enum class TMailingFailure { None, NoAddress, BadAddress, Refused, Connection, Other };

struct TMailingOutcome {
    TMailingRecipient Recipient;
    TMailingFailure Failure = TMailingFailure::None;
    std::string Reason;        // the error text for a failure
    // A Connection failure: what failed, with the server, for the window to
    // word (NetErrorText); Reason is then the transport's English text.
    TNetError Net;
};

// Fills message for one recipient: the document's attachments and pictures,
// one text part, the addresses (display name and address set directly) and
// the options.
void BuildMailingMessage(TNetMessage& message, const TMailingDocument& document, const TMailingRecipient& recipient);

// Sends one message per recipient, each over its own connection. A recipient
// that fails is reported and the mailing goes on with the next. Run() may be
// called on a worker thread: it touches no book and no widget, and reports
// only through the callbacks (called on the thread that runs it).
class TMailingSender {
public:
    TMailingSender(std::vector<TMailingRecipient> recipients, TMailingDocument document, std::string smtpHost,
                   int smtpPort = 25);

    std::string MailAgent = "Kestrowind";
    int ConnectTimeoutMs = 15000;
    int ReadTimeoutMs = 60000;

    // Before recipient k (1-based) of total.
    std::function<void(int k, int total)> OnRecipientStart;
    std::function<void(const TMailingOutcome&)> OnRecipientDone;

    // Returns one outcome per recipient, in order.
    std::vector<TMailingOutcome> Run();

    // Asks a running Run() to stop before the next recipient.
    void Stop() { stop_ = true; }

private:
    TMailingOutcome SendOne(const TMailingRecipient& recipient);

    std::vector<TMailingRecipient> recipients_;
    TMailingDocument document_;
    std::string host_;
    int port_;
    std::atomic<bool> stop_{false};
};

// The contact indexes that were delivered, in the order they were served.
std::vector<int32_t> DeliveredContacts(const std::vector<TMailingOutcome>& outcomes);

} // namespace vl
