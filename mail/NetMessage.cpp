/*
 * Builds and resets the parts of an outgoing mail and ties its attachments to an encoder. The
 * Create functions hand ownership of a new part to TNetMessageParts and return a reference that
 * lasts until the part is removed or the parts are cleared.
 */
#include "mail/NetMessage.h"

#include "mail/NetBuffers.h"
#include "mail/NetEncoders.h"

namespace vl {

TNetText& TNetText::Create(TNetMessageParts& parts, const std::vector<std::string>* lines) {
    auto part = std::make_unique<TNetText>();
    if (lines) part->Body = *lines;
    return parts.Append(std::move(part));
}

TNetAttachment& TNetAttachment::Create(TNetMessageParts& parts, const std::string& path) {
    auto part = std::make_unique<TNetAttachment>();
    part->StoredPath = path;
    // "/tmp/a.pdf" gives "a.pdf"; a path without a slash is used whole.
    const std::size_t slash = path.find_last_of('/');
    part->FileName = slash == std::string::npos ? path : path.substr(slash + 1);
    return parts.Append(std::move(part));
}

void TNetAttachment::EncodeTo(ByteSink& destination, const TNetMessageEncoderInfo& encoder) const {
    encoder.EncodeFile(FileName, StoredPath, destination);
}

// Sets the encoder pointer at once, since MessageEncoderInfo dereferences it unchecked.
TNetMessageParts::TNetMessageParts() { SetAttachmentEncoding("MIME"); }

void TNetMessageParts::SetAttachmentEncoding(const std::string& name) {
    // FindEncoder throws for an unknown name before either field changes, so pointer and name stay
    // in step.
    encoderInfo_ = &FindEncoder(name);
    attachmentEncoding_ = name;
}

void TNetMessageParts::Remove(const TNetMessagePart& part) {
    for (std::size_t i = 0; i < parts_.size(); ++i)
        if (parts_[i].get() == &part) {
            // This destroys the part, so the caller's reference is dead afterwards.
            Delete(i);
            return;
        }
}

// Adding or deleting parts leaves the counters alone, so call this before reading them.
void TNetMessageParts::CountParts() {
    AttachmentCount = RelatedPartCount = TextPartCount = 0;
    for (const auto& p : parts_) {
        if (dynamic_cast<const TNetText*>(p.get())) {
            ++TextPartCount;
        } else if (dynamic_cast<const TNetAttachment*>(p.get())) {
            ++AttachmentCount;
            // A related part is counted twice: three attachments, one with a Content-ID, give 3
            // and 1.
            if (!p->ExtraHeaders.Value("Content-ID").empty()) ++RelatedPartCount;
        }
    }
}

void TNetMessage::SetEncoding(TNetMessageEncoding e) {
    // Only the MIME attachment encoder is built; UU raises here.
    MessageParts.SetAttachmentEncoding(e == TNetMessageEncoding::meUU ? "UUE" : "MIME");
    // Assigned last, so a throw above keeps the old encoding.
    encoding_ = e;
}

void TNetMessage::ClearHeader() {
    CCList.Clear();
    BccList.Clear();
    Recipients.Clear();
    ReplyTo.Clear();
    NewsGroups.clear();
    Headers.Clear();
    ExtraHeaders.Clear();
    // Zero makes UseNowForDate true.
    Date = 0;
    From = {};
    ReceiptRecipient = {};
    Sender = {};
    Organization.clear();
    References.clear();
    Subject.clear();
    ContentType.clear();
    CharSet.clear();
    ContentTransferEncoding.clear();
    ContentDisposition.clear();
    Priority = TNetMessagePriority::mpNormal;
}

void TNetMessage::ClearBody() {
    MessageParts.Clear();
    Body.clear();
}

} // namespace vl
