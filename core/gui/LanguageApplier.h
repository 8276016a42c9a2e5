#pragma once
// Translates a window from the current language file. Controls are found by
// their object names, so a window only has to carry the names its form key's
// rows use (see FormTranslations in core/Language.h) to be translated.
//
// How a row reaches a control:
//   Caption       QAbstractButton/QLabel: text; QGroupBox: title; QAction: text;
//                 QMenu: title; a page of a QTabWidget/QToolBox: its tab text;
//                 QToolBar/QDockWidget and other widgets: window title.
//   Hint          tool tip (QAction and QWidget).
//   WindowCaption the window's title.
//   Column        QTreeWidget header item / QTableWidget horizontal header item /
//                 any item view's model header data; entries past the last column
//                 are skipped.
//   Item          QComboBox item, QListWidget item, or the Index-th QRadioButton of
//                 a group box (creation order); never past the last one.
//   TreeItem      QTreeWidget item counted over the whole tree, column 0.
//   Category      QComboBox item, only while the book has no category file.
//   RecentFileMax QSpinBox value.
#include <QString>
#include <string>
#include <vector>

#include "core/Language.h"

class QWidget;

namespace vl {

struct LanguageApplyOptions {
    // "main": the default category names are given to ICBChoise/ICBCat only when
    // this book has no category file of its own (or no book is open).
    std::string PhoneBookFileName{};
    // "preferences": the value JvSpinEdit1 takes; negative leaves it.
    int RecentFileMax = -1;
    // Tables to fill; the program's Texts() when null.
    TextTables* Tables = nullptr;
};

struct LanguageApplyResult {
    bool FileFound = false;      // false: message 10 was shown, nothing changed
    bool FormMatched = false;    // a block of the form key ran
    // Rows whose object the window does not have (a window built without it).
    std::vector<std::string> MissingObjects;
};

// Applies languages/<language>.lang to `window` for `formKey`. A missing file
// shows message 10 and changes nothing.
LanguageApplyResult ApplyLanguage(QWidget* window, const std::string& language, const std::string& formKey,
                                  const LanguageApplyOptions& options = {});

// The same with a language file named directly.
LanguageApplyResult ApplyLanguageFile(QWidget* window, const std::string& languageFileName,
                                      const std::string& formKey, const LanguageApplyOptions& options = {});

// Language messages (message 10 and the like) are shown in a modal message box
// over `parent` from now on. Until then they go to standard error.
void InstallLanguageMessageBoxes(QWidget* parent = nullptr);

// Windows-1252 bytes of the model to a QString and back (nothing when the text
// holds a character the code page has not).
QString Win1252ToQString(const std::string& text);

// A program text in the interface language (core/Language.h UiText) for a window,
// "%1" to "%9" replaced by the values given.
QString UiQText(ProgramText id, std::initializer_list<QString> values = {});

} // namespace vl
