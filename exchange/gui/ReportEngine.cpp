/*
 * Turns a report template and a source of records into printed pages, in two passes. Layout first
 * walks all records and places each band in millimetres on a list of pages, with its texts already
 * expanded; PrintReport then draws that list, scaled to the printer's resolution. Two passes are
 * needed because the total number of pages is known only once the layout is done. The placed items
 * point into the template, which must therefore live until drawing ends, and the printer should
 * have gone through SetupReportPrinter before.
 */
#include "exchange/gui/ReportEngine.h"

#include "core/DateTime.h"
#include "core/gui/LanguageApplier.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <vector>

namespace vl {

namespace {

// Stands in for [PAGES] during layout, when the total is not known yet; PrintReport replaces it
// while drawing. The control characters keep it from matching ordinary text.
constexpr const char* kPagesMark = "\x01PAGES\x01";

struct Placed {
    const ReportObject* Object;
    double X, Y;        // the band's top left corner, mm
    double Height;      // the band's height as laid out (stretched), mm
    QString Text;       // expanded content of a text object
};
using Page = std::vector<Placed>;

// Lays the report out page by page. y_ is the top of the current row, column_ the next free cell
// in it and rowHeight_ its tallest band so far; pages_.back() is the page being filled. Run moves
// pages_ out, so an object is good for one run, though FontOf still works afterwards.
class Layout {
public:
    Layout(const ReportTemplate& t, ReportSource& source, QPaintDevice* device)
        : t_(t), source_(source), device_(device) {
        // The page size must be one that ReportPageSize knows. It is given upright, so landscape
        // swaps the two sides.
        const auto size = *ReportPageSize(t.PageSize);
        pageHeight_ = t.Landscape ? size.first : size.second;
        pageWidth_ = t.Landscape ? size.second : size.first;
        // The body may not reach below this line. On a page 297 mm high with a bottom margin of 10
        // and a footer of 8 it lies at 279.
        footerTop_ = pageHeight_ - t.MarginBottom - (t.PageFooter.Present ? t.PageFooter.Height : 0);
        contentWidth_ = pageWidth_ - t.MarginLeft - t.MarginRight;
        // Columns must be at least 1. With 190 mm of content, two columns and a gap of 5, each
        // cell is (190 - 5) / 2 = 92.5 mm wide.
        cellWidth_ = (contentWidth_ - t.ColumnGap * (t.Columns - 1)) / t.Columns;
        pxPerMm_ = device->logicalDpiY() / 25.4;
    }

    std::vector<Page> Run() {
        if (source_.First) source_.First();
        // Opened before the first record is looked at, so an empty selection still gives one page.
        NewPage();
        if (t_.Detail.Present) {
            while (!source_.Eof()) {
                // Counted before the band is laid out, so [LINE] starts at 1; it runs on across
                // pages.
                ++line_;
                const Laid laid = LayBand(t_.Detail, cellWidth_);
                const double h = laid.Height;
                // With the limit at 279, a band of 12 mm at y 270 would end at 282 and moves to a
                // new page. The second condition lets a band taller than the body stay on a fresh
                // page, which would otherwise be left empty. The 1e-6 absorbs rounding in the
                // sums.
                if (y_ + h > footerTop_ + 1e-6 && (y_ > bodyTop_ + 1e-6 || column_ > 0)) {
                    EndPage();
                    NewPage();
                }
                Place(t_.Detail, t_.MarginLeft + column_ * (cellWidth_ + t_.ColumnGap), y_, laid);
                rowHeight_ = std::max(rowHeight_, h);
                // y_ moves on only when the row is full, and by its tallest band, so neighbours of
                // unequal height do not overlap the next row.
                if (++column_ >= t_.Columns) {
                    y_ += rowHeight_;
                    column_ = 0;
                    rowHeight_ = 0;
                }
                source_.Next();
            }
        }
        // Closes a row left unfinished: four records in three columns leave one in the second row,
        // and the summary has to start below it.
        if (column_ > 0) y_ += rowHeight_;
        if (t_.Summary.Present) {
            if (y_ + t_.Summary.Height > footerTop_ + 1e-6) {
                EndPage();
                NewPage();
            }
            const Laid laid = LayBand(t_.Summary, contentWidth_);
            Place(t_.Summary, t_.MarginLeft, y_, laid);
            y_ += laid.Height;
        }
        // The summary and this last footer are expanded after the walk has ended, so the source
        // must still answer Value then.
        EndPage();
        return std::move(pages_);
    }

