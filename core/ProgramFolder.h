#pragma once
// The program's two folders.
//
// The program folder holds what the program ships and only reads: the language
// and help files, "files", the default templates. It is the folder of the
// executable (an installed copy keeps it, with the executable, in
// <prefix>/share/vellichorum), or $VELLICHORUM_HOME when that is set.
//
// The user folder holds everything the program writes: the settings file in
// $XDG_CONFIG_HOME/Vellichorum (~/.config/Vellichorum), the rest (job folder,
// received faxes, templates the user saves) in $XDG_DATA_HOME/Vellichorum
// (~/.local/share/Vellichorum). $VELLICHORUM_HOME, when set, is both user
// folders as well as the program folder (tests, portable copies).
//
// The names inside them ("languages", "files", "help", "Template", ...) are
// matched without regard to letter case, because users copy these folders
// around from systems that ignore case.
#include <string>

namespace vl {

// `path` without its closing separators ("/" stays "/").
std::string WithoutClosingSeparator(std::string path);

// The program folder, without a trailing separator.
std::string ProgramFolder();

// Pins the program folder for the rest of the process (tests, embedding);
// an empty text returns to the rule above. The user folders do not follow it.
void SetProgramFolder(const std::string& folder);

// The entry `name` inside `folder`: the existing entry whose name equals `name`
// ignoring letter case when there is one (an exact match wins), else
// folder/name as given.
std::string FindEntryIgnoringCase(const std::string& folder, const std::string& name);

// A path below the program folder, each '/'-separated part of `relative`
// matched without regard to letter case ("languages/English.lang").
std::string ProgramPath(const std::string& relative);

// The user folder for settings and the one for the rest of the written data,
// without a trailing separator. Neither is created here.
std::string UserConfigFolder();
std::string UserDataFolder();

// A path below the user data folder, matched as ProgramPath matches.
std::string UserPath(const std::string& relative);

// Creates a folder and its parents; false when it could not.
bool MakeFolder(const std::string& folder);

// Creates a folder of the user's own data (and its parents): the folder is
// made 0700, and an existing one of this user that others could enter is
// narrowed to 0700. False when it could not be made.
bool MakePrivateFolder(const std::string& folder);

// "Vellichorum.ini" in the user config folder, which is created when missing.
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
