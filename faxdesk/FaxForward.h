#pragma once
// A received fax: its record in the received-fax log, and its forward by mail
// as one PNG picture holding every page ("multipart/mixed": the picture and a
// "text/plain" line, character set ISO-8859-1).
//
// The record is written before the forward is tried, and nothing the forward
// meets (no picture, no server, a refusal) escapes it: a received fax is
// always logged and the fax server's polling never stops on a mail error.
#include "core/DateTime.h"
#include "mail/NetErrors.h"

#include <string>

namespace vl {

// Appends one record (sender, fax file, date-time) to the book's received-fax
// log. Throws EInOutError.
void RecordReceivedFax(const std::string& bookFileName, const std::string& sender, const std::string& faxFile,
                       TDateTime receivedAt);

// Every page of faxFile one under another (double height for standard
// resolution), saved as a 1-bit PNG at pngFile (an existing file is replaced
// whole). Returns an empty text, or the reason it failed.
std::string WriteFaxPicture(const std::string& faxFile, const std::string& pngFile);

struct TFaxForwardRequest {
    std::string FaxFile;        // the received fax
    std::string PictureFile;    // where "picture.png" goes
    std::string ForwardEMail;   // the recipients, an address list
    std::string SenderAddress;  // MAIL FROM / From; empty: the null sender
    std::string Subject;        // Windows-1252
    std::string BodyLine;       // Windows-1252, the one line of the text part
    std::string SmtpHost;
    int SmtpPort = 25;
    int ConnectTimeoutMs = 15000;
    int ReadTimeoutMs = 60000;
    std::string MailAgent;
};

enum class TFaxForwardFailure { None, Socket, Refused, Address, Other };

struct TFaxForwardOutcome {
    bool PictureAttached = false;
    std::string PictureError;   // why the picture is missing
    bool Sent = false;
    TFaxForwardFailure Failure = TFaxForwardFailure::None;
    std::string Reason;         // the error text of a failure
    // A Socket failure: what failed, with the server, for the window to word
    // (NetErrorText).
    TNetError Net;
};

// Makes the picture, builds the message and sends it over one connection.
// Touches no widget and no shared state, so it may run on a worker thread.
TFaxForwardOutcome ForwardReceivedFax(const TFaxForwardRequest& request);

} // namespace vl
