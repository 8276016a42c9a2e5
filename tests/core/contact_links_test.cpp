// Web, mail and ICQ addresses handed to the desktop, and the address copy text.
#include "core/ContactLinks.h"

#include <gtest/gtest.h>

#include "QStringPrinter.h"

namespace vl {
namespace {

// Inputs are single-byte text, where \xE9 is an accented e; expected is the link in encoded form.
struct UrlCase {
    const char* input;
    const char* expected;  // nullptr: refused
};

TEST(ContactLinksTest, WebAddresses)
{
    const UrlCase cases[] = {
        {"www.example.com", "http://www.example.com"},
        {"  example.com/a b  ", "http://example.com/a%20b"},
        {"example.com:8080/x", "http://example.com:8080/x"},
        {"http://example.com/p?q=1", "http://example.com/p?q=1"},
        {"HTTPS://Example.com", "https://example.com"},
        {"caf\xE9.example", "http://xn--caf-dma.example"},
        {"", nullptr},
        {"   ", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"mailto:ann@example.com", nullptr},
        {"ftp://example.com", nullptr},
        {"http:example.com", nullptr},
        {"smb://server/share", nullptr},
        {"/usr/bin/xterm", nullptr},
        {"example.com\r\nX", nullptr},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.input);
        const auto url = WebUrl(c.input);
        if (!c.expected) {
            // The text after << is evaluated only when the expectation fails, which is exactly
            // when url holds a value to print.
            EXPECT_FALSE(url.has_value()) << url->toString().toStdString();
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toEncoded().toStdString(), c.expected);
    }
}

TEST(ContactLinksTest, MailAddresses)
{
    const UrlCase cases[] = {
        {"ann@example.com", "mailto:ann@example.com"},
        {" ann.smith@example.com ", "mailto:ann.smith@example.com"},
        {"a+b@example.com", "mailto:a%2Bb@example.com"},
        {"x?cc=boss@example.com", "mailto:x%3Fcc%3Dboss@example.com"},
        {"jos\xE9@caf\xE9.fr", "mailto:jos%C3%A9@xn--caf-dma.fr"},
        {"", "mailto:"},
        {"ann", nullptr},
        {"ann@", nullptr},
        {"@example.com", nullptr},
        {"a@b@example.com", nullptr},
        {"ann smith@example.com", nullptr},
        {"ann@example.com?subject=x", nullptr},
        {"ann@example.com\r\nBcc: x@y", nullptr},
        {"<ann@example.com>", nullptr},
        {"ann..x@example.com", nullptr},
        {"ann@-example.com", nullptr},
        {"ann@example..com", nullptr},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.input);
        const auto url = MailUrl(c.input);
        if (!c.expected) {
            EXPECT_FALSE(url.has_value()) << url->toString().toStdString();
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toEncoded().toStdString(), c.expected);
        EXPECT_EQ(url->scheme(), QStringLiteral("mailto"));
    }
}

TEST(ContactLinksTest, IcqPage)
{
    const auto url = IcqUrl(" 123456 ");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->toEncoded().toStdString(), "http://www.icq.com/whitepages/about_me/?Uin=123456");
    // Unlike an empty mail address, an empty number gives no link.
    EXPECT_FALSE(IcqUrl("").has_value());
    // An ampersand would begin a second query parameter, so the text is refused rather than
    // escaped.
    EXPECT_FALSE(IcqUrl("12&x=1").has_value());
}

// Title and both states stay empty, so the first expectations show the text without them. Street
// holds a line break, which the copied text must keep.
AddressCopyFields Acme()
{
    AddressCopyFields f;
    f.FirstName = "Ann";
    f.Surname = "Smith";
    f.Street = "2 Rue Haute\r\nB\xE2t C";
    f.PostalCode = "69001";
    f.City = "Lyon";
    f.Country = "France";
    f.Company = "ACME";
    f.CompanyStreet = "1 Main St";
    f.CompanyPostalCode = "75001";
    f.CompanyCity = "Paris";
    f.CompanyCountry = "France";
    return f;
}

TEST(ContactLinksTest, CopyAddressText)
{
    AddressCopyFields f = Acme();
    // The professional text has a line for the company that the personal one leaves out.
    EXPECT_EQ(CopyAddressText(f, AddressChoice::Professional),
              "Ann Smith\r\nACME\r\n1 Main St\r\n75001 Paris\r\nFrance\r\n");
    EXPECT_EQ(CopyAddressText(f, AddressChoice::Personal),
              "Ann Smith\r\n2 Rue Haute\r\nB\xE2t C\r\n69001 Lyon\r\nFrance\r\n");
    EXPECT_EQ(CopyAddressText(f, AddressChoice::None), "");

    // The title goes before the first name and the state before the country, each joined by a
    // blank on an existing line: "Dr Ann Smith" and "IDF France". The number of lines stays the
    // same.
    f.Title = "Dr";
    f.State = "Rh\xF4ne";
    f.CompanyState = "IDF";
    EXPECT_EQ(CopyAddressText(f, AddressChoice::Personal),
              "Dr Ann Smith\r\n2 Rue Haute\r\nB\xE2t C\r\n69001 Lyon\r\nRh\xF4ne France\r\n");
    EXPECT_EQ(CopyAddressText(f, AddressChoice::Professional),
              "Dr Ann Smith\r\nACME\r\n1 Main St\r\n75001 Paris\r\nIDF France\r\n");

    // Empty fields keep their separators.
    EXPECT_EQ(CopyAddressText(AddressCopyFields{}, AddressChoice::Personal), " \r\n\r\n \r\n\r\n");
}

} // namespace
} // namespace vl
