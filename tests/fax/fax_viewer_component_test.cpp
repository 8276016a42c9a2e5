// The fax viewer component: its properties passed on to the viewer window,
// failures raised, and the window's notifications as signals.
#include "FaxTestUtil.h"
#include "comm/ResultCodes.h"
#include "comm/TelException.h"
#include "fax/gui/TelFaxViewer.h"

#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "QStringPrinter.h"

using namespace vl;
using namespace vl::test;

namespace {

// Drives a real viewer component with a three-page fax written for each test, and checks its
// properties, the window behind Viewer(), the exceptions and the signals. App supplies the
// QApplication that widgets need, and the fixture calls it before it builds the component.
// PageRaster puts a block in a different place on each page, so a bitmap shows which page it came
// from. QSignalSpy counts how often the page is shown again, which is how reloads and grouped
// updates are told apart.
QApplication* App() {
    // QApplication keeps references to argc and argv for as long as it lives, so they are static
    // and not locals of the call.
    static int argc = 1;
    static char arg0[] = "fax_viewer_component_test";
    static char* argv[] = {arg0, nullptr};
    // Qt allows one application object at a time. A new one is made only if none exists yet, and
    // later calls return the existing one.
    static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
    (void)app;
    return qobject_cast<QApplication*>(qApp);
}

constexpr unsigned kW = 1728;
constexpr unsigned kH = 400;

// Page p has a block in columns 100p to 100p + 29 and rows 10 to 49, so page 2 is black from
// column 200 to 229.
Raster PageRaster(int p) {
    Raster r(kH, Line(kW / 8, 0));
    // Ink in the last column and row keeps the page at its full size.
    SetPixel(r[0], kW - 1);
    SetPixel(r[kH - 1], 0);
    for (unsigned y = 10; y < 50; ++y)
        for (unsigned x = 100u * p; x < 100u * p + 30; ++x) SetPixel(r[y], x);
    return r;
}

// Members are built in the order they are declared and destroyed in reverse. The application must
// therefore come before the viewer, and the directory before it too, so that the viewer is gone
// before its files are removed.
class FaxViewerComponentTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath("three.fxi");
        // Written in high resolution, so the default double height does not apply and the window
        // shows the page with kH rows.
        ASSERT_EQ(WriteFxi(file.toStdString(), {PageRaster(1), PageRaster(2), PageRaster(3)}, kW, true), 0);
        c.resize(400, 300);
        c.show();
    }
    // Its only purpose is to run App() during construction. SetUp would be too late, since the
    // viewer member is built before it.
    struct AppFirst {
        AppFirst() { App(); }
    } app;
    QTemporaryDir dir;
    QString file;
    TTelFaxViewer c;
};

} // namespace

TEST_F(FaxViewerComponentTest, DefaultsReachTheWindow) {
    EXPECT_EQ(c.FGColor(), QColor(Qt::black));
    EXPECT_EQ(c.BGColor(), QColor(Qt::white));
    EXPECT_FALSE(c.Scaling());
    EXPECT_EQ(c.HorizMult(), 1u);
    EXPECT_EQ(c.AutoScaleMode(), TAutoScaleMode::asDoubleHeight);
    EXPECT_EQ(c.HorizScroll(), 8u);
    EXPECT_EQ(c.VertScroll(), 8u);
    EXPECT_TRUE(c.AcceptDragged());
    c.SetAcceptDragged(false);
    EXPECT_TRUE(c.AcceptDragged());
    EXPECT_EQ(c.GetActivePage(), 0u);
    EXPECT_EQ(c.GetNumPages(), 0u);
    EXPECT_EQ(c.Viewer()->objectName(), "telViewer");
    // The colours go to the window.
    c.SetBGColor(QColor(0, 0, 255));
    EXPECT_EQ(c.Viewer()->BGColor(), QColor(0, 0, 255));
}

