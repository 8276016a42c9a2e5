#pragma once
// The user's settings: one object holding every value of "Vellichorum.ini",
// read whole at start-up and written back piece by piece by the code that owns
// each piece (the Preferences dialog page by page, the book commands for
// LoadFile and the recent files, the main window for its layout). Every write
// reaches the disk at once; nothing is cached between reads.
#include "core/FaxFont.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/PhoneBook.h"

namespace vl {

// A write the system refused: "Unable to write to <settings file>". Writes done
// before it in the same routine stay in the file.
class ESettingsWriteError : public Exception {
public:
    explicit ESettingsWriteError(const std::string& fileName)
        : Exception("Unable to write to " + fileName), FileName(fileName) {}
    std::string FileName;
};

// One font of the fax server, as [MailFax] keeps it.
using FaxFontSetting = TFaxFont;

// One key of [Icones]: the toolbar button it shows or hides.
struct ToolbarButtonKey {
    const char* Key;         // "New"
    const char* ButtonName;  // "TBNew"
    bool Default;
};
// The 29 keys in the order of the buttons on the main toolbar.
constexpr int kToolbarButtonCount = 29;
extern const std::array<ToolbarButtonKey, kToolbarButtonCount> kToolbarButtonKeys;

// The recent-file list: full paths, newest first, at most Max entries.
// Kept in a section as "<prefix>1" .. "<prefix>Max".
class RecentFileList {
public:
    // The most entries a list keeps, whatever the settings file says.
    static constexpr int32_t kMaxEntries = 16;

    explicit RecentFileList(std::string section = "MRUList", std::string prefix = "MRU")
        : section_(std::move(section)), prefix_(std::move(prefix)) {}

    int32_t Max() const { return max_; }
    // Lowering the maximum drops the entries past it; a negative value counts as 0, one
    // above kMaxEntries as kMaxEntries.
    void SetMax(int32_t max);
    const std::vector<std::string>& Items() const { return items_; }

    // Puts path at the top; an entry already in the list moves there. Empty paths are ignored.
    void Add(const std::string& path);
    void Remove(const std::string& path);
    void Clear() { items_.clear(); }

    // Empties the list, then appends every non-empty value of keys 1..Max in key order
    // (the file is read once).
    void Load(const IniFile& ini);
    // For n = 1..Max: writes entry n when the list has it, else deletes key n.
    // Keys past Max are left alone. Throws ESettingsWriteError.
    void Save(IniFile& ini) const;

private:
    std::string section_;
    std::string prefix_;
    int32_t max_ = 4;
    std::vector<std::string> items_;
};

// Where a toolbar sits, kept in section "Position" + toolbar name with the keys
// "Rev", "Visible", "DockedTo", "LastDock", "DockRow", "DockPos", "FloatLeft",
// "FloatTop". DockedTo/LastDock name the dock area ("Top", "Bottom", "Left",
// "Right"); an empty DockedTo means the toolbar floats at FloatLeft/FloatTop.
struct ToolbarPosition {
    static constexpr int32_t kRevision = 2000;
    bool Visible = true;
    std::string DockedTo = "Top";
    std::string LastDock = "Top";
    int32_t DockRow = 0;
    int32_t DockPos = 0;
    int32_t FloatLeft = 0;
    int32_t FloatTop = 0;
    bool operator==(const ToolbarPosition&) const = default;
};

// "Position" + toolbarName.
std::string ToolbarPositionSection(const std::string& toolbarName);
// Nothing stored (no section, or a section of another revision) gives def.
ToolbarPosition ReadToolbarPosition(const IniFile& ini, const std::string& toolbarName,
                                    const ToolbarPosition& def = {});
// Throws ESettingsWriteError.
void WriteToolbarPosition(IniFile& ini, const std::string& toolbarName, const ToolbarPosition& position);

// [Size]: the main window's layout in pixels.
struct WindowLayout {
    bool Max = false;
    int32_t FormX = 800;
    int32_t FormY = 640;
    int32_t ListX = 251;
    int32_t PanelX = 262;
    int32_t Col1 = 110;
    int32_t Col2 = 130;
    int32_t Col3 = 60;
    bool operator==(const WindowLayout&) const = default;
};

class Settings {
public:
    // The settings file of the user's config folder.
    Settings();
    explicit Settings(std::string fileName);
    const std::string& FileName() const { return fileName_; }

    // Reads every key (except CategoriesModified, which is never read back).
    // A missing file, section or key gives the default below.
    void Load();

    // [User]
    TUser UserIdentity;

    // [Display]
    std::string SkinName = "Default";
    bool XPStyle = true;
    bool FlatMenu = true;

