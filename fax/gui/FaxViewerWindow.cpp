/*
 * Shows the pages of a fax file in a scrolling window, with scaling, quarter turns, two display
 * colours, marking by mouse and copying to the clipboard. LoadFile checks the file, makes a table
 * with one entry a page and unpacks either all pages or just the first; ShowPage then brings
 * currentPage_ on screen. The page pictures live in pages_, while RebuildDisplay derives display_
 * from the current one, and painting, marking and copying work in the coordinates of display_.
 * Turns are noted on a page first and made late. Page numbers count from 1, and 0 means that no
 * page is on show.
 */
#include "fax/gui/FaxViewerWindow.h"

#include "comm/ResultCodes.h"
#include "fax/FaxImage.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

namespace vl {

namespace {

// One flag for every viewer of the process: set while a page is brought on
// screen, so that nothing re-enters the page change.
bool viewerBusy = false;

// The destructor clears the flag instead of restoring an earlier value, so two guards must not
// overlap. ShowPage keeps to this by testing viewerBusy before it makes one.
struct BusyGuard {
    BusyGuard() { viewerBusy = true; }
    ~BusyGuard() { viewerBusy = false; }
};

// Qt keeps override cursors on a stack, so each set needs its restore; the destructor gives it on
// early error returns too.
struct CursorGuard {
    explicit CursorGuard(const QCursor& c) { QGuiApplication::setOverrideCursor(c); }
    ~CursorGuard() { QGuiApplication::restoreOverrideCursor(); }
};

// The fax functions take file names as byte strings, so the name is encoded the way Qt encodes it
// for the file system.
std::string Local(const QString& s) { return QFile::encodeName(s).toStdString(); }

} // namespace

FaxViewerWindow::FaxViewerWindow(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("telViewer"));
    InitUnpacker(unpacker_, nullptr, nullptr);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Qt does not clear the viewport before a paint with this attribute, so paintEvent has to
    // cover the whole area it is given, background included.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, &FaxViewerWindow::AutoScrollStep);
    UpdateScrollBars();
}

FaxViewerWindow::~FaxViewerWindow() {
    // The pointer is tested because the viewer can exist without an unpacker; loading then ends
    // with kErrOutOfMemory.
    if (unpacker_) DoneUnpacker(unpacker_);
}

// UpdateScrollBars starts both ranges at 0, so these casts to unsigned lose nothing.
uint32_t FaxViewerWindow::HScrollPos() const { return static_cast<uint32_t>(horizontalScrollBar()->value()); }
uint32_t FaxViewerWindow::VScrollPos() const { return static_cast<uint32_t>(verticalScrollBar()->value()); }
uint32_t FaxViewerWindow::HScrollMax() const { return static_cast<uint32_t>(horizontalScrollBar()->maximum()); }
uint32_t FaxViewerWindow::VScrollMax() const { return static_cast<uint32_t>(verticalScrollBar()->maximum()); }

