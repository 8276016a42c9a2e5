/*
 * Builds the contact tree, the detail editor and the commands object around one main window and
 * its phone book, then ties them together with callbacks. Selection and filter changes flow from
 * the tree to the editor, while the editor's state changes and refused input flow back to the
 * window. The window in turn reaches the tree, editor and commands through the views, named
 * commands and load hooks set here. The callbacks hold plain pointers, so these objects must live
 * as long as anything can still call them.
 */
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
#include "core/gui/MainFrame.h"
#include "core/gui/MainWindowCommands.h"

#include <QApplication>
#include <QComboBox>
#include <QStatusBar>
#include <QTreeWidget>

namespace vl {

MainWindowCommands& PlugMainWindow(TMainFrame& window) {
    TPhoneBook& book = window.Book();
    auto* tree = new ContactTree(book, window.Panel1(), &window);
    auto* editor = new DetailEditor(book, *tree, &window);
    editor->SetShortDateFormat(QtDateFormat(ShortDateFormat()));
    auto* commands = new MainWindowCommands(window, *tree, *editor);
    tree->AttachFilterCombo(window.ICBChoise());
    tree->OnSelectionChanged = [editor] { editor->ListClick(); };
    // The window is captured by reference, which binds to the caller's object and not to this
    // function's parameter, so the callback stays usable after the return.
    tree->OnFilterChanged = [&window, editor] {
        editor->ClearContactDetails();
        editor->SetDetailsEnabled(false);
        window.UpdateStatusBar();
    };
    editor->OnUpdateCommandStates = [&window] { window.UpdateCommandStates(); };
    editor->OnUpdateStatusBar = [&window] { window.UpdateStatusBar(); };
    // The text disappears by itself after 5000 ms, five seconds.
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
    // The captions are fetched from Texts() on each call, so a later language change is not
    // answered with old strings.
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
        // The options are asked for at each load, not once at set-up; only Progress is replaced,
        // and busy outlives the read that reports to it.
        TBookLoadOptions options = commands->LoadOptions();
        options.Progress = busy.Progress();
        return LoadPhoneBook(fileName, options);
    };
    window.LoadDefaultIcons = [](const std::string& fileName) { return ReadImageListFile(fileName); };
    return *commands;
}

} // namespace vl
