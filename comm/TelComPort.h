#pragma once
// The serial port component. It holds a port's settings, creates the dispatcher
// (comm/Dispatcher.h) over the termios device when the port opens and frees it
// when it closes, turns trigger messages into its events on the user-interface
// thread, and tells its listeners when the port opens and closes. The main window
// owns one (TelComPort) that the fax server opens when it monitors or sends.
// COM number n is the device the registry stand-in maps "COMn" to
// (core/Registry.h ComPortDevice), else /dev/ttyS{n-1}.
#include "comm/Dispatcher.h"
#include "comm/TelBase.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {

class TComTriggerWindow;

enum TDeviceLayer { dlWin32, dlWinsock };
enum TParity { pNone, pOdd, pEven, pMark, pSpace };
enum THWFlowOption : uint8_t { hwfUseDTR = 1, hwfUseRTS = 2, hwfRequireDSR = 4, hwfRequireCTS = 8 };
using THWFlowOptionSet = uint8_t;  // bits of THWFlowOption
enum TSWFlowOptions { swfNone, swfReceive, swfTransmit, swfBoth };
enum TTapiMode { tmNone, tmAuto, tmOn, tmOff };
enum class TPortState { Closed, Closing, Open };

// Listener messages (kinds of the extended callbacks).
inline constexpr uint32_t PortMsgOpen = 0x7E08;
inline constexpr uint32_t PortMsgClose = 0x7E09;
inline constexpr uint32_t PortMsgClosing = 0x7E0A;

// The message the user sees when the system refuses a port for lack of rights.
std::string PortPermissionMessage(const std::string& device);

class TTelCustomComPort : public TTelBaseComponent {
    Q_OBJECT
public:
    // Told when the port opens (true) and closes (false).
    using TPortCallback = std::function<void(TTelCustomComPort* port, bool opening)>;
    using TDeviceFactory = std::function<std::unique_ptr<ISerialDevice>()>;
    // Asks the user for a port; the chosen number, or 0 for none.
    using TPortPrompt = std::function<int()>;

    explicit TTelCustomComPort(QObject* owner = nullptr);
    ~TTelCustomComPort() override;

    TDeviceLayer DeviceLayer() const { return deviceLayer_; }
    void SetDeviceLayer(TDeviceLayer value);
    uint16_t ComNumber() const { return comNumber_; }
    void SetComNumber(uint16_t value);
    int32_t Baud() const { return baud_; }
    void SetBaud(int32_t value);
    bool PromptForPort() const { return promptForPort_; }
    void SetPromptForPort(bool value) { promptForPort_ = value; }
    TParity Parity() const { return parity_; }
    void SetParity(TParity value);
    uint16_t DataBits() const { return dataBits_; }
    void SetDataBits(uint16_t value);
    uint16_t StopBits() const { return stopBits_; }
    void SetStopBits(uint16_t value);
    uint16_t InSize() const { return inSize_; }
    void SetInSize(uint16_t value) { inSize_ = value; }
    uint16_t OutSize() const { return outSize_; }
    void SetOutSize(uint16_t value) { outSize_ = value; }
    bool AutoOpen() const { return autoOpen_; }
    void SetAutoOpen(bool value) { autoOpen_ = value; }
    bool Open() const { return portState_ == TPortState::Open; }
    // True opens the port (raising the family's exception when it cannot), false closes it.
    void SetOpen(bool value);
    bool DTR() const { return dtr_; }
    void SetDTR(bool value);
    bool RTS() const { return rts_; }
    void SetRTS(bool value);
    THWFlowOptionSet HWFlowOptions() const { return hwFlow_; }
    void SetHWFlowOptions(THWFlowOptionSet value);
    TSWFlowOptions SWFlowOptions() const { return swFlow_; }
    void SetSWFlowOptions(TSWFlowOptions value);
    char XOnChar() const { return xOn_; }
    void SetXOnChar(char value);
    char XOffChar() const { return xOff_; }
    void SetXOffChar(char value);
    uint16_t BufferFull() const { return bufferFull_; }
    void SetBufferFull(uint16_t value);
    uint16_t BufferResume() const { return bufferResume_; }
    void SetBufferResume(uint16_t value);
    bool UseMSRShadow() const { return useMSRShadow_; }
    void SetUseMSRShadow(bool value) { useMSRShadow_ = value; }
    bool UseEventWord() const { return useEventWord_; }
    void SetUseEventWord(bool value) { useEventWord_ = value; }
    uint16_t CommNotificationLevel() const { return commNotificationLevel_; }
    void SetCommNotificationLevel(uint16_t value) { commNotificationLevel_ = value; }
    TTapiMode TapiMode() const { return tapiMode_; }
    void SetTapiMode(TTapiMode value) { tapiMode_ = value; }
    bool RS485Mode() const { return rs485Mode_; }
    void SetRS485Mode(bool value);
    TPortState PortState() const { return portState_; }

