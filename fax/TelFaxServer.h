#pragma once
// The fax server: runs one fax modem on one serial port for both directions.
// It polls the job-folder queue (TTelFaxServerManager) on a timer and sends each
// due recipient through its own send fax; between sends it answers incoming
// calls through its own receive fax and stores the faxes in DestinationDir
// ("FAX00001.fxi" and upwards), printing them when asked. Everything it does is
// reported through its events; all of it runs on the thread it lives on.
//
// One busy flag covers a send from the take of the recipient to the end of its
// finish handling, so no second query (from a nested event loop, or a
// QueryJobsNow made by an event handler) can start a session on top of it. The
// port is opened before a recipient is taken, so a missing modem costs no
// attempt. Every path of a query and of a finish arms the poll again, and the
// temporary copies of a job's fax and cover are removed after each attempt.
// A query that finds nothing due looks again when the earliest pending
// recipient comes due, if that is before the polling interval is over, so a
// retry goes at the time it was given. While a failure of the port stands,
// a query with answering off and nothing due opens the port and closes it
// again, so that the modem's return is told without a fax to send.
//
// The answering flag is set before its log line is told: a handler of the
// line sees answering as it now is.
//
// What each result leaves behind (an attempt counted or not, when the
// recipient is due again, whether it is done, what becomes of answering and
// what is said) is read from one table, fax/FaxOutcome.h, by the finish of a
// send, the finish of a receive and the query. A modem whose device goes
// away, before or during a call, sending or answering, is the machine's
// fault: the port is closed and its failure told once, nothing is spent while
// it is missing, and answering waits for the port rather than going off. A
// call it cut short is one attempt like any failed call.
//
// A modem that is there but refuses or does not answer its set-up (before a
// send's dial, or when answering is armed or re-armed) has failed: its
// failure is told once (OnFaxServerModemFailure), the queue is held without
// an attempt spent, and answering stays wanted but off. Each look of the
// queue runs the set-up again, on a thread of its own (BeginModemSetUpTry),
// so that a modem that says nothing holds no window: the look holds the
// queue meanwhile, and the try's end says the rest. Once it works, the
// failure's end is told, and a look at once sends what is due and arms
// answering (when wanted). Still failing, the port is let go of. The try
// holds the port while it runs; a close of the port or the end of the
// server makes it give up at once. A try belongs to the opening of the port
// it started on: the port closed under it (another device chosen for it),
// its end is dropped, never told of the device opened since, and a look
// asked for while it ran goes at once. Once a send has dialled, whatever fails
// is the call's, except a close of its port: the sessions on a port that
// closes under them (answering armed or being set up, a send in its set-up
// or its call, a call being received) let go of it at once, before anything
// is done on the port opened since. A send so cut goes back to the queue
// without an attempt and a look sends it on the port as it is; a received
// call keeps what came, listed in part as cut by the change; answering,
// still wanted, is armed again by a look on the new port.
#include "core/DateTime.h"
#include "core/FaxFont.h"
#include "fax/FaxModem.h"    // TFaxClass
#include "fax/FaxOutcome.h"
#include "fax/FaxSession.h"  // TFaxNameMode, TFaxLogCode
#include "fax/FaxServerMode.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vl {

class TTelCustomComPort;
class TTelFaxServerManager;
class TTelCustomAbstractFax;
class TTelSendFax;
class TTelReceiveFax;
struct TFaxRecipientRec;
struct TFaxJobHeaderRec;

// Server log codes: 0 none, 1 polling started, 2 polling stopped,
// 3 monitoring started, 4 monitoring stopped.
enum TFaxServerLogCode { lcServerNone, lcServerPollingStarted, lcServerPollingStopped,
                         lcServerMonitoringStarted, lcServerMonitoringStopped };

class TTelCustomFaxServer;

// (server, mode, first, last, status: the session's progress, 4830 while switching modes)
using TFaxServerStatusEvent = std::function<void(TTelCustomFaxServer*, TFaxServerMode, bool, bool, uint16_t)>;
// (server, log code of the session or 0, server code or 0)
using TFaxServerLogEvent = std::function<void(TTelCustomFaxServer*, int, TFaxServerLogCode)>;
// (server, mode, result)
using TFaxServerFinishEvent = std::function<void(TTelCustomFaxServer*, TFaxServerMode, int32_t)>;
// (server, mode, result, hang-up code of the modem)
using TFaxServerFatalErrorEvent = std::function<void(TTelCustomFaxServer*, TFaxServerMode, int32_t, int32_t)>;
// (server, opening)
using TFaxServerPortOpenCloseEvent = std::function<void(TTelCustomFaxServer*, bool)>;
// (server, accept the call)
using TFaxServerAcceptEvent = std::function<void(TTelCustomFaxServer*, bool&)>;
// (server, file name of the fax being received)
using TFaxServerNameEvent = std::function<void(TTelCustomFaxServer*, std::string&)>;

