#pragma once
// The fax session components: TTelSendFax sends fax image files to a number,
// TTelReceiveFax waits for calls and receives faxes into a folder. Both derive
// from TTelCustomAbstractFax, which owns the session record, the message
// window "telFaxHandler" through which the protocol (running on the serial
// port's dispatch thread) reaches the component, and the events. Every event
// runs on the thread the component lives on (the user-interface thread).
//
// Properties read and write the settings of the session's records, so a value
// set before a session starts is the one the protocol uses.
#include "comm/TelBase.h"
#include "comm/TelComPort.h"
#include "core/FaxFont.h"
#include "fax/FaxSession.h"
#include "fax/FaxModem.h"

#include <QPointer>

#include <atomic>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vl {

struct TFaxSenderRec;
struct TFaxReceiverRec;

class TTelCustomAbstractFax : public TTelBaseComponent {
    Q_OBJECT
public:
    // The settings a port gets for fax: 8 data bits, 1 stop bit, no parity,
    // 19200 baud, 8192-byte buffers, RTS/CTS. Applied only while the port is
    // closed (an open port may be in use by the dialer).
    static void ApplyFaxPortSettings(TTelCustomComPort* port);

    explicit TTelCustomAbstractFax(QObject* owner = nullptr);
    ~TTelCustomAbstractFax() override;

    // 0 base, 1 send, 2 receive.
    int Kind() const { return kind_; }
    TFaxRec* FaxHandle() const { return fax_; }
    TFaxHandlerWindow* HandlerWindow() const { return window_; }

    TTelCustomComPort* ComPort() const { return comPort_; }
    void SetComPort(TTelCustomComPort* port);

    std::string FaxFile() const { return GetFaxFile(); }
    void SetFaxFile(const std::string& name) { SetFaxFileName(name); }

    int32_t InitBaud() const;
    void SetInitBaud(int32_t value);
    int32_t NormalBaud() const;
    void SetNormalBaud(int32_t value);
    TFaxClass FaxClass() const;
    void SetFaxClass(TFaxClass value);
    std::string ModemInit() const;
    void SetModemInit(const std::string& value);
    std::string StationID() const;
    void SetStationID(const std::string& value);
    bool AbortNoConnect() const { return Option(foAbortNoConnect); }
    void SetAbortNoConnect(bool on) { SetOption(foAbortNoConnect, on); }
    bool ExitOnError() const { return Option(foExitOnError); }
    void SetExitOnError(bool on) { SetOption(foExitOnError, on); }
    bool SoftwareFlow() const { return Option(foSoftwareFlow); }
    void SetSoftwareFlow(bool on) { SetOption(foSoftwareFlow, on); }
    uint16_t StatusInterval() const;
    void SetStatusInterval(uint16_t seconds);
    uint16_t DesiredBPS() const;
    void SetDesiredBPS(uint16_t value);
    bool DesiredECM() const;
    void SetDesiredECM(bool value);
    std::string FaxFileExt() const;
    void SetFaxFileExt(const std::string& value);

    // Asks a running session to stop; it ends through its finish with the
    // cancel result (-6005).
    void CancelFax();
    // Checks the port and hands its dispatcher to the session; raises
    // EPortNotAssigned, ECannotUseWithWinSock, ECommNotOpen or
    // EOutputBufferTooSmall.
    void PrepareFaxPort();
    bool InSession() const;
    // The port closed under the session (another device chosen for the modem,
    // say): a set-up under way has given up with the close and is not told;
    // the session lets go of that port, ends what it was doing (the receive
    // fax keeps what a call brought) and ends through its finish with
    // -2007. False, and nothing done, when no session is under way.
    bool LetGoOfClosedPort();
    // Whether the session is still setting its modem up (in session, starting).
    bool SessionSetUpRunning() const { return setUpThread_.joinable(); }

    std::string RemoteStationID() const;
    uint16_t FaxProgress() const;
    uint16_t SessionHangupCode() const;
    // The result the session holds so far (0 while nothing failed); what ends
    // a call is known by it when the call's fax is closed, before the finish.
    int32_t SessionErrorCode() const;
    uint16_t SessionPageCount() const;
    // The clock (ms) at the first report of the remote's identity in this
    // session; 0 until then.
    uint32_t SessionStartTick() const { return sessionStartTick_; }

