#pragma once
// The addresses that the contact page hands to the desktop: web pages, mail
// messages and the ICQ white pages, and the postal address copied to the
// clipboard. Only http, https and mailto ever leave this file, every address is
// checked first and percent-encoded, so a field cannot make the desktop run a
// program or open a local file.
#include <QUrl>

#include <optional>
#include <string>

namespace vl {

// The URL for a web address typed in a contact field (stored bytes). A text
// without a scheme gets "http://"; a scheme other than http or https, a missing
// host, control characters or a malformed address give nothing.
std::optional<QUrl> WebUrl(const std::string& webAddress);

// Whether an e-mail address is one mailbox, local part "@" domain, with no
// blanks, controls or characters that would add URL fields.
bool IsMailAddress(const std::string& address);

// "mailto:" and the checked, percent-encoded address; an empty (or blank)
// address gives "mailto:" alone, which opens an empty new message; an address
// that fails the check gives nothing.
std::optional<QUrl> MailUrl(const std::string& address);

// The host of the ICQ service's white pages.
inline constexpr const char* kIcqWhitePagesHost = "www.icq.com";

// "http://" host "/whitepages/about_me/?Uin=" and the number; the number must be
// digits (blanks around it are dropped), otherwise nothing.
std::optional<QUrl> IcqUrl(const std::string& icqNumber);

// The editor texts that the address copy reads (stored bytes; multi-line texts
// with CR LF).
struct AddressCopyFields {
    std::string Title, FirstName, Surname;
    std::string Street, PostalCode, City, State, Country;
    std::string Company, CompanyStreet, CompanyPostalCode, CompanyCity, CompanyState, CompanyCountry;
};

enum class AddressChoice { None = -1, Personal = 0, Professional = 1 };

// The clipboard text of the address copy: the name line, then the chosen
// address; every line ends with CR LF. AddressChoice::None gives "".
std::string CopyAddressText(const AddressCopyFields& fields, AddressChoice choice);

} // namespace vl
