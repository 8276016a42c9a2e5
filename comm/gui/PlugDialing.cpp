/*
 * Builds the dial dialog from the main window's contact, settings and modem state, and binds the
 * commands that open it. Each command first sets window.DialFieldSelector and then calls
 * RunDialDialog, which reads it to choose the numbers. PlugDialing leaves a DialingPlug under the
 * window, and RunDialDialog finds it by object name to get the fax line and the hook.
 */
#include "comm/gui/PlugDialing.h"

#include "comm/gui/HistoryWindow.h"
#include "core/TextCodec.h"
#include "core/gui/ContactActions.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainFrame.h"
#include "core/gui/MainWindowCommands.h"

#include <QLineEdit>
#include <QUrl>

namespace vl {

namespace {

std::string EditorText(const QWidget* root, const char* name) {
    const auto* edit = root->findChild<QLineEdit*>(QString::fromLatin1(name));
    // A missing editor and a text that cannot be converted to Windows-1252 both give an empty
    // string.
    return edit ? Utf8ToWin1252(edit->text().toStdString()).value_or(std::string()) : std::string();
}

} // namespace

void RunDialDialog(TMainFrame& window, QWidget* owner, const TLog* historyCall) {
    const Settings& s = window.Config();
    DialSetup setup;
    // For selector 16 the logged PhoneNumber serves as the whole line, of which the part after the
    // first 16 characters is dialed.
    setup.Entries = DialEntriesFor(window.DialFieldSelector, &window, historyCall ? historyCall->PhoneNumber : "");
    setup.ModemPort = window.ModemPort;
    setup.ModemChosen = window.ModemFound;
    setup.ChooseModemPort = [&window, owner]() -> int32_t {
        // ModemPort is read only after EnsureModemPort has succeeded, so a port chosen there is
        // the one returned.
        return window.EnsureModemPort(owner) ? window.ModemPort : -1;
    };
    setup.Language = s.Language;
    setup.DialingMode = s.DialingMode;
    setup.DialingMethod = s.DialingMethod;
    setup.PhoneBookFileName = window.Book().PhoneBookFileName;
    // A redial from the history is logged for the caller of its row.
    if (historyCall) {
        setup.FirstName = historyCall->FirstName;
        setup.Surname = historyCall->Surname;
    } else {
        setup.FirstName = EditorText(&window, "FlatEdit1");
        setup.Surname = EditorText(&window, "FlatEdit2");
    }
    auto* plug = window.findChild<DialingPlug*>("DialingPlug");
    // Without a plug the hook's members stay empty, which DialSetup allows.
    if (plug) setup.FaxLine = plug->FaxLine;

    TFdial dialog(owner, std::move(setup));
    dialog.Dialer1.OpenTelUrl = [&window](const std::string& url) {
        return window.OpenUrl && window.OpenUrl(QUrl(QString::fromStdString(url)));
    };
    ApplyLanguage(&dialog, s.Language, "dial");
    // Comes after the opener and the language are set, so the hook can replace either.
    if (plug && plug->OnDialDialog) plug->OnDialDialog(dialog);
    // Set only while the modal dialog runs. If RunDialog throws, the reset below is skipped, but
    // the QPointer clears itself when the dialog is destroyed.
    Fdial = &dialog;
    window.RunDialog(dialog);
    Fdial = nullptr;
}

DialingPlug& PlugDialing(TMainFrame& window, FaxLineHook faxLine) {
    auto* hooks = new DialingPlug(&window);
    hooks->setObjectName("DialingPlug");
    hooks->FaxLine = std::move(faxLine);

    window.SetCommand("TBDialClick", [&window] {
        window.DialFieldSelector = 0;
        RunDialDialog(window, &window);
    });
    // The contact page's buttons are bound only if the main window's commands already exist; the
    // Dial and History commands are bound either way.
    if (auto* commands = window.findChild<MainWindowCommands*>("MainWindowCommands"))
        if (ContactActions* actions = commands->Actions())
            actions->SetDialHandler([&window](int selector) {
                window.DialFieldSelector = selector;
                RunGuarded(&window, [&window] { RunDialDialog(window, &window); });
            });

    window.SetCommand("TBHistoryClick", [&window, hooks] {
        TFHistory history(&window, window.Book(), window.Config().CallLogStorage);
        history.OnDial = [&window](TFHistory& owner, const TLog& call) {
            window.DialFieldSelector = 16;
            // The history window is the owner, so the dial dialog opens over it and not over the
            // main window behind.
            RunDialDialog(window, &owner, &call);
        };
        ApplyLanguage(&history, window.Config().Language, "history");
        if (hooks->OnHistoryWindow) hooks->OnHistoryWindow(history);
        window.RunDialog(history);
    });
    window.UpdateCommandStates();
    return *hooks;
}

} // namespace vl
