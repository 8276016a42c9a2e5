/*
 * Names a saved book, copies its companion files to a new name and makes the backup copy.
 * CarryBookFiles and BackupBookFile both copy through CopyFileAtomically; the first collects
 * failures as messages and goes on, the second lets the exception reach its caller.
 */
#include "core/BookFileCommands.h"

#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/Language.h"
#include "core/PhoneBook.h"

#include <filesystem>

namespace vl {
namespace fs = std::filesystem;

std::string WithBookExtension(const std::string& name) {
    // The extension is looked for in the last path component alone: "a.b/book" becomes
    // "a.b/book.kxd", while "book.old" stays.
    return fs::path(name).has_extension() ? name : name + ".kxd";
}

void CopyFileAtomically(const std::string& source, const std::string& target) {
    // The source is read whole into memory before the write starts, so a read that throws leaves
    // the target as it was.
    WriteFileAtomically(target, ReadWholeFile(source));
}

std::vector<std::string> CarryBookFiles(const std::string& oldBook, const std::string& newBook) {
    std::vector<std::string> failures;
    if (oldBook.empty() || oldBook == newBook) return failures;
    const fs::path oldPath(oldBook);
    const fs::path oldFolder = oldPath.parent_path();
    const std::string oldName = oldPath.filename().string();
    const std::string oldStem = oldName.size() >= 4 ? oldName.substr(0, oldName.size() - 4) : std::string();
    const bool otherFolder = oldFolder != fs::path(newBook).parent_path();

    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(oldFolder.empty() ? fs::path(".") : oldFolder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string name = entry.path().filename().string();
        std::string target;
        // For the book "old.kxd" the stem is "old", so "old.cat" matches and keeps ".cat" under
        // the new name.
        if (name.size() >= 4 && name.substr(0, name.size() - 4) == oldStem)
            target = CompanionFileName(newBook, name.substr(name.size() - 4));
        else if (otherFolder && entry.path().extension() == ".fxi")
            target = (fs::path(newBook).parent_path() / name).string();
        else
            continue;
        try {
            CopyFileAtomically(entry.path().string(), target);
        } catch (const Exception& e) {
            failures.push_back(entry.path().string() + ": " + e.what());
        }
    }
    if (ec) failures.push_back(oldFolder.string() + ": " + FileErrorText(ec.value()));
    return failures;
}

void BackupBookFile(const std::string& bookFile, bool backupOnSave) {
    if (!backupOnSave || !FileExists(bookFile)) return;
    CopyFileAtomically(bookFile, CompanionFileName(bookFile, ".bak"));
}

} // namespace vl
