#pragma once
// The fax viewer component: the viewer window as a control with properties
// kept apart from the window, each change passed on to it, negative results
// raised as exceptions of the tel family, and the window's notifications as
// the signals pageChanged, viewerError and fileDropped.
#include "fax/TelFaxConverter.h"
#include "fax/gui/FaxViewerWindow.h"

#include <QColor>
#include <QWidget>

#include <cstdint>

namespace vl {


enum class TBorderStyle { bsNone, bsSingle };

class TTelCustomFaxViewer : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor FGColor READ FGColor WRITE SetFGColor)
    Q_PROPERTY(QColor BGColor READ BGColor WRITE SetBGColor)
    Q_PROPERTY(bool Scaling READ Scaling WRITE SetScaling)
    Q_PROPERTY(uint HorizMult READ HorizMult WRITE SetHorizMult)
    Q_PROPERTY(uint HorizDiv READ HorizDiv WRITE SetHorizDiv)
    Q_PROPERTY(uint VertMult READ VertMult WRITE SetVertMult)
    Q_PROPERTY(uint VertDiv READ VertDiv WRITE SetVertDiv)
    Q_PROPERTY(bool WhitespaceCompression READ WhitespaceCompression WRITE SetWhitespaceCompression)
    Q_PROPERTY(uint WhitespaceFrom READ WhitespaceFrom WRITE SetWhitespaceFrom)
    Q_PROPERTY(uint WhitespaceTo READ WhitespaceTo WRITE SetWhitespaceTo)
    Q_PROPERTY(uint HorizScroll READ HorizScroll WRITE SetHorizScroll)
    Q_PROPERTY(uint VertScroll READ VertScroll WRITE SetVertScroll)
    Q_PROPERTY(bool AcceptDragged READ AcceptDragged WRITE SetAcceptDragged)
    Q_PROPERTY(bool LoadWholeFax READ LoadWholeFax WRITE SetLoadWholeFax)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(uint Rotation READ Rotation WRITE SetRotation)
public:
    explicit TTelCustomFaxViewer(QWidget* parent = nullptr);

    QColor FGColor() const { return fg_; }
    void SetFGColor(const QColor& c);
    QColor BGColor() const { return bg_; }
    void SetBGColor(const QColor& c);
    bool Scaling() const { return scaling_; }
    void SetScaling(bool on);
    uint32_t HorizMult() const { return hMult_; }
    uint32_t HorizDiv() const { return hDiv_; }
    uint32_t VertMult() const { return vMult_; }
    uint32_t VertDiv() const { return vDiv_; }
    void SetHorizMult(uint32_t v) { SetFactor(hMult_, v); }
    void SetHorizDiv(uint32_t v) { SetFactor(hDiv_, v); }
    void SetVertMult(uint32_t v) { SetFactor(vMult_, v); }
    void SetVertDiv(uint32_t v) { SetFactor(vDiv_, v); }
    TAutoScaleMode AutoScaleMode() const { return autoScale_; }
    void SetAutoScaleMode(TAutoScaleMode m);
    bool WhitespaceCompression() const { return whitespace_; }
    void SetWhitespaceCompression(bool on);
    uint32_t WhitespaceFrom() const { return wsFrom_; }
    void SetWhitespaceFrom(uint32_t v);
    uint32_t WhitespaceTo() const { return wsTo_; }
    void SetWhitespaceTo(uint32_t v);
    uint32_t HorizScroll() const { return hScroll_; }
    void SetHorizScroll(uint32_t v);
    uint32_t VertScroll() const { return vScroll_; }
    void SetVertScroll(uint32_t v);
    // Dropped files are always accepted; the property reads true.
    bool AcceptDragged() const { return true; }
    void SetAcceptDragged(bool) {}
    bool LoadWholeFax() const { return loadWhole_; }
    void SetLoadWholeFax(bool on);
    // Every assignment loads, also of the name already shown; the name is
    // stored even when the load raises.
    QString FileName() const { return fileName_; }
    void SetFileName(const QString& name);
    uint32_t Rotation() const { return rotation_; }
    void SetRotation(uint32_t value);
    Qt::CursorShape BusyCursor() const { return busyCursor_; }
    void SetBusyCursor(Qt::CursorShape c);
    TBorderStyle BorderStyle() const { return border_; }
    void SetBorderStyle(TBorderStyle b);

    void SetActivePage(uint32_t page);
    uint32_t GetActivePage() const { return viewer_->Page(); }
    uint32_t GetNumPages() const { return viewer_->PageCount(); }
    // Whether the fax on show came in part, and why (Whole for a whole fax).
    TFaxInPart InPart() const { return viewer_->InPart(); }
    // A copy of the page's bitmap (0 bit black); raises for a page outside
    // 1..GetNumPages(); null when the page cannot be unpacked.
    QImage GetPageBitmap(uint32_t page);
    void BeginUpdate() { viewer_->BeginUpdate(); }
    void EndUpdate() { viewer_->EndUpdate(); }

    FaxViewerWindow* Viewer() const { return viewer_; }

signals:
    void pageChanged();
    void viewerError(int32_t code);
    void fileDropped(const QString& fileName);

protected:
    virtual void DoDropFile();

private:
    void SetFactor(uint32_t& field, uint32_t v);
    void SendScaling();

    FaxViewerWindow* viewer_;
    QColor fg_{Qt::black}, bg_{Qt::white};
    bool scaling_ = false;
    uint32_t hMult_ = 1, hDiv_ = 1, vMult_ = 1, vDiv_ = 1;
    TAutoScaleMode autoScale_ = TAutoScaleMode::asDoubleHeight;
    bool whitespace_ = false;
    uint32_t wsFrom_ = 0, wsTo_ = 0;
    uint32_t hScroll_ = 8, vScroll_ = 8;
    bool loadWhole_ = false;
    QString fileName_;
    uint32_t rotation_ = 0;
    Qt::CursorShape busyCursor_ = Qt::WaitCursor;
    TBorderStyle border_ = TBorderStyle::bsSingle;
};

class TTelFaxViewer : public TTelCustomFaxViewer {
    Q_OBJECT
public:
    using TTelCustomFaxViewer::TTelCustomFaxViewer;
};

} // namespace vl
