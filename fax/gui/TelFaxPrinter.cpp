/*
 * Prints a fax file page by page: a page is unpacked to a bitmap, given its part of a sheet,
 * framed by the header and footer bands and drawn scaled into the space they leave. Setting the
 * file name fixes the page count and the range, the print dialog may change the range, and a print
 * run reads the file again before it relies on either. The bands shrink one shared rectangle, so
 * they have to be drawn before the image is sized. Progress and log codes go out through callbacks
 * that run in the middle of the job.
 */
#include "fax/gui/TelFaxPrinter.h"

#include "comm/TelException.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>

#include <exception>

namespace vl {

TTelCustomFaxPrinter::TTelCustomFaxPrinter(QObject* owner)
    : TTelBaseComponent(owner),
      caption_(QStringLiteral("Fax Printer")),
      unpacker_(std::make_unique<TTelFaxUnpacker>()) {
    FaxHeader.Caption = QStringLiteral("FILE: $F");
    FaxHeader.Enabled = true;
    FaxFooter.Caption = QStringLiteral("PAGE: $P of $N");
    FaxFooter.Enabled = true;
    // The style hint lets Qt pick another sans serif face where no family of this name is
    // installed.
    QFont band(QStringLiteral("Sans Serif"));
    band.setStyleHint(QFont::SansSerif);
    band.setPointSize(8);
    FaxHeader.Font = band;
    FaxFooter.Font = band;
    // Printing runs to its end without serving other events in between.
    unpacker_->SetOptions(0);
}

TTelCustomFaxPrinter::~TTelCustomFaxPrinter() = default;

QPrinter& TTelCustomFaxPrinter::Printer() {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

bool TTelCustomFaxPrinter::PrinterAvailable() {
    QPrinter& printer = Printer();
    // Without a printer of the system QPrinter falls back to writing a PDF,
    // which has no file to go to until one is named.
    if (printer.outputFormat() == QPrinter::NativeFormat) return printer.isValid();
    return !printer.outputFileName().isEmpty();
}

// The count is cleared first and assigned last, so a read that throws leaves it at 0. It is held
// to 16 bits: a negative result becomes 0 and 70000 becomes 65535.
void TTelCustomFaxPrinter::ReadFile() {
    pageCount_ = 0;
    highResolution_ = widePage_ = false;
    unpacker_->SetInFileName(fileName_.toStdString());
    const int32_t pages = unpacker_->NumPages();
    highResolution_ = unpacker_->FaxResolution() == frHigh;
    widePage_ = unpacker_->FaxWidth() == fwWide;
    pageCount_ = static_cast<uint16_t>(std::clamp(pages, 0, 0xFFFF));
}

void TTelCustomFaxPrinter::SetFileName(const QString& name) {
    if (name == fileName_) return;
    fileName_ = name;
    // With this flag cleared, the next print run takes all the pages it then finds in the file.
    // The range is emptied before the read, so it stays 0..0 if the read throws.
    rangeChosen_ = false;
    firstPage_ = lastPage_ = 0;
    try {
        ReadFile();
    } catch (...) {
        pageCount_ = 0;
        throw;
    }
    firstPage_ = pageCount_ > 0 ? 1 : 0;
    lastPage_ = pageCount_;
}

bool TTelCustomFaxPrinter::ChoosePrintRange() {
    // Printer() creates the object on first use, so it has to be called before printer_ is used
    // directly below.
    QPrintDialog dialog(&Printer());
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange);
    dialog.setMinMax(pageCount_ > 0 ? 1 : 0, pageCount_);
    printer_->setFromTo(firstPage_, lastPage_);
    printer_->setPrintRange(QPrinter::PageRange);
    const int result = ExecRangeDialog ? ExecRangeDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted) return false;
    if (dialog.printRange() == QAbstractPrintDialog::PageRange && dialog.fromPage() > 0) {
        firstPage_ = static_cast<uint16_t>(dialog.fromPage());
        lastPage_ = static_cast<uint16_t>(dialog.toPage());
    } else {
        // Accepted without a page range means the whole file: 12 pages give 1..12, no pages give
        // 0..0.
        firstPage_ = pageCount_ > 0 ? 1 : 0;
        lastPage_ = pageCount_;
    }
    rangeChosen_ = true;
    // The printer itself prints every sheet this component gives it.
    printer_->setPrintRange(QPrinter::AllPages);
    printer_->setFromTo(0, 0);
    return true;
}

