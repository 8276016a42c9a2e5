#pragma once
// The file side of New, Open, Save and Save As: names, carrying a book's
// companion files to a new name, and the backup copy.
#include <string>
#include <vector>

namespace vl {

// A Save As name: ".kxd" is added when the name has no extension.
std::string WithBookExtension(const std::string& name);

// Copies the files of the book oldBook to the book newBook: every file of oldBook's
// folder whose name less its last four characters is oldBook's (the book file and its
// four-character companions: ".cat", ".til", ".mlt", ".flf", ".sdm", ".fax", ".log",
// ".rsd", ".bak") goes to newBook with its own ending; when the folders differ, every
// ".fxi" fax image of the old folder goes into the new folder under its own name.
// Nothing is copied when the two names are equal. Returns one message per file that
// could not be copied; the caller reports them and goes on.
std::vector<std::string> CarryBookFiles(const std::string& oldBook, const std::string& newBook);

// Before a book is saved over an existing file: with backupOnSave, the file is copied
// to its ".bak" companion (an older ".bak" is replaced). Throws EInOutError.
void BackupBookFile(const std::string& bookFile, bool backupOnSave);

// Copies a file atomically; throws EInOutError.
void CopyFileAtomically(const std::string& source, const std::string& target);

} // namespace vl
