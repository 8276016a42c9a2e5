#pragma once
// The fax sender: a state machine that runs as a procedure trigger handler of
// the port's dispatcher and sends one session's entries (number, fax image
// file, optional cover) through a Class 1, Class 2 or Class 2.0 fax modem, its
// record and its preparation. It asks the component for every entry
// (FaxMsgNextFile) and reports through the session's notifications.
//
// A cancel from the component's thread (FaxMsgCancel) is only recorded; the
// dispatcher thread acts on it at its next step, so a cancel never runs in the
// middle of a step.
#include "comm/LineReader.h"
#include "core/FaxFont.h"
#include "fax/FaxConverter.h"
#include "fax/FaxFraming.h"
#include "fax/FaxSession.h"
#include "fax/FaxSessionFiles.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

enum TFaxSenderState : uint8_t {
    tfNone, tfGetEntry, tfInit, tf1Init1, tf2Init1, tf2Init1A, tf2Init1B, tf2Init2, tf2Init3, tfDial,
    tfRetryWait, tf1Connect, tf1SendTSI, tf1TSIRespns, tf1DCSRspns, tf1TrainStrt, tf1TrainFnsh, tf1WaitCFR,
    tf1WaitPgCn, tf2Connect, tf2GetParams, tfWaitXon, tfWaitFrHead, tfSndPgeHdr, tfOpenCover, tfSendCover,
    tfPrepPage, tfSendPage, tfDrainPage, tf1PageEnd, tf1PrepEOP, tf1SendEOP, tf1WaitMPS, tf1WaitEOP,
    tf1WaitMCF, tf1SendDCN, tf1Hangup, tf1WaitHngp, tf2SendEOP, tf2WaitFPTS, tf2WaitFET, tf2WaitPgOK,
    tf2SndNwPrm, tf2NextPage, tf20ChckPg, tfClose, tfCompleteOK, tfAbort, tfDone
};

// The states by name, for the dispatch log (one name a state, in order).
inline constexpr std::array<std::string_view, size_t(tfDone) + 1> kFaxSenderStateNames{
    "tfNone", "tfGetEntry", "tfInit", "tf1Init1", "tf2Init1", "tf2Init1A", "tf2Init1B", "tf2Init2", "tf2Init3",
    "tfDial", "tfRetryWait", "tf1Connect", "tf1SendTSI", "tf1TSIRespns", "tf1DCSRspns", "tf1TrainStrt",
    "tf1TrainFnsh", "tf1WaitCFR", "tf1WaitPgCn", "tf2Connect", "tf2GetParams", "tfWaitXon", "tfWaitFrHead",
    "tfSndPgeHdr", "tfOpenCover", "tfSendCover", "tfPrepPage", "tfSendPage", "tfDrainPage", "tf1PageEnd",
    "tf1PrepEOP", "tf1SendEOP", "tf1WaitMPS", "tf1WaitEOP", "tf1WaitMCF", "tf1SendDCN", "tf1Hangup",
    "tf1WaitHngp", "tf2SendEOP", "tf2WaitFPTS", "tf2WaitFET", "tf2WaitPgOK", "tf2SndNwPrm", "tf2NextPage",
    "tf20ChckPg", "tfClose", "tfCompleteOK", "tfAbort", "tfDone"};
static_assert(!kFaxSenderStateNames.back().empty(), "a state without a name");
inline std::string_view SenderStateName(uint8_t state)
{
    return state < kFaxSenderStateNames.size() ? kFaxSenderStateNames[state] : std::string_view("?");
}

// Times one page may be sent again after the remote rejected it (RTN, Class 2
// page status 2) before the entry fails.
constexpr int kMaxPageRetries = 3;
// Class 1: a command is sent three times at most without a usable answer
// (T.30); the answering machine's DIS is listened for a few times more,
// while its own repeats last (T1).
constexpr int kMaxCommandTries = 3;
constexpr int kMaxDisWaits = 6;
// T.30's timers, in ticks: T1, the whole wait for the answering machine's
// DIS after the answer; T2, the wait for the frames of a command; T4, the
// wait for a response.
constexpr int32_t kT1Ticks = 637;  // 35 s
constexpr int32_t kT2Ticks = 109;  // 6 s
constexpr int32_t kT4Ticks = 54;   // 3 s

struct TFaxSenderRec : TFaxRec {
    std::unique_ptr<TFaxSessionData> SessionData;
    std::unique_ptr<TFaxModemData> ModemData;
    uint16_t MaxSendCount = 50;
    uint16_t BufferMinimum = 1000;
    int32_t Retransmissions = 0;
    int32_t MaxRetransmissions = 2;
    std::unique_ptr<FaxConverter> HeaderConverter;
    bool HeaderConverterEnhanced = false;
    std::atomic<uint8_t> State{tfNone};
    std::string HeaderLine;
    bool EnhTextEnabled = false;
    TFaxFont EnhHeaderFont;
    TFaxFont EnhFont;

