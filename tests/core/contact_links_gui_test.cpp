// The contact page's link buttons and the Tools windows, with the desktop's URL
// opener captured through QDesktopServices::setUrlHandler.
#include "core/gui/ContactActions.h"

#include "QtTestApp.h"

#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>


namespace vl {

// Stands in for the desktop. setUrlHandler finds the slot by its name at run time, so handle must
// remain a slot taking one QUrl, and the class needs Q_OBJECT and the .moc include at the end of
// the file.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls << url; }
};

namespace {

// The editors and buttons of a contact page, by their object names.
class ContactPage {
public:
    ContactPage()
    {
        // A layout installed on root makes root the parent of the widgets added to it, which lets
        // findChild reach them and has root delete them.
        auto* layout = new QVBoxLayout(&root);
        // Each table row yields an editor and its button, so the page follows the table when rows
        // are added.
        for (const ContactActionButton& row : kContactActionButtons) {
            auto* edit = new QLineEdit;
            edit->setObjectName(QString::fromLatin1(row.Editor));
            layout->addWidget(edit);
            layout->addWidget(CreateContactActionButton(row, &root));
        }
        // Fields created by name rather than from the button table; the address copy test fills
        // several of them.
        for (const char* name : {"FlatEdit1", "FlatEdit2", "FlatEdit3", "FlatEdit4", "FlatEdit5", "FlatEdit6",
                                 "FlatEdit7", "FlatEdit27", "FlatEdit29", "FlatEdit30", "FlatEdit31", "FlatEdit32"}) {
            auto* edit = new QLineEdit;
            edit->setObjectName(QString::fromLatin1(name));
            layout->addWidget(edit);
        }
        for (const char* name : {"FlatMemo1", "FlatMemo3"}) {
            auto* memo = new QPlainTextEdit;
            memo->setObjectName(QString::fromLatin1(name));
            layout->addWidget(memo);
        }
    }
    // Looks for a single-line editor first and takes the name for a memo otherwise. The name must
    // be one the constructor created, as the second lookup is used without a check.
    void Set(const char* name, const QString& text)
    {
        if (auto* edit = root.findChild<QLineEdit*>(QString::fromLatin1(name)))
            edit->setText(text);
        else
            root.findChild<QPlainTextEdit*>(QString::fromLatin1(name))->setPlainText(text);
    }
    void Click(const char* button) { root.findChild<QToolButton*>(QString::fromLatin1(button))->click(); }
    QWidget root;
};

class ContactLinksGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file scheme is captured as well, so an address that ought to be refused would appear
        // in the list of opened links instead of reaching the desktop.
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "handle");
        actions.OnRefused = [this](const QString& address) { refused << address; };
        actions.Bind();
    }
    void TearDown() override
    {
        // Handlers are registered for the whole process while catcher lives only as long as one
        // test, so they are taken out before it is destroyed.
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QStringList Opened() const
    {
        // The encoded form shows percent escapes and Punycode hosts, so the tests compare exactly
        // what would be handed on.
        QStringList list;
        for (const QUrl& url : catcher.urls)
            list << QString::fromLatin1(url.toEncoded());
        return list;
    }
    // Members are constructed in the order of their declaration. This one must stay above page, so
    // that test::App() has run before the first widget is created; Qt widgets need an application
    // object.
    struct AppFirst {
        AppFirst() { test::App(); }
    } appFirst;
    UrlCatcher catcher;
    ContactPage page;
    // Keeps a pointer to the page's root, so it is declared after page and destroyed before it.
    ContactActions actions{&page.root};
    QStringList refused;
};

TEST_F(ContactLinksGuiTest, ButtonsOpenCheckedLinks)
{
    page.Set("FlatEdit15", QStringLiteral("ann@example.com"));
    page.Set("FlatEdit35", QStringLiteral("jos\u00E9?x@example.com"));
    page.Set("FlatEdit16", QStringLiteral("www.example.com"));
    page.Set("FlatEdit17", QStringLiteral("file:///etc/passwd"));
    page.Set("FlatEdit36", QStringLiteral("https://corp.example.com/"));
    page.Set("FlatEdit41", QStringLiteral("424242"));
    page.Click("FlatSpeedButton7");
    page.Click("FlatSpeedButton12");
    page.Click("FlatSpeedButton14");  // empty mail field: an empty new message
    page.Click("FlatSpeedButton8");
    page.Click("FlatSpeedButton9");   // refused, nothing opened
    page.Click("FlatSpeedButton13");
    page.Click("FlatSpeedButton17");
    // Seven clicks give six links, in click order; the file address ends up in refused instead.
    EXPECT_EQ(Opened(), (QStringList{
        "mailto:ann@example.com",
        "mailto:jos%C3%A9%3Fx@example.com",
        "mailto:",
        "http://www.example.com",
        "https://corp.example.com/",
        "http://www.icq.com/whitepages/about_me/?Uin=424242",
    }));
    EXPECT_EQ(refused, QStringList{"file:///etc/passwd"});
}

