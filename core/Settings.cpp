/*
 * Moves the program's settings between an INI file and the public members of one Settings object.
 * Load takes a snapshot of the file and fills the members from it, with a default for each missing
 * key. The Write methods go the other way, each storing its own group of keys through a Writer,
 * whose Check turns a failed write into ESettingsWriteError. RecentFileList and the toolbar
 * position functions do their own reading and writing, and Settings calls them with an IniFile on
 * its file name. Keys and section names are spelled out on both sides, so a change to one needs
 * the same change in the other.
 */
#include "core/Settings.h"

#include <algorithm>
#include <variant>

#include "core/ProgramFolder.h"

namespace vl {

// The position in this table is also the index into Settings::ToolbarButtons, so both must keep
// the same order. Key is the name in the file and ButtonName the one looked up by
// ToolbarButtonVisible; they can differ, as "Stat" and "TBHistory" do. An entry added here needs
// kToolbarButtonCount raised with it; a count larger than the table would leave null names at the
// end.
const std::array<ToolbarButtonKey, kToolbarButtonCount> kToolbarButtonKeys{{
    {"New", "TBNew", true},           {"Open", "TBOpen", true},
    {"Save", "TBSave", true},         {"SaveAs", "TBSaveAs", true},
    {"Add", "TBAdd", true},           {"Delete", "TBDelete", true},
    {"Duplicate", "TBDuplicate", true}, {"Undo", "TBUndo", true},
    {"Pref", "TBPref", true},         {"Import", "TBImport", false},
    {"Export", "TBExport", false},    {"Lock", "TBLock", false},
    {"Unlock", "TBUnlock", false},    {"Encrypt", "TBEncrypt", false},
    {"Decrypt", "TBDecrypt", false},  {"Preview", "TBPreview", true},
    {"Setup", "TBSetup", false},      {"Mail", "TBMail", true},
    {"Dial", "TBDial", false},        {"Find", "TBFind", true},
    {"Copy", "TBCopy", true},         {"Web", "TBWeb", true},
    {"Write", "TBWrite", false},      {"Stat", "TBHistory", false},
    {"Properties", "TBProperties", false}, {"Support", "TBSupport", false},
    {"About", "TBAbout", false},      {"Help", "TBHelp", false},
    {"Exit", "TBExit", false},
}};

namespace {

// Writes through one INI object and turns a refused write into the user's error.
class Writer {
public:
    // Builds the IniFile inside the variant, so it lives as long as this Writer.
    explicit Writer(const std::string& fileName) : ini_(std::in_place_type<IniFile>, fileName) {}
    explicit Writer(IniFile& ini) : ini_(ini) {}
    // Returns the Writer itself, as the other write methods do, so that calls can be chained. A
    // throw in the middle of a chain skips the keys that follow.
    Writer& Text(const char* section, const char* key, const std::string& value) {
        return Check(ini().WriteString(section, key, value));
    }
    Writer& Int(const char* section, const char* key, int32_t value) {
        return Check(ini().WriteInteger(section, key, value));
    }
    Writer& Bool(const char* section, const char* key, bool value) {
        return Check(ini().WriteBool(section, key, value));
    }
    Writer& Float(const char* section, const char* key, double value) {
        return Check(ini().WriteFloat(section, key, value));
    }
    // Stores six keys named after the prefix: "CoverFont" gives "CoverFontName", "CoverFontSize"
    // and so on. Each write is checked on its own, so the first failure stops the rest. ReadFont
    // must use the same suffixes.
    Writer& Font(const char* prefix, const FaxFontSetting& font) {
        const std::string p = prefix;
        Check(ini().WriteString("MailFax", p + "Name", font.Name));
        Check(ini().WriteInteger("MailFax", p + "Size", font.Size));
        Check(ini().WriteBool("MailFax", p + "Bold", font.Bold));
        Check(ini().WriteBool("MailFax", p + "Italic", font.Italic));
        Check(ini().WriteBool("MailFax", p + "Underline", font.Underline));
        return Check(ini().WriteBool("MailFax", p + "StrikeOut", font.StrikeOut));
    }
    IniFile& ini() { return std::holds_alternative<IniFile>(ini_) ? std::get<IniFile>(ini_) : *std::get<IniFile*>(ini_); }

private:
    Writer& Check(bool ok) {
        if (!ok) throw ESettingsWriteError(ini().FileName());
        return *this;
    }
    std::variant<IniFile, IniFile*> ini_;
};

// Each field of the new font serves as its own fallback, so a missing key leaves the default of
// TFaxFont in place.
FaxFontSetting ReadFont(const IniFile& ini, const std::string& prefix) {
    FaxFontSetting f;
    f.Name = ini.ReadString("MailFax", prefix + "Name", f.Name);
    f.Size = ini.ReadInteger("MailFax", prefix + "Size", f.Size);
    f.Bold = ini.ReadBool("MailFax", prefix + "Bold", f.Bold);
    f.Italic = ini.ReadBool("MailFax", prefix + "Italic", f.Italic);
    f.Underline = ini.ReadBool("MailFax", prefix + "Underline", f.Underline);
    f.StrikeOut = ini.ReadBool("MailFax", prefix + "StrikeOut", f.StrikeOut);
    return f;
}

} // namespace

// ---- RecentFileList ----

void RecentFileList::SetMax(int32_t max) {
    // The clamp comes before the cast to size_t, where a negative number would turn into a huge
    // one. The list is resized only when too long, because resize would otherwise pad it with
    // empty paths.
    max_ = std::clamp<int32_t>(max, 0, kMaxEntries);
    if (items_.size() > static_cast<size_t>(max_)) items_.resize(max_);
}

void RecentFileList::Add(const std::string& path) {
    if (path.empty()) return;
    // Removing the old entry first keeps the path from appearing twice and keeps the trim below
    // from dropping another one for it. With a maximum of 4, adding C to A, B, C, D gives C, A, B,
    // D, while adding E gives E, A, B, C. With a maximum of 0 the new entry is trimmed away at
    // once.
    Remove(path);
    items_.insert(items_.begin(), path);
    if (items_.size() > static_cast<size_t>(max_)) items_.resize(max_);
}

void RecentFileList::Remove(const std::string& path) {
    // Paths are compared exactly, so two spellings of the same file are separate entries.
    items_.erase(std::remove(items_.begin(), items_.end(), path), items_.end());
}

void RecentFileList::Load(const IniFile& file) {
    items_.clear();
    const IniFile ini = file.Snapshot();
    // The loop ends at max_, so SetMax must run before Load. Empty or missing keys leave no gap:
    // with values under 1 and 3 only, the list holds two entries, and the next Save writes them as
    // 1 and 2 and deletes 3.
    for (int32_t n = 1; n <= max_; ++n) {
        std::string value = ini.ReadString(section_, prefix_ + std::to_string(n), "");
        if (!value.empty()) items_.push_back(value);
    }
}

void RecentFileList::Save(IniFile& ini) const {
    for (int32_t n = 1; n <= max_; ++n) {
        const std::string key = prefix_ + std::to_string(n);
        // n counts from 1 and items_ from 0. With a maximum of 4 and two entries, keys 1 and 2 are
        // written and keys 3 and 4 deleted, so old paths don't come back on the next Load. A key
        // that is already absent counts as success without a call to DeleteKey.
        bool ok = static_cast<size_t>(n) <= items_.size() ? ini.WriteString(section_, key, items_[n - 1])
                                                          : (!ini.ValueExists(section_, key) || ini.DeleteKey(section_, key));
        if (!ok) throw ESettingsWriteError(ini.FileName());
    }
}

// ---- toolbar positions ----

std::string ToolbarPositionSection(const std::string& toolbarName) { return "Position" + toolbarName; }

ToolbarPosition ReadToolbarPosition(const IniFile& ini, const std::string& toolbarName, const ToolbarPosition& def) {
    const std::string section = ToolbarPositionSection(toolbarName);
    if (!ini.SectionExists(section)) return def;
    // A missing "Rev" reads as -1, which can't equal kRevision, so a section without it is treated
    // like one of another revision.
    if (ini.ReadInteger(section, "Rev", -1) != ToolbarPosition::kRevision) return def;
    ToolbarPosition p;
    // From here on the fallback works key by key: a value missing from an accepted section comes
    // from def, not from the initial values of p.
    p.Visible = ini.ReadBool(section, "Visible", def.Visible);
    p.DockedTo = ini.ReadString(section, "DockedTo", def.DockedTo);
    p.LastDock = ini.ReadString(section, "LastDock", def.LastDock);
    p.DockRow = ini.ReadInteger(section, "DockRow", def.DockRow);
    p.DockPos = ini.ReadInteger(section, "DockPos", def.DockPos);
    p.FloatLeft = ini.ReadInteger(section, "FloatLeft", def.FloatLeft);
    p.FloatTop = ini.ReadInteger(section, "FloatTop", def.FloatTop);
    return p;
}

void WriteToolbarPosition(IniFile& ini, const std::string& toolbarName, const ToolbarPosition& position) {
    const std::string section = ToolbarPositionSection(toolbarName);
    Writer w(ini);
    // Writer takes plain C strings, so `section` has to stay alive until the chain ends.
    w.Int(section.c_str(), "Rev", ToolbarPosition::kRevision)
        .Bool(section.c_str(), "Visible", position.Visible)
        .Text(section.c_str(), "DockedTo", position.DockedTo)
        .Text(section.c_str(), "LastDock", position.LastDock)
        .Int(section.c_str(), "DockRow", position.DockRow)
        .Int(section.c_str(), "DockPos", position.DockPos)
        .Int(section.c_str(), "FloatLeft", position.FloatLeft)
        .Int(section.c_str(), "FloatTop", position.FloatTop);
}

// ---- Settings ----

Settings::Settings() : Settings(SettingsFileName()) {}

Settings::Settings(std::string fileName) : fileName_(std::move(fileName)) {
    // The member initializer sets every button to false, but the table shows some by default.
    // Filling them here also gives a Settings that was never loaded the right buttons.
    for (int i = 0; i < kToolbarButtonCount; ++i) ToolbarButtons[i] = kToolbarButtonKeys[i].Default;
}

std::string Settings::HelpLanguageOf(const std::string& language) {
    return language == "French" ? "French" : "English";
}

// HelpLanguage is derived from Language, and assigning Language directly would leave it behind.
// "German", for example, gives "English" as the help language.
void Settings::SetLanguage(const std::string& language) {
    Language = language;
    HelpLanguage = HelpLanguageOf(language);
}

// Matches ButtonName and not Key: "TBHistory" finds its flag, while "Stat" is unknown. An unknown
// name counts as visible.
bool Settings::ToolbarButtonVisible(const std::string& buttonName) const {
    for (int i = 0; i < kToolbarButtonCount; ++i)
        if (buttonName == kToolbarButtonKeys[i].ButtonName) return ToolbarButtons[i];
    return true;
}

void Settings::Load() {
    const IniFile ini = IniFile(fileName_).Snapshot();
    // A separate object supplies the defaults because the members of this one may already hold
    // other values; a second Load then returns to the defaults for missing keys. Its constructor
    // reads no settings, so this doesn't recurse.
    const Settings d(fileName_);  // the defaults

    UserIdentity.Company = ini.ReadString("User", "Company", "");
    UserIdentity.Name = ini.ReadString("User", "Name", "");
    UserIdentity.Street = ini.ReadString("User", "Street", "");
    UserIdentity.ZipCode = ini.ReadString("User", "ZipCode", "");
    UserIdentity.State = ini.ReadString("User", "State", "");
    UserIdentity.Country = ini.ReadString("User", "Country", "");
    UserIdentity.Phone = ini.ReadString("User", "Phone", "");
    UserIdentity.Fax = ini.ReadString("User", "Fax", "");
    UserIdentity.EMail = ini.ReadString("User", "EMail", "");

    SkinName = ini.ReadString("Display", "Skin", d.SkinName);
    XPStyle = ini.ReadBool("Display", "XPStyle", d.XPStyle);
    FlatMenu = ini.ReadBool("Display", "FlatMenu", d.FlatMenu);

    // Goes through SetLanguage because HelpLanguage has no key of its own in the file.
    SetLanguage(ini.ReadString("Preferences", "Language", d.Language));
    AutoLoad = ini.ReadBool("Preferences", "AutoLoad", d.AutoLoad);
    BackupOnSave = ini.ReadBool("Preferences", "Backup", d.BackupOnSave);
    LastUsed = ini.ReadBool("Preferences", "LastUsed", d.LastUsed);
    StartupFileName = ini.ReadString("Preferences", "LoadFile", "");
    ShowTreeImages = ini.ReadBool("Preferences", "Checkbox", d.ShowTreeImages);
    Hottrack = ini.ReadBool("Preferences", "Hottrack", d.Hottrack);
    ConfirmUndo = ini.ReadBool("Preferences", "ConfirmUndo", d.ConfirmUndo);
    ConfirmDelete = ini.ReadBool("Preferences", "ConfirmDelete", d.ConfirmDelete);
    GroupByInitial = ini.ReadBool("Preferences", "Group", d.GroupByInitial);
    ShowIndexColumn = ini.ReadBool("Preferences", "Index", d.ShowIndexColumn);
    CheckBoxes = ini.ReadBool("Preferences", "CheckBoxes", d.CheckBoxes);
    AdvScrollBars = ini.ReadBool("Preferences", "AdvScrollBars", d.AdvScrollBars);
    DialingMode = ini.ReadInteger("Preferences", "DialingMode", d.DialingMode);
    DialingMethod = ini.ReadInteger("Preferences", "DialingMethod", d.DialingMethod);
    ShortcutPrevious = ini.ReadInteger("Preferences", "ShortcutPrevious", d.ShortcutPrevious);
    ShortcutNext = ini.ReadInteger("Preferences", "ShortcutNext", d.ShortcutNext);

    for (int i = 0; i < kToolbarButtonCount; ++i)
        ToolbarButtons[i] = ini.ReadBool("Icones", kToolbarButtonKeys[i].Key, kToolbarButtonKeys[i].Default);

    // The maximum has to be set before the entries are read. A stored number of 50 is cut to 16,
    // so MRU1 to MRU16 are read.
    RecentFiles.SetMax(ini.ReadInteger("MRUList", "Number", 4));
    RecentFiles.Load(ini);

    BirthdayReminderDays = ini.ReadInteger("Birthday", "Reminder", d.BirthdayReminderDays);
    ShowBirthday = ini.ReadBool("Birthday", "ShowBirthday", d.ShowBirthday);

    CallLogStorage = ini.ReadFloat("History", "Storage", d.CallLogStorage);

    SmtpHost = ini.ReadString("MailFax", "Smtp", "");
    StationId = ini.ReadString("MailFax", "StationId", "");
    DialPrefix = ini.ReadString("MailFax", "DialPrefix", "");
    DialAttempts = ini.ReadInteger("MailFax", "DialAttempts", d.DialAttempts);
    RetryWait = ini.ReadInteger("MailFax", "RetryWait", d.RetryWait);
    Monitor = ini.ReadBool("MailFax", "Monitor", d.Monitor);
    PrintOnReceive = ini.ReadBool("MailFax", "PrintOnReceive", d.PrintOnReceive);
    SendQueryInterval = ini.ReadInteger("MailFax", "SendQueryInterval", d.SendQueryInterval);
    EnhancedFonts = ini.ReadBool("MailFax", "EnhancedFonts", d.EnhancedFonts);
    // The prefixes here must match those in WriteMailFax.
    CoverFont = ReadFont(ini, "CoverFont");
    HeaderFont = ReadFont(ini, "HeaderFont");
    ForwardFax = ini.ReadBool("MailFax", "ForwardFax", d.ForwardFax);
    ForwardEMail = ini.ReadString("MailFax", "ForwardEMail", "");

    Layout.Max = ini.ReadBool("Size", "Max", d.Layout.Max);
    Layout.FormX = ini.ReadInteger("Size", "FormX", d.Layout.FormX);
    Layout.FormY = ini.ReadInteger("Size", "FormY", d.Layout.FormY);
    Layout.ListX = ini.ReadInteger("Size", "ListX", d.Layout.ListX);
    Layout.PanelX = ini.ReadInteger("Size", "PanelX", d.Layout.PanelX);
    Layout.Col1 = ini.ReadInteger("Size", "Col1", d.Layout.Col1);
    Layout.Col2 = ini.ReadInteger("Size", "Col2", d.Layout.Col2);
    // Depends on ShowIndexColumn having been read above. While the column is off, a stored width
    // is ignored and the default is used.
    Layout.Col3 = ShowIndexColumn ? ini.ReadInteger("Size", "Col3", d.Layout.Col3) : d.Layout.Col3;
}

void Settings::WriteUser() const {
    // The temporary Writer lives until the semicolon, so the whole chain shares one IniFile.
    Writer(fileName_)
        .Text("User", "Company", UserIdentity.Company)
        .Text("User", "Name", UserIdentity.Name)
        .Text("User", "Street", UserIdentity.Street)
        .Text("User", "ZipCode", UserIdentity.ZipCode)
        .Text("User", "State", UserIdentity.State)
        .Text("User", "Country", UserIdentity.Country)
        .Text("User", "Phone", UserIdentity.Phone)
        .Text("User", "Fax", UserIdentity.Fax)
        .Text("User", "EMail", UserIdentity.EMail);
}

void Settings::WriteDisplay() const {
    Writer(fileName_).Text("Display", "Skin", SkinName).Bool("Display", "XPStyle", XPStyle).Bool("Display", "FlatMenu", FlatMenu);
}

// HelpLanguage is left out because Load works it out again from Language.
void Settings::WriteLanguage() const { Writer(fileName_).Text("Preferences", "Language", Language); }

void Settings::WriteToolbarButtons() const {
    Writer w(fileName_);
    for (int i = 0; i < kToolbarButtonCount; ++i) w.Bool("Icones", kToolbarButtonKeys[i].Key, ToolbarButtons[i]);
}

// Stores the maximum of the recent-file list but not its entries, which SaveRecentFiles writes.
// After the maximum goes from 4 to 2, MRU3 and MRU4 stay in the file, since Save stops at the
// maximum, and a later Load with a higher number can pick them up again.
void Settings::WriteFilesPage() const {
    Writer(fileName_)
        .Bool("Preferences", "Autoload", AutoLoad)
        .Bool("Preferences", "Backup", BackupOnSave)
        .Bool("Preferences", "LastUsed", LastUsed)
        .Text("Preferences", "LoadFile", StartupFileName)
        .Int("MRUList", "Number", RecentFiles.Max());
}

void Settings::WriteContactListPage(bool writeIndex) const {
    Writer w(fileName_);
    w.Bool("Preferences", "Checkbox", ShowTreeImages)
        .Bool("Preferences", "Hottrack", Hottrack)
        .Bool("Preferences", "ConfirmUndo", ConfirmUndo)
        .Bool("Preferences", "ConfirmDelete", ConfirmDelete)
        .Bool("Preferences", "Group", GroupByInitial);
    // When not asked for, the key is left untouched, so the file may keep a value that differs
    // from ShowIndexColumn.
    if (writeIndex) w.Bool("Preferences", "Index", ShowIndexColumn);
    w.Bool("Preferences", "CheckBoxes", CheckBoxes).Bool("Preferences", "AdvScrollBars", AdvScrollBars);
}

void Settings::WriteModemPage() const {
    Writer(fileName_).Int("Preferences", "DialingMode", DialingMode).Int("Preferences", "DialingMethod", DialingMethod);
}

void Settings::WriteShortcuts() const {
    Writer(fileName_)
        .Int("Preferences", "ShortcutPrevious", ShortcutPrevious)
        .Int("Preferences", "ShortcutNext", ShortcutNext);
}

void Settings::WriteBirthday() const {
    Writer(fileName_).Int("Birthday", "Reminder", BirthdayReminderDays).Bool("Birthday", "ShowBirthday", ShowBirthday);
}

void Settings::WriteHistory() const { Writer(fileName_).Float("History", "Storage", CallLogStorage); }

void Settings::WriteMailFax() const {
    Writer(fileName_)
        .Text("MailFax", "Smtp", SmtpHost)
        .Text("MailFax", "StationId", StationId)
        .Text("MailFax", "DialPrefix", DialPrefix)
        .Int("MailFax", "DialAttempts", DialAttempts)
        .Int("MailFax", "RetryWait", RetryWait)
        .Bool("MailFax", "Monitor", Monitor)
        .Bool("MailFax", "PrintOnReceive", PrintOnReceive)
        .Int("MailFax", "SendQueryInterval", SendQueryInterval)
        .Bool("MailFax", "EnhancedFonts", EnhancedFonts)
        .Font("CoverFont", CoverFont)
        .Font("HeaderFont", HeaderFont)
        .Bool("MailFax", "ForwardFax", ForwardFax)
        .Text("MailFax", "ForwardEMail", ForwardEMail);
}

void Settings::WriteLoadFile(const std::string& path) {
    // The member is set before the write, so it keeps the new path even when the write throws.
    StartupFileName = path;
    Writer(fileName_).Text("Preferences", "LoadFile", path);
}

void Settings::SaveRecentFiles() const {
    IniFile ini(fileName_);
    RecentFiles.Save(ini);
}

// Refreshes the maximum and the entries only and leaves the other settings alone. Entries added
// since the last SaveRecentFiles are lost, because Load empties the list first.
void Settings::LoadRecentFiles() {
    const IniFile ini(fileName_);
    RecentFiles.SetMax(ini.ReadInteger("MRUList", "Number", 4));
    RecentFiles.Load(ini);
}

void Settings::WriteWindowLayout(const WindowLayout& layout, bool categoriesModified) {
    // The member takes the whole layout, Col3 included, even when the file gets only part of it or
    // a write fails.
    Layout = layout;
    Writer w(fileName_);
    w.Bool("Size", "Max", layout.Max)
        .Int("Size", "FormX", layout.FormX)
        .Int("Size", "FormY", layout.FormY)
        .Int("Size", "ListX", layout.ListX)
        .Int("Size", "PanelX", layout.PanelX)
        .Int("Size", "Col1", layout.Col1)
        .Int("Size", "Col2", layout.Col2)
        .Bool("Preferences", "CategoriesModified", categoriesModified);
    // With the index column off, the stored width is left as it was, and Load uses it again once
    // the column is on.
    if (ShowIndexColumn) w.Int("Size", "Col3", layout.Col3);
}

ToolbarPosition Settings::ReadToolbarPosition(const std::string& toolbarName, const ToolbarPosition& def) const {
    // The `vl::` is needed because the member function of the same name hides the free one.
    return vl::ReadToolbarPosition(IniFile(fileName_), toolbarName, def);
}

void Settings::WriteToolbarPosition(const std::string& toolbarName, const ToolbarPosition& position) const {
    // A named object is needed here, since the free function takes its IniFile by non-const
    // reference.
    IniFile ini(fileName_);
    vl::WriteToolbarPosition(ini, toolbarName, position);
}

// Works on its arguments alone and leaves storing the result to the caller. With autoLoad on and
// lastUsed off, the file name box wins; with both on, the open book does.
std::string Settings::ResolveLoadFile(bool autoLoad, bool lastUsed, const std::string& fileNameBox,
                                      const std::string& openBook, const std::string& currentLoadFile) {
    std::string result = currentLoadFile;
    if (!lastUsed) result = fileNameBox;
    // Must come after the test above, because it overrides it: with both flags off, the file name
    // box is chosen first and then replaced by the open book.
    if (lastUsed == autoLoad) result = openBook;
    return result;
}

} // namespace vl