    // A layout stored without "FakeProperty" predates the status interval of
    // one second: Loaded sets it.
    void DefineFakeProperty(int32_t storedValue) { fakeProperty_ = storedValue; }
    int32_t FakeProperty() const { return fakeProperty_; }
    virtual void Loaded();

    std::function<void(TTelCustomAbstractFax*, bool first, bool last)> OnFaxStatus;
    std::function<void(TTelCustomAbstractFax*, TFaxLogCode code)> OnFaxLog;
    std::function<void(TTelCustomAbstractFax*, int32_t code)> OnFaxError;
    std::function<void(TTelCustomAbstractFax*, int32_t code)> OnFaxFinish;

protected:
    // A component that goes away first forgets its event handlers: what is
    // still queued for it is not its owner's any more.
    void ForgetEventHandlers();
    // Inside a notice's handler, what the notice told of the session when it
    // was sent (the session's accessors answer with it); else null.
    const TFaxTold* Told() const { return window_ ? window_->Told() : nullptr; }
    virtual std::string GetFaxFile() const { return faxFile_; }
    virtual void SetFaxFileName(const std::string& name) { faxFile_ = name.substr(0, kFaxNameLength); }
    virtual void DoFaxStatus(bool first, bool last);
    virtual void DoFaxLog(TFaxLogCode code);
    virtual void DoFaxError(int32_t code);
    virtual void DoFaxFinish(int32_t code);
    virtual void DoFaxCallFailed(int32_t, const std::string&) {}
    // Ends the session whose port is gone (LetGoOfClosedPort), by its kind.
    virtual void EndSessionOffPort(int32_t code) { (void)code; }
    // Send fax: the next entry of the session.
    virtual void NextFaxToSend(std::string& phone, std::string& faxFile, std::string& coverFile);
    // Receive fax: whether to take the call, and the name of the file.
    virtual void DoFaxAccept(bool& accept);
    virtual void DoFaxName(std::string& name);

    // The message window's procedure.
    intptr_t FaxHandlerWindowProc(uint32_t msg, intptr_t wParam, intptr_t lParam);
    void CreateFaxHandlerWindow();
    // Starts a session whose modem set-up (setUp, between before and after)
    // runs on a thread of its own, so that a modem that says nothing holds no
    // window. Meanwhile the session is in session, starting: CancelFax makes
    // the set-up give up at once and the session end with the cancel result;
    // after gets the set-up's result on this thread and the session's state
    // machine starts from there (CompleteFaxSessionStart).
    void StartSessionSetUpOwnThread(const std::function<void(TFaxRec&)>& before,
                                    std::function<int32_t(IFaxModemLine&, TFaxRec&)> setUp,
                                    std::function<void(TFaxRec&, int32_t)> after);
    // A running set-up gives up and is waited for (its waits end at once);
    // its result is never told. For a component that goes away.
    void AbandonSessionSetUp();

    bool Option(int32_t bit) const;
    void SetOption(int32_t bit, bool on);

    TFaxRec* fax_ = nullptr;
    int kind_ = 0;
    TFaxHandlerWindow* window_ = nullptr;
    TTriggerProc stateMachine_ = nullptr;
    std::function<void()> cancel_;
    QPointer<TTelCustomComPort> comPort_;
    std::string faxFile_;
    std::string joinedFile_;
    int32_t fakeProperty_ = 0;
    uint32_t sessionStartTick_ = 0;

private:
    void SessionSetUpEnded(int32_t rc, const std::function<void(TFaxRec&, int32_t)>& after);

    std::thread setUpThread_;
    std::atomic<bool> setUpGivenUp_{false};
    bool setUpCancelled_ = false;
    int setUpGeneration_ = 0;
};

class TTelAbstractFax : public TTelCustomAbstractFax {
    Q_OBJECT
public:
    using TTelCustomAbstractFax::TTelCustomAbstractFax;
};

