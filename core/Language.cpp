/*
 * Turns language files into the texts the program shows. TranslateForm walks lookup rows against
 * an INI file, stores table rows in a TextTables object and hands the remaining texts to a sink;
 * UiText, FileErrorText and ShowLanguageMessage later read the shared object behind Texts(), so
 * they speak English until a caller has filled that object. The one other shared state is the
 * message sink. Table texts are Windows-1252, while UiText and PreferencesPlace convert to UTF-8.
 * FormatText and UiText expand placeholders from translated text and copy what they cannot fill.
 */
#include "core/Language.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "core/Categories.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/ProgramFolder.h"
#include "core/TextCodec.h"

namespace vl {

// The English texts of the tables before any language file is applied; defined
// with the lookup rows in LanguageTables.cpp.
std::vector<std::string> InitialTableTexts(TextTable table);

// The table sizes are settled here: RunRows replaces entries but never adds one. The cast needs
// the TextTable values to run from 0 without gaps.
TextTables::TextTables() {
    for (size_t t = 0; t < tables_.size(); ++t) tables_[t] = InitialTableTexts(static_cast<TextTable>(t));
}

// Returns a reference, hence the static empty string for a bad index. Message(0) arrives here as
// index -1 and gives that empty text.
const std::string& TextTables::Text(TextTable t, int i) const {
    static const std::string empty;
    const std::vector<std::string>& table = (*this)[t];
    if (i < 0 || static_cast<size_t>(i) >= table.size()) return empty;
    return table[i];
}

// Built on the first call, so the English texts are in place whenever somebody first asks.
TextTables& Texts() {
    static TextTables tables;
    return tables;
}

// The pointer leads into the list FormTranslations() returns; the caller does not own it.
const FormTranslation* FindFormTranslation(const std::string& formKey) {
    for (const FormTranslation& form : FormTranslations())
        if (form.FormKey == formKey) return &form;
    return nullptr;
}

std::vector<LanguageKey> AllLanguageKeys() {
    std::vector<LanguageKey> keys;
    // Holds names folded to lower case because IniFile ignores letter case: "Message"/"Title" and
    // "message"/"TITLE" are one key in a file and must be listed once. The spelling and English
    // text kept are those of the row met first, form rows before common rows.
    std::map<std::pair<std::string, std::string>, bool> seen;
    auto add = [&](const TextLookup& row) {
        if (!row.HasLookup()) return;
        std::string lowerSection, lowerKey;
        for (char c : row.Section) lowerSection += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char c : row.Key) lowerKey += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!seen.emplace(std::make_pair(lowerSection, lowerKey), true).second) return;
        // A table's English text is the program's own text, not the stand-in a
        // lookup falls back to ("File error").
        std::string english = row.Default;
        if (row.Target == TextTarget::Table) {
            const std::vector<std::string> initial = InitialTableTexts(row.Table);
            if (row.Index >= 0 && static_cast<size_t>(row.Index) < initial.size()) english = initial[row.Index];
        }
        keys.push_back({row.Section, row.Key, english});
    };
    for (const FormTranslation& form : FormTranslations())
        for (const TextLookup& row : form.Lookups) add(row);
    for (const TextLookup& row : CommonLookups()) add(row);
    return keys;
}

namespace {

// Rows run in list order, and that order matters: a FieldCaption row takes its text from tables as
// they stand at that moment, so table rows that fill the field captions have to come earlier.
void RunRows(const IniFile& language, const std::vector<TextLookup>& rows, TextTables& tables, const TextSink& sink,
             bool hasCategoryFile) {
    for (const TextLookup& row : rows) {
        if (row.Target == TextTarget::Category && hasCategoryFile) continue;
        std::string text = row.HasLookup() ? language.ReadString(row.Section, row.Key, row.Default) : row.Default;
        if (row.Target == TextTarget::Table) {
            std::vector<std::string>& table = tables[row.Table];
            // A row whose index lies outside its table is dropped, which keeps the table at its
            // initial size.
            if (row.Index >= 0 && static_cast<size_t>(row.Index) < table.size()) table[row.Index] = text;
            continue;
        }
        if (row.Target == TextTarget::FieldCaption) text = tables.FieldCaption(row.Index);
        // An empty sink is allowed; the call then does nothing but fill the tables.
        if (sink) sink(row, text);
    }
}

MessageSink& CurrentMessageSink() {
    static MessageSink sink;
    return sink;
}

} // namespace

// The common rows run even when formKey matches no block, so a false result still means that
// tables may have changed.
bool TranslateForm(const IniFile& language, const std::string& formKey, TextTables& tables, const TextSink& sink,
                   bool hasCategoryFile) {
    const FormTranslation* form = FindFormTranslation(formKey);
    if (form) RunRows(language, form->Lookups, tables, sink, hasCategoryFile);
    RunRows(language, CommonLookups(), tables, sink, hasCategoryFile);
    return form != nullptr;
}

