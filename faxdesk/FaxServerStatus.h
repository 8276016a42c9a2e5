#pragma once
// The lines the main window's fax status panel shows for each event of the fax
// server. Texts are Windows-1252 as the language file gives them: S[n] is entry
// n of the fax status table, E(code) the translated text of a result code.
// Each event gives its lines in the order they are shown; only the last stays
// visible.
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
