// End to end: the compose window sends a mailing to two lists through a real
// SMTP server on loopback (aiosmtpd, refusing one recipient with 550), with a
// contact that has no address; Python's email package reads every message
// back, and the sent-mail history and the Mailing page name exactly the
// delivered recipients.
#include "mail/MailHistory.h"
#include "mail/Mailing.h"
#include "mail/gui/HtmlEditor.h"
#include "mail/gui/MailingPage.h"
#include "mail/gui/WriteMail.h"

#include "Peers.h"
#include "core/FileIO.h"
#include "core/HistoryFiles.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/Settings.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "MailTestBook.h"
#include "QtTestApp.h"

using namespace vl;

namespace {

// A port where nothing listens.
int ClosedPort() {
    // The listener is a local object, so it gives up its port when the function returns, and a
    // later connection to that number is refused. The null handler is enough because no client
    // connects while the server exists.
    test::FakeServer server(nullptr);
    return server.Port();
}

// Holds what a mailing needs: a book, settings naming a loopback host, and a scratch folder for
// the book, its history and the attachment. The window takes book and settings as arguments, so
// tests change the fixture's copies before building a window.
class MailingSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before any widget is created, so this comes first.
        test::App();
        book.PhoneBookFileName = dir.File("Friends.kxd");
        // Lists and history name contacts by position in this vector: 0 Ann, 1 Bo without an
        // address, 2 Cy, 3 Di. Reordering it would change the meaning of the numbers expected
        // below.
        book.Contacts = {test::MailContact("Ann", "Lee", "ann@x.test"), test::MailContact("Bo", "Nomail", ""),
                         test::MailContact("Cy", "Refused", "cy@x.test"), test::MailContact("Di", "Durr", "di@x.test")};
        // Friends (HTML) reaches Ann, Bo and Cy; Club (plain text) reaches Di and then Ann. Ann is
        // in both lists, so a mailing to the two makes 3 + 2 = 5 messages, not one per person.
        book.MailingLists = {
            {"Friends", "", {0, 1, 2}, "News <news@x.test>", "back@x.test", "text/html"},
            {"Club", "", {3, 0}, "club@x.test", "", "text/plain"},
            {"Unused", "", {3}, "u@x.test", "", "text/html"},
        };
        settings.SmtpHost = "127.0.0.1";
        // Binary mode keeps the CRLF and the two non-text bytes as written, so the later byte
        // comparison shows whether the attachment was altered on its way.
        std::ofstream(dir.File("notes.txt"), std::ios::binary) << "Attached notes\r\nline 2\r\n\x01\xff";
    }

    // Must stay ahead of the settings member: members are built in declaration order, and the
    // settings path is made from this folder.
    test::TempDir dir;
    TPhoneBook book;
    Settings settings{dir.File("Vellichorum.ini")};
};

} // namespace