// Cuts four characters without looking at them: "book.xyz" becomes "book.cat". A name shorter than
// four, the empty one included, would make the subtraction wrap around, so it is refused first.
bool CategoryFileExists(const std::string& phoneBookFileName) {
    if (phoneBookFileName.size() < 4) return false;
    return FileExists(phoneBookFileName.substr(0, phoneBookFileName.size() - 4) + ".cat");
}

void SetLanguageMessageSink(MessageSink sink) { CurrentMessageSink() = std::move(sink); }

// A number outside 1..17 shows an empty text, as Message() gives one for it.
void ShowLanguageMessage(int n) {
    const std::string& text = Texts().Message(n);
    if (CurrentMessageSink())
        CurrentMessageSink()(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

// Message 10 comes from Texts(), so it is worded in the language last applied there, not in the
// one asked for.
std::string FaxErrorText(const std::string& language, int16_t code) {
    const std::string fileName = LanguageFileName(language);
    if (!FileExists(fileName)) {
        ShowLanguageMessage(10);
        return Texts().Message(10);
    }
    // Widened to int before abs, so -32768 has a positive counterpart: it looks up key "32768",
    // and -5 looks up "5".
    const int magnitude = std::abs(static_cast<int>(code));
    return IniFile(fileName).ReadString("FaxErrorCode", std::to_string(magnitude), "Undefined message");
}

std::string WithFaxNumber(std::string resultText, const std::string& faxNumber) {
    // The search resumes behind the inserted number, so a "%1" inside faxNumber is not replaced
    // again and the loop ends.
    for (size_t at = resultText.find("%1"); at != std::string::npos; at = resultText.find("%1", at + faxNumber.size()))
        resultText.replace(at, 2, faxNumber);
    return resultText;
}

std::string LanguageText(const std::string& language, const std::string& section, const std::string& key,
                         const std::string& def) {
    const std::string fileName = LanguageFileName(language);
    if (!FileExists(fileName)) return def;
    return IniFile(fileName).ReadString(section, key, def);
}

namespace {

// The captions of the Preferences window's rows, read once from the language file.
class PreferencesCaptions {
public:
    // The initialisers depend on member order: ini_ uses fileName_ and hasFile_, so it must stay
    // declared after them. The snapshot lets many captions come from one parse of the file.
    explicit PreferencesCaptions(const std::string& language)
        : form_(FindFormTranslation("preferences")), fileName_(LanguageFileName(language)),
          hasFile_(FileExists(fileName_)), ini_(hasFile_ ? IniFile(fileName_).Snapshot() : IniFile::FromText({})) {}
    // The key must match a row exactly, letter case included; the row supplies the section and the
    // English default. An unknown key gives an empty text, which PreferencesPlace leaves out.
    std::string operator()(const std::string& key) const {
        if (!form_) return {};
        for (const TextLookup& row : form_->Lookups) {
            if (row.Key != key || !row.HasLookup()) continue;
            std::string text = hasFile_ ? ini_.ReadString(row.Section, row.Key, row.Default) : row.Default;
            while (!text.empty() && (text.back() == ':' || text.back() == ' ')) text.pop_back();
            return Win1252ToUtf8(text);
        }
        return {};
    }

private:
    const FormTranslation* form_;
    std::string fileName_;
    bool hasFile_;
    IniFile ini_;
};

} // namespace

std::string PreferencesPlace(const std::string& language, const std::vector<std::string>& keys) {
    if (!FindFormTranslation("preferences")) return {};
    const PreferencesCaptions caption(language);
    std::string place = caption("FPreferences.WindowsTitle");
    // The separator is added only when something precedes it, so an empty title or caption leaves
    // no stray ", ".
    for (const std::string& key : keys)
        if (std::string part = caption(key); !part.empty()) place += (place.empty() ? "" : ", ") + part;
    return place;
}

std::vector<std::string> DefaultCategoryNames(const std::string& language) {
    std::vector<std::string> names = kDefaultCategoryNames;
    const std::string fileName = LanguageFileName(language);
    if (!FileExists(fileName)) return names;
    const IniFile ini(fileName);
    // Index 0 reads "Cat1". The English name already in the slot serves as the default, so a
    // partly translated file gives a mixed list.
    for (size_t k = 0; k < names.size(); ++k)
        names[k] = ini.ReadString("Categories", "Cat" + std::to_string(k + 1), names[k]);
    return names;
}

// ---- FormatText ----

namespace {

std::string ArgAsText(const FormatArg& arg) {
    if (const auto* s = std::get_if<std::string>(&arg.Value())) return *s;
    return std::to_string(std::get<int64_t>(arg.Value()));
}

// Integers were widened to 64 bits in FormatArg, so -1 under %x prints sixteen f's. The longest
// result has 20 characters, which fits the buffer.
std::string ArgAsNumber(const FormatArg& arg, char conversion) {
    int64_t value = 0;
    if (const auto* n = std::get_if<int64_t>(&arg.Value()))
        value = *n;
    else
        return std::get<std::string>(arg.Value());  // a text where a number was asked: the text itself
    char buffer[32];
    switch (conversion) {
    case 'u': std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(value)); break;
    case 'x': std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value)); break;
    case 'X': std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(value)); break;
    case 'c': buffer[0] = static_cast<char>(value); buffer[1] = 0; break;
    default: std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value)); break;
    }
    return buffer;
}

} // namespace

