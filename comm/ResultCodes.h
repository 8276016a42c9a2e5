#pragma once
// Result codes of the serial port and fax layers and the one table that gives each
// code its message text. 0 is success, a negative code an error, a positive code a
// progress or state value. Lookups read only the low 16 bits of a code, sign ignored.
#include <array>
#include <cstdint>
#include <string>

namespace vl {

struct TelMessageNumberLookupRecord {
    int32_t code;
    const char* text;
};

inline constexpr size_t kCodeMessageCount = 892;
// Every row, in ascending order of |code|; no two rows share an absolute value.
extern const std::array<TelMessageNumberLookupRecord, kCodeMessageCount> CodeMessageTable;

// The table text for |low 16 bits of code| (cut to 255 characters), else empty.
std::string FindCodeMessage(int32_t code);
// The table text, else the system text for error number |code| (our built-in table
// of the Win32 texts the device layer can report), cleaned; else empty. Never throws.
std::string MessageForCode(int32_t code);
// Characters below 32 become blanks, then runs of blanks shrink to one.
std::string CleanSystemMessage(std::string text);
// The Win32 text of a system error number, as the system formats it; empty when
// this program does not know the number.
std::string SystemErrorText(uint32_t number);

// Codes other parts of the program name. Errors.
inline constexpr int32_t kCodeOK = 0;
inline constexpr int32_t kErrFileNotFound = -2;
inline constexpr int32_t kErrPathNotFound = -3;
inline constexpr int32_t kErrTooManyFiles = -4;
inline constexpr int32_t kErrAccessDenied = -5;
inline constexpr int32_t kErrInvalidHandle = -6;
inline constexpr int32_t kErrOutOfMemory = -8;
inline constexpr int32_t kErrReadBeyondEnd = -100;
inline constexpr int32_t kErrDiskFull = -101;
inline constexpr int32_t kErrDeviceWrite = -160;
inline constexpr int32_t kErrDeviceRead = -161;
inline constexpr int32_t kErrGeneralFailure = -162;

inline constexpr int32_t kErrBadHandle = -1001;
inline constexpr int32_t kErrBadArgument = -1002;
inline constexpr int32_t kErrGotQuitMsg = -1003;
inline constexpr int32_t kErrBufferTooBig = -1004;
inline constexpr int32_t kErrPortNotAssigned = -1005;
inline constexpr int32_t kErrInternal = -1006;
inline constexpr int32_t kErrModemNotAssigned = -1007;
inline constexpr int32_t kErrPhonebookNotAssigned = -1008;
inline constexpr int32_t kErrCannotUseWithWinSock = -1009;

inline constexpr int32_t kErrBadId = -2001;
inline constexpr int32_t kErrBaudRate = -2002;
inline constexpr int32_t kErrByteSize = -2003;
inline constexpr int32_t kErrDefault = -2004;
inline constexpr int32_t kErrHardware = -2005;
inline constexpr int32_t kErrMemory = -2006;
inline constexpr int32_t kErrCommNotOpen = -2007;
inline constexpr int32_t kErrAlreadyOpen = -2008;
inline constexpr int32_t kErrNoHandles = -2009;
inline constexpr int32_t kErrNoTimers = -2010;
inline constexpr int32_t kErrNoPortSelected = -2011;
inline constexpr int32_t kErrNotOpenedByTapi = -2012;

inline constexpr int32_t kErrNullApi = -3001;
inline constexpr int32_t kErrNotSupported = -3002;
inline constexpr int32_t kErrRegisterHandlerFailed = -3003;
inline constexpr int32_t kErrPutBlockFail = -3004;
inline constexpr int32_t kErrGetBlockFail = -3005;
inline constexpr int32_t kErrOutputBufferTooSmall = -3006;
inline constexpr int32_t kErrBufferIsEmpty = -3007;
inline constexpr int32_t kErrTracingNotEnabled = -3008;
inline constexpr int32_t kErrLoggingNotEnabled = -3009;
inline constexpr int32_t kErrBaseAddressNotSet = -3010;

inline constexpr int32_t kErrModemNotStarted = -4001;
inline constexpr int32_t kErrModemBusy = -4002;
inline constexpr int32_t kErrModemNotResponding = -4006;
inline constexpr int32_t kErrModemRejectedCommand = -4007;

inline constexpr int32_t kErrNoMoreTriggers = -5001;
inline constexpr int32_t kErrTriggerTooLong = -5002;
inline constexpr int32_t kErrBadTriggerHandle = -5003;

inline constexpr int32_t kErrCancelRequested = -6005;
inline constexpr int32_t kErrFatalTimeout = -6006;
inline constexpr int32_t kErrUnrecoverableEvent = -6007;
inline constexpr int32_t kErrTooManyErrors = -6008;
inline constexpr int32_t kErrSequenceError = -6009;
inline constexpr int32_t kErrNoFilename = -6010;
inline constexpr int32_t kErrFileRejected = -6011;
inline constexpr int32_t kErrCantWriteFile = -6012;
inline constexpr int32_t kErrAbortNoCarrier = -6014;
inline constexpr int32_t kErrProtocolAborted = -6016;

inline constexpr int32_t kErrFaxBadFormat = -8001;
inline constexpr int32_t kErrBadGraphicsFormat = -8002;
inline constexpr int32_t kErrConvertAbort = -8003;
inline constexpr int32_t kErrUnpackAbort = -8004;
inline constexpr int32_t kErrCantMakeBitmap = -8005;
inline constexpr int32_t kErrNoImageLoaded = -8050;
inline constexpr int32_t kErrNoImageBlockMarked = -8051;
inline constexpr int32_t kErrFontFileNotFound = -8052;
inline constexpr int32_t kErrInvalidPageNumber = -8053;
inline constexpr int32_t kErrBmpTooBig = -8054;
inline constexpr int32_t kErrEnhFontTooBig = -8055;
inline constexpr int32_t kErrFaxBadMachine = -8060;
inline constexpr int32_t kErrFaxBadModemResult = -8061;
inline constexpr int32_t kErrFaxTrainError = -8062;
inline constexpr int32_t kErrFaxInitError = -8063;
inline constexpr int32_t kErrFaxBusy = -8064;
inline constexpr int32_t kErrFaxVoiceCall = -8065;
inline constexpr int32_t kErrFaxDataCall = -8066;
inline constexpr int32_t kErrFaxNoDialTone = -8067;
inline constexpr int32_t kErrFaxNoCarrier = -8068;
inline constexpr int32_t kErrFaxSessionError = -8069;
inline constexpr int32_t kErrFaxPageError = -8070;
inline constexpr int32_t kErrFaxPrintDriverError = -8071;
inline constexpr int32_t kErrFaxMixedResolution = -8072;
inline constexpr int32_t kErrFaxConverterInitFail = -8073;
inline constexpr int32_t kErrFaxNoAnswer = -8074;
inline constexpr int32_t kErrAlreadyMonitored = -8075;
// This program's own result, outside the code table: a recipient whose number
// holds a "+", which is never dialled, or another character the modem cannot
// dial. Its text (language files only) holds "%1" for the number.
inline constexpr int32_t kErrFaxNumberWithPlus = -8076;
// Another of its own: the dial prefix of the settings holds a "+" (written by an
// earlier version, which took one) or another character the modem cannot
// dial, so no number is dialled with it.
inline constexpr int32_t kErrFaxDialPrefixWithPlus = -8077;
// Another of its own: a recipient whose number's dial command, with the dial
// prefix, is longer than a modem takes on one line (kMaxModemCommandLine).
// Its text holds "%1" for the number.
inline constexpr int32_t kErrFaxNumberTooLong = -8078;
// Another of its own: a page received whose data came slower than any line
// carries a page (a modem passing a byte now and then): the call was ended.
inline constexpr int32_t kErrFaxPageTooSlow = -8079;
inline constexpr int32_t kErrUnknown = -8500;

// Fax progress values.
inline constexpr int32_t kFaxInitializing = 4801;
inline constexpr int32_t kFaxDialing = 4802;
inline constexpr int32_t kFaxBusyWait = 4803;
inline constexpr int32_t kFaxSendingPage = 4804;
inline constexpr int32_t kFaxSendingEOP = 4805;
inline constexpr int32_t kFaxPageError = 4806;
inline constexpr int32_t kFaxPageOK = 4807;
inline constexpr int32_t kFaxConnecting = 4808;
inline constexpr int32_t kFaxWaiting = 4820;
inline constexpr int32_t kFaxNoConnect = 4821;
inline constexpr int32_t kFaxAnswering = 4822;
inline constexpr int32_t kFaxIncoming = 4823;
inline constexpr int32_t kFaxGettingPage = 4824;
inline constexpr int32_t kFaxGettingPageEnd = 4825;
inline constexpr int32_t kFaxGettingDocEnd = 4826;
inline constexpr int32_t kFaxGettingHangup = 4827;
inline constexpr int32_t kFaxGotHangup = 4828;
inline constexpr int32_t kFaxSwitchingModes = 4830;
inline constexpr int32_t kFaxMonitoring = 4831;
inline constexpr int32_t kFaxNotMonitoring = 4832;
inline constexpr int32_t kFaxSessionParams = 4840;
inline constexpr int32_t kFaxGotRemoteID = 4841;
inline constexpr int32_t kFaxUserAbort = 4842;
inline constexpr int32_t kFaxFinished = 4843;

// State n of the fax sender has the text of code kFaxSenderStateBase + n; likewise
// the receiver. kModemStatusNameBase + 0..7: "DCTS ", "DDSR ", "TERI ", "DDCD ",
// "CTS ", "DSR ", "RI ", "DCD ".
inline constexpr int32_t kFaxSenderStateBase = 15130;
inline constexpr int32_t kFaxReceiverStateBase = 15179;
inline constexpr int32_t kModemStatusNameBase = 15601;

} // namespace vl
