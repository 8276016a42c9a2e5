// Long work shows the wait cursor and, past a second, its progress in the status bar;
// both go when it ends, also when it fails. The clock is the test's own: work looks as
// long or as short as each case needs, whatever the machine's speed.
#include "ShellWindow.h"

#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/gui/BusyScope.h"
#include "core/gui/FindWindow.h"

#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QMainWindow>
#include <QStatusBar>

#include <stdexcept>

namespace vl::test {
namespace {

// What the user saw while the work ran: each status text as it appeared, and whether
// the wait cursor was up at that moment and at each reading of the clock.
struct Watch {
    QStringList texts;
    bool cursorWhileText = true;
    int clockReads = 0;
    int waitCursorReads = 0;
    QMetaObject::Connection connection;

    static bool WaitCursorShown() {
        const QCursor* c = QGuiApplication::overrideCursor();
        return c && c->shape() == Qt::WaitCursor;
    }
    void Follow(QStatusBar* bar) {
        connection = QObject::connect(bar, &QStatusBar::messageChanged, [this](const QString& text) {
            texts << text;
            cursorWhileText = cursorWhileText && (text.isEmpty() || WaitCursorShown());
        });
    }
    ~Watch() { QObject::disconnect(connection); }
    // A clock that moves stepMs at each reading.
    BusyClock Clock(int64_t stepMs) {
        return [this, stepMs, now = int64_t{0}]() mutable {
            ++clockReads;
            if (WaitCursorShown()) ++waitCursorReads;
            return now += stepMs;
        };
    }
    // The texts shown (a clearing left out).
    QStringList Shown() const {
        QStringList shown;
        for (const QString& t : texts)
            if (!t.isEmpty()) shown << t;
        return shown;
    }
};

QString Percent(int p) { return QStringLiteral("Working: %1%").arg(p); }

class BusyScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.statusBar()->showMessage("Ready");
        watch.Follow(window.statusBar());
    }
    QApplication& app = App();
    QMainWindow window;
    Watch watch;
};

