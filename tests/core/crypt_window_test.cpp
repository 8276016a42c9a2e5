/*
 * Drives the password dialog for encrypting and decrypting a phone book, against a real TPhoneBook
 * in memory. Whether the book is already encrypted when the window is built decides the mode, so
 * each test prepares the book first, then the window, then binds an Observer to its callbacks.
 * Some tests call BCryptClick() directly to read its Result, others run the dialog modally and
 * press its buttons. Afterwards they compare the book with a copy taken beforehand, along with its
 * flags and the counts of beeps, messages and change notices.
 */
#include "core/gui/CryptWindow.h"
#include "QtTestApp.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace vl;

namespace {

// The names hold single Windows-1252 bytes, E9 for é and EB for ë. The second contact starts as a
// copy of the first, so it keeps the surname, comment and phone, and its only child sits in slot 3
// with empty slots before it.
TPhoneBook PlainBook() {
    TPhoneBook book;
    TEnreg c;
    c.FirstName = "Ren\xE9";
    c.Surname = "Dupont";
    c.Comment = "first line\r\nsecond line";
    c.Phone1 = "+33 1 23 45 67 89";
    book.Contacts.push_back(c);
    c.FirstName = "Zo\xEB";
    c.Children[3] = "Max";
    book.Contacts.push_back(c);
    return book;
}

// Records what the window tells the user and the main window.
struct Observer {
    int beeps = 0;
    int changes = 0;
    QStringList messages;
    // The callbacks capture this, so the Observer must stay at the same address for as long as the
    // window may call them.
    void Bind(TFCrypt& w) {
        w.OnBeep = [this] { ++beeps; };
        w.OnBookChanged = [this] { ++changes; };
        w.OnMessage = [this](const QString& m) { messages << m; };
    }
};

// With one password given, the second edit is set to empty, which suits decrypt mode where it is
// hidden.
void Type(TFCrypt& w, const QString& first, const QString& second = {}) {
    w.ECrypt->setText(first);
    w.ECrypt2->setText(second);
}

} // namespace

TEST(CryptWindow, EncryptAsksTwiceAndMarksTheBook) {
    test::App();
    const TPhoneBook original = PlainBook();
    TPhoneBook book = original;
    TFCrypt w(nullptr, book);
    Observer seen;
    seen.Bind(w);
    w.show();
    EXPECT_EQ(w.objectName(), "FCrypt");
    for (const char* name : {"LbCrypt", "ECrypt", "BCrypt", "BCancel"})
        EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;
    EXPECT_FALSE(w.DecryptMode());
    EXPECT_EQ(w.windowTitle(), "Crypt");
    EXPECT_EQ(w.LbCrypt->text(), "Choose a password");
    EXPECT_EQ(w.BCrypt->text(), "Crypt");
    EXPECT_EQ(w.BCancel->text(), "Cancel");
    EXPECT_EQ(w.ECrypt->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.ECrypt2->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(w.ECrypt2->isVisible());

    // Empty password: a beep, nothing else.
    EXPECT_EQ(w.BCryptClick(), TFCrypt::Result::EmptyPassword);
    EXPECT_EQ(seen.beeps, 1);
    EXPECT_TRUE(seen.messages.isEmpty());

    // The two entries differ: said, nothing changes, the edits are emptied.
    Type(w, "secret", "secreT");
    // The entries differ only in the case of the last letter, so a comparison that ignored case
    // would fail here.
    EXPECT_EQ(w.BCryptClick(), TFCrypt::Result::PasswordsDiffer);
    ASSERT_EQ(seen.messages.size(), 1);
    EXPECT_EQ(seen.messages[0], "The two passwords differ.");
    EXPECT_TRUE(w.ECrypt->text().isEmpty());
    EXPECT_TRUE(w.ECrypt2->text().isEmpty());
    EXPECT_EQ(book.Contacts, original.Contacts);
    EXPECT_FALSE(book.BookModified);
    EXPECT_TRUE(w.isVisible());

    // A character the code page has not cannot be hashed as the file expects.
    Type(w, QString::fromUtf8("snow\xE2\x98\x83"), QString::fromUtf8("snow\xE2\x98\x83"));
    EXPECT_EQ(w.BCryptClick(), TFCrypt::Result::BadCharacter);
    ASSERT_EQ(seen.messages.size(), 2);
    EXPECT_TRUE(seen.messages[1].endsWith(QString::fromUtf8("\xE2\x98\x83"))) << seen.messages[1].toStdString();
    EXPECT_EQ(book.BookEncrypted, 0);

    // Both entries agree: the book is encrypted, marked modified, the window closes.
    Type(w, QString::fromUtf8("s\xC3\xA9same"), QString::fromUtf8("s\xC3\xA9same"));
    EXPECT_EQ(w.BCryptClick(), TFCrypt::Result::Done);
    EXPECT_EQ(seen.changes, 1);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.ECrypt->text().isEmpty());
    EXPECT_EQ(book.BookEncrypted, 1);
    EXPECT_TRUE(book.BookModified);
    EXPECT_NE(book.Contacts, original.Contacts);

    // The key was the Windows-1252 bytes of the password.
    TPhoneBook check = book;
    // The é was typed from its UTF-8 bytes C3 A9, yet the single byte E9 opens the book.
    // Decrypting a copy leaves the book under test as the window left it.
    EXPECT_EQ(DecryptBook(check, "s\xE9same"), CryptOutcome::Done);
    EXPECT_EQ(check.Contacts, original.Contacts);
}

