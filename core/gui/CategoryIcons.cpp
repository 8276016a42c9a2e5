#include "core/gui/CategoryIcons.h"

#include "core/Errors.h"
#include "core/TextCodec.h"

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QPixmap>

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
    if (kind != "BMP" && kind != "ICO") return std::nullopt;
    QImage image;
    if (!image.load(fileName)) throw Exception("Cannot open file " + fileName.toStdString());
    if (image.size() != QSize(16, 16))
        image = image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

void FillCategoryCombo(QComboBox* combo, const TPhoneBook& book) {
    combo->clear();
    for (int32_t k = 0; k < book.CategoryCount; ++k) {
        const std::string name = static_cast<size_t>(k) < book.CategoryNames.size() ? book.CategoryNames[static_cast<size_t>(k)] : std::string();
        const int32_t icon = static_cast<size_t>(k) < book.CategoryIcons.size() ? book.CategoryIcons[static_cast<size_t>(k)] : k;
        combo->addItem(CategoryIcon(book.ILCategories, icon), QString::fromStdString(Win1252ToUtf8(name)));
    }
}

} // namespace vl