    // [Preferences]
    std::string Language = "English";
    std::string HelpLanguage = "English";  // "French" only for Language exactly "French"
    // Sets Language and HelpLanguage together (nothing is written).
    void SetLanguage(const std::string& language);
    bool AutoLoad = false;
    bool BackupOnSave = false;             // key "Backup"
    bool LastUsed = false;
    std::string StartupFileName;           // key "LoadFile"
    bool ShowTreeImages = false;           // key "Checkbox"
    bool Hottrack = false;
    bool ConfirmUndo = true;
    bool ConfirmDelete = true;
    bool GroupByInitial = true;            // key "Group"
    bool ShowIndexColumn = false;          // key "Index"
    bool CheckBoxes = false;
    bool AdvScrollBars = false;
    int32_t DialingMode = 1;               // 0 pulse, 1 tone
    int32_t DialingMethod = 0;             // 0 modem, 1 system telephony
    int32_t ShortcutPrevious = 16464;      // Ctrl+P
    int32_t ShortcutNext = 16462;          // Ctrl+N

    // [Icones], in the order of kToolbarButtonKeys.
    std::array<bool, kToolbarButtonCount> ToolbarButtons{};
    bool ToolbarButtonVisible(const std::string& buttonName) const;

    // [MRUList]
    RecentFileList RecentFiles{"MRUList", "MRU"};

    // [Birthday]
    int32_t BirthdayReminderDays = 365;
    bool ShowBirthday = true;

    // [History]
    double CallLogStorage = 3.0;           // months

    // [MailFax]
    std::string SmtpHost;                  // "Smtp"
    std::string StationId;
    std::string DialPrefix;
    int32_t DialAttempts = 3;
    int32_t RetryWait = 60;                // seconds
    bool Monitor = false;
    bool PrintOnReceive = false;
    int32_t SendQueryInterval = 30;        // seconds
    bool EnhancedFonts = false;
    FaxFontSetting CoverFont;
    FaxFontSetting HeaderFont;
    bool ForwardFax = false;
    std::string ForwardEMail;

    // [Size]
    WindowLayout Layout;

    // Writers, one per owner; each opens the file, writes its keys in order and
    // throws ESettingsWriteError at the first write that fails.
    void WriteUser() const;                   // Preferences: User page
    void WriteDisplay() const;                // Preferences: Display page
    void WriteLanguage() const;               // Preferences: Language page (also sets nothing else)
    void WriteToolbarButtons() const;         // Preferences: Toolbar page, all [Icones] keys
    void WriteFilesPage() const;              // Preferences: Files page: Autoload, Backup, LastUsed, LoadFile, [MRUList] Number
    void WriteContactListPage(bool writeIndex) const;  // Preferences: Checkbox .. AdvScrollBars; Index only when asked
    void WriteModemPage() const;              // DialingMode, DialingMethod
    void WriteShortcuts() const;              // ShortcutPrevious, ShortcutNext
    void WriteBirthday() const;               // [Birthday]
    void WriteHistory() const;                // [History] Storage
    void WriteMailFax() const;                // [MailFax], every key
    void WriteLoadFile(const std::string& path);  // Open, Save As, recent file: sets StartupFileName too
    void SaveRecentFiles() const;             // [MRUList] entries
    void LoadRecentFiles();                   // [MRUList] Number and entries
    // The main window's close: [Size] Max .. Col2, [Preferences] CategoriesModified,
    // then Col3 only when ShowIndexColumn is set.
    void WriteWindowLayout(const WindowLayout& layout, bool categoriesModified);

    ToolbarPosition ReadToolbarPosition(const std::string& toolbarName, const ToolbarPosition& def = {}) const;
    void WriteToolbarPosition(const std::string& toolbarName, const ToolbarPosition& position) const;

    // Window size rule of the start-up: each of FormX/FormY lowered to the screen's size.
    static int32_t CapToScreen(int32_t value, int32_t screenSize) { return value > screenSize ? screenSize : value; }

    // HelpLanguage of a Language value: "French" only when it is exactly "French".
    static std::string HelpLanguageOf(const std::string& language);

    // The Files page's LoadFile rule: when LastUsed is off the file name box wins;
    // then when LastUsed equals AutoLoad the open book (empty when none) wins;
    // otherwise (AutoLoad off, LastUsed on) LoadFile stays as it was.
    static std::string ResolveLoadFile(bool autoLoad, bool lastUsed, const std::string& fileNameBox,
                                       const std::string& openBook, const std::string& currentLoadFile);

private:
    std::string fileName_;
};

} // namespace vl