TEST_F(MailingSendTest, SendsOneMessagePerDeliveredMemberAndRecordsExactlyThose) {
    test::SmtpSink sink({"cy@x.test"});
    TFWriteMail window(nullptr, book, settings);
    // The sink listens on a port of its own, so the window is pointed at it here; the settings
    // above give just the host.
    window.SmtpPort = sink.Port();
    QString reportHeading, reportDetails;
    window.OnReport = [&](const QString& h, const QString& d) { reportHeading = h; reportDetails = d; };
    int historyChanged = 0;
    window.OnHistoryChanged = [&] { ++historyChanged; };

    window.ESubject->setText(QString::fromUtf8("Caf\u00e9 news"));
    // The e-acute exists in ISO-8859-1 and the euro sign does not, so this one text exercises both
    // charset outcomes checked further down.
    window.Edit->setHtml(QString::fromUtf8("<p>Hello <b>friends</b>, caf\u00e9 at noon, 5 \u20ac.</p>"));
    // Moves the cursor behind the text first, so that the picture is inserted after it and the
    // sentence stays in one piece.
    QTextCursor end = window.Edit->textCursor();
    end.movePosition(QTextCursor::End);
    window.Edit->setTextCursor(end);
    // A picture without transparency survives PNG unchanged, which allows an exact comparison
    // later. The blue run over the left 12 of 24 pixels in row 5 makes a mirrored or flipped copy
    // differ.
    QImage picture(24, 12, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 40));
    for (int x = 0; x < 12; ++x) picture.setPixelColor(x, 5, QColor(10, 120, 250));
    // The returned name identifies the picture inside the editor; it is kept to prove later that
    // the sent HTML no longer mentions it.
    const QString pictureName = window.Edit->InsertPicture(picture);
    window.AttachFile(QString::fromStdString(dir.File("notes.txt")));
    window.ChooseCharset(0);
    window.BtnHight->trigger();
    window.BtnReceipt->trigger();
    ASSERT_EQ(window.CLBDestinataires->count(), 3);
    // Rows follow the order of the book's lists, so this ticks Friends and Club and leaves Unused
    // alone.
    window.CLBDestinataires->item(0)->setCheckState(Qt::Checked);
    window.CLBDestinataires->item(1)->setCheckState(Qt::Checked);
    window.show();

    QStringList statusTexts;
    window.OnStatus = [&](const QString& t) { statusTexts << t; };
    // The trigger returns while the mailing is still under way, which lets the following checks
    // look at the window in its busy state.
    window.BtnSendMail2->trigger();
    ASSERT_TRUE(window.MailingRunning());
    EXPECT_FALSE(window.BtnSendMail2->isEnabled());
    EXPECT_FALSE(window.BtnSendMail->isEnabled());
    EXPECT_FALSE(window.close());  // cannot close while the mailing runs
    // Calling the handler directly goes around the disabled button, so the handler itself has to
    // refuse. A second mailing would show up as extra status texts, extra mails or a second
    // history record.
    window.BtnSendMail2Click();     // nor send again
    EXPECT_TRUE(window.isVisible());
    // Waits by processing Qt events, so the window can go on working; 60 seconds is the upper
    // limit, not the expected duration.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.MailingRunning(); }, 60000));
    // The total counts members, not deliveries: Bo, who has no address, and Cy, who is refused,
    // each take a number too.
    EXPECT_EQ(statusTexts, (QStringList{"Sending message 1 of 5", "Sending message 2 of 5", "Sending message 3 of 5",
                                        "Sending message 4 of 5", "Sending message 5 of 5"}));
    EXPECT_TRUE(window.StatusPanel->text().isEmpty());
    EXPECT_EQ(window.ProgressBar->value(), 0);
    // Two did not get it: the window stays open with its text, ready to send again.
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.BtnSendMail2->isEnabled());
    EXPECT_FALSE(window.Edit->toPlainText().isEmpty());

    // Bo (no address) and Cy (refused) are reported; the others went out.
    EXPECT_TRUE(reportDetails.contains("Bo")) << reportDetails.toStdString();
    EXPECT_TRUE(reportDetails.contains("cy@x.test")) << reportDetails.toStdString();
    EXPECT_TRUE(reportDetails.contains("550")) << reportDetails.toStdString();
    // One line per failed recipient with a break between them and none at the end: two failures
    // give one line feed.
    EXPECT_EQ(reportDetails.count('\n'), 1);

    const auto mails = sink.Messages();
    ASSERT_EQ(mails.size(), 3u);
    // Lists are served in row order and members in list order: Ann from Friends, then Di and Ann
    // from Club. The size check above keeps the loop inside this array.
    const char* const expectedTo[] = {"ann@x.test", "di@x.test", "ann@x.test"};
    for (size_t i = 0; i < mails.size(); ++i)
        EXPECT_EQ(mails[i].rcptTos, std::vector<std::string>{expectedTo[i]});

    // The HTML mail: text, inline picture by Content-ID, attachment.
    const QJsonObject html = test::ParseMailWithPython(mails[0].path);
    EXPECT_EQ(html["subject"].toString(), QString::fromUtf8("Caf\u00e9 news"));
    // The display name is the contact's first name alone, without "Lee".
    EXPECT_EQ(html["to"].toArray()[0].toObject()["name"].toString(), "Ann");
    EXPECT_EQ(html["to"].toArray()[0].toObject()["addr"].toString(), "ann@x.test");
    EXPECT_EQ(html["from"].toArray()[0].toObject()["addr"].toString(), "news@x.test");
    EXPECT_EQ(html["reply_to"].toArray()[0].toObject()["addr"].toString(), "back@x.test");
    // The receipt is requested for the list's sender address, not for its reply address.
    EXPECT_EQ(html["notification_to"].toArray()[0].toObject()["addr"].toString(), "news@x.test");
    EXPECT_EQ(html["x_priority"].toString(), "2");
    // The HTML part stays in the chosen charset in spite of the euro sign, whereas the plain-text
    // mail below changes to UTF-8.
    EXPECT_EQ(html["charset"].toString().toUpper(), "ISO-8859-1");
    EXPECT_EQ(html["content_type"].toString(), "multipart/related");
    ASSERT_EQ(html["texts"].toArray().size(), 1);
    const QJsonObject htmlText = html["texts"].toArray()[0].toObject();
    EXPECT_EQ(htmlText["type"].toString(), "text/html");
    const QString body = htmlText["text"].toString();
    EXPECT_TRUE(body.contains(QString::fromUtf8("caf\u00e9 at noon"))) << body.toStdString();
    // Qt's HTML export writes bold as a span with a numeric weight, so the b tag typed above is
    // not expected back.
    EXPECT_TRUE(body.contains("<span style=\" font-weight:700;\">friends</span>")) << body.toStdString();
    const QJsonArray parts = html["attachments"].toArray();
    ASSERT_EQ(parts.size(), 2);
    QJsonObject image, attachment;
    // The conditional picks which of the two objects is assigned, so the order of the parts does
    // not matter. Without a PNG part, image stays empty and the next check stops the test.
    for (const auto& p : parts) (p.toObject()["type"].toString() == "image/png" ? image : attachment) = p.toObject();
    ASSERT_FALSE(image.isEmpty());
    // A Content-ID header wraps the identifier in angle brackets, while a cid: link in the HTML
    // uses it bare, so they are removed before comparing.
    const QString cid = image["content_id"].toString().remove('<').remove('>');
    EXPECT_FALSE(cid.isEmpty());
    EXPECT_TRUE(body.contains("src=\"cid:" + cid + "\"")) << body.toStdString();
    EXPECT_FALSE(body.contains(pictureName));
    // A utf-8 declaration left inside the HTML would contradict the ISO-8859-1 charset announced
    // for the part.
    EXPECT_FALSE(body.contains("utf-8", Qt::CaseInsensitive));
    EXPECT_EQ(image["disposition"].toString(), "inline");
    // The PNG decoder may choose another pixel format, and QImage treats images of different
    // formats as unequal, hence the conversion before the comparison.
    const QImage received = QImage::fromData(QByteArray::fromBase64(image["data"].toString().toLatin1()));
    EXPECT_EQ(received.convertToFormat(QImage::Format_RGB32), picture);
    EXPECT_EQ(attachment["filename"].toString(), "notes.txt");
    EXPECT_EQ(QByteArray::fromBase64(attachment["data"].toString().toLatin1()).toStdString(),
              ReadWholeFile(dir.File("notes.txt")));

    // The plain-text list gets the document's text and the attachment only.
    const QJsonObject plain = test::ParseMailWithPython(mails[1].path);
    ASSERT_EQ(plain["texts"].toArray().size(), 1);
    EXPECT_EQ(plain["texts"].toArray()[0].toObject()["type"].toString(), "text/plain");
    // The euro sign is not in ISO-8859-1: the plain text goes in UTF-8 and says so.
    EXPECT_TRUE(plain["texts"].toArray()[0].toObject()["text"].toString().contains(
        QString::fromUtf8("Hello friends, caf\u00e9 at noon, 5 \u20ac.")))
        << plain["texts"].toArray()[0].toObject()["text"].toString().toStdString();
    // The attached text file may itself be typed text/plain; skipping parts that have a file name
    // leaves the message body as the one whose charset is checked.
    for (const auto& part : plain["parts"].toArray())
        if (part.toObject()["content_type"].toString() == "text/plain" && part.toObject()["filename"].isNull()) {
            EXPECT_EQ(part.toObject()["charset"].toString(), "utf-8");
        }
    ASSERT_EQ(plain["attachments"].toArray().size(), 1);
    EXPECT_EQ(plain["attachments"].toArray()[0].toObject()["filename"].toString(), "notes.txt");
    EXPECT_EQ(plain["from"].toArray()[0].toObject()["addr"].toString(), "club@x.test");

    // One history record, exactly the delivered recipients in the order served.
    ASSERT_EQ(book.SentMailCount(), 1);
    const TSendMessages& record = book.SentMails[0];
    // Contact positions, one per delivery: Ann, Di, Ann. Ann is repeated because she received two
    // mails; Bo (1) and Cy (2) are absent.
    EXPECT_EQ(record.Recipients, (std::vector<int32_t>{0, 3, 0}));
    // The record stores the accented letter as the single byte E9, not as the two bytes UTF-8
    // would need.
    EXPECT_EQ(record.Subject, "Caf\xe9 news");
    EXPECT_EQ(record.Attachments, (std::vector<std::string>{"notes.txt"}));
    EXPECT_NE(record.Body.find("caf\xe9 at noon"), std::string::npos);
    // Visits each line feed in the stored body and requires a carriage return before it; testing i
    // > 0 first avoids reading before the start of the string.
    for (size_t i = record.Body.find('\n'); i != std::string::npos; i = record.Body.find('\n', i + 1))
        EXPECT_TRUE(i > 0 && record.Body[i - 1] == '\r') << "lone line feed at " << i;
    // Notified once for the whole mailing, not once per delivered message.
    EXPECT_EQ(historyChanged, 1);
    const std::string sdm = ReadWholeFile(dir.File("Friends.sdm"));
    EXPECT_EQ(sdm, EncodeMailHistory(book.SentMails));
    // Empties the history of a copy and loads it from disk, so equality proves that the file alone
    // restores the records. The loader is given the book's name and finds the .sdm beside it.
    TPhoneBook reread = book;
    reread.SentMails.clear();
    LoadMailHistory(book.PhoneBookFileName, reread);
    EXPECT_EQ(reread.SentMails, book.SentMails);

    // The Mailing page lists the mailing for the delivered contacts only.
    TMailingPage page(nullptr, book);
    // Expected rows per contact follow the recipients {0, 3, 0}: two for Ann, one for Di, none for
    // the two who got nothing.
    const struct { int contact; int rows; } rows[] = {{0, 2}, {1, 0}, {2, 0}, {3, 1}};
    for (const auto& r : rows) {
        page.SetSelectedContact(r.contact);
        EXPECT_EQ(page.LVHistory->topLevelItemCount(), r.rows) << "contact " << r.contact;
    }
}

