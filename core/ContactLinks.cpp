/*
 * Turns the text of contact fields into URLs, or into nothing when a check fails, and composes the
 * postal address as plain text. The URL builders share one path: trim the blanks, test the stored
 * bytes, then convert to Unicode and build. Testing before conversion lets the checks treat one
 * byte as one character. Web addresses get a second test after parsing, on the scheme and host
 * that QUrl found.
 */
#include "core/ContactLinks.h"

#include "core/TextCodec.h"

#include <QRegularExpression>

namespace vl {

namespace {

std::string TrimBlanks(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    // Without this exit, a text of blanks alone would reach substr with npos as its start, which
    // throws.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool HasControl(const std::string& text)
{
    // The unsigned type matters: as a signed char, a letter such as 0xE9 would be negative and
    // pass for a control.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

QString ToQString(const std::string& stored)
{
    return QString::fromStdString(Win1252ToUtf8(stored));
}

bool IsAsciiAlnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 5322 dot-atom text, with the Windows-1252 letters a contact may hold.
bool IsLocalPartChar(unsigned char c)
{
    static const std::string kSpecials = "!#$%&'*+-/=?^_`{|}~.";
    return IsAsciiAlnum(c) || c >= 0x80 || kSpecials.find(static_cast<char>(c)) != std::string::npos;
}

bool IsDomainLabel(const std::string& label)
{
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    for (unsigned char c : label) {
        if (!IsAsciiAlnum(c) && c != '-' && c < 0x80)
            return false;
    }
    return true;
}

} // namespace

std::optional<QUrl> WebUrl(const std::string& webAddress)
{
    const std::string trimmed = TrimBlanks(webAddress);
    // Only spaces and tabs at the ends were trimmed, so an inner tab or a trailing line break is
    // refused here.
    if (trimmed.empty() || HasControl(trimmed))
        return std::nullopt;
    QString text = ToQString(trimmed);

    // "name:" starts a scheme unless what follows is a port ("example.com:8080/x").
    static const QRegularExpression schemeRe(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):(.*)$"));
    static const QRegularExpression portRe(QStringLiteral("^[0-9]+([/?#].*)?$"));
    bool hasScheme = false;
    const auto match = schemeRe.match(text);
    if (match.hasMatch()) {
        const QString rest = match.captured(2);
        hasScheme = rest.startsWith(QLatin1String("//")) || !portRe.match(rest).hasMatch();
    }
    if (!hasScheme)
        text.prepend(QLatin1String("http://"));

    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Does not trim, so a blank at either end fails; MailUrl trims first.
bool IsMailAddress(const std::string& address)
{
    const auto at = address.find('@');
    if (at == std::string::npos || address.find('@', at + 1) != std::string::npos)
        return false;
    const std::string local = address.substr(0, at);
    const std::string domain = address.substr(at + 1);
    if (local.empty() || local.size() > 64 || domain.empty() || domain.size() > 253)
        return false;
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string::npos)
        return false;
    for (unsigned char c : local) {
        if (!IsLocalPartChar(c))
            return false;
    }
    size_t start = 0;
    // Each pass checks one label: "example.com" gives "example" from 0, then "com" from 8. A
    // doubled or trailing dot yields an empty label, which fails; a domain without dots is a
    // single label.
    for (;;) {
        const auto dot = domain.find('.', start);
        if (!IsDomainLabel(domain.substr(start, dot == std::string::npos ? std::string::npos : dot - start)))
            return false;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return true;
}

std::optional<QUrl> MailUrl(const std::string& address)
{
    const std::string trimmed = TrimBlanks(address);
    if (trimmed.empty())
        return QUrl(QStringLiteral("mailto:"));
    if (!IsMailAddress(trimmed))
        return std::nullopt;
    const auto at = trimmed.find('@');
    // The check lets ?, & and % through, so encoding must keep them from acting as URL syntax:
    // "a&b" becomes "a%26b".
    const QByteArray local = ToQString(trimmed.substr(0, at)).toUtf8().toPercentEncoding();
    const QByteArray domain = QUrl::toAce(ToQString(trimmed.substr(at + 1)));
    // toAce returns an empty result for a domain it cannot convert.
    if (domain.isEmpty())
        return std::nullopt;
    const QUrl url = QUrl::fromEncoded("mailto:" + local + "@" + domain, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> IcqUrl(const std::string& icqNumber)
{
    const std::string number = TrimBlanks(icqNumber);
    if (number.empty())
        return std::nullopt;
    // Digits alone need no encoding in the query below.
    for (unsigned char c : number) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return QUrl(QStringLiteral("http://%1/whitepages/about_me/?Uin=%2")
                    .arg(QLatin1String(kIcqWhitePagesHost), QString::fromStdString(number)));
}

// Apart from Title and State, empty fields keep their separators and line ends, so the personal
// form has four line ends of its own and the professional one, with Company, five.
std::string CopyAddressText(const AddressCopyFields& f, AddressChoice choice)
{
    if (choice == AddressChoice::None)
        return {};
    static const std::string kLineEnd = "\r\n";
    std::string text;
    if (!f.Title.empty())
        text += f.Title + " ";
    text += f.FirstName + " " + f.Surname + kLineEnd;
    const bool personal = choice == AddressChoice::Personal;
    if (!personal)
        text += f.Company + kLineEnd;
    text += (personal ? f.Street : f.CompanyStreet) + kLineEnd;
    text += (personal ? f.PostalCode : f.CompanyPostalCode) + " " + (personal ? f.City : f.CompanyCity) + kLineEnd;
    const std::string& state = personal ? f.State : f.CompanyState;
    if (!state.empty())
        text += state + " ";
    text += (personal ? f.Country : f.CompanyCountry) + kLineEnd;
    return text;
}

} // namespace vl