class TTelCustomFaxServer : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kMaxStationID = 20;
    static constexpr size_t kMaxDialPrefix = 40;
    static constexpr size_t kMaxModemInit = 40;
    static constexpr size_t kMaxPath = 255;
    // The status reported while an armed receive is being cancelled for a send.
    static constexpr uint16_t kStatusSwitchingModes = 4830;

    explicit TTelCustomFaxServer(QObject* owner = nullptr);
    ~TTelCustomFaxServer() override;

    TTelCustomComPort* ComPort() const { return comPort_; }
    void SetComPort(TTelCustomComPort* port);
    // The job folder's manager. The server holds it weakly: a manager freed
    // first is forgotten (nullptr), whatever the order the owner frees them in.
    TTelFaxServerManager* ServerManager() const;
    void SetServerManager(TTelFaxServerManager* manager);
    // The fax printer that prints received faxes. The server itself prints
    // through PrintReceivedFax, which its owner binds to that printer (so this
    // library needs no widgets); PrintOnReceive needs a printer.
    QObject* FaxPrinter() const { return faxPrinter_; }
    void SetFaxPrinter(QObject* printer);
    std::function<void(const std::string& faxFile)> PrintReceivedFax;

    // The internal send and receive faxes.
    TTelSendFax* SendFax() const { return sendFax_.get(); }
    TTelReceiveFax* ReceiveFax() const { return receiveFax_.get(); }

    const std::string& StationID() const { return stationID_; }
    void SetStationID(const std::string& value);
    const std::string& DialPrefix() const { return dialPrefix_; }
    void SetDialPrefix(const std::string& value);
    const std::string& ModemInit() const { return modemInit_; }
    void SetModemInit(const std::string& value);
    int16_t DialAttempts() const { return dialAttempts_; }
    void SetDialAttempts(int16_t value) { dialAttempts_ = value; }
    int16_t DialRetryWait() const { return dialRetryWait_; }
    void SetDialRetryWait(int16_t value) { dialRetryWait_ = value; }
    int16_t DialWait() const { return dialWait_; }
    void SetDialWait(int16_t value);
    // Received faxes go here; stored with a closing separator.
    const std::string& DestinationDir() const { return destinationDir_; }
    void SetDestinationDir(const std::string& value);
    bool PrintOnReceive() const { return printOnReceive_; }
    void SetPrintOnReceive(bool value) { printOnReceive_ = value && faxPrinter_ != nullptr; }
    bool MonitorIncoming() const { return monitorIncoming_; }
    // True opens the port and arms answering; raises the serial layer's exception
    // (EAlreadyOpen when the port is already open elsewhere, EPortNotAssigned
    // without a port) and stays false when it cannot. During a send only the
    // wish is noted: answering starts after the send. While the modem's
    // failure stands, its set-up is tried first: still failing, answering is
    // on but waits for the modem, as the looks that try it again arm it.
    void SetMonitorIncoming(bool value);
    // Answering switched on as the settings ask for it (when the program
    // starts, when the user ticks it in Preferences or chooses another port):
    // as SetMonitorIncoming(true), except that a port that would not open (its
    // device missing, another program holding it; the failure told through
    // OnFaxServerPortError while answering is already wanted) leaves answering
    // on, waiting for the port: the queue's looks open it and arm the receive
    // once it opens, as after a modem pulled out; the log says that answering
    // started. Without a port chosen, or when the modem fails once its port is
    // open, it raises as SetMonitorIncoming does and answering stays off.
    void MonitorIncomingWhenPortOpens();
    int32_t SendQueryInterval() const { return sendQueryInterval_; }
    void SetSendQueryInterval(int32_t seconds);
    bool EnhTextEnabled() const { return enhTextEnabled_; }
    void SetEnhTextEnabled(bool value);
    const TFaxFont& EnhFont() const { return enhFont_; }
    void SetEnhFont(const TFaxFont& font);
    const TFaxFont& EnhHeaderFont() const { return enhHeaderFont_; }
    void SetEnhHeaderFont(const TFaxFont& font);
    uint16_t StatusInterval() const { return statusInterval_; }
    void SetStatusInterval(uint16_t value);
    uint16_t DesiredBPS() const { return desiredBPS_; }
    void SetDesiredBPS(uint16_t value);
    bool DesiredECM() const { return desiredECM_; }
    void SetDesiredECM(bool value);
    const std::string& FaxFileExt() const { return faxFileExt_; }
    void SetFaxFileExt(const std::string& value);
    TFaxClass FaxClass() const { return faxClass_; }
    void SetFaxClass(TFaxClass value);
    TFaxNameMode FaxNameMode() const { return faxNameMode_; }
    void SetFaxNameMode(TFaxNameMode value);
    uint16_t AnswerOnRing() const { return answerOnRing_; }
    void SetAnswerOnRing(uint16_t value);
    uint16_t DelayBetweenSends() const { return delayBetweenSends_; }
    void SetDelayBetweenSends(uint16_t ticks) { delayBetweenSends_ = ticks; }
    bool ExitOnError() const { return exitOnError_; }
    void SetExitOnError(bool value);
    bool SoftwareFlow() const { return softwareFlow_; }
    void SetSoftwareFlow(bool value);
    int32_t InitBaud() const { return initBaud_; }
    void SetInitBaud(int32_t value);
    int32_t NormalBaud() const { return normalBaud_; }
    void SetNormalBaud(int32_t value);
    bool BlindDial() const { return blindDial_; }
    void SetBlindDial(bool value);
    bool DetectBusy() const { return detectBusy_; }
    void SetDetectBusy(bool value);
    bool ToneDial() const { return toneDial_; }
    void SetToneDial(bool value);
    bool SafeMode() const { return safeMode_; }
    void SetSafeMode(bool value);
    uint16_t BufferMinimum() const { return bufferMinimum_; }
    void SetBufferMinimum(uint16_t value);
    uint16_t MaxSendCount() const { return maxSendCount_; }
    void SetMaxSendCount(uint16_t value);
    bool ConstantStatus() const { return constantStatus_; }
    void SetConstantStatus(bool value);

    // The current send, as taken from the queue.
    const std::string& JobFile() const { return jobFile_; }
    int32_t RecipientNum() const { return recipientNum_; }
    const TFaxRecipientRec& Recipient() const { return *recipient_; }
    const TFaxJobHeaderRec& JobHeader() const { return *jobHeader_; }
    const std::string& PhoneNumber() const { return phoneNumber_; }
    const std::string& CoverFile() const { return coverFile_; }
    // The fax being sent (its temporary copy) or received.
    const std::string& FaxFile() const { return faxFile_; }

    TFaxServerMode FaxMode() const { return faxMode_; }
    // A send is under way: from the take of its recipient to the end of its finish.
    bool Busy() const { return busy_; }
    // A session is between its first and last status.
    bool SessionBusy() const { return sessionBusy_; }
    bool ReceiveArmed() const { return receiveArmed_; }
    std::string CurrentRemoteStationID() const;
    uint16_t CurrentPageCount() const;

    // One send query now, even while the manager is Paused. Without a manager,
    // or while a send or a received call is under way, it does nothing (the
    // query after that session looks at the queue again).
    void QueryJobsNow();

    // A voice call holds the modem's line: while held, a send query that comes
    // due starts no session and is put off to the next interval. Holds are
    // counted; every HoldLine(true) takes one and HoldLine(false) gives one back.
    void HoldLine(bool held);
    bool LineHeld() const { return lineHolds_ > 0; }

    // The result of a send goes through the manager's pending results (see
    // TTelFaxServerManager): a result whose job another program holds locked
    // is kept, on disk too, and tried again from the event loop (every 200 ms,
    // and at each query) until it is written: it is never dropped, and the
    // window is never held waiting for the lock. One whose job cannot be
    // written now (no room) is tried every 2 s, each try rewriting the job.
    static constexpr int kResultRetryMs = 200;
    static constexpr int kResultRoomRetryMs = 2000;
    // Results kept for a later write.
    size_t ResultsWaiting() const;

    bool QueryTimerActive() const { return queryTimer_.isActive(); }
    int QueryTimerInterval() const { return queryTimer_.interval(); }

    // When the recipient of the last send that ended is due again: its retry
    // time, or the end of that send when it is due at once. It holds even
    // while the result waits for a locked job.
    TDateTime NextTryTime() const { return nextTryTime_; }
    // What the outcome table made of the last session that ended.
    const TFaxOutcome& LastOutcome() const { return lastOutcome_; }

    TFaxServerStatusEvent OnFaxServerStatus;
    TFaxServerLogEvent OnFaxServerLog;
    TFaxServerFinishEvent OnFaxServerFinish;
    TFaxServerFatalErrorEvent OnFaxServerFatalError;
    TFaxServerPortOpenCloseEvent OnFaxServerPortOpenClose;
    TFaxServerAcceptEvent OnFaxServerAccept;
    TFaxServerNameEvent OnFaxServerName;
    // The port would not open for a send or for answering (CP, code: EBadId -2001
    // for a device that is not there, EAlreadyOpen -2008 for one another program
    // holds, ENoPortSelected -2011 without a port number), told once per change of
    // the code, and with 0 when it opens again after a failure.
    std::function<void(TTelCustomFaxServer*, int32_t code)> OnFaxServerPortError;
    // The code of the last failed opening of the port; 0 once it opened.
    int32_t PortErrorCode() const { return portErrorCode_; }
    // The dial prefix holds a "+" (kept from an earlier version's settings) or
    // another character the modem cannot dial (FaxNumberIsUndialable): nothing is
    // dialled with it, so every fax is held, without an attempt, until it is
    // mended. Told once when a look of the queue finds a fax held
    // for it (held true), and once when it finds the prefix mended (false).
    bool DialPrefixHolds() const;
    std::function<void(TTelCustomFaxServer*, bool held)> OnFaxServerDialPrefixHold;
    // The modem failed its set-up (Failing, with what failed), told once per
    // change of the failure, and once with Failing false when a look finds
    // its set-up works again. While it fails, the faxes are held and
    // answering, when wanted, waits for it.
    std::function<void(TTelCustomFaxServer*, const TFaxModemFailure&)> OnFaxServerModemFailure;
    // A call answered failed before any of its fax was stored (the caller hung
    // up or gave up, the training or the dialogue failed): its result and the
    // caller's identity (empty when it gave none). The receive goes on waiting
    // for the next call; nothing is logged.
    std::function<void(TTelCustomFaxServer*, int32_t code, const std::string& remoteId)> OnFaxServerCallFailed;
    const TFaxModemFailure& ModemFailure() const { return modemFailure_; }
    // The modem's set-up is being tried, off this thread.
    bool ModemTryRunning() const { return tryRunning_; }