TEST_F(MailingSendTest, NothingDeliveredKeepsTheWindowOpenAndRecordsNothing) {
    TFWriteMail window(nullptr, book, settings);
    window.SmtpPort = ClosedPort();
    QString details;
    window.OnReport = [&](const QString&, const QString& d) { details = d; };
    window.Edit->setPlainText("Nobody will read this");
    // Row 1 is Club, whose two members both have addresses, so both failures come from the
    // connection.
    window.CLBDestinataires->item(1)->setCheckState(Qt::Checked);
    window.show();
    window.BtnSendMail2->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.MailingRunning(); }, 60000));
    EXPECT_EQ(details.count('\n'), 1) << details.toStdString();  // both recipients reported
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.BtnSendMail2->isEnabled());
    EXPECT_EQ(window.Edit->toPlainText(), "Nobody will read this");
    EXPECT_EQ(book.SentMailCount(), 0);
    // With no delivery there is no record, so not even an empty history file may appear beside the
    // book.
    EXPECT_FALSE(FileExists(dir.File("Friends.sdm")));
    window.close();
}

// What failed on the way to the server is said in the interface language,
// naming the server; a server's own words (a refusal, a reply without a code)
// are shown as it sent them.
TEST_F(MailingSendTest, ConnectionFailuresAreSaidInTheInterfaceLanguage) {
    // The text tables are shared by the whole program; the copy is put back at the end so that
    // later tests do not see French messages.
    const TextTables saved = Texts();
    const IniFile french = IniFile::FromText(ReadWholeFile(std::string(VL_SOURCE_DIR) + "/languages/French.lang"));
    TranslateForm(french, "main", Texts(), nullptr, false);
    const int closed = ClosedPort();
    // Returns at once without a greeting, which ends the connection under the client.
    test::FakeServer hangsUp([](test::FakeConnection&) {});
    // Accepts and reads but sends nothing, so the client has to run into its read timeout.
    test::FakeServer silent([](test::FakeConnection& c) {
        while (c.ReadLine()) {
        }
    });
    // Greets with a line that lacks the three-digit code SMTP replies begin with.
    test::FakeServer noCode([](test::FakeConnection& c) {
        c.Send("Bienvenue sur le serveur\r\n");
        while (c.ReadLine()) {
        }
    });
    test::SmtpSink refusing({"di@x.test"});
    // The cases differ in server and expected reason only. Names under .invalid are reserved and
    // do not resolve, so the second case needs no real host.
    const struct Case {
        const char* what;
        std::string host;
        int port;
        std::string reason;  // UTF-8
    } cases[] = {
        {"closed port", "127.0.0.1", closed,
         "Le serveur de courrier 127.0.0.1 refuse les connexions sur le port " + std::to_string(closed) + "."},
        {"unknown host", "nohost.invalid", 25,
         "Le serveur de courrier nohost.invalid est introuvable : ce nom n'existe pas, ou aucun serveur de noms ne "
         "r\xC3\xA9pond."},
        {"hang-up", "127.0.0.1", hangsUp.Port(), "Le serveur de courrier 127.0.0.1 a ferm\xC3\xA9 la connexion."},
        {"no greeting", "127.0.0.1", silent.Port(), "Le serveur de courrier 127.0.0.1 n'a pas r\xC3\xA9pondu \xC3\xA0 temps."},
        {"reply without a code", "127.0.0.1", noCode.Port(),
         "Le serveur de courrier 127.0.0.1 a r\xC3\xA9pondu sans code de r\xC3\xA9ponse : Bienvenue sur le serveur"},
        {"refused recipient", "127.0.0.1", refusing.Port(), "550 5.1.1 <di@x.test>: Recipient address rejected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.SmtpHost = c.host;
        TFWriteMail window(nullptr, book, settings);
        window.SmtpPort = c.port;
        window.ConnectTimeoutMs = 5000;
        // The silent server costs this whole wait, so it is kept short; the connection itself gets
        // a longer limit.
        window.ReadTimeoutMs = 300;
        QString details;
        window.OnReport = [&](const QString&, const QString& d) { details = d; };
        window.Edit->setPlainText("Personne ne lira ceci");
        window.CLBDestinataires->item(2)->setCheckState(Qt::Checked);  // Di alone
        window.show();
        window.BtnSendMail2->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.MailingRunning(); }, 60000));
        // With a single recipient the report is one line, first name, address and reason, so it
        // can be compared whole.
        EXPECT_EQ(details, "Di <di@x.test> : " + QString::fromStdString(c.reason));
        EXPECT_EQ(book.SentMailCount(), 0);
        window.close();
    }
    Texts() = saved;
}

