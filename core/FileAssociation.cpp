/*
 * Registers the program as the per-user default for its phone book files by writing three files: a
 * MIME type definition, a desktop entry and the user's list of default applications. The paths
 * come from one function, and pure text helpers build the quoted command and the edited list, so
 * only the association step and its folder helper touch the disk. The desktop databases are
 * refreshed separately, which is of use only once the files are written.
 */
#include "core/FileAssociation.h"

#include "core/Errors.h"
#include "core/FileIO.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace vl {

namespace {

// Falls back to the usual folders under the home directory when Qt names no writable location, so
// the result is never a bare relative path such as "mimeapps.list".
std::string Folder(QStandardPaths::StandardLocation location, const char* sub)
{
    QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        base = QDir::homePath() + (location == QStandardPaths::GenericConfigLocation
                                       ? QStringLiteral("/.config") : QStringLiteral("/.local/share"));
    return (QDir(base).filePath(QString::fromLatin1(sub))).toStdString();
}

void MakeFolderFor(const std::string& file)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    // The error code is tested, not the return value: create_directories also returns false when
    // the folder already exists, which is no failure.
    if (ec)
        throw EInOutError::FromErrno(ec.value());
}

} // namespace

// Works on text alone: splits it into lines, replaces or adds one entry, and joins them again.
// Lines of other sections and other types keep their content and order, but every line comes back
// ending in "\n", the last one too.
std::string WithDefaultApplication(const std::string& mimeApps, const std::string& mimeType,
                                   const std::string& desktopEntry)
{
    static const std::string kSection = "[Default Applications]";
    const std::string entry = mimeType + "=" + desktopEntry;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < mimeApps.size()) {
        size_t end = mimeApps.find('\n', start);
        if (end == std::string::npos)
            end = mimeApps.size();
        std::string line = mimeApps.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        // Steps past the line break, so "a\n" gives one line, not a second empty one; a last line
        // without a break ends the loop as well.
        start = end + 1;
    }
    auto header = std::find(lines.begin(), lines.end(), kSection);
    if (header == lines.end()) {
        if (!lines.empty() && !lines.back().empty())
            lines.push_back("");
        lines.push_back(kSection);
        lines.push_back(entry);
    } else {
        auto it = header + 1;
        bool replaced = false;
        // Stops at the next section's header, since the same type may also be listed under another
        // section, where its line means something else.
        for (; it != lines.end() && !(it->size() > 0 && it->front() == '['); ++it) {
            // The "=" is part of the comparison, so a longer type name that merely begins with
            // this one is not taken for it.
            if (it->compare(0, mimeType.size() + 1, mimeType + "=") == 0) {
                *it = entry;
                replaced = true;
                break;
            }
        }
        // A new entry goes directly under the header, which keeps it inside the section whatever
        // follows.
        if (!replaced)
            lines.insert(header + 1, entry);
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

FileAssociationFiles FileAssociationPaths()
{
    FileAssociationFiles files;
    files.MimePackage = Folder(QStandardPaths::GenericDataLocation, "mime/packages/vellichorum.xml");
    files.DesktopEntry = Folder(QStandardPaths::GenericDataLocation, "applications/vellichorum.desktop");
    files.MimeApps = Folder(QStandardPaths::GenericConfigLocation, "mimeapps.list");
    return files;
}

// Escapes in two passes, because a desktop file first undoes string escapes and then the quoting
// of Exec. A "$" becomes "\$" and then "\\$"; a single backslash ends up as four. "%" is doubled,
// as alone it would start a field code like the "%f" added after this argument.
std::string DesktopExecArgument(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

FileAssociationFiles AssociatePhoneBookFiles(const std::string& programPath)
{
    // Checked before anything is written: a line break would end the Exec line and turn the rest
    // of the path into a line of its own.
    if (programPath.find_first_of("\r\n") != std::string::npos)
        throw EConvertError("The program path holds a line break");
    const FileAssociationFiles files = FileAssociationPaths();

    const std::string mime =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" + std::string(kPhoneBookMimeType) + "\">\n"
        "    <comment>Vellichorum phone book</comment>\n"
        "    <glob pattern=\"*.kxd\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    MakeFolderFor(files.MimePackage);
    WriteFileAtomically(files.MimePackage, mime);

    const std::string desktop =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Vellichorum\n"
        "Comment=Contact manager\n"
        "Exec=" + DesktopExecArgument(programPath) + " %f\n"
        "MimeType=" + std::string(kPhoneBookMimeType) + ";\n"
        "Terminal=false\n"
        "NoDisplay=false\n"
        "Categories=Office;ContactManagement;\n";
    MakeFolderFor(files.DesktopEntry);
    WriteFileAtomically(files.DesktopEntry, desktop);

    // Written last, so the default never names a desktop entry that has yet to be written. An
    // exception earlier leaves this list untouched, though files already written stay.
    MakeFolderFor(files.MimeApps);
    WriteFileAtomically(files.MimeApps,
                        WithDefaultApplication(TryReadWholeFile(files.MimeApps).value_or(std::string()),
                                               kPhoneBookMimeType, kDesktopEntryName));
    return files;
}

void RefreshDesktopDatabases()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const struct {
        const char* tool;
        const char* folder;
    } tools[] = {{"update-mime-database", "mime"}, {"update-desktop-database", "applications"}};
    for (const auto& t : tools) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(t.tool));
        // A tool that isn't installed is skipped, and one that is runs detached: the call returns
        // without waiting for it or learning its result.
        if (!program.isEmpty())
            QProcess::startDetached(program, {QDir(data).filePath(QString::fromLatin1(t.folder))});
    }
}

} // namespace vl
