#pragma once
// The password window of the encryption command. Shown on a plain book it
// encrypts (asking for the password twice); on an encrypted book it decrypts,
// and a password that does not give back readable text leaves the book
// encrypted. The password lives only in the two edits and in wiped buffers
// while the pass runs: nothing logs, stores or keeps it.
#include "core/BookCrypt.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class TFCrypt;
}

namespace vl {

class TFCrypt : public QDialog {
    Q_OBJECT
public:
    TFCrypt(QWidget* owner, TPhoneBook& book);
    ~TFCrypt() override;

    QLabel* LbCrypt = nullptr;
    QLineEdit* ECrypt = nullptr;        // the password, shown as "*"
    QLabel* LbCrypt2 = nullptr;         // encrypt mode only: "Type it again"
    QLineEdit* ECrypt2 = nullptr;       // encrypt mode only: the password again
    QPushButton* BCrypt = nullptr;      // runs the command
    QPushButton* BCancel = nullptr;     // closes; nothing changes

    // Put on the window each time it is shown (Windows-1252).
    TCryptDialogTexts Texts;

    // After the book changed: the main window empties the detail editor (with
    // EditingEnabled off), rebuilds the tree and refreshes the status bar and
    // the command states. The book is already marked modified.
    std::function<void()> OnBookChanged;
    // Shows a message to the user; the default is a warning box.
    std::function<void(const QString&)> OnMessage;
    // The empty-password beep; the default is the system's beep.
    std::function<void()> OnBeep;

    enum class Result { Done, EmptyPassword, PasswordsDiffer, BadCharacter, WrongPassword, WrongState };

    // Decrypt mode while the book is encrypted (read when the window is shown).
    bool DecryptMode() const { return decryptMode_; }

    // The command of BCrypt. Done closes the window (accepted); every other
    // result leaves it open with the edits emptied, except WrongState, which
    // closes it (rejected) since the book changed state under it.
    Result BCryptClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void ClearPasswords();
    void Say(const QString& text);

    std::unique_ptr<Ui::TFCrypt> ui_;
    TPhoneBook& book_;
    bool decryptMode_ = false;
};

} // namespace vl
