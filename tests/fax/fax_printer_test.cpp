// The fax printer: band tokens, sheet layout and image sizes, and whole
// print runs to PDF, read back with poppler (pdftoppm for the page pixels,
// pdftotext for the band texts, pdfinfo for the sheet count).
#include "FaxTestUtil.h"
#include "comm/ResultCodes.h"
#include "comm/TelException.h"
#include "fax/FaxPrintLayout.h"
#include "fax/gui/TelFaxPrinter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPrintDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "QStringPrinter.h"

using namespace vl;
using namespace vl::test;

namespace {

QApplication* App() {
    static int argc = 1;
    static char arg0[] = "fax_printer_test";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
    (void)app;
    return qobject_cast<QApplication*>(qApp);
}

// ---- Tokens, layout and sizes ------------------------------------------------

TEST(FaxPrintLayout, TokensExpandInOnePass) {
    FaxBandValues v;
    v.FileName = "/faxes/in$F$P.fxi";
    v.PageNum = 2;
    v.PageCount = 5;
    v.Now = QDateTime(QDate(2026, 3, 4), QTime(13, 14, 15));
    const QLocale locale;
    const QString date = locale.toString(v.Now.date(), QLocale::ShortFormat);
    const QString time = locale.toString(v.Now.time(), QLocale::LongFormat);
    const struct { const char* in; QString out; } cases[] = {
        {"PAGE: $P of $N", "PAGE: 2 of 5"},
        {"no tokens here", "no tokens here"},
        {"lone $ sign", "lone  sign"},
        {"at the end $", "at the end "},
        {"$Px and $nnn", "2 and 5"},
        {"$p/$n lower", "2 lower"},  // "$p/$n" is one token: up to the blank
        {"$q unknown", " unknown"},
        {"$$P", ""},
        {"on $D at $T", "on " + date + " at " + time},
        // The file name holds "$F" and "$P": inserted text is never expanded.
        {"FILE: $F", "FILE: /faxes/in$F$P.fxi"},
        {"$F $F", "/faxes/in$F$P.fxi /faxes/in$F$P.fxi"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandMarginTokens(c.in, v), c.out) << c.in;
}

TEST(FaxPrintLayout, SheetsAndPlacement) {
    // Five pages: one a sheet; four a portrait sheet; two a landscape sheet.
    const struct { bool multi, portrait; std::vector<uint32_t> starts; } breaks[] = {
        {false, true, {1, 2, 3, 4}}, {false, false, {1, 2, 3, 4}}, {true, true, {4}}, {true, false, {2, 4}}};
    for (const auto& b : breaks) {
        std::vector<uint32_t> starts;
        for (uint32_t k = 0; k < 5; ++k)
            if (FaxPageStartsSheet(k, b.multi, b.portrait)) starts.push_back(k);
        EXPECT_EQ(starts, b.starts) << b.multi << b.portrait;
    }
    // Whole sheet, shrunk by 2 on every side.
    EXPECT_EQ(FaxPagePlacement(1000, 1400, 0, false, true), QRect(2, 2, 996, 1396));
    EXPECT_EQ(FaxPagePlacement(1000, 1400, 3, false, true), QRect(2, 2, 996, 1396));
    // Portrait quarters in reading order, then the fifth page top-left again.
    const QRect quarters[] = {QRect(2, 2, 496, 696), QRect(502, 2, 496, 696), QRect(2, 702, 496, 696),
                              QRect(502, 702, 496, 696), QRect(2, 2, 496, 696)};
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(FaxPagePlacement(1000, 1400, k, true, true), quarters[k]) << k;
    // Landscape halves side by side.
    const QRect halves[] = {QRect(2, 2, 696, 996), QRect(702, 2, 696, 996), QRect(2, 2, 696, 996)};
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(FaxPagePlacement(1400, 1000, k, true, false), halves[k]) << k;
}

TEST(FaxPrintLayout, ImageSizes) {
    const QRect area(10, 20, 1000, 1300);
    // Fit: 93 % of the width by the whole height for a standard page; a wide
    // page fits the same way; a narrower one keeps its proportion of 1728.
    EXPECT_EQ(FaxPrintImageSize(psFitToPage, area, 1728, 2200, 600), QSize(930, 1300));
    EXPECT_EQ(FaxPrintImageSize(psFitToPage, area, 2048, 2200, 600), QSize(930, 1300));
    EXPECT_EQ(FaxPrintImageSize(psFitToPage, area, 864, 100, 600), QSize(465, 1300));
    // True size: 1/200 inch a pixel, rounded; the height cut to the area.
    EXPECT_EQ(FaxPrintImageSize(psNone, area, 1728, 300, 300), QSize(2592, 450));
    EXPECT_EQ(FaxPrintImageSize(psNone, area, 1728, 2200, 300), QSize(2592, 1300));
    EXPECT_EQ(FaxPrintImageSize(psNone, area, 3, 3, 100), QSize(2, 2));
}

// ---- Printing to PDF -----------------------------------------------------------

constexpr unsigned kW = 1728;
constexpr unsigned kH = 800;
constexpr int kCells = 8;

// Page p is a grid of 8 x 8 cells, black or white by a pattern that differs
// from page to page.
bool CellBlack(int page, int col, int row) { return (col * 3 + row * 5 + page * 7) % 4 < 2; }

Raster PatternPage(int page) {
    Raster r(kH, Line(kW / 8, 0));
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x)
            if (CellBlack(page, static_cast<int>(x * kCells / kW), static_cast<int>(y * kCells / kH))) SetPixel(r[y], x);
    return r;
}

struct Gray {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    int at(int x, int y) const { return px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// A binary PGM as pdftoppm writes it.
Gray ReadPgm(const QString& path) {
    QFile f(path);
    Gray g;
    if (!f.open(QIODevice::ReadOnly)) return g;
    const QByteArray all = f.readAll();
    // "P5\n<w> <h>\n<max>\n" then the pixels.
    int fields = 0;
    qsizetype i = 2;
    int values[3] = {0, 0, 0};
    while (fields < 3 && i < all.size()) {
        while (i < all.size() && QChar(all[i]).isSpace()) ++i;
        int v = 0;
        while (i < all.size() && QChar(all[i]).isDigit()) v = v * 10 + (all[i++] - '0');
        values[fields++] = v;
    }
    ++i;
    g.width = values[0];
    g.height = values[1];
    g.px.assign(all.begin() + i, all.end());
    if (g.px.size() < static_cast<size_t>(g.width) * static_cast<size_t>(g.height)) g.width = g.height = 0;
    return g;
}

class FaxPrinterTest : public testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(dir.isValid());
        fax = dir.filePath("five.fxi");
        std::vector<Raster> pages;
        for (int p = 1; p <= 5; ++p) pages.push_back(PatternPage(p));
        ASSERT_EQ(WriteFxi(fax.toStdString(), pages, kW, true), 0);
        printer.OnFaxPrintLog = [this](TTelCustomFaxPrinter*, uint8_t code) { log.push_back(code); };
        printer.OnFaxPrintStatus = [this](TTelCustomFaxPrinter*, uint8_t v) { progress.push_back(v); };
    }
    void ToPdf(const QString& name, QPageLayout::Orientation orientation = QPageLayout::Portrait) {
        pdf = dir.filePath(name);
        QPrinter& p = printer.Printer();
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        p.setPageSize(QPageSize(QPageSize::A4));
        p.setPageOrientation(orientation);
        p.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    }
    static QString Run(const QString& program, const QStringList& args) {
        QProcess proc;
        proc.start(program, args);
        if (!proc.waitForFinished(60000) || proc.exitCode() != 0) return QString();
        return QString::fromUtf8(proc.readAllStandardOutput());
    }
    int SheetCount() {
        const QString info = Run("pdfinfo", {pdf});
        const auto m = QRegularExpression(R"(Pages:\s+(\d+))").match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // The sheet's text with runs of white space made one blank.
    QString SheetText(int sheet) {
        return Run("pdftotext", {"-f", QString::number(sheet), "-l", QString::number(sheet), "-layout", pdf, "-"})
            .simplified();
    }
    // Every sheet rendered at kDpi, in gray.
    std::vector<Gray> Render() {
        const QString prefix = dir.filePath("sheet");
        for (const QString& old : QDir(dir.path()).entryList({"sheet*.pgm"})) QFile::remove(dir.filePath(old));
        Run("pdftoppm", {"-r", QString::number(kDpi), "-gray", pdf, prefix});
        std::vector<Gray> sheets;
        for (const QString& f : QDir(dir.path()).entryList({"sheet*.pgm"}, QDir::Files, QDir::Name))
            sheets.push_back(ReadPgm(dir.filePath(f)));
        return sheets;
    }
    // Checks that fax page `page` is drawn on `sheet` as its k-th page: each
    // cell's centre has the cell's colour, and the strip right of the image
    // (the 7 % that fitting leaves) is white paper.
    void ExpectPageOn(const Gray& sheet, int page, uint32_t k, bool multi, bool portrait) {
        ASSERT_GT(sheet.width, 0);
        QPrinter& p = printer.Printer();
        const int res = p.resolution();
        const QPoint origin = p.pageLayout().paintRectPixels(res).topLeft();
        QRect area = FaxPagePlacement(p.width(), p.height(), k, multi, portrait);
        area.setTop(area.top() + printer.FaxHeader.Height + 3);
        area.setBottom(area.bottom() - printer.FaxFooter.Height - 3);
        const QSize size = FaxPrintImageSize(psFitToPage, area, kW, kH, res);
        auto toSheet = [&](double dx, double dy) {
            return QPoint(static_cast<int>((origin.x() + dx) * kDpi / res), static_cast<int>((origin.y() + dy) * kDpi / res));
        };
        for (int row = 0; row < kCells; ++row)
            for (int col = 0; col < kCells; ++col) {
                const QPoint c = toSheet(area.left() + (col + 0.5) * size.width() / kCells,
                                         area.top() + (row + 0.5) * size.height() / kCells);
                const bool black = sheet.at(c.x(), c.y()) < 128;
                EXPECT_EQ(black, CellBlack(page, col, row)) << "page " << page << " cell " << col << "," << row;
            }
        for (int row = 0; row < kCells; ++row) {
            const QPoint c = toSheet(area.left() + size.width() + (area.width() - size.width()) / 2.0,
                                     area.top() + (row + 0.5) * size.height() / kCells);
            EXPECT_GT(sheet.at(c.x(), c.y()), 200) << "page " << page << " right of row " << row;
        }
    }
    static constexpr int kDpi = 60;

    struct AppFirst {
        AppFirst() { App(); }
    } app;
    QTemporaryDir dir;
    QString fax, pdf;
    TTelFaxPrinter printer;
    std::vector<uint8_t> log, progress;
};

} // namespace

TEST_F(FaxPrinterTest, Defaults) {
    EXPECT_EQ(printer.FaxHeader.Caption, "FILE: $F");
    EXPECT_EQ(printer.FaxFooter.Caption, "PAGE: $P of $N");
    EXPECT_TRUE(printer.FaxHeader.Enabled);
    EXPECT_TRUE(printer.FaxFooter.Enabled);
    EXPECT_EQ(printer.PrintScale(), psFitToPage);
    EXPECT_FALSE(printer.MultiPage());
    EXPECT_EQ(printer.PageCount(), 0);
    EXPECT_EQ(printer.CurrentPage(), 0);
    EXPECT_EQ(printer.PrintProgress(), 0);
}

TEST_F(FaxPrinterTest, OnePageASheetWithBands) {
    ToPdf("one.pdf");
    printer.SetFileName(fax);
    EXPECT_EQ(printer.PageCount(), 5);
    EXPECT_EQ(printer.FirstPage(), 1);
    EXPECT_EQ(printer.LastPage(), 5);
    EXPECT_TRUE(printer.HighResolution());
    EXPECT_FALSE(printer.WidePage());
    std::vector<uint16_t> next;
    printer.OnNextPage = [&](TTelCustomFaxPrinter* p, uint16_t cp, uint16_t tp) {
        next.push_back(cp);
        EXPECT_EQ(tp, 5);
        EXPECT_EQ(p->CurrentPage(), cp);
    };
    printer.PrintFaxFile();
    EXPECT_EQ(next, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(log, (std::vector<uint8_t>{lcStart, lcFinish}));
    std::vector<uint8_t> expected{0};
    for (int i = 0; i < 5; ++i) expected.insert(expected.end(), {4, 1, 2, 3});
    expected.push_back(0);
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(printer.CurrentPage(), 0);
    EXPECT_EQ(printer.PrintProgress(), 0);
    EXPECT_GT(printer.FaxHeader.Height, 0);

    ASSERT_EQ(SheetCount(), 5);
    for (int s = 1; s <= 5; ++s) {
        const QString text = SheetText(s);
        EXPECT_TRUE(text.contains("FILE: " + fax)) << text.toStdString() << " / " << fax.toStdString();
        EXPECT_TRUE(text.contains(QString("PAGE: %1 of 5").arg(s))) << text.toStdString();
    }
    const std::vector<Gray> sheets = Render();
    ASSERT_EQ(sheets.size(), 5u);
    for (int s = 0; s < 5; ++s) ExpectPageOn(sheets[static_cast<size_t>(s)], s + 1, 0, false, true);
}

TEST_F(FaxPrinterTest, FourPagesAPortraitSheet) {
    ToPdf("four.pdf");
    printer.SetMultiPage(true);
    printer.SetFileName(fax);
    printer.PrintFaxFile();
    ASSERT_EQ(SheetCount(), 2);
    const QString first = SheetText(1);
    for (int p = 1; p <= 4; ++p) EXPECT_TRUE(first.contains(QString("PAGE: %1 of 5").arg(p))) << first.toStdString();
    EXPECT_FALSE(first.contains("PAGE: 5 of 5"));
    EXPECT_TRUE(SheetText(2).contains("PAGE: 5 of 5"));
    const std::vector<Gray> sheets = Render();
    ASSERT_EQ(sheets.size(), 2u);
    for (uint32_t k = 0; k < 4; ++k) ExpectPageOn(sheets[0], static_cast<int>(k) + 1, k, true, true);
    ExpectPageOn(sheets[1], 5, 4, true, true);
    // The bands are at half size.
    TTelFaxPrinter single;
    single.Printer().setOutputFormat(QPrinter::PdfFormat);
    single.Printer().setOutputFileName(dir.filePath("single.pdf"));
    single.SetFileName(fax);
    single.SetLastPage(1);
    single.PrintFaxFile();
    EXPECT_LT(printer.FaxFooter.Height, single.FaxFooter.Height * 3 / 4);
}

TEST_F(FaxPrinterTest, TwoPagesALandscapeSheet) {
    ToPdf("two.pdf", QPageLayout::Landscape);
    printer.SetMultiPage(true);
    printer.SetFileName(fax);
    printer.PrintFaxFile();
    ASSERT_EQ(SheetCount(), 3);
    const QString first = SheetText(1);
    EXPECT_TRUE(first.contains("PAGE: 1 of 5"));
    EXPECT_TRUE(first.contains("PAGE: 2 of 5"));
    EXPECT_TRUE(SheetText(2).contains("PAGE: 4 of 5"));
    EXPECT_TRUE(SheetText(3).contains("PAGE: 5 of 5"));
    const std::vector<Gray> sheets = Render();
    ASSERT_EQ(sheets.size(), 3u);
    ASSERT_GT(sheets[0].width, sheets[0].height);
    for (uint32_t k = 0; k < 5; ++k) ExpectPageOn(sheets[k / 2], static_cast<int>(k) + 1, k, true, false);
}

TEST_F(FaxPrinterTest, RangesAndTheRangeDialog) {
    ToPdf("range.pdf");
    printer.SetFileName(fax);
    printer.ExecRangeDialog = [](QPrintDialog& d) {
        EXPECT_EQ(d.minPage(), 1);
        EXPECT_EQ(d.maxPage(), 5);
        d.printer()->setPrintRange(QPrinter::PageRange);
        d.printer()->setFromTo(2, 3);
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(printer.ChoosePrintRange());
    EXPECT_EQ(printer.FirstPage(), 2);
    EXPECT_EQ(printer.LastPage(), 3);
    // A cancelled dialog changes nothing.
    printer.ExecRangeDialog = [](QPrintDialog&) { return int(QDialog::Rejected); };
    EXPECT_FALSE(printer.ChoosePrintRange());
    EXPECT_EQ(printer.FirstPage(), 2);
    // The same name keeps the range; $N is still the whole count.
    printer.SetFileName(fax);
    printer.PrintFaxFile();
    ASSERT_EQ(SheetCount(), 2);
    EXPECT_TRUE(SheetText(1).contains("PAGE: 2 of 5"));
    EXPECT_TRUE(SheetText(2).contains("PAGE: 3 of 5"));
    const std::vector<Gray> sheets = Render();
    ASSERT_EQ(sheets.size(), 2u);
    ExpectPageOn(sheets[0], 2, 0, false, true);
    ExpectPageOn(sheets[1], 3, 0, false, true);

    // A different name resets the range to all pages.
    const QString other = dir.filePath("other.fxi");
    ASSERT_TRUE(QFile::copy(fax, other));
    printer.SetFileName(other);
    EXPECT_EQ(printer.FirstPage(), 1);
    EXPECT_EQ(printer.LastPage(), 5);

    // Last below first: a document with no fax page (the PDF writer still
    // makes one empty sheet), begun and finished.
    ToPdf("empty.pdf");
    printer.SetFirstPage(3);
    printer.SetLastPage(2);
    log.clear();
    printer.PrintFaxFile();
    EXPECT_EQ(log, (std::vector<uint8_t>{lcStart, lcFinish}));
    EXPECT_EQ(SheetCount(), 1);
    EXPECT_FALSE(SheetText(1).contains("PAGE"));
}

TEST_F(FaxPrinterTest, AFileRewrittenUnderTheSameNamePrintsItsOwnPages) {
    const QString name = dir.filePath("tempfxi.fxi");
    ASSERT_EQ(WriteFxi(name.toStdString(), {PatternPage(1), PatternPage(2)}, kW, true), 0);
    ToPdf("before.pdf");
    printer.SetFileName(name);
    printer.PrintFaxFile();
    EXPECT_EQ(SheetCount(), 2);

    ASSERT_EQ(WriteFxi(name.toStdString(), {PatternPage(3), PatternPage(4), PatternPage(5)}, kW, true), 0);
    printer.SetFileName(name);  // the same name: the setter does nothing
    ToPdf("after.pdf");
    printer.PrintFaxFile();
    EXPECT_EQ(printer.PageCount(), 3);
    ASSERT_EQ(SheetCount(), 3);
    EXPECT_TRUE(SheetText(3).contains("PAGE: 3 of 3"));
    const std::vector<Gray> sheets = Render();
    ASSERT_EQ(sheets.size(), 3u);
    for (int s = 0; s < 3; ++s) ExpectPageOn(sheets[static_cast<size_t>(s)], s + 3, 0, false, true);
}

TEST_F(FaxPrinterTest, BadFilesAndBadPages) {
    ToPdf("bad.pdf");
    printer.SetFileName(fax);
    ASSERT_EQ(printer.PageCount(), 5);
    // An unreadable file: raised after the name was stored, and no pages left
    // to print (not the old file's count).
    const QString missing = dir.filePath("missing.fxi");
    EXPECT_ANY_THROW(printer.SetFileName(missing));
    EXPECT_EQ(printer.FileName(), missing);
    EXPECT_EQ(printer.PageCount(), 0);
    EXPECT_ANY_THROW(printer.PrintFaxFile());
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(QFile::exists(pdf));

    // A page that cannot be unpacked: the job is dropped, the failure logged
    // and raised; the printer is idle again and prints the next file.
    const QString broken = dir.filePath("broken.fxi");
    WriteFile(broken.toStdString(), RawFxi(std::vector<uint8_t>(64, 0xA5), 0, 1));
    printer.SetFileName(broken);
    ASSERT_EQ(printer.PageCount(), 1);
    EXPECT_THROW(printer.PrintFaxFile(), ETelException);
    EXPECT_EQ(log, (std::vector<uint8_t>{lcStart, lcFailed}));
    EXPECT_EQ(printer.CurrentPage(), 0);
    EXPECT_EQ(printer.PrintProgress(), 0);
    EXPECT_FALSE(printer.Printing());

    log.clear();
    ToPdf("good.pdf");
    printer.SetFileName(fax);
    printer.PrintFaxFile();
    EXPECT_EQ(log, (std::vector<uint8_t>{lcStart, lcFinish}));
    EXPECT_EQ(SheetCount(), 5);
}

TEST_F(FaxPrinterTest, ACallDuringAPrintDoesNothing) {
    ToPdf("outer.pdf");
    printer.SetFileName(fax);
    int nested = 0;
    printer.OnNextPage = [&](TTelCustomFaxPrinter* p, uint16_t, uint16_t) {
        ++nested;
        p->PrintFaxFile();
    };
    printer.PrintFaxFile();
    EXPECT_EQ(nested, 5);
    EXPECT_EQ(log, (std::vector<uint8_t>{lcStart, lcFinish}));
    EXPECT_EQ(SheetCount(), 5);
}

TEST_F(FaxPrinterTest, TrueSizeAndDisabledBands) {
    ToPdf("true.pdf");
    printer.SetPrintScale(psNone);
    printer.FaxHeader.Enabled = false;
    printer.FaxFooter.Enabled = false;
    printer.SetFileName(fax);
    printer.SetLastPage(1);
    printer.PrintFaxFile();
    ASSERT_EQ(SheetCount(), 1);
    EXPECT_FALSE(SheetText(1).contains("PAGE"));
    const std::vector<Gray> sheets = Render();
    ASSERT_EQ(sheets.size(), 1u);
    // 1728 x 800 fax pixels at 200 dpi: 8.64 x 4 inches from the top-left of
    // the printable area (no band above it).
    QPrinter& p = printer.Printer();
    const QPoint origin = p.pageLayout().paintRectPixels(p.resolution()).topLeft();
    const double inch = kDpi;
    const double ox = origin.x() * inch / p.resolution() + 2.0 * inch / p.resolution();
    const double oy = origin.y() * inch / p.resolution() + 2.0 * inch / p.resolution();
    const double cellW = 8.64 * inch / kCells, cellH = 4.0 * inch / kCells;
    for (int row = 0; row < kCells; ++row)
        for (int col = 0; col < kCells; ++col) {
            const int x = static_cast<int>(ox + (col + 0.5) * cellW), y = static_cast<int>(oy + (row + 0.5) * cellH);
            if (x >= sheets[0].width) continue;  // true size may run off an A4 sheet's printable width
            EXPECT_EQ(sheets[0].at(x, y) < 128, CellBlack(1, col, row)) << col << "," << row;
        }
    // Below the page the sheet is white.
    EXPECT_GT(sheets[0].at(static_cast<int>(ox + 10), static_cast<int>(oy + 4.3 * inch)), 200);
}