// Leaves imageWidth_, imageHeight_ and the mark alone. Callers reset the sizes themselves and then
// call UpdateScrollBars, which computes the ranges from them.
void FaxViewerWindow::ClearPages() {
    pages_.clear();
    tableMade_ = false;
    currentPage_ = 0;
    fileName_.clear();
    display_ = QImage();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

// Fills entry only on success, so a failed page keeps what it had. The picture comes out upright
// with no turn owed; a caller that shows the fax turned adds rotation_ through Owe.
int32_t FaxViewerWindow::UnpackInto(uint32_t page, ViewerPage& entry) {
    if (!unpacker_) return kErrOutOfMemory;
    CursorGuard cursor(busyCursor_);
    UnpackedBitmap bmp;
    const int32_t rc = UnpackPageToBitmap(*unpacker_, Local(fileName_), page, bmp, true);
    if (rc != kCodeOK) return rc;
    if (bmp.Bitmap.isNull()) {
        // A page without lines shows as one white row of the fax's width.
        bmp.Bitmap = QImage(std::max(bmp.Width, 1), 1, QImage::Format_Mono);
        bmp.Bitmap.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        // Index 1 is white in the table set just above.
        bmp.Bitmap.fill(1);
    }
    entry.Bitmap = bmp.Bitmap;
    entry.Width = static_cast<uint32_t>(entry.Bitmap.width());
    entry.Height = static_cast<uint32_t>(entry.Bitmap.height());
    entry.Owed = 0;
    return kCodeOK;
}

// Notes a turn without touching the pixels. Turns add up modulo 4: 3 owed plus 2 more gives 5 % 4
// = 1. An odd turn swaps Width and Height at once, so a page of 1728 x 2200 already counts as 2200
// x 1728 while its bitmap is still upright. A page without a bitmap owes nothing here, as it gets
// the whole rotation_ once it is unpacked.
void FaxViewerWindow::Owe(ViewerPage& entry, uint32_t quarterTurns) {
    if (entry.Bitmap.isNull() || quarterTurns % 4 == 0) return;
    entry.Owed = (entry.Owed + quarterTurns) % 4;
    if (quarterTurns % 2) std::swap(entry.Width, entry.Height);
}

// Makes the owed turn on a second entry and takes it over when it has succeeded. After a failure
// the page still has its old bitmap together with the turn it owes, so the two stay in step.
int32_t FaxViewerWindow::Settle(ViewerPage& entry) {
    if (entry.Owed == 0 || entry.Bitmap.isNull()) return kCodeOK;
    ViewerPage turned;
    turned.Bitmap = entry.Bitmap;
    if (RotatePage(turned, static_cast<int>(entry.Owed)) != kCodeOK) return kErrOutOfMemory;
    entry.Bitmap = turned.Bitmap;
    entry.Width = turned.Width;
    entry.Height = turned.Height;
    entry.Owed = 0;
    return kCodeOK;
}

int32_t FaxViewerWindow::LoadFile(const QString& fileName) {
    inPart_ = TFaxInPart::Whole;
    if (fileName.isEmpty()) {
        ClearPages();
        imageWidth_ = imageHeight_ = 0;
        marked_ = false;
        UpdateScrollBars();
        return kCodeOK;
    }
    // Both checks come before ClearPages, so a missing file or one of another format leaves the
    // pages on show in place.
    if (!QFileInfo(fileName).isFile()) return kErrFileNotFound;
    if (!IsFXIFile(Local(fileName))) return kErrFaxBadFormat;
    ClearPages();
    EndDrag();
    marked_ = false;
    imageWidth_ = imageHeight_ = 0;
    // Has to follow ClearPages, which empties fileName_; UnpackInto reads the pages from the file
    // of this name.
    fileName_ = fileName;
    UpdateScrollBars();
    viewport()->update();
    FaxFileHeader header;
    int32_t rc = ReadFaxFileHeader(Local(fileName), header);
    if (rc != kCodeOK) return rc;
    inPart_ = header.InPart();
    // A fax without pages is a load failure in both modes: the file stays
    // named, nothing is on show and the page is 0.
    if (header.PageCount == 0) return kErrFaxBadFormat;
    // Page p sits at index p - 1. An entry starts with a null bitmap, which marks a page not
    // unpacked yet.
    std::vector<ViewerPage> table(header.PageCount);
    pages_ = table;
    tableMade_ = true;
    if (loadWholeFax_) {
        for (uint32_t p = 1; p <= header.PageCount; ++p)
            if ((rc = UnpackInto(p, pages_[p - 1])) != kCodeOK) return rc;
    } else if ((rc = UnpackInto(1, pages_[0])) != kCodeOK) {
        return rc;
    }
    // Set only after the unpacking has succeeded. A load that fails there leaves the page at 0,
    // which ShowPage and RebuildDisplay turn away.
    currentPage_ = 1;
    // The new pages were unpacked without a turn, so rotation_ has to go back to 0 with them; the
    // scale returns to 1/1 before ShowPage computes the sizes.
    rotation_ = 0;
    hMult_ = hDiv_ = vMult_ = vDiv_ = 1;
    ShowPage();
    return kCodeOK;
}

// Brings currentPage_ on screen: unpacks it if needed, computes the scaled size, rebuilds
// display_, and then sets the scroll ranges and repaints. Callers set the page, scale or turn
// first. The view returns to the top left corner and the mark is dropped, since its coordinates
// belonged to the former picture.
void FaxViewerWindow::ShowPage() {
    if (!tableMade_ || viewerBusy || currentPage_ == 0 || currentPage_ > pages_.size()) return;
    BusyGuard busy;
    ViewerPage& entry = pages_[currentPage_ - 1];
    // In one-page mode the other bitmaps are released before the new one is unpacked, so the table
    // holds at most one page picture. A page that still has its bitmap skips this block, and so
    // its turn is not owed twice.
    if (!loadWholeFax_ && entry.Bitmap.isNull()) {
        for (auto& p : pages_) p.Bitmap = QImage();
        const int32_t rc = UnpackInto(currentPage_, entry);
        if (rc != kCodeOK) {
            emit viewerError(rc);
            ClearPages();
            imageWidth_ = imageHeight_ = 0;
            UpdateScrollBars();
            return;
        }
        // The turn is made on the picture as reduced for the window, or
        // when the page's bitmap is asked for.
        Owe(entry, rotation_);
    }
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    // Multiplied in 64 bits before the division, so a large factor does not overflow. Fractions
    // are cut off: a width of 1000 at 2/3 gives 666. A result of 0 leaves display_ empty.
    imageWidth_ = static_cast<uint32_t>(uint64_t(entry.Width) * hMult_ / hDiv_);
    imageHeight_ = static_cast<uint32_t>(uint64_t(entry.Height) * vMult_ / vDiv_);
    marked_ = false;
    EndDrag();
    if (const int32_t rc = RebuildDisplay(); rc != kCodeOK) {
        emit viewerError(rc);
        ClearPages();
        imageWidth_ = imageHeight_ = 0;
        UpdateScrollBars();
        viewport()->update();
        return;
    }
    UpdateScrollBars();
    viewport()->update();
    // Sent while the busy guard still stands, so a slot that calls SetPage, NextPage or PrevPage
    // changes nothing.
    emit pageChanged(currentPage_);
}

// Makes display_ from the current page at imageWidth_ x imageHeight_. A null display_ with kCodeOK
// means there is nothing to show, and paintEvent then fills with the background colour.
int32_t FaxViewerWindow::RebuildDisplay() {
    display_ = QImage();
    if (!tableMade_ || currentPage_ == 0 || currentPage_ > pages_.size()) return kCodeOK;
    ViewerPage& entry = pages_[currentPage_ - 1];
    if (entry.Bitmap.isNull() || imageWidth_ == 0 || imageHeight_ == 0) return kCodeOK;
    // Entry sizes already include the owed turn, so they compare directly with the wanted size. A
    // page of 1728 x 2200 at 1/2 becomes 864 x 1100 and takes the reducing branch; enlarged in one
    // direction and reduced in the other, it takes the second branch.
    const bool same = entry.Width == imageWidth_ && entry.Height == imageHeight_;
    if (!same && imageWidth_ <= entry.Width && imageHeight_ <= entry.Height) {
        // Reduction keeps every black stroke (any black source pixel gives
        // black); a turn still owed is made on the reduced picture.
        display_ = TurnedAndScaled(entry.Bitmap, static_cast<int>(entry.Owed), static_cast<int>(imageWidth_),
                                   static_cast<int>(imageHeight_));
    } else {
        // Copying and scaling below read the page's own pixels, so an owed turn has to be made on
        // the page first.
        if (Settle(entry) != kCodeOK) return kErrOutOfMemory;
        display_ = same ? entry.Bitmap.copy()
                        : entry.Bitmap.scaled(static_cast<int>(imageWidth_), static_cast<int>(imageHeight_));
    }
    if (display_.isNull()) return kErrOutOfMemory;
    const QImage& src = entry.Bitmap;
    // paintEvent reads display_ as one bit a pixel, and the two-entry colour table below needs the
    // same.
    if (display_.format() != QImage::Format_Mono) display_ = display_.convertToFormat(QImage::Format_Mono);
    // Index 0 is a black page pixel.
    const bool zeroBlack = qGray(src.color(0)) < 128;
    // The foreground colour goes to whichever index is black in the page's own table, so pages
    // stored either way round look alike.
    display_.setColorTable(zeroBlack ? QVector<QRgb>{fg_.rgb(), bg_.rgb()} : QVector<QRgb>{bg_.rgb(), fg_.rgb()});
    return kCodeOK;
}

void FaxViewerWindow::UpdateScrollBars() {
    const QSize vp = viewport()->size();
    // The range is the part of the page that does not fit: 1728 pixels in a window 800 wide give 0
    // to 928, and a narrower page gives 0. The subtraction is signed and in 64 bits, as unsigned
    // it would wrap for a page smaller than the window.
    const int hMax = tableMade_ ? std::max<int64_t>(0, int64_t(imageWidth_) - vp.width()) : 0;
    const int vMax = tableMade_ ? std::max<int64_t>(0, int64_t(imageHeight_) - vp.height()) : 0;
    horizontalScrollBar()->setRange(0, hMax);
    verticalScrollBar()->setRange(0, vMax);
    horizontalScrollBar()->setSingleStep(static_cast<int>(hStep_));
    verticalScrollBar()->setSingleStep(static_cast<int>(vStep_));
    horizontalScrollBar()->setPageStep(std::max(1, vp.width()));
    verticalScrollBar()->setPageStep(std::max(1, vp.height()));
}

void FaxViewerWindow::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    UpdateScrollBars();
}