    // The character trace (Tracing) and the dispatch log (Logging), see
    // comm/PortTrace.h. Both are off unless VELLICHORUM_MODEM_TRACE switches
    // the log on; sizes default to 10000 (characters, entries a call). The
    // trace is written to TraceName when the port closes; the log writes one
    // file per call into the folder LogName.
    TTraceLogState Tracing() const { return charTrace_->State(); }
    void SetTracing(TTraceLogState value) { charTrace_->SetState(value); }
    uint32_t TraceSize() const { return charTrace_->Size(); }
    void SetTraceSize(uint32_t value) { charTrace_->SetSize(value); }
    std::string TraceName() const { return charTrace_->Name(); }
    void SetTraceName(const std::string& value) { charTrace_->SetName(value); }
    bool TraceHex() const { return traceHex_; }
    void SetTraceHex(bool value) { traceHex_ = value; charTrace_->SetHex(value); }
    bool TraceAllHex() const { return traceAllHex_; }
    void SetTraceAllHex(bool value) { traceAllHex_ = value; charTrace_->SetAllHex(value); }
    TTraceLogState Logging() const { return dispatchLog_->State(); }
    void SetLogging(TTraceLogState value) { dispatchLog_->SetState(value); }
    uint32_t LogSize() const { return dispatchLog_->Size(); }
    void SetLogSize(uint32_t value) { dispatchLog_->SetSize(value); }
    std::string LogName() const { return dispatchLog_->Name(); }
    void SetLogName(const std::string& value) { dispatchLog_->SetName(value); }
    bool LogHex() const { return logHex_; }
    void SetLogHex(bool value) { logHex_ = value; dispatchLog_->SetHex(value); }
    bool LogAllHex() const { return logAllHex_; }
    void SetLogAllHex(bool value) { logAllHex_ = value; dispatchLog_->SetAllHex(value); }
    TDispatchLog& DispatchLog() { return *dispatchLog_; }
    TCharTrace& CharTrace() { return *charTrace_; }

    // The dispatcher while open (none while closed). EnsureDispatcher opens the
    // port first when AutoOpen is set and the component is not loading.
    TTelBaseDispatcher* Dispatcher() const { return dispatcher_.get(); }
    TTelBaseDispatcher* EnsureDispatcher();
    void FlushInputBuffer();
    void FlushOutputBuffer();
    int32_t GetLineError();
    bool CheckLineBreak();
    // The device the port opens (the device map; a test may set it directly).
    std::string DevicePath() const;
    void SetDevicePathForTesting(const std::string& path) { devicePathOverride_ = path; }
    // Makes the device of each open (tests use a fake); none: the termios device.
    void SetDeviceFactory(TDeviceFactory factory) { deviceFactory_ = std::move(factory); }
    TPortPrompt PortPrompt;

    // Loading from declared settings: Open := true is only recorded, Loaded opens.
    void Loaded();
    // Copies the settings, listeners, saved triggers and events; the copy stays closed.
    void Assign(const TTelCustomComPort& source);

    std::function<void(TTelCustomComPort*)> OnPortOpen;
    std::function<void(TTelCustomComPort*)> OnPortClose;

    // Trigger events, called on the user-interface thread. Setting one tells an
    // open dispatcher whether the port has trigger events at all.
    using TTriggerEvent = std::function<void(TTelCustomComPort*, uint16_t msg, uint16_t trigger, uint16_t data)>;
    using TTriggerAvailEvent = std::function<void(TTelCustomComPort*, uint16_t count)>;
    using TTriggerHandleEvent = std::function<void(TTelCustomComPort*, uint16_t trigger)>;
    using TTriggerLineErrorEvent = std::function<void(TTelCustomComPort*, uint16_t error, bool lineBreak)>;
    using TPortEvent = std::function<void(TTelCustomComPort*)>;
    void SetOnTrigger(TTriggerEvent e) { onTrigger_ = std::move(e); UpdateTriggerHandlerFlag(); }
    void SetOnTriggerAvail(TTriggerAvailEvent e) { onTriggerAvail_ = std::move(e); UpdateTriggerHandlerFlag(); }
    void SetOnTriggerData(TTriggerHandleEvent e) { onTriggerData_ = std::move(e); UpdateTriggerHandlerFlag(); }
    void SetOnTriggerStatus(TTriggerHandleEvent e) { onTriggerStatus_ = std::move(e); UpdateTriggerHandlerFlag(); }
    void SetOnTriggerTimer(TTriggerHandleEvent e) { onTriggerTimer_ = std::move(e); UpdateTriggerHandlerFlag(); }
    void SetOnTriggerLineError(TTriggerLineErrorEvent e) { onTriggerLineError_ = std::move(e); UpdateTriggerHandlerFlag(); }
    void SetOnTriggerModemStatus(TPortEvent e) { onTriggerModemStatus_ = std::move(e); UpdateTriggerHandlerFlag(); }
    void SetOnTriggerOutbuffFree(TPortEvent e) { onTriggerOutbuffFree_ = std::move(e); UpdateTriggerHandlerFlag(); }
    void SetOnTriggerOutbuffUsed(TPortEvent e) { onTriggerOutbuffUsed_ = std::move(e); UpdateTriggerHandlerFlag(); }
    void SetOnTriggerOutSent(TPortEvent e) { onTriggerOutSent_ = std::move(e); UpdateTriggerHandlerFlag(); }