class TTelCustomSendFax : public TTelAbstractFax {
    Q_OBJECT
public:
    explicit TTelCustomSendFax(QObject* owner = nullptr);
    ~TTelCustomSendFax() override;

    TFaxSenderRec* Sender() const { return sender_.get(); }

    void BeginTransmit();

    bool EnhTextEnabled() const;
    void SetEnhTextEnabled(bool on);
    TFaxFont EnhHeaderFont() const;
    void SetEnhHeaderFont(const TFaxFont& font);
    TFaxFont EnhFont() const;
    void SetEnhFont(const TFaxFont& font);
    const std::vector<std::string>& FaxFileList() const { return faxFileList_; }
    void SetFaxFileList(const std::vector<std::string>& list) { faxFileList_ = list; }
    bool BlindDial() const;
    void SetBlindDial(bool on);
    bool DetectBusy() const;
    void SetDetectBusy(bool on);
    bool ToneDial() const;
    void SetToneDial(bool on);
    std::string DialPrefix() const;
    void SetDialPrefix(const std::string& value);
    uint16_t DialWait() const;
    void SetDialWait(uint16_t seconds);
    uint16_t DialAttempts() const;
    void SetDialAttempts(uint16_t value);
    uint16_t DialRetryWait() const;
    void SetDialRetryWait(uint16_t seconds);
    uint16_t MaxSendCount() const;
    void SetMaxSendCount(uint16_t value);
    uint16_t BufferMinimum() const;
    void SetBufferMinimum(uint16_t value);
    std::string HeaderLine() const;
    void SetHeaderLine(const std::string& value);
    const std::string& CoverFile() const { return coverFile_; }
    void SetCoverFile(const std::string& value) { coverFile_ = value.substr(0, kFaxNameLength); }
    const std::string& PhoneNumber() const { return phoneNumber_; }
    void SetPhoneNumber(const std::string& value) { phoneNumber_ = value.substr(0, kFaxNameLength); }
    bool SafeMode() const { return safeMode_; }
    void SetSafeMode(bool on) { safeMode_ = on; }
    uint16_t DialAttempt() const;
    std::string HeaderSender() const;
    void SetHeaderSender(const std::string& value);
    std::string HeaderRecipient() const;
    void SetHeaderRecipient(const std::string& value);
    std::string HeaderTitle() const;
    void SetHeaderTitle(const std::string& value);
    // Pages the remote confirmed in the last entry, and pages whose data went
    // out (a page sent again counts twice).
    int32_t PagesConfirmed() const;
    int32_t PagesSent() const;
    // Entries the last (or running) session has begun to send; 0 when it
    // ended before any.
    int32_t EntriesStarted() const;
    // Whether the last entry begun reached its dial.
    bool Dialled() const;
    // The joined file of a session that sends several files (empty otherwise).
    const std::string& JoinedFile() const { return joinedFile_; }

    std::function<void(TTelCustomAbstractFax*, std::string& phone, std::string& faxFile, std::string& coverFile)>
        OnFaxNext;

protected:
    std::string GetFaxFile() const override;
    void SetFaxFileName(const std::string& name) override;
    void NextFaxToSend(std::string& phone, std::string& faxFile, std::string& coverFile) override;
    void DoFaxFinish(int32_t code) override;
    void EndSessionOffPort(int32_t code) override;
    // Joins FaxFileList into OutputFile; -8001 for a file that is not a fax image.
    int32_t JoinFaxFiles(const std::string& outputFile);

private:
    std::unique_ptr<TFaxSenderRec> sender_;
    std::vector<std::string> faxFileList_;
    bool nextGiven_ = false;
    std::string coverFile_;
    std::string phoneNumber_;
    bool safeMode_ = true;
};

class TTelSendFax : public TTelCustomSendFax {
    Q_OBJECT
public:
    using TTelCustomSendFax::TTelCustomSendFax;
};

class TTelCustomReceiveFax : public TTelAbstractFax {
    Q_OBJECT
public:
    explicit TTelCustomReceiveFax(QObject* owner = nullptr);
    ~TTelCustomReceiveFax() override;