// PageCount is that of the file, not of the range: while pages 3 to 5 of 10 are printed it stays
// 10. The vl:: is needed because this member hides the free function of the same name.
QString TTelCustomFaxPrinter::ExpandMarginTokens(const QString& text, uint32_t pageNum) const {
    FaxBandValues values;
    values.FileName = fileName_;
    values.PageNum = pageNum;
    values.PageCount = pageCount_;
    values.Now = Clock ? Clock() : QDateTime::currentDateTime();
    return vl::ExpandMarginTokens(text, values);
}

QFont TTelCustomFaxPrinter::BandFont(const TTelFaxPrinterMargin& band) const {
    QFont font = band.Font;
    // File names print letter by letter (no ligatures), so they read back as typed.
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    // Several pages share a sheet, so the text is halved on this copy of the font: 8 points become
    // 4. A font set in pixels reports a point size of -1, so its pixel size is halved instead, to
    // no less than 1.
    if (multiPage_) {
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() / 2);
        else if (font.pixelSize() > 0)
            font.setPixelSize(std::max(1, font.pixelSize() / 2));
    }
    return font;
}

// Takes the band off the top of rect and leaves the rest to the image. With rect starting at row 0
// and a text height of 20, the text has rows 0 to 19, the line is drawn at row 22 and rect then
// starts at row 23.
void TTelCustomFaxPrinter::DrawPageHeader(QPainter& canvas, uint32_t pageNum, QRect& rect) {
    const QString text = ExpandMarginTokens(FaxHeader.Caption, pageNum);
    canvas.setFont(BandFont(FaxHeader));
    // Measured for the canvas's own device, as the same point size takes far more pixels on a
    // printer than on a screen.
    FaxHeader.Height = static_cast<uint16_t>(QFontMetrics(canvas.font(), canvas.device()).height());
    const QRect band(rect.left(), rect.top(), rect.width(), FaxHeader.Height);
    canvas.save();
    canvas.setClipRect(band);
    canvas.drawText(band, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    canvas.restore();
    rect.setTop(rect.top() + FaxHeader.Height + 2);
    canvas.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
    rect.setTop(rect.top() + 1);
}

// Works upwards from the lower edge. QRect::bottom() is inclusive, hence the + 1: with bottom at
// 999 and a text height of 20, the text has rows 980 to 999, the line falls on row 978 and rect
// then ends at row 976.
void TTelCustomFaxPrinter::DrawPageFooter(QPainter& canvas, uint32_t pageNum, QRect& rect) {
    const QString text = ExpandMarginTokens(FaxFooter.Caption, pageNum);
    canvas.setFont(BandFont(FaxFooter));
    FaxFooter.Height = static_cast<uint16_t>(QFontMetrics(canvas.font(), canvas.device()).height());
    const QRect band(rect.left(), rect.bottom() + 1 - FaxFooter.Height, rect.width(), FaxFooter.Height);
    canvas.save();
    canvas.setClipRect(band);
    canvas.drawText(band, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    canvas.restore();
    rect.setBottom(rect.bottom() - FaxFooter.Height - 2);
    canvas.drawLine(rect.left(), rect.bottom() + 1, rect.right(), rect.bottom() + 1);
    rect.setBottom(rect.bottom() - 1);
}

void TTelCustomFaxPrinter::SetPrintProgress(uint8_t value) {
    if (value == printProgress_) return;
    printProgress_ = value;
    if (OnFaxPrintStatus) OnFaxPrintStatus(this, value);
}

void TTelCustomFaxPrinter::ReportPrintLog(uint8_t code) {
    if (OnFaxPrintLog) OnFaxPrintLog(this, code);
}

// Calls the status callback directly, since SetPrintProgress stays silent when the value is ppIdle
// already, as it is when the job could not start. currentPage_ is cleared last, so the callback
// can still read the page reached.
void TTelCustomFaxPrinter::Finish() {
    printProgress_ = ppIdle;
    if (OnFaxPrintStatus) OnFaxPrintStatus(this, ppIdle);
    currentPage_ = 0;
}

bool TTelCustomFaxPrinter::PrintFaxFile() {
    if (printing_) return true;
    printing_ = true;
    // Clears printing_ on every way out, exceptions included. Left set, it would turn all later
    // calls into no-ops.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{printing_};

    // The file may have been rewritten under the same name since it was set.
    if (!fileName_.isEmpty()) {
        const uint16_t before = pageCount_;
        ReadFile();
        if (!rangeChosen_ || before == 0) {
            firstPage_ = pageCount_ > 0 ? 1 : 0;
            lastPage_ = pageCount_;
        } else {
            // A chosen range is kept but cut to the file's present end: 3..9 becomes 3..5 when the
            // file now has 5 pages.
            lastPage_ = std::min(lastPage_, pageCount_);
            if (firstPage_ == 0) firstPage_ = 1;
        }
    }
    // Nothing to print counts as success: no job is opened and no log code is sent.
    if (pageCount_ == 0) {
        currentPage_ = 0;
        return true;
    }

    printProgress_ = ppIdle;
    if (OnFaxPrintStatus) OnFaxPrintStatus(this, ppIdle);
    ReportPrintLog(lcStart);
    // The job carries the fax's own name (what the print queue lists).
    const QString title = QFileInfo(fileName_).fileName();
    Printer().setDocName(title.isEmpty() ? caption_ : title);
    QPainter canvas;
    if (!PrinterAvailable() || !canvas.begin(printer_.get())) {
        ReportPrintLog(lcFailed);
        Finish();
        return false;
    }
    const bool portrait = printer_->pageLayout().orientation() == QPageLayout::Portrait;
    // The printable area; the canvas origin is its top-left corner.
    const QRect sheet(0, 0, printer_->width(), printer_->height());
    auto aborted = [this] { return printer_->printerState() == QPrinter::Aborted; };

    // n is wider than the 16-bit page fields, so with lastPage_ at 65535 it can step past the end
    // instead of wrapping to 0. A firstPage_ of 0 fails n >= 1 and prints nothing.
    for (uint32_t n = firstPage_; n <= lastPage_ && n >= 1; ++n) {
        // Places on the sheet count from the start of the range, not of the file: in a range that
        // starts at 3, page 3 has k = 0 and page 4 has k = 1.
        const uint32_t k = n - firstPage_;
        currentPage_ = static_cast<uint16_t>(n);
        if (FaxPageStartsSheet(k, multiPage_, portrait) && !aborted()) printer_->newPage();
        if (aborted()) {
            canvas.end();
            return true;
        }
        if (OnNextPage) OnNextPage(this, currentPage_, pageCount_);
        SetPrintProgress(ppUnpacking);
        QImage bitmap;
        try {
            bitmap = unpacker_->UnpackPageToBitmap(static_cast<int32_t>(n));
        } catch (...) {
            // The job is not left open: it is dropped, the failure logged.
            printer_->abort();
            canvas.end();
            ReportPrintLog(lcFailed);
            Finish();
            throw;
        }
        SetPrintProgress(ppBitmapReady);
        QRect area = FaxPagePlacement(sheet.width(), sheet.height(), k, multiPage_, portrait);
        if (FaxHeader.Enabled) DrawPageHeader(canvas, n, area);
        if (FaxFooter.Enabled) DrawPageFooter(canvas, n, area);
        // Uses area as the bands have left it, so the image cannot be sized before both are drawn.
        const QSize size =
            FaxPrintImageSize(printScale_, area, bitmap.width(), bitmap.height(), printer_->resolution());
        SetPrintProgress(ppSending);
        // The state is asked again because callbacks and unpacking have run since the check at the
        // top of the loop.
        if (!aborted() && !size.isEmpty()) {
            // A page wider than its area (true size) stays within its part of the sheet.
            canvas.save();
            canvas.setClipRect(area.adjusted(0, 0, 1, 1));
            canvas.drawImage(QRect(area.topLeft(), size), bitmap);
            canvas.restore();
        }
        SetPrintProgress(ppPageDone);
    }
    if (aborted()) {
        canvas.end();
        return true;
    }
    // The painter is ended before lcFinish is logged, so a listener hears of the finish once
    // drawing is closed.
    canvas.end();
    ReportPrintLog(lcFinish);
    Finish();
    return true;
}

} // namespace vl
