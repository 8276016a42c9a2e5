#pragma once
// The serial port component. It holds a port's settings; the main window owns one
// (TelComPort) that the fax server opens when it monitors or sends.
// The device dispatcher that does the port's input and output is not part of
// this build yet: opening a port reports ENullApi (no device layer).
#include "comm/TelBase.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vl {

enum TDeviceLayer { dlWin32, dlWinsock };
enum TParity { pNone, pOdd, pEven, pMark, pSpace };
enum THWFlowOption : uint8_t { hwfUseDTR = 1, hwfUseRTS = 2, hwfRequireDSR = 4, hwfRequireCTS = 8 };
using THWFlowOptionSet = uint8_t;  // bits of THWFlowOption
enum TSWFlowOptions { swfNone, swfReceive, swfTransmit, swfBoth };
enum TTapiMode { tmNone, tmAuto, tmOn, tmOff };
enum class TPortState { Closed, Closing, Open };

class TTelCustomComPort : public TTelBaseComponent {
    Q_OBJECT
public:
    // Told when the port opens (true) and closes (false).
    using TPortCallback = std::function<void(TTelCustomComPort* port, bool opening)>;

    explicit TTelCustomComPort(QObject* owner = nullptr);
    ~TTelCustomComPort() override;

    TDeviceLayer DeviceLayer() const { return deviceLayer_; }
    void SetDeviceLayer(TDeviceLayer value);
    uint16_t ComNumber() const { return comNumber_; }
    void SetComNumber(uint16_t value);
    int32_t Baud() const { return baud_; }
    void SetBaud(int32_t value) { baud_ = value; }
    bool PromptForPort() const { return promptForPort_; }
    void SetPromptForPort(bool value) { promptForPort_ = value; }
    TParity Parity() const { return parity_; }
    void SetParity(TParity value) { parity_ = value; }
    uint16_t DataBits() const { return dataBits_; }
    void SetDataBits(uint16_t value) { dataBits_ = value; }
    uint16_t StopBits() const { return stopBits_; }
    void SetStopBits(uint16_t value) { stopBits_ = value; }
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
    void SetDTR(bool value) { dtr_ = value; }
    bool RTS() const { return rts_; }
    void SetRTS(bool value) { rts_ = value; }
    THWFlowOptionSet HWFlowOptions() const { return hwFlow_; }
    void SetHWFlowOptions(THWFlowOptionSet value);
    TSWFlowOptions SWFlowOptions() const { return swFlow_; }
    void SetSWFlowOptions(TSWFlowOptions value);
    char XOnChar() const { return xOn_; }
    void SetXOnChar(char value) { xOn_ = value; }
    char XOffChar() const { return xOff_; }
    void SetXOffChar(char value) { xOff_ = value; }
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

    std::function<void(TTelCustomComPort*)> OnPortOpen;
    std::function<void(TTelCustomComPort*)> OnPortClose;

    // Listeners are keyed by their owner, which removes them again.
    void AddOpenCloseListener(const void* owner, TPortCallback callback);
    void RemoveOpenCloseListener(const void* owner);
    size_t ListenerCount() const { return listeners_.size(); }

    // "COM" followed by the number.
    static std::string PortName(int number);
    // The first serial port among owner's children, searched depth-first.
    static TTelCustomComPort* FindOwnerComPort(QObject* owner);

protected:
    virtual void EnsurePortNumber();
    virtual void OpenPortDevice();
    virtual void ClosePortDevice();
    void DoPortOpen();
    void DoPortClose();

private:
    struct Listener {
        const void* owner;
        TPortCallback callback;
    };
    void ApplyFlowLimits(bool software);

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
};

class TTelComPort : public TTelCustomComPort {
    Q_OBJECT
public:
    using TTelCustomComPort::TTelCustomComPort;
};

} // namespace vl
