// The program on an 800x600 screen (offscreen, with window frames): the main
// window and every window its commands open show wholly inside the screen, keep
// their declared sizes where those fit, and can be made as small as the screen,
// the detail pages scrolling rather than squeezing their group boxes.
#include "mail/gui/MailingListEditor.h"
#include "mail/gui/PlugMail.h"
#include "mail/gui/WriteMail.h"

#include "core/IniFile.h"
#include "core/Language.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/TempDir.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainFrame.h"
#include "core/gui/ScreenFit.h"
#include "core/gui/Startup.h"

#include "MailTestBook.h"
#include "QtTestApp.h"

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>

using namespace vl;

namespace {

// Before the application exists: the one screen is 800x600.
const bool kSmallScreen = [] {
    const std::string platform = "offscreen:configfile=" + std::string(VL_TEST_DATA_DIR) + "/small_screen.json";
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    return true;
}();

QRect Frame(const QWidget& w) {
    const QMargins m = w.windowHandle() ? w.windowHandle()->frameMargins() : QMargins();
    return w.geometry().marginsAdded(m);
}

QSize FrameSize(const QWidget& w, QSize client) {
    const QMargins m = w.windowHandle() ? w.windowHandle()->frameMargins() : QMargins();
    return client.grownBy(m);
}

class SmallScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kSmallScreen);
        test::App();
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 600));
        SetProgramFolder(home.Path().string());
        ::setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
        // What the program writes (the fax job folder) stays in the test's own folder.
        ::setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
        for (const char* folder : {"files", "languages", "help"})
            std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / folder, home.Path() / folder,
                                  std::filesystem::copy_options::recursive);
        SetMessageBoxHandler([this](QWidget*, const QString& text) { messages << text; });
        SetLanguageMessageSink([this](const std::string& text) { messages << Win1252ToQString(text); });
        TPhoneBook book;
        book.Contacts = {test::MailContact("Ann", "Lee", "ann@x.test"), test::MailContact("Bo", "Berg", "bo@x.test")};
        book.MailingLists = {{"Friends", "", {0, 1}, "news@x.test", "", "text/html"}};
        SavePhoneBook(bookFile, book);
    }
    void TearDown() override {
        window.reset();
        SetMessageBoxHandler({});
        SetLanguageMessageSink({});
        SetProgramFolder("");
    }

    void Start() {
        window = std::make_unique<TMainFrame>(QStringList{QString::fromStdString(bookFile)});
        PlugMainWindow(*window);
        PlugMail(*window);
        window->PrinterNames = [] { return QStringList(); };
        window->OpenUrl = [](const QUrl&) { return true; };
        window->ExitPrompt = [](QWidget*) { return 7; };
        window->show();
        QApplication::processEvents();
        ASSERT_TRUE(window->SetupDone());
        ASSERT_TRUE(window->SetupErrors().isEmpty()) << window->SetupErrors().join("\n").toStdString();
    }

    QRect Screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    test::TempDir home;
    std::string bookFile = home.File("Friends.kxd");
    QStringList messages;
    std::unique_ptr<TMainFrame> window;
};

// What a modal window looked like when it showed.
struct Seen {
    QString name;
    QRect frame;
    QSize size;
    QSize minimum;
};

// Records the first modal window that shows while command runs, then closes it.
Seen RunAndSee(TMainFrame& window, const char* command) {
    Seen seen;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !seen.name.isEmpty()) return;
        seen = {modal->objectName(), Frame(*modal), modal->size(), modal->minimumSize()};
        modal->close();
    });
    timer.start(10);
    EXPECT_TRUE(window.RunCommand(command)) << command;
    return seen;
}

TEST_F(SmallScreenTest, TheMainWindowOpensInsideTheScreenAndShrinksToIt) {
    Start();
    const QRect screen = Screen();
    // Declared 800 by 600 with 800 by 640 from the settings: lowered so that its frame,
    // title bar included, is wholly on the screen.
    EXPECT_TRUE(screen.contains(Frame(*window))) << Frame(*window).bottom() << " " << Frame(*window).right();
    EXPECT_EQ(FrameSize(*window, window->size()), screen.size());
    EXPECT_LE(FrameSize(*window, window->minimumSize()).height(), screen.height());
    EXPECT_LE(FrameSize(*window, window->minimumSize()).width(), screen.width());

    // Made as small as it goes, each detail page scrolls and no group box is squeezed.
    window->resize(window->minimumSize());
    QApplication::processEvents();
    EXPECT_EQ(window->size(), window->minimumSize());
    QTabWidget* pages = window->JvPageControl1();
    for (const char* name : {"TabSheet1", "TabSheet2", "TabSheet3"}) {
        QWidget* page = pages->findChild<QWidget*>(name);
        ASSERT_NE(page, nullptr) << name;
        pages->setCurrentWidget(page);
        QApplication::processEvents();
        auto* area = page->findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr) << name;
        // What the page cannot show is reached by scrolling.
        const int hidden = area->widget()->height() - area->viewport()->height();
        EXPECT_EQ(area->verticalScrollBar()->maximum(), std::max(0, hidden)) << name;
        if (std::string(name) == "TabSheet2") { EXPECT_GT(hidden, 0); }  // the business page is the tallest
        for (QGroupBox* box : page->findChildren<QGroupBox*>())
            EXPECT_GE(box->height(), box->minimumSizeHint().height()) << name << " " << box->objectName().toStdString();
    }
}

