/*
 * Logs a received fax once, then turns it into a PNG and mails it. The log step holds the
 * received-fax lock over both its search for an existing record and the append, so no other holder
 * of that lock can add the same fax in between. The forward step builds the picture first, adds
 * what it got to a MIME message, and sends that over one SMTP connection. Failures end up as
 * fields of the returned outcome, with the picture's error kept apart from the mail's.
 */
#include "faxdesk/FaxForward.h"

#include "core/Errors.h"
#include "core/FileIO.h"
#include "faxdesk/FaxLogs.h"
#include "fax/FaxImage.h"
#include "fax/TelFaxConverter.h"
#include "mail/NetAddress.h"
#include "mail/NetErrors.h"
#include "mail/NetMessage.h"
#include "mail/NetSMTP.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <exception>
#include <filesystem>
#include <mutex>

#include <sys/stat.h>

namespace vl {

namespace {

// Each byte below 0x20 becomes one blank, so a reply ending in CR LF gains two blanks and the
// length stays the same. The cast to unsigned matters: with a signed char, Windows-1252 letters
// from 0x80 up would compare as negative and be blanked too.
std::string TrimControls(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return text;
}

} // namespace

void RecordReceivedFax(const std::string& bookFileName, const std::string& sender, const std::string& faxFile,
                       TDateTime receivedAt) {
    const std::string logFile = ReceivedFaxLogFileName(bookFileName);
    // AppendReceivedFaxLog takes this same lock again further down, which works only because it is
    // a recursive mutex.
    const std::lock_guard lock(ReceivedFaxLogLock());
    // Listed already by the start's look for faxes no record lists (it ran
    // between the fax's close and this): its file says it is recorded and a
    // record names it. A new fax under an old record's name says it is not.
    FaxFileHeader header;
    struct stat file {};
    if (ReadFaxFileHeader(faxFile, header, TFaxFileOwner::User) == 0 && header.Unrecorded == 0 &&
        ::stat(faxFile.c_str(), &file) == 0) {
        // The names are compared first, so only records of the same name cost a stat. Device and
        // inode then decide, which also matches one file reached through two differently spelled
        // paths.
        const std::string name = std::filesystem::path(faxFile).filename().string();
        for (const TFaxLogRecu& r : ReadReceivedFaxLog(logFile)) {
            const std::string listed = LocalPathOf(r.FaxFile);
            struct stat other {};
            if (std::filesystem::path(listed).filename().string() == name && ::stat(listed.c_str(), &other) == 0 &&
                other.st_dev == file.st_dev && other.st_ino == file.st_ino)
                return;
        }
    }
    AppendReceivedFaxLog(logFile, {sender, StoredPathOf(faxFile), receivedAt});
}

std::string WriteFaxPicture(const std::string& faxFile, const std::string& pngFile) {
    try {
        TTelFaxUnpacker unpacker;
        unpacker.SetAutoScaleMode(asDoubleHeight);
        unpacker.SetInFileName(faxFile);
        const QImage picture = unpacker.UnpackFileToBitmap();
        if (picture.isNull()) return "The fax has no page";
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(picture)) return writer.errorString().toStdString();
        // The PNG is encoded in memory first, so a failed encoding leaves a picture already at
        // pngFile untouched.
        WriteFileAtomically(pngFile, std::string_view(png.constData(), static_cast<size_t>(png.size())));
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

TFaxForwardOutcome ForwardReceivedFax(const TFaxForwardRequest& request) {
    TFaxForwardOutcome outcome;
    TNetMessage message;
    message.SetEncoding(TNetMessageEncoding::meMIME);
    message.SourceCharSet = "windows-1252";

    // A failed picture doesn't stop the mail: the message then goes out with the text part alone
    // and PictureError says why.
    outcome.PictureError = WriteFaxPicture(request.FaxFile, request.PictureFile);
    if (outcome.PictureError.empty()) {
        TNetAttachment& part = TNetAttachment::Create(message.MessageParts, request.PictureFile);
        part.SetContentType("image/png");
        outcome.PictureAttached = true;
    }
    TNetText& text = TNetText::Create(message.MessageParts);
    text.SetBody({request.BodyLine});
    text.SetContentType("text/plain");

    TNetSMTP smtp;
    if (!request.MailAgent.empty()) smtp.MailAgent = request.MailAgent;
    smtp.Host = request.SmtpHost;
    smtp.Port = request.SmtpPort;
    smtp.ReadTimeout = request.ReadTimeoutMs;
    try {
        message.CharSet = "ISO-8859-1";
        message.ContentType = "multipart/mixed";
        message.Recipients.SetAddressText(request.ForwardEMail);
        if (!request.SenderAddress.empty()) message.From.SetText(request.SenderAddress);
        message.Subject = request.Subject;
        message.Priority = TNetMessagePriority::mpNormal;
        // Thrown before Connect, so an empty recipient list ends as an Address failure without
        // contacting the server.
        if (message.Recipients.Count() == 0) throw ENetInvalidAddress("No forward address");
        smtp.Connect(request.ConnectTimeoutMs);
        smtp.Send(message);
        outcome.Sent = true;
    } catch (const ENetProtocolReplyError& e) {
        if (e.Error.Kind == TNetErrorKind::Other) {
            outcome.Failure = TFaxForwardFailure::Refused;
            outcome.Reason = std::to_string(e.ReplyCode) + " " + e.what();
        } else {  // no reply at all, rather than a refusal
            outcome.Failure = TFaxForwardFailure::Socket;
            outcome.Reason = e.what();
            outcome.Net = e.Error;
        }
    } catch (const ENetEmailParseError& e) {
        outcome.Failure = TFaxForwardFailure::Address;
        outcome.Reason = e.what();
    } catch (const ENetInvalidAddress& e) {
        outcome.Failure = TFaxForwardFailure::Address;
        outcome.Reason = e.what();
    } catch (const ENetException& e) {
        outcome.Failure = TFaxForwardFailure::Socket;
        outcome.Reason = e.what();
        // The two general handlers stand last because handlers are tried in order; placed earlier
        // they could take errors that the ones above sort more finely.
        outcome.Net = e.Error;
    } catch (const std::exception& e) {
        outcome.Failure = TFaxForwardFailure::Other;
        outcome.Reason = e.what();
    }
    // Runs after a failure as well as after a send. An error here is dropped, so a mail already
    // sent stays reported as sent.
    try {
        smtp.Disconnect();
    } catch (const std::exception&) {
    }
    // Set after the handlers, since two of them assign the whole of outcome.Net and would
    // overwrite the server's name and port.
    outcome.Net.Host = request.SmtpHost;
    outcome.Net.Port = request.SmtpPort;
    outcome.Reason = TrimControls(outcome.Reason);
    return outcome;
}

} // namespace vl
