#pragma once
// The program folder: the folder of the executable, or $VELLICHORUM_HOME when it
// is set. The settings file, the language and help files and the default data
// files live there. The names inside it ("languages", "files", "help",
// "Template", ...) are matched without regard to letter case, because users copy
// these folders around from systems that ignore case.
#include <string>

namespace vl {

// The program folder, without a trailing separator.
std::string ProgramFolder();

// Pins the program folder for the rest of the process (tests, embedding);
// an empty text returns to the rule above.
void SetProgramFolder(const std::string& folder);

// The entry `name` inside `folder`: the existing entry whose name equals `name`
// ignoring letter case when there is one (an exact match wins), else
// folder/name as given.
std::string FindEntryIgnoringCase(const std::string& folder, const std::string& name);

// A path below the program folder, each '/'-separated part of `relative`
// matched without regard to letter case ("languages/English.lang").
std::string ProgramPath(const std::string& relative);

// "Vellichorum.ini" in the program folder.
std::string SettingsFileName();

// The folders of the program's own data.
std::string LanguagesFolder();
std::string FilesFolder();
std::string HelpFolder();
std::string TemplateFolder();

// languages/<language>.lang
std::string LanguageFileName(const std::string& language);

// help/Kestrowind<helpLanguage>.chm when installed, else the shipped
// help/Kestrowind<helpLanguage>.html
std::string HelpFileName(const std::string& helpLanguage);

} // namespace vl