std::string UiText(ProgramText id, const std::vector<std::string>& values) {
    // Converted before the values go in, so they are inserted byte for byte and must already be
    // UTF-8.
    const std::string text = Win1252ToUtf8(Texts().ProgramTextOf(id));
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A line of an INI file cannot hold a line break, so the text spells it as a backslash and
        // an "n".
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
            continue;
        }
        if (text[i] != '%' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[i + 1];
        if (next == '%') {
            out += '%';
            ++i;
        } else if (next >= '1' && next <= '9' && static_cast<size_t>(next - '1') < values.size()) {
            out += values[static_cast<size_t>(next - '1')];
            ++i;
        } else {
            // Only the percent sign is written; i stays on it, so the next round copies the
            // following character as ordinary text.
            out += '%';
        }
    }
    return out;
}

namespace {

// The system errors of files a user meets and can do something about.
constexpr std::pair<int, ProgramText> kFileErrorTexts[] = {
    {EACCES, kTxtFilePermissionDenied}, {EPERM, kTxtFilePermissionDenied}, {EROFS, kTxtFileSystemReadOnly},
    {ENOSPC, kTxtDiskFull},             {EDQUOT, kTxtDiskQuotaExceeded},   {EIO, kTxtInputOutputError},
    {ENOENT, kTxtFileNotFound},
    // What the fax queue waits out (see TTelFaxServerManager).
    {EMFILE, kTxtTooManyOpenFiles},     {ENFILE, kTxtTooManyOpenFiles},    {ENOMEM, kTxtOutOfMemory},
};

} // namespace

// The caller passes the errno it saved, since calls made in between may change the global one.
std::string FileErrorText(int err) {
    for (const auto& [number, text] : kFileErrorTexts)
        if (number == err) return UiText(text);
    return std::strerror(err);
}

std::string FormatText(const std::string& format, std::initializer_list<FormatArg> args) {
    return FormatText(format, std::vector<FormatArg>(args));
}

// Works through the format once, with i at the current conversion and j scanning ahead over flags,
// width and letter. Inserted arguments are not scanned again. "%05d" with -42 reads flag 0 and
// width 5, pads by two and gives "-0042".
std::string FormatText(const std::string& format, const std::vector<FormatArg>& args) {
    constexpr int kMaxWidth = 255;
    std::string out;
    size_t next = 0;
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        size_t j = i + 1;
        bool left = false, zero = false;
        // Takes all leading zeros as flags, so a width starts with a nonzero digit. When both
        // flags are given, "-" wins below.
        while (j < format.size() && (format[j] == '-' || format[j] == '0')) {
            if (format[j] == '-') left = true;
            else zero = true;
            ++j;
        }
        int width = 0;
        bool widthTooLarge = false;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
            width = width * 10 + (format[j] - '0');
            // Capping at each digit keeps a long run of digits from overflowing int, while j still
            // moves on to the conversion letter.
            if (width > kMaxWidth) widthTooLarge = true, width = kMaxWidth;
            ++j;
        }
        const char conversion = j < format.size() ? format[j] : '\0';
        const bool known = conversion == 's' || conversion == 'd' || conversion == 'i' || conversion == 'u' ||
                           conversion == 'x' || conversion == 'X' || conversion == 'c';
        // Tested before next advances, so a conversion copied as text uses up no argument: in
        // "%300d %d" the second one gets the first argument.
        if (!known || widthTooLarge || next >= args.size()) {
            // Copied as it stands: the caller passed nothing for it.
            size_t end = known ? j + 1 : j;
            // For an unknown conversion the copy stops before the odd character, which the next
            // round reads afresh: "%5%d" copies "%5" and then converts "%d". At least the "%" is
            // consumed, so the loop moves on.
            out.append(format, i, end - i);
            i = end;
            continue;
        }
        const FormatArg& arg = args[next++];
        std::string piece = conversion == 's' ? ArgAsText(arg) : ArgAsNumber(arg, conversion);
        // Width is a minimum counted in bytes; a longer piece is not cut.
        if (static_cast<int>(piece.size()) < width) {
            const size_t pad = width - piece.size();
            if (left)
                piece.append(pad, ' ');
            else if (zero && conversion != 's' && conversion != 'c') {
                // Zeros go behind a minus sign, not in front of it.
                const size_t sign = (!piece.empty() && piece[0] == '-') ? 1 : 0;
                piece.insert(sign, pad, '0');
            } else
                piece.insert(0, pad, ' ');
        }
        out += piece;
        i = j + 1;
    }
    return out;
}

} // namespace vl
