#include "core/gui/Startup.h"

#include "core/DateTime.h"
#include "core/ImageList.h"
#include "core/Language.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/gui/BusyScope.h"
#include "core/gui/ContactTree.h"
#include "core/gui/DetailEditor.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainWindow.h"
#include "core/gui/MainWindowCommands.h"
#include "core/gui/SingleInstance.h"
#include "core/gui/SplashScreen.h"

#include <QApplication>
#include <QComboBox>
#include <QStatusBar>
#include <QTreeWidget>

namespace vl {

MainWindowCommands& PlugMainWindow(TFVellichorum& window) {
    TPhoneBook& book = window.Book();
    auto* tree = new ContactTree(book, window.Panel1(), &window);
    auto* editor = new DetailEditor(book, *tree, &window);
    editor->SetShortDateFormat(QtDateFormat(ShortDateFormat()));
    auto* commands = new MainWindowCommands(window, *tree, *editor);
    tree->AttachFilterCombo(window.ICBChoise());
    tree->OnSelectionChanged = [editor] { editor->ListClick(); };
    tree->OnFilterChanged = [&window, editor] {
        editor->ClearContactDetails();
        editor->SetDetailsEnabled(false);
        window.UpdateStatusBar();
    };
    editor->OnUpdateCommandStates = [&window] { window.UpdateCommandStates(); };
    editor->OnUpdateStatusBar = [&window] { window.UpdateStatusBar(); };
    editor->OnInputRefused = [&window](const QString& text) { window.statusBar()->showMessage(text, 5000); };

    ContactViews views;
    views.List = tree->List();
    views.PageControl = editor;
    views.ApplyTreeSettings = [tree](const TreeSettings& s) {
        tree->SetOptions(s);
        tree->List()->setVerticalScrollBarPolicy(s.AdvScrollBars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    };
    views.RebuildContactTree = [tree] { tree->RebuildContactTree(); };
    views.SetDetailsEnabled = [editor](bool on) { editor->SetDetailsEnabled(on); };
    views.CategoriesChanged = [commands] { commands->RefreshCategoryLists(); };
    window.SetContactViews(views);
    window.OnLanguageApplied = [tree] {
        tree->SetCaptions(Win1252ToQString(Texts().FirstNameCaption()), Win1252ToQString(Texts().SurnameCaption()));
    };
    window.SetCommand("PopUpRefreshClick", [tree] { tree->PopUpRefreshClick(); });
    window.SetCommand("PopUpExpandClick", [tree] { tree->PopUpExpandClick(); });
    window.SetCommand("PopUpCollapseClick", [tree] { tree->PopUpCollapseClick(); });
    window.SetCommand("TBNextClick", [tree] { tree->TBNextClick(); });
    window.SetCommand("TBPreviousClick", [tree] { tree->TBPreviousClick(); });
    commands->Bind();

    window.LoadBook = [commands](const std::string& fileName) {
        // Inside the caller's busy scope, whose progress bar the read fills in part.
        BusyScope busy;
        TBookLoadOptions options = commands->LoadOptions();
        options.Progress = busy.Progress();
        return LoadPhoneBook(fileName, options);
    };
    window.LoadDefaultIcons = [](const std::string& fileName) { return ReadImageListFile(fileName); };
    return *commands;
}

int RunProgram(int argc, char** argv, const MainWindowPlugin& plugMore) {
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName("Vellichorum");
    QApplication::setApplicationDisplayName("Kestrowind");

    SingleInstance instance;
    if (!instance.TryBecomePrimary()) {
        // Another copy runs: it comes to the front, this one opens nothing.
        instance.SendRestore();
        return 0;
    }

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    const std::unique_ptr<TFVellichorum> window = StartMainWindow(arguments, [&](TFVellichorum& w) {
        if (plugMore) plugMore(w);
        // Before the first show: its set-up may run a window of its own.
        instance.OnRestore = [&w] { w.ShowMainForm(); };
    });
    return QApplication::exec();
}

std::unique_ptr<TFVellichorum> StartMainWindow(const QStringList& arguments, const MainWindowPlugin& plugMore) {
    InstallLanguageMessageBoxes();
    auto* splash = new TFSplashScreen;
    splash->ShowPainted();

    auto window = std::make_unique<TFVellichorum>(arguments);
    PlugMainWindow(*window);
    if (plugMore) plugMore(*window);
    window->SetSplash(splash);
    window->show();
    return window;
}

} // namespace vl