    // Listeners are keyed by their owner, which removes them again; they are told
    // from the last to the first.
    void AddOpenCloseListener(const void* owner, TPortCallback callback);
    void RemoveOpenCloseListener(const void* owner);
    size_t ListenerCount() const { return listeners_.size(); }

    // "COM" followed by the number.
    static std::string PortName(int number);
    // The port as every modem message names it: "COM5 (/dev/ttyUSB0)", or
    // "COM5" alone when no device is known.
    static std::string PortNameWithDevice(int number, const std::string& device);
    // The first serial port among owner's children, searched depth-first.
    static TTelCustomComPort* FindOwnerComPort(QObject* owner);
    // Whether port number exists: it opens, or the system says it is in use or
    // not allowed. 0 never exists.
    static bool ProbeSerialPort(int number);
    static bool ProbeDevice(const std::string& device);
    // The code an open of the device gives, as the port raises it: 0 when it opens
    // (it is closed again at once), EAlreadyOpen -2008 when another program holds
    // it, EBadId -2001 when it is not there, else the device's own code.
    static int32_t ProbeDeviceCode(const std::string& device);

    // A trigger message as the hidden window receives it (user-interface thread).
    void HandleTriggerMessage(uint32_t msg, uint32_t wParam, int32_t lParam);

signals:
    // A close deferred from inside a delivery has finished (the dispatcher's
    // threads are done).
    void CloseFinished();

protected:
    virtual void EnsurePortNumber();
    virtual void OpenPortDevice();
    virtual void ClosePortDevice();
    void DoPortOpen();
    void DoPortClose();
    void DoPortClosing();

private:
    struct Listener {
        const void* owner;
        TPortCallback callback;
    };
    void ApplyFlowLimits(bool software);
    void ApplyLine();
    void ApplyHWFlow();
    void ApplySWFlow();
    void UpdateTriggerHandlerFlag();
    bool HasTriggerEvents() const;
    void FinishClose();
    void RaiseFor(int32_t code);

    TDeviceLayer deviceLayer_ = dlWin32;
    uint16_t comNumber_ = 0;
    int32_t baud_ = 19200;
    bool promptForPort_ = true;
    TParity parity_ = pNone;
    uint16_t dataBits_ = 8;
    uint16_t stopBits_ = 1;
    uint16_t inSize_ = 4096;
    uint16_t outSize_ = 4096;
    bool autoOpen_ = true;
    bool dtr_ = true;
    bool rts_ = true;
    THWFlowOptionSet hwFlow_ = 0;
    TSWFlowOptions swFlow_ = swfNone;
    char xOn_ = 17;
    char xOff_ = 19;
    uint16_t bufferFull_ = 0;
    uint16_t bufferResume_ = 0;
    bool useMSRShadow_ = true;
    bool useEventWord_ = true;
    uint16_t commNotificationLevel_ = 10;
    TTapiMode tapiMode_ = tmAuto;
    bool rs485Mode_ = false;
    TPortState portState_ = TPortState::Closed;
    std::vector<Listener> listeners_;

    std::shared_ptr<TDispatchLog> dispatchLog_ = std::make_shared<TDispatchLog>();
    std::shared_ptr<TCharTrace> charTrace_ = std::make_shared<TCharTrace>();
    bool traceHex_ = true;
    bool traceAllHex_ = false;
    bool logHex_ = true;
    bool logAllHex_ = false;
    std::unique_ptr<TTelBaseDispatcher> dispatcher_;
    std::unique_ptr<TComTriggerWindow> window_;
    TDeviceFactory deviceFactory_;
    std::string devicePathOverride_;
    int32_t availLength_ = 1;
    std::optional<TTriggerSave> savedTriggers_;
    bool restoreTriggers_ = false;
    bool openWhenLoaded_ = false;
    bool reopenAfterClose_ = false;
    uint64_t closeSerial_ = 0;  // counts the closes begun: a finish comes back for its own only
    bool destroying_ = false;

    TTriggerEvent onTrigger_;
    TTriggerAvailEvent onTriggerAvail_;
    TTriggerHandleEvent onTriggerData_, onTriggerStatus_, onTriggerTimer_;
    TTriggerLineErrorEvent onTriggerLineError_;
    TPortEvent onTriggerModemStatus_, onTriggerOutbuffFree_, onTriggerOutbuffUsed_, onTriggerOutSent_;
};

class TTelComPort : public TTelCustomComPort {
    Q_OBJECT
public:
    using TTelCustomComPort::TTelCustomComPort;
};

} // namespace vl
