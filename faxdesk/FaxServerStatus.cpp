/*
 * Builds the texts shown for fax server events, from the entries S and the result texts E of a
 * TFaxStatusSource that the caller passes in. No state is kept between calls, so each text depends
 * on its arguments and on those sources. Two encodings meet here: S and E give Windows-1252 while
 * UiText gives UTF-8, so a text from one side is converted before it is joined with the other.
 * Result codes are cut to their low 16 bits on the way to E.
 */
#include "faxdesk/FaxServerStatus.h"

#include "core/Language.h"
#include "core/TextCodec.h"

#include "comm/ResultCodes.h"

#include <cerrno>
#include <time.h>

namespace vl {

namespace {

// Result codes travel as their low 16 bits, as the fax layers keep them.
int16_t Low16(int32_t code) { return static_cast<int16_t>(static_cast<uint16_t>(code & 0xFFFF)); }

// The two numbers are entries of the status table, not texts. Any mode other than fsmSending takes
// the second one.
std::string Mode(const TFaxStatusSource& t, int mode, int sending, int other) {
    return t.S(mode == fsmSending ? sending : other);
}

} // namespace

// The first lambda holds tables by reference, so the tables must outlive the returned source. The
// language is copied and may go.
TFaxStatusSource FaxStatusSourceOf(const TextTables& tables, const std::string& language) {
    return {[&tables](int n) { return tables.FaxStatusText(n); },
            [language](int16_t code) { return FaxErrorText(language, code); }};
}

std::vector<std::string> PortOpenCloseLines(const TFaxStatusSource& t, bool opening) {
    return {t.S(opening ? 26 : 27)};
}

std::vector<std::string> AcceptLines(const TFaxStatusSource& t, const std::string& remoteStationID) {
    return {t.S(25) + remoteStationID};
}

// The number is printed with all its 32 bits but its text is looked up by the low 16: 65531
// (0xFFFB) prints as 65531 and reads as the text of -5.
std::vector<std::string> FatalErrorLines(const TFaxStatusSource& t, int mode, int32_t errorCode, int32_t hangupCode) {
    return {t.S(22) + Mode(t, mode, 20, 21),
            t.S(23) + std::to_string(errorCode) + ") " + t.E(Low16(errorCode)),
            t.S(24) + std::to_string(hangupCode)};
}

std::vector<std::string> StatusLines(const TFaxStatusSource& t, int mode, int32_t status) {
    return {t.S(19) + Mode(t, mode, 17, 18) + "): " + t.E(Low16(status))};
}

std::vector<std::string> LogLines(const TFaxStatusSource& t, int logCode, int serverCode, int32_t sendQueryInterval) {
    std::string text;
    if (logCode >= 1 && logCode <= 7) {
        // Log codes 1 to 7 take entries 9 to 15.
        text = t.S(8 + logCode);
    } else if (logCode == 0) {
        switch (serverCode) {
        // The text comes from a language file: only the safe formatter reads it.
        case 1: text = FormatText(t.S(5), {sendQueryInterval}); break;
        case 2: text = t.S(6); break;
        case 3: text = t.S(7); break;
        case 4: text = t.S(8); break;
        default: break;
        }
    }
    // A code that no case knows still gives one line, the bare prefix.
    return {t.S(16) + text};
}

std::vector<std::string> FinishLines(const TFaxStatusSource& t, int mode, int32_t errorCode) {
    std::string line = "Fax :" + Mode(t, mode, 28, 1);
    if (errorCode == 0)
        line += t.S(2);
    else
        line += t.S(3) + std::to_string(errorCode) + ") " + t.E(Low16(errorCode));
    return {line};
}

namespace {

// A program text (UTF-8) as a status line (Windows-1252 like the language file's texts).
std::string StatusText(ProgramText id, const std::vector<std::string>& values) {
    const std::string text = UiText(id, values);
    // A text that does not convert is shown with its UTF-8 bytes rather than dropped.
    return Utf8ToWin1252(text).value_or(text);
}

} // namespace

std::vector<std::string> RetryLogLines(const TFaxStatusSource& t, const TFaxRetry& retry) {
    return {t.S(16) + StatusText(kTxtFaxAttemptFailed, {std::to_string(retry.Attempt), std::to_string(retry.Attempts)})};
}

std::vector<std::string> RetryFinishLines(const TFaxStatusSource& t, int32_t errorCode, const TFaxRetry& retry) {
    // E's text and NextTryText are made UTF-8 first because StatusText turns the whole sentence
    // back to Windows-1252; left as they are, they would put two encodings into one string.
    return {StatusText(kTxtFaxToBeTriedAgain,
                       {Win1252ToUtf8(t.E(Low16(errorCode))), std::to_string(errorCode), std::to_string(retry.Attempt),
                        std::to_string(retry.Attempts), Win1252ToUtf8(retry.NextTryText)})};
}

std::string NextTryText(TDateTime next, TDateTime now) {
    const std::string time = TimeToStr(next);
    // Days are compared as shown, not by elapsed time: at 23:55 a try due at 00:05 gets its date
    // too, though it is ten minutes off.
    return DateToStr(next) == DateToStr(now) ? time : DateToStr(next) + " " + time;
}

std::string NotStoredText(const TFaxStatusSource& t, const std::string& folder, int32_t failure, int err) {
    // A file's reason, not the code's text: -5 reads as the port's refusal.
    return UiText(kTxtReceivedFaxNotStored, {folder, err != 0 ? FileErrorText(err) : Win1252ToUtf8(t.E(Low16(failure)))});
}

std::string ReceiveResultText(const TFaxStatusSource& t, int32_t code, int32_t notStored, int err) {
    // The errno explains the storing failure, so it may speak for the result only when both are
    // the same code. The low 16 bits decide: -101 and 65435 match. A notStored of 0 means no such
    // failure.
    if (err != 0 && notStored != 0 && Low16(code) == Low16(notStored)) {
        const std::string reason = FileErrorText(err);
        return Utf8ToWin1252(reason).value_or(reason);
    }
    return t.E(Low16(code));
}

std::string FaxInPartReason(TFaxInPart why) {
    switch (why) {
    case TFaxInPart::FarHungUp: return UiText(kTxtFaxRestFarHungUp);
    case TFaxInPart::DiskFilled: return UiText(kTxtFaxRestDiskFilled);
    case TFaxInPart::NotStored: return UiText(kTxtFaxRestNotStored);
    case TFaxInPart::PageMissing: return UiText(kTxtFaxPageMissing);
    case TFaxInPart::Interrupted: return UiText(kTxtFaxRestInterrupted);
    case TFaxInPart::PageMayBeMissing: return UiText(kTxtFaxPageMayBeMissing);
    case TFaxInPart::PortChanged: return UiText(kTxtFaxRestPortChanged);
    case TFaxInPart::PageCutShort: return UiText(kTxtFaxPageCutShort);
    case TFaxInPart::Whole:
    case TFaxInPart::CallEnded: break;
    }
    // Reached by Whole and CallEnded, and by any value without a case above.
    return UiText(kTxtFaxRestCallEnded);
}

std::string FaxPagesStoredText(int pages) {
    return pages == 1 ? UiText(kTxtFaxOnePageStored) : UiText(kTxtFaxPagesStored, {std::to_string(pages)});
}

std::string ReceivedInPartText(const TFaxStatusSource& t, const TFaxReceivedInPart& fax) {
    const std::string pages = FaxPagesStoredText(fax.Pages), reason = FaxInPartReason(fax.Why);
    // The reason picks the sentence: an ending that explains itself needs pages and reason, a
    // storing failure adds the folder and the file's reason, and the rest adds the text of the
    // call's result.
    switch (fax.Why) {
    case TFaxInPart::FarHungUp:
    case TFaxInPart::PageMissing:
    case TFaxInPart::Interrupted:
    case TFaxInPart::PageMayBeMissing:
    case TFaxInPart::PortChanged:
    case TFaxInPart::PageCutShort: return UiText(kTxtFaxInPart, {pages, reason});
    case TFaxInPart::DiskFilled:
    case TFaxInPart::NotStored:
        // A file's reason, not the code's text: -5 reads as the port's refusal.
        return UiText(kTxtFaxInPartStoredIn,
                      {pages, fax.Folder, reason,
                       fax.NotStoredErrno != 0 ? FileErrorText(fax.NotStoredErrno)
                                               : Win1252ToUtf8(t.E(Low16(fax.NotStored)))});
    case TFaxInPart::Whole:
    case TFaxInPart::CallEnded: break;
    }
    return UiText(kTxtFaxInPartWhy, {pages, reason, Win1252ToUtf8(t.E(Low16(fax.Result)))});
}

std::string ModemFailureText(const TFaxStatusSource& t, const std::string& port, const TFaxModemFailure& failure) {
    if (!failure.Command.empty())
        return UiText(failure.Unanswered ? kTxtModemSilentSetUp : kTxtModemRefusedSetUp,
                      {port, Win1252ToUtf8(failure.Command)});
    // The code counts only when no command is known.
    return UiText(kTxtModemFailedHeld, {port, Win1252ToUtf8(t.E(Low16(failure.Code)))});
}

std::string ModemFailureReason(const std::string& port, const TFaxModemFailure& failure) {
    // Unlike ModemFailureText, this checks Failing itself, so a working modem gives an empty
    // reason even if a command is still set.
    if (!failure.Failing || failure.Command.empty()) return {};
    return UiText(failure.Unanswered ? kTxtModemSilentCommand : kTxtModemRefusedCommand,
                  {port, Win1252ToUtf8(failure.Command)});
}

std::string ReceivedLine(const TFaxStatusSource& t, const std::string& faxFile) { return t.S(29) + faxFile; }

std::string ForwardSubject(const TFaxStatusSource& t, const std::string& when) {
    std::string text = t.S(13);
    const auto first = text.find_first_not_of(" \t");
    // An entry that is empty or all blanks must be caught first, since substr would throw when
    // given npos. Otherwise the length is last - first + 1: two blanks, "Fax" and one blank give
    // first 2, last 4, length 3.
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
    return text.empty() ? when : text + " " + when;
}

std::string FaxStatusPanelText(const std::string& text, int64_t uptimeMs) {
    return std::to_string(uptimeMs) + ": " + text;
}

int64_t SystemUptimeMs() {
    timespec ts{};
    // CLOCK_BOOTTIME also counts time spent suspended; the fallback, CLOCK_MONOTONIC, does not on
    // Linux. If both fail, ts stays zero and so does the result.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) clock_gettime(CLOCK_MONOTONIC, &ts);
    // The seconds are widened before the multiplication so that a narrow time_t cannot overflow.
    // 12 s and 345678901 ns give 12345.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace vl
