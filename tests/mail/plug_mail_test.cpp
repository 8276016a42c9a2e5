// The mail windows plugged into the real main window, offscreen, in a program
// folder of its own: the E-Mails commands, the Mailing page following the
// contact tree, and a mailing sent through aiosmtpd (refusing one recipient)
// that the Mailing page of the delivered member then shows.
#include "mail/MailHistory.h"
#include "mail/gui/MailingListEditor.h"
#include "mail/gui/MailingPage.h"
#include "mail/gui/PlugMail.h"
#include "mail/gui/HtmlEditor.h"
#include "mail/gui/WriteMail.h"

#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/gui/ContactTree.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainFrame.h"
#include "core/gui/Startup.h"

#include "MailTestBook.h"
#include "Peers.h"
#include "QtTestApp.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace vl;

namespace {

// Runs act on the first visible dialog of type Dialog under owner as soon as
// it shows (the commands open their windows modally). Gives up after 20 s.
template <typename Dialog>
void WhenShown(QWidget* owner, std::function<void(Dialog&)> act) {
    auto* timer = new QTimer;
    auto ticks = std::make_shared<int>(0);
    // A window freed before its dialog showed (its test ended) ends the wait.
    QObject::connect(timer, &QTimer::timeout, [timer, owner = QPointer<QWidget>(owner), act, ticks] {
        if (!owner) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        for (Dialog* d : owner->findChildren<Dialog*>()) {
            if (!d->isVisible()) continue;
            timer->stop();
            timer->deleteLater();
            act(*d);
            return;
        }
        if (++*ticks > 2000) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

class PlugMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        SetProgramFolder(home.Path().string());
        ::setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
        // What the program writes (the fax job folder) stays in the test's own folder.
        ::setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
        for (const char* folder : {"files", "languages"})
            std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / folder, home.Path() / folder,
                                  std::filesystem::copy_options::recursive);
        SetMessageBoxHandler([this](QWidget*, const QString& text) { messages << text; });
        SetLanguageMessageSink([this](const std::string& text) { messages << Win1252ToQString(text); });

        TPhoneBook book;
        book.Contacts = {test::MailContact("Ann", "Lee", "ann@x.test"), test::MailContact("Bo", "Nomail", ""),
                         test::MailContact("Cy", "Refused", "cy@x.test"), test::MailContact("Di", "Durr", "di@x.test"),
                         test::MailContact("Ed", "Locked", "ed@x.test")};
        book.Contacts[4].Locked = true;
        book.MailingLists = {{"Friends", "", {0, 1, 2}, "News <news@x.test>", "back@x.test", "text/html"},
                             {"Club", "", {3}, "club@x.test", "", "text/plain"}};
        SavePhoneBook(bookFile, book);
        IniFile ini(SettingsFileName());
        ini.WriteString("MailFax", "Smtp", "127.0.0.1");
        ini.WriteBool("Preferences", "CheckBoxes", true);
    }
    void TearDown() override {
        SetMessageBoxHandler({});
        SetLanguageMessageSink({});
        SetProgramFolder("");
    }

    // The main window as the program makes it, the mail plugged in, the book opened.
    void Start() {
        window = std::make_unique<TMainFrame>(QStringList{QString::fromStdString(bookFile)});
        PlugMainWindow(*window);
        page = PlugMail(*window);
        window->PrinterNames = [] { return QStringList(); };
        window->OpenUrl = [](const QUrl&) { return true; };
        window->ExitPrompt = [](QWidget*) { return 7; };  // close without saving
        window->show();
        QApplication::processEvents();
        ASSERT_TRUE(window->SetupDone());
        ASSERT_EQ(window->Book().ContactCount(), 5);
    }
    ContactTree& Tree() { return *window->findChild<ContactTree*>(); }
    void Focus(int32_t contact) {
        ASSERT_TRUE(Tree().FocusContact(contact));
        QApplication::processEvents();
    }
    std::vector<Qt::CheckState> ListChecks() const {
        std::vector<Qt::CheckState> checks;
        for (int i = 0; i < page->CLBMailingList->count(); ++i)
            checks.push_back(page->CLBMailingList->item(i)->checkState());
        return checks;
    }
    bool Enabled(const char* item) const { return window->Item(item)->isEnabled(); }

    test::TempDir home;
    std::string bookFile = home.File("Friends.kxd");
    QStringList messages;
    std::unique_ptr<TMainFrame> window;
    TMailingPage* page = nullptr;
};

constexpr Qt::CheckState kOn = Qt::Checked;
constexpr Qt::CheckState kOff = Qt::Unchecked;

} // namespace

