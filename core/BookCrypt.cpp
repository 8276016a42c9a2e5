#include "core/BookCrypt.h"

#include "core/Base64.h"
#include "core/Rc4.h"

#include <string.h>  // explicit_bzero

namespace vl {
namespace {

bool IsBase64Char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Base64 text exactly as the encryption writes it: the bits that the last group
// leaves over are zero. Only such a text is given back byte for byte when its
// decryption is undone by encrypting it again.
bool IsCanonicalBase64Text(std::string_view text) {
    if (!IsBase64Text(text)) return false;
    if (text.empty()) return true;
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t n = text.size();
    if (text[n - 1] != '=') return true;
    const bool two = text[n - 2] == '=';
    const size_t last = kAlphabet.find(text[n - (two ? 3 : 2)]);
    return (last & (two ? 0x0F : 0x03)) == 0;
}

// Decrypts one Base64 text in its own buffer: the bytes are never shorter than their
// text, so no second buffer is needed.
void DecryptInPlace(TCK_rc4& cipher, TText& text) {
    char* bytes = text.MutableData();
    const size_t n = Base64DecodeBuffer(bytes, bytes, text.size());
    cipher.DecryptBuffer(bytes, bytes, static_cast<uint32_t>(n));
    text.ShrinkTo(n);
}

// Puts the encryption of text in its place and wipes the plain bytes.
void EncryptInPlace(TCK_rc4& cipher, TText& text) {
    std::string encrypted = cipher.EncryptText(text);
    WipeText(text);
    text = encrypted;
    WipeText(encrypted);
}

} // namespace

bool IsBase64Text(std::string_view text) {
    if (text.size() % 4 != 0) return false;
    // At most two "=", and only at the very end.
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    for (size_t i = 0; i < text.size() - padding; ++i)
        if (!IsBase64Char(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

size_t CountImplausibleBytes(std::string_view bytes) {
    size_t count = 0;
    for (unsigned char b : bytes)
        if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F) ++count;
    return count;
}

bool IsPlausibleText(std::string_view bytes) { return CountImplausibleBytes(bytes) == 0; }

void WipeText(std::string& text) {
    // Growing to the capacity keeps the buffer and makes every byte of it ours to overwrite.
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

void WipeText(TText& text) {
    if (!text.empty()) explicit_bzero(text.MutableData(), text.size());
    text.clear();
}

void WipeContacts(std::vector<TEnreg>& contacts) {
    for (TEnreg& c : contacts)
        for (int field : kStorageOrder) WipeText(c.Text(field));
    contacts.clear();
}

void EncryptContacts(std::vector<TEnreg>& contacts, std::string_view password) {
    TCK_rc4 cipher;
    cipher.InitKeyFromPassword(password);
    for (TEnreg& c : contacts) {
        for (int field : kStorageOrder) {
            TText& text = c.Text(field);
            if (!text.empty()) EncryptInPlace(cipher, text);
        }
    }
    cipher.Wipe();
}

bool DecryptContacts(const std::vector<TEnreg>& contacts, std::string_view password, std::vector<TEnreg>& out) {
    WipeContacts(out);
    out.resize(contacts.size());
    TCK_rc4 cipher;
    cipher.InitKeyFromPassword(password);
    bool ok = true;
    size_t total = 0;
    size_t implausible = 0;
    for (size_t i = 0; i < contacts.size() && ok; ++i) {
        const TEnreg& source = contacts[i];
        TEnreg& target = out[i];
        target.Locked = source.Locked;
        target.Category = source.Category;
        for (int field : kStorageOrder) {
            const TText& text = source.Text(field);
            if (text.empty()) continue;
            if (!IsBase64Text(text)) {
                ok = false;
                break;
            }
            std::string plain = cipher.DecryptText(text);
            total += plain.size();
            implausible += CountImplausibleBytes(plain);
            target.Text(field) = plain;
            WipeText(plain);
        }
    }
    cipher.Wipe();
    // A wrong key turns about one byte in eight into a control byte; the right key gives
    // back the user's texts, where such bytes are rare (a pasted vertical tab, an imported
    // NUL) but possible. More than one in fifty is taken for a wrong password.
    if (ok && implausible * kImplausibleShareDivisor > total) ok = false;
    if (!ok) WipeContacts(out);
    return ok;
}

CryptOutcome EncryptBook(TPhoneBook& book, std::string_view password) {
    if (password.empty()) return CryptOutcome::EmptyPassword;
    if (IsBookEncrypted(book)) return CryptOutcome::WrongState;
    EncryptContacts(book.Contacts, password);
    book.BookEncrypted = 1;
    book.BookModified = true;
    return CryptOutcome::Done;
}

// The texts are decrypted where they are, one after the other, so that the book is
// never held twice. When the password proves wrong (a text that is not the
// encryption's Base64, or too many implausible bytes over the whole book), the texts
// already decrypted are encrypted again with the same walk, which gives back their
// encrypted form byte for byte: the book is left exactly as it was.
CryptOutcome DecryptBook(TPhoneBook& book, std::string_view password) {
    if (password.empty()) return CryptOutcome::EmptyPassword;
    if (!IsBookEncrypted(book)) return CryptOutcome::WrongState;
    auto& contacts = book.Contacts;
    TCK_rc4 cipher;
    cipher.InitKeyFromPassword(password);
    bool ok = true;
    size_t total = 0, implausible = 0;
    size_t stopContact = contacts.size(), stopField = 0;  // the first text left encrypted
    for (size_t i = 0; i < contacts.size() && ok; ++i) {
        for (size_t k = 0; k < kStorageOrder.size(); ++k) {
            TText& text = contacts[i].Text(kStorageOrder[k]);
            if (text.empty()) continue;
            if (!IsCanonicalBase64Text(text)) {
                ok = false;
                stopContact = i;
                stopField = k;
                break;
            }
            DecryptInPlace(cipher, text);
            total += text.size();
            implausible += CountImplausibleBytes(text);
        }
    }
    cipher.Wipe();
    // A wrong key turns about one byte in eight into a control byte; the right key gives
    // back the user's texts, where such bytes are rare (a pasted vertical tab, an imported
    // NUL) but possible. More than one in fifty is taken for a wrong password.
    if (ok && implausible * kImplausibleShareDivisor > total) ok = false;
    if (!ok) {
        cipher.InitKeyFromPassword(password);
        for (size_t i = 0; i <= stopContact && i < contacts.size(); ++i) {
            const size_t fields = i == stopContact ? stopField : kStorageOrder.size();
            for (size_t k = 0; k < fields; ++k) {
                TText& text = contacts[i].Text(kStorageOrder[k]);
                if (!text.empty()) EncryptInPlace(cipher, text);
            }
        }
        cipher.Wipe();
        return CryptOutcome::WrongPassword;
    }
    book.BookEncrypted = 0;
    book.BookModified = true;
    return CryptOutcome::Done;
}

} // namespace vl
