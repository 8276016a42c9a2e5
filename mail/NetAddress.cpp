/*
 * Turns a display name and an address into header text and parses such text back. Both parsers eat
 * their text from the front: FirstCharOf finds the next delimiter that matters in the current
 * state, the piece before it is stored or dropped, and the text is erased up to there.
 * SetAddressText only cuts a list into single addresses, leaving quotes and escapes in place, and
 * SetText then takes each one apart. SetText drops the quotes, and FormatAddressPart and Text put
 * them back where the characters call for them.
 */
#include "mail/NetAddress.h"

#include "mail/NetErrors.h"
#include "mail/NetText.h"

namespace vl {
namespace {

// The dot, the blank, '@' and bytes above 127 are not in this set; a caller that accepts a dot or
// a blank tests for it separately.
constexpr std::string_view kAddressChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!#$%&'*+-/=?_`{}|~";
constexpr std::string_view kBlankTab = " \t";

bool IsAddressChar(char c) { return kAddressChars.find(c) != std::string_view::npos; }

std::string QuoteEscaped(std::string_view s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') r += '\\';
        r += c;
    }
    return r + "\"";
}

bool IsBlankText(std::string_view s) { return TrimControls(s).empty(); }

} // namespace

std::size_t FirstCharOf(std::string_view set, std::string_view text) {
    const std::size_t p = text.find_first_of(set);
    return p == std::string_view::npos ? 0 : p + 1;
}

std::size_t FirstCharNotOf(std::string_view set, std::string_view text) {
    if (text.empty()) return 0;
    if (set.empty()) return 1;
    const std::size_t p = text.find_first_not_of(set);
    return p == std::string_view::npos ? 0 : p + 1;
}

std::string TrimChars(std::string_view set, std::string_view text) {
    const std::size_t b = text.find_first_not_of(set);
    if (b == std::string_view::npos) return {};
    const std::size_t e = text.find_last_not_of(set);
    return std::string(text.substr(b, e - b + 1));
}

// ---- formatting ----------------------------------------------------------

std::string TNetEMailAddressItem::FormatAddressPart() const {
    if (Address.empty()) return Name.empty() ? "" : "<>";
    const std::size_t at = Address.rfind('@');
    std::string local, domain;
    if (at != std::string::npos) {
        local = Address.substr(0, at);
        domain = Address.substr(at);
    }
    // Any character outside the atom set other than the dot needs quoting,
    // not just the first one: 'john.doe smith' must not go out bare.
    bool needsQuote = false;
    for (char c : local)
        if (!IsAddressChar(c) && c != '.') needsQuote = true;
    if (needsQuote) return "<" + QuoteEscaped(local) + domain + ">";
    if (!Name.empty()) return "<" + local + domain + ">";
    return local + domain;
}

std::string TNetEMailAddressItem::Text() const {
    const std::string part = FormatAddressPart();
    if (Name.empty() || Name == UpperAscii(Address)) return part;
    bool plain = true;
    // A dot does not pass as plain here, unlike in the local part, so the name J. Doe goes out in
    // quotes.
    for (char c : Name)
        if (!IsAddressChar(c) && c != ' ') plain = false;
    if (plain) return Name + " " + part;
    return QuoteEscaped(Name) + " " + part;
}

// ---- parsing ---------------------------------------------------------------

