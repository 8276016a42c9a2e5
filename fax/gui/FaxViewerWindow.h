#pragma once
// The fax viewer window: shows the pages of one fax image file, one page at a
// time, scaled by two rational factors and turned by quarter turns, with
// scrolling by keys, wheel and bars, page turning, a rectangle marked with the
// mouse and copied to the clipboard, and dropped files. Requests answer the
// system's result codes (0 success, negative failure); failures no caller
// waits for are reported by viewerError.
#include "fax/FaxImage.h"
#include "fax/FaxRotate.h"
#include "fax/FaxUnpacker.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

namespace vl {

// A rectangle in displayed-image coordinates, right and bottom inclusive.
struct ViewerRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const ViewerRect&) const = default;
};

class FaxViewerWindow : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit FaxViewerWindow(QWidget* parent = nullptr);
    ~FaxViewerWindow() override;

    int32_t LoadFile(const QString& fileName);
    void SetFGColor(QColor c);
    void SetBGColor(QColor c);
    QColor FGColor() const { return fg_; }
    QColor BGColor() const { return bg_; }
    void SetScaling(uint32_t hMult, uint32_t hDiv, uint32_t vMult, uint32_t vDiv);
    void SetScrollSteps(uint32_t h, uint32_t v);
    int32_t SelectAll();
    int32_t SelectRegion(const ViewerRect* rect);
    int32_t Copy();
    int32_t SetWhitespace(int32_t from, int32_t to);
    // The page's bitmap (0 bit black): the held (turned) one, or for a page
    // not held a fresh unturned one. Null for a bad page or a failure.
    QImage GetPageBitmap(uint32_t page, uint32_t* width = nullptr, uint32_t* height = nullptr);
    uint32_t PageCount() const { return static_cast<uint32_t>(pages_.size()); }
    void BeginUpdate() { updateSuspended_ = true; }
    void EndUpdate();
    int32_t SetPage(uint32_t page);
    uint32_t Page() const { return fileName_.isEmpty() ? 0 : currentPage_; }
    int32_t SetRotation(uint32_t rotation);
    uint32_t Rotation() const { return rotation_; }
    // 0, 2 (double the lines of normal pages) or 4 (halve their width).
    void SetAutoScale(uint32_t flags);
    ViewerRect PageRect() const;
    void SetLoadWholeFax(bool on);
    bool LoadWholeFax() const { return loadWholeFax_; }
    void SetBusyCursor(const QCursor& c) { busyCursor_ = c; }
    uint16_t PageFlags() const { return unpacker_ ? unpacker_->PageHeader.ImgFlags : 0; }
    QString FileName() const { return fileName_; }
    // Whether the fax on show came in part (its call cut short), and why:
    // what its file header says.
    TFaxInPart InPart() const { return inPart_; }

    // State read by tests and the component.
    uint32_t ImageWidth() const { return imageWidth_; }
    uint32_t ImageHeight() const { return imageHeight_; }
    uint32_t HScrollPos() const;
    uint32_t VScrollPos() const;
    uint32_t HScrollMax() const;
    uint32_t VScrollMax() const;
    bool Marked() const { return marked_; }
    ViewerRect MarkRect() const { return markRect_; }
    bool Dragging() const { return dragging_; }
    bool AutoScrollActive() const { return timer_.isActive(); }
    // One step of the auto-scroll that runs while the mouse is dragged outside
    // the window (the 50 ms timer calls it with the last mouse position).
    void AutoScrollStep();

signals:
    void pageChanged(uint32_t page);
    void viewerError(int32_t code);
    void fileDropped(const QString& fileName);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    bool HasPages() const { return !pages_.empty() || tableMade_; }
    void ClearPages();
    int32_t UnpackInto(uint32_t page, ViewerPage& entry);
    void ShowPage();
    void UpdateScrollBars();
    int32_t RebuildDisplay();
    void RecolourDisplay();
    // Gives the entry's bitmap the turns it still owes.
    static int32_t Settle(ViewerPage& entry);
    // Records quarter turns for the entry without turning its bitmap yet.
    static void Owe(ViewerPage& entry, uint32_t quarterTurns);
    void EndDrag();
    void ScrollUp(uint32_t n);
    void ScrollDown(uint32_t n);
    void ScrollLeft(uint32_t n);
    void ScrollRight(uint32_t n);
    void ToTop();
    void ToBottom();
    void ToLeftEdge();
    void ToRightEdge();
    void PrevPage();
    void NextPage();
    void FirstPage();
    void LastPage();
    void ExtendMark(int32_t x, int32_t y);
    QRect MarkToClientRect(const ViewerRect& r) const;

    std::unique_ptr<UnpackerData> unpacker_;
    std::vector<ViewerPage> pages_;
    TFaxInPart inPart_ = TFaxInPart::Whole;
    bool tableMade_ = false;
    bool loadWholeFax_ = false;
    QCursor busyCursor_{Qt::WaitCursor};
    QColor fg_{Qt::black};
    QColor bg_{Qt::white};
    uint32_t imageWidth_ = 0, imageHeight_ = 0;
    uint32_t vStep_ = 8, hStep_ = 8;
    uint32_t currentPage_ = 0;
    uint32_t hMult_ = 1, hDiv_ = 1, vMult_ = 1, vDiv_ = 1;
    uint32_t rotation_ = 0;
    bool marked_ = false;
    bool dragging_ = false;
    int dragCorner_ = 1;
    ViewerRect markRect_;
    QPoint lastMouse_;
    QTimer timer_;
    QString fileName_;
    bool updateSuspended_ = false;
    // The page on show as displayed (scaled), colours {FG, BG}.
    QImage display_;
    // Painting: the visible part in screen pixels, and the table that turns
    // a byte of the page into its 8 pixels.
    QImage paintBuffer_;
    std::vector<QRgb> paintTable_;
    QRgb paintColours_[2] = {0, 0};
};

} // namespace vl
