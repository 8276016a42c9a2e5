/*
 * Paints the splash, about and window pictures and picks or paints the toolbar ones. The two large
 * pictures share one card painter and then add their text with the same QPainter, so they start
 * from the pen, brush and render hints it leaves behind. Their coordinates are written for a
 * picture 400 wide and multiplied by a scale. The painted icons are instead drawn afresh at each
 * pixel size. All of it needs a running QApplication, for the pixmaps as well as for the font and
 * style.
 */
#include "core/gui/ShellPictures.h"

#include <QApplication>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace vl {

namespace {

// A rounded card with a little address-book motif, used by the splash and about pictures.
void PaintCard(QPainter& p, const QRectF& r, qreal scale) {
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(r.topLeft(), r.bottomRight());
    back.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
    back.setColorAt(1, QColor(0x2e, 0x86, 0xab));
    // The callers pass the whole picture as r and don't fill their pixmaps first, so this opaque
    // fill is what covers the undefined pixels.
    p.fillRect(r, back);

    // Book.
    const QRectF book(r.left() + 40 * scale, r.top() + 60 * scale, 110 * scale, 140 * scale);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf4, 0xa2, 0x59));
    p.drawRoundedRect(book, 8 * scale, 8 * scale);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRoundedRect(book.adjusted(14 * scale, 10 * scale, -8 * scale, -10 * scale), 4 * scale, 4 * scale);
    p.setBrush(QColor(0x1f, 0x4e, 0x79));
    // The page runs from 14 to 102 across a cover 110 wide, so its middle is 58: the cover's
    // centre, 55, plus 3. The head and shoulders both use that offset.
    p.drawEllipse(QPointF(book.center().x() + 3 * scale, book.top() + 50 * scale), 16 * scale, 16 * scale);
    QPainterPath shoulders;
    const QPointF c(book.center().x() + 3 * scale, book.top() + 100 * scale);
    shoulders.addEllipse(QRectF(c.x() - 28 * scale, c.y() - 18 * scale, 56 * scale, 40 * scale));
    p.drawPath(shoulders.intersected([&] {
        QPainterPath clip;
        clip.addRect(book.adjusted(14 * scale, 10 * scale, -8 * scale, -10 * scale));
        return clip;
    }()));
    p.setBrush(QColor(0x8a, 0x4b, 0x14));
    // Five marks down the spine, 18, 43, 68, 93 and 118 below the cover's top. They reach from 4
    // to 12 across, just short of the page that starts at 14.
    for (int i = 0; i < 5; ++i)
        p.drawRect(QRectF(book.left() + 4 * scale, book.top() + (18 + 25 * i) * scale, 8 * scale, 5 * scale));
}

} // namespace

QPixmap SplashPicture(QSize size) {
    QPixmap pm(size);
    QPainter p(&pm);
    // Only the width sets the scale. At 400 wide the lowest text box ends at 280, so a picture
    // much flatter than that loses its last line.
    const qreal scale = size.width() / 400.0;
    PaintCard(p, QRectF(QPointF(0, 0), QSizeF(size)), scale);
    // PaintCard leaves the painter without a pen, and text drawn so would not show.
    p.setPen(Qt::white);
    QFont title = QApplication::font();
    title.setPixelSize(int(30 * scale));
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRectF(172 * scale, 80 * scale, 222 * scale, 50 * scale), Qt::AlignLeft | Qt::AlignVCenter, "Kestrowind");
    QFont sub = QApplication::font();
    sub.setPixelSize(int(14 * scale));
    p.setFont(sub);
    p.drawText(QRectF(172 * scale, 130 * scale, 220 * scale, 60 * scale), Qt::AlignLeft | Qt::TextWordWrap,
               "Contacts, phone, e-mail and fax");
    p.setPen(QColor(255, 255, 255, 170));
    p.drawText(QRectF(172 * scale, 250 * scale, 220 * scale, 30 * scale), Qt::AlignLeft | Qt::AlignVCenter,
               "Starting...");
    p.setPen(QColor(255, 255, 255, 90));
    // The card's last brush is still set and would fill this frame over the whole finished
    // picture.
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the one-pixel line on the outermost pixels; on whole
    // coordinates antialiasing would spread it over two and cut off the outer half.
    p.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
    return pm;
}

