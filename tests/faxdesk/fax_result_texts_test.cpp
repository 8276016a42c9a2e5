// The language files shipped with the program name every result, progress and
// log code the fax engine reports, success included: walked from the engine's
// own code tables, each code has a text in both files, and the lines the fax
// windows build from them never read "Undefined message".
#include "comm/ResultCodes.h"
#include "core/DialCharacters.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ProgramFolder.h"
#include "fax/FaxServerMode.h"
#include "fax/FaxSession.h"
#include "core/DateTime.h"
#include "core/StoredData.h"
#include "faxdesk/FaxLogText.h"
#include "faxdesk/FaxLogs.h"
#include "faxdesk/FaxServerStatus.h"
#include "faxdesk/FaxesManagerModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace vl;

namespace {

const char* const kShippedLanguages[] = {"English", "French"};

// Groups of the code table that no part of the fax engine or its serial port
// reports: packet matching, the INI database, state machines, fax printer
// installation, short messages and mobile phones, telephony and sockets.
bool NeverReported(int32_t code) {
    const int32_t m = std::abs(code);
    return (m >= 5500 && m < 5600) || (m >= 7000 && m < 8000) || (m >= 8080 && m < 8100) ||
           (m >= 8100 && m < 8500) || m >= 9000;
}

// Every code a fax result, a fax status or a serial port failure can carry:
// success, the error rows of the code table, the fax progress rows and the
// system error numbers the device layer passes on.
std::set<int32_t> ReportedMagnitudes() {
    std::set<int32_t> codes;
    for (const TelMessageNumberLookupRecord& row : CodeMessageTable) {
        const bool error = row.code <= 0;
        const bool progress = row.code >= kFaxInitializing && row.code <= kFaxFinished;
        if ((error || progress) && !NeverReported(row.code)) codes.insert(std::abs(row.code));
    }
    for (uint32_t n = 1; n < 20000; ++n)
        if (!SystemErrorText(n).empty()) codes.insert(static_cast<int32_t>(n));
    return codes;
}

TEST(ShippedFaxTextsTest, EveryReportedCodeHasATextInEachShippedLanguage) {
    const std::set<int32_t> codes = ReportedMagnitudes();
    // The walk found the groups the fax windows show.
    for (int32_t c : {0, 2, 5, 2001, 2011, 4801, 4804, 4843, 6005, 8050, 8064, 8074})
        EXPECT_TRUE(codes.count(c)) << c;
    for (const char* language : kShippedLanguages) {
        const IniFile file(std::string(VL_SOURCE_DIR) + "/languages/" + language + ".lang");
        for (int32_t code : codes) {
            const std::string text = file.ReadString("FaxErrorCode", std::to_string(code), "");
            EXPECT_FALSE(text.empty()) << language << " has no text for code " << code;
        }
        // The status and log lines' own texts, the session's log codes among them.
        for (int n = 0; n < kFaxStatusTextCount; ++n)
            EXPECT_FALSE(file.ReadString("FaxErrorCode", "Message" + std::to_string(n), "").empty())
                << language << " Message" << n;
    }
}

TEST(ShippedFaxTextsTest, TheFaxWindowsLinesNeverReadUndefinedMessage) {
    SetProgramFolder(VL_SOURCE_DIR);
    std::vector<std::string> lines;
    for (const char* language : kShippedLanguages) {
        TFaxStatusSource t;
        t.S = [](int n) { return "S" + std::to_string(n); };
        t.E = [language](int16_t code) { return FaxErrorText(language, code); };
        // A fax that went through, and the statuses of a send and a receive.
        for (const std::string& line : FinishLines(t, fsmSending, 0)) lines.push_back(line);
        EXPECT_EQ(FaxErrorText(language, 0), "OK");
        for (int32_t status = kFaxInitializing; status <= kFaxFinished; ++status) {
            if (FindCodeMessage(status).empty()) continue;
            for (int mode : {fsmSending, fsmReceiving})
                for (const std::string& line : StatusLines(t, mode, status)) lines.push_back(line);
        }
        for (int32_t code : {kErrFaxBusy, kErrFaxNoAnswer, kErrNoPortSelected, kErrBadId, kErrAccessDenied})
            for (const std::string& line : FatalErrorLines(t, fsmSending, code, 0)) lines.push_back(line);
        // Still the default for a code no file names.
        EXPECT_EQ(FaxErrorText(language, 12345), "Undefined message");
    }
    for (const std::string& line : lines) EXPECT_EQ(line.find("Undefined message"), std::string::npos) << line;
}

// A recipient whose number holds a "+" ends with the program's own result; its
// text in each shipped language says to write the international access prefix
// and names the number wherever a record's result is shown: the Errors page and
// the fax log window.
TEST(ShippedFaxTextsTest, TheResultOfANumberWithAPlusNamesTheNumber) {
    SetProgramFolder(VL_SOURCE_DIR);
    const std::string number = "+49 (30) 123-4567";
    const auto code = static_cast<int16_t>(kErrFaxNumberWithPlus);
    for (const char* language : kShippedLanguages) {
        SCOPED_TRACE(language);
        const std::string text = FaxErrorText(language, code);
        EXPECT_NE(text, "Undefined message");
        EXPECT_NE(text.find("%1"), std::string::npos) << text;
        EXPECT_NE(text.find("00"), std::string::npos) << text;

        TFaxLog record;
        record.FaxNumber = number;
        record.Result = code;
        TFaxManagerTexts texts{[language](int16_t c) { return FaxErrorText(language, c); },
                               [](TDateTime) { return std::string(); }, [](TDateTime) { return std::string(); }};
        const auto rows = SentPageRows({record}, true, texts);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].Cells[6], WithFaxNumber(text, number));
        EXPECT_NE(rows[0].Cells[6].find(number), std::string::npos) << rows[0].Cells[6];
        EXPECT_EQ(rows[0].Cells[6].find("%1"), std::string::npos) << rows[0].Cells[6];