// A window manager that frames a window once it is mapped: the frame it
// tells is wm (as wm stands when asked), for as long as this lives.
struct FrameOnceMapped {
    explicit FrameOnceMapped(const QMargins& wm) {
        SetFrameReport([&wm](const QWidget* w) -> std::optional<QMargins> {
            if (!w->windowHandle() || !w->windowHandle()->isExposed()) return std::nullopt;
            return wm;
        });
    }
    ~FrameOnceMapped() { SetFrameReport({}); }
    FrameOnceMapped(const FrameOnceMapped&) = delete;
    FrameOnceMapped& operator=(const FrameOnceMapped&) = delete;
};

// Under a window manager that frames a window only once it is mapped (a 20-pixel
// title and 5-pixel borders here, where the window was first fitted with an assumed
// frame), the frame itself ends up on the screen, its bottom border included.
TEST_F(SmallScreenTest, TheMainWindowsRealFrameLiesOnTheScreen) {
    const QMargins wm(5, 20, 5, 5);
    const FrameOnceMapped manager(wm);
    Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::processEvents();
    const QRect frame = window->geometry().marginsAdded(wm);
    EXPECT_TRUE(Screen().contains(frame)) << "frame from y " << frame.top() << " to " << frame.bottom()
                                          << ", x " << frame.left() << " to " << frame.right();
    EXPECT_LE(frame.height(), Screen().height());
}