TEST_F(FaxViewerComponentTest, FileNameLoadsEveryTimeAndResets) {
    QSignalSpy changed(&c, &TTelFaxViewer::pageChanged);
    c.SetFileName(file);
    EXPECT_EQ(c.GetNumPages(), 3u);
    EXPECT_EQ(c.GetActivePage(), 1u);
    EXPECT_EQ(changed.count(), 1);

    c.SetScaling(true);
    c.SetHorizMult(33);
    c.SetHorizDiv(100);
    c.SetRotation(1);
    EXPECT_EQ(c.Viewer()->Rotation(), 1u);
    // The count is taken here because the setters above may have redisplayed the page. Only the
    // signals after this point belong to the reload.
    const int shown = changed.count();
    // The same name again: reloaded, unturned, factors back to 1.
    c.SetFileName(file);
    EXPECT_EQ(c.Rotation(), 0u);
    EXPECT_EQ(c.Viewer()->Rotation(), 0u);
    EXPECT_EQ(c.HorizMult(), 1u);
    EXPECT_EQ(c.HorizDiv(), 1u);
    // Reloading resets the factors but not the scaling switch, so the page appears at full width
    // with scaling still on.
    EXPECT_TRUE(c.Scaling());
    EXPECT_EQ(c.Viewer()->ImageWidth(), kW);
    EXPECT_EQ(changed.count(), shown + 1);

    // "" empties.
    c.SetFileName("");
    EXPECT_EQ(c.GetNumPages(), 0u);
    EXPECT_EQ(c.GetActivePage(), 0u);
}

TEST_F(FaxViewerComponentTest, BadFilesRaiseAndKeepTheName) {
    c.SetFileName(file);
    // The rotation serves as a marker: a successful load would set it back to 0.
    c.SetRotation(2);
    const QString missing = dir.filePath("missing.fxi");
    EXPECT_THROW(c.SetFileName(missing), EInOutError);
    EXPECT_EQ(c.FileName(), missing);
    // The exception skips the reset.
    EXPECT_EQ(c.Rotation(), 2u);

    const QString text = dir.filePath("text.fxi");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no fax image at all, only some words");
    }
    // Caught by hand and not with EXPECT_THROW, because the error code inside the exception has to
    // be checked as well.
    try {
        c.SetFileName(text);
        FAIL() << "no exception";
    } catch (const ETelException& e) {
        EXPECT_EQ(e.ErrorCode, kErrFaxBadFormat);
    }
    EXPECT_EQ(c.FileName(), text);
}

TEST_F(FaxViewerComponentTest, FactorsAndScaling) {
    c.SetFileName(file);
    // 0 is ignored.
    c.SetHorizMult(0);
    EXPECT_EQ(c.HorizMult(), 1u);
    // With scaling off the factors are only stored.
    c.SetHorizMult(33);
    c.SetHorizDiv(100);
    c.SetVertMult(30);
    c.SetVertDiv(100);
    EXPECT_EQ(c.Viewer()->ImageWidth(), kW);
    EXPECT_EQ(c.Viewer()->ImageHeight(), kH);
    // Switched on, all four apply.
    c.SetScaling(true);
    // Integer division rounds down: 1728 * 33 / 100 is 570. The height is 400 * 30 / 100 = 120.
    EXPECT_EQ(c.Viewer()->ImageWidth(), kW * 33 / 100);
    EXPECT_EQ(c.Viewer()->ImageHeight(), kH * 30 / 100);
    // A factor changed while on applies at once; off is 1:1 whatever the factors.
    c.SetHorizMult(50);
    EXPECT_EQ(c.Viewer()->ImageWidth(), kW / 2);
    c.SetScaling(false);
    EXPECT_EQ(c.Viewer()->ImageWidth(), kW);
    EXPECT_EQ(c.HorizMult(), 50u);

    // BeginUpdate/EndUpdate redisplay once.
    QSignalSpy changed(&c, &TTelFaxViewer::pageChanged);
    // Each of the three setters could redisplay the page on its own. Between the two calls they
    // only store their values, and EndUpdate shows the result with one signal.
    c.BeginUpdate();
    c.SetScaling(true);
    c.SetHorizMult(25);
    c.SetHorizDiv(100);
    EXPECT_EQ(changed.count(), 0);
    c.EndUpdate();
    EXPECT_EQ(changed.count(), 1);
    // 25 / 100 of 1728 is 432.
    EXPECT_EQ(c.Viewer()->ImageWidth(), kW / 4);
}

