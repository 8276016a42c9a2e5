// The fax viewer window, offscreen: loading, paging by keys, scaling, scrolling
// every row and column into view, rotation, marking with the mouse and copying.
#include "FaxTestUtil.h"
#include "comm/ResultCodes.h"
#include "fax/FaxUnpacker.h"
#include "fax/gui/FaxViewerWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

#include "QStringPrinter.h"

using namespace vl;
using namespace vl::test;

namespace {

QApplication* App() {
    static int argc = 1;
    static char arg0[] = "fax_viewer_test";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
    (void)app;
    return qobject_cast<QApplication*>(qApp);
}

constexpr unsigned kW = 1728;
constexpr unsigned kH = 600;

// Page p: a black frame on its outer rows and columns (so the last row and
// column are black), a block whose place tells the page, and some strokes.
Raster PageRaster(int p) {
    Raster r(kH, Line(kW / 8, 0));
    for (unsigned x = 0; x < kW; ++x) SetPixel(r[0], x), SetPixel(r[kH - 1], x);
    for (unsigned y = 0; y < kH; ++y) SetPixel(r[y], 0), SetPixel(r[y], kW - 1);
    for (unsigned y = 20; y < 60; ++y)
        for (unsigned x = 100u * p; x < 100u * p + 30; ++x) SetPixel(r[y], x);
    for (unsigned y = 100; y < 200; y += 3)
        for (unsigned x = 300 + y; x < 900; x += 7) SetPixel(r[y], x);
    return r;
}

bool Black(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 128; }

class FaxViewerTest : public testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath("three.fxi");
        ASSERT_EQ(WriteFxi(file.toStdString(), {PageRaster(1), PageRaster(2), PageRaster(3)}, kW, true), 0);
        v.resize(400, 300);
        v.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    }
    // The viewport's pixels as painted now.
    QImage Shot() { return v.viewport()->grab().toImage(); }

    struct AppFirst {
        AppFirst() { App(); }
    } app;
    QTemporaryDir dir;
    QString file;
    FaxViewerWindow v;
};

} // namespace

