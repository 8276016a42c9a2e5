#pragma once
// Interface language files ("languages/<name>.lang", INI text in Windows-1252)
// and the text tables filled from them. Every lookup carries its built-in English
// text as the default, so a missing file, section or key leaves English.
//
// The windows are translated through one table per form key (FormTranslations):
// each row names a section, a key, the English default and the object (by its
// object name) and property the text goes to. The widget side lives in
// core/gui/LanguageApplier.h; this file holds the data and everything that
// needs no widget, so the key lists can be checked without a window.
#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "core/Enreg.h"
#include "core/IniFile.h"

namespace vl {

// ---- global text tables ----

enum class TextTable {
    FieldCaptions,       // 49: contact field captions ("Fields" Field1..Field49)
    LanguageMessages,    // 17: message n at index n-1 ("Message" 1..17)
    FaxStatusTexts,      // 31: fax server status texts ("FaxErrorCode" Message0..Message30)
    StatusBarTexts,      // 5: see StatusBarText
    ListCaptions,        // 2: FirstNameCaption, SurnameCaption
    CryptDialogTexts,    // 6: see CryptText
    FindDialogTexts,     // 5: see FindText
    DeleteConfirmTexts,  // 2: DeleteString, DeleteString2
    CopyAddressTexts,    // 1: CopyAddressFirstItem
    BirthdayWindowTexts, // 5: Label, Title, Col0, Col1, Col2
    CallAgeCaptions,     // 14: Date1..Date14
    FaxLogCaptions,      // 9: Message1..Message9
    FaxViewerTexts,      // 3: Message1..Message3 (printf-style, see FormatText)
    NoConnectionTexts,   // 1: NoConnectionText
    ProgramTexts,        // kProgramTextCount: section "Texts", see ProgramText
    Count
};

enum StatusBarText { kModifiedText, kContactText, kLockCaption, kUnLockCaption, kCryptedText };
enum ListCaption { kFirstNameCaption, kSurnameCaption };
enum CryptText { kFCryptCaption, kBCryptCaption, kLbCryptCaption, kFDeCryptCaption, kBDeCryptCaption, kLbDeCryptCaption };
enum FindText { kFindCaption, kFindLabel1, kFindLabel2, kFindCheckbox, kFindButton };
enum BirthdayText { kBirthdayLabel, kBirthdayTitle, kBirthdayCol0, kBirthdayCol1, kBirthdayCol2 };
enum FaxViewerText { kViewingPage, kNoFileLoaded, kViewerError };

// Messages and captions the program shows beyond the tables above: refusals of
// input, links nothing opened, damaged books, the compose window's reports. They
// are read from section "Texts" of the language file, key as in
// ProgramTextKey; "%1" to "%9" in them stand for the values UiText is given.
enum ProgramText : int {
    kTxtIconsMissing,
    kTxtIconsForeign,
    kTxtBookDamaged,
    kTxtDamagedBookQuestion,
    kTxtSaveAsButton,
    kTxtLinkFileNotOpened,
    kTxtLinkNoMailProgram,
    kTxtLinkNoBrowser,
    kTxtAddressRefused,
    kTxtNewDocumentFailed,
    kTxtCharacterRefused,
    kTxtCategoryCharacterRefused,
    kTxtCategoryLimit,
    kTxtFileNameRefused,
    kTxtDelimiterCharset,
    kTxtReplacementHoldsDelimiter,
    kTxtDelimiterLineBreak,
    kTxtSqlTableName,
    kTxtImportNoField,
    kTxtScannerNotInstalled,
    kTxtNoScanner,
    kTxtScanFormat,
    kTxtScanEmptyPage,
    kTxtScanTooLarge,
    kTxtScanNoPicture,
    kTxtCheckMailingLists,
    kTxtListsWithoutMembers,
    kTxtSendingMessage,
    kTxtHistoryNotWritten,
    kTxtMessagesNotSent,
    kTxtMailNotSentAsk,
    kTxtFaxNotSentAsk,
    kTxtTemplateNotSavedAsk,
    kTxtNoMailAddress,
    kTxtInvalidMailAddress,
    kTxtMailHostNotFound,
    kTxtMailConnectRefused,
    kTxtMailConnectTimeout,
    kTxtMailUnreachable,
    kTxtMailConnectionReset,
    kTxtMailConnectionClosed,
    kTxtMailReadTimeout,
    kTxtMailWriteTimeout,
    kTxtMailReplyTooLong,
    kTxtMailLineTooLong,
    kTxtMailNoReplyCode,
    kTxtMailSocketError,
    kTxtFaxSendingUnavailable,
    kTxtNoModemForFaxes,
    kTxtSelectPortButton,
    kTxtNoModemChosen,
    kTxtChooseModemPort,
    kTxtModemPortMissing,
    kTxtModemUnavailable,
    kTxtDialModemUnavailable,
    kTxtDialModemBusyWithFax,
    kTxtModemNotRecorded,
    kTxtFaxListsWithoutNumbers,
    kTxtCheckFaxingLists,
    kTxtFaxingListNeedsName,
    kTxtCannotOpenFile,
    kTxtFaxJobDamaged,
    kTxtFaxResultWaiting,
    kTxtFaxSentRecordWaiting,
    kTxtFaxResultRecordWaiting,
    kTxtFaxJobNotOwn,
    kTxtFaxSentRecordInMemory,
    kTxtFaxResultRecordInMemory,
    kTxtFileSystemReadOnly,
    kTxtFaxJobWaitsForRoom,
    kTxtFaxNumberNoPlus,
    kTxtFaxNumberWithPlus,
    kTxtDialPrefixNoPlus,
    kTxtFaxNumberNotOne,
    kTxtFaxNumberOddDigit,
    kTxtFaxNumberSignTouching,
    kTxtHeldFaxNotDialled,
    kTxtHeldFaxTriedBefore,
    kTxtFaxCallFailedFrom,
    kTxtFaxCallFailed,
    kTxtFaxNumberTooLong,
    kTxtFaxNumberTextTooLong,
    kTxtFaxNumberLongerThanJob,
    kTxtDialPrefixTooLong,
    kTxtReceivedFaxNotStored,
    kTxtFaxOnePageStored,
    kTxtFaxPagesStored,
    kTxtFaxRestFarHungUp,
    kTxtFaxRestDiskFilled,
    kTxtFaxRestNotStored,
    kTxtFaxRestCallEnded,
    kTxtFaxPageMissing,
    kTxtFaxPageMayBeMissing,
    kTxtFaxPageCutShort,
    kTxtFaxInPart,
    kTxtFaxInPartWhy,
    kTxtFaxInPartStoredIn,
    kTxtFaxPagesInPart,
    kTxtFaxCameInPart,
    kTxtFaxViewedInPart,
    kTxtFaxHistoryEntry,
    kTxtFaxAttemptFailed,
    kTxtFaxToBeTriedAgain,
    kTxtAnsweringWaitsForPort,
    kTxtFaxesHeldForDialPrefix,
    kTxtLoadingBook,
    kTxtSavingBook,
    kTxtClosingBook,
    kTxtFillingContactList,
    kTxtSearchingContacts,
    kTxtClosingUnnamedBook,
    kTxtNoPrinter,
    kTxtFaxNotPrinted,
    kTxtFaxDocumentNotEnded,
    kTxtDelimiterQuote,
    kTxtImportReplaced,
    kTxtImportTooManyLines,
    kTxtImportTooManyValues,
    kTxtImportNulByte,
    kTxtImportTooLarge,
    kTxtImportQuotedTooLong,
    kTxtImportFileTooLarge,
    kTxtImportShownRows,
    kTxtImportShownRowsOfMore,
    kTxtImportFileChanged,
    kTxtFaxSentRecordUntilReboot,
    kTxtFaxResultsListUnreadable,
    kTxtFaxJobInUse,
    kTxtHeldFaxSent,
    kTxtHeldFaxSentInMemory,
    kTxtHeldResultWaiting,
    kTxtSendNowFaxSent,
    kTxtSendNowResultWaiting,
    kTxtHeldFaxNotShown,
    kTxtSendNowJobNotWritable,
    kTxtFaxLogLinesWait,
    kTxtFaxRestInterrupted,
    kTxtReceivedRecordWaits,
    kTxtReceivedRecordLost,
    kTxtJobFolderNotUsable,
    kTxtAnsweringGoesOn,
    kTxtHeldFaxSentUntilReboot,
    kTxtFilePermissionDenied,
    kTxtDiskFull,
    kTxtDiskQuotaExceeded,
    kTxtInputOutputError,
    kTxtFileNotFound,
    kTxtTooManyOpenFiles,
    kTxtOutOfMemory,
    kTxtFaxSentRecordUntilLogout,
    kTxtHeldFaxSentUntilLogout,
    kTxtFaxResultWaitingInMemory,
    kTxtHeldResultWaitingInMemory,
    kTxtHeldFaxStopped,
    kTxtSendNowFaxStopped,
    kTxtStopFaxSent,
    kTxtHeldFaxStoppedInMemory,
    kTxtHeldFaxStoppedUntilLogout,
    kTxtHeldFaxStoppedUntilReboot,
    kTxtFaxFileNotWritten,
    kTxtFaxFileNotRead,
    kTxtFaxDocumentFolderRefused,
    kTxtFaxPageNotExported,
    kTxtFaxJobsNotWritten,
    kTxtModemRefusedSetUp,
    kTxtModemSilentSetUp,
    kTxtModemFailedHeld,
    kTxtAnsweringWaitsForModem,
    kTxtModemRefusedCommand,
    kTxtModemSilentCommand,
    kTxtFaxPagesNotInFile,
    kTxtFaxRestPortChanged,
    kProgramTextCount
};

// The key of a program text in section "Texts" ("LinkNoBrowser").
const char* ProgramTextKey(ProgramText id);

// A program text in the interface language, as UTF-8, with "%1" to "%9" replaced
// by the values given (in one pass: a value holding "%2" stays as it is); "%%" is
// a percent sign, "\n" a line break, and a placeholder without a value is left
// as it stands.
std::string UiText(ProgramText id, const std::vector<std::string>& values = {});

// What a system error (an errno) met on a file or folder means, in the
// interface language, as UTF-8: the program's own text for those a user meets
// and can act on (no permission, a read-only file system, a full disk, a
// quota exceeded, an input/output error, a name not found) and for those the
// fax queue waits out (too many open files, out of memory), the system's
// text (strerror) for the rest. Every window and the status line word such
// errors through it.
std::string FileErrorText(int err);

// kFieldCaptionCount (49) comes with the contact record.
constexpr int kLanguageMessageCount = 17;
constexpr int kFaxStatusTextCount = 31;

// The translated texts other code shows later. A fresh object holds the
// program's English texts, so nothing is empty before (or without) a language file.
class TextTables {
public:
    TextTables();
    std::vector<std::string>& operator[](TextTable t) { return tables_[static_cast<size_t>(t)]; }
    const std::vector<std::string>& operator[](TextTable t) const { return tables_[static_cast<size_t>(t)]; }