void FaxViewerWindow::scrollContentsBy(int dx, int dy) {
    // A jump of more than the window repaints it whole; smaller moves scroll.
    if (std::abs(dx) > viewport()->width() + 2 || std::abs(dy) > viewport()->height() + 2)
        viewport()->update();
    else
        viewport()->scroll(dx, dy);
}

void FaxViewerWindow::SetFGColor(QColor c) {
    fg_ = c;
    RecolourDisplay();
}

void FaxViewerWindow::SetBGColor(QColor c) {
    bg_ = c;
    RecolourDisplay();
}

// Changes just the colour table of display_, with no scaling or unpacking. paintEvent sees the new
// colours and rebuilds its pixel table.
void FaxViewerWindow::RecolourDisplay() {
    if (display_.isNull() || !tableMade_ || currentPage_ == 0 || currentPage_ > pages_.size()) return;
    // Index 0 is a black page pixel.
    const bool zeroBlack = qGray(pages_[currentPage_ - 1].Bitmap.color(0)) < 128;
    display_.setColorTable(zeroBlack ? QVector<QRgb>{fg_.rgb(), bg_.rgb()} : QVector<QRgb>{bg_.rgb(), fg_.rgb()});
    viewport()->update();
}

void FaxViewerWindow::SetScaling(uint32_t hMult, uint32_t hDiv, uint32_t vMult, uint32_t vDiv) {
    // Zero factors count as 1 (they would divide by zero).
    if (hMult == 0) hMult = 1;
    if (hDiv == 0) hDiv = 1;
    if (vMult == 0) vMult = 1;
    if (vDiv == 0) vDiv = 1;
    // Equal factors become 1/1, so 3/3 after 1/1 is no change. Other fractions are not reduced:
    // 2/4 after 1/2 counts as a change and shows the page again from its top.
    if (hMult == hDiv) hMult = hDiv = 1;
    if (vMult == vDiv) vMult = vDiv = 1;
    const bool changed = hMult != hMult_ || hDiv != hDiv_ || vMult != vMult_ || vDiv != vDiv_;
    hMult_ = hMult, hDiv_ = hDiv, vMult_ = vMult, vDiv_ = vDiv;
    // While updates are suspended the factors are just stored; EndUpdate shows the page with them.
    if (tableMade_ && changed && !updateSuspended_) ShowPage();
}