        std::string report;
        for (const std::string& field : {std::string("Clients"), number, std::string("Di"), std::string("/b/F.fxi"),
                                         std::string(), std::string()})
            AppendStoredText(report, field);
        AppendInt32(report, 1);
        AppendStoredDateTime(report, 46370);
        AppendInt32(report, kErrFaxNumberWithPlus);
        TFaxLogTextSource source;
        source.Captions = std::vector<std::string>(9, "");
        source.ResultText = texts.ResultText;
        source.DateTimeText = [](TDateTime) { return std::string(); };
        const auto lines = BuildFaxLogLines(report, source);
        EXPECT_NE(std::find(lines.begin(), lines.end(), WithFaxNumber(text, number)), lines.end());
    }
}

// A number too long for a modem to dial whole has a text of its own in each
// shipped language, which names the number and what does not fit: its dial
// characters with the dial prefix's, past the longest one dialled, on the
// dial command's line.
TEST(ShippedFaxTextsTest, TheResultOfANumberTooLongNamesTheNumberAndTheLimit) {
    SetProgramFolder(VL_SOURCE_DIR);
    for (const char* language : kShippedLanguages) {
        SCOPED_TRACE(language);
        const std::string text = FaxErrorText(language, static_cast<int16_t>(kErrFaxNumberTooLong));
        EXPECT_NE(text, "Undefined message");
        EXPECT_NE(text.find("%1"), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(kMaxDialCharacters)), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(kMaxModemCommandLine)), std::string::npos) << text;
        EXPECT_NE(text.find("ATDT"), std::string::npos) << text;
        EXPECT_NE(text, FaxErrorText(language, static_cast<int16_t>(kErrFaxNumberWithPlus)));
    }
}

// A dial prefix that holds a "+" has a text of its own in each shipped language,
// which names no number (the number is not at fault) and says what to write.
TEST(ShippedFaxTextsTest, TheResultOfADialPrefixWithAPlusSaysWhatToWrite) {
    SetProgramFolder(VL_SOURCE_DIR);
    for (const char* language : kShippedLanguages) {
        SCOPED_TRACE(language);
        const std::string text = FaxErrorText(language, static_cast<int16_t>(kErrFaxDialPrefixWithPlus));
        EXPECT_NE(text, "Undefined message");
        EXPECT_EQ(text.find("%1"), std::string::npos) << text;
        EXPECT_NE(text.find("00"), std::string::npos) << text;
        EXPECT_NE(text, FaxErrorText(language, static_cast<int16_t>(kErrFaxNumberWithPlus)));
    }
}

// A received page whose data came too slowly, ended by the receiver, has a
// text of its own in each shipped language: neither a time-out's nor a page
// failure's, and written in each language.
TEST(ShippedFaxTextsTest, APageThatCameTooSlowlyHasATextOfItsOwn) {
    SetProgramFolder(VL_SOURCE_DIR);
    std::set<std::string> texts;
    for (const char* language : kShippedLanguages) {
        SCOPED_TRACE(language);
        const std::string text = FaxErrorText(language, static_cast<int16_t>(kErrFaxPageTooSlow));
        EXPECT_NE(text, "Undefined message");
        EXPECT_NE(text, FaxErrorText(language, static_cast<int16_t>(kErrFatalTimeout)));
        EXPECT_NE(text, FaxErrorText(language, static_cast<int16_t>(kErrFaxPageError)));
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(kShippedLanguages));
}

} // namespace
