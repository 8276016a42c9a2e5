#pragma once
// The fax printer: prints the pages of a fax image file through a QPrinter,
// one page a sheet or two (landscape) or four (portrait), each with a header
// and a footer band whose text may hold "$" tokens (see FaxPrintLayout.h).
#include "comm/TelBase.h"
#include "fax/FaxPrintLayout.h"
#include "fax/TelFaxConverter.h"

#include <QFont>
#include <QPrinter>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QPainter;
class QPrintDialog;

namespace vl {

// One band, header or footer.
class TTelFaxPrinterMargin {
public:
    QString Caption;
    bool Enabled = false;
    QFont Font;
    // The height of the band's text as last drawn (0 until then).
    uint16_t Height = 0;
};

// Log codes.
enum : uint8_t { lcStart = 0, lcFinish = 1, lcAborted = 2, lcFailed = 3 };
// Progress values.
enum : uint8_t { ppIdle = 0, ppBitmapReady = 1, ppSending = 2, ppPageDone = 3, ppUnpacking = 4 };

class TTelCustomFaxPrinter : public TTelBaseComponent {
    Q_OBJECT
public:
    explicit TTelCustomFaxPrinter(QObject* owner = nullptr);
    ~TTelCustomFaxPrinter() override;

    // The component's caption; a fax's print job is titled with the fax's own
    // file name, the caption only when there is none.
    QString Caption() const { return caption_; }
    void SetCaption(const QString& c) { caption_ = c; }

    QString FileName() const { return fileName_; }
    // Acts on a different name only: reads the page count and page 1's
    // resolution and width, and resets the range to all pages. A file that
    // cannot be read raises after the name was stored, and leaves no pages.
    void SetFileName(const QString& name);
    uint16_t PageCount() const { return pageCount_; }
    uint16_t CurrentPage() const { return currentPage_; }
    uint16_t FirstPage() const { return firstPage_; }
    uint16_t LastPage() const { return lastPage_; }
    void SetFirstPage(uint16_t p) { firstPage_ = p; rangeChosen_ = true; }
    void SetLastPage(uint16_t p) { lastPage_ = p; rangeChosen_ = true; }
    bool HighResolution() const { return highResolution_; }
    bool WidePage() const { return widePage_; }
    TFaxPrintScale PrintScale() const { return printScale_; }
    void SetPrintScale(TFaxPrintScale s) { printScale_ = s; }
    bool MultiPage() const { return multiPage_; }
    void SetMultiPage(bool on) { multiPage_ = on; }
    uint8_t PrintProgress() const { return printProgress_; }
    bool Printing() const { return printing_; }

    TTelFaxPrinterMargin FaxHeader;
    TTelFaxPrinterMargin FaxFooter;

    // The printer pages go to: the system's default printer until the owner
    // names another (or a file). The printer never changes the default. Made
    // on first use (finding the default asks the print system).
    QPrinter& Printer();
    // Whether Printer() has somewhere to print to: a printer of the system, or
    // a file named. Without any printer installed it has neither.
    bool PrinterAvailable();
    TTelFaxUnpacker& FaxUnpacker() { return *unpacker_; }

    // Shows the print dialog for the page range; true when confirmed (the
    // range is then the dialog's). ExecRangeDialog runs the dialog (exec()
    // unless set).
    bool ChoosePrintRange();
    std::function<int(QPrintDialog&)> ExecRangeDialog;

    // Prints FirstPage..LastPage. The file is read again first, so a file
    // rewritten under the same name prints its own pages. A page that cannot
    // be unpacked aborts the job, logs a failure and raises. A call while a
    // print runs does nothing. False when the printer could not start the job
    // (no printer, or the printer refused it); the failure is logged.
    bool PrintFaxFile();

    QString ExpandMarginTokens(const QString& text, uint32_t pageNum) const;
    virtual void DrawPageHeader(QPainter& canvas, uint32_t pageNum, QRect& rect);
    virtual void DrawPageFooter(QPainter& canvas, uint32_t pageNum, QRect& rect);

    // (sender, page, page count) before each page.
    std::function<void(TTelCustomFaxPrinter*, uint16_t, uint16_t)> OnNextPage;
    std::function<void(TTelCustomFaxPrinter*, uint8_t)> OnFaxPrintLog;
    std::function<void(TTelCustomFaxPrinter*, uint8_t)> OnFaxPrintStatus;

    // The time the "$D" and "$T" tokens show; the clock unless set.
    std::function<QDateTime()> Clock;

protected:
    void SetPrintProgress(uint8_t value);
    void ReportPrintLog(uint8_t code);

private:
    void ReadFile();
    QFont BandFont(const TTelFaxPrinterMargin& band) const;
    void Finish();

    QString caption_;
    QString fileName_;
    uint16_t pageCount_ = 0, currentPage_ = 0, firstPage_ = 0, lastPage_ = 0;
    bool rangeChosen_ = false;
    bool highResolution_ = false, widePage_ = false;
    TFaxPrintScale printScale_ = psFitToPage;
    bool multiPage_ = false;
    uint8_t printProgress_ = ppIdle;
    bool printing_ = false;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<TTelFaxUnpacker> unpacker_;
};

class TTelFaxPrinter : public TTelCustomFaxPrinter {
    Q_OBJECT
public:
    using TTelCustomFaxPrinter::TTelCustomFaxPrinter;
};

} // namespace vl