// A step of 0 keeps the present one.
void FaxViewerWindow::SetScrollSteps(uint32_t h, uint32_t v) {
    if (h) hStep_ = h;
    if (v) vStep_ = v;
    UpdateScrollBars();
}

void FaxViewerWindow::EndUpdate() {
    updateSuspended_ = false;
    ShowPage();
}

int32_t FaxViewerWindow::SetPage(uint32_t page) {
    // During a page change the request is dropped, yet the result is kCodeOK.
    if (viewerBusy) return kCodeOK;
    if (page == 0 || page > PageCount()) return kErrBadArgument;
    currentPage_ = page;
    ShowPage();
    return kCodeOK;
}

// Works on pages unpacked from now on; bitmaps already held stay as they are.
int32_t FaxViewerWindow::SetWhitespace(int32_t from, int32_t to) {
    if (!unpacker_) return kErrOutOfMemory;
    return SetWhitespaceCompression(*unpacker_, from, to);
}

void FaxViewerWindow::SetAutoScale(uint32_t flags) {
    if (!unpacker_) return;
    // Both flags are cleared first, so the argument is the complete new choice: passing just
    // ufHalfWidth turns ufDoubleHeight off. Other bits are masked out, and pages already unpacked
    // do not change.
    ClearUnpackerFlags(*unpacker_, ufDoubleHeight | ufHalfWidth);
    SetUnpackerFlags(*unpacker_, flags & (ufDoubleHeight | ufHalfWidth));
}

// Gives the current page before scaling but with its turn counted in. Right and Bottom are
// inclusive: a width of 1728 gives Right = 1727.
ViewerRect FaxViewerWindow::PageRect() const {
    if (fileName_.isEmpty() || currentPage_ == 0 || currentPage_ > pages_.size()) return {};
    const ViewerPage& p = pages_[currentPage_ - 1];
    if (p.Width == 0 || p.Height == 0) return {};
    return {0, 0, static_cast<int32_t>(p.Width) - 1, static_cast<int32_t>(p.Height) - 1};
}

int32_t FaxViewerWindow::SetRotation(uint32_t rotation) {
    rotation %= 4;
    if (!tableMade_ || rotation == rotation_) return kCodeOK;
    // The turn still to add, kept from going below zero by the 4: from 3 to 1 it is (1 + 4 - 3) %
    // 4 = 2.
    const int delta = static_cast<int>((rotation + 4 - rotation_) % 4);
    // The held pages owe the turn: it is made on the picture shown (reduced
    // first where it is reduced) or when a page's bitmap is asked for, so
    // that turning allocates nothing here and cannot fail part-way.
    for (uint32_t p = 1; p <= pages_.size(); ++p) {
        // In one-page mode the other pages have no bitmap; ShowPage gives them the full rotation_
        // when it unpacks them.
        if (!loadWholeFax_ && p != currentPage_) continue;
        Owe(pages_[p - 1], static_cast<uint32_t>(delta));
    }
    rotation_ = rotation;
    ShowPage();
    return kCodeOK;
}