TEST_F(PlugMailTest, CommandsAreBoundAndTheMailingPageFollowsTheTree) {
    Start();
    for (const char* item : {"EditMailingList", "AddCheckedToMailingList", "WriteMail", "Envoyerunmail1"})
        EXPECT_TRUE(Enabled(item)) << item;

    // The page sits on the detail editor's "Mailing" page.
    QTabWidget* pages = window->JvPageControl1();
    int tab = -1;
    for (int i = 0; i < pages->count(); ++i)
        if (pages->widget(i)->objectName() == "Mailing") tab = i;
    ASSERT_GE(tab, 0);
    EXPECT_EQ(page->parentWidget(), pages->widget(tab));

    // Refilled once the book was read: its lists, nobody selected.
    EXPECT_EQ(page->SelectedContact(), -1);
    EXPECT_EQ(ListChecks(), (std::vector{kOff, kOff}));

    const struct {
        int32_t contact;
        std::vector<Qt::CheckState> checks;
        bool enabled;
    } cases[] = {{0, {kOn, kOff}, true}, {3, {kOff, kOn}, true}, {2, {kOn, kOff}, true}, {4, {kOff, kOff}, false}};
    for (const auto& c : cases) {
        Focus(c.contact);
        EXPECT_EQ(page->SelectedContact(), c.contact);
        EXPECT_EQ(ListChecks(), c.checks) << "contact " << c.contact;
        EXPECT_EQ(page->CLBMailingList->isEnabled(), c.enabled) << "contact " << c.contact;
    }

    // A letter group: no contact.
    QTreeWidgetItem* group = ContactTree::GroupItemOf(Tree().FindContactNode(0));
    ASSERT_NE(group, nullptr);
    window->List()->setCurrentItem(group);
    QApplication::processEvents();
    EXPECT_EQ(page->SelectedContact(), -1);
    EXPECT_EQ(ListChecks(), (std::vector{kOff, kOff}));

    // A cleared selection leaves no contact selected, though the item keeps the focus.
    Focus(3);
    window->List()->clearSelection();
    QApplication::processEvents();
    EXPECT_EQ(page->SelectedContact(), -1);
    EXPECT_EQ(ListChecks(), (std::vector{kOff, kOff}));

    // Ticking a list on the page makes the contact a member and the book modified.
    Focus(3);
    page->CLBMailingList->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(window->Book().MailingLists[0].Members, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(window->Book().BookModified);
    EXPECT_TRUE(window->ModifiedIndicatorShown());

    // A rebuild of the tree (no selection signal) refills the page from the book.
    window->Book().MailingLists.push_back({"Late", "", {3}, "l@x.test", "", "text/html"});
    ASSERT_TRUE(window->RunCommand("PopUpRefreshClick"));
    QApplication::processEvents();
    EXPECT_EQ(page->CLBMailingList->count(), 3);
    EXPECT_EQ(page->SelectedContact(), -1);
    window->close();
}

TEST_F(PlugMailTest, WriteMailSendsThroughTheServerAndTheMembersPageShowsTheMailing) {
    test::SmtpSink sink({"cy@x.test"});
    Start();
    QString reportDetails;
    bool opened = false;
    WhenShown<TFWriteMail>(window.get(), [&](TFWriteMail& compose) {
        opened = true;
        compose.SmtpPort = sink.Port();
        compose.OnReport = [&](const QString&, const QString& details) {
            reportDetails = details;
            // Not everyone got it, so the window stays open; the user closes it.
            QTimer::singleShot(0, &compose, [&compose] {
                EXPECT_TRUE(compose.isVisible());
                compose.close();
            });
        };
        compose.ESubject->setText(QString::fromUtf8("Spring gathering \u00e0 midi"));
        compose.Edit->setHtml("<p>We meet on <b>Saturday</b> at the old mill.</p>");
        compose.CLBDestinataires->item(0)->setCheckState(Qt::Checked);  // Friends: Ann, Bo, Cy
        compose.BtnSendMail2->trigger();
    });
    ASSERT_TRUE(window->RunCommand("WriteMailClick"));  // returns once the window closed
    ASSERT_TRUE(opened);
    EXPECT_TRUE(window->findChildren<TFWriteMail*>().isEmpty());

    // Ann received it; Bo (no address) and Cy (refused) were reported.
    const auto mails = sink.Messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].rcptTos, std::vector<std::string>{"ann@x.test"});
    const QJsonObject parsed = test::ParseMailWithPython(mails[0].path);
    EXPECT_EQ(parsed["subject"].toString(), QString::fromUtf8("Spring gathering \u00e0 midi"));
    EXPECT_EQ(parsed["from"].toArray()[0].toObject()["addr"].toString(), "news@x.test");
    ASSERT_EQ(parsed["texts"].toArray().size(), 1);
    EXPECT_TRUE(parsed["texts"].toArray()[0].toObject()["text"].toString().contains("old mill"));
    EXPECT_TRUE(reportDetails.contains("Bo")) << reportDetails.toStdString();
    EXPECT_TRUE(reportDetails.contains("cy@x.test")) << reportDetails.toStdString();

    // One record naming Ann only, on disk beside the book.
    const TPhoneBook& book = window->Book();
    ASSERT_EQ(book.SentMailCount(), 1);
    EXPECT_EQ(book.SentMails[0].Recipients, std::vector<int32_t>{0});
    EXPECT_EQ(ReadWholeFile(home.File("Friends.sdm")), EncodeMailHistory(book.SentMails));

    // Ann's Mailing page shows the mailing; Cy's and Bo's do not.
    window->JvPageControl1()->setCurrentWidget(page->parentWidget());
    const struct {
        int32_t contact;
        int rows;
    } cases[] = {{1, 0}, {2, 0}, {0, 1}};
    for (const auto& c : cases) {
        Focus(c.contact);
        EXPECT_EQ(page->LVHistory->topLevelItemCount(), c.rows) << "contact " << c.contact;
    }
    page->LVHistory->setCurrentItem(page->LVHistory->topLevelItem(0));
    EXPECT_EQ(page->LObjDef->text(), QString::fromUtf8("Spring gathering \u00e0 midi"));
    EXPECT_TRUE(page->EMessage->toPlainText().contains("old mill"));

    if (const char* path = std::getenv("VL_PLUG_MAIL_SCREENSHOT")) {
        window->resize(1000, 640);
        QTest::qWait(300);
        window->grab().save(QString::fromLocal8Bit(path));
    }
    window->close();
}