    // Used both to measure in LayBand and to draw in PrintReport; the two must agree or stretched
    // bands would not fit their texts. An empty font name or a size of 0 takes the template's
    // default.
    QFont FontOf(const ReportObject& o) const {
        QFont f(Win1252ToQString(o.Font.empty() ? t_.FontFamily : o.Font));
        f.setPointSizeF(o.Size > 0 ? o.Size : t_.FontSize);
        f.setBold(o.Bold);
        f.setItalic(o.Italic);
        f.setUnderline(o.Underline);
        return f;
    }

private:
    void NewPage() {
        pages_.emplace_back();
        y_ = t_.MarginTop;
        column_ = 0;
        rowHeight_ = 0;
        // The title appears on the first page only, above the page header.
        if (pages_.size() == 1 && t_.Title.Present) {
            const Laid laid = LayBand(t_.Title, contentWidth_);
            Place(t_.Title, t_.MarginLeft, y_, laid);
            y_ += laid.Height;
        }
        if (t_.PageHeader.Present) {
            Laid laid = LayBand(t_.PageHeader, contentWidth_);
            // A page header keeps its set height even if its texts would stretch it; the footer
            // does the same, since footerTop_ was worked out from the fixed height.
            laid.Height = t_.PageHeader.Height;
            Place(t_.PageHeader, t_.MarginLeft, y_, laid);
            y_ += t_.PageHeader.Height;
        }
        bodyTop_ = y_;
    }
    void EndPage() {
        // The footer goes on the page still last in pages_, with its number, so EndPage has to run
        // before NewPage.
        if (!t_.PageFooter.Present) return;
        Laid laid = LayBand(t_.PageFooter, contentWidth_);
        laid.Height = t_.PageFooter.Height;
        Place(t_.PageFooter, t_.MarginLeft, footerTop_, laid);
    }

    QString Expand(const ReportObject& o) {
        // The names handled here win over variables of the same name in the source. [PAGE] is the
        // size of pages_ because the page being filled is the last one.
        const std::string text = ExpandReportText(o.Content, [this](const std::string& name) -> std::optional<std::string> {
            if (name == "PAGE") return std::to_string(pages_.size());
            if (name == "PAGES") return std::string(kPagesMark);
            if (name == "DATE") return DateToStr(Now());
            if (name == "TIME") return TimeToStr(Now());
            if (name == "LINE") return std::to_string(line_);
            if (name == "COUNT") return std::to_string(source_.Count);
            return source_.Value ? source_.Value(name) : std::nullopt;
        });
        QString q = Win1252ToQString(text);
        // Line breaks of the book (CR LF, or the CR that joins the children) as new lines.
        q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Has to follow the replacement of CR LF; the other way round each pair would turn into
        // two line breaks.
        q.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return q;
    }

    struct Laid {
        double Height = 0;
        std::vector<QString> Texts;  // one per object (empty for lines and frames)
    };
    // The band's texts for the current record and its height (grown to fit them
    // when it stretches).
    Laid LayBand(const ReportBand& band, double width) {
        Laid laid;
        laid.Height = band.Height;
        for (const ReportObject& o : band.Objects) {
            if (o.What != ReportObject::Text) {
                // Place pairs Texts with Objects by index, so lines and frames need an empty entry
                // too.
                laid.Texts.emplace_back();
                continue;
            }
            laid.Texts.push_back(Expand(o));
            if (!band.Stretch) continue;
            // A text cannot use more width than its band has left: in a cell of 92.5 mm, one at X
            // 80 with W 40 is measured at 12.5 mm.
            const double w = std::min(o.W, std::max(0.0, width - o.X));
            QFontMetricsF fm(FontOf(o), device_);
            const int flags = (o.Wrap ? Qt::TextWordWrap : 0);
            const QRectF need = fm.boundingRect(QRectF(0, 0, w * pxPerMm_, 1e6), flags, laid.Texts.back());
            // Half a millimetre is added as slack. A text at Y 2 that needs 12 mm makes the band
            // at least 2 + 12.5 = 14.5 mm high.
            laid.Height = std::max(laid.Height, o.Y + std::max(o.H, need.height() / pxPerMm_ + 0.5));
        }
        return laid;
    }

