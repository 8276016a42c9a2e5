#pragma once
// Category icons between the book's PNG bytes and Qt pictures.
#include "core/PhoneBook.h"

#include <QIcon>
#include <QString>

#include <optional>
#include <string>

class QComboBox;

namespace vl {

QIcon CategoryIcon(const TImageList& list, int32_t index);

// Reads a picture file (".bmp" or ".ico", any letter case) and returns it as 16x16 PNG
// bytes; nothing for another ending; throws Exception when the file cannot be read.
std::optional<std::string> LoadCategoryPicture(const QString& fileName);

// Fills a combo box with the book's categories: item k is category k.
void FillCategoryCombo(QComboBox* combo, const TPhoneBook& book);

} // namespace vl
