#pragma once
// The lines the main window's fax status panel shows for each event of the fax
// server. Texts are Windows-1252 as the language file gives them: S[n] is entry
// n of the fax status table, E(code) the translated text of a result code.
// Each event gives its lines in the order they are shown; only the last stays
// visible.
#include "core/DateTime.h"
#include "fax/FaxImage.h"
#include "fax/FaxOutcome.h"
#include "fax/FaxServerMode.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vl {

class TextTables;

struct TFaxStatusSource {
    // Entry n of the fax status table (31 entries).
    std::function<std::string(int n)> S;
    // The text of a 16-bit result code.
    std::function<std::string(int16_t code)> E;
};

// S from the program's text tables and E through FaxErrorText(language, code).
TFaxStatusSource FaxStatusSourceOf(const TextTables& tables, const std::string& language);

std::vector<std::string> PortOpenCloseLines(const TFaxStatusSource& t, bool opening);
std::vector<std::string> AcceptLines(const TFaxStatusSource& t, const std::string& remoteStationID);
std::vector<std::string> FatalErrorLines(const TFaxStatusSource& t, int mode, int32_t errorCode, int32_t hangupCode);
std::vector<std::string> StatusLines(const TFaxStatusSource& t, int mode, int32_t status);
// logCode 1..7: the session's log texts; 0: serverCode 1..4 (polling started
// names the query interval in seconds through the safe formatter).
std::vector<std::string> LogLines(const TFaxStatusSource& t, int logCode, int serverCode, int32_t sendQueryInterval);
std::vector<std::string> FinishLines(const TFaxStatusSource& t, int mode, int32_t errorCode);

// A send attempt that failed and will be tried again.
struct TFaxRetry {
    int Attempt = 0;         // the attempt that failed, 1 for the first
    int Attempts = 0;        // how many the fax server makes in all
    std::string NextTryText; // when the next one is due, as shown
};
// The log line of such an attempt ("Fax log: Attempt 1 of 3 failed; ..."),
// in place of the session's "Fax failed", which is kept for the last attempt.
std::vector<std::string> RetryLogLines(const TFaxStatusSource& t, const TFaxRetry& retry);
// Its finish line: not sent yet, the result, the attempt and the next try.
std::vector<std::string> RetryFinishLines(const TFaxStatusSource& t, int32_t errorCode, const TFaxRetry& retry);
// The time of a next try as shown: the time alone on the day of now, else
// the date and the time.
std::string NextTryText(TDateTime next, TDateTime now);
// The line (UTF-8) that says a fax that came in could not be stored in folder,
// and why: the file's reason (FileErrorText) when the system's error number
// behind the failure is known (err), else the text of the failure's code
// (-101 for a full disk).
std::string NotStoredText(const TFaxStatusSource& t, const std::string& folder, int32_t failure, int err = 0);
// The text of a receive's result (Windows-1252, as E gives it): the file's
// reason (FileErrorText) for the failure that kept its fax from being stored
// when the system's error number behind it is known, else E's.
std::string ReceiveResultText(const TFaxStatusSource& t, int32_t code, int32_t notStored, int err);
// Why a received fax came in part, from what ended its call: FaxInPartOf (fax/FaxImage.h).
// The reason alone (UTF-8): "the sending machine hung up before the rest".
std::string FaxInPartReason(TFaxInPart why);
// How many pages of a fax were stored (UTF-8): "1 page of this fax was stored".
std::string FaxPagesStoredText(int pages);
// A received fax cut short after some of its pages were stored.
struct TFaxReceivedInPart {
    int Pages = 0;                        // the pages its file holds
    TFaxInPart Why = TFaxInPart::CallEnded;
    int32_t Result = 0;                   // the call's result (0: it went silent)
    std::string Folder;                   // the folder of received faxes
    int32_t NotStored = 0;                // the failure that kept the rest from being stored
    int NotStoredErrno = 0;               // the system's error number behind it (0: none)
};
// The sentence (UTF-8) that says it: the pages stored and why the call ended,
// with the folder and the file's reason when the rest could not be stored,
// with the result's text (E) when the call failed otherwise.
std::string ReceivedInPartText(const TFaxStatusSource& t, const TFaxReceivedInPart& fax);
// The notice (UTF-8) of a modem on port (as the user knows it) that failed
// its set-up: the command it refused or did not answer, else the text of the
// failure's code; and that the faxes are held until it works.
std::string ModemFailureText(const TFaxStatusSource& t, const std::string& port, const TFaxModemFailure& failure);
// Why such a modem holds a fax (UTF-8), as its notice names it: the command it
// refused or did not answer; empty when the command is not known.
std::string ModemFailureReason(const std::string& port, const TFaxModemFailure& failure);
// The line that names a received fax (S[29] + the file).
std::string ReceivedLine(const TFaxStatusSource& t, const std::string& faxFile);
// The subject of a forwarded fax: the text of a received fax (S[13]) without
// its surrounding blanks, one blank, then when it came.
std::string ForwardSubject(const TFaxStatusSource& t, const std::string& when);

// "<milliseconds since the system started>: text", the form of the panel's line.
std::string FaxStatusPanelText(const std::string& text, int64_t uptimeMs);
// Milliseconds since the system started (CLOCK_BOOTTIME).
int64_t SystemUptimeMs();

} // namespace vl