TEST_F(FaxViewerTest, LoadsAndPagesByKeys) {
    QSignalSpy changed(&v, &FaxViewerWindow::pageChanged);
    ASSERT_EQ(v.LoadFile(file), 0);
    EXPECT_EQ(v.objectName(), "telViewer");
    EXPECT_EQ(v.PageCount(), 3u);
    EXPECT_EQ(v.Page(), 1u);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(v.ImageWidth(), kW);
    EXPECT_EQ(v.ImageHeight(), kH);
    // The page on show matches the file: 0 bits black.
    uint32_t w = 0, h = 0;
    QImage bmp = v.GetPageBitmap(1, &w, &h);
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    const Raster r1 = PageRaster(1);
    for (unsigned y = 0; y < kH; y += 7)
        for (unsigned x = 0; x < kW; x += 5) ASSERT_EQ(Black(bmp, x, y), Pixel(r1[y], x)) << x << "," << y;

    const struct { Qt::Key key; Qt::KeyboardModifiers mod; uint32_t page; } steps[] = {
        {Qt::Key_PageDown, Qt::NoModifier, 2}, {Qt::Key_PageDown, Qt::NoModifier, 3},
        {Qt::Key_PageDown, Qt::NoModifier, 3}, {Qt::Key_PageUp, Qt::NoModifier, 2},
        {Qt::Key_End, Qt::ControlModifier, 3}, {Qt::Key_Home, Qt::ControlModifier, 1},
        {Qt::Key_PageUp, Qt::NoModifier, 1}};
    for (auto s : steps) {
        QTest::keyClick(&v, s.key, s.mod);
        EXPECT_EQ(v.Page(), s.page);
    }
    // The block of the page on show sits where its number says.
    QTest::keyClick(&v, Qt::Key_PageDown);
    QImage page2 = v.GetPageBitmap(2);
    EXPECT_TRUE(Black(page2, 205, 30));
    EXPECT_FALSE(Black(page2, 105, 30));

    // Keys scroll by 8 pixels, 80 with Ctrl; Ctrl+End on the last page goes back to the top-left.
    QTest::keyClick(&v, Qt::Key_Down);
    EXPECT_EQ(v.VScrollPos(), 8u);
    QTest::keyClick(&v, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(v.HScrollPos(), 80u);
    QTest::keyClick(&v, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(v.Page(), 3u);
    QTest::keyClick(&v, Qt::Key_Down);
    QTest::keyClick(&v, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(v.VScrollPos(), 0u);
    EXPECT_EQ(v.HScrollPos(), 0u);
    // A page already on show is shown again from its top-left and notified.
    const int before = changed.count();
    QTest::keyClick(&v, Qt::Key_Down);
    EXPECT_EQ(v.SetPage(3), 0);
    EXPECT_EQ(v.VScrollPos(), 0u);
    EXPECT_EQ(changed.count(), before + 1);
    EXPECT_EQ(v.SetPage(0), kErrBadArgument);
    EXPECT_EQ(v.SetPage(4), kErrBadArgument);
    EXPECT_EQ(v.Page(), 3u);
}

TEST_F(FaxViewerTest, BadFilesLeaveAClearState) {
    ASSERT_EQ(v.LoadFile(file), 0);
    EXPECT_EQ(v.LoadFile(dir.filePath("missing.fxi")), kErrFileNotFound);
    EXPECT_EQ(v.Page(), 1u);
    EXPECT_EQ(v.FileName(), file);
    const QString text = dir.filePath("text.fxi");
    WriteFile(text.toStdString(), {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(v.LoadFile(text), kErrFaxBadFormat);
    EXPECT_EQ(v.Page(), 1u);

    // A fax without pages: nothing on show and page 0, with or without the whole fax.
    const QString empty = dir.filePath("empty.fxi");
    FaxFileHeader h = FaxFileHeader::Fresh();
    h.PageCount = 0;
    auto hb = h.ToBytes();
    WriteFile(empty.toStdString(), std::vector<uint8_t>(hb.begin(), hb.end()));
    for (bool whole : {false, true}) {
        v.SetLoadWholeFax(whole);
        EXPECT_EQ(v.LoadFile(empty), kErrFaxBadFormat);
        EXPECT_EQ(v.PageCount(), 0u);
        EXPECT_EQ(v.Page(), 0u);
        EXPECT_EQ(v.SelectAll(), kErrNoImageLoaded);
        EXPECT_EQ(v.PageRect(), ViewerRect{});
    }
    ASSERT_EQ(v.LoadFile(file), 0);
    EXPECT_EQ(v.LoadFile(""), 0);
    EXPECT_EQ(v.Page(), 0u);
    EXPECT_EQ(v.PageCount(), 0u);
    EXPECT_EQ(v.Copy(), kErrNoImageLoaded);
    EXPECT_EQ(v.VScrollMax(), 0u);
}

// At every scale the largest scroll position shows the page's last row and
// column (the black frame) at the window's bottom-right pixel.
TEST_F(FaxViewerTest, EveryRowAndColumnCanBeScrolledIntoView) {
    ASSERT_EQ(v.LoadFile(file), 0);
    const struct { uint32_t hm, hd, vm, vd; } scales[] = {
        {1, 1, 1, 1}, {33, 100, 30, 100}, {2, 1, 2, 1}, {3, 2, 5, 4}, {100, 100, 100, 100}, {1, 3, 7, 3}};
    for (auto s : scales) {
        SCOPED_TRACE(testing::Message() << s.hm << "/" << s.hd << " " << s.vm << "/" << s.vd);
        v.SetScaling(s.hm, s.hd, s.vm, s.vd);
        EXPECT_EQ(v.ImageWidth(), kW * s.hm / s.hd);
        EXPECT_EQ(v.ImageHeight(), kH * s.vm / s.vd);
        const QSize vp = v.viewport()->size();
        QTest::keyClick(&v, Qt::Key_PageDown, Qt::ControlModifier);
        QTest::keyClick(&v, Qt::Key_End);
        const int64_t exW = int64_t(v.ImageWidth()) - vp.width(), exH = int64_t(v.ImageHeight()) - vp.height();
        EXPECT_EQ(v.HScrollPos(), static_cast<uint32_t>(std::max<int64_t>(0, exW)));
        EXPECT_EQ(v.VScrollPos(), static_cast<uint32_t>(std::max<int64_t>(0, exH)));
        const QImage shot = Shot();
        const int lastX = static_cast<int>(v.ImageWidth() - 1 - v.HScrollPos());
        const int lastY = static_cast<int>(v.ImageHeight() - 1 - v.VScrollPos());
        ASSERT_LT(lastX, shot.width());
        ASSERT_LT(lastY, shot.height());
        EXPECT_TRUE(Black(shot, lastX, lastY));
        EXPECT_TRUE(Black(shot, lastX, 0 + (v.VScrollPos() == 0 ? 0 : lastY)));
        // Past the page all is background.
        if (lastX + 1 < shot.width()) { EXPECT_FALSE(Black(shot, lastX + 1, lastY)); }
        // Back to the top-left: the first row and column show.
        QTest::keyClick(&v, Qt::Key_PageUp, Qt::ControlModifier);
        QTest::keyClick(&v, Qt::Key_Home);
        EXPECT_TRUE(Black(Shot(), 0, 0));
    }
    // 100/100 is stored as 1/1: a plain copy of the page.
    v.SetScaling(100, 100, 100, 100);
    EXPECT_EQ(v.ImageWidth(), kW);
}

TEST_F(FaxViewerTest, AreaOutsideThePageIsBackground) {
    v.SetBGColor(QColor(255, 0, 0));
    ASSERT_EQ(v.LoadFile(file), 0);
    v.SetScaling(10, 100, 10, 100);  // 172 x 30 in a 400 x 300 window
    const QImage shot = Shot();
    EXPECT_EQ(QColor(shot.pixel(300, 100)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(100, 200)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(0, 0, 0));
    EXPECT_EQ(v.VScrollMax(), 0u);
    EXPECT_EQ(v.HScrollMax(), 0u);
}

TEST_F(FaxViewerTest, RotationTurnsByTheDifference) {
    ASSERT_EQ(v.LoadFile(file), 0);
    const QImage start = v.GetPageBitmap(1);
    EXPECT_EQ(v.SetRotation(1), 0);
    QImage turned = v.GetPageBitmap(1);
    ASSERT_EQ(turned.width(), static_cast<int>(kH));
    ASSERT_EQ(turned.height(), static_cast<int>(kW));
    EXPECT_EQ(v.ImageWidth(), kH);
    // (x, y) -> (H-1-y, x)
    for (int y = 0; y < static_cast<int>(kH); y += 3)
        for (int x = 0; x < static_cast<int>(kW); x += 11)
            ASSERT_EQ(Black(start, x, y), Black(turned, kH - 1 - y, x));
    EXPECT_EQ(v.SetRotation(1), 0);  // the same value: nothing
    EXPECT_EQ(v.GetPageBitmap(1).width(), static_cast<int>(kH));
    EXPECT_EQ(v.SetRotation(3), 0);
    EXPECT_EQ(v.SetRotation(0), 0);
    const QImage back = v.GetPageBitmap(1);
    ASSERT_EQ(back.size(), start.size());
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x) ASSERT_EQ(Black(back, x, y), Black(start, x, y));
    // A page unpacked later is turned by the whole rotation; one not held comes unturned.
    EXPECT_EQ(v.SetRotation(2), 0);
    EXPECT_EQ(v.GetPageBitmap(2).size(), start.size());
    QTest::keyClick(&v, Qt::Key_PageDown);
    const QImage p2 = v.GetPageBitmap(2);
    EXPECT_TRUE(Black(p2, kW - 1 - 205, kH - 1 - 30));
    // With the whole fax loaded every page turns.
    v.SetLoadWholeFax(true);
    EXPECT_EQ(v.SetRotation(3), 0);
    EXPECT_EQ(v.GetPageBitmap(1).width(), static_cast<int>(kH));
    EXPECT_EQ(v.GetPageBitmap(3).width(), static_cast<int>(kH));
    // Loading resets rotation and scaling.
    v.SetScaling(1, 2, 1, 2);
    ASSERT_EQ(v.LoadFile(file), 0);
    EXPECT_EQ(v.Rotation(), 0u);
    EXPECT_EQ(v.ImageWidth(), kW);
}

// A turned page shown reduced is, pixel for pixel, its turned bitmap reduced:
// for each turn, for a page brought on screen while turned, for a page whose
// bitmap was asked for before, and with the whole fax held.
TEST_F(FaxViewerTest, TurnedPagesShowTheirTurnedBitmapReduced) {
    // The pages unturned, from a viewer of their own.
    FaxViewerWindow plain;
    ASSERT_EQ(plain.LoadFile(file), 0);
    plain.SetLoadWholeFax(true);
    ASSERT_EQ(v.LoadFile(file), 0);
    v.SetScaling(2, 7, 3, 8);
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        const QImage shot = Shot();  // before the bitmap is asked for
        ViewerPage turned;
        turned.Bitmap = plain.GetPageBitmap(v.Page());
        ASSERT_EQ(RotatePage(turned, static_cast<int>(v.Rotation())), 0);
        const QImage want = ScaleMonoImage(turned.Bitmap, static_cast<int>(v.ImageWidth()),
                                           static_cast<int>(v.ImageHeight()));
        ASSERT_EQ(want.size(), QSize(static_cast<int>(turned.Bitmap.width() * 2 / 7),
                                     static_cast<int>(turned.Bitmap.height() * 3 / 8)));
        EXPECT_EQ(v.GetPageBitmap(v.Page()).size(), turned.Bitmap.size());
        const int w = std::min(want.width(), shot.width()), h = std::min(want.height(), shot.height());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(Black(shot, x, y), Black(want, x, y)) << x << "," << y;
    };
    for (uint32_t turn : {1u, 2u, 3u, 0u, 3u}) {
        ASSERT_EQ(v.SetRotation(turn), 0);
        EXPECT_EQ(v.ImageWidth(), (turn % 2 ? kH : kW) * 2 / 7);
        check("turn");
    }
    QTest::keyClick(&v, Qt::Key_PageDown);
    EXPECT_EQ(v.Page(), 2u);
    check("page unpacked while turned");
    ASSERT_EQ(v.SetRotation(2), 0);
    check("asked for, then turned again");
    v.SetLoadWholeFax(true);
    ASSERT_EQ(v.SetRotation(1), 0);
    QTest::keyClick(&v, Qt::Key_PageDown);
    EXPECT_EQ(v.Page(), 3u);
    check("whole fax");
    EXPECT_EQ(v.PageRect().Right, static_cast<int32_t>(kH) - 1);
}

TEST_F(FaxViewerTest, MarksWithTheMouseAndCopies) {
    ASSERT_EQ(v.LoadFile(file), 0);
    EXPECT_EQ(v.Copy(), kErrNoImageBlockMarked);
    QWidget* vp = v.viewport();
    // A click without moving leaves no mark.
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(v.Marked());

    // Drag from (120, 40) to (90, 25): back over the start, the mark stays normalised.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(120, 40));
    QTest::mouseMove(vp, QPoint(150, 60));
    QTest::mouseMove(vp, QPoint(90, 25));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(90, 25));
    ASSERT_TRUE(v.Marked());
    EXPECT_EQ(v.MarkRect(), (ViewerRect{90, 25, 120, 40}));

    // The clipboard holds exactly the marked pixels, right and bottom inclusive,
    // and the inverted mark on screen covers the same pixels.
    v.SetScaling(50, 100, 50, 100);
    const QImage plain = Shot();
    ViewerRect region{-5, 3, 40, 20};
    ASSERT_EQ(v.SelectRegion(&region), 0);
    EXPECT_EQ(v.MarkRect(), (ViewerRect{0, 3, 40, 20}));
    const QImage marked = Shot();
    ASSERT_EQ(v.Copy(), 0);
    const QImage clip = QGuiApplication::clipboard()->image();
    ASSERT_EQ(clip.size(), QSize(41, 18));
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 41; ++x) {
            ASSERT_EQ(Black(clip, x, y), Black(plain, x, y + 3)) << x << "," << y;
            ASSERT_NE(Black(marked, x, y + 3), Black(plain, x, y + 3)) << x << "," << y;
        }
    EXPECT_EQ(Black(marked, 41, 10), Black(plain, 41, 10));

    // One column copies as width 1; a negative right is limited to the page.
    ViewerRect column{7, 0, 7, 9};
    ASSERT_EQ(v.SelectRegion(&column), 0);
    ASSERT_EQ(v.Copy(), 0);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(1, 10));
    ViewerRect wide{10, 10, -1, 12};
    ASSERT_EQ(v.SelectRegion(&wide), 0);
    EXPECT_EQ(v.MarkRect().Right, static_cast<int32_t>(v.ImageWidth()) - 1);
    EXPECT_EQ(v.SelectRegion(nullptr), 0);
    ASSERT_EQ(v.SelectAll(), 0);
    EXPECT_EQ(v.MarkRect(), (ViewerRect{0, 0, static_cast<int32_t>(v.ImageWidth()) - 1,
                                        static_cast<int32_t>(v.ImageHeight()) - 1}));
    // A page change drops the mark.
    QTest::keyClick(&v, Qt::Key_PageDown);
    EXPECT_FALSE(v.Marked());
    EXPECT_EQ(v.Copy(), kErrNoImageBlockMarked);
}

TEST_F(FaxViewerTest, DraggingOutsideScrolls) {
    ASSERT_EQ(v.LoadFile(file), 0);
    QTest::keyClick(&v, Qt::Key_Right, Qt::ControlModifier);  // 80
    QTest::keyClick(&v, Qt::Key_Right, Qt::ControlModifier);  // 160
    QWidget* vp = v.viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(vp, QPoint(-5, 50));  // just outside: one step
    EXPECT_TRUE(v.AutoScrollActive());
    EXPECT_EQ(v.HScrollPos(), 152u);
    QTest::mouseMove(vp, QPoint(-30, 50));  // far outside: two steps a tick
    v.AutoScrollStep();
    EXPECT_EQ(v.HScrollPos(), 136u);
    EXPECT_EQ(v.MarkRect().Left, 136);
    EXPECT_EQ(v.MarkRect().Right, 210);
    // Keys are ignored while dragging.
    QTest::keyClick(&v, Qt::Key_PageDown);
    EXPECT_EQ(v.Page(), 1u);
    QTest::mouseMove(vp, QPoint(30, 50));
    EXPECT_FALSE(v.AutoScrollActive());
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(30, 50));
    EXPECT_FALSE(v.Dragging());
    EXPECT_TRUE(v.Marked());
}

