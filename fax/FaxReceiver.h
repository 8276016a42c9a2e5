#pragma once
// The fax receiver: a state machine that runs as a procedure trigger handler
// of the port's dispatcher, waits for calls on a Class 1, Class 2 or Class 2.0
// fax modem, answers after the set number of rings, asks the component
// whether to take the call and what to name the file, and stores the pages
// as they come into a fax image file. Its record and its preparation.
//
// As with the sender, a cancel from the component's thread is recorded and
// acted on by the dispatcher thread at its next step.
#include "fax/FaxFraming.h"
#include "fax/FaxPagePace.h"
#include "fax/FaxPostPage.h"
#include "fax/FaxSession.h"
#include "fax/FaxSessionFiles.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

namespace vl {

// Class 1: command frames asked for again (CRP) or listened for again in one
// phase before the call has failed, and the wait for the sender's next
// command, in 55 ms ticks (about 4 s).
inline constexpr int kMaxReceiveRepeats = 3;
inline constexpr int kListenTicks = 73;
// Class 1: a command the modem refuses (ERROR), or a listen it ends at once
// on a carrier that is not the one awaited (+FCERROR) or without a frame, is
// tried again at most this many times in a row, and only while the caller was
// heard (a frame that passed its check, or page data; a modem's CONNECT is
// no sign of the caller) less than T.30's T2 (6 s) before: a sender still on
// the line repeats its command every T4 (3 s). Past either the caller is
// gone, and the call ends as the caller's.
inline constexpr int kMaxModemRefusals = 10;
inline constexpr std::chrono::milliseconds kCallerUnheardLimit{6000};
// Class 1: the dialogue between pages (the call's start up to its first
// page, what follows a page up to the next one or the farewell) lasts at most
// T.30's T1 (35 s) from the answer or the page's end, whatever the caller's
// frames repeat: only a page starts it anew, or a DCS at a lower rate than any
// named since (the caller stepping down after a failed training, of which
// there are only so many). Class 2 and 2.0: each wait for
// what the modem makes of the caller (its identity and the session's
// parameters up to the OK, then the page's CONNECT) lasts at most as long from
// its start, whatever the modem repeats.
inline constexpr std::chrono::milliseconds kDialogueLimit{35000};

enum TFaxReceiverState : uint8_t {
    rfNone, rfInit, rf1Init1, rf2Init1, rf2Init1A, rf2Init1B, rf2Init2, rf2Init3, rfWaiting, rfAnswer,
    rf1SendCSI, rf1SendDIS, rf1CollFrms, rf1CollRtry1, rf1CollRtry2, rf1StrtTrn, rf1CollTrn, rf1Timeout,
    rf1Retrain, rf1FinTrn, rf1SendCFR, rf1WtPgCnnct, rf2ValCnnct, rf2GtSndID, rf2GtCnnct, rfStartPage,
    rfGtPgDta, rf1FinPage, rf1WaitEOP, rf1WritePage, rf1SendMCF, rf1WaitDCN, rf1WtHngp, rf2GtPgRslt,
    rf2GetFHNG, rfComplete, rfAbort, rfDone
};

// The states by name, for the dispatch log (one name a state, in order).
inline constexpr std::array<std::string_view, size_t(rfDone) + 1> kFaxReceiverStateNames{
    "rfNone", "rfInit", "rf1Init1", "rf2Init1", "rf2Init1A", "rf2Init1B", "rf2Init2", "rf2Init3", "rfWaiting",
    "rfAnswer", "rf1SendCSI", "rf1SendDIS", "rf1CollFrms", "rf1CollRtry1", "rf1CollRtry2", "rf1StrtTrn",
    "rf1CollTrn", "rf1Timeout", "rf1Retrain", "rf1FinTrn", "rf1SendCFR", "rf1WtPgCnnct", "rf2ValCnnct",
    "rf2GtSndID", "rf2GtCnnct", "rfStartPage", "rfGtPgDta", "rf1FinPage", "rf1WaitEOP", "rf1WritePage",
    "rf1SendMCF", "rf1WaitDCN", "rf1WtHngp", "rf2GtPgRslt", "rf2GetFHNG", "rfComplete", "rfAbort", "rfDone"};
static_assert(!kFaxReceiverStateNames.back().empty(), "a state without a name");
inline std::string_view ReceiverStateName(uint8_t state)
{
    return state < kFaxReceiverStateNames.size() ? kFaxReceiverStateNames[state] : std::string_view("?");
}

struct TFaxReceiverRec : TFaxRec {
    std::unique_ptr<TFaxSessionData> SessionData;
    std::unique_ptr<TFaxModemData> ModemData;
    std::atomic<uint8_t> State{rfNone};
    uint8_t StartState = rfInit;
    bool OneFax = false;
    bool ConstantStatus = false;
    bool FirstStatusSent = false;
    // 3: no file for this call yet; 2: pages go into the open file;
    // 4: the file ends with this page; 1 and 0 (from +FET:3 and above) are
    // taken as 2.
    int Disposition = 3;
    bool Eom = false;

