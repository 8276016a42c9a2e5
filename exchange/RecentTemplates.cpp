/*
 * Keeps the short list of recently used export templates and finds the template files that the
 * user can choose from. RecentTemplates holds its list in memory: Load fills it from the settings,
 * Add reorders it, and nothing is stored until Save is called. The two listing functions walk the
 * user's folder and then the program's, and that order is what lets a user's file replace a
 * shipped one of the same name.
 */
#include "exchange/RecentTemplates.h"

#include "core/ProgramFolder.h"
#include "core/Settings.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vl {

namespace {

bool SamePath(const std::string& a, const std::string& b) { return IniFile::SameName(a, b); }

} // namespace

// An empty path is ignored. With A, B, C, D in the list, adding C gives C, A, B, D, and adding E
// gives E, A, B, C.
void RecentTemplates::Add(const std::string& path) {
    if (path.empty()) return;
    // The old entry goes before the new one is inserted, so a reused template moves up without
    // pushing another one out.
    items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const std::string& p) { return SamePath(p, path); }),
                 items_.end());
    items_.insert(items_.begin(), path);
    if (items_.size() > static_cast<size_t>(kMax)) items_.resize(kMax);
}

// Gaps close up: if MRU2 is empty, the path from MRU3 becomes the second entry, and the next Save
// writes it as MRU2.
void RecentTemplates::Load(const IniFile& ini) {
    items_.clear();
    for (int n = 1; n <= kMax; ++n) {
        std::string value = ini.ReadString(kSection, "MRU" + std::to_string(n), "");
        if (!value.empty()) items_.push_back(std::move(value));
    }
}

void RecentTemplates::Save(IniFile& ini) const {
    for (int n = 1; n <= kMax; ++n) {
        const std::string key = "MRU" + std::to_string(n);
        // A key that is already absent counts as success; only a failed write or a failed deletion
        // of an existing key is an error. The first error ends the loop, with the earlier keys
        // already changed.
        const bool ok = static_cast<size_t>(n) <= items_.size()
                            ? ini.WriteString(kSection, key, items_[static_cast<size_t>(n - 1)])
                            : (!ini.ValueExists(kSection, key) || ini.DeleteKey(kSection, key));
        if (!ok) throw ESettingsWriteError(ini.FileName());
    }
}

// Position 2 and a file "Labels.html" give "&2 Labels".
std::string RecentTemplates::MenuCaption(int position, const std::string& path) {
    return "&" + std::to_string(position) + " " + std::filesystem::path(path).stem().string();
}

std::string UserTemplateFolder() { return UserPath("Template"); }

std::vector<TemplateFile> ListHtmlTemplates() {
    std::vector<TemplateFile> files;
    // The user's folder must stay first, because a name already collected is skipped below.
    for (const std::string& folder : {UserTemplateFolder(), TemplateFolder()}) {
        // With an error code the iterator does not throw: a folder that is missing or cannot be
        // read just ends its loop, and the other folder is still listed.
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::filesystem::path& p = it->path();
            const std::string ext = p.extension().string();
            if (!IniFile::SameName(ext, ".html") && !IniFile::SameName(ext, ".htm")) continue;
            std::error_code fe;
            if (!std::filesystem::is_regular_file(p, fe)) continue;
            const std::string name = p.stem().string();
            // Only the stem is compared, so "List.htm" is dropped once "List.html" is in the list.
            if (std::any_of(files.begin(), files.end(), [&](const TemplateFile& f) { return f.Name == name; }))
                continue;
            files.push_back({name, p.string()});
        }
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    return files;
}

std::string TemplateDialogFolder() {
    const std::string user = UserTemplateFolder();
    std::error_code ec;
    // The directory test comes first, so a user folder that does not exist yet leads to the
    // program's.
    if (std::filesystem::is_directory(user, ec) && !std::filesystem::is_empty(user, ec)) return user;
    return TemplateFolder();
}

} // namespace vl

namespace vl {

// Same walk and same precedence as ListHtmlTemplates, with other extensions: a user's "List.vrt"
// hides a shipped "List.frf".
std::vector<ReportTemplateFile> ListReportTemplates() {
    std::vector<ReportTemplateFile> files;
    for (const std::string& folder : {UserTemplateFolder(), TemplateFolder()}) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::filesystem::path& p = it->path();
            const std::string ext = p.extension().string();
            if (!IniFile::SameName(ext, ".vrt") && !IniFile::SameName(ext, ".frf")) continue;
            std::error_code fe;
            if (!std::filesystem::is_regular_file(p, fe)) continue;
            const std::string name = p.stem().string();
            if (std::any_of(files.begin(), files.end(), [&](const ReportTemplateFile& f) { return f.Name == name; }))
                continue;
            files.push_back({name, p.string()});
        }
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    return files;
}

} // namespace vl