    // Entry i of a table; an empty text for an index outside it.
    const std::string& Text(TextTable t, int i) const;
    const std::string& FieldCaption(int i) const { return Text(TextTable::FieldCaptions, i); }
    const std::string& Message(int n) const { return Text(TextTable::LanguageMessages, n - 1); }  // n = 1..17
    const std::string& FaxStatusText(int i) const { return Text(TextTable::FaxStatusTexts, i); }
    const std::string& ModifiedText() const { return Text(TextTable::StatusBarTexts, kModifiedText); }
    const std::string& ContactText() const { return Text(TextTable::StatusBarTexts, kContactText); }
    const std::string& LockCaption() const { return Text(TextTable::StatusBarTexts, kLockCaption); }
    const std::string& UnLockCaption() const { return Text(TextTable::StatusBarTexts, kUnLockCaption); }
    const std::string& CryptedText() const { return Text(TextTable::StatusBarTexts, kCryptedText); }
    const std::string& FirstNameCaption() const { return Text(TextTable::ListCaptions, kFirstNameCaption); }
    const std::string& SurnameCaption() const { return Text(TextTable::ListCaptions, kSurnameCaption); }
    const std::string& CryptDialogText(CryptText i) const { return Text(TextTable::CryptDialogTexts, i); }
    const std::string& FindDialogText(FindText i) const { return Text(TextTable::FindDialogTexts, i); }
    const std::string& DeleteConfirmText(int i) const { return Text(TextTable::DeleteConfirmTexts, i); }
    const std::string& CopyAddressFirstItem() const { return Text(TextTable::CopyAddressTexts, 0); }
    const std::string& BirthdayWindowText(BirthdayText i) const { return Text(TextTable::BirthdayWindowTexts, i); }
    const std::string& CallAgeCaption(int i) const { return Text(TextTable::CallAgeCaptions, i); }
    const std::string& FaxLogCaption(int i) const { return Text(TextTable::FaxLogCaptions, i); }
    const std::string& FaxViewerText(FaxViewerText i) const { return Text(TextTable::FaxViewerTexts, i); }
    // The viewer captions by their own names (format them with FormatText).
    const std::string& ViewingPageCaption() const { return FaxViewerText(kViewingPage); }
    const std::string& NoFileLoadedCaption() const { return FaxViewerText(kNoFileLoaded); }
    const std::string& ViewerErrorCaption() const { return FaxViewerText(kViewerError); }
    const std::string& NoConnectionText() const { return Text(TextTable::NoConnectionTexts, 0); }
    const std::string& ProgramTextOf(ProgramText id) const { return Text(TextTable::ProgramTexts, id); }

private:
    std::array<std::vector<std::string>, static_cast<size_t>(TextTable::Count)> tables_;
};

// The program's tables (user-interface thread only).
TextTables& Texts();

// ---- the lookup tables ----

enum class TextTarget {
    Caption,        // the object's caption: text, title, tab text, window title of a toolbar
    Hint,           // the object's tool tip
    WindowCaption,  // the translated window's own title
    Column,         // title of column Index of a list or tree view (or a header section)
    Item,           // string Index of a combo box, list widget or radio group
    TreeItem,       // item Index of a tree, counted over the whole tree in display order
    Category,       // entry Index of a category list, only while the book has no category file
    Table,          // entry Index of the text table Table
    // Rows without a lookup:
    CopyCaption,    // the object takes the current caption of Source
    FieldCaption,   // the object's caption := FieldCaptions entry Index
    FixedCaption,   // the object's caption := Default
    RecentFileMax,  // the number box takes the recent-file list's maximum
};

struct TextLookup {
    TextTarget Target = TextTarget::Caption;
    std::string Section;
    std::string Key;
    std::string Default;   // the English text (the fixed text of FixedCaption)
    std::string Object;    // object name; empty for WindowCaption and Table
    std::string Parent;    // when set, Object is searched inside this object only
    int Index = 0;
    TextTable Table = TextTable::Count;
    std::string Source;    // CopyCaption: the object whose caption is copied
    bool HasLookup() const {
        return Target != TextTarget::CopyCaption && Target != TextTarget::FieldCaption &&
               Target != TextTarget::FixedCaption && Target != TextTarget::RecentFileMax;
    }
};

struct FormTranslation {
    std::string FormKey;
    std::vector<TextLookup> Lookups;  // in the order they are read
};

// Every form key with its rows, in the order the applier compares them.
const std::vector<FormTranslation>& FormTranslations();

// The block of a form key (exact comparison, letter case counts), or nullptr.
const FormTranslation* FindFormTranslation(const std::string& formKey);

// The rows read on every application whatever the form key: "Message" 1..17,
// then "Birthday" Label, Title, Col0, Col1, Col2.
const std::vector<TextLookup>& CommonLookups();

// Every (section, key) the program ever reads from a language file, with the
// English text to ship for it (the first default given for the key).
struct LanguageKey {
    std::string Section;
    std::string Key;
    std::string EnglishText;
};
std::vector<LanguageKey> AllLanguageKeys();

// ---- applying ----

// Receives the text of each row that goes to a window (everything except the
// Table rows, which go to the text tables). Text is Windows-1252.
using TextSink = std::function<void(const TextLookup& row, const std::string& text)>;

// Runs the block of formKey (when one matches) and then the common rows, against
// an open language file: reads each row's text and stores table rows in tables,
// hands the others to sink in order. Category rows are skipped when
// hasCategoryFile is true. Returns whether a block matched.
bool TranslateForm(const IniFile& language, const std::string& formKey, TextTables& tables,
                   const TextSink& sink, bool hasCategoryFile);

// Whether the phone book has its own category file (the book's path less its
// four-character extension, plus ".cat"); false with no book open.
bool CategoryFileExists(const std::string& phoneBookFileName);

// Where language messages are shown (message 10 for a missing language file).
// The default sink writes to standard error; the windows install a message box.
using MessageSink = std::function<void(const std::string& win1252Text)>;
void SetLanguageMessageSink(MessageSink sink);
void ShowLanguageMessage(int n);

// The text of a fax result code from section "FaxErrorCode", key = decimal
// absolute value of the 16-bit code, default "Undefined message". When the
// language file is missing, message 10 is shown and returned.
std::string FaxErrorText(const std::string& language, int16_t code);
// A result text shown for one recipient, with "%1" (in the text of a result
// that names the fax number) replaced by the number.
std::string WithFaxNumber(std::string resultText, const std::string& faxNumber);

// One text of the language file (Windows-1252), def when the file, section or
// key is missing. Shows no message.
std::string LanguageText(const std::string& language, const std::string& section, const std::string& key,
                         const std::string& def);

// Where a setting is in the Preferences window, as the window's captions read
// in the language (UTF-8): its title, then the captions of the rows keyed
// keys (its page, its field), joined by ", ", trailing colons dropped:
// PreferencesPlace("English", {"FPreferences.TVMailFax",
// "FPreferences.MailFax.Dialprefix"}) is "Preferences, Mail and fax, Dial prefix".
std::string PreferencesPlace(const std::string& language, const std::vector<std::string>& keys);

// The names of the eight default categories in a language ("Categories" Cat1 to
// Cat8), English for what the file lacks.
std::vector<std::string> DefaultCategoryNames(const std::string& language);

// ---- formatting ----

// printf-like formatting of texts that come from language files: %s and %d
// (also %u, %x, %X, %c, with optional flags "-0" and a width) take the next
// argument, whatever its type; "%%" is a percent sign. A conversion past the
// last argument, an unknown conversion or a width over 255 is copied as it
// stands, so a translated text can never read past what the caller passed.
class FormatArg {
public:
    template <std::integral T>
    FormatArg(T value) : value_(static_cast<int64_t>(value)) {}
    FormatArg(std::string value) : value_(std::move(value)) {}
    FormatArg(const char* value) : value_(std::string(value ? value : "")) {}
    const std::variant<int64_t, std::string>& Value() const { return value_; }

private:
    std::variant<int64_t, std::string> value_;
};
std::string FormatText(const std::string& format, std::initializer_list<FormatArg> args);
std::string FormatText(const std::string& format, const std::vector<FormatArg>& args);

} // namespace vl
