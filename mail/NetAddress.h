#pragma once
// E-mail address items and lists: a display name and an address, to and
// from the text form 'Name <local@domain>'.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class TNetEMailAddressItem {
public:
    std::string Address;
    std::string Name;

    // Formats Name and Address.
    std::string Text() const;
    // Parses a text; throws ENetEmailParseError "@ Outside address".
    void SetText(const std::string& text);
    std::string FormatAddressPart() const;
};

class TNetEMailAddressList {
public:
    TNetEMailAddressItem& Add();
    TNetEMailAddressItem& GetItem(std::size_t index) { return *items_.at(index); }
    const TNetEMailAddressItem& GetItem(std::size_t index) const { return *items_.at(index); }
    std::size_t Count() const { return items_.size(); }
    void Clear() { items_.clear(); }
    void Delete(std::size_t index) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index)); }
    // Replaces the items by the addresses of a text such as
    // 'Ann <a@x.org>, b@y.org; Group: c@z.org;'.
    void SetAddressText(const std::string& text);

private:
    std::vector<std::unique_ptr<TNetEMailAddressItem>> items_;
};

// 1-based position of the first character of text that is in set; 0 when none.
std::size_t FirstCharOf(std::string_view set, std::string_view text);
// 1-based position of the first character not in set; 1 for an empty set,
// 0 when every character is in the set or the text is empty.
std::size_t FirstCharNotOf(std::string_view set, std::string_view text);
std::string TrimChars(std::string_view set, std::string_view text);

} // namespace vl