TEST_F(PlugMailTest, ReopeningTheBookShowsItsHistoryOnTheMailingPage) {
    TSendMessages sent;
    sent.Date = "01/03/2024";
    sent.Time = "10:00:00";
    sent.Subject = "Minutes";
    sent.Recipients = {3};
    sent.Body = "<p>Minutes of the meeting</p>";
    WriteMailHistory(bookFile, {sent});
    Start();
    Focus(3);
    EXPECT_EQ(page->LVHistory->topLevelItemCount(), 1);
    Focus(0);
    EXPECT_EQ(page->LVHistory->topLevelItemCount(), 0);
    window->close();
}

// Closing the compose window would lose what was written: it asks first, as the
// main window does for a modified book; Cancel keeps it open, Save keeps the text.
TEST_F(PlugMailTest, ClosingTheComposeWindowWithUnsentTextAsksFirst) {
    Start();
    const std::string saved = home.File("draft.htm");
    enum How { CloseBox, Escape };
    const struct {
        const char* what;
        std::function<void(TFWriteMail&)> write;
        How how;
        int answer;  // to the first question; the second is always Discard
        int questions;
        bool stayedOpen;
    } cases[] = {
        {"nothing written", [](TFWriteMail&) {}, CloseBox, QMessageBox::Cancel, 0, false},
        {"a body, cancelled", [](TFWriteMail& w) { QTest::keyClicks(w.Edit, "Dear all"); }, CloseBox,
         QMessageBox::Cancel, 2, true},
        {"a subject, Escape", [](TFWriteMail& w) { QTest::keyClicks(w.ESubject, "Picnic"); }, Escape,
         QMessageBox::Cancel, 2, true},
        {"an attachment, discarded", [this](TFWriteMail& w) { w.AttachFile(QString::fromStdString(bookFile)); },
         CloseBox, QMessageBox::Discard, 1, false},
        {"a body, saved", [&saved](TFWriteMail& w) {
             ASSERT_TRUE(w.Edit->SaveAs(QString::fromStdString(saved)));
             QTest::keyClicks(w.Edit, "Keep me");
         }, CloseBox, QMessageBox::Save, 1, false},
    };
    for (const auto& c : cases) {
        int questions = 0;
        QString question;
        bool stayedOpen = false;
        bool shown = false;
        WhenShown<TFWriteMail>(window.get(), [&](TFWriteMail& compose) {
            shown = true;
            c.write(compose);
            compose.OnAskBeforeClosing = [&](const QString& q) {
                question = q;
                return ++questions == 1 ? c.answer : int(QMessageBox::Discard);
            };
            auto close = [&] {
                if (c.how == Escape) QTest::keyClick(&compose, Qt::Key_Escape);
                else compose.close();
            };
            close();
            stayedOpen = compose.isVisible();
            if (stayedOpen) close();
        });
        ASSERT_TRUE(window->RunCommand("WriteMailClick")) << c.what;
        ASSERT_TRUE(shown) << c.what;
        EXPECT_EQ(questions, c.questions) << c.what;
        EXPECT_EQ(stayedOpen, c.stayedOpen) << c.what;
        if (questions > 0) { EXPECT_TRUE(question.contains("not been sent")) << question.toStdString(); }
    }
    EXPECT_TRUE(ReadWholeFile(saved).find("Keep me") != std::string::npos);
    window->close();
}

