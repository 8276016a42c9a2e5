#pragma once
// What the benchmarks of the main window share: the offscreen application, and a
// program folder in a temporary folder (the program's files, settings and data folders
// of its own, dd/mm/yyyy dates, no message boxes) with one saved book in "books".
#include "core/Categories.h"
#include "core/DateTime.h"
#include "core/ImageList.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/TempDir.h"  // tests/core
#include "core/gui/ErrorGuard.h"
#include "QtTestApp.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vl::bench {

struct ProgramHome {
    test::TempDir dir;
    std::string book;  // the saved book, "books/big.kxd"

    ProgramHome() {
        test::App();
        SetProgramFolder(dir.Path().string());
        ::setenv("XDG_CONFIG_HOME", (dir.Path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir.Path() / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
        for (const char* folder : {"files", "languages", "help"})
            std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / folder, dir.Path() / folder,
                                  std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(dir.Path() / "books");
        SetShortDateFormat("dd/mm/yyyy");
        SetMessageBoxHandler([](QWidget*, const QString&) {});
        book = (dir.Path() / "books" / "big.kxd").string();
    }
    // Saves b, with the default category icons, as the book.
    void SaveBook(TPhoneBook b) const {
        b.ILCategories = ReadImageListFile(ProgramPath(kDefaultImageListRelative));
        SaveCategoryFiles(book, b);
        SavePhoneBook(book, b);
    }
    TBookLoadOptions Options() const {
        TBookLoadOptions o;
        o.DefaultIconsFile = ProgramPath(kDefaultImageListRelative);
        return o;
    }
};

} // namespace vl::bench
