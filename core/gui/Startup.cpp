#include "core/gui/Startup.h"

#include "core/ImageList.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/gui/ContactTree.h"
#include "core/gui/DetailEditor.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainWindow.h"
#include "core/gui/SingleInstance.h"
#include "core/gui/SplashScreen.h"

#include <QApplication>
#include <QComboBox>
#include <QTreeWidget>

namespace vl {

void PlugMainWindow(TFVellichorum& window) {
    TPhoneBook& book = window.Book();
    auto* tree = new ContactTree(book, window.Panel1(), &window);
    auto* editor = new DetailEditor(book, *tree, &window);
    tree->AttachFilterCombo(window.ICBChoise());
    tree->OnSelectionChanged = [editor] { editor->ListClick(); };
    tree->OnFilterChanged = [&window, editor] {
        editor->ClearContactDetails();
        editor->SetDetailsEnabled(false);
        window.UpdateStatusBar();
    };
    editor->OnUpdateCommandStates = [&window] { window.UpdateCommandStates(); };
    editor->OnUpdateStatusBar = [&window] { window.UpdateStatusBar(); };

    ContactViews views;
    views.List = tree->List();
    views.PageControl = editor;
    views.ApplyTreeSettings = [tree](const TreeSettings& s) {
        ContactTreeOptions o;
        o.GroupByInitial = s.GroupByInitial;
        o.CheckBoxes = s.CheckBoxes;
        o.ShowTreeImages = s.ShowTreeImages;
        o.ShowIndexColumn = s.ShowIndexColumn;
        o.Hottrack = s.Hottrack;
        tree->SetOptions(o);
    };
    views.RebuildContactTree = [tree] { tree->RebuildContactTree(); };
    views.SetDetailsEnabled = [editor](bool on) { editor->SetDetailsEnabled(on); };
    views.CategoriesChanged = [&window, &book, tree, editor] {
        const QList<QIcon> icons = CategoryIconList(book.ILCategories);
        tree->SetCategoryIcons(icons);
        FillCategoryCombo(window.ICBChoise(), book, icons);
        FillCategoryCombo(editor->ICBCat(), book, icons);
    };
    window.SetContactViews(views);
    window.SetCommand("PopUpRefreshClick", [tree] { tree->PopUpRefreshClick(); });
    window.SetCommand("PopUpExpandClick", [tree] { tree->PopUpExpandClick(); });
    window.SetCommand("PopUpCollapseClick", [tree] { tree->PopUpCollapseClick(); });
    window.SetCommand("TBNextClick", [tree] { tree->TBNextClick(); });
    window.SetCommand("TBPreviousClick", [tree] { tree->TBPreviousClick(); });

    window.LoadBook = [](const std::string& fileName) {
        TBookLoadOptions options;
        options.DefaultIconsFile = ProgramPath(kDefaultImageListRelative);
        return LoadPhoneBook(fileName, options).Book;
    };
    window.LoadDefaultIcons = [](const std::string& fileName) { return ReadImageListFile(fileName); };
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

    InstallLanguageMessageBoxes();
    auto* splash = new TFSplashScreen;
    splash->show();
    splash->repaint();
    QApplication::processEvents();

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    TFVellichorum window(arguments);
    PlugMainWindow(window);
    if (plugMore) plugMore(window);
    instance.OnRestore = [&window] { window.ShowMainForm(); };
    window.SetSplash(splash);
    window.show();
    return QApplication::exec();
}

} // namespace vl