void TNetEMailAddressItem::SetText(const std::string& value) {
    Address.clear();
    Name.clear();
    std::string text = TrimControls(value);
    if (text.empty()) return;
    int depth = 0;
    bool inQuote = false, inAddress = false, angle = false, atSeen = false;
    std::size_t pos = FirstCharOf("(\"< @\t", text);
    if (pos == 0) {
        Address = text;
        return;
    }
    auto before = [&] { return text.substr(0, pos - 1); };
    auto trimmed = [](const std::string& s) { return TrimChars(kBlankTab, s); };
    while (pos != 0) {
        const char c = text[pos - 1];
        switch (c) {
        case '@':
            atSeen = true;
            if (!inAddress && angle) throw ENetEmailParseError("@ Outside address");
            inAddress = true;
            Address += text.substr(0, pos);
            text.erase(0, pos);
            break;
        case '\\':
            // pos is 1-based, so text[pos] is the character after the backslash. It is kept
            // literally in a quote; in a comment both are dropped, so an escaped parenthesis does
            // not change depth.
            if (inQuote) {
                std::string& target = inAddress ? Address : Name;
                target += before();
                if (pos < text.size()) target += text[pos];
            }
            text.erase(0, std::min(text.size(), pos + 1));
            break;
        case '>':
            inAddress = false;
            atSeen = false;
            Address += trimmed(before());
            text.erase(0, pos);
            break;
        case '<':
            if (pos > 1) Name += before();
            Name = trimmed(Name);
            angle = true;
            inAddress = true;
            text.erase(0, pos);
            break;
        case '.':
            if (angle) {
                Address += trimmed(before()) + ".";
                text.erase(0, pos);
                text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                                  : text.find_first_not_of(' '));
            } else {
                Address += text.substr(0, pos);
                text.erase(0, pos);
            }
            break;
        case '(':
            ++depth;
            if (pos > 1) {
                if (inAddress)
                    Address += trimmed(before());
                else if (depth == 1)
                    Name += before();
            }
            text.erase(0, pos);
            break;
        case ')':
            if (depth > 0) --depth;
            // The comment's text goes with the parenthesis and reaches neither Name nor Address.
            text.erase(0, pos);
            break;
        case '"':
            if (inQuote) {
                (angle ? Address : Name) += trimmed(before());
                inQuote = false;
            } else {
                // Text glued before an opening quote belongs to the same phrase.
                if (pos > 1) (inAddress ? Address : Name) += before();
                inQuote = true;
            }
            text.erase(0, pos);
            break;
        default: // blank or TAB
            if (pos == 1) {
                text.erase(0, 1);
            } else if (atSeen) {
                Address += trimmed(before());
                text.erase(0, pos);
            } else {
                // The blank is kept so that the words of a name stay apart; the last one is
                // trimmed at '<' or at the end.
                Name += text.substr(0, pos);
                text.erase(0, pos);
            }
            break;
        }
        // The tests run from the innermost state outwards: within a comment or a quote, '@', '<'
        // and blanks are plain text and must not be found as delimiters.
        std::string_view set;
        if (depth > 0)
            set = "()\\";
        else if (inQuote)
            set = "\"\\";
        else if (atSeen)
            set = angle ? ".>(" : ".( ";
        else if (inAddress)
            set = "\"(@>";
        else
            set = "(\"< @\t";
        pos = FirstCharOf(set, text);
    }
    if (inAddress && !angle) Address += trimmed(text);
    // A name typed before a bare address ('Jean jd@x.org') keeps no blank.
    Name = trimmed(Name);
}

TNetEMailAddressItem& TNetEMailAddressList::Add() {
    items_.push_back(std::make_unique<TNetEMailAddressItem>());
    return *items_.back();
}

void TNetEMailAddressList::SetAddressText(const std::string& value) {
    Clear();
    if (TrimControls(value).empty()) return;
    constexpr std::string_view kSeparators = ":;(\", \t";
    std::string text = value;
    std::size_t pos = FirstCharOf(kSeparators, text);
    if (pos == 0) {
        Add().SetText(TrimLeftControls(text));
        return;
    }
    auto addChecked = [this](const std::string& t) {
        TNetEMailAddressItem& item = Add();
        item.SetText(t);
        const std::string f = TrimControls(item.Text());
        // Empty pieces, as between two commas, leave no item. Neither does a lone word without
        // '@', since it formats to nothing.
        if (f.empty() || f == "<>") items_.pop_back();
    };
    std::string pending;
    int depth = 0;
    bool inQuote = false;
    while (pos != 0) {
        const char c = text[pos - 1];
        switch (c) {
        case ')':
        case '(':
        case '"':
        case ' ':
        case '\t':
            if (c == ')' && depth > 0) --depth;
            if (c == '(') ++depth;
            if (c == '"') inQuote = !inQuote;
            // These characters do not end an address; they move to pending unchanged because
            // SetText needs them to tell name, quote and comment apart.
            pending += text.substr(0, pos);
            text.erase(0, pos);
            break;
        case '\\':
            // The backslash stays with its character for SetText to resolve; taking both at once
            // keeps an escaped quote from toggling inQuote.
            pending += text.substr(0, std::min(text.size(), pos + 1));
            text.erase(0, std::min(text.size(), pos + 1));
            break;
        case ':':
            pending.clear();
            text.erase(0, pos);
            break;
        case ',':
            addChecked(pending + text.substr(0, pos - 1));
            pending.clear();
            text.erase(0, pos);
            break;
        case ';': {
            const std::string s = pending + text.substr(0, pos - 1);
            // An empty group such as 'Group:;' adds nothing.
            if (!IsBlankText(s)) {
                addChecked(TrimLeftControls(s));
                pending.clear();
            }
            text.erase(0, pos);
            break;
        }
        default:
            break;
        }
        std::string_view set = depth > 0 ? std::string_view("(\\)") : inQuote ? std::string_view("\"\\") : kSeparators;
        pos = FirstCharOf(set, text);
    }
    // The last address needs no separator after it.
    if (!IsBlankText(pending) || !IsBlankText(text)) addChecked(TrimLeftControls(pending + text));
}

} // namespace vl
