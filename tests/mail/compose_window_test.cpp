// The compose window without sending: editing commands and their states,
// colours, sizes, charsets, attachments, scanning, and the fax layouts.
#include "mail/gui/HtmlEditor.h"
#include "mail/gui/WriteMail.h"

#include "SaneTestBackend.h"
#include "core/Settings.h"
#include "core/gui/LanguageApplier.h"
#include "core/TempDir.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextList>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include "QtTestApp.h"

#include <cstdlib>

using namespace vl;

namespace {

// Gives each test its own phone book, folder and settings, with two mailing lists and one faxing
// list, the numbers ModesLayOutTheirPanels counts in its windows. SetUp calls test::App() first,
// since Qt widgets need an application object.
class ComposeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        book.MailingLists = {{"Friends", "", {}, "a@x.test", "", "text/html"}, {"Club", "", {}, "", "", "text/plain"}};
        book.FaxingLists = {{"Shops", "", {}, "", ""}};
    }
    // Must stay above settings, whose initializer calls dir.File; members are built in the order
    // declared.
    test::TempDir dir;
    TPhoneBook book;
    Settings settings{dir.File("Vellichorum.ini")};
};

} // namespace

TEST(ComposeColours, HtmlTextsAndBack) {
    EXPECT_EQ(ColorToHtml(QColor(255, 0, 0)), "#FF0000");
    EXPECT_EQ(ColorToHtml(QColor(0x0a, 0xbc, 0x01)), "#0ABC01");
    EXPECT_EQ(HtmlToColor("#1A2B3C"), QColor(0x1A, 0x2B, 0x3C));
    EXPECT_EQ(HtmlToColor("255"), QColor(255, 0, 0));          // decimal colours are 0x00BBGGRR
    // 16711680 is 0xFF0000, so the high byte is blue; 255 above fills the low byte, red.
    EXPECT_EQ(HtmlToColor("16711680"), QColor(0, 0, 255));
    EXPECT_FALSE(HtmlToColor("#12").isValid());
    EXPECT_FALSE(HtmlToColor("blue").isValid());
}

TEST_F(ComposeWindowTest, FormattingCommandsApplyAndReportTheirState) {
    TFWriteMail w(nullptr, book, settings);
    THtmlEditor& e = *w.Edit;
    e.setPlainText("one two");
    e.selectAll();
    // QueryStatus returns a set of bits, so the latched one is picked with & before it is tested.
    EXPECT_FALSE(e.QueryStatus(cmdBold) & kStatusLatched);
    w.BtnBold->trigger();
    EXPECT_TRUE(e.QueryStatus(cmdBold) & kStatusLatched);
    EXPECT_TRUE(w.BtnBold->isChecked());
    w.BtnBold->trigger();
    EXPECT_FALSE(e.QueryStatus(cmdBold) & kStatusLatched);

    w.BtnJustify->trigger();
    EXPECT_TRUE(e.QueryStatus(cmdJustifyFull) & kStatusLatched);
    w.BtnJustify->trigger();  // a justified paragraph loses its justification
    EXPECT_FALSE(e.QueryStatus(cmdJustifyFull) & kStatusLatched);
    EXPECT_TRUE(e.QueryStatus(cmdJustifyLeft) & kStatusLatched);

    w.BtnBulletedList->trigger();
    ASSERT_NE(e.textCursor().currentList(), nullptr);
    EXPECT_TRUE(w.BtnBulletedList->isChecked());
    // The other list button turns the bullets into numbers; pressing it once more takes the
    // paragraph out of the list.
    w.BtnNumberedList->trigger();
    EXPECT_EQ(e.textCursor().currentList()->format().style(), QTextListFormat::ListDecimal);
    w.BtnNumberedList->trigger();
    EXPECT_EQ(e.textCursor().currentList(), nullptr);

    // The command takes sizes counted from 1 and SizeIndex counts from 0, so size 5 is index 4.
    // One step bigger gives index 5, shown as size 6, and 8 is refused.
    EXPECT_TRUE(e.ExecCommand(cmdFontSize, 5));
    EXPECT_EQ(e.SizeIndex(), 4);
    EXPECT_EQ(w.CBSize->currentIndex(), 4);
    w.BtnBiggerFont->trigger();
    EXPECT_EQ(e.SizeIndex(), 5);
    EXPECT_EQ(e.SizeText(), "6  (24 pt)");
    EXPECT_FALSE(e.ExecCommand(cmdFontSize, 8));

    w.SetTextColor(QColor(0x1A, 0x2B, 0x3C));
    EXPECT_EQ(e.QueryValue(cmdForeColor).toString(), "#1A2B3C");
    EXPECT_EQ(ComposeForeColor, QColor(0x1A, 0x2B, 0x3C));

    // Going to the end drops the selection, so the link is not laid over the old text. OnAskLink
    // supplies the address, so nobody has to type it.
    e.moveCursor(QTextCursor::End);
    e.OnAskLink = [](const QString&) { return QStringLiteral("https://example.test/"); };
    w.BtnLink->trigger();
    EXPECT_TRUE(e.toHtml().contains("href=\"https://example.test/\""));
    EXPECT_FALSE(e.ExecCommand(12345));
}