    TFaxReceiverRec* Receiver() const { return receiver_.get(); }

    // Starts waiting for calls.
    void BeginReceive();
    // Runs the modem's answering set-up (its reset, its class, what
    // answering asks of it), outside a session, on a thread of its own, so
    // that a modem that says nothing holds no window: done gets the result
    // on this component's thread once it is over (never when the component
    // went first): 0 when the modem took all of it, else the failure (the
    // modem's LastCommand names the command it refused or did not answer).
    // The port is checked here and raises as BeginReceive does when it is
    // not open; the port's close, or
    // AbandonSetUpTry, makes a running try give up at once. One try at a
    // time: false, and done never called, while one runs.
    bool StartSetUpTry(std::function<void(int32_t code)> done);
    bool SetUpTryRunning() const { return tryThread_.joinable(); }
    // A running try gives up, and is waited for (briefly: its waits end).
    void AbandonSetUpTry();

    uint16_t AnswerOnRing() const;
    void SetAnswerOnRing(uint16_t rings);
    bool FaxAndData() const;
    void SetFaxAndData(bool on);
    TFaxNameMode FaxNameMode() const { return faxNameMode_; }
    void SetFaxNameMode(TFaxNameMode mode) { faxNameMode_ = mode; }
    bool OneFax() const;
    void SetOneFax(bool on);
    bool ConstantStatus() const;
    void SetConstantStatus(bool on);
    // Stored with a closing "/" unless empty or ending in one.
    std::string DestinationDir() const;
    void SetDestinationDir(const std::string& dir);
    // Why the last call's fax could not be stored (its file could not be
    // created or written: -101 for a full disk), 0 when nothing failed. Read
    // when the log says the receive failed.
    int32_t NotStoredError() const;
    // The system's error number behind NotStoredError (EACCES for a folder
    // that refuses the file, say), 0 when it has none: a file's reason is
    // worded as a file's (FileErrorText).
    int NotStoredErrno() const;
    // The file of the last call's fax when the call was taken (by OnFaxAccept,
    // or by the protocol itself when the handler could not answer in time);
    // empty for a call not taken, or one that kept nothing of its fax (its
    // file removed). Read after the session's finish.
    std::string CallFaxFile() const;
    // Whether some of the last call's fax was stored (CallFaxFile names it):
    // a call cut short keeps what came, and ends the session of one fax with
    // its finish as a whole fax does. Read after the session's finish.
    bool CallStored() const;
    // The files of the last call that hold pages, in order (a call brings a
    // file for each document); CallFaxFile is the last.
    std::vector<std::string> CallStoredFiles() const;

    std::function<void(TTelCustomAbstractFax*, bool& accept)> OnFaxAccept;
    std::function<void(TTelCustomAbstractFax*, std::string& name)> OnFaxName;
    // A call failed before any of its fax was stored (code, the caller's
    // identity, empty when it gave none); the session waits for the next call.
    std::function<void(TTelCustomAbstractFax*, int32_t code, const std::string& remoteId)> OnFaxCallFailed;

protected:
    void DoFaxAccept(bool& accept) override;
    void DoFaxCallFailed(int32_t code, const std::string& remoteId) override;
    void DoFaxName(std::string& name) override;
    void DoFaxLog(TFaxLogCode code) override;
    void EndSessionOffPort(int32_t code) override;
    // The name the component gives a received fax by its own settings (safe
    // on the protocol's thread: it reads only what it is given and the record).
    std::string OwnFaxName(TFaxNameMode mode, const std::string& given) const;

private:
    std::unique_ptr<TFaxReceiverRec> receiver_;
    TFaxNameMode faxNameMode_ = fnCount;
    std::thread tryThread_;
    std::atomic<bool> tryGivenUp_{false};
    int tryGeneration_ = 0;
};

class TTelReceiveFax : public TTelCustomReceiveFax {
    Q_OBJECT
public:
    using TTelCustomReceiveFax::TTelCustomReceiveFax;
};

}  // namespace vl
