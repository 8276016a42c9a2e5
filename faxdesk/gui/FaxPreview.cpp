#include "faxdesk/gui/FaxPreview.h"

#include "fax/FaxUnpacker.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vl {

namespace {

// The first page of a fax image file at the given scale, normal-resolution
// pages at double height; a null image when the file is no fax image.
QImage FaxFirstPage(const QString& path, int horizMult, int horizDiv, int vertMult, int vertDiv) {
    std::unique_ptr<UnpackerData> unpacker;
    if (InitUnpacker(unpacker, nullptr, nullptr) < 0) return {};
    ClearUnpackerFlags(*unpacker, ufYield);
    SetScaling(*unpacker, horizMult, horizDiv, vertMult, vertDiv);
    UnpackedBitmap page;
    const int32_t rc = UnpackPageToBitmap(*unpacker, path.toStdString(), 1, page, false);
    DoneUnpacker(unpacker);
    return rc < 0 ? QImage() : page.Bitmap;
}

} // namespace

TFaxPreviewStandIn::TFaxPreviewStandIn(QWidget* parent) : QFrame(parent) {
    setObjectName("FaxViewer");
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    caption_ = new QLabel(this);
    caption_->setObjectName("FaxViewerCaption");
    caption_->setTextFormat(Qt::PlainText);
    page_ = new QLabel;
    page_->setObjectName("FaxViewerPage");
    page_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(page_);
    scroll->setWidgetResizable(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(caption_);
    layout->addWidget(scroll, 1);
}

void TFaxPreviewStandIn::LoadFile(const QString& path) {
    fileName_ = path;
    ShowPage();
}

void TFaxPreviewStandIn::SetScale(int horizMult, int horizDiv, int vertMult, int vertDiv) {
    if (horizMult <= 0 || horizDiv <= 0 || vertMult <= 0 || vertDiv <= 0) return;
    horizMult_ = horizMult;
    horizDiv_ = horizDiv;
    vertMult_ = vertMult;
    vertDiv_ = vertDiv;
    ShowPage();
}

void TFaxPreviewStandIn::Repaint() { update(); }

void TFaxPreviewStandIn::ShowPage() {
    page_->clear();
    if (fileName_.isEmpty()) {
        caption_->clear();
        return;
    }
    caption_->setText(QFileInfo(fileName_).fileName());
    QImage image = FaxFirstPage(fileName_, horizMult_, horizDiv_, vertMult_, vertDiv_);
    if (image.isNull()) {
        QImageReader reader(fileName_);
        const QSize size = reader.size();
        if (size.isValid()) {
            // Decoding at the shown size keeps a large picture small.
            reader.setScaledSize(QSize(std::max(1, size.width() * horizMult_ / horizDiv_),
                                       std::max(1, size.height() * vertMult_ / vertDiv_)));
        }
        image = reader.read();
    }
    if (!image.isNull()) page_->setPixmap(QPixmap::fromImage(image));
}

FaxPreviewMaker& FaxPreviewFactory() {
    static FaxPreviewMaker maker = [](QWidget* parent) -> IFaxPreview* { return new TFaxPreviewStandIn(parent); };
    return maker;
}

} // namespace vl
