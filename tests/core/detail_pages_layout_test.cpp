// The detail pages inside the real main window: at the smallest usual window size every
// group box of every page lies wholly inside its page.
#include "ShellWindow.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

namespace vl::test {
namespace {

class DetailPagesLayout : public ShellWindowTest {};

TEST_F(DetailPagesLayout, NoGroupBoxIsCutOffAt800x640) {
    TEnreg c = Person("Ann", "Smith");
    c.Text(fnCompanyStreet) = "1 Industrial Way\r\nUnit 7";
    Start();
    window->Config().ShowBirthday = false;
    Open(WriteBook("Sample.kxd", NewBook({c})));
    Select({0});
    window->resize(800, 640);
    auto* pages = window->findChild<QTabWidget*>("JvPageControl1");
    ASSERT_NE(pages, nullptr);
    for (int p : {0, 1, 2}) {
        pages->setCurrentIndex(p);
        QWidget* page = pages->currentWidget();
        QTest::qWait(50);
        for (QGroupBox* box : page->findChildren<QGroupBox*>()) {
            const QRect inPage(box->mapTo(page, QPoint(0, 0)), box->size());
            EXPECT_TRUE(page->rect().contains(inPage))
                << page->objectName().toStdString() << " " << box->objectName().toStdString() << ": "
                << inPage.bottom() << " > " << page->rect().bottom();
        }
    }
}

// At the size of a maximised window on a 1280x1024 screen the General and Business pages
// are filled: their address boxes grow, and with them the street memos.
TEST_F(DetailPagesLayout, MemosAndGroupBoxesGrowWithAMaximisedWindow) {
    Start();
    window->Config().ShowBirthday = false;
    Open(WriteBook("Sample.kxd", NewBook({Person("Ann", "Smith")})));
    Select({0});
    auto* pages = window->findChild<QTabWidget*>("JvPageControl1");
    ASSERT_NE(pages, nullptr);
    const struct {
        int page;
        const char* memo;
        const char* box;
        const char* lastBox;
    } cases[] = {{0, "FlatMemo1", "GroupBox1", "GroupBox3"}, {1, "FlatMemo3", "GroupBox6", "GroupBox5"}};
    // The window is the user's (a key typed in it): its sizes below are theirs,
    // not fitted to this test screen, which is smaller than the one sized for.
    QTest::keyClick(window->window(), Qt::Key_Shift);
    for (const auto& c : cases) {
        pages->setCurrentIndex(c.page);
        window->resize(800, 640);
        QTest::qWait(20);
        const int memoSmall = Editor().findChild<QPlainTextEdit*>(c.memo)->height();
        const int boxSmall = Editor().findChild<QGroupBox*>(c.box)->height();
        window->resize(1280, 990);
        QTest::qWait(20);
        QWidget* page = pages->currentWidget();
        auto* memo = Editor().findChild<QPlainTextEdit*>(c.memo);
        auto* box = Editor().findChild<QGroupBox*>(c.box);
        auto* last = Editor().findChild<QGroupBox*>(c.lastBox);
        // The page grew by 350 pixels; the memo and its box take them.
        EXPECT_GT(memo->height(), memoSmall + 250) << c.memo << " " << memoSmall << " -> " << memo->height();
        EXPECT_GT(box->height(), boxSmall + 250) << c.box;
        // The lowest box ends at the page's bottom, less the margins: nothing is left empty.
        const int bottom = last->mapTo(page, QPoint(0, last->height())).y();
        EXPECT_GE(bottom, page->height() - 12) << c.lastBox << " ends at " << bottom << " of " << page->height();
    }
}

} // namespace
} // namespace vl::test
