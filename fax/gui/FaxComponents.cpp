#include "fax/gui/FaxComponents.h"

#include "comm/TelComPort.h"
#include "core/FileIO.h"
#include "core/ProgramFolder.h"
#include "fax/TelFaxDriverInterface.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"
#include "fax/TelFaxConverter.h"
#include "fax/gui/TelFaxPrinter.h"

#include <QPointer>

#include <algorithm>
#include <cstdint>

namespace vl {

void MakeFaxComponents(TFaxComponents& fax, QObject* owner) {
    fax.TelComPort = new TTelComPort(owner);
    fax.TelComPort->setObjectName("TelComPort");
    fax.TelComPort->SetInSize(8192);
    fax.TelComPort->SetOutSize(8192);
    fax.TelComPort->SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
    fax.TelComPort->SetTapiMode(tmOff);
    // No port without a choice: a timed fax query never opens a dialog; the
    // user's commands open "Select Port".
    fax.TelComPort->SetPromptForPort(false);
    fax.TelFaxServerManager = new TTelFaxServerManager(owner);
    fax.TelFaxServerManager->setObjectName("TelFaxServerManager");
    fax.TelFaxServerManager->SetDeleteOnComplete(true);
    fax.TelFaxServerManager->SetJobFileExt("fxj");
    fax.TelFaxServer = new TTelFaxServer(owner);
    fax.TelFaxServer->setObjectName("TelFaxServer");
    fax.TelFaxServer->SetComPort(fax.TelComPort);
    fax.TelFaxServer->SetServerManager(fax.TelFaxServerManager);
    fax.TelFaxServer->SetFaxFileExt("fxi");
    fax.TelFaxServer->SetEnhTextEnabled(true);
    fax.TelFaxDriverInterface = new TTelFaxDriverInterface(owner);
    fax.TelFaxDriverInterface->setObjectName("TelFaxDriverInterface");
    // Received faxes become one picture for forwarding by mail.
    fax.TelFaxUnpacker = new TTelFaxUnpacker(owner);
    fax.TelFaxUnpacker->setObjectName("TelFaxUnpacker");
    fax.TelFaxUnpacker->SetAutoScaleMode(asDoubleHeight);
    // Prints received faxes and the faxes manager's fax; its jobs are titled "Preferences".
    fax.TelFaxPrinter = new TTelFaxPrinter(owner);
    fax.TelFaxPrinter->setObjectName("TelFaxPrinter");
    fax.TelFaxPrinter->SetCaption(QStringLiteral("Preferences"));
    fax.TelFaxServer->SetFaxPrinter(fax.TelFaxPrinter);
}

void FreeFaxComponents(TFaxComponents& fax) {
    const auto free = [](auto*& component) {
        delete component;
        component = nullptr;
    };
    // The server first: its end still uses the job folder's manager (a send cut
    // short goes back to pending) and the port it listens to.
    free(fax.TelFaxServer);
    free(fax.TelComPort);
    free(fax.TelFaxServerManager);
    free(fax.TelFaxDriverInterface);
    free(fax.TelFaxUnpacker);
    free(fax.TelFaxPrinter);
}

void ConfigureFaxComponents(TFaxComponents& fax, const Settings& settings, const FaxComponentsSetup& setup) {
    TTelFaxServer* server = fax.TelFaxServer;
    server->SetStationID(settings.StationId);
    server->SetDialPrefix(settings.DialPrefix);
    // The server holds 16-bit values; a larger number from the file is limited, not wrapped.
    const auto to16 = [](int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, 0, INT16_MAX)); };
    server->SetDialAttempts(to16(settings.DialAttempts));
    server->SetDialRetryWait(to16(settings.RetryWait));
    fax.TelComPort->SetTapiMode(tmOff);
    fax.TelComPort->SetComNumber(static_cast<uint16_t>(setup.ComNumber));
    try {
        MakePrivateFolder(setup.JobFolder);
        fax.TelFaxServerManager->SetSpareResultsFolder(setup.SpareResultsFolder);
        fax.TelFaxServerManager->SetRuntimeResultsFolder(setup.RuntimeResultsFolder);
        fax.TelFaxServerManager->SetMonitorDir(setup.JobFolder + "/");
    } catch (const std::exception& e) {
        if (setup.OnJobFolderError) setup.OnJobFolderError(e);
    }
    server->SetDestinationDir(setup.DestinationDir);
    server->SetPrintOnReceive(settings.PrintOnReceive);
    fax.TelFaxDriverInterface->SetFileName(setup.DriverFile);
    server->SetEnhTextEnabled(settings.EnhancedFonts);
    server->SetEnhFont(settings.CoverFont);
    server->SetEnhHeaderFont(settings.HeaderFont);
    // Monitoring last: a port that cannot open must not keep the rest from being set.
    // A modem not there yet (its device missing, its port held by another
    // program) is waited for, as one pulled out later is: answering stays on
    // and starts once its port opens.
    if (settings.Monitor) {
        try {
            server->MonitorIncomingWhenPortOpens();
        } catch (const std::exception& e) {
            if (setup.OnMonitorError) setup.OnMonitorError(e);
        }
        if (server->MonitorIncoming()) server->SetSendQueryInterval(settings.SendQueryInterval);
    }
}

void TakeModemPort(TFaxComponents& fax, const Settings& settings, int comNumber) {
    // An open port is closed and opened again on the new number.
    fax.TelComPort->SetComNumber(static_cast<uint16_t>(comNumber));
    TTelFaxServer* server = fax.TelFaxServer;
    if (!server) return;
    // Answering wanted waits for the new port as for the old one.
    if (settings.Monitor && !server->MonitorIncoming()) {
        server->MonitorIncomingWhenPortOpens();
        if (server->MonitorIncoming()) server->SetSendQueryInterval(settings.SendQueryInterval);
    }
    // The faxes held for want of a modem go now.
    server->QueryJobsNow();
}

FaxLineHook FaxLineOf(TTelFaxServer* faxServer) {
    QPointer<TTelFaxServer> server(faxServer);
    FaxLineHook hook;
    if (!server) return hook;
    hook.MonitorIncoming = [server] { return server && server->MonitorIncoming(); };
    hook.SetMonitorIncoming = [server](bool on) {
        if (server) server->SetMonitorIncoming(on);
    };
    hook.HoldLine = [server](bool held) {
        if (server) server->HoldLine(held);
    };
    hook.BusyWithFax = [server] { return server && (server->Busy() || server->SessionBusy()); };
    return hook;
}

} // namespace vl