void FaxViewerWindow::SetLoadWholeFax(bool on) {
    const bool was = loadWholeFax_;
    loadWholeFax_ = on;
    if (fileName_.isEmpty() || !tableMade_ || was == on) return;
    if (on) {
        for (uint32_t p = 1; p <= pages_.size(); ++p) {
            ViewerPage& e = pages_[p - 1];
            // A page already held has its turn noted or made, so owing rotation_ again would turn
            // it too far.
            if (!e.Bitmap.isNull()) continue;
            const int32_t rc = UnpackInto(p, e);
            if (rc == kCodeOK) Owe(e, rotation_);
            if (rc != kCodeOK) {
                ClearPages();
                imageWidth_ = imageHeight_ = 0;
                UpdateScrollBars();
                viewport()->update();
                return;
            }
        }
    } else {
        // Sizes and owed turns of the released pages stay behind in the table, but UnpackInto
        // overwrites them before the page is shown again.
        for (uint32_t p = 1; p <= pages_.size(); ++p)
            if (p != currentPage_) pages_[p - 1].Bitmap = QImage();
    }
}

QImage FaxViewerWindow::GetPageBitmap(uint32_t page, uint32_t* width, uint32_t* height) {
    if (page == 0 || page > PageCount()) return {};
    ViewerPage& e = pages_[page - 1];
    if (!loadWholeFax_ && e.Bitmap.isNull()) {
        // Unpacked into an entry of its own and not stored, so that asking for other pages does
        // not fill the table in one-page mode.
        ViewerPage fresh;
        const int32_t rc = UnpackInto(page, fresh);
        if (rc != kCodeOK) {
            emit viewerError(rc);
            return {};
        }
        if (width) *width = fresh.Width;
        if (height) *height = fresh.Height;
        return fresh.Bitmap;
    }
    // The caller needs the real pixels, so a turn that was only noted is made now and kept in the
    // table.
    if (Settle(e) != kCodeOK) {
        emit viewerError(kErrOutOfMemory);
        return {};
    }
    if (width) *width = e.Width;
    if (height) *height = e.Height;
    return e.Bitmap;  // an implicitly shared copy: the caller cannot spoil the page
}

// Scrolling.
void FaxViewerWindow::ScrollUp(uint32_t n) {
    // The step is limited to the present position, since the unsigned difference would wrap: from
    // 30, a step of 50 takes off 30 and ends at 0.
    if (tableMade_) verticalScrollBar()->setValue(static_cast<int>(VScrollPos() - std::min(n, VScrollPos())));
}
void FaxViewerWindow::ScrollDown(uint32_t n) {
    // Added in 64 bits, so that a very large step cannot wrap round to a small position before the
    // limit is applied.
    if (tableMade_) verticalScrollBar()->setValue(static_cast<int>(std::min<uint64_t>(uint64_t(VScrollPos()) + n, VScrollMax())));
}
void FaxViewerWindow::ScrollLeft(uint32_t n) {
    if (tableMade_) horizontalScrollBar()->setValue(static_cast<int>(HScrollPos() - std::min(n, HScrollPos())));
}
void FaxViewerWindow::ScrollRight(uint32_t n) {
    if (tableMade_) horizontalScrollBar()->setValue(static_cast<int>(std::min<uint64_t>(uint64_t(HScrollPos()) + n, HScrollMax())));
}
void FaxViewerWindow::ToTop() { ScrollUp(VScrollPos()); }
void FaxViewerWindow::ToLeftEdge() { ScrollLeft(HScrollPos()); }
void FaxViewerWindow::ToBottom() { ScrollDown(VScrollMax()); }
void FaxViewerWindow::ToRightEdge() { ScrollRight(HScrollMax()); }

void FaxViewerWindow::PrevPage() {
    if (!tableMade_ || viewerBusy) return;
    if (currentPage_ > 1) {
        --currentPage_;
        ShowPage();
    }
}
void FaxViewerWindow::NextPage() {
    if (!tableMade_ || viewerBusy) return;
    if (currentPage_ < PageCount()) {
        ++currentPage_;
        ShowPage();
    }
}
void FaxViewerWindow::FirstPage() {
    if (!tableMade_ || viewerBusy) return;
    // Already on page 1, the view just goes back to the corner, which saves rebuilding the picture
    // and keeps the mark.
    if (currentPage_ != 1) {
        currentPage_ = 1;
        ShowPage();
    } else {
        ToTop();
        ToLeftEdge();
    }
}
void FaxViewerWindow::LastPage() {
    if (!tableMade_ || viewerBusy) return;
    if (PageCount() != 1 && currentPage_ != PageCount()) {
        currentPage_ = PageCount();
        ShowPage();
    } else {
        ToTop();
        ToLeftEdge();
    }
}