QPixmap AboutPicture(QSize size) {
    QPixmap pm(size);
    QPainter p(&pm);
    const qreal scale = size.width() / 400.0;
    PaintCard(p, QRectF(QPointF(0, 0), QSizeF(size)), scale);
    p.setPen(Qt::white);
    QFont f = QApplication::font();
    f.setPixelSize(int(15 * scale));
    p.setFont(f);
    // The box is 210 wide at full scale and the text wraps in it. At a width of 200 the scale is
    // 0.5 and the font 7 pixels, as int() drops the half.
    p.drawText(QRectF(175 * scale, 70 * scale, 210 * scale, 180 * scale), Qt::AlignLeft | Qt::TextWordWrap,
               "A contact manager with telephony, e-mail and fax.\n\nPhone books, categories, mailing and faxing "
               "lists, birthdays and more.");
    return pm;
}

QIcon ProgramIcon() {
    // Painted once, at the first call; later calls return the same shared icon.
    static QIcon icon = [] {
        QIcon result;
        for (int s : {16, 24, 32, 48, 64}) {
            QPixmap pm(s, s);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            // The shapes are laid out on a 64 by 64 grid. At 16 pixels k is 0.25, which makes the
            // cover 12 by 14 pixels.
            const qreal k = s / 64.0;
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xf4, 0xa2, 0x59));
            p.drawRoundedRect(QRectF(8 * k, 4 * k, 48 * k, 56 * k), 6 * k, 6 * k);
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(16 * k, 8 * k, 36 * k, 48 * k), 3 * k, 3 * k);
            p.setBrush(QColor(0x1f, 0x4e, 0x79));
            p.drawEllipse(QPointF(34 * k, 24 * k), 8 * k, 8 * k);
            p.drawRoundedRect(QRectF(21 * k, 35 * k, 26 * k, 14 * k), 7 * k, 7 * k);
            result.addPixmap(pm);
        }
        return result;
    }();
    return icon;
}

QIcon CommandIcon(const QString& buttonName) {
    static const QHash<QString, QStyle::StandardPixmap> standard = {
        {"TBNew", QStyle::SP_FileIcon},
        {"TBOpen", QStyle::SP_DialogOpenButton},
        {"TBSave", QStyle::SP_DialogSaveButton},
        {"TBSaveAs", QStyle::SP_DriveFDIcon},
        {"TBDelete", QStyle::SP_TrashIcon},
        {"TBDuplicate", QStyle::SP_FileDialogNewFolder},
        {"TBUndo", QStyle::SP_ArrowBack},
        {"TBPref", QStyle::SP_FileDialogDetailedView},
        {"TBImport", QStyle::SP_ArrowDown},
        {"TBExport", QStyle::SP_ArrowUp},
        {"TBPreview", QStyle::SP_FileDialogContentsView},
        {"TBSetup", QStyle::SP_ComputerIcon},
        {"TBFind", QStyle::SP_FileDialogContentsView},
        {"TBCopy", QStyle::SP_FileLinkIcon},
        {"TBWeb", QStyle::SP_DriveNetIcon},
        {"TBWrite", QStyle::SP_FileDialogListView},
        {"TBHistory", QStyle::SP_FileDialogListView},
        {"TBProperties", QStyle::SP_FileDialogInfoView},
        {"TBSupport", QStyle::SP_DriveNetIcon},
        {"TBAbout", QStyle::SP_MessageBoxInformation},
        {"TBHelp", QStyle::SP_DialogHelpButton},
        {"TBExit", QStyle::SP_DialogCloseButton},
        {"TBLock", QStyle::SP_DialogNoButton},
        {"TBUnlock", QStyle::SP_DialogYesButton},
        {"TBEncrypt", QStyle::SP_VistaShield},
        {"TBDecrypt", QStyle::SP_VistaShield},
    };
    // A few commands have no fitting standard picture: a small glyph is drawn.
    static const QHash<QString, QString> glyphs = {
        {"TBAdd", "+"}, {"TBMail", "@"}, {"TBDial", "#"},
    };
    // No name stands in both tables, so the order of the two lookups doesn't matter. Names must
    // match exactly, case included.
    if (const auto g = glyphs.find(buttonName); g != glyphs.end()) {
        QIcon icon;
        for (int s : {16, 24, 32}) {
            QPixmap pm(s, s);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x2e, 0x86, 0xab));
            p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
            p.setPen(Qt::white);
            QFont f = QApplication::font();
            f.setBold(true);
            // About 0.7 of the icon's side, cut to whole pixels: 11, 16 and 22 for the three
            // sizes.
            f.setPixelSize(int(s * 0.7));
            p.setFont(f);
            p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, *g);
            icon.addPixmap(pm);
        }
        return icon;
    }
    // The style is asked at each call, so an icon fetched after a change of style comes from the
    // new one, while those already handed out stay as they were.
    if (const auto s = standard.find(buttonName); s != standard.end())
        return QApplication::style()->standardIcon(*s);
    // An unknown name gives a null icon, not an error.
    return {};
}

} // namespace vl
