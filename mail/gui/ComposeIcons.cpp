/*
 * Paints a button picture at run time from lines, curves and letters and returns it as an icon.
 * ComposeIcon opens one painter on a transparent pixmap, sets a shared ink pen, then runs the
 * drawing of the chosen glyph, with Lines and Letter doing the strokes and characters that several
 * glyphs share. Nearly all positions are fractions of the edge length, so one set of numbers
 * serves different sizes. Pen, brush and font carry over from step to step, so the order of
 * drawing decides both the colours and what covers what.
 */
#include "mail/gui/ComposeIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace vl {

namespace {

// Each span is a start and end as fractions of w, while top and step are in drawing units. With w
// 20, top 5 and step 3.4, a second span of 0.15 to 0.6 runs from x 3 to x 12 at y 8.4.
void Lines(QPainter& p, const QList<QPair<double, double>>& spans, double top, double step, double w) {
    double y = top;
    for (const auto& s : spans) {
        p.drawLine(QPointF(s.first * w, y), QPointF(s.second * w, y));
        y += step;
    }
}

void Letter(QPainter& p, const QRectF& r, const QString& text, bool bold, bool italic, bool underline,
            double scale = 0.72) {
    QFont f("DejaVu Sans");
    // The font is sized from the box: a height of 20 at scale 0.72 gives int(14.4), so 14 pixels.
    f.setPixelSize(int(r.height() * scale));
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, text);
}

} // namespace

