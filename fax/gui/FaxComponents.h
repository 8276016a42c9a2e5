#pragma once
// The serial and fax components the program's window holds: the modem's port, the
// fax server and its job folder's manager, the print-to-fax hand-off, the unpacker
// that makes one picture of a received fax, and the printer of faxes. They are made
// as children of the window and configured from the settings by its set-up.
#include "comm/gui/DialDialog.h"
#include "core/Settings.h"

#include <exception>
#include <functional>
#include <string>

class QObject;

namespace vl {

class TTelComPort;
class TTelFaxServer;
class TTelFaxServerManager;
class TTelFaxDriverInterface;
class TTelFaxUnpacker;
class TTelFaxPrinter;

struct TFaxComponents {
    TTelComPort* TelComPort = nullptr;
    TTelFaxServer* TelFaxServer = nullptr;
    TTelFaxServerManager* TelFaxServerManager = nullptr;
    TTelFaxDriverInterface* TelFaxDriverInterface = nullptr;
    TTelFaxUnpacker* TelFaxUnpacker = nullptr;
    TTelFaxPrinter* TelFaxPrinter = nullptr;
};

// Makes the six components as children of owner, with the properties the program
// gives them before any setting is read.
void MakeFaxComponents(TFaxComponents& fax, QObject* owner);

// Frees the components that are left: the fax server first, whose end still uses
// the port and the job folder's manager, then the others in the order they were made.
void FreeFaxComponents(TFaxComponents& fax);

struct FaxComponentsSetup {
    // The modem's port (1-based); 0 when none is chosen: faxes wait in the queue.
    int ComNumber = 0;
    // The job folder; faxes received without an open book go there too.
    std::string JobFolder;
    // A second folder for the results of sends still to be written, used
    // when the job folder cannot take them (the user's configuration folder).
    std::string SpareResultsFolder;
    // The last place for them (the user's runtime folder): a full or
    // read-only home does not refuse it; it is kept until the machine restarts.
    std::string RuntimeResultsFolder;
    // Where received faxes go.
    std::string DestinationDir;
    // The print-to-fax hand-off's fax image.
    std::string DriverFile;
    // Claiming the job folder failed (another copy of the program owns it); the
    // rest is set all the same.
    std::function<void(const std::exception&)> OnJobFolderError;
    // Answering could not start (no modem chosen, or a modem that fails once its
    // port is open); the program starts all the same with answering off. A port
    // that would not open is no such failure: answering waits for it.
    std::function<void(const std::exception&)> OnMonitorError;
};

// The start-up's configuration of the components from the settings.
void ConfigureFaxComponents(TFaxComponents& fax, const Settings& settings, const FaxComponentsSetup& setup);

// "Select Port"'s choice taken: an open port is closed and opened again on the new
// number, answering starts when the settings ask for it, and the faxes held for want
// of a modem go.
void TakeModemPort(TFaxComponents& fax, const Settings& settings, int comNumber);

// The fax server's monitoring switch and line hold, as the dial dialog uses them;
// empty without a fax server.
FaxLineHook FaxLineOf(TTelFaxServer* server);

} // namespace vl
