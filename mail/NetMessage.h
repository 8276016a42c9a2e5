#pragma once
// One outgoing mail: header fields, address lists, a plain body and its
// parts (text parts and file attachments).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/NetAddress.h"
#include "mail/NetHeaderList.h"
#include "mail/NetText.h"

namespace vl {

class ByteSink;
struct TNetMessageEncoderInfo;

enum class TNetMessageEncoding { meMIME, meUU };
enum class TNetMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };
enum class THeaderTransfer { htEightBit = 1, htIso2022JP = 2 };

class TNetMessagePart {
public:
    virtual ~TNetMessagePart() = default;
    TNetHeaderList ExtraHeaders;
    TNetHeaderList Headers;

    std::string ContentType() const { return Headers.Value("Content-Type"); }
    void SetContentType(const std::string& v) { Headers.SetValue("Content-Type", v); }
    std::string ContentTransfer() const { return Headers.Value("Content-Transfer-Encoding"); }
    void SetContentTransfer(const std::string& v) { Headers.SetValue("Content-Transfer-Encoding", v); }

protected:
    TNetMessagePart() = default;
};

class TNetMessageParts;

class TNetText final : public TNetMessagePart {
public:
    // Appends a text part to parts, with a copy of lines when given.
    static TNetText& Create(TNetMessageParts& parts, const std::vector<std::string>* lines = nullptr);
    void SetBody(const std::vector<std::string>& lines) { Body = lines; }
    std::vector<std::string> Body;
};

class TNetAttachment final : public TNetMessagePart {
public:
    static TNetAttachment& Create(TNetMessageParts& parts, const std::string& path);
    std::string StoredPath;
    std::string FileName;
    std::string ContentDisposition() const { return Headers.Value("Content-Disposition"); }
    void SetContentDisposition(const std::string& v) { Headers.SetValue("Content-Disposition", v); }
    // The file's encoded lines into the sink, with the parts' encoder.
    void EncodeTo(ByteSink& destination, const TNetMessageEncoderInfo& encoder) const;
};

class TNetMessageParts {
public:
    TNetMessageParts();
    std::size_t Count() const { return parts_.size(); }
    TNetMessagePart& Item(std::size_t i) { return *parts_.at(i); }
    const TNetMessagePart& Item(std::size_t i) const { return *parts_.at(i); }
    void Delete(std::size_t i) { parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(i)); }
    void Clear() { parts_.clear(); }
    // Removes one part by identity (a text part added for one mail).
    void Remove(const TNetMessagePart& part);

    const std::string& AttachmentEncoding() const { return attachmentEncoding_; }
    // Throws ENetException "Message encoder not found: NAME" when unknown.
    void SetAttachmentEncoding(const std::string& name);
    const TNetMessageEncoderInfo& MessageEncoderInfo() const { return *encoderInfo_; }

    void CountParts();
    std::size_t AttachmentCount = 0;
    std::size_t RelatedPartCount = 0;
    std::size_t TextPartCount = 0;

    template <class T>
    T& Append(std::unique_ptr<T> part) {
        T& ref = *part;
        parts_.push_back(std::move(part));
        return ref;
    }

private:
    std::vector<std::unique_ptr<TNetMessagePart>> parts_;
    std::string attachmentEncoding_;
    const TNetMessageEncoderInfo* encoderInfo_ = nullptr;
};

using TNetInitializeIsoEvent = std::function<void(THeaderTransfer&, char&, std::string&)>;

class TNetMessage {
public:
    TNetMessage() { Clear(); }

    TNetEMailAddressList BccList;
    std::vector<std::string> Body;
    // The charset the mail declares; its texts are transcoded into it.
    std::string CharSet;
    TNetEMailAddressList CCList;
    std::string ContentType;
    std::string ContentTransferEncoding;
    std::string ContentDisposition;
    TDateTime Date = 0;
    TNetHeaderList ExtraHeaders;
    TNetEMailAddressItem From;
    TNetHeaderList Headers;
    TNetMessageParts MessageParts;
    std::vector<std::string> NewsGroups;
    TNetInitializeIsoEvent OnInitializeISO;
    std::string Organization;
    TNetMessagePriority Priority = TNetMessagePriority::mpNormal;
    std::string Subject;
    TNetEMailAddressItem ReceiptRecipient;
    TNetEMailAddressList Recipients;
    std::string References;
    TNetEMailAddressList ReplyTo;
    TNetEMailAddressItem Sender;
    // The charset the texts above are held in: the program's stored texts
    // are Windows-1252; a caller with Unicode text sets "UTF-8".
    std::string SourceCharSet = "windows-1252";
    // The system language the header charset is chosen from; empty means
    // the process locale (LC_ALL, LC_CTYPE, LANG).
    std::string HeaderLanguage;

    TNetMessageEncoding Encoding() const { return encoding_; }
    void SetEncoding(TNetMessageEncoding e);
    const std::string& AttachmentEncoding() const { return MessageParts.AttachmentEncoding(); }
    void SetAttachmentEncoding(const std::string& n) { MessageParts.SetAttachmentEncoding(n); }
    bool UseNowForDate() const { return Date == 0; }
    void SetUseNowForDate(bool) { Date = 0; }

    void Clear() {
        ClearHeader();
        ClearBody();
    }
    void ClearHeader();
    void ClearBody();
    void NotifyInitializeISO(THeaderTransfer& transfer, char& letter, std::string& charset) const {
        if (OnInitializeISO) OnInitializeISO(transfer, letter, charset);
    }

private:
    TNetMessageEncoding encoding_ = TNetMessageEncoding::meMIME;
};

} // namespace vl
