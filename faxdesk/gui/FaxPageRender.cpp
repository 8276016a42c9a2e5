/*
 * Draws a text document into fax page images, with the heading above the body on each. A clone is
 * laid out, so the caller's document keeps its own page size and paint device. Each image then
 * shows its slice of that one layout, squeezed vertically to the fax's line spacing.
 */
#include "faxdesk/gui/FaxPageRender.h"

#include "fax/FaxPrintRender.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

#include <memory>

namespace vl {

std::vector<QImage> RenderFaxPages(const QTextDocument& source, const QString& heading) {
    // Laid out in dots of 1/204 inch both ways; drawn with the height squeezed
    // to the fax's 196 lines an inch.
    constexpr double kDpiX = 204.0, kDpiY = 196.0;
    constexpr double kDotsPerMetre = kDpiX / 0.0254;
    const double margin = kDpiX * 0.6;                 // 0.6 inch all round
    const double headingHeight = kDpiX * 0.35;
    // The height before the squeeze: 1960 fax lines would be 2040 layout dots, which the painter's
    // scale of 196/204 brings back to 1960.
    const double pageHeightDots = kFaxRenderHeight * (kDpiX / kDpiY);
    const QSizeF body(kFaxRenderWidth - 2 * margin, pageHeightDots - 2 * margin - headingHeight);

    QImage probe(8, 8, QImage::Format_RGB32);
    probe.setDotsPerMeterX(static_cast<int>(kDotsPerMetre));
    probe.setDotsPerMeterY(static_cast<int>(kDotsPerMetre));
    std::unique_ptr<QTextDocument> doc(source.clone());
    // Text is measured at the probe's resolution, the same as the pages', so line breaks and page
    // count match what is drawn.
    doc->documentLayout()->setPaintDevice(&probe);
    doc->setPageSize(body);
    const int pages = std::max(1, doc->pageCount());

    std::vector<QImage> out;
    for (int p = 0; p < pages; ++p) {
        QImage page(kFaxRenderWidth, kFaxRenderHeight, QImage::Format_RGB32);
        page.setDotsPerMeterX(static_cast<int>(kDotsPerMetre));
        page.setDotsPerMeterY(static_cast<int>(kDotsPerMetre));
        page.fill(Qt::white);
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.scale(1.0, kDpiY / kDpiX);
        QFont font = doc->defaultFont();
        font.setPointSizeF(9);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(margin, margin, body.width(), headingHeight), Qt::AlignLeft | Qt::AlignTop, heading);
        // Moves slice p up to just below the heading: with a body height of 2000, page 1 starts at
        // document position 2000, which lands at margin + headingHeight.
        painter.translate(margin, margin + headingHeight - p * body.height());
        doc->drawContents(&painter, QRectF(0, p * body.height(), body.width(), body.height()));
        painter.end();
        out.push_back(std::move(page));
    }
    return out;
}

} // namespace vl