protected:
    void OpenFaxPort();
    void ClosePort();
    // The port whose failure was told is opened again (and left to ClosePort).
    void TryFailedPort();
    void Log(TFaxServerLogCode code);
    // The session starts; overridable so that the server's bookkeeping can be
    // driven without a modem.
    virtual void StartTransmit();
    virtual void StartReceive();
    virtual void CancelReceive();
    virtual bool ReceiveInSession() const;
    // Starts the modem's set-up on the open port while its failure stands,
    // off this thread; its end comes to ModemSetUpTried on this thread (an
    // override may tell it at once, from inside this call).
    virtual void BeginModemSetUpTry();
    // The end of the try: no failure when the set-up worked.
    void ModemSetUpTried(const TFaxModemFailure& failure);

    // The internal faxes' notifications.
    void HandleSessionStatus(TTelCustomAbstractFax* fax, bool first, bool last);
    void HandleSessionLog(TTelCustomAbstractFax* fax, int logCode);
    void HandleSessionFinish(TTelCustomAbstractFax* fax, int32_t errorCode);
    void HandleCallAccept(bool& accept);
    void HandleCallFailed(int32_t errorCode, const std::string& remoteId);
    void ChooseReceivedFaxName(std::string& name);

private:
    void QueryJobTimerTick(bool forced);
    bool StartNextSend(bool forced);
    void ContinueSend(int waitedMs);
    void FinishSend(int32_t errorCode);
    // The recipient taken goes back to the queue, no attempt spent: held by
    // the modem's failure (nothing said but that failure), or as it was.
    void GiveBackSend(bool heldByModem);
    void RetryResults();
    void ArmResultRetry();
    bool HeldBeforeTake(const std::string& dueJob, int32_t dueNum);
    bool TakeDueRecipient();
    bool RefuseUndialableNumber();
    void NoteHeldRecipient(const std::string& jobFile, int32_t recipientNum, int32_t note);
    void TellDialPrefixHold(bool held);
    // What the outcome table says of a session's end: answering, then the event.
    // failure: what the modem failed in, when the outcome says it failed.
    void EndOfSession(TFaxServerMode mode, int32_t errorCode, const TFaxOutcome& outcome, int32_t hangupCode,
                      const TFaxModemFailure& failure = {});
    void NotePortResult(int32_t code);
    // The port would not open (code) and that was told: answering, when
    // wanted, waits for it while the queue's looks try it again.
    bool WaitsForPort(int32_t code) const;
    bool ModemGone();
    void LetGoOfMissingModem();
    // The port was opened or closed (or another one set): a try of an
    // opening since gone is let go of, untold.
    void PortOpenedOrClosed();
    // The modem's failure, told when it changes.
    void NoteModemFailure(const TFaxModemFailure& failure);
    // Whether the modem can be used: true unless its failure stands and its
    // set-up, tried again once a look, still fails.
    bool ModemWorks();
    // The failure of the session fax that ended with code before its call.
    static TFaxModemFailure FailureOf(const TTelCustomAbstractFax& fax, int32_t code);
    void AfterSession();
    void ArmPoll(int milliseconds);
    int PollAfterQueryMs() const;
    void ArmReceive();
    TDateTime CurrentTime() const;
    void SetCurrentFaxFile(const std::string& name);

    TTelCustomComPort* comPort_ = nullptr;
    TFaxOutcome lastOutcome_;
    QPointer<TTelFaxServerManager> serverManager_;
    QObject* faxPrinter_ = nullptr;
    std::unique_ptr<TTelSendFax> sendFax_;
    std::unique_ptr<TTelReceiveFax> receiveFax_;
    std::string stationID_, dialPrefix_, modemInit_, destinationDir_;
    std::string faxFileExt_ = "FXI";
    int16_t dialAttempts_ = 3;
    int16_t dialRetryWait_ = 60;
    int16_t dialWait_ = 60;
    bool printOnReceive_ = false;
    bool monitorIncoming_ = false;
    bool wasMonitoring_ = false;
    int32_t sendQueryInterval_ = 30;
    bool enhTextEnabled_ = false;
    TFaxFont enhFont_, enhHeaderFont_;
    uint16_t statusInterval_ = 0;
    uint16_t desiredBPS_ = 0;
    bool desiredECM_ = false;
    TFaxClass faxClass_ = fcDetect;
    TFaxNameMode faxNameMode_ = fnCount;
    uint16_t answerOnRing_ = 1;
    uint16_t delayBetweenSends_ = 18;
    bool exitOnError_ = false, softwareFlow_ = false;
    int32_t initBaud_ = 0, normalBaud_ = 0;
    bool blindDial_ = false, detectBusy_ = true, toneDial_ = true, safeMode_ = true;
    uint16_t bufferMinimum_ = 1000, maxSendCount_ = 50;
    bool constantStatus_ = false;

    TFaxServerMode faxMode_ = fsmIdle;
    bool busy_ = false;
    bool sessionBusy_ = false;
    bool switchingModes_ = false;
    bool receiveArmed_ = false;
    bool destroying_ = false;
    int32_t portErrorCode_ = 0;
    TFaxModemFailure modemFailure_;
    // The set-up tried by the look under way: -1 not yet, else whether it
    // worked; -2 outside a look (each asking tries it).
    int lookSetUp_ = -2;
    // A try of the modem's set-up runs; tryInCall_: it is being started,
    // so an end told at once is the starter's to act on.
    bool tryRunning_ = false;
    bool tryInCall_ = false;
    // Each opening and closing of the port counts one; the try running
    // belongs to the opening it started on.
    uint64_t portOpening_ = 0;
    uint64_t tryOpening_ = 0;
    // The openings the receive was armed on and the send begun on.
    uint64_t receiveOpening_ = 0;
    uint64_t sendOpening_ = 0;
    // The send's session was begun (its set-up started on the port).
    bool sendBegun_ = false;
    // The SendTime of the earliest pending recipient that the last query found
    // not yet due; 0 when there was none.
    TDateTime nextDueTime_ = 0;
    TDateTime nextTryTime_ = 0;
    bool queryWanted_ = false;
    bool portOpenedHere_ = false;
    bool dialPrefixHoldTold_ = false;
    // The receive just ended had taken its call (a fax file was made for it).
    bool callTaken_ = false;
    TFaxServerLogCode serverCode_ = lcServerNone;
    int lineHolds_ = 0;
    QTimer queryTimer_;
    QTimer resultTimer_;

    std::string jobFile_;
    int32_t recipientNum_ = 0;
    std::unique_ptr<TFaxRecipientRec> recipient_;
    std::unique_ptr<TFaxJobHeaderRec> jobHeader_;
    std::string phoneNumber_, coverFile_, faxFile_;
};

class TTelFaxServer : public TTelCustomFaxServer {
    Q_OBJECT
public:
    using TTelCustomFaxServer::TTelCustomFaxServer;
};

} // namespace vl