// A window manager that frames a window late, on a loaded machine: after the
// window was fitted by the frame it told, it places the window again by its own
// lights (its declared size at the screen's left edge, a frame two pixels past the
// right edge) or decorates it anew with a wider frame. Each time the frame ends up
// on the screen once more.
TEST_F(SmallScreenTest, AFrameTheWindowManagerChangesLateStillLiesOnTheScreen) {
    QMargins wm(1, 20, 1, 1);
    const FrameOnceMapped manager(wm);
    Start();
    const QRect screen = Screen();
    const struct {
        const char* name;
        std::function<void(QWidget&)> late;  // what the window manager does
    } cases[] = {
        {"its declared size at the left edge",
         [&](QWidget& w) { w.setGeometry(QRect(QPoint(wm.left(), wm.top()), QSize(820, 560))); }},
        {"two pixels past the right edge",
         [&](QWidget& w) { w.move(w.pos() + QPoint(screen.right() + 2 - w.geometry().marginsAdded(wm).right(), 0)); }},
        {"a wider frame",
         [&](QWidget& w) {
             // The frame's corner stays; the client moves in by the wider borders.
             const QPoint shift(6 - wm.left(), 30 - wm.top());
             wm = QMargins(6, 30, 6, 6);
             w.move(w.pos() + shift);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wm = QMargins(1, 20, 1, 1);
        QRect seen;
        QSize size;
        int step = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || !modal->windowHandle()->isExposed()) return;
            if (step == 0) {
                // Fitted by the frame told when it was exposed; then the late change.
                ++step;
                c.late(*modal);
                return;
            }
            seen = modal->geometry().marginsAdded(wm);
            size = modal->size();
            modal->close();
            timer.stop();
        });
        timer.start(10);
        EXPECT_TRUE(window->RunCommand("EditMailingListClick"));
        ASSERT_EQ(step, 1);
        EXPECT_TRUE(screen.contains(seen)) << seen.left() << "," << seen.top() << " " << seen.width() << "x"
                                           << seen.height();
        EXPECT_LE(size.width(), screen.width() - wm.left() - wm.right());
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

TEST_F(SmallScreenTest, EveryWindowOpensInsideTheScreenWithItsDeclaredSizeWhereItFits) {
    Start();
    const QRect screen = Screen();
    const struct {
        const char* command;
        const char* window;
        QSize declared;  // empty: the window's own size
    } cases[] = {
        {"WriteMailClick", "FWriteMail", {861, 675}},
        {"EditMailingListClick", "FMailingListEditor", {820, 560}},
        {"PrefClick", "FPreference", {616, 478}},
        {"TBAboutClick", "FAbout", {396, 422}},
        {"TBINewCatClick", "FCatEdit", {}},
        {"TBFindClick", "FFind", {}},
        {"TBPropertiesClick", "FProperties", {}},
    };
    for (const auto& c : cases) {
        const Seen seen = RunAndSee(*window, c.command);
        EXPECT_EQ(seen.name, c.window) << c.command;
        EXPECT_TRUE(screen.contains(seen.frame)) << c.window << ": " << seen.frame.left() << "," << seen.frame.top()
                                                 << " " << seen.frame.width() << "x" << seen.frame.height();
        EXPECT_LE(FrameSize(*window, seen.minimum).width(), screen.width()) << c.window;
        EXPECT_LE(FrameSize(*window, seen.minimum).height(), screen.height()) << c.window;
        if (c.declared.isEmpty()) continue;
        // A side that fits keeps its declared length; one that does not takes the screen's.
        const QSize room = screen.size().shrunkBy(window->windowHandle()->frameMargins());
        EXPECT_EQ(seen.size, c.declared.boundedTo(room)) << c.window;
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

TEST_F(SmallScreenTest, AWindowOpenedOverAMainWindowAtTheScreensEdgeStaysInside) {
    Start();
    window->move(290, 190);  // the main window hangs over the bottom right corner
    QApplication::processEvents();
    const Seen seen = RunAndSee(*window, "WriteMailClick");
    EXPECT_EQ(seen.name, "FWriteMail");
    EXPECT_TRUE(Screen().contains(seen.frame)) << seen.frame.left() << "," << seen.frame.top();
}

// Message boxes open over the window they belong to, their frame centred on that
// window's frame: said over a window, over one of its controls, without a window
// (the active one), by a dialog the program placed elsewhere, by the main window;
// each time they show.
TEST_F(SmallScreenTest, MessageBoxesOpenOverTheWindowTheyBelongTo) {
    Start();
    // A window off the screen's centre, wholly on it, with a control.
    QWidget owner(nullptr, Qt::Window);
    auto* control = new QLineEdit(&owner);
    control->move(20, 20);
    owner.resize(360, 260);
    owner.show();
    QApplication::processEvents();
    owner.move(owner.pos() + (Screen().bottomRight() - QPoint(10, 10) - Frame(owner).bottomRight()));
    owner.activateWindow();
    QApplication::processEvents();
    ASSERT_TRUE(Screen().contains(Frame(owner)));
    ASSERT_GT((Frame(owner).center() - Screen().center()).manhattanLength(), 100);
    SetMessageBoxHandler({});
    // Each box is seen when it shows, then closed.
    std::vector<QRect> boxes;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        boxes.push_back(Frame(*box));
        box->done(QMessageBox::Ok);
    });
    timer.start(10);
    QDialog dialog(&owner);
    dialog.resize(200, 120);
    dialog.move(40, 60);  // placed by the program, away from its owner
    const struct {
        const char* name;
        std::function<void()> say;
        std::function<QRect()> over;
    } cases[] = {
        {"over the window", [&] { ShowMessageBox(&owner, "Over the window."); }, [&] { return Frame(owner); }},
        {"over a control", [&] { ShowMessageBox(control, "Over a control of the window."); },
         [&] { return Frame(owner); }},
        {"without a window",
         [&] {
             owner.activateWindow();
             QApplication::processEvents();
             ASSERT_EQ(QApplication::activeWindow(), &owner);
             ShowMessageBox(nullptr, "Over the active window.");
         },
         [&] { return Frame(owner); }},
        {"twice", [&] { ShowMessageBox(&owner, "Over the window once more."); }, [&] { return Frame(owner); }},
        {"by a dialog",
         [&] {
             dialog.show();
             QApplication::processEvents();
             QMessageBox::information(&dialog, "Dialog", "Over the dialog.");
             dialog.hide();
         },
         [&] { return Frame(dialog); }},
        {"by the main window", [&] { window->ShowMessage("Over the main window."); },
         [&] { return Frame(*window); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        c.say();
        ASSERT_EQ(boxes.size(), 1u);
        const QRect over = c.over();
        const QRect box = boxes.front();
        EXPECT_TRUE(over.contains(box)) << box.left() << "," << box.top() << " " << box.width() << "x" << box.height()
                                        << " outside " << over.left() << "," << over.top() << " " << over.width()
                                        << "x" << over.height();
        EXPECT_LE(std::abs(box.center().x() - over.center().x()), 1) << box.center().x() << " " << over.center().x();
        EXPECT_LE(std::abs(box.center().y() - over.center().y()), 1) << box.center().y() << " " << over.center().y();
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

} // namespace
