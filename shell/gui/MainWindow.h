#pragma once
// The main window TFVellichorum: the frame (core/gui/MainFrame.h) with the serial
// and fax components it owns. It makes them, configures them in the set-up's
// "fax server" step, answers "Select Port" through them and lets them go first
// when it closes.
#include "core/gui/MainFrame.h"
#include "fax/gui/FaxComponents.h"

namespace vl {

class TFaxServerEvents;

class TFVellichorum : public TMainFrame, public TFaxComponents {
    Q_OBJECT
public:
    // arguments: the program's arguments without the program name; the first
    // names a phone book to open.
    explicit TFVellichorum(QStringList arguments = {}, QWidget* parent = nullptr);
    ~TFVellichorum() override;

    QString ModemPortText() const override;
    QString ModemUnavailableText() const override;
    QString SettingsHoldText() const override;
    void BookFolderChosen(const std::string& folder) override;
    std::unique_ptr<PreferencesFaxServer> FaxServerForPreferences() override;

protected:
    // The fax status panel's line for a port that would not open (code).
    void ShowPortError(int32_t code);
    // The handlers of the fax server's events, once plugged in (else none).
    TFaxServerEvents* FaxEvents();
    // Why the port would not open (code), in the interface's language.
    QString PortErrorText(int32_t code) const;
    void ConfigureComponents() override;
    void CloseComponents() override;
    bool ChooseModemPort(QWidget* parent) override;
};

} // namespace vl
