#pragma once
// Opening phone books (".kxd") with the program from the desktop: a MIME type
// for the extension, a desktop entry that runs the program on the file, and the
// entry made the type's default, all for the current user in the XDG folders
// ($XDG_DATA_HOME, $XDG_CONFIG_HOME, or their usual defaults).
#include <string>

namespace vl {

inline constexpr const char* kPhoneBookMimeType = "application/x-vellichorum-phonebook";
inline constexpr const char* kDesktopEntryName = "vellichorum.desktop";

struct FileAssociationFiles {
    std::string MimePackage;   // <data>/mime/packages/vellichorum.xml
    std::string DesktopEntry;  // <data>/applications/vellichorum.desktop
    std::string MimeApps;      // <config>/mimeapps.list
};

// The files the association writes, from the XDG folders of this moment.
FileAssociationFiles FileAssociationPaths();

// One argument of a desktop entry's Exec key, quoted: the path in double quotes
// with '"', '`', '$' and '\' escaped, '%' doubled, then the backslashes of the
// result doubled once more because the key is itself an escaped string.
std::string DesktopExecArgument(const std::string& path);

// mimeApps (the text of a mimeapps.list) with mimeType's default application set
// to desktopEntry in [Default Applications]; every other line is kept.
std::string WithDefaultApplication(const std::string& mimeApps, const std::string& mimeType,
                                   const std::string& desktopEntry);

// Writes the three files for programPath (UTF-8 path of the executable).
// Other entries of mimeapps.list are kept. Throws EInOutError when a file
// cannot be written, EConvertError when the path holds a line break.
FileAssociationFiles AssociatePhoneBookFiles(const std::string& programPath);

// Asks the desktop's tools (when installed) to re-read the MIME types and
// desktop entries of the user's data folder; failures are ignored.
void RefreshDesktopDatabases();

} // namespace vl
