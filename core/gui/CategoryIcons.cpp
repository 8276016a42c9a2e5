/*
 * Turns category pictures into stored PNG bytes and those into Qt icons, and fills combo boxes
 * with them. LoadCategoryPicture makes the bytes from a file, CategoryIcon decodes one image of a
 * list, and CategoryIconList decodes the whole list so that its icons can serve several calls of
 * FillCategoryCombo.
 */
#include "core/gui/CategoryIcons.h"

#include "core/Errors.h"
#include "core/TextCodec.h"

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>

namespace vl {

QIcon CategoryIcon(const TImageList& list, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= list.Images.size()) return QIcon();
    const std::string& png = list.Images[static_cast<size_t>(index)];
    QPixmap pixmap;
    pixmap.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<uint>(png.size()), "PNG");
    return QIcon(pixmap);
}

std::optional<std::string> LoadCategoryPicture(const QString& fileName) {
    const QString kind = fileName.right(3).toUpper();
    // Two kinds of refusal: another ending gives no value, a picture that does not load throws.
    if (kind != "BMP" && kind != "ICO") return std::nullopt;
    QImage image;
    if (!image.load(fileName)) throw Exception("Cannot open file " + fileName.toStdString());
    if (image.size() != QSize(16, 16)) {
        // Fit the picture into 16x16 keeping its proportions, centred on a clear square.
        const QImage fitted = image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QImage square(16, 16, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so the margins must be cleared before drawing. A
        // 64x32 picture shrinks to 16x8 and is drawn at (0, 4).
        square.fill(Qt::transparent);
        QPainter painter(&square);
        painter.drawImage((16 - fitted.width()) / 2, (16 - fitted.height()) / 2, fitted);
        painter.end();
        image = square;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

QList<QIcon> CategoryIconList(const TImageList& images) {
    QList<QIcon> icons;
    for (int32_t i = 0; i < static_cast<int32_t>(images.Images.size()); ++i) icons.append(CategoryIcon(images, i));
    return icons;
}

void FillCategoryCombo(QComboBox* combo, const TPhoneBook& book, const QList<QIcon>& icons) {
    // Blocks the combo's signals until the function returns, so slots see neither the emptied list
    // nor the choice put back at the end.
    const QSignalBlocker blocker(combo);
    const int current = combo->currentIndex();
    combo->clear();
    for (int32_t k = 0; k < book.CategoryCount; ++k) {
        const auto at = static_cast<size_t>(k);
        // Lists shorter than CategoryCount are allowed for: the name is then empty and the icon
        // number is k itself.
        const std::string name = at < book.CategoryNames.size() ? book.CategoryNames[at] : std::string();
        const int32_t image = at < book.CategoryIcons.size() ? book.CategoryIcons[at] : k;
        combo->addItem(image >= 0 && image < icons.size() ? icons[image] : QIcon(),
                       QString::fromStdString(Win1252ToUtf8(name)));
    }
    // The old index is kept if it still exists: index 5 with 4 items left falls back to 0, and an
    // empty combo gets -1.
    combo->setCurrentIndex(current >= 0 && current < combo->count() ? current : (combo->count() ? 0 : -1));
}

void FillCategoryCombo(QComboBox* combo, const TPhoneBook& book) {
    FillCategoryCombo(combo, book, CategoryIconList(book.ILCategories));
}

} // namespace vl
