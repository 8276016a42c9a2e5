#pragma once
// The fax server: runs one fax modem on one serial port, polls the job folder on
// a timer and answers incoming calls. This build holds its configuration, its
// port and its monitoring switch; the send and receive sessions come with the
// fax protocol.
#include "core/FaxFont.h"
#include "fax/FaxModem.h"  // TFaxClass
#include "fax/FaxSession.h"  // TFaxNameMode

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

namespace vl {

class TTelCustomComPort;
class TTelFaxServerManager;


// Server log codes: 0 none, 1 polling started, 2 polling stopped,
// 3 monitoring started, 4 monitoring stopped.
enum TFaxServerLogCode { lcServerNone, lcServerPollingStarted, lcServerPollingStopped,
                         lcServerMonitoringStarted, lcServerMonitoringStopped };

class TTelCustomFaxServer : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kMaxStationID = 20;
    static constexpr size_t kMaxDialPrefix = 40;
    static constexpr size_t kMaxModemInit = 40;
    static constexpr size_t kMaxPath = 255;

    explicit TTelCustomFaxServer(QObject* owner = nullptr);
    ~TTelCustomFaxServer() override;

    TTelCustomComPort* ComPort() const { return comPort_; }
    void SetComPort(TTelCustomComPort* port);
    TTelFaxServerManager* ServerManager() const { return serverManager_; }
    void SetServerManager(TTelFaxServerManager* manager) { serverManager_ = manager; }
    // The fax printer that prints received faxes; not part of this build, so only
    // whether one is attached matters (PrintOnReceive needs it).
    QObject* FaxPrinter() const { return faxPrinter_; }
    void SetFaxPrinter(QObject* printer);

    const std::string& StationID() const { return stationID_; }
    void SetStationID(const std::string& value) { stationID_ = value.substr(0, kMaxStationID); }
    const std::string& DialPrefix() const { return dialPrefix_; }
    void SetDialPrefix(const std::string& value) { dialPrefix_ = value.substr(0, kMaxDialPrefix); }
    const std::string& ModemInit() const { return modemInit_; }
    void SetModemInit(const std::string& value) { modemInit_ = value.substr(0, kMaxModemInit); }
    int16_t DialAttempts() const { return dialAttempts_; }
    void SetDialAttempts(int16_t value) { dialAttempts_ = value; }
    int16_t DialRetryWait() const { return dialRetryWait_; }
    void SetDialRetryWait(int16_t value) { dialRetryWait_ = value; }
    int16_t DialWait() const { return dialWait_; }
    void SetDialWait(int16_t value) { dialWait_ = value; }
    // Received faxes go here; stored with a closing separator.
    const std::string& DestinationDir() const { return destinationDir_; }
    void SetDestinationDir(const std::string& value);
    bool PrintOnReceive() const { return printOnReceive_; }
    void SetPrintOnReceive(bool value) { printOnReceive_ = value && faxPrinter_ != nullptr; }
    bool MonitorIncoming() const { return monitorIncoming_; }
    // True opens the port and arms answering; raises the serial layer's exception
    // (EAlreadyOpen when the port is already open) and stays false when it cannot.
    void SetMonitorIncoming(bool value);
    int32_t SendQueryInterval() const { return sendQueryInterval_; }
    void SetSendQueryInterval(int32_t seconds);
    bool EnhTextEnabled() const { return enhTextEnabled_; }
    void SetEnhTextEnabled(bool value) { enhTextEnabled_ = value; }
    const TFaxFont& EnhFont() const { return enhFont_; }
    void SetEnhFont(const TFaxFont& font) { enhFont_ = font; }
    const TFaxFont& EnhHeaderFont() const { return enhHeaderFont_; }
    void SetEnhHeaderFont(const TFaxFont& font) { enhHeaderFont_ = font; }
    uint16_t StatusInterval() const { return statusInterval_; }
    void SetStatusInterval(uint16_t value) { statusInterval_ = value; }
    uint16_t DesiredBPS() const { return desiredBPS_; }
    void SetDesiredBPS(uint16_t value) { desiredBPS_ = value; }
    bool DesiredECM() const { return desiredECM_; }
    void SetDesiredECM(bool value) { desiredECM_ = value; }
    const std::string& FaxFileExt() const { return faxFileExt_; }
    void SetFaxFileExt(const std::string& value) { faxFileExt_ = value.substr(0, kMaxPath); }
    TFaxClass FaxClass() const { return faxClass_; }
    void SetFaxClass(TFaxClass value) { faxClass_ = value; }
    TFaxNameMode FaxNameMode() const { return faxNameMode_; }
    void SetFaxNameMode(TFaxNameMode value) { faxNameMode_ = value; }
    uint16_t AnswerOnRing() const { return answerOnRing_; }
    void SetAnswerOnRing(uint16_t value) { answerOnRing_ = value; }
    uint16_t DelayBetweenSends() const { return delayBetweenSends_; }
    void SetDelayBetweenSends(uint16_t ticks) { delayBetweenSends_ = ticks; }

    // A voice call holds the modem's line: while held, a send query that comes
    // due starts no session and is put off to the next interval. Holds are
    // counted; every HoldLine(true) takes one and HoldLine(false) gives one back.
    void HoldLine(bool held);
    bool LineHeld() const { return lineHolds_ > 0; }

    bool QueryTimerActive() const { return queryTimer_.isActive(); }
    int QueryTimerInterval() const { return queryTimer_.interval(); }

    // (server, log code, server code)
    std::function<void(TTelCustomFaxServer*, int, TFaxServerLogCode)> OnFaxServerLog;

protected:
    void OpenFaxPort();
    void Log(TFaxServerLogCode code);

private:
    void QueryJobTimerTick();

    TTelCustomComPort* comPort_ = nullptr;
    TTelFaxServerManager* serverManager_ = nullptr;
    QObject* faxPrinter_ = nullptr;
    std::string stationID_, dialPrefix_, modemInit_, destinationDir_;
    std::string faxFileExt_ = "FXI";
    int16_t dialAttempts_ = 3;
    int16_t dialRetryWait_ = 60;
    int16_t dialWait_ = 60;
    bool printOnReceive_ = false;
    bool monitorIncoming_ = false;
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
    TFaxServerLogCode serverCode_ = lcServerNone;
    int lineHolds_ = 0;
    QTimer queryTimer_;
};

class TTelFaxServer : public TTelCustomFaxServer {
    Q_OBJECT
public:
    using TTelCustomFaxServer::TTelCustomFaxServer;
};

} // namespace vl
