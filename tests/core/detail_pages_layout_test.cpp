// The detail pages inside the real main window: at the smallest usual window size every
// group box of every page lies wholly inside its page.
#include "ShellWindow.h"

#include <QGroupBox>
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

} // namespace
} // namespace vl::test
