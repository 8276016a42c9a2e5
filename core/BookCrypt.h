#pragma once
// Password encryption of the texts of a phone book. Every non-empty text of
// every contact, in storage order, becomes the Base64 text of its RC4
// encryption; the key is the SHA-1 digest of the password's Windows-1252
// bytes. One cipher is keyed once for the whole pass and never reset, while
// its stream indices restart for every text, so books written by earlier
// versions of the program open byte for byte: do not change the walk.
//
// The password is never stored: callers pass its bytes, wipe their own copy
// with WipeText, and nothing here logs or keeps it.
#include "core/PhoneBook.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

enum class CryptOutcome {
    Done,              // the book changed state and is marked modified
    EmptyPassword,     // nothing changed
    WrongPassword,     // decrypting: the texts did not decrypt to text; the book stays encrypted
    WrongState,        // encrypting an encrypted book or decrypting a plain one; nothing changed
};

// Whether the texts of the book in memory are encrypted. The file's first
// byte gives the flag; any value other than 0 counts as encrypted.
inline bool IsBookEncrypted(const TPhoneBook& book) { return book.BookEncrypted != 0; }

// Encrypts every non-empty text of a plain book: BookEncrypted := 1 and the
// book is marked modified.
CryptOutcome EncryptBook(TPhoneBook& book, std::string_view password);

// Decrypts an encrypted book in place, text by text (the book is never held
// twice), and keeps the result only when every text was the encryption's Base64
// and the texts came back plausible (at most one byte in kImplausibleShareDivisor
// a control byte other than TAB, CR, LF); then BookEncrypted := 0 and the book is
// marked modified. Otherwise the decrypted texts are encrypted again and the book
// is left exactly as it was.
CryptOutcome DecryptBook(TPhoneBook& book, std::string_view password);

// The passes themselves, over contacts only (flags untouched).
void EncryptContacts(std::vector<TEnreg>& contacts, std::string_view password);
// Fills out with decrypted copies of the contacts and returns true, or returns false
// (out emptied and wiped) at the first text that is not Base64, or when more
// than one byte in kImplausibleShareDivisor of all decrypted bytes is implausible.
bool DecryptContacts(const std::vector<TEnreg>& contacts, std::string_view password, std::vector<TEnreg>& out);

// A text the encryption can have written: a multiple of 4 characters of the
// Base64 alphabet, with at most two "=" only at the end.
bool IsBase64Text(std::string_view text);

// Whether decrypted bytes can be a stored text: no control characters other
// than TAB, CR and LF, and no DEL. Every other byte is allowed, since books
// typed under other single-byte code pages use the whole upper half. A wrong
// key gives each byte about one chance in eight to fail this, so a book of a
// few dozen bytes of text is almost surely caught.
bool IsPlausibleText(std::string_view bytes);
size_t CountImplausibleBytes(std::string_view bytes);
inline constexpr size_t kImplausibleShareDivisor = 50;

// Overwrites the bytes of a text (also its spare capacity) and empties it.
void WipeText(std::string& text);
void WipeText(TText& text);
void WipeContacts(std::vector<TEnreg>& contacts);

// Object names of the commands that must stay disabled while the book is
// encrypted, beyond the main window's own table: Undo would put a plain copy
// into the encrypted sequence (every later text would then decrypt wrongly),
// and Import would append plain contacts to it.
inline constexpr std::array<std::string_view, 4> kCommandsOffWhileEncrypted = {
    "TBUndo", "Undo", "TBImport", "Import"};

// The six translated texts of the encryption window (language section
// "Crypt", form key "crypt"), Windows-1252, with their English defaults, and
// the texts the window adds: the second password label and two messages
// (read from the same section when a language file has them).
struct TCryptDialogTexts {
    std::string FCryptCaption = "Crypt";
    std::string BCryptCaption = "Crypt";
    std::string LbCryptCaption = "Choose a password";
    std::string FDeCryptCaption = "Decrypt";
    std::string BDeCryptCaption = "Decrypt";
    std::string LbDeCryptCaption = "Type password";
    std::string CancelCaption = "Cancel";  // the shared Cancel button text
    std::string LbConfirmCaption = "Type it again";
    std::string PasswordsDifferText = "The two passwords differ.";
    std::string WrongPasswordText = "Wrong password: the phone book stays encrypted.";
    std::string BadCharacterText = "The password holds a character that cannot be stored: %s";
};

// The language keys of the added texts, in the "Crypt" section.
inline constexpr std::string_view kCryptKeyConfirm = "LbConfirmCaption";
inline constexpr std::string_view kCryptKeyPasswordsDiffer = "PasswordsDiffer";
inline constexpr std::string_view kCryptKeyWrongPassword = "WrongPassword";
inline constexpr std::string_view kCryptKeyBadCharacter = "BadCharacter";

} // namespace vl