TEST(CryptWindow, DecryptRefusesAWrongPasswordAndKeepsTheBook) {
    test::App();
    const TPhoneBook original = PlainBook();
    TPhoneBook book = original;
    ASSERT_EQ(EncryptBook(book, "right"), CryptOutcome::Done);
    // Start from a clear flag, so that finding it still clear after the wrong password shows that
    // the refusal did not set it.
    book.BookModified = false;
    const TPhoneBook encrypted = book;

    TFCrypt w(nullptr, book);
    // The literal is split because a hex escape takes every hex digit that follows, and the "c"
    // would be read as part of it.
    w.Texts.FDeCryptCaption = "D\xE9" "chiffrer";
    Observer seen;
    seen.Bind(w);
    w.show();
    EXPECT_TRUE(w.DecryptMode());
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("D\xC3\xA9" "chiffrer"));
    EXPECT_EQ(w.LbCrypt->text(), "Type password");
    EXPECT_EQ(w.BCrypt->text(), "Decrypt");
    EXPECT_FALSE(w.ECrypt2->isVisible());  // one entry is enough: a wrong one is caught

    Type(w, "wrong");
    EXPECT_EQ(w.BCryptClick(), TFCrypt::Result::WrongPassword);
    ASSERT_EQ(seen.messages.size(), 1);
    EXPECT_EQ(seen.messages[0], "Wrong password: the phone book stays encrypted.");
    EXPECT_EQ(book.Contacts, encrypted.Contacts);
    EXPECT_EQ(book.BookEncrypted, 1);
    EXPECT_FALSE(book.BookModified);
    EXPECT_EQ(seen.changes, 0);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.ECrypt->text().isEmpty());

    // The refusal emptied the edit, so a second click without typing counts as an empty password
    // and beeps.
    EXPECT_EQ(w.BCryptClick(), TFCrypt::Result::EmptyPassword);
    EXPECT_EQ(seen.beeps, 1);

    Type(w, "right");
    EXPECT_EQ(w.BCryptClick(), TFCrypt::Result::Done);
    EXPECT_EQ(book.Contacts, original.Contacts);
    EXPECT_EQ(book.BookEncrypted, 0);
    EXPECT_TRUE(book.BookModified);  // decrypting is a change to save as well
    EXPECT_EQ(seen.changes, 1);
}

TEST(CryptWindow, CancelChangesNothing) {
    test::App();
    const TPhoneBook original = PlainBook();
    TPhoneBook book = original;
    TFCrypt w(nullptr, book);
    Observer seen;
    seen.Bind(w);
    // exec() blocks until the dialog closes, so the clicks are queued first and run once its event
    // loop starts.
    QTimer::singleShot(0, [&] {
        Type(w, "secret", "secret");
        QTest::mouseClick(w.BCancel, Qt::LeftButton);
    });
    EXPECT_EQ(w.exec(), QDialog::Rejected);
    EXPECT_EQ(book.Contacts, original.Contacts);
    EXPECT_EQ(book.BookEncrypted, 0);
    EXPECT_FALSE(book.BookModified);
    EXPECT_EQ(seen.changes, 0);
    EXPECT_TRUE(w.ECrypt->text().isEmpty());
}

TEST(CryptWindow, ButtonRunsTheCommandModally) {
    test::App();
    TPhoneBook book = PlainBook();
    TFCrypt w(nullptr, book);
    Observer seen;
    seen.Bind(w);
    // Keys and mouse go through the widgets here, which also proves that the button is connected
    // to the command.
    QTimer::singleShot(0, [&] {
        QTest::keyClicks(w.ECrypt, "pw");
        QTest::keyClicks(w.ECrypt2, "pw");
        QTest::mouseClick(w.BCrypt, Qt::LeftButton);
    });
    EXPECT_EQ(w.exec(), QDialog::Accepted);
    EXPECT_EQ(book.BookEncrypted, 1);
    EXPECT_EQ(seen.changes, 1);
}