// Ctrl makes an arrow key's step ten times as long. Home and End go to the side edges, with Ctrl
// to the first and last page; PageUp and PageDown change the page, with Ctrl they go to its top
// and bottom. Keys are ignored during a drag, so the page cannot change under the mark being
// drawn.
void FaxViewerWindow::keyPressEvent(QKeyEvent* e) {
    if (dragging_) return;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const uint32_t k = ctrl ? 10 : 1;
    switch (e->key()) {
    case Qt::Key_Up: ScrollUp(k * vStep_); break;
    case Qt::Key_Down: ScrollDown(k * vStep_); break;
    case Qt::Key_Left: ScrollLeft(k * hStep_); break;
    case Qt::Key_Right: ScrollRight(k * hStep_); break;
    case Qt::Key_Home: ctrl ? FirstPage() : ToLeftEdge(); break;
    case Qt::Key_End: ctrl ? LastPage() : ToRightEdge(); break;
    case Qt::Key_PageUp: ctrl ? ToTop() : PrevPage(); break;
    case Qt::Key_PageDown: ctrl ? ToBottom() : NextPage(); break;
    default: QAbstractScrollArea::keyPressEvent(e); return;
    }
    e->accept();
}

// Painting.
void FaxViewerWindow::paintEvent(QPaintEvent* e) {
    // Paints in three layers: background around the page, the page itself, then the mark. Scroll
    // positions are the offset between viewport and page coordinates.
    QPainter p(viewport());
    const QRect area = e->rect();
    if (display_.isNull()) {
        p.fillRect(area, bg_);
        return;
    }
    const int hx = static_cast<int>(HScrollPos()), vy = static_cast<int>(VScrollPos());
    // The visible part of the page in displayed coordinates; the background
    // only where the page does not cover the area.
    const QRect src = QRect(area.translated(hx, vy)).intersected(display_.rect());
    for (const QRect& r : QRegion(area).subtracted(QRegion(src.translated(-hx, -vy)))) p.fillRect(r, bg_);
    if (src.isEmpty()) return;
    // The visible part only, turned into screen pixels through a table of
    // the two colours (8 pixels a byte) a strip of rows at a time, each strip
    // copied while it is still in the cache.
    const int xa = src.left() & ~7;
    // The first column is rounded down to a whole byte, as rows are read by bytes. Columns 13 to
    // 30 start at 8 and need 3 - 1 + 1 = 3 bytes, which hold pixels 8 to 31.
    const int bytes = (src.right() >> 3) - (xa >> 3) + 1;
    // A byte becomes 8 pixels of 4 bytes, so a row takes bytes * 32 in the buffer. With 216 bytes
    // that is 6912, and 65536 / 6912 gives strips of 9 rows; a very wide row still gets a strip of
    // 1.
    const int strip = std::clamp(65536 / (bytes * 32), 1, src.height());
    // The buffer grows when needed and is kept for later paints, so it may be larger than the
    // present strip.
    if (paintBuffer_.width() < bytes * 8 || paintBuffer_.height() < strip)
        paintBuffer_ = QImage(std::max(paintBuffer_.width(), bytes * 8), std::max(paintBuffer_.height(), strip),
                              QImage::Format_RGB32);
    // The table holds the 8 finished pixels for each of the 256 byte values and is rebuilt when a
    // colour has changed. The highest bit is the leftmost pixel: 0x80 gives one pixel of colour 1,
    // then seven of colour 0.
    if (paintColours_[0] != display_.color(0) || paintColours_[1] != display_.color(1) || paintTable_.empty()) {
        paintColours_[0] = display_.color(0);
        paintColours_[1] = display_.color(1);
        paintTable_.resize(256 * 8);
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k) paintTable_[static_cast<size_t>(b * 8 + k)] = paintColours_[(b >> (7 - k)) & 1];
    }
    for (int y0 = 0; y0 < src.height(); y0 += strip) {
        const int rows = std::min(strip, src.height() - y0);
        for (int y = 0; y < rows; ++y) {
            const uint8_t* in = display_.constScanLine(src.top() + y0 + y) + (xa >> 3);
            auto* out = reinterpret_cast<QRgb*>(paintBuffer_.scanLine(y));
            for (int i = 0; i < bytes; ++i) std::memcpy(out + 8 * i, &paintTable_[size_t(in[i]) * 8], 8 * sizeof(QRgb));
        }
        // The source starts src.left() - xa pixels in, which skips those read just to reach a byte
        // boundary: 5 of them for columns 13 to 30.
        p.drawImage(QPoint(src.left() - hx, src.top() + y0 - vy), paintBuffer_,
                    QRect(src.left() - xa, 0, src.width(), rows));
    }
    if (marked_) {
        // The mark shows inverted, exactly the pixels a copy takes.
        const QRect mark = QRect(QPoint(markRect_.Left, markRect_.Top), QPoint(markRect_.Right, markRect_.Bottom))
                               .normalized()
                               .intersected(src);
        if (!mark.isEmpty()) {
            QImage inv = display_.copy(mark);
            inv.invertPixels();
            p.drawImage(mark.topLeft() - QPoint(hx, vy), inv);
        }
    }
}

