#pragma once
// The export window's recent templates: at most four full paths, the newest first,
// kept in the settings section "MRUExport" as MRU1 to MRU4. A path already in the
// list (compared without regard to letter case) moves to the top.
#include "core/IniFile.h"

#include <string>
#include <vector>

namespace vl {

class RecentTemplates {
public:
    static constexpr int kMax = 4;
    static constexpr const char* kSection = "MRUExport";

    const std::vector<std::string>& Items() const { return items_; }
    void Add(const std::string& path);
    // Keys MRU1 to MRU4 in order; empty values skipped.
    void Load(const IniFile& ini);
    // One key per entry; the keys of the positions not filled are deleted. Throws
    // ESettingsWriteError.
    void Save(IniFile& ini) const;
    // "&1 title": the accelerator and the file's name without folder and extension.
    static std::string MenuCaption(int position, const std::string& path);

private:
    std::vector<std::string> items_;
};

// Where templates live. The program folder's "Template" holds the shipped ones;
// the user's own are saved in the user data folder's "Template" (core/ProgramFolder.h).
std::string UserTemplateFolder();
// The HTML templates ("*.html", "*.htm") of the user's template folder and the
// program's, by name (the file name without its extension; the user's file wins),
// sorted by name.
struct TemplateFile {
    std::string Name;
    std::string Path;
};
std::vector<TemplateFile> ListHtmlTemplates();
// The folder the template dialogs open in: the user's folder when it holds a
// template, else the program's.
std::string TemplateDialogFolder();

} // namespace vl

namespace vl {

// The report templates ("*.vrt", and old binary "*.frf" so that they can be
// refused with a clear message) of the user's template folder and the program's,
// by name (the file name without its extension; the user's file wins), sorted by name.
struct ReportTemplateFile {
    std::string Name;
    std::string Path;
};
std::vector<ReportTemplateFile> ListReportTemplates();

} // namespace vl