TEST_F(FaxViewerComponentTest, PagesAndBitmaps) {
    // Without a file nothing happens.
    EXPECT_NO_THROW(c.SetActivePage(2));
    EXPECT_THROW(c.GetPageBitmap(0), EBadArgument);

    c.SetFileName(file);
    QSignalSpy changed(&c, &TTelFaxViewer::pageChanged);
    c.SetActivePage(1);  // already on show
    EXPECT_EQ(changed.count(), 0);
    c.SetActivePage(3);
    EXPECT_EQ(c.GetActivePage(), 3u);
    EXPECT_EQ(changed.count(), 1);
    // Pages run from 1 to 3, so 0 and 4 lie just outside at either end. A refused number leaves
    // page 3 on show.
    EXPECT_THROW(c.SetActivePage(0), EBadArgument);
    EXPECT_THROW(c.SetActivePage(4), EBadArgument);
    EXPECT_EQ(c.GetActivePage(), 3u);
    EXPECT_THROW(c.GetPageBitmap(0), EBadArgument);
    EXPECT_THROW(c.GetPageBitmap(4), EBadArgument);

    // Page 3 is on show, but the bitmap is that of the page asked for.
    const QImage bmp = c.GetPageBitmap(2);
    ASSERT_EQ(bmp.width(), static_cast<int>(kW));
    ASSERT_EQ(bmp.height(), static_cast<int>(kH));
    // Column 205 lies in the block of page 2. Column 105 would be black on page 1, so the pair of
    // checks rules out a page number that is off by one.
    EXPECT_LT(qGray(bmp.pixel(205, 20)), 128);
    EXPECT_GT(qGray(bmp.pixel(105, 20)), 128);

    // Turning: stored only on success; the window turns with it.
    c.SetRotation(1);
    EXPECT_EQ(c.Rotation(), 1u);
    // Rotations 1 and 3 lay the page on its side, so width and height change places.
    EXPECT_EQ(c.Viewer()->ImageWidth(), kH);
    EXPECT_EQ(c.Viewer()->ImageHeight(), kW);
    c.SetRotation(3);
    EXPECT_EQ(c.Viewer()->Rotation(), 3u);
    EXPECT_EQ(c.Viewer()->ImageWidth(), kH);
}

TEST_F(FaxViewerComponentTest, DroppedFileNamesTheLoadedFile) {
    QSignalSpy dropped(&c, &TTelFaxViewer::fileDropped);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    // The drop is preceded by a drag-enter event, as in a real drag. Both go to the viewport, the
    // child widget that receives the mouse and drag events of a scroll area.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.Viewer()->viewport(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.Viewer()->viewport(), &drop);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).toString(), file);
    EXPECT_EQ(c.FileName(), file);
    EXPECT_EQ(c.GetNumPages(), 3u);

    // A dropped file that is no fax: the name already loaded stays.
    const QString text = dir.filePath("junk.fxi");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("junk junk junk junk junk junk junk junk");
    }
    // The events hold only a pointer to the mime data, so each object has to outlive the events
    // made from it.
    QMimeData junk;
    junk.setUrls({QUrl::fromLocalFile(text)});
    QDragEnterEvent enter2(QPoint(10, 10), Qt::CopyAction, &junk, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.Viewer()->viewport(), &enter2);
    QDropEvent drop2(QPointF(10, 10), Qt::CopyAction, &junk, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.Viewer()->viewport(), &drop2);
    // The signal comes for the failed drop as well, but it carries the name of the file still
    // loaded and not that of the dropped one. A receiver cannot take it as proof that a new file
    // was loaded.
    ASSERT_EQ(dropped.count(), 2);
    EXPECT_EQ(dropped.at(1).at(0).toString(), c.FileName());
    EXPECT_NE(c.FileName(), text);
}