// Marking.
void FaxViewerWindow::EndDrag() {
    dragging_ = false;
    timer_.stop();
}

// Turns a mark in page coordinates into the part of it visible in the viewport. With nothing
// visible it returns a null rectangle, which adds nothing when united with another.
QRect FaxViewerWindow::MarkToClientRect(const ViewerRect& r) const {
    const QPoint off(static_cast<int>(HScrollPos()), static_cast<int>(VScrollPos()));
    const QRect client = viewport()->rect().translated(off);
    const QRect inter = client.intersected(QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)).normalized());
    return inter.isEmpty() ? QRect() : inter.translated(-off);
}

// Moves the dragged corner to x, y in page coordinates while the opposite corner stays put.
// Corners are 1 bottom right, 2 bottom left, 3 top left and 4 top right.
void FaxViewerWindow::ExtendMark(int32_t x, int32_t y) {
    if (!tableMade_) return;
    ViewerRect r = markRect_;
    switch (dragCorner_) {
    case 1: r.Right = x, r.Bottom = y; break;
    case 2: r.Left = x, r.Bottom = y; break;
    case 3: r.Left = x, r.Top = y; break;
    default: r.Right = x, r.Top = y; break;
    }
    if (r.Right < r.Left) std::swap(r.Right, r.Left);
    if (r.Bottom < r.Top) std::swap(r.Bottom, r.Top);
    // After a swap the pointer holds another corner. With Left = 100 and corner 1 dragged to x =
    // 80, the mark becomes 80 to 100 and the corner 2, so the next move shifts Left and 100 stays
    // fixed. This has to come before the limits below, as a limited edge no longer equals x or y.
    if (r.Right == x && r.Bottom == y) dragCorner_ = 1;
    else if (r.Right == x && r.Top == y) dragCorner_ = 4;
    else if (r.Left == x && r.Bottom == y) dragCorner_ = 2;
    else if (r.Left == x && r.Top == y) dragCorner_ = 3;
    if (r.Right >= static_cast<int64_t>(imageWidth_)) r.Right = static_cast<int32_t>(imageWidth_) - 1;
    if (r.Bottom >= static_cast<int64_t>(imageHeight_)) r.Bottom = static_cast<int32_t>(imageHeight_) - 1;
    if (r.Left < 0) r.Left = 0;
    if (r.Top < 0) r.Top = 0;
    const ViewerRect old = markRect_;
    markRect_ = r;
    // Old and new area are repainted together, so that a shrinking mark leaves no inverted pixels
    // behind.
    const QRect u = MarkToClientRect(old).united(MarkToClientRect(r));
    if (!u.isEmpty()) viewport()->update(u);
}

void FaxViewerWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || dragging_ || !tableMade_) return;
    if (marked_) {
        // Cleared before the repaint is asked for, so the old mark is painted away.
        marked_ = false;
        viewport()->update(MarkToClientRect(markRect_));
    }
    timer_.stop();
    dragCorner_ = 1;
    const QPoint pt = e->position().toPoint() + QPoint(static_cast<int>(HScrollPos()), static_cast<int>(VScrollPos()));
    markRect_ = {pt.x(), pt.y(), pt.x(), pt.y()};
    // A point beyond the page is clamped onto it.
    ExtendMark(pt.x(), pt.y());
    lastMouse_ = e->position().toPoint();
    marked_ = true;
    dragging_ = true;
    viewport()->update(MarkToClientRect(markRect_));
}

void FaxViewerWindow::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_ || !tableMade_) return;
    lastMouse_ = e->position().toPoint();
    const QRect c = viewport()->rect();
    const bool outside = lastMouse_.x() < 0 || lastMouse_.y() < 0 || lastMouse_.x() > c.right() || lastMouse_.y() > c.bottom();
    if (timer_.isActive() && !outside) timer_.stop();
    // Leaving the window scrolls once at once and then with each timer tick, even if the mouse
    // rests. AutoScrollStep extends the mark itself, hence the return.
    if (!timer_.isActive() && outside) {
        AutoScrollStep();
        timer_.start();
        return;
    }
    ExtendMark(lastMouse_.x() + static_cast<int>(HScrollPos()), lastMouse_.y() + static_cast<int>(VScrollPos()));
}

void FaxViewerWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !dragging_ || !tableMade_) return;
    EndDrag();
    // A mark of a single pixel counts as a plain click and is dropped, so clicking removes a
    // selection.
    if (markRect_.Left == markRect_.Right && markRect_.Top == markRect_.Bottom) {
        marked_ = false;
        viewport()->update(MarkToClientRect(markRect_));
    }
}

// Scrolls towards the pointer outside the window, at double step when it is more than 20 pixels
// away: x = -25 moves 2 * hStep_, x = -10 moves hStep_. The point is then pulled back to the
// window's edge.
void FaxViewerWindow::AutoScrollStep() {
    QPoint p = lastMouse_;
    const QRect c = viewport()->rect();
    if (p.x() < 0) {
        ScrollLeft(p.x() < -20 ? 2 * hStep_ : hStep_);
        p.setX(0);
    } else if (p.x() > c.right()) {
        ScrollRight(p.x() > c.right() + 20 ? 2 * hStep_ : hStep_);
        p.setX(c.right());
    }
    if (p.y() < 0) {
        ScrollUp(p.y() < -20 ? 2 * vStep_ : vStep_);
        p.setY(0);
    } else if (p.y() > c.bottom()) {
        ScrollDown(p.y() > c.bottom() + 20 ? 2 * vStep_ : vStep_);
        p.setY(c.bottom());
    }
    // The scroll positions are read after scrolling, so the mark reaches the edge of what is now
    // visible.
    ExtendMark(p.x() + static_cast<int>(HScrollPos()), p.y() + static_cast<int>(VScrollPos()));
}

int32_t FaxViewerWindow::SelectAll() {
    if (!tableMade_) return kErrNoImageLoaded;
    EndDrag();
    marked_ = true;
    // The mark is in pixels of the scaled picture with inclusive edges, hence the - 1.
    markRect_ = {0, 0, static_cast<int32_t>(imageWidth_) - 1, static_cast<int32_t>(imageHeight_) - 1};
    viewport()->update();
    return kCodeOK;
}

int32_t FaxViewerWindow::SelectRegion(const ViewerRect* rect) {
    if (!tableMade_) return kErrNoImageLoaded;
    // A null rectangle is accepted and leaves the present mark alone.
    if (!rect) return kCodeOK;
    EndDrag();
    ViewerRect r = *rect;
    if (r.Left < 0) r.Left = 0;
    if (r.Top < 0) r.Top = 0;
    // Compared as unsigned, so with a page on show a negative Right also ends at the last column:
    // -1 becomes 4294967295, beyond any such width. Bottom works the same way.
    if (static_cast<uint32_t>(r.Right) > imageWidth_ - 1) r.Right = static_cast<int32_t>(imageWidth_) - 1;
    if (static_cast<uint32_t>(r.Bottom) > imageHeight_ - 1) r.Bottom = static_cast<int32_t>(imageHeight_) - 1;
    marked_ = true;
    markRect_ = r;
    viewport()->update();
    return kCodeOK;
}

int32_t FaxViewerWindow::Copy() {
    if (!tableMade_) return kErrNoImageLoaded;
    if (!marked_) return kErrNoImageBlockMarked;
    if (display_.isNull()) return kErrNoImageLoaded;
    const QRect r = QRect(QPoint(markRect_.Left, markRect_.Top), QPoint(markRect_.Right, markRect_.Bottom))
                        .normalized()
                        .intersected(display_.rect());
    if (r.isEmpty()) return kErrNoImageBlockMarked;
    // The marked pixels as shown, right and bottom inclusive, in black and white.
    QImage out = display_.copy(r);
    // The copied pixels still carry the display colours; the table is replaced so that the
    // clipboard gets plain black and white whatever colours the viewer uses.
    const bool zeroBlack = qGray(pages_[currentPage_ - 1].Bitmap.color(0)) < 128;
    out.setColorTable(zeroBlack ? QVector<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}
                                : QVector<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)});
    if (QClipboard* cb = QGuiApplication::clipboard()) cb->setImage(out);
    return kCodeOK;
}

// Dropped files: the first one is loaded; its result is not reported.
void FaxViewerWindow::dragEnterEvent(QDragEnterEvent* e) {
    // Qt delivers a drop only to a widget that has accepted the drag on entering.
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}
void FaxViewerWindow::dragMoveEvent(QDragMoveEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}
void FaxViewerWindow::dropEvent(QDropEvent* e) {
    const auto urls = e->mimeData()->urls();
    if (urls.isEmpty()) return;
    // Gives an empty name for a URL that is not a local file, and such a drop is left unaccepted.
    const QString name = urls.first().toLocalFile();
    if (name.isEmpty()) return;
    LoadFile(name);
    e->acceptProposedAction();
    emit fileDropped(fileName_);
}

} // namespace vl