TEST_F(ContactLinksGuiTest, DialAndFaxButtonsWaitForTheirHandlers)
{
    auto* dial = page.root.findChild<QToolButton*>("FlatSpeedButton1");
    auto* fax = page.root.findChild<QToolButton*>("FlatSpeedButton3");
    auto* mail = page.root.findChild<QToolButton*>("FlatSpeedButton7");
    // Without a handler these two buttons are disabled, while the mail button works from the
    // start. Setting a handler enables its button at once.
    EXPECT_FALSE(dial->isEnabled());
    EXPECT_FALSE(fax->isEnabled());
    EXPECT_TRUE(mail->isEnabled());

    std::vector<int> selectors;
    std::vector<std::string> numbers;
    actions.SetDialHandler([&](int selector) { selectors.push_back(selector); });
    actions.SetFaxHandler([&](const std::string& number) { numbers.push_back(number); });
    EXPECT_TRUE(dial->isEnabled());
    EXPECT_TRUE(fax->isEnabled());

    page.Set("FlatEdit26", QStringLiteral("+33 1 23"));
    page.Click("FlatSpeedButton1");   // empty field: the dialog still opens
    page.Click("FlatSpeedButton22");
    page.Click("FlatSpeedButton3");   // empty fax field: nothing
    page.Click("FlatSpeedButton23");  // telex
    // The dial handler receives a number that stands for the field, here 1 and then 11, and the
    // last one can be read back from DialFieldSelector. The fax handler receives the text of the
    // field.
    EXPECT_EQ(selectors, (std::vector<int>{1, 11}));
    EXPECT_EQ(actions.DialFieldSelector(), 11);
    EXPECT_EQ(numbers, std::vector<std::string>{"+33 1 23"});
    EXPECT_TRUE(Opened().isEmpty());
}

TEST_F(ContactLinksGuiTest, WebAndMailWindowsListNonEmptyAddresses)
{
    page.Set("FlatEdit17", QStringLiteral("two.example.com"));
    TFWeb web(actions);
    web.FormShow();
    // One web field is filled, so the list has one entry, already selected, and the button can
    // open it directly.
    ASSERT_EQ(web.ComboBox1->count(), 1);
    EXPECT_EQ(web.ComboBox1->currentIndex(), 0);
    web.CorelButton2->click();
    EXPECT_EQ(Opened(), QStringList{"http://two.example.com"});

    page.Set("FlatEdit43", QStringLiteral("c3@example.com"));
    page.Set("FlatEdit18", QStringLiteral("p2@example.com"));
    TFmail mail(actions);
    mail.FormShow();
    ASSERT_EQ(mail.ComboBox1->count(), 2);
    // Entries follow the window's own order of fields, not the order of filling: FlatEdit18 was
    // set after FlatEdit43 and still comes first.
    EXPECT_EQ(mail.ComboBox1->itemText(0), "p2@example.com");
    EXPECT_EQ(mail.ComboBox1->itemText(1), "c3@example.com");
    mail.CorelButton2->click();
    mail.ComboBox1->setCurrentIndex(1);
    mail.CorelButton2->click();
    // mid(1) skips the web link opened earlier in this test.
    EXPECT_EQ(Opened().mid(1), (QStringList{"mailto:p2@example.com", "mailto:c3@example.com"}));
}

TEST_F(ContactLinksGuiTest, PasteCopyPutsTheAddressOnTheClipboard)
{
    page.Set("FlatEdit1", QStringLiteral("Ann"));
    page.Set("FlatEdit2", QStringLiteral("Smith"));
    page.Set("FlatEdit27", QStringLiteral("ACME"));
    page.Set("FlatMemo3", QStringLiteral("1 Main St\nBuilding \u00C9"));
    page.Set("FlatEdit30", QStringLiteral("75001"));
    page.Set("FlatEdit29", QStringLiteral("Paris"));
    page.Set("FlatEdit32", QStringLiteral("France"));
    TFPasteCopy copy(actions);
    copy.FormShow();
    // Nothing is selected at first, so the placeholder text is what the user sees.
    EXPECT_EQ(copy.ComboBox1->currentIndex(), -1);
    EXPECT_EQ(copy.ComboBox1->placeholderText(), "Choose an address to copy");
    copy.ComboBox1->setCurrentIndex(1);
    copy.CorelButton1->click();
    // Index 1 is the company address. The memo's "\n" comes out as "\r\n", and the last line is
    // ended like the others.
    EXPECT_EQ(QApplication::clipboard()->text(),
              "Ann Smith\r\nACME\r\n1 Main St\r\nBuilding \u00C9\r\n75001 Paris\r\nFrance\r\n");

    TFPasteCopy none(actions);
    none.FormShow();
    none.CorelButton1->click();
    // With no choice made, the button still writes to the clipboard: the address copied above is
    // replaced by an empty text.
    EXPECT_EQ(QApplication::clipboard()->text(), "");
}

} // namespace
} // namespace vl

#include "contact_links_gui_test.moc"
