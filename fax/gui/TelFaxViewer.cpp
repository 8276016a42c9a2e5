/*
 * Wraps the fax viewer window as a component. It keeps its own copy of the settings, forwards a
 * change to the window and turns the window's failure codes into exceptions through
 * RaiseForErrorCode. Signals travel the other way: page changes, errors and dropped files reported
 * by the window are emitted again from here. Most setters return early on an unchanged value, so
 * the constructor has to hand the initial settings to the window itself.
 */
#include "fax/gui/TelFaxViewer.h"

#include "comm/ResultCodes.h"
#include "comm/TelException.h"
#include "core/Language.h"
#include "fax/FaxImage.h"

#include <QVBoxLayout>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vl {

TTelCustomFaxViewer::TTelCustomFaxViewer(QWidget* parent) : QWidget(parent), viewer_(new FaxViewerWindow(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(viewer_);
    // Focus given to this widget goes on to the window, which is where the keys are handled.
    setFocusProxy(viewer_);
    setFocusPolicy(Qt::StrongFocus);
    resize(100, 50);
    viewer_->SetFGColor(fg_);
    viewer_->SetBGColor(bg_);
    viewer_->SetScrollSteps(hScroll_, vScroll_);
    viewer_->SetAutoScale(2);
    viewer_->SetBusyCursor(QCursor(busyCursor_));
    SetBorderStyle(border_);
    connect(viewer_, &FaxViewerWindow::pageChanged, this, [this] { emit pageChanged(); });
    connect(viewer_, &FaxViewerWindow::viewerError, this, &TTelCustomFaxViewer::viewerError);
    connect(viewer_, &FaxViewerWindow::fileDropped, this, [this] { DoDropFile(); });
}

void TTelCustomFaxViewer::SetFGColor(const QColor& c) {
    if (c == fg_) return;
    fg_ = c;
    viewer_->SetFGColor(c);
    viewer_->viewport()->update();
}

void TTelCustomFaxViewer::SetBGColor(const QColor& c) {
    if (c == bg_) return;
    bg_ = c;
    viewer_->SetBGColor(c);
    viewer_->viewport()->update();
}

// Switching scaling off shows the page at 1:1 but leaves the four factors stored, so switching it
// on again brings them back.
void TTelCustomFaxViewer::SendScaling() {
    if (scaling_)
        viewer_->SetScaling(hMult_, hDiv_, vMult_, vDiv_);
    else
        viewer_->SetScaling(1, 1, 1, 1);
}

void TTelCustomFaxViewer::SetScaling(bool on) {
    if (on == scaling_) return;
    scaling_ = on;
    SendScaling();
}

// Shared by the factors through a reference to the field. Zero is ignored, which keeps a divisor
// from ever becoming 0 here. While scaling is off the value is just stored.
void TTelCustomFaxViewer::SetFactor(uint32_t& field, uint32_t v) {
    if (v == 0 || v == field) return;
    field = v;
    if (scaling_) SendScaling();
}

void TTelCustomFaxViewer::SetAutoScaleMode(TAutoScaleMode m) {
    if (m == autoScale_) return;
    viewer_->SetAutoScale(m == TAutoScaleMode::asNone ? 0 : m == TAutoScaleMode::asDoubleHeight ? 2 : 4);
    autoScale_ = m;
}

// The stored limits survive switching off, which sends 0 and 0 to the window instead. Limits
// changed meanwhile take effect when compression is switched on.
void TTelCustomFaxViewer::SetWhitespaceCompression(bool on) {
    if (on == whitespace_) return;
    whitespace_ = on;
    RaiseForErrorCode(on ? viewer_->SetWhitespace(static_cast<int32_t>(wsFrom_), static_cast<int32_t>(wsTo_))
                         : viewer_->SetWhitespace(0, 0));
}

void TTelCustomFaxViewer::SetWhitespaceFrom(uint32_t v) {
    if (v == wsFrom_) return;
    wsFrom_ = v;
    if (whitespace_) RaiseForErrorCode(viewer_->SetWhitespace(static_cast<int32_t>(wsFrom_), static_cast<int32_t>(wsTo_)));
}

void TTelCustomFaxViewer::SetWhitespaceTo(uint32_t v) {
    if (v == wsTo_) return;
    wsTo_ = v;
    if (whitespace_) RaiseForErrorCode(viewer_->SetWhitespace(static_cast<int32_t>(wsFrom_), static_cast<int32_t>(wsTo_)));
}

void TTelCustomFaxViewer::SetHorizScroll(uint32_t v) {
    if (v == hScroll_) return;
    hScroll_ = v;
    viewer_->SetScrollSteps(hScroll_, vScroll_);
}

void TTelCustomFaxViewer::SetVertScroll(uint32_t v) {
    if (v == vScroll_) return;
    vScroll_ = v;
    viewer_->SetScrollSteps(hScroll_, vScroll_);
}

void TTelCustomFaxViewer::SetLoadWholeFax(bool on) {
    if (on == loadWhole_) return;
    viewer_->SetLoadWholeFax(on);
    loadWhole_ = on;
}

// There is no check for an unchanged name, so setting the same name loads the file again.
void TTelCustomFaxViewer::SetFileName(const QString& name) {
    fileName_ = name;
    const int32_t rc = viewer_->LoadFile(name);
    if (rc < 0 && !name.isEmpty()) {
        // A file the system refuses to read (no permission) is said with the
        // file and its reason: its code would read as a damaged fax, or as the
        // serial port's refusal.
        const QByteArray local = name.toLocal8Bit();
        // Opened just to learn the system's reason from errno, which is saved before close() could
        // change it. A missing file (ENOENT), or one that opens here, falls through to the
        // window's own code.
        const int fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC);
        const int err = fd < 0 ? errno : 0;
        if (fd >= 0) ::close(fd);
        if (err != 0 && err != ENOENT) {
            EInOutError e(-FaxIoErrorCode(err, false), UiText(kTxtFaxFileNotRead, {name.toStdString(), FileErrorText(err)}));
            e.Errno = err;
            throw e;
        }
    }
    RaiseForErrorCode(rc);
    // Reached only after a successful load. When the load raises, the rotation and factors keep
    // their values although fileName_ already holds the new name.
    rotation_ = 0;
    hMult_ = hDiv_ = vMult_ = vDiv_ = 1;
}