TEST_F(ComposeWindowTest, InsertHtmlPastesTheTypedLinesAsOneHtmlText) {
    TFWriteMail w(nullptr, book, settings);
    w.Edit->setPlainText("");
    // HTML typed over several lines: the line breaks are white space of the
    // HTML text, not breaks in the mail.
    QTimer::singleShot(0, [] {
        // Runs inside the dialog's own event loop: the timer is set before BtnInsertHtmlClick,
        // which returns after the dialog has closed. Set later, it would find no dialog, and the
        // call would wait for a user.
        auto* dialog = qobject_cast<TFInsertHTML*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->InsHTML->setPlainText("<ul>\n<li>one</li>\n<li>two</li>\n</ul>\n<p>three\n<b>four</b></p>");
        dialog->Button1->click();
    });
    w.BtnInsertHtmlClick();
    QStringList lines = w.Edit->toPlainText().split('\n');
    // Blanks left at the line edges do not matter here; the break between "three" and "four" must
    // have become one blank.
    for (QString& line : lines) line = line.trimmed();
    EXPECT_EQ(lines, QStringList({"one", "two", "three four"}));
}

TEST_F(ComposeWindowTest, InsertHtmlAndPicturesTravelWithTheirNames) {
    TFWriteMail w(nullptr, book, settings);
    w.Edit->PasteHtml("<i>Hello Word</i>");
    EXPECT_TRUE(w.Edit->toHtml().contains("font-style:italic"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    const QString name = w.Edit->InsertPicture(image);
    const auto images = w.Edit->DocumentImages();
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].first, name);
    // BuildDocument turns the editor's content into its mail form: the picture gets a content id,
    // which the HTML names after "cid:", and a file at Path, and the text is also given as plain
    // text.
    const TMailingDocument doc = w.BuildDocument();
    ASSERT_EQ(doc.Pictures.size(), 1u);
    EXPECT_NE(doc.Html.find("cid:" + doc.Pictures[0].ContentId), std::string::npos);
    // QImage equality also looks at the format, and a loaded file may come in another one, so it
    // is converted first. The match means the file holds the pixels without loss.
    EXPECT_EQ(QImage(QString::fromStdString(doc.Pictures[0].Path)).convertToFormat(QImage::Format_RGB32), image);
    EXPECT_NE(doc.PlainText.find("Hello Word"), std::string::npos);
}

TEST_F(ComposeWindowTest, CharsetMenuChecksOneItemAndKeepsTheChoice) {
    {
        // This window is gone before the next one opens, so the choice has to be kept outside it.
        TFWriteMail w(nullptr, book, settings);
        w.TBXItem[10]->trigger();
        EXPECT_EQ(ComposeCharSet, "ISO-8859-8-I");
        for (int i = 0; i < 17; ++i) EXPECT_EQ(w.TBXItem[i]->isChecked(), i == 10) << i;
    }
    TFWriteMail next(nullptr, book, settings);
    EXPECT_TRUE(next.TBXItem[10]->isChecked());  // the window shows the charset it will use
    // ComposeCharSet outlives the window, so this also leaves ISO-8859-1, not item 10's charset,
    // to tests that run later in the same process.
    next.ChooseCharset(0);
    EXPECT_EQ(ComposeCharSet, "ISO-8859-1");
}