TEST_F(MailingSendTest, NoCheckedListOrOnlyEmptyListsSendsNothingAndKeepsTheMail) {
    // Leaves the third list without members, so that ticking it below is still no mailing.
    book.MailingLists[2].Members.clear();
    TFWriteMail window(nullptr, book, settings);
    std::vector<QString> messages;
    window.OnMessage = [&](const QString& m) { messages.push_back(m); };
    window.show();
    // The first attempt has no list ticked, the second has an empty one; each must produce one
    // message and start nothing.
    window.BtnSendMail2->trigger();
    window.CLBDestinataires->item(2)->setCheckState(Qt::Checked);
    window.BtnSendMail2->trigger();
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_FALSE(window.MailingRunning());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(book.SentMailCount(), 0);
    window.close();
}

TEST_F(MailingSendTest, UnsavedBookKeepsTheRecordInMemoryOnly) {
    test::SmtpSink sink;
    // An empty file name stands for a book that has not been saved yet, which leaves the history
    // without a place on disk.
    book.PhoneBookFileName.clear();
    const auto cwd = std::filesystem::current_path();
    // A history name built from the empty book name would be a relative ".sdm". Working in the
    // scratch folder makes such a file land where the last check looks for it.
    std::filesystem::current_path(dir.Path());
    TFWriteMail window(nullptr, book, settings);
    window.SmtpPort = sink.Port();
    int modified = 0;
    window.OnBookModified = [&] { ++modified; };
    window.CLBDestinataires->item(1)->setCheckState(Qt::Checked);
    window.show();
    window.BtnSendMail2->trigger();
    const bool done = QTest::qWaitFor([&] { return !window.MailingRunning(); }, 60000);
    // The working directory belongs to the whole process, so it is restored before the assertion,
    // which could leave the test early.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(done);
    EXPECT_EQ(sink.Messages().size(), 2u);
    ASSERT_EQ(book.SentMailCount(), 1);
    EXPECT_EQ(book.SentMails[0].Recipients, (std::vector<int32_t>{3, 0}));
    // The record exists in memory alone here, so the book has to count as changed, and its owner
    // is told once.
    EXPECT_TRUE(book.BookModified);
    EXPECT_EQ(modified, 1);
    EXPECT_FALSE(FileExists(dir.File(".sdm")));
}

TEST(MailingMessage, RecipientNameAndAddressAreSetAsTheyAre) {
    // A first name holding a comma, an angle bracket and an at-sign stays a
    // display name; nothing of it is read as an address.
    TMailingRecipient r;
    r.Name = "Smith, <J.> @home";
    r.Address = "j@x.test";
    r.SenderAddress = "me@x.test";
    r.Html = true;
    TNetMessage message;
    BuildMailingMessage(message, TMailingDocument{}, r);
    // A name split at its comma would yield two recipients, so the count is checked before the
    // first one is read.
    ASSERT_EQ(message.Recipients.Count(), 1u);
    EXPECT_EQ(message.Recipients.GetItem(0).Name, "Smith, <J.> @home");
    EXPECT_EQ(message.Recipients.GetItem(0).Address, "j@x.test");
}