TEST_F(BusyScopeTest, ShortWorkShowsTheCursorAloneLongWorkItsPercentage) {
    struct Case {
        const char* name;
        int64_t stepMs;  // how far the clock moves at each reading
        QStringList shown;
    };
    const std::vector<Case> cases = {
        {"a clock that stands still", 0, {}},
        {"well under a second", 50, {}},
        // Started at 400: the readings at 25%, 50%, 75% and 100% are at 800, 1200, 1600
        // and 2000, the last two a second or more after the start.
        {"over a second", 400, {Percent(75), Percent(100), "Ready"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watch.texts.clear();
        {
            BusyScope busy(window.statusBar(), Percent, watch.Clock(c.stepMs));
            EXPECT_TRUE(Watch::WaitCursorShown());
            const TProgress progress = busy.Progress();
            for (int64_t done = 1000; done <= 4000; done += 1000) progress(done, 4000);
            EXPECT_EQ(busy.ShowsStatus(), !c.shown.isEmpty());
        }
        EXPECT_EQ(watch.Shown(), c.shown);
        EXPECT_TRUE(watch.cursorWhileText);
        // What the status bar said before is back, and so is the cursor.
        EXPECT_EQ(window.statusBar()->currentMessage(), "Ready");
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

TEST_F(BusyScopeTest, WorkThatThrowsLeavesNeitherCursorNorText) {
    QStringList boxes;
    SetMessageBoxHandler([&](QWidget*, const QString& text) {
        // The box comes after the cursor and the status bar are back.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(window.statusBar()->currentMessage(), "Ready");
        boxes << text;
    });
    const bool ok = RunGuarded(nullptr, [&] {
        BusyScope busy(window.statusBar(), Percent, watch.Clock(2000));
        busy.Report(1, 3);
        throw std::runtime_error("disk full");
    });
    SetMessageBoxHandler({});
    EXPECT_FALSE(ok);
    EXPECT_EQ(boxes, QStringList{"disk full"});
    EXPECT_EQ(watch.Shown(), (QStringList{Percent(33), "Ready"}));
    EXPECT_EQ(window.statusBar()->currentMessage(), "Ready");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Parts map the reports; a scope opened inside another fills the outer one's current
// part and shows no text of its own; a text the work itself shows is not taken away.
TEST_F(BusyScopeTest, PartsAndInnerScopesFillTheOuterBar) {
    {
        BusyScope outer(window.statusBar(), Percent, watch.Clock(2000));
        outer.Part(0, 60);
        outer.Report(1, 2);  // 30
        outer.Part(60, 100);
        {
            BusyScope inner(window.statusBar(), [](int p) { return QStringLiteral("Inner %1").arg(p); });
            inner.Part(0, 50);
            inner.Report(1, 2);  // 25% of 60..100 = 70
            inner.Part(50, 100);
            inner.Report(2, 2);  // 100
            EXPECT_FALSE(inner.ShowsStatus());
        }
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(watch.Shown(),
              (QStringList{Percent(0), Percent(30), Percent(60), Percent(70), Percent(80), Percent(100), "Ready"}));
    EXPECT_EQ(window.statusBar()->currentMessage(), "Ready");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    {
        BusyScope busy(window.statusBar(), Percent, watch.Clock(2000));
        busy.Report(1, 2);
        window.statusBar()->showMessage("Address refused");
    }
    EXPECT_EQ(window.statusBar()->currentMessage(), "Address refused");
}

// A book's texts name its file; a book not saved yet has no name to show.
TEST(BusyTexts, NameTheBooksFileOrNone) {
    EXPECT_EQ(BookBusyText(kTxtClosingBook, "/books/big.kxd")(45), "Closing big.kxd: 45%");
    EXPECT_EQ(BookBusyText(kTxtClosingBook, "")(45), "Closing the phone book: 45%");
    EXPECT_EQ(BookBusyText(kTxtSavingBook, "/books/big.kxd")(7), "Saving big.kxd: 7%");
}

// ---------------------------------------------------------------- the main window

class ShellBusy : public ShellWindowTest {
protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        // Enough contacts for the loops to report several times.
        std::vector<TEnreg> contacts;
        for (int i = 0; i < kContacts; ++i) contacts.push_back(Person("P" + std::to_string(i), "Row", i % 3));
        contacts.back().Text(fnSurname) = "Needle";
        path = WriteBook("big.kxd", NewBook(contacts));
    }
    void TearDown() override {
        SetBusyClock({});
        ShellWindowTest::TearDown();
    }
    // Every busy scope from now on reads the watch's clock.
    void Follow(int64_t stepMs) {
        watch = std::make_unique<Watch>();
        watch->Follow(window->statusBar());
        SetBusyClock(watch->Clock(stepMs));
    }
    void ExpectAllOverAndBack() const {
        EXPECT_TRUE(watch->cursorWhileText);
        EXPECT_GT(watch->waitCursorReads, 0);
        EXPECT_EQ(window->statusBar()->currentMessage(), "");
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    // The percentages of the texts shown that begin with prefix, in order.
    std::vector<int> Percentages(const QString& prefix) const {
        std::vector<int> p;
        for (const QString& t : watch->Shown()) {
            if (!t.startsWith(prefix)) continue;
            EXPECT_TRUE(t.endsWith('%')) << t.toStdString();
            p.push_back(t.mid(prefix.size()).chopped(1).toInt());
        }
        return p;
    }
    // Only texts that begin with prefix were shown.
    bool AllShownBeginWith(const QString& prefix) const {
        const QStringList shown = watch->Shown();
        return std::all_of(shown.begin(), shown.end(), [&](const QString& t) { return t.startsWith(prefix); });
    }
    static bool Rising(const std::vector<int>& p) { return !p.empty() && std::is_sorted(p.begin(), p.end()); }

    static constexpr int kContacts = 9000;
    std::string path;
    std::unique_ptr<Watch> watch;
};

TEST_F(ShellBusy, OpenSaveAndNewShowTheirProgressOnABigBook) {
    Start();
    Follow(700);
    Open(path);
    ASSERT_EQ(Book().ContactCount(), kContacts);
    const std::vector<int> opened = Percentages("Loading big.kxd: ");
    EXPECT_TRUE(Rising(opened)) << watch->Shown().join(", ").toStdString();
    // The tree fill inside the Open adds to its bar, not a text of its own.
    EXPECT_TRUE(AllShownBeginWith("Loading big.kxd: ")) << watch->Shown().join(", ").toStdString();
    // The read reports as it goes, before the tree fill.
    EXPECT_TRUE(std::count_if(opened.begin(), opened.end(), [](int p) { return p > 0 && p < 70; }) >= 2)
        << watch->Shown().join(", ").toStdString();
    ExpectAllOverAndBack();

    Follow(700);
    Book().BookModified = true;
    ASSERT_TRUE(window->RunCommand("TBSaveClick"));
    EXPECT_FALSE(Book().BookModified);
    EXPECT_TRUE(AllShownBeginWith("Saving big.kxd: ")) << watch->Shown().join(", ").toStdString();
    const std::vector<int> saved = Percentages("Saving big.kxd: ");
    EXPECT_TRUE(Rising(saved)) << watch->Shown().join(", ").toStdString();
    EXPECT_TRUE(std::count_if(saved.begin(), saved.end(), [](int p) { return p > 0 && p < 90; }) >= 2);
    ExpectAllOverAndBack();

    Follow(700);
    ASSERT_TRUE(window->RunCommand("TBNewClick"));
    EXPECT_EQ(Book().ContactCount(), 0);
    EXPECT_TRUE(Rising(Percentages("Closing big.kxd: "))) << watch->Shown().join(", ").toStdString();
    EXPECT_TRUE(AllShownBeginWith("Closing big.kxd: ")) << watch->Shown().join(", ").toStdString();
    ExpectAllOverAndBack();

    // The same commands on a clock that stands still: the cursor, no text.
    Follow(0);
    Open(path);
    Book().BookModified = true;
    ASSERT_TRUE(window->RunCommand("TBSaveClick"));
    ASSERT_TRUE(window->RunCommand("TBNewClick"));
    EXPECT_EQ(watch->Shown(), QStringList{});
    ExpectAllOverAndBack();
}

TEST_F(ShellBusy, TheStartUpLoadShowsItsProgress) {
    IniFile(SettingsFileName()).WriteBool("Preferences", "AutoLoad", true);
    IniFile(SettingsFileName()).WriteString("Preferences", "LoadFile", path);
    window = std::make_unique<TMainFrame>();
    commands = &PlugMainWindow(*window);
    window->PrinterNames = [] { return QStringList{}; };
    Follow(700);
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(Book().ContactCount(), kContacts);
    // (The set-up's first fill of the empty tree, before the book, may look long as well
    // on this clock.)
    const std::vector<int> loaded = Percentages("Loading big.kxd: ");
    EXPECT_TRUE(Rising(loaded)) << watch->Shown().join(", ").toStdString();
    EXPECT_TRUE(std::count_if(loaded.begin(), loaded.end(), [](int p) { return p > 0 && p < 70; }) >= 2)
        << watch->Shown().join(", ").toStdString();
    ExpectAllOverAndBack();
}

TEST_F(ShellBusy, FilterChangeAndFindShowTheirProgress) {
    Start();
    Open(path);
    Follow(700);
    QComboBox* filter = window->ICBChoise();
    filter->setCurrentIndex(2);
    emit filter->activated(2);
    EXPECT_EQ(Tree().ShownContactCount(), kContacts / 3);
    EXPECT_TRUE(Rising(Percentages("Filling the contact list: "))) << watch->Shown().join(", ").toStdString();
    EXPECT_TRUE(AllShownBeginWith("Filling the contact list: ")) << watch->Shown().join(", ").toStdString();
    ExpectAllOverAndBack();

    filter->setCurrentIndex(0);
    emit filter->activated(0);
    Follow(700);
    answer = [](QDialog& d) {
        auto* find = static_cast<TFFind*>(&d);
        find->show();  // fills the field list
        find->hide();
        find->Edit1->setText("Needle");
        find->combobox1->setCurrentIndex(1);  // the surname
        find->CheckBox1->setChecked(true);
        EXPECT_EQ(find->FindNext(), kContacts - 1);
        return static_cast<int>(QDialog::Rejected);
    };
    ASSERT_TRUE(window->RunCommand("TBFindClick"));
    EXPECT_TRUE(AllShownBeginWith("Searching the contacts: ")) << watch->Shown().join(", ").toStdString();
    EXPECT_TRUE(Rising(Percentages("Searching the contacts: "))) << watch->Shown().join(", ").toStdString();
    ExpectAllOverAndBack();
}

// A file that is no phone book: the error is shown once, the cursor and the status
// bar are back, and the open book is as it was.
TEST_F(ShellBusy, AFailedOpenLeavesCursorStatusAndBookAsTheyWere) {
    Start();
    Open(path);
    const std::string bad = BookPath("bad.kxd");
    WriteFileAtomically(bad, std::string("\x05garbage", 8));
    Follow(2000);
    messages.clear();
    nextFile = bad;
    EXPECT_FALSE(window->RunCommand("TBOpenClick"));
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.value(0).contains("is not a phone book")) << messages.join("\n").toStdString();
    EXPECT_EQ(Book().PhoneBookFileName, path);
    EXPECT_EQ(Book().ContactCount(), kContacts);
    EXPECT_EQ(Tree().ShownContactCount(), kContacts);
    EXPECT_EQ(window->statusBar()->currentMessage(), "");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace vl::test
