// The splash is on the screen, picture painted, before the start-up load of the
// book begins (a large book keeps the event loop busy for a while), and it goes
// when the set-up ends.
#include "QtTestApp.h"
#include "TempDir.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/MainFrame.h"
#include "core/gui/SplashScreen.h"
#include "core/gui/Startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QWindow>

#include <cstdlib>
#include <filesystem>

namespace vl::test {
namespace {

// Counts the paints of the splash's picture.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("Image1") &&
            static_cast<QWidget*>(watched)->window()->objectName() == QLatin1String("FSplashScreen"))
            ++paints;
        return false;
    }
    int paints = 0;
};

TEST(SplashScreen, ItsPictureIsOnTheScreenBeforeTheBookLoadStarts) {
    App();
    TempDir home;
    SetProgramFolder(home.Path().string());
    ::setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
    // What the program writes (the fax job folder) stays in the test's own folder.
    ::setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
    for (const char* folder : {"files", "languages"})
        std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / folder, home.Path() / folder,
                              std::filesystem::copy_options::recursive);
    SetMessageBoxHandler([](QWidget*, const QString&) {});
    TPhoneBook book;
    book.Contacts.resize(3);
    const std::string file = home.File("Big.kxd");
    SavePhoneBook(file, book);

    PaintCounter counter;
    QApplication::instance()->installEventFilter(&counter);
    // As the program starts: the splash, then the main window whose first show loads the book.
    QPointer<TFSplashScreen> splash = new TFSplashScreen;
    splash->ShowPainted();
    TMainFrame window({QString::fromStdString(file)});
    PlugMainWindow(window);
    window.PrinterNames = [] { return QStringList(); };
    int paintsAtLoad = -1;
    bool exposedAtLoad = false;
    const auto load = window.LoadBook;
    window.LoadBook = [&](const std::string& name) {
        paintsAtLoad = counter.paints;
        exposedAtLoad = splash && splash->windowHandle() && splash->windowHandle()->isExposed();
        return load(name);
    };
    window.SetSplash(splash);
    window.show();
    QApplication::processEvents();
    QApplication::instance()->removeEventFilter(&counter);

    EXPECT_TRUE(exposedAtLoad);
    EXPECT_GT(paintsAtLoad, 0);
    EXPECT_EQ(window.Book().ContactCount(), 3);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());
    window.close();
    SetMessageBoxHandler({});
    SetProgramFolder("");
}

} // namespace
} // namespace vl::test