    TFaxReceiveFile File;
    std::string RawInput;
    TFaxResponseReader Reader;
    TTrainingCheck Tcf;
    TPageDataReader PageReader;
    // Class 2 and 2.0: bytes at the end of RawInput held out of the page
    // while they may be the modem's hang-up report (a call lost in mid-page).
    size_t ReportHeld = 0;
    TRowCheck PageRows;  // Class 1: the copy quality of the page coming in
    // Class 2 and 2.0: the pace of the page coming in, judged by PageClock
    // (the steady clock when none is set); and a whole hang-up report that
    // came inside its data (data followed it), with its code and the rows of
    // the page then.
    TPagePace PagePace;
    std::function<std::chrono::steady_clock::time_point()> PageClock;
    bool ReportInPage = false;
    uint16_t ReportInPageCode = 0;
    int ReportInPageRows = 0;
    std::atomic<bool> CancelRequested{false};
    bool CancelCall = false;
    bool FramePending = false;  // a frame came since the last final OK
    int32_t TrainingsFailed = 0;  // FTT answers in this call
    // Class 1: a frame is taken once the modem's OK says its check passed;
    // ERROR after it means the line damaged it.
    std::string HeldFrame;
    bool FrameHeld = false;
    // Class 1: repeats asked for (CRP) or waited for in the current phase.
    int32_t Repeats = 0;
    // Class 1: the answers given to post-page messages, and whether a page
    // came since: a message the sender repeats gets the last answer again, one
    // that follows a page that never came is answered RTN.
    TPostPageState PostPage;
    // Class 1: the rows of the page coming in, and of the spoilt copy kept
    // of the page asked for again, to tell that page when it comes again.
    TPageRowPrint PageRowPrint;
    TPageRowPrint CopyRowPrint;
    int CopyGoodRows = 0;  // the copy's rows decoded whole
    // Class 1: the rows of the page last confirmed, to tell it when a sender
    // that did not hear our answer sends it again.
    TPageRowPrint LastRowPrint;
    // Class 1: the post-page message of the page asked for again after a
    // sending of it whose data ended before its end of page (0: none), and
    // whether the current file holds a page taken so, cut short.
    uint8_t CutFcf = 0;
    bool CutPageKept = false;
    // Class 1: when the caller was last heard, and the modem's refusals in a
    // row since.
    std::chrono::steady_clock::time_point LastHeard{};
    int32_t Refusals = 0;
    // Class 1: when the dialogue between pages must have ended; Class 2 and
    // 2.0: when the wait for the modem's report of the caller must have
    // ended (none while no call is on, or while a page comes).
    std::chrono::steady_clock::time_point DialogueEnds{};
    // Class 1: the lowest rate named by a DCS (or the page's) since the
    // dialogue's limit was last set, in bit/s (0: none yet).
    int32_t DialogueRate = 0;
    // The answer rf1SendMCF sends (MCF, RTN, RTP, or CRP for a repeat), and
    // for CRP the state that listens again after it.
    uint8_t AnswerFcf = 0;
    uint8_t CrpReturn = 0;
    int32_t PageRetries = 0;  // RTN answers to the current page
    int32_t PagesInFile = 0;      // pages of the current file, confirmed by MCF or page status
    // The file the current call's fax goes into, named once the call is taken
    // (by the owner's answer, or by the protocol itself when the owner is too
    // busy to answer); empty until then. A file removed (it kept no page)
    // gives way to the last one the call kept, if any. Written only while a
    // session runs, read by the owner after its finish.
    std::string CallFile;
    // The files of the current call kept with pages, in order (a call cut
    // short keeps what came; a call may bring several documents, a file
    // each): its owner has faxes to log whatever ended the call. Read like
    // CallFile.
    std::vector<std::string> StoredFiles;
    // The failure that kept the call's fax from being stored (its file could
    // not be created or written), 0 for none, and the system's error number
    // behind it (0 when none: the page was too long, say); set before the log
    // tells of it.
    std::atomic<int32_t> NotStored{0};
    std::atomic<int> NotStoredErrno{0};
    // The carrier line (DCD) was seen on in this Class 2 call.
    bool CarrierSeen = false;
};

int32_t InitFaxReceiver(std::unique_ptr<TFaxReceiverRec>& fax, const std::string& stationId,
                        TTelBaseDispatcher* dispatcher, TFaxHandlerWindow* notifyWindow);
void DoneFaxReceiver(std::unique_ptr<TFaxReceiverRec>& fax);
// A receive's start in three steps: what comes before the modem's set-up,
// the set-up itself (PrepareReceiveModem, run on a thread of its own), and
// what its result leads to.
void PrepareReceiveBegin(TFaxRec& fax);
void PrepareReceiveEnd(TFaxRec& fax, int32_t setUpResult);
void FaxReceiverStateMachine(uint32_t msg, uint32_t wParam, int32_t lParam);
void CancelFaxReceiver(TFaxReceiverRec& fax);
// The session's port closed under it (another device chosen for the modem):
// its machine is detached from the port already. A call under way keeps what
// came (its fax says that the port changed), and the session ends with code.
void EndFaxReceiverOffPort(TFaxReceiverRec& fax, int32_t code);

}  // namespace vl
