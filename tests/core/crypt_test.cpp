/*
 * Checks the password encryption of a phone book, from the raw cipher up to a saved and reopened
 * file. The password's SHA-1 digest keys an RC4 state, every non-empty text is encrypted in
 * storage order, and the result is stored as Base64. The state carries on from text to text while
 * its two indices restart, so each text depends on all those before it, and decryption has to walk
 * the same order. Contact-level calls transform a list of contacts; the book-level calls add the
 * encrypted flag, the modified mark and an outcome. A refused call must leave the book as it was.
 */
#include "core/BookCrypt.h"
#include "core/Base64.h"
#include "core/FileIO.h"
#include "core/PhoneBookFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

namespace vl {
namespace {

// The non-empty texts of the contacts in storage order: the sequence the
// cipher walks.
std::vector<std::string> WalkedTexts(const std::vector<TEnreg>& contacts) {
    // Empty texts stay empty through encryption, so this gives the same number of entries before
    // and after, and entry n of one list matches entry n of the other.
    std::vector<std::string> texts;
    for (const TEnreg& c : contacts)
        for (int field : kStorageOrder)
            if (!c.Text(field).empty()) texts.push_back(c.Text(field));
    return texts;
}

// A contact using the upper half of the code page, CR LF lines, the spouse
// and children, and a lock flag and category that must not change.
TPhoneBook MixedBook() {
    TPhoneBook book;
    TEnreg a;
    a.FirstName = "Ren\xE9";
    a.Surname = "M\xFCller-\xC6sir";
    a.Street = "1 rue de la Paix\r\nB\xE2timent C\r\n";
    // A text of nothing but a line break still counts as non-empty, so it is encrypted and must
    // come back as two bytes.
    a.Comment = "\r\n";
    a.Birthday = "03/04/1975";
    // Bytes 81, 8D, 8F, 90 and 9D have no character in Windows-1252, so a detour through Unicode
    // could lose them.
    a.CompanyWeb = "http://example.org/\x80\x81\x8D\x8F\x90\x9D";
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // escape.
    a.Spouse = "L\xE9" "a";
    a.Children[0] = "Tom";
    a.Children[9] = "Zo\xEB";
    a.Locked = true;
    a.Category = 5;
    book.Contacts.push_back(a);
    book.Contacts.push_back(TEnreg{});  // every text empty
    TEnreg b;
    std::string upper;
    // The counter is an int because an 8-bit one would wrap from FF to 0 and never end the loop.
    // The result is all 128 bytes of the upper half.
    for (int v = 0x80; v <= 0xFF; ++v) upper.push_back(static_cast<char>(v));
    b.FirstName = upper;
    b.Comment = upper + "\r\n" + upper;
    b.Phone1 = "+33 1 23 45 67 89";
    b.Category = 2;
    book.Contacts.push_back(b);
    book.Contacts.push_back(a);  // the same texts again, later in the stream
    return book;
}

TEST(BookCryptKnownAnswers, Table) {
    // Independently computed with Python's hashlib and base64 and a plain RC4
    // whose indices restart for every text.
    struct Case {
        const char* name;
        std::string password;
        std::vector<TEnreg> contacts;
        // One entry per non-empty text, in storage order across all contacts, not one per contact.
        std::vector<std::string> expected;
    };
    TEnreg one;
    one.FirstName = "Anna";
    TEnreg walk0;
    walk0.FirstName = "Anna";
    walk0.CompanyWeb = "w";
    walk0.Spouse = "S";
    walk0.Children[0] = "c1";
    walk0.Children[9] = "c10";
    TEnreg walk2;
    walk2.Surname = "B\xE9";
    walk2.Comment = "x\r\ny";
    // "Anna" gives the same text in the first two cases because it is the first text under the
    // same key. In the second case the entries after it are CompanyWeb, Spouse, the two children,
    // then Surname and Comment of the third contact; the empty contact between them adds none. The
    // password of the last case has to be hashed with its accented letter as one byte, since its
    // two-byte UTF-8 form would give another key.
    const Case cases[] = {
        {"one text", "secret", {one}, {"I5+NRA=="}},
        {"storage order across contacts",
         "secret",
         {walk0, TEnreg{}, walk2},
         {"I5+NRA==", "tA==", "vg==", "s3w=", "UXqW", "FM0=", "ENO3UQ=="}},
        {"password hashed as Windows-1252 bytes", "p\xE4ss", {one}, {"J2KCQw=="}},
    };
    for (const Case& c : cases) {
        // Encryption works in place, so it runs on a copy and the table keeps the plain contacts
        // for the comparison at the end. Decryption writes to a separate list instead.
        std::vector<TEnreg> contacts = c.contacts;
        EncryptContacts(contacts, c.password);
        EXPECT_EQ(WalkedTexts(contacts), c.expected) << c.name;
        std::vector<TEnreg> back;
        ASSERT_TRUE(DecryptContacts(contacts, c.password, back)) << c.name;
        EXPECT_EQ(back, c.contacts) << c.name;
    }
}

// The same scheme written independently in Python (hashlib, base64 and a
// dozen lines of RC4) over a random book must give the same texts.
TEST(BookCryptKnownAnswers, MatchesIndependentImplementation) {
    if (!FileExists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failure can
    // be repeated.
    std::mt19937 rng(7);
    std::vector<TEnreg> contacts(60);
    for (TEnreg& c : contacts) {
        for (int field : kStorageOrder) {
            if (rng() % 3 != 0) continue;
            std::string text(1 + rng() % 40, ' ');
            // The remainder runs from 0 to DF hex, so the bytes run from 20 to FF and include no
            // line break; those are appended separately below.
            for (char& ch : text) ch = static_cast<char>(0x20 + rng() % 0xE0);
            if (rng() % 5 == 0) text += "\r\n";
            c.Text(field) = text;
        }
    }
    const std::string password = "K\xE9y \xA7 1";
    test::TempDir dir;
    // The password takes the first line as raw bytes, so it must not contain a newline. The texts
    // follow as Base64, which keeps their own line breaks from splitting the lines.
    std::string input = password + "\n";
    // The plain texts have to be collected before EncryptContacts overwrites them further down.
    for (const std::string& t : WalkedTexts(contacts)) input += Base64EncodeText(t) + "\n";
    WriteFileAtomically(dir.File("in.txt"), input);
    // The table S is built once before the loop, while i and j go back to 0 for each line. Moving
    // the set-up into the loop would give every text the same key stream.
    WriteFileAtomically(dir.File("rc4.py"), R"(import sys, hashlib, base64
lines = open(sys.argv[1], 'rb').read().split(b'\n')
key = hashlib.sha1(lines[0]).digest()
S = list(range(256)); j = 0
for i in range(256):
    j = (j + S[i] + key[i % len(key)]) & 255; S[i], S[j] = S[j], S[i]
out = []
for line in lines[1:]:
    if not line: continue
    i = j = 0; enc = bytearray()
    for b in base64.b64decode(line):
        i = (i + 1) & 255; t = S[i]; j = (j + t) & 255; S[i], S[j] = S[j], S[i]
        enc.append(b ^ S[(S[i] + t) & 255])
    out.append(base64.b64encode(bytes(enc)).decode())
open(sys.argv[2], 'w').write('\n'.join(out) + '\n')
)");
    const std::string cmd = "/usr/bin/python3 " + dir.File("rc4.py") + " " + dir.File("in.txt") + " " + dir.File("out.txt");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::istringstream expected(ReadWholeFile(dir.File("out.txt")));
    EncryptContacts(contacts, password);
    const std::vector<std::string> got = WalkedTexts(contacts);
    // Counts the lines of the script's output. The bound check stops an overlong output from
    // reading past the end of the list, and the final comparison catches one that is too short.
    size_t n = 0;
    for (std::string line; std::getline(expected, line); ++n) {
        ASSERT_LT(n, got.size());
        EXPECT_EQ(got[n], line) << "text " << n;
    }
    EXPECT_EQ(n, got.size());
}

TEST(BookCrypt, RoundTripKeepsEveryByte) {
    const TPhoneBook original = MixedBook();
    TPhoneBook book = original;
    ASSERT_EQ(EncryptBook(book, "s\xE9same"), CryptOutcome::Done);
    EXPECT_EQ(book.BookEncrypted, 1);
    EXPECT_TRUE(book.BookModified);
    for (size_t i = 0; i < book.Contacts.size(); ++i) {
        const TEnreg& enc = book.Contacts[i];
        const TEnreg& plain = original.Contacts[i];
        EXPECT_EQ(enc.Locked, plain.Locked);
        EXPECT_EQ(enc.Category, plain.Category);
        for (int field : kStorageOrder) {
            const std::string& p = plain.Text(field);
            const std::string& e = enc.Text(field);
            if (p.empty()) {
                EXPECT_TRUE(e.empty()) << "contact " << i << " field " << field;
            } else {
                // Base64 turns each started group of three bytes into four characters: "Tom" gives
                // 5 / 3 * 4 = 4, and the 128-byte name gives 130 / 3 * 4 = 172, with integer
                // division.
                EXPECT_EQ(e.size(), (p.size() + 2) / 3 * 4) << "contact " << i << " field " << field;
                EXPECT_TRUE(IsBase64Text(e));
            }
        }
    }
    // The same texts in contact 3 as in contact 0 take another stretch of key stream.
    EXPECT_NE(book.Contacts[0].FirstName, book.Contacts[3].FirstName);
    EXPECT_NE(book.Contacts[0], book.Contacts[3]);

    // Cleared so that the check below shows decryption setting the mark itself, not a leftover
    // from encryption.
    book.BookModified = false;  // as after a save
    ASSERT_EQ(DecryptBook(book, "s\xE9same"), CryptOutcome::Done);
    EXPECT_EQ(book.BookEncrypted, 0);
    EXPECT_TRUE(book.BookModified);
    EXPECT_EQ(book.Contacts, original.Contacts);
}

// Encrypted, saved, opened again, decrypted: every byte comes back, and the file holds
// the flag and only Base64 text.
TEST(BookCrypt, EncryptedBookSurvivesSaveAndReopen) {
    const TPhoneBook original = MixedBook();
    TPhoneBook book = original;
    ASSERT_EQ(EncryptBook(book, "s\xE9same"), CryptOutcome::Done);
    test::TempDir dir;
    const std::string path = dir.File("secret.kxd");
    SavePhoneBook(path, book);
    const std::string file = ReadWholeFile(path);
    ASSERT_FALSE(file.empty());
    // The file starts with the encrypted flag, so a reader can tell the state before it reads any
    // contact.
    EXPECT_EQ(file[0], '\x01');
    EXPECT_EQ(file.find("Ren\xE9"), std::string::npos);
    EXPECT_EQ(file.find("Tom"), std::string::npos);

    TBookLoadResult loaded = LoadPhoneBook(path, TBookLoadOptions{});
    EXPECT_EQ(loaded.Book.BookEncrypted, 1);
    // The book does contain a birthday, but it is ciphertext at this point, so loading must not
    // report one.
    EXPECT_TRUE(loaded.Birthdays.empty());
    EXPECT_EQ(loaded.Book.Contacts, book.Contacts);
    // The failed attempt comes first on purpose: the loaded book has to stay usable for the right
    // password on the next line.
    EXPECT_EQ(DecryptBook(loaded.Book, "wrong"), CryptOutcome::WrongPassword);
    ASSERT_EQ(DecryptBook(loaded.Book, "s\xE9same"), CryptOutcome::Done);
    EXPECT_EQ(loaded.Book.Contacts, original.Contacts);
}

TEST(BookCrypt, EmptyContactDoesNotShiftTheStream) {
    TPhoneBook withEmpty = MixedBook();
    TPhoneBook without = withEmpty;
    // Removing contact 1 moves the later ones up by one, so contacts 2 and 3 are compared with 1
    // and 2. Equal ciphertext shows that an empty contact uses up no key stream.
    without.Contacts.erase(without.Contacts.begin() + 1);
    EncryptContacts(withEmpty.Contacts, "pw");
    EncryptContacts(without.Contacts, "pw");
    EXPECT_EQ(withEmpty.Contacts[1], TEnreg{});
    EXPECT_EQ(withEmpty.Contacts[2], without.Contacts[1]);
    EXPECT_EQ(withEmpty.Contacts[3], without.Contacts[2]);
}

TEST(BookCrypt, WrongPasswordLeavesTheEncryptedBook) {
    TPhoneBook book = MixedBook();
    ASSERT_EQ(EncryptBook(book, "right"), CryptOutcome::Done);
    book.BookModified = false;
    const TPhoneBook encrypted = book;
    // Near misses of the password: another case, a trailing space, a mere prefix, and a last byte
    // F4 that differs from "t" (74 hex) in the top bit alone.
    for (const char* wrong : {"wrong", "Right", "right ", "r", "righ\xF4"}) {
        EXPECT_EQ(DecryptBook(book, wrong), CryptOutcome::WrongPassword) << wrong;
        // The attempts run one after another on the same book, so a change made by any of them
        // would also spoil those that follow.
        EXPECT_EQ(book.Contacts, encrypted.Contacts) << wrong;
        EXPECT_EQ(book.BookEncrypted, 1);
        EXPECT_FALSE(book.BookModified);
    }
    EXPECT_EQ(DecryptBook(book, "right"), CryptOutcome::Done);
}

TEST(BookCrypt, RightPasswordOpensABookWithAFewControlBytes) {
    // A vertical tab pasted into a comment and a NUL from an import must not lock the user out.
    TPhoneBook book = MixedBook();
    book.Contacts[0].Comment = "Call after six\x0Bask for Anne";
    // The length is given because a plain literal would end at the NUL and leave only "x". Such a
    // text fails IsPlausibleText, so recognising the right password cannot depend on every text
    // passing that check.
    book.Contacts[1].Nickname = std::string("x\0y", 3);
    const TPhoneBook plain = book;
    ASSERT_EQ(EncryptBook(book, "right"), CryptOutcome::Done);
    // Tolerating a few odd bytes must not go so far that a wrong password is accepted.
    EXPECT_EQ(DecryptBook(book, "wrong"), CryptOutcome::WrongPassword);
    ASSERT_EQ(DecryptBook(book, "right"), CryptOutcome::Done);
    EXPECT_EQ(book.Contacts, plain.Contacts);
}

TEST(BookCrypt, DamagedTextIsRefusedWithoutHarm) {
    TPhoneBook book = MixedBook();
    ASSERT_EQ(EncryptBook(book, "pw"), CryptOutcome::Done);
    // The last two are Base64 with stray bits in their last character: the encryption
    // never writes them, and the texts decrypted before them must come back exactly.
    for (const char* damaged : {"abc", "ab=c", "a===", "not base64!", "ab\r\n", "QR==", "QUJ="}) {
        TPhoneBook copy = book;
        // The damage sits in the last contact, so the texts before it have already been decrypted
        // when it is met. None of that work may reach the book. Of the stray-bit cases, "QR=="
        // decodes to the same byte as the proper "QQ==", and "QUJ=" to the same two as "QUI=";
        // accepting them would hide a changed text.
        copy.Contacts[3].Spouse = damaged;
        const auto before = copy.Contacts;
        EXPECT_EQ(DecryptBook(copy, "pw"), CryptOutcome::WrongPassword) << damaged;
        EXPECT_EQ(copy.Contacts, before);
        EXPECT_EQ(copy.BookEncrypted, 1);
    }
}

TEST(BookCrypt, RefusedRequestsChangeNothing) {
    const TPhoneBook original = MixedBook();
    TPhoneBook book = original;
    EXPECT_EQ(EncryptBook(book, ""), CryptOutcome::EmptyPassword);
    // A plain book is refused for its state before any password is tried, and the flag stays 0.
    EXPECT_EQ(DecryptBook(book, "pw"), CryptOutcome::WrongState);
    EXPECT_EQ(book.Contacts, original.Contacts);
    EXPECT_EQ(book.BookEncrypted, 0);
    EXPECT_FALSE(book.BookModified);

    ASSERT_EQ(EncryptBook(book, "pw"), CryptOutcome::Done);
    const TPhoneBook encrypted = book;
    // Encrypting twice would wrap Base64 in Base64 under a single flag, and one decryption could
    // not undo that.
    EXPECT_EQ(EncryptBook(book, "pw"), CryptOutcome::WrongState);
    EXPECT_EQ(DecryptBook(book, ""), CryptOutcome::EmptyPassword);
    EXPECT_EQ(book.Contacts, encrypted.Contacts);

    // A reader treats any flag other than 0 as encrypted.
    book.BookEncrypted = 7;
    // Decryption tests for a flag other than 0, not for exactly 1, so 7 is accepted.
    EXPECT_EQ(DecryptBook(book, "pw"), CryptOutcome::Done);
    EXPECT_EQ(book.Contacts, original.Contacts);
}

TEST(BookCrypt, EmptyBookOnlyChangesTheFlag) {
    TPhoneBook book;
    EXPECT_EQ(EncryptBook(book, "pw"), CryptOutcome::Done);
    EXPECT_EQ(book.BookEncrypted, 1);
    EXPECT_TRUE(book.Contacts.empty());
    // With no text to decrypt, nothing can show that a password is wrong, so a different one
    // succeeds as well.
    EXPECT_EQ(DecryptBook(book, "other"), CryptOutcome::Done);
    EXPECT_EQ(book.BookEncrypted, 0);
}

TEST(BookCryptChecks, Base64TextTable) {
    // Valid text has a length divisible by four, with at most two padding signs and those only at
    // the very end: "QQ==QUJD" has the right length but fails for padding in the middle. Line
    // breaks and the URL variant's "-" are refused, while an empty text is accepted.
    const std::pair<const char*, bool> cases[] = {
        {"", true},          {"QUJD", true},      {"QUI=", true},     {"QQ==", true},
        {"QUJDRA==", true},  {"a+/9", true},      {"QUJ", false},     {"Q===", false},
        {"====", false},     {"QU=D", false},     {"QUJD=", false},   {"QU D", false},
        {"QUJ\n", false},    {"QUJ-", false},     {"=QUJ", false},    {"QQ==QUJD", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(IsBase64Text(text), valid) << '"' << text << '"';
}

TEST(BookCryptChecks, PlausibleTextTable) {
    // Tab, CR and LF are allowed and so is the whole upper half, even bytes without a character;
    // other control bytes and 7F are not. The texts are std::string so that the one with a NUL
    // keeps its full length.
    const std::pair<std::string, bool> cases[] = {
        {"Jean", true},
        {"line\r\nline\tx", true},
        {"\x80\x81\xFF\xA0", true},
        {std::string("a\0b", 3), false},
        {"\x1B[0m", false},
        {"del\x7F", false},
        {"\x1F", false},
    };
    for (const auto& [text, plausible] : cases) EXPECT_EQ(IsPlausibleText(text), plausible);
}

TEST(BookCryptChecks, WipeTextZeroesTheBuffer) {
    // The text has to live on the heap for its buffer to be watched separately from the string
    // object.
    std::string secret = "a password longer than the small-string buffer";
    const char* data = secret.data();
    // Taken before the wipe and larger than or equal to the length, so the loop also covers the
    // spare bytes behind the text, where earlier contents could linger.
    const size_t capacity = secret.capacity();
    WipeText(secret);
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.data(), data);  // clear keeps the buffer, so its bytes can be read back
    for (size_t i = 0; i < capacity; ++i) EXPECT_EQ(data[i], '\0') << i;
}

} // namespace
} // namespace vl