// The value is stored after the window has accepted it, so a refused rotation leaves rotation_ as
// it was.
void TTelCustomFaxViewer::SetRotation(uint32_t value) {
    if (value == rotation_) return;
    RaiseForErrorCode(viewer_->SetRotation(value));
    rotation_ = value;
}

void TTelCustomFaxViewer::SetBusyCursor(Qt::CursorShape c) {
    if (c == busyCursor_) return;
    viewer_->SetBusyCursor(QCursor(c));
    busyCursor_ = c;
}

// Has no early return for an unchanged style, because the constructor passes border_ itself to
// give the window its first frame.
void TTelCustomFaxViewer::SetBorderStyle(TBorderStyle b) {
    border_ = b;
    viewer_->setFrameShape(b == TBorderStyle::bsSingle ? QFrame::StyledPanel : QFrame::NoFrame);
}

// Pages count from 1. The page already active, or any page while no file name is set, is ignored
// before the range is checked, so neither raises.
void TTelCustomFaxViewer::SetActivePage(uint32_t page) {
    if (page == GetActivePage() || fileName_.isEmpty()) return;
    if (page == 0 || page > GetNumPages()) RaiseForErrorCode(kErrBadArgument);
    RaiseForErrorCode(viewer_->SetPage(page));
}

// A bad page number raises here, whereas the window would answer with a null image. A null image
// can still come back when unpacking fails.
QImage TTelCustomFaxViewer::GetPageBitmap(uint32_t page) {
    if (page == 0 || page > GetNumPages()) RaiseForErrorCode(kErrBadArgument);
    return viewer_->GetPageBitmap(page);
}

void TTelCustomFaxViewer::DoDropFile() {
    // The name is copied before the signal goes out, so fileName_ is up to date when its receivers
    // run.
    fileName_ = viewer_->FileName();
    emit fileDropped(fileName_);
}

} // namespace vl
