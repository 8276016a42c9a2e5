/*
 * Asks for a password and encrypts or decrypts the phone book with it, the direction being set by
 * the book's state whenever the window is shown. FormShow reads that state into decryptMode_, puts
 * up the matching captions and empties the edits; BCryptClick then checks the input, turns it into
 * Windows-1252 bytes, runs the pass and maps its outcome to a Result. Refused input leaves the
 * window open with the focus back in the first edit, while success and a changed book state close
 * it.
 */
#include "core/gui/CryptWindow.h"
#include "core/gui/PlainText.h"

#include "core/TextCodec.h"
#include "ui_CryptWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <optional>

namespace vl {
namespace {

QString FromWin1252(const std::string& text) { return QString::fromStdString(Win1252ToUtf8(text)); }

void Wipe(QString& s) {
    s.fill(QChar(u'\0'));
    s.clear();
}

void Wipe(QByteArray& b) {
    b.fill('\0');
    b.clear();
}

// The Windows-1252 bytes of a password edit, or nothing (bad receives the
// first character the code page has not). Every copy on the way is wiped.
std::optional<std::string> PasswordBytes(const QLineEdit* edit, char32_t* bad) {
    QString text = edit->text();
    QByteArray utf8 = text.toUtf8();
    Wipe(text);
    std::optional<std::string> bytes = Utf8ToWin1252(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), bad);
    Wipe(utf8);
    return bytes;
}

} // namespace

TFCrypt::TFCrypt(QWidget* owner, TPhoneBook& book)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TFCrypt>()),
      book_(book) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("FCrypt"));
    LbCrypt = ui_->LbCrypt;
    ECrypt = ui_->ECrypt;
    LbCrypt2 = ui_->LbCrypt2;
    ECrypt2 = ui_->ECrypt2;
    BCrypt = ui_->BCrypt;
    BCancel = ui_->BCancel;
    // Neither input method prediction nor the clipboard may keep the password.
    for (QLineEdit* e : {ECrypt, ECrypt2}) {
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
        e->setContextMenuPolicy(Qt::NoContextMenu);
    }
    connect(BCrypt, &QPushButton::clicked, this, [this] { BCryptClick(); });
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    // finished is emitted for accept and reject alike, so the edits are emptied whichever way the
    // window closes.
    connect(this, &QDialog::finished, this, [this] { ClearPasswords(); });
    FormShow();
}

TFCrypt::~TFCrypt() { ClearPasswords(); }

// FormShow runs again here since the book may have been encrypted or decrypted after the
// constructor ran; a window shown a second time would otherwise keep the old direction.
void TFCrypt::showEvent(QShowEvent* event) {
    FormShow();
    if (parentWidget()) move(parentWidget()->window()->geometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TFCrypt::FormShow() {
    decryptMode_ = IsBookEncrypted(book_);
    setWindowTitle(FromWin1252(decryptMode_ ? Texts.FDeCryptCaption : Texts.FCryptCaption));
    BCrypt->setText(FromWin1252(decryptMode_ ? Texts.BDeCryptCaption : Texts.BCryptCaption));
    LbCrypt->setText(FromWin1252(decryptMode_ ? Texts.LbDeCryptCaption : Texts.LbCryptCaption));
    LbCrypt2->setText(FromWin1252(Texts.LbConfirmCaption));
    BCancel->setText(FromWin1252(Texts.CancelCaption));
    LbCrypt2->setVisible(!decryptMode_);
    ECrypt2->setVisible(!decryptMode_);
    ClearPasswords();
    ECrypt->setFocus();
}

void TFCrypt::ClearPasswords() {
    ECrypt->clear();
    ECrypt2->clear();
}

void TFCrypt::Say(const QString& text) {
    if (OnMessage)
        OnMessage(text);
    else
        PlainMessageBox(this, QMessageBox::Warning, windowTitle(), text);
}

TFCrypt::Result TFCrypt::BCryptClick() {
    auto refuse = [this](Result r) {
        ClearPasswords();
        ECrypt->setFocus();
        return r;
    };
    if (ECrypt->text().isEmpty()) {
        if (OnBeep)
            OnBeep();
        else
            QApplication::beep();
        return refuse(Result::EmptyPassword);
    }
    // The second edit is hidden when decrypting, so only encryption compares the two: there a
    // mistyped password would lock the book under a text the user does not know.
    if (!decryptMode_ && ECrypt->text() != ECrypt2->text()) {
        Say(FromWin1252(Texts.PasswordsDifferText));
        return refuse(Result::PasswordsDiffer);
    }
    char32_t bad = 0;
    std::optional<std::string> password = PasswordBytes(ECrypt, &bad);
    // The bytes are already taken, so the edits are emptied before the pass runs and before a
    // message can open.
    ClearPasswords();
    if (!password) {
        QString message = FromWin1252(Texts.BadCharacterText);
        message.replace(QStringLiteral("%s"), QString::fromUcs4(&bad, 1));
        Say(message);
        return refuse(Result::BadCharacter);
    }
    const CryptOutcome outcome = decryptMode_ ? DecryptBook(book_, *password) : EncryptBook(book_, *password);
    WipeText(*password);
    switch (outcome) {
    case CryptOutcome::Done:
        if (OnBookChanged) OnBookChanged();
        accept();
        return Result::Done;
    case CryptOutcome::WrongPassword:
        Say(FromWin1252(Texts.WrongPasswordText));
        return refuse(Result::WrongPassword);
    case CryptOutcome::EmptyPassword:  // a non-empty edit always gives bytes
        return refuse(Result::EmptyPassword);
    case CryptOutcome::WrongState:
        break;
    }
    // decryptMode_ no longer matches the book, so trying again in this window would not help: it
    // closes, and the next show reads the state afresh.
    reject();
    return Result::WrongState;
}

} // namespace vl