TEST_F(FaxViewerTest, LoadsADroppedFile) {
    QSignalSpy dropped(&v, &FaxViewerWindow::fileDropped);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(dir.filePath("other.fxi"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v.viewport(), &drop);
    EXPECT_EQ(v.FileName(), file);
    EXPECT_EQ(v.Page(), 1u);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).toString(), file);
}

TEST_F(FaxViewerTest, ScrollStepsAndUpdates) {
    ASSERT_EQ(v.LoadFile(file), 0);
    v.SetScrollSteps(0, 20);
    QTest::keyClick(&v, Qt::Key_Down);
    QTest::keyClick(&v, Qt::Key_Right);
    EXPECT_EQ(v.VScrollPos(), 20u);
    EXPECT_EQ(v.HScrollPos(), 8u);
    QSignalSpy changed(&v, &FaxViewerWindow::pageChanged);
    v.SetScaling(1, 1, 1, 1);  // the same scaling: no redisplay
    EXPECT_EQ(changed.count(), 0);
    v.BeginUpdate();
    v.SetScaling(1, 2, 1, 2);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(v.ImageWidth(), kW);
    v.EndUpdate();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(v.ImageWidth(), kW / 2);
}

namespace {

// A page whose ink stops well short of its right edge (a white margin of 128
// pixels), with marks that tell its corners apart.
Raster MarginRaster() {
    constexpr unsigned kInkRight = kW - 128;
    Raster r(kH, Line(kW / 8, 0));
    for (unsigned x = 0; x < kInkRight; ++x) SetPixel(r[0], x), SetPixel(r[kH - 1], x);
    for (unsigned y = 0; y < kH; ++y) SetPixel(r[y], 0), SetPixel(r[y], kInkRight - 1);
    for (unsigned y = 30; y < 90; ++y)
        for (unsigned x = 40; x < 70; ++x) SetPixel(r[y], x);
    for (unsigned y = kH - 60; y < kH - 20; ++y)
        for (unsigned x = kInkRight - 300; x < kInkRight - 200; ++x) SetPixel(r[y], x);
    return r;
}

// The raster as a picture, turned clockwise by quarterTurns with a plain
// rotation: the reference the viewer's turns are held to.
QImage PlainlyTurned(const Raster& r, int quarterTurns) {
    QImage img(static_cast<int>(kW), static_cast<int>(kH), QImage::Format_Mono);
    img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    img.fill(1);
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x)
            if (Pixel(r[y], x)) img.setPixel(static_cast<int>(x), static_cast<int>(y), 0);
    return img.transformed(QTransform().rotate(90.0 * quarterTurns));
}

} // namespace