TEST_F(ComposeWindowTest, AttachmentsStayInStepWithTheirRows) {
    TFWriteMail w(nullptr, book, settings);
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) w.AttachFile(QString::fromStdString(dir.File(n)));
    // The window is not shown, so isVisible would be false in any case; isVisibleTo asks whether
    // the panel would show with it.
    EXPECT_TRUE(w.PanelAttachment->isVisibleTo(&w));
    w.LVAttachment->setCurrentRow(1);
    // Deleting row 1 must remove the same entry from the paths: a, b, c becomes a, c, and row 1 is
    // then c.txt. A mismatch would attach a file the list does not show.
    QTest::keyClick(w.LVAttachment, Qt::Key_Delete);
    ASSERT_EQ(w.AttachmentPaths().size(), 2u);
    EXPECT_EQ(w.AttachmentPaths()[0], dir.File("a.txt"));
    EXPECT_EQ(w.AttachmentPaths()[1], dir.File("c.txt"));
    EXPECT_EQ(w.LVAttachment->item(1)->text(), "c.txt");
    w.PanelAttachmentClose();
    EXPECT_FALSE(w.PanelAttachment->isVisibleTo(&w));
    EXPECT_EQ(w.AttachmentPaths().size(), 2u);
}

TEST_F(ComposeWindowTest, ScanningInsertsThePageAndKeepsTheText) {
    TFWriteMail w(nullptr, book, settings);
    QString message;
    w.OnMessage = [&](const QString& m) { message = m; };
    // Picks the first source, or -1 when there is none. The sources come from SANE's test backend,
    // which SaneTestBackend.h sets up before the tests run.
    w.OnChooseScanSource = [](const QStringList& sources) { return sources.isEmpty() ? -1 : 0; };
    w.Edit->setPlainText("Scanned below:");
    w.Edit->moveCursor(QTextCursor::End);
    w.TBtnScan->trigger();
    EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    ASSERT_EQ(w.Edit->DocumentImages().size(), 1);
    EXPECT_GT(w.Edit->DocumentImages()[0].second.width(), 10);
    EXPECT_TRUE(w.Edit->toPlainText().startsWith("Scanned below:"));
    w.TBtnScan->trigger();  // a second page goes in beside the first
    EXPECT_EQ(w.Edit->DocumentImages().size(), 2);
}

