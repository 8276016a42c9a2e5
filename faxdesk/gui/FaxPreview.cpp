/*
 * Adapts the fax viewer to the preview interface: a file that fails to load empties the view, and
 * the scale factors are set inside one update. The maker that creates it can be replaced.
 */
#include "faxdesk/gui/FaxPreview.h"

#include <exception>

namespace vl {

TFaxViewerPreview::TFaxViewerPreview(QWidget* parent) : TTelFaxViewer(parent) {
    setObjectName("FaxViewer");
    SetScale(33, 100, 30, 100);
}

void TFaxViewerPreview::LoadFile(const QString& path) {
    try {
        SetFileName(path);
    } catch (const std::exception&) {
        SetFileName(QString());
    }
}

void TFaxViewerPreview::SetScale(int horizMult, int horizDiv, int vertMult, int vertDiv) {
    // A zero or negative factor leaves the present scale as it is, before the casts could turn a
    // negative into a huge unsigned value.
    if (horizMult <= 0 || horizDiv <= 0 || vertMult <= 0 || vertDiv <= 0) return;
    BeginUpdate();
    SetScaling(true);
    SetHorizMult(static_cast<uint32_t>(horizMult));
    SetHorizDiv(static_cast<uint32_t>(horizDiv));
    SetVertMult(static_cast<uint32_t>(vertMult));
    SetVertDiv(static_cast<uint32_t>(vertDiv));
    EndUpdate();
}

void TFaxViewerPreview::Repaint() { Viewer()->viewport()->update(); }

FaxPreviewMaker& FaxPreviewFactory() {
    static FaxPreviewMaker maker = [](QWidget* parent) -> IFaxPreview* { return new TFaxViewerPreview(parent); };
    return maker;
}

} // namespace vl