// A page with a white right margin, turned each of the four ways, shows the
// whole page turned: at both ends of the scroll range the window shows what a
// plain rotation of the page, reduced alike, shows there; and the bitmap
// asked for (as an export takes it) is the plainly turned page.
TEST_F(FaxViewerTest, APageWithAWhiteMarginTurnsWhole) {
    const Raster page = MarginRaster();
    const QString margin = dir.filePath("margin.fxi");
    ASSERT_EQ(WriteFxi(margin.toStdString(), {page}, kW, true), 0);
    for (int turn : {0, 1, 2, 3}) {
        SCOPED_TRACE(turn);
        ASSERT_EQ(v.LoadFile(margin), 0);
        v.SetScaling(1, 2, 1, 2);
        ASSERT_EQ(v.SetRotation(static_cast<uint32_t>(turn)), 0);
        const QImage turned = PlainlyTurned(page, turn);
        EXPECT_EQ(v.ImageWidth(), static_cast<uint32_t>(turned.width() / 2));
        EXPECT_EQ(v.ImageHeight(), static_cast<uint32_t>(turned.height() / 2));
        const QImage want = ScaleMonoImage(turned, static_cast<int>(v.ImageWidth()), static_cast<int>(v.ImageHeight()));
        for (bool far : {false, true}) {
            SCOPED_TRACE(far ? "scrolled to the end" : "at the start");
            v.horizontalScrollBar()->setValue(far ? v.horizontalScrollBar()->maximum() : 0);
            v.verticalScrollBar()->setValue(far ? v.verticalScrollBar()->maximum() : 0);
            const QSize vp = v.viewport()->size();
            EXPECT_EQ(v.HScrollMax(), static_cast<uint32_t>(std::max(0, want.width() - vp.width())));
            EXPECT_EQ(v.VScrollMax(), static_cast<uint32_t>(std::max(0, want.height() - vp.height())));
            const QImage shot = Shot();
            const int dx = static_cast<int>(v.HScrollPos()), dy = static_cast<int>(v.VScrollPos());
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const bool inside = x + dx < want.width() && y + dy < want.height();
                    ASSERT_EQ(Black(shot, x, y), inside && Black(want, x + dx, y + dy)) << x << "," << y;
                }
        }
        const QImage bitmap = v.GetPageBitmap(1);
        ASSERT_EQ(bitmap.size(), turned.size());
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                ASSERT_EQ(Black(bitmap, x, y), Black(turned, x, y)) << x << "," << y;
    }
}
