#include "shell/gui/MainWindow.h"

#include "comm/SerialPortList.h"
#include "comm/TelComPort.h"
#include "comm/TelException.h"
#include "comm/gui/ComSelectDialog.h"
#include "core/Language.h"
#include "core/ProgramFolder.h"
#include "core/Registry.h"
#include "core/RuntimeFolder.h"
#include "core/TextCodec.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/PreferencesWindow.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFxiImage.h"
#include "fax/gui/TelFaxPrinter.h"
#include "faxdesk/FaxServerStatus.h"
#include "faxdesk/gui/FaxServerEvents.h"

#include <filesystem>

namespace vl {

TFVellichorum::TFVellichorum(QStringList arguments, QWidget* parent) : TMainFrame(std::move(arguments), parent) {
    MakeFaxComponents(*this, this);
    // Received faxes print on the fax printer's printer (never the system default changed).
    TelFaxServer->PrintReceivedFax = [this](const std::string& file) {
        if (!TelFaxPrinter) return;
        // Never into the fax printer driver itself: the fax would come back as a job.
        if (!FaxPrinterName.empty() &&
            TelFaxPrinter->Printer().printerName() == QString::fromStdString(FaxPrinterName))
            return;
        TelFaxPrinter->SetFileName(QString::fromStdString(file));
        TelFaxPrinter->PrintFaxFile();
    };
    // A port that would not open: the panel says why, once per change.
    // It stands until the port opens.
    TelFaxServer->OnFaxServerPortError = [this](TTelCustomFaxServer*, int32_t code) {
        if (code != 0) ShowPortError(code);
        else if (TFaxServerEvents* events = FaxEvents()) events->PortOpened();
    };
    // A modem that failed its set-up: said once per change of what failed; it
    // stands until a look finds its set-up works.
    TelFaxServer->OnFaxServerModemFailure = [this](TTelCustomFaxServer*, const TFaxModemFailure& failure) {
        TFaxServerEvents* events = FaxEvents();
        if (!failure.Failing) {
            if (events) events->ModemWorks();
            return;
        }
        const std::string language = Config().Language;
        const QString text = QString::fromStdString(
            ModemFailureText(FaxStatusSourceOf(Texts(), language), ModemPortText().toStdString(), failure));
        if (events) events->ShowModemNotice(text);
        else ShowFaxStatus(QString::fromStdString(FaxStatusPanelText("", SystemUptimeMs())) + text);
    };
    // A dial prefix that holds the queue: said once, when a look finds it; it
    // stands until the prefix is mended.
    TelFaxServer->OnFaxServerDialPrefixHold = [this](TTelCustomFaxServer*, bool held) {
        if (TFaxServerEvents* events = FaxEvents()) events->DialPrefixHold(held, SettingsHoldText());
        else if (held) ShowFaxStatus(QString::fromStdString(FaxStatusPanelText("", SystemUptimeMs())) + SettingsHoldText());
    };
    RegisterFxiImageFormat();
}

QString TFVellichorum::PortErrorText(int32_t code) const {
    const QString reason =
        Win1252ToQString(FaxErrorText(const_cast<TFVellichorum*>(this)->Config().Language, static_cast<int16_t>(code & 0xFFFF)));
    if (!ModemFound) return reason;
    return UiQText(kTxtModemUnavailable, {ModemPortText(), reason});
}

void TFVellichorum::ShowPortError(int32_t code) {
    QString text = PortErrorText(code);
    // The status line adds, while answering is on, that it waits for the port.
    if (TFaxServerEvents* events = FaxEvents()) {
        events->ShowPortNotice(text);
        return;
    }
    // Answering is still wanted: it waits for the port as the faxes do.
    if (TelFaxServer && TelFaxServer->MonitorIncoming()) text += " " + UiQText(kTxtAnsweringWaitsForPort);
    // The panel's form: "<milliseconds since the system started>: text".
    ShowFaxStatus(QString::fromStdString(FaxStatusPanelText("", SystemUptimeMs())) + text);
}

TFaxServerEvents* TFVellichorum::FaxEvents() { return findChild<TFaxServerEvents*>("FaxServerEvents"); }

QString TFVellichorum::SettingsHoldText() const {
    if (!TelFaxServer || !TelFaxServer->DialPrefixHolds()) return {};
    // Where to mend it, as the Preferences window reads in the language in force.
    const std::string place = PreferencesPlace(const_cast<TFVellichorum*>(this)->Config().Language,
                                               {"FPreferences.TVMailFax", "FPreferences.MailFax.Dialprefix"});
    return UiQText(kTxtFaxesHeldForDialPrefix, {QString::fromStdString(Win1252ToUtf8(TelFaxServer->DialPrefix())),
                                                QString::fromStdString(place)});
}

QString TFVellichorum::ModemUnavailableText() const {
    // An open port is there; a closed one is tried now (the queue may not have
    // looked since the device went).
    if (!ModemFound || !TelComPort || TelComPort->Open()) return {};
    const int32_t code = TTelCustomComPort::ProbeDeviceCode(TelComPort->DevicePath());
    return code == 0 ? QString() : PortErrorText(code);
}

TFVellichorum::~TFVellichorum() {
    // The components go before the frame's windows, as the first children made.
    FreeFaxComponents(*this);
}

void TFVellichorum::ConfigureComponents() {
    FaxComponentsSetup setup;
    // Without a chosen modem no port is guessed: faxes wait in the queue.
    setup.ComNumber = ModemFound ? ModemPort + 1 : 0;
    // The job folder and faxes received without an open book go to the user's data folder.
    setup.JobFolder = UserDataFolder();
    setup.SpareResultsFolder = UserConfigFolder();
    setup.RuntimeResultsFolder = UserRuntimeFolder();
    const std::string& book = Book().PhoneBookFileName;
    setup.DestinationDir = book.empty() ? UserDataFolder() : std::filesystem::path(book).parent_path().string();
    setup.DriverFile = UserPath("Default.fxi");
    setup.OnJobFolderError = [this](const std::exception& e) { ReportSetupError("fax job folder", e); };
    // Without a modem chosen (or with one that fails) the program starts all the
    // same: answering stays off and the fax status panel says why.
    setup.OnMonitorError = [this](const std::exception& e) {
        const auto* port = dynamic_cast<const ETelException*>(&e);
        if (port && port->ErrorCode != 0) ShowPortError(port->ErrorCode);
        else if (TFaxServerEvents* events = FaxEvents()) events->AnsweringNotStarted(ExceptionText(e.what()));
        else ShowFaxStatus(ExceptionText(e.what()));
    };
    ConfigureFaxComponents(*this, Config(), setup);
    // Received faxes a kill or a quit left without their record are listed now.
    if (TFaxServerEvents* events = FaxEvents()) events->ListUnlistedFaxes();
}

void TFVellichorum::CloseComponents() {
    RunGuarded(this, [this] { TelFaxServer->SetMonitorIncoming(false); });
    delete TelFaxServer;
    TelFaxServer = nullptr;
}

bool TFVellichorum::ChooseModemPort(QWidget* parent) {
    Registry registry;
    // Choosing the modem: the window stands on the modem's port, so OK keeps it.
    TComSelectForm form(registry, parent, SerialDeviceRoot, TComSelectUse::ChooseModem, ModemFound ? ModemPort + 1 : 0);
    if (RunDialog(form) != QDialog::Accepted) return false;
    const TSerialPortEntry* entry = form.SelectedEntry();
    if (!entry) return false;  // "OK" on an empty list chooses nothing
    if (!RecordModemPort(registry, *entry)) {
        ShowMessage(UiQText(kTxtModemNotRecorded, {QString::fromStdString(registry.FileName())}));
        return false;
    }
    ModemFound = true;
    ModemPort = entry->Number - 1;
    RunGuarded(this, [this] { TakeModemPort(*this, Config(), ModemPort + 1); });
    return true;
}

QString TFVellichorum::ModemPortText() const {
    if (!ModemFound) return TMainFrame::ModemPortText();
    const int number = ModemPort + 1;
    return QString::fromStdString(TTelCustomComPort::PortNameWithDevice(number, ComPortDevice(Registry(), number)));
}

void TFVellichorum::BookFolderChosen(const std::string& folder) {
    if (TelFaxServer) TelFaxServer->SetDestinationDir(folder);
    if (TFaxServerEvents* events = FaxEvents()) events->ListUnlistedFaxes();
}

std::unique_ptr<PreferencesFaxServer> TFVellichorum::FaxServerForPreferences() {
    if (!TelFaxServer) return nullptr;
    return std::make_unique<FaxServerAdapter<TTelFaxServer, EAlreadyOpen>>(*TelFaxServer);
}

} // namespace vl