TEST_F(PlugMailTest, WriteMailWithoutAnyListShowsMessage13AndOpensNothing) {
    Start();
    window->Book().MailingLists.clear();
    messages.clear();
    bool opened = false;
    WhenShown<TFWriteMail>(window.get(), [&](TFWriteMail& compose) {
        opened = true;
        compose.close();
    });
    ASSERT_TRUE(window->RunCommand("WriteMailClick"));
    QTest::qWait(50);
    EXPECT_FALSE(opened);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], Win1252ToQString(Texts().Message(13)));
    EXPECT_TRUE(messages[0].contains("no mailing list")) << messages[0].toStdString();
    window->close();
}

TEST_F(PlugMailTest, AddCheckedAppendsTheCheckedContactsToTheChosenList) {
    Start();
    for (int32_t c : {2, 0, 3}) Tree().FindContactNode(c)->setCheckState(kNameColumn, Qt::Checked);
    Focus(0);

    // Cancelled: nothing changes.
    WhenShown<TFSend>(window.get(), [](TFSend& chooser) { chooser.Bcancel->click(); });
    ASSERT_TRUE(window->RunCommand("AddCheckedToMailingListClick"));
    EXPECT_EQ(window->Book().MailingLists[1].Members, std::vector<int32_t>{3});
    EXPECT_FALSE(window->Book().BookModified);

    // Club: 0 and 2 join after 3 (already a member), in the tree's order.
    WhenShown<TFSend>(window.get(), [](TFSend& chooser) {
        chooser.CBList->setCurrentIndex(1);
        chooser.Bok->click();
    });
    ASSERT_TRUE(window->RunCommand("AddCheckedToMailingListClick"));
    EXPECT_EQ(window->Book().MailingLists[1].Members, (std::vector<int32_t>{3, 0, 2}));
    EXPECT_TRUE(window->ModifiedIndicatorShown());
    EXPECT_EQ(ListChecks(), (std::vector{kOn, kOn}));  // Ann's page refreshed
    window->close();
}

TEST_F(PlugMailTest, ListEditorClosingRefreshesTheMailingPage) {
    Start();
    Focus(3);
    bool opened = false;
    WhenShown<TFMailingListEditor>(window.get(), [&](TFMailingListEditor& editor) {
        opened = true;
        // What an edit in the editor would have done to the book.
        window->Book().MailingLists.push_back({"Neighbours", "", {3}, "n@x.test", "", "text/html"});
        editor.TBIExit->trigger();
    });
    ASSERT_TRUE(window->RunCommand("EditMailingListClick"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(ListChecks(), (std::vector{kOff, kOn, kOn}));
    window->close();
}