    // The entry's files: the fax image file (or a fax image cover while it is
    // sent) and a text cover's reader.
    TFaxSendFile File;
    bool FileIsCover = false;
    std::unique_ptr<std::ifstream> CoverStream;
    std::unique_ptr<TLineReader> CoverReader;
    bool CoverOpen = false;

    // Modem input not yet looked at, and the split into lines and frames.
    std::string RawInput;
    TFaxResponseReader Reader;
    bool RetrainPending = false;  // FTT or RTN arrived; acted on at the final OK
    bool SendEom = false;         // Class 1: the next page needs new parameters
    bool EomSent = false;
    // The page last sent (restored when the remote rejects it).
    bool SentCover = false;
    int32_t SentPage = 0;
    char SentResolution = ' ';
    std::string SavedCover;  // the entry's cover file name
    bool DcsFine = false;    // the resolution the last DCS announced
    int32_t PagesSent = 0;       // pages whose data went out (retries included)
    int32_t PagesConfirmed = 0;  // pages the remote confirmed (MCF, RTP, page status 1 or 3)
    // The remote confirmed the entry's last page: the fax is sent, whatever
    // the line does before the call is closed.
    bool LastPageConfirmed = false;
    int32_t PageRetries = 0;
    // Bytes handed to the port for the current page (fill included).
    int64_t PageWireBytes = 0;
    // A Class 1 page's fill, cut on its way to the modem (one page at a time).
    TLineFill LineFill;
    // Class 1 page data on the line: bytes handed over, and the times from
    // the modem's CONNECT to its OK (steady clock, ms).
    struct TPageTiming {
        int64_t Bytes = 0;
        int64_t StartMs = 0;
        int64_t EndMs = 0;
        int32_t BitRate = 0;
    };
    std::vector<TPageTiming> PageTimings;
    std::atomic<bool> CancelRequested{false};
    bool CancelCall = false;
    bool InDataPhase = false;  // Class 1 page or training data is being sent
    // The modem reported the call's end ("+FHNG", "+FHS") before its final
    // answer to a page: the far machine hung up, whatever the code.
    bool HangUpHeard = false;
    // The carrier line (DCD) was seen on in this Class 2 call.
    bool CarrierSeen = false;
    // Class 1: a frame from the modem is taken only once the modem's OK says
    // its check passed; ERROR after it means the line damaged it.
    std::string HeldFrame;
    bool FrameHeld = false;
    // Class 1: times the current command (DCS and training, or the wait for
    // the answering machine's DIS) went without a usable response.
    int32_t CommandTries = 0;
    bool FarAnswered = false;  // a frame or a CONNECT came after the dial
    // Class 1: when T1 runs out for the answering machine's DIS (steady
    // clock, ms; 0 while it does not run).
    int64_t DisDeadlineMs = 0;
    // When the wait of the current state runs out for good, however often
    // the modem's lines or the far end's frames that are not the last re-arm
    // it (steady clock, ms; 0 in a state without one): the dial wait before
    // the answer, T1 for a Class 2 or 2.0 phase B, T4 + T2 for the whole
    // answer to a Class 1 training or post-page message.
    int64_t WaitDeadlineMs = 0;
    bool FdtDeadlineRenewed = false;  // Class 2: T1 starts again at the first AT+FDT
    bool VerdictHeard = false;        // Class 2: the page's status came (once is counted)
    int32_t FailedTrainings = 0;  // FTT answers at the current rate
};

// SenderBusy: set while a sender waits for its component's next entry.
bool SenderBusy();

int32_t InitFaxSender(std::unique_ptr<TFaxSenderRec>& fax, const std::string& stationId,
                      TTelBaseDispatcher* dispatcher, TFaxHandlerWindow* notifyWindow);
void DoneFaxSender(std::unique_ptr<TFaxSenderRec>& fax);
// A send's start in three steps: what comes before the modem's set-up, the
// set-up itself (PrepareTransmitModem, run on a thread of its own), and what
// its result leads to.
void PrepareTransmitBegin(TFaxRec& fax);
void PrepareTransmitEnd(TFaxRec& fax, int32_t setUpResult);
void FaxSenderStateMachine(uint32_t msg, uint32_t wParam, int32_t lParam);
// The cancel of the component: recorded and handed to the dispatcher thread.
void CancelFaxSender(TFaxSenderRec& fax);
// The session's port closed under it (another device chosen for the modem):
// its machine is detached from the port already. Its files are closed and the
// session ends with code.
void EndFaxSenderOffPort(TFaxSenderRec& fax, int32_t code);

}  // namespace vl
