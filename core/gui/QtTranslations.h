#pragma once
// Qt's own texts (its file, print and printer set-up dialogs, its standard
// buttons, the editors' context menus) in the interface language.
#include <QStringList>

#include <string>

namespace vl {

// Installs Qt's translations for `language` (a language file's name, such as
// "French") in place of those of the language before. A language Qt has no
// translations for, English among them, leaves Qt's texts in English. Returns
// whether a translation was found.
bool LoadQtTranslations(const std::string& language);

// The folders searched for Qt's translation files, in order.
QStringList QtTranslationFolders();

} // namespace vl