QIcon ComposeIcon(TComposeGlyph glyph, int size, const QColor& colour) {
    const qreal dpr = 2.0;
    QPixmap pixmap(int(size * dpr), int(size * dpr));
    // The pixmap holds twice the pixels per edge, 40 for a size of 20, for sharp display on dense
    // screens. Setting the ratio before the painter opens lets the drawing below still count from
    // 0 to 20.
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so it must be cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const QColor ink(0x2B, 0x3A, 0x4A);
    const QColor accent(0x2F, 0x6F, 0xC6);
    // The stroke grows with the size but stays at least 1.2 wide: 16 / 14 is about 1.14 and
    // becomes 1.2, 28 / 14 gives 2.
    QPen pen(ink, std::max(1.2, s / 14.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QRectF box(0, 0, s, s);
    const double m = s * 0.16;  // margin
    const double w = s;
    // There is no default case: a glyph added to the enum without a drawing here comes out fully
    // transparent.
    switch (glyph) {
    case TComposeGlyph::Send: {
        QPainterPath plane;
        plane.moveTo(m * 0.6, s * 0.45);
        plane.lineTo(s - m * 0.6, m);
        plane.lineTo(s * 0.62, s - m * 0.6);
        plane.lineTo(s * 0.48, s * 0.55);
        plane.closeSubpath();
        p.setBrush(QColor(0xDD, 0xE8, 0xF8));
        p.setPen(QPen(accent, pen.widthF(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(plane);
        p.drawLine(QPointF(s * 0.48, s * 0.55), QPointF(s - m * 0.6, m));
        break;
    }
    case TComposeGlyph::Attach: {
        QPainterPath clip;
        clip.moveTo(s * 0.62, s * 0.30);
        clip.lineTo(s * 0.62, s * 0.70);
        // A negative sweep turns clockwise. This arc starts where the line ended, at 0.62, 0.70,
        // and passes below to 0.34, 0.70; with a rectangle that doesn't fit, arcTo would add a
        // joining line.
        clip.arcTo(QRectF(s * 0.34, s * 0.56, s * 0.28, s * 0.28), 0, -180);
        clip.lineTo(s * 0.34, s * 0.22);
        clip.arcTo(QRectF(s * 0.34, s * 0.08, s * 0.40, s * 0.28), 180, -180);
        clip.lineTo(s * 0.74, s * 0.74);
        p.drawPath(clip);
        break;
    }
    case TComposeGlyph::Undo:
    case TComposeGlyph::Redo: {
        p.save();
        // Redo is Undo mirrored: x becomes s - x, so the arrow tip at 0.14 lands at 0.86.
        if (glyph == TComposeGlyph::Redo) {
            p.translate(s, 0);
            p.scale(-1, 1);
        }
        QPainterPath arrow;
        arrow.moveTo(s * 0.25, s * 0.42);
        arrow.cubicTo(s * 0.45, s * 0.22, s * 0.85, s * 0.30, s * 0.80, s * 0.72);
        p.drawPath(arrow);
        QPainterPath head;
        head.moveTo(s * 0.14, s * 0.28);
        head.lineTo(s * 0.34, s * 0.56);
        head.lineTo(s * 0.40, s * 0.30);
        head.closeSubpath();
        p.setBrush(ink);
        p.drawPath(head);
        p.restore();
        break;
    }
    case TComposeGlyph::Cut:
        p.drawEllipse(QRectF(s * 0.14, s * 0.62, s * 0.24, s * 0.24));
        p.drawEllipse(QRectF(s * 0.62, s * 0.62, s * 0.24, s * 0.24));
        p.drawLine(QPointF(s * 0.33, s * 0.64), QPointF(s * 0.70, s * 0.12));
        p.drawLine(QPointF(s * 0.67, s * 0.64), QPointF(s * 0.30, s * 0.12));
        break;
    case TComposeGlyph::Copy:
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(s * 0.16, s * 0.12, s * 0.46, s * 0.56), 2, 2);
        p.drawRoundedRect(QRectF(s * 0.38, s * 0.32, s * 0.46, s * 0.56), 2, 2);
        Lines(p, {{0.46, 0.76}, {0.46, 0.76}, {0.46, 0.66}}, s * 0.48, s * 0.12, w);
        break;
    case TComposeGlyph::Paste:
        p.setBrush(QColor(0xE8, 0xD9, 0xB8));
        p.drawRoundedRect(QRectF(s * 0.18, s * 0.16, s * 0.56, s * 0.70), 2, 2);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(s * 0.34, s * 0.08, s * 0.24, s * 0.14), 1.5, 1.5);
        p.drawRect(QRectF(s * 0.42, s * 0.40, s * 0.44, s * 0.50));
        break;
    case TComposeGlyph::Scan:
        p.setBrush(QColor(0xDD, 0xE3, 0xEA));
        p.drawRoundedRect(QRectF(s * 0.10, s * 0.42, s * 0.80, s * 0.34), 3, 3);
        p.setPen(QPen(accent, pen.widthF() * 1.4));
        p.drawLine(QPointF(s * 0.18, s * 0.56), QPointF(s * 0.82, s * 0.56));
        // Back to the ink pen, or the sheet would get the wide accent outline. Its lower edge,
        // 0.14 + 0.28, meets the top of the body at 0.42.
        p.setPen(pen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.26, s * 0.14, s * 0.48, s * 0.28));
        break;
    case TComposeGlyph::Bold: Letter(p, box, "B", true, false, false); break;
    case TComposeGlyph::Italic: Letter(p, box, "I", false, true, false); break;
    case TComposeGlyph::Underline: Letter(p, box, "U", false, false, true); break;
    case TComposeGlyph::AlignLeft: Lines(p, {{0.15, 0.85}, {0.15, 0.6}, {0.15, 0.85}, {0.15, 0.55}}, s * 0.25, s * 0.17, w); break;
    case TComposeGlyph::AlignCenter: Lines(p, {{0.15, 0.85}, {0.28, 0.72}, {0.15, 0.85}, {0.3, 0.7}}, s * 0.25, s * 0.17, w); break;
    case TComposeGlyph::AlignRight: Lines(p, {{0.15, 0.85}, {0.4, 0.85}, {0.15, 0.85}, {0.45, 0.85}}, s * 0.25, s * 0.17, w); break;
    case TComposeGlyph::Justify: Lines(p, {{0.15, 0.85}, {0.15, 0.85}, {0.15, 0.85}, {0.15, 0.85}}, s * 0.25, s * 0.17, w); break;
    case TComposeGlyph::Outdent:
    case TComposeGlyph::Indent: {
        // The two middle lines start at 0.45 to leave room for the triangle, whose tip height of
        // 0.49 lies halfway between them at 0.40 and 0.58.
        Lines(p, {{0.15, 0.85}, {0.45, 0.85}, {0.45, 0.85}, {0.15, 0.85}}, s * 0.22, s * 0.18, w);
        QPainterPath tri;
        if (glyph == TComposeGlyph::Indent) {
            tri.moveTo(s * 0.15, s * 0.34);
            tri.lineTo(s * 0.33, s * 0.49);
            tri.lineTo(s * 0.15, s * 0.64);
        } else {
            tri.moveTo(s * 0.33, s * 0.34);
            tri.lineTo(s * 0.15, s * 0.49);
            tri.lineTo(s * 0.33, s * 0.64);
        }
        tri.closeSubpath();
        p.setBrush(accent);
        p.setPen(Qt::NoPen);
        p.drawPath(tri);
        break;
    }
    case TComposeGlyph::NumberedList: {
        Lines(p, {{0.42, 0.86}, {0.42, 0.86}, {0.42, 0.86}}, s * 0.27, s * 0.23, w);
        QFont f("DejaVu Sans");
        f.setPixelSize(int(s * 0.24));
        f.setBold(true);
        p.setFont(f);
        // Row i has its middle at 0.15 + 0.12 + 0.23 * i, which is the height of line i, so digit
        // and line stay level.
        for (int i = 0; i < 3; ++i)
            p.drawText(QRectF(s * 0.06, s * (0.15 + 0.23 * i), s * 0.3, s * 0.24), Qt::AlignCenter, QString::number(i + 1));
        break;
    }
    case TComposeGlyph::BulletedList:
        Lines(p, {{0.42, 0.86}, {0.42, 0.86}, {0.42, 0.86}}, s * 0.27, s * 0.23, w);
        p.setBrush(ink);
        for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(s * 0.22, s * (0.27 + 0.23 * i)), s * 0.06, s * 0.06);
        break;
    case TComposeGlyph::Link:
        p.setPen(QPen(accent, pen.widthF() * 1.3));
        p.save();
        // With the origin in the centre, both links turn together. They reach from -0.42 to 0.04
        // and from -0.04 to 0.42, so they overlap by 0.08.
        p.translate(s / 2, s / 2);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-s * 0.42, -s * 0.13, s * 0.46, s * 0.26), s * 0.13, s * 0.13);
        p.drawRoundedRect(QRectF(-s * 0.04, -s * 0.13, s * 0.46, s * 0.26), s * 0.13, s * 0.13);
        p.restore();
        break;
    case TComposeGlyph::Image: {
        p.setBrush(QColor(0xE6, 0xF0, 0xFA));
        p.drawRoundedRect(QRectF(s * 0.10, s * 0.18, s * 0.80, s * 0.64), 2, 2);
        QPainterPath hills;
        hills.moveTo(s * 0.14, s * 0.78);
        hills.lineTo(s * 0.40, s * 0.46);
        hills.lineTo(s * 0.56, s * 0.64);
        hills.lineTo(s * 0.68, s * 0.54);
        hills.lineTo(s * 0.86, s * 0.78);
        hills.closeSubpath();
        p.setBrush(QColor(0x4C, 0x9A, 0x5B));
        p.setPen(Qt::NoPen);
        p.drawPath(hills);
        p.setBrush(QColor(0xF2, 0xB7, 0x2C));
        p.drawEllipse(QPointF(s * 0.70, s * 0.34), s * 0.07, s * 0.07);
        break;
    }
    case TComposeGlyph::Line:
        p.setPen(QPen(ink, pen.widthF() * 1.6));
        p.drawLine(QPointF(s * 0.12, s * 0.5), QPointF(s * 0.88, s * 0.5));
        p.setPen(QPen(QColor(0x9A, 0xA6, 0xB2), pen.widthF()));
        Lines(p, {{0.25, 0.75}}, s * 0.28, 0, w);
        Lines(p, {{0.25, 0.75}}, s * 0.72, 0, w);
        break;
    case TComposeGlyph::Bigger:
    case TComposeGlyph::Smaller: {
        // At size 20 the box is 18 high, so the letter is 14 pixels for Bigger and 10 for Smaller.
        Letter(p, QRectF(0, s * 0.05, s * 0.7, s * 0.9), "A", false, false, false,
               glyph == TComposeGlyph::Bigger ? 0.78 : 0.58);
        p.setPen(QPen(accent, pen.widthF() * 1.2));
        p.drawLine(QPointF(s * 0.66, s * 0.30), QPointF(s * 0.92, s * 0.30));
        if (glyph == TComposeGlyph::Bigger) p.drawLine(QPointF(s * 0.79, s * 0.17), QPointF(s * 0.79, s * 0.43));
        break;
    }
    case TComposeGlyph::TextColor:
    case TComposeGlyph::BackColor: {
        if (glyph == TComposeGlyph::TextColor) {
            Letter(p, QRectF(0, 0, s, s * 0.8), "A", true, false, false, 0.8);
        } else {
            p.setBrush(Qt::white);
            // The tilt must be undone before the strip is drawn, or the strip would turn with it.
            p.save();
            p.translate(s * 0.48, s * 0.36);
            p.rotate(-35);
            p.drawRoundedRect(QRectF(-s * 0.22, -s * 0.18, s * 0.44, s * 0.36), 2, 2);
            p.restore();
        }
        // The strip at the bottom shows the colour the button applies.
        const QRectF strip(s * 0.08, s - 4.0 - s * 0.04, s * 0.84, 4.0);
        if (colour.isValid()) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRect(strip);
        } else {
            const QPalette pal = QApplication::palette();
            p.setPen(pal.color(QPalette::Dark));
            p.setBrush(pal.color(QPalette::Button));
            // The one-unit pen spreads half a unit to each side of the edge, so the frame is
            // pulled in by 0.5 to stay inside the strip.
            p.drawRect(strip.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        break;
    }
    }
    // Painting has to end before the pixmap is handed on.
    p.end();
    return QIcon(pixmap);
}

} // namespace vl
