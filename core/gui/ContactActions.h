#pragma once
// The small buttons beside the number, mail and web fields of the contact page,
// and the three Tools windows that open a web site, write a mail and copy a
// postal address. They read the editors as shown (by object name), never the
// record, and change nothing in the book.
#include "core/ContactLinks.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <array>
#include <functional>
#include <vector>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace vl {

enum class ContactAction { Dial, Fax, Mail, Web, Icq };

struct ContactActionButton {
    const char* Button;  // "FlatSpeedButton1"
    const char* Editor;  // "FlatEdit8"
    ContactAction Action;
    int DialSelector;    // the dial dialog's field selector (dial buttons only)
};

constexpr int kContactActionButtonCount = 25;
extern const std::array<ContactActionButton, kContactActionButtonCount> kContactActionButtons;

// The flat button that sits beside an editor of the contact page, named and
// described for its row. The detail editor creates it and puts it in its layout.
QToolButton* CreateContactActionButton(const ContactActionButton& row, QWidget* parent);

// Hands the desktop a URL; only http, https and mailto URLs get through.
// False when it was refused or no program of the desktop took it.
bool OpenCheckedUrl(const QUrl& url);

// The message when no program of the desktop opened a link: it names the file,
// the address or the page.
QString LinkNotOpenedText(const QUrl& url);

// Reads the editors below a root widget and acts for the buttons.
class ContactActions : public QObject {
    Q_OBJECT
public:
    // root holds the detail editors and their buttons (the main window or the detail editor).
    explicit ContactActions(QWidget* root, QObject* parent = nullptr);

    // Connects every button of the table found below the root (missing ones are
    // skipped) and sets the dial and fax buttons' state.
    void Bind();

    // The dial dialog, given the field selector (DialFieldSelector); until one is
    // set the dial buttons are disabled.
    void SetDialHandler(std::function<void(int selector)> handler);
    // The compose window as a fax to one number (SingleFaxNumber); until one is
    // set the fax buttons are disabled.
    void SetFaxHandler(std::function<void(const std::string& number)> handler);

    // Where URLs go; by default OpenCheckedUrl, with a message box when nothing opened it.
    std::function<void(const QUrl&)> OnOpenUrl;
    // An address that cannot be opened (not http/https/mailto, malformed); by
    // default an information box naming it.
    std::function<void(const QString& address)> OnRefused;

    // The last selector a dial button used (DialFieldSelector keeps it).
    int DialFieldSelector() const { return dialFieldSelector_; }

    void Run(const ContactActionButton& row);
    void OpenWeb(const std::string& address);
    void OpenMail(const std::string& address);
    void OpenIcq(const std::string& number);

    // The stored bytes of an editor's text (line edit or memo; memo lines end in
    // CR LF); empty when there is no such editor.
    std::string EditorText(const char* objectName) const;
    AddressCopyFields AddressFields() const;

    QWidget* Root() const { return root_; }

private:
    void UpdateButtonStates();
    void Open(const std::optional<QUrl>& url, const std::string& address);

    QPointer<QWidget> root_;
    std::function<void(int)> onDial_;
    std::function<void(const std::string&)> onFax_;
    int dialFieldSelector_ = 0;
};

// A window that offers the contact's non-empty addresses of one kind in an
// editable list; Ok hands the chosen one to Choose.
class TFAddressChoice : public QDialog {
    Q_OBJECT
public:
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* CorelButton1 = nullptr;  // Cancel
    QPushButton* CorelButton2 = nullptr;  // Ok
    void FormShow();
    void CorelButton2Click();

protected:
    // editors: the object names of the detail editors offered, in order. okFirst: the
    // Ok button stands before Cancel.
    TFAddressChoice(ContactActions& actions, QWidget* owner, const char* objectName, const QString& caption,
                    const QString& label, std::vector<const char*> editors, bool okFirst);
    virtual void Choose(const std::string& address) = 0;
    void showEvent(QShowEvent* event) override;
    ContactActions& actions_;

private:
    std::vector<const char*> editors_;
};

// "Open Web page": the contact's non-empty web addresses; Ok opens the chosen one.
class TFWeb : public TFAddressChoice {
    Q_OBJECT
public:
    TFWeb(ContactActions& actions, QWidget* owner = nullptr);

protected:
    void Choose(const std::string& address) override;
};

// "Mail to...": the contact's non-empty mail addresses, personal first; Ok writes
// to the chosen one and leaves the window open.
class TFmail : public TFAddressChoice {
    Q_OBJECT
public:
    TFmail(ContactActions& actions, QWidget* owner = nullptr);

protected:
    void Choose(const std::string& address) override;
};

// "Copy": copies the personal or professional address to the clipboard.
class TFPasteCopy : public QDialog {
    Q_OBJECT
public:
    TFPasteCopy(ContactActions& actions, QWidget* owner = nullptr);
    QComboBox* ComboBox1 = nullptr;
    QPushButton* CorelButton1 = nullptr;  // Ok
    // The prompt shown in the combo until an address is chosen (translated from
    // [Copy] FCopy.ComboItem1).
    QString CopyAddressFirstItem = QStringLiteral("Choose an address to copy");
    void FormShow();
    void CorelButton1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ContactActions& actions_;
};

} // namespace vl
