#include "core/ProgramFolder.h"

#include "core/FileIO.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include "core/IniFile.h"

namespace vl {

namespace fs = std::filesystem;

namespace {

std::mutex& FolderMutex() {
    static std::mutex m;
    return m;
}

std::string& PinnedFolder() {
    static std::string folder;
    return folder;
}

} // namespace

std::string WithoutClosingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string ProgramFolder() {
    {
        std::lock_guard<std::mutex> lock(FolderMutex());
        if (!PinnedFolder().empty()) return PinnedFolder();
    }
    if (const char* home = std::getenv("VELLICHORUM_HOME"); home && *home)
        return WithoutClosingSeparator(home);
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return WithoutClosingSeparator(fs::current_path(ec).string());
    return WithoutClosingSeparator(exe.parent_path().string());
}

void SetProgramFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(FolderMutex());
    PinnedFolder() = folder.empty() ? std::string() : WithoutClosingSeparator(folder);
}

namespace {

// $VELLICHORUM_HOME, else $<xdgVariable>/Vellichorum, else ~/<fallback>/Vellichorum.
std::string UserFolder(const char* xdgVariable, const char* fallback) {
    if (const char* home = std::getenv("VELLICHORUM_HOME"); home && *home) return WithoutClosingSeparator(home);
    // A relative XDG folder is to be ignored, as the base directory rules say.
    if (const char* xdg = std::getenv(xdgVariable); xdg && *xdg == '/')
        return WithoutClosingSeparator(xdg) + "/Vellichorum";
    if (const char* user = std::getenv("HOME"); user && *user == '/')
        return WithoutClosingSeparator(user) + "/" + fallback + "/Vellichorum";
    // No home at all: the program folder is the only place left.
    return ProgramFolder();
}

std::string PathBelow(std::string path, const std::string& relative) {
    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        std::string part = relative.substr(start, slash - start);
        if (!part.empty()) path = FindEntryIgnoringCase(path, part);
        start = slash + 1;
    }
    return path;
}

} // namespace

std::string UserConfigFolder() { return UserFolder("XDG_CONFIG_HOME", ".config"); }
std::string UserDataFolder() { return UserFolder("XDG_DATA_HOME", ".local/share"); }

std::string UserPath(const std::string& relative) { return PathBelow(UserDataFolder(), relative); }

bool MakeFolder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

bool MakePrivateFolder(const std::string& folder) {
    const std::string dir = WithoutClosingSeparator(folder);
    std::error_code ec;
    const fs::path parent = fs::path(dir).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    // Made with its final mode (less the umask, which only narrows it further).
    if (::mkdir(dir.c_str(), 0700) == 0) return true;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::chmod(dir.c_str(), st.st_mode & 07700);
    return true;
}

std::string FindEntryIgnoringCase(const std::string& folder, const std::string& name) {
    fs::path exact = fs::path(folder) / name;
    std::error_code ec;
    if (fs::exists(exact, ec)) return exact.string();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (IniFile::SameName(entry, name)) return it->path().string();
    }
    return exact.string();
}

std::string ProgramPath(const std::string& relative) { return PathBelow(ProgramFolder(), relative); }

std::string SettingsFileName() {
    // On a first start the folder is not there yet; the first write must find it.
    const std::string folder = UserConfigFolder();
    MakeFolder(folder);
    return PathBelow(folder, "Vellichorum.ini");
}
std::string LanguagesFolder() { return ProgramPath("languages"); }
std::string FilesFolder() { return ProgramPath("files"); }
std::string HelpFolder() { return ProgramPath("help"); }
std::string TemplateFolder() { return ProgramPath("Template"); }

std::string LanguageFileName(const std::string& language) {
    return ProgramPath("languages/" + language + ".lang");
}

std::string HelpFileName(const std::string& helpLanguage) {
    // A compiled help file is used when one is installed; the program ships its
    // help as an HTML page of the same name, which the desktop opens.
    const std::string base = "help/Kestrowind" + helpLanguage;
    const std::string chm = ProgramPath(base + ".chm");
    if (FileExists(chm)) return chm;
    return ProgramPath(base + ".html");
}

} // namespace vl
