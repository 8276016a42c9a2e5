// Address items and lists: parsing, formatting and their edge cases.
#include <gtest/gtest.h>

#include "mail/NetAddress.h"
#include "mail/NetErrors.h"

using namespace vl;

TEST(AddressItem, ParseAndFormat) {
    struct Case {
        std::string text, name, address, formatted;
    } cases[] = {
        {"Jean Dupont <jd@x.org>", "Jean Dupont", "jd@x.org", "Jean Dupont <jd@x.org>"},
        {"jd@x.org", "", "jd@x.org", "jd@x.org"},
        {"  jd@x.org  ", "", "jd@x.org", "jd@x.org"},
        {"<jd@x.org>", "", "jd@x.org", "jd@x.org"},
        {"\"Dupont, Jean\" <jd@x.org>", "Dupont, Jean", "jd@x.org", "\"Dupont, Jean\" <jd@x.org>"},
        {"\"J. Dupont\" <jd@x.org>", "J. Dupont", "jd@x.org", "\"J. Dupont\" <jd@x.org>"},
        {"Jean jd@x.org", "Jean", "jd@x.org", "Jean <jd@x.org>"},
        {"jd@x.org (Jean Dupont)", "", "jd@x.org", "jd@x.org"},
        {"Jean <jd@mail. x.org>", "Jean", "jd@mail.x.org", "Jean <jd@mail.x.org>"},
        {"\"Say \\\"hi\\\"\" <a@x.org>", "Say \"hi\"", "a@x.org", "\"Say \\\"hi\\\"\" <a@x.org>"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        TNetEMailAddressItem item;
        item.SetText(c.text);
        EXPECT_EQ(item.Name, c.name) << c.text;
        EXPECT_EQ(item.Address, c.address) << c.text;
        EXPECT_EQ(item.Text(), c.formatted) << c.text;
    }
}

// Sets the parts directly, without parsing. A local part with a blank is quoted. A name equal to
// the address but for case is left out, though the angle brackets stay. With neither a name nor an
// @ nothing is written, while a name alone gives "Ann <>".
TEST(AddressItem, FormattingOfOddParts) {
    struct Case {
        std::string name, address, formatted;
    } cases[] = {
        {"", "john doe@x.org", "<\"john doe\"@x.org>"},
        {"J", "john doe@x.org", "J <\"john doe\"@x.org>"},
        {"", "first.last@x.org", "first.last@x.org"},
        {"Ann", "", "Ann <>"},
        {"", "noat", ""},
        {"", "", ""},
        {"JD@X.ORG", "jd@x.org", "<jd@x.org>"},
        {"Ann (work)", "a@x.org", "\"Ann (work)\" <a@x.org>"},
    };
    for (const auto& c : cases) {
        // The address comes first in the braces, the reverse of the table's order.
        TNetEMailAddressItem item{c.address, c.name};
        EXPECT_EQ(item.Text(), c.formatted) << c.name << " / " << c.address;
    }
}

TEST(AddressItem, SecondAtSignAfterAngleAddressIsRefused) {
    TNetEMailAddressItem item;
    try {
        item.SetText("<a@x.org> b@y.org");
        // Reached when nothing was thrown; without it an accepted text would pass the test.
        FAIL();
    } catch (const ENetEmailParseError& e) {
        EXPECT_STREQ(e.what(), "@ Outside address");
    }
}

// Commas split the list except inside quotes or parentheses. A group's label and closing semicolon
// vanish while its members stay, and an element without an @, such as "noat", is left out.
TEST(AddressList, SeparatorsGroupsAndEmptyElements) {
    struct Case {
        std::string text;
        std::vector<std::string> addresses;
    } cases[] = {
        {"a@x.org, b@y.org", {"a@x.org", "b@y.org"}},
        {"a@x.org,, b@y.org", {"a@x.org", "b@y.org"}},
        {"Friends: a@x.org, B <b@y.org>;", {"a@x.org", "b@y.org"}},
        {"\"Last, First\" <f@x.org>, c@z.org", {"f@x.org", "c@z.org"}},
        {"one@x.org", {"one@x.org"}},
        {"   ", {}},
        {"noat, b@y.org", {"b@y.org"}},
        {"a@x.org (A, the first), b@y.org", {"a@x.org", "b@y.org"}},
    };
    for (const auto& c : cases) {
        TNetEMailAddressList list;
        list.SetAddressText(c.text);
        std::vector<std::string> got;
        for (std::size_t i = 0; i < list.Count(); ++i) got.push_back(list.GetItem(i).Address);
        EXPECT_EQ(got, c.addresses) << c.text;
    }
    TNetEMailAddressList list;
    list.SetAddressText("\"Last, First\" <f@x.org>");
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.GetItem(0).Name, "Last, First");
}
