#pragma once
// Category icons between the book's PNG bytes and Qt pictures.
#include "core/PhoneBook.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <optional>
#include <string>

class QComboBox;

namespace vl {

QIcon CategoryIcon(const TImageList& list, int32_t index);

// Every icon of the book's image list, by image index.
QList<QIcon> CategoryIconList(const TImageList& images);

// Reads a picture file (".bmp" or ".ico", any letter case) and returns it as 16x16 PNG
// bytes; nothing for another ending; throws Exception when the file cannot be read.
std::optional<std::string> LoadCategoryPicture(const QString& fileName);

// Fills a category combo (ICBChoise, ICBCat, ICBChangeCat): item k is category k with
// its name and icon (CategoryIcons[k] picks one of icons). The chosen item stays when
// it still exists, else item 0 is chosen; no change signal is sent.
void FillCategoryCombo(QComboBox* combo, const TPhoneBook& book, const QList<QIcon>& icons);
// The same with the icons of the book's own image list.
void FillCategoryCombo(QComboBox* combo, const TPhoneBook& book);

} // namespace vl