TEST_F(ComposeWindowTest, ModesLayOutTheirPanels) {
    TFWriteMail mail(nullptr, book, settings);
    // Child widgets report isVisible as false until their window is shown, so the panels are
    // checked after show().
    mail.show();
    EXPECT_FALSE(mail.PanelDate->isVisible());
    EXPECT_TRUE(mail.ESubject->isVisible());
    EXPECT_EQ(mail.CLBDestinataires->count(), 2);
    EXPECT_TRUE(mail.BtnSendMail2->isEnabled());

    TComposeMode lists;
    lists.ComposeMailMode = false;
    TFWriteMail faxLists(nullptr, book, settings, lists);
    faxLists.show();
    EXPECT_TRUE(faxLists.PanelDate->isVisible());
    EXPECT_FALSE(faxLists.ESubject->isVisible());
    EXPECT_FALSE(faxLists.BtnAttach2->isVisible());
    EXPECT_FALSE(faxLists.Panel2->isVisible());
    ASSERT_EQ(faxLists.CLBDestinataires->count(), 1);
    EXPECT_EQ(faxLists.CLBDestinataires->item(0)->text(), "Shops");
    // Fax sending stays off until a sender is plugged in with SetSendFax; an empty function takes
    // it away again.
    EXPECT_FALSE(faxLists.BtnSendMail2->isEnabled());
    // No fax route plugged in: the send buttons say why, in the language file's words.
    faxLists.SetSendFax({});
    EXPECT_FALSE(faxLists.BtnSendMail->isEnabled());
    EXPECT_EQ(faxLists.BtnSendMail2->toolTip(), UiQText(kTxtFaxSendingUnavailable));
    faxLists.SetSendFax([](TFWriteMail&) {});
    EXPECT_TRUE(faxLists.BtnSendMail2->isEnabled());
    EXPECT_NE(faxLists.BtnSendMail2->toolTip(), UiQText(kTxtFaxSendingUnavailable));
    faxLists.SetSendFax({});
    EXPECT_FALSE(faxLists.DatePicker->isEnabled());
    // The date is locked at first; index 1 of CBSend is a choice that opens it for editing.
    faxLists.CBSend->setCurrentIndex(1);
    EXPECT_TRUE(faxLists.DatePicker->isEnabled());

    // Set before faxOne is built, as its header is expected ready-made: the company, the fax
    // number, then PhoneWord with the phone number.
    settings.UserIdentity.Company = "Acme";
    settings.UserIdentity.Fax = "0102";
    settings.UserIdentity.Phone = "0304";
    TComposeMode one;
    one.ComposeMailMode = false;
    one.SingleNumberFax = true;
    one.SingleFaxNumber = "5551234";
    one.PhoneWord = "Phone";
    TFWriteMail faxOne(nullptr, book, settings, one);
    faxOne.show();
    EXPECT_FALSE(faxOne.Panel1->isVisible());
    EXPECT_TRUE(faxOne.Panel2->isVisible());
    EXPECT_EQ(faxOne.EFaxNumber->text(), "5551234");
    // A number given by the caller is locked; without one, as in quick below, the field is open
    // for typing.
    EXPECT_FALSE(faxOne.EFaxNumber->isEnabled());
    EXPECT_EQ(faxOne.EFaxHeader->text(), "Acme Fax: 0102 Phone :0304");

    // Fax and Phone are still set: without a company the whole header stays empty.
    settings.UserIdentity.Company.clear();
    one.SingleFaxNumber.clear();
    TFWriteMail quick(nullptr, book, settings, one);
    EXPECT_TRUE(quick.EFaxHeader->text().isEmpty());
    EXPECT_TRUE(quick.EFaxNumber->isEnabled());
    // The letter a is refused, while the digits, blank, parentheses, hyphen, comma, star and hash
    // pass.
    QTest::keyClicks(quick.EFaxNumber, "1 (2)a-3,4*#");
    EXPECT_EQ(quick.EFaxNumber->text(), "1 (2)-3,4*#");
    // Writing a fax, the window says so in its title.
    EXPECT_EQ(quick.windowTitle(), "Write a fax");
    EXPECT_EQ(faxLists.windowTitle(), "Write a fax");
}

// The toolbar's Send is a plain button to a screen reader: named, not checkable,
// and its press action sends (in the mail layout and in the fax layout).
TEST_F(ComposeWindowTest, TheToolbarsSendIsAButtonThatSends) {
    TComposeMode fax;
    fax.ComposeMailMode = false;
    TFWriteMail mail(nullptr, book, settings);
    TFWriteMail faxLists(nullptr, book, settings, fax);
    QStringList shown;
    mail.OnMessage = [&shown](const QString& text) { shown << text; };
    int faxesSent = 0;
    // Without a sender the fax window's button would be disabled and the press would do nothing.
    faxLists.SetSendFax([&faxesSent](TFWriteMail&) { ++faxesSent; });
    for (TFWriteMail* w : {&mail, &faxLists}) {
        w->show();
        QApplication::processEvents();
        // The toolbar makes its own button for an action; that button, not the action, is what a
        // screen reader meets.
        auto* button = qobject_cast<QToolButton*>(w->TBMailButton->widgetForAction(w->BtnSendMail2));
        ASSERT_NE(button, nullptr);
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->role(), QAccessible::Button);
        EXPECT_FALSE(i->state().checkable);
        EXPECT_EQ(i->text(QAccessible::Name), "Send");
        QAccessibleActionInterface* actions = i->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // One count for both windows: the mail press adds a message, the fax press adds a call to
        // the sender.
        const auto done = [&] { return shown.size() + faxesSent; };
        const auto before = done();
        actions->doAction(QAccessibleActionInterface::pressAction());
        // The press may act later from the event loop, so this waits up to 10 s for the count to
        // grow.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done() > before; }, 10000));
        EXPECT_FALSE(button->isChecked());
    }
    // The mail with no list checked says so; the fax went to its sender.
    EXPECT_EQ(shown, QStringList{UiQText(kTxtCheckMailingLists)});
    EXPECT_EQ(faxesSent, 1);
}