    void Place(const ReportBand& band, double x, double y, const Laid& laid) {
        for (size_t i = 0; i < band.Objects.size(); ++i)
            pages_.back().push_back({&band.Objects[i], x, y, laid.Height, laid.Texts[i]});
    }

    const ReportTemplate& t_;
    ReportSource& source_;
    QPaintDevice* device_;
    double pageWidth_, pageHeight_, footerTop_, contentWidth_, cellWidth_, pxPerMm_;
    double y_ = 0, bodyTop_ = 0, rowHeight_ = 0;
    int column_ = 0;
    int line_ = 0;
    std::vector<Page> pages_;
};

} // namespace

void SetupReportPrinter(const ReportTemplate& report, QPrinter& printer) {
    const auto size = *ReportPageSize(report.PageSize);
    printer.setPageSize(QPageSize(QSizeF(size.first, size.second), QPageSize::Millimeter,
                                  QString::fromStdString(report.PageSize), QPageSize::FuzzyMatch));
    printer.setPageOrientation(report.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // The layout adds the template's margins itself and measures from the paper's edge, so the
    // printer must add none. Full page mode comes first because Qt otherwise holds margins to the
    // printer's minimum.
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Returns the number of pages drawn, or 0 if the painter cannot start on the printer. The source
// has been walked to its end in either case.
int PrintReport(const ReportTemplate& report, ReportSource& source, QPrinter& printer) {
    Layout layout(report, source, &printer);
    const std::vector<Page> pages = layout.Run();
    QPainter painter;
    if (!painter.begin(&printer)) return 0;
    const double px = printer.logicalDpiY() / 25.4;
    const QString total = QString::number(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        // begin already opens the first page, so a new one is asked for only from the second on.
        if (p > 0) printer.newPage();
        for (const Placed& item : pages[p]) {
            const ReportObject& o = *item.Object;
            const QRectF r((item.X + o.X) * px, (item.Y + o.Y) * px, o.W * px, o.H * px);
            switch (o.What) {
            case ReportObject::Line:
                painter.setPen(QPen(Qt::black, 0.25 * px));
                painter.drawLine(QPointF((item.X + o.X) * px, (item.Y + o.Y) * px),
                                 QPointF((item.X + o.W) * px, (item.Y + o.H) * px));
                break;
            case ReportObject::Rect:
                painter.setPen(QPen(Qt::black, 0.25 * px));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(r);
                break;
            case ReportObject::Text: {
                QString text = item.Text;
                text.replace(QLatin1String(kPagesMark), total);
                QRectF box = r;
                // A stretched band gives its texts the room they need below their top.
                box.setHeight(std::max(r.height(), (item.Height - o.Y) * px));
                painter.setFont(layout.FontOf(o));
                painter.setPen(Qt::black);
                int flags = o.HAlign == ReportObject::Center  ? Qt::AlignHCenter
                            : o.HAlign == ReportObject::Right ? Qt::AlignRight
                                                              : Qt::AlignLeft;
                flags |= o.VerticalAlign == ReportObject::Middle   ? Qt::AlignVCenter
                         : o.VerticalAlign == ReportObject::Bottom ? Qt::AlignBottom
                                                                   : Qt::AlignTop;
                if (o.Wrap) flags |= Qt::TextWordWrap;
                // The clip keeps a long text inside its box; restoring the state lifts it again
                // for the frame and the objects that follow.
                painter.save();
                painter.setClipRect(box);
                painter.drawText(box, flags, text);
                painter.restore();
                if (o.Frame) {
                    painter.setPen(QPen(Qt::black, 0.25 * px));
                    painter.drawRect(r);
                }
                break;
            }
            }
        }
    }
    painter.end();
    return static_cast<int>(pages.size());
}

} // namespace vl