// A screen reader names each field by its label, in both the mail and the fax layouts,
// and the picture buttons by their tool tips.
TEST_F(ComposeWindowTest, FieldsAreNamedByTheirLabels) {
    auto name = [](QWidget* w) {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
        return i ? i->text(QAccessible::Name) : QString();
    };
    // Collects the objects that label w, taken from the relation a screen reader follows; a
    // matching caption alone would not show that the two are tied.
    auto labelledBy = [](QWidget* w) {
        QList<QObject*> labels;
        for (const auto& [other, relation] : QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label))
            labels << other->object();
        return labels;
    };
    TComposeMode fax;
    fax.ComposeMailMode = false;
    fax.SingleNumberFax = true;
    TFWriteMail mail(nullptr, book, settings);
    TFWriteMail faxOne(nullptr, book, settings, fax);
    const struct {
        TFWriteMail* window;
        QLabel* label;
        QWidget* field;
    } cases[] = {
        {&mail, mail.Label2, mail.CLBDestinataires}, {&mail, mail.Label1, mail.ESubject},
        {&faxOne, faxOne.Label3, faxOne.ECoverFileName}, {&faxOne, faxOne.Label4, faxOne.EFaxHeader},
        {&faxOne, faxOne.LFaxNumber, faxOne.EFaxNumber}, {&faxOne, faxOne.LSend, faxOne.CBSend},
        {&faxOne, faxOne.LDate, faxOne.DatePicker}, {&faxOne, faxOne.LTime, faxOne.TimePicker},
    };
    mail.show();
    faxOne.show();
    QApplication::processEvents();
    for (const auto& c : cases) {
        // A list reads no buddy: it is given its label's text as its name.
        if (!qobject_cast<QListWidget*>(c.field)) {
            EXPECT_TRUE(labelledBy(c.field).contains(c.label)) << c.field->objectName().toStdString();
        }
        // A combo box says its choice as its name and is labelled through the relation.
        if (!qobject_cast<QComboBox*>(c.field)) {
            EXPECT_EQ(name(c.field).trimmed(), c.label->text().trimmed()) << c.field->objectName().toStdString();
        }
    }
    // A language file's caption reaches the list's name too.
    mail.Label2->setText("An :");
    QApplication::processEvents();
    EXPECT_EQ(name(mail.CLBDestinataires), QString("An :"));
    EXPECT_FALSE(name(mail.Edit).isEmpty());
    // The cover file button is found by its object name. An empty tool tip is refused first, as an
    // empty name would match it.
    for (QWidget* button : {static_cast<QWidget*>(mail.BtnCharColor), static_cast<QWidget*>(mail.BtnBackGroundColor),
                            static_cast<QWidget*>(mail.PanelAttachmentCloseButton),
                            faxOne.findChild<QWidget*>("ECoverFileNameButton")}) {
        EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();
        EXPECT_EQ(name(button), button->toolTip()) << button->objectName().toStdString();
    }
}

// Renders the window for a look at it: VL_COMPOSE_SCREENSHOT names the file.
TEST_F(ComposeWindowTest, Screenshot) {
    const char* path = std::getenv("VL_COMPOSE_SCREENSHOT");
    // GTEST_SKIP returns from the test, so a run without the variable writes no picture.
    if (!path) GTEST_SKIP() << "set VL_COMPOSE_SCREENSHOT to a PNG file name";
    TFWriteMail w(nullptr, book, settings);
    w.resize(800, 640);
    w.ESubject->setText("Spring gathering");
    // item(0) exists because SetUp gives the book mailing lists; with none it would be null.
    w.CLBDestinataires->item(0)->setCheckState(Qt::Checked);
    w.AttachFile(QString::fromStdString(dir.File("programme.pdf")));
    w.Edit->setHtml("<h2>Spring gathering</h2><p>Dear friends,</p><p>We meet on <b>Saturday 21 March</b> at the "
                    "<span style='color:#2F6FC6'>old mill</span>. Please bring:</p>"
                    "<ul><li>something to share</li><li>a warm coat</li></ul><p>See you there!</p>");
    w.show();
    // Lets layout and painting settle before the window is grabbed.
    QTest::qWait(300);
    w.grab().save(QString::fromLocal8Bit(path));
}
