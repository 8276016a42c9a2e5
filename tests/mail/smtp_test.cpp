// The SMTP client against a scripted server (odd replies) and against a
// real aiosmtpd server on loopback whose messages Python's email package
// reads back.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "Peers.h"
#include "core/Base64.h"
#include "core/Sha1.h"
#include "mail/NetSMTP.h"

using namespace vl;
using vl::test::FakeConnection;
using vl::test::FakeServer;
using vl::test::Transcript;

namespace {

// Runs TNetSMTP through whole sessions over loopback and checks both the commands it sends and the
// mail that arrives. In the dialogue tests ScriptedSmtp answers from a ServerReplies, whose
// defaults accept everything, so a test overrides just the reply it is about. The script runs on
// its own thread and adds what it reads to a Transcript; a test therefore disconnects, calls
// WaitForQuit and then compares Commands with the expected list. The real server tests read the
// stored mail from an SmtpSink instead, as raw bytes and through Python.
struct ServerReplies {
    std::string greeting = "220 fake.test ready\r\n";
    std::string ehlo = "250-fake.test\r\n250 8BITMIME\r\n";
    std::string mailFrom = "250 ok\r\n";
    std::function<std::string(const std::string&)> rcpt = [](const std::string&) { return "250 ok\r\n"; };
};

// A scripted SMTP dialogue that records every line it reads.
FakeServer ScriptedSmtp(Transcript& t, ServerReplies r = {}) {
    // The handler outlives this call, so the replies are captured by copy. The transcript is
    // captured by reference and has to outlive the server, which is why the tests declare it
    // first.
    return FakeServer([&t, r](FakeConnection& c) {
        c.Send(r.greeting);
        while (auto line = c.ReadLine()) {
            t.Add(*line);
            // Four letters are enough to tell the verbs apart. The lines of a login carry no verb
            // and drop to the last branches: the line straight after AUTH gets a second 334
            // prompt, and the one after that gets 235.
            const std::string cmd = UpperAscii(line->substr(0, 4));
            if (cmd == "EHLO")
                c.Send(r.ehlo);
            else if (cmd == "HELO")
                c.Send("250 fake.test\r\n");
            else if (cmd == "MAIL")
                c.Send(r.mailFrom);
            else if (cmd == "RCPT")
                c.Send(r.rcpt(*line));
            else if (cmd == "DATA") {
                c.Send("354 go on\r\n");
                // The whole mail becomes one entry with a "<data>" prefix, so Commands can leave
                // it out and a test can still pick it up.
                t.Add("<data>" + c.ReadData());
                c.Send("250 queued\r\n");
            } else if (cmd == "QUIT") {
                c.Send("221 bye\r\n");
                // Leaving the loop here makes QUIT the last entry of the transcript, which is the
                // condition WaitForQuit looks for.
                break;
            } else if (cmd == "AUTH")
                c.Send("334 VXNlcm5hbWU6\r\n");
            else if (line->size() && (*line)[0] != 'R' && t.Lines().size() > 1 &&
                     t.Lines()[t.Lines().size() - 2].starts_with("AUTH"))
                c.Send("334 UGFzc3dvcmQ6\r\n");
            else if (cmd == "RSET")
                c.Send("250 reset\r\n");
            else
                c.Send("235 ok\r\n");
        }
    });
}

// Sets the connection properties without connecting, so a test can still change one before
// Connect, as the timeout test does with ReadTimeout. The HeloName is what shows up as "EHLO
// client.test" in the expected lists.
void Prepare(TNetSMTP& smtp, int port) {
    smtp.Host = "127.0.0.1";
    smtp.Port = port;
    smtp.ReadTimeout = 5000;
    smtp.HeloName = "client.test";
}

TNetMessage& Simple(TNetMessage& m) {
    m.From.SetText("ann@x.org");
    m.Recipients.SetAddressText("bob@y.org");
    m.Subject = "Hi";
    TNetText::Create(m.MessageParts).SetBody({"Hello"});
    return m;
}

std::vector<std::string> Commands(const Transcript& t) {
    std::vector<std::string> out;
    for (const auto& l : t.Lines())
        if (!l.starts_with("<data>")) out.push_back(l);
    return out;
}

// Waits until the scripted server has seen QUIT (it runs on its own thread).
void WaitForQuit(const Transcript& t) {
    // Gives up after 200 rounds of 10 ms, about two seconds, without reporting anything. A missing
    // QUIT then shows in the caller's own comparison of the commands.
    for (int i = 0; i < 200; ++i) {
        const auto l = t.Lines();
        if (!l.empty() && l.back() == "QUIT") return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

TEST(SmtpDialogue, OneMailWithRecipientsInOrder) {
    Transcript t;
    FakeServer server = ScriptedSmtp(t);
    TNetSMTP smtp;
    Prepare(smtp, server.Port());
    smtp.MailAgent = "Vellichorum";
    TNetMessage m;
    Simple(m).Recipients.SetAddressText("to1@y.org, To Two <to2@y.org>");
    m.CCList.SetAddressText("cc@y.org");
    m.BccList.SetAddressText("bcc@y.org");
    smtp.Connect(5000);
    smtp.Send(m);
    smtp.Disconnect();
    WaitForQuit(t);
    // The full list pins the order: RSET comes before MAIL FROM, and the recipients follow as To,
    // Cc, Bcc, each with a RCPT of its own. The display name "To Two" does not reach the envelope.
    EXPECT_EQ(Commands(t), (std::vector<std::string>{"EHLO client.test", "RSET", "MAIL FROM:<ann@x.org>",
                                                     "RCPT TO:<to1@y.org>", "RCPT TO:<to2@y.org>",
                                                     "RCPT TO:<cc@y.org>", "RCPT TO:<bcc@y.org>", "DATA", "QUIT"}));
    std::string data;
    for (const auto& l : t.Lines())
        if (l.starts_with("<data>")) data = l.substr(6);
    EXPECT_NE(data.find("\r\nX-Mailer: Vellichorum\r\n"), std::string::npos);
    EXPECT_EQ(data.find("bcc@y.org"), std::string::npos); // Bcc goes to RCPT only
    // Send stores the agent line in the message itself, so it is still there when the same message
    // is sent again below.
    EXPECT_EQ(m.ExtraHeaders.Value("X-Mailer"), "Vellichorum");

    // An empty MailAgent removes the line that the first send added.
    Transcript t2;
    FakeServer server2 = ScriptedSmtp(t2);
    smtp.Port = server2.Port();
    smtp.MailAgent.clear();
    smtp.Connect(5000);
    smtp.Send(m);
    smtp.Disconnect();
    EXPECT_EQ(m.ExtraHeaders.Value("X-Mailer"), "");
    EXPECT_FALSE(smtp.IsConnected());
}

TEST(SmtpDialogue, EhloRefusedFallsBackToHelo) {
    for (bool refuse : {true, false}) {
        Transcript t;
        ServerReplies r;
        // With the refusal the client has to try HELO on the same connection; the second round
        // keeps the default reply and shows that HELO is not sent without need.
        if (refuse) r.ehlo = "502 Command not implemented\r\n";
        FakeServer server = ScriptedSmtp(t, r);
        TNetSMTP smtp;
        Prepare(smtp, server.Port());
        smtp.Connect(5000);
        smtp.Disconnect();
        WaitForQuit(t);
        const auto cmds = Commands(t);
        if (refuse)
            EXPECT_EQ(cmds, (std::vector<std::string>{"EHLO client.test", "HELO client.test", "QUIT"}));
        else
            EXPECT_EQ(cmds, (std::vector<std::string>{"EHLO client.test", "QUIT"}));
    }
}

TEST(SmtpDialogue, AuthSchemesAndLogin) {
    Transcript t;
    ServerReplies r;
    // Offers the schemes in both spellings, "AUTH " and "AUTH=". LOGIN stands in both lines but is
    // expected once in the list, in the place where it was first seen.
    r.ehlo = "250-fake.test\r\n250-AUTH LOGIN PLAIN\r\n250-AUTH=LOGIN\r\n250 HELP\r\n";
    FakeServer server = ScriptedSmtp(t, r);
    TNetSMTP smtp;
    Prepare(smtp, server.Port());
    smtp.Connect(5000);
    EXPECT_EQ(smtp.AuthSchemesOffered, (std::vector<std::string>{"LOGIN", "PLAIN"}));
    EXPECT_TRUE(smtp.IsAuthSchemeOffered(TAuthenticationType::atLogin));
    EXPECT_FALSE(smtp.IsAuthSchemeOffered(TAuthenticationType::atNone));
    TNetMessage m;
    smtp.Send(Simple(m)); // atNone: no AUTH whatever is offered
    for (const auto& c : Commands(t)) EXPECT_FALSE(c.starts_with("AUTH")) << c;

    // The type and the login data change while the connection is open, so the AUTH exchange has to
    // come from the next Send and not from Connect.
    smtp.SetAuthenticationType(TAuthenticationType::atLogin);
    smtp.Username = "user";
    smtp.Password = "secret";
    smtp.Send(m);
    smtp.Disconnect();
    WaitForQuit(t);
    const auto cmds = Commands(t);
    const auto auth = std::find(cmds.begin(), cmds.end(), "AUTH LOGIN");
    // Has to stop the test here, because the next lines read the two entries after the one found.
    // Those are the user name and the password, each sent as a Base64 line of its own.
    ASSERT_NE(auth, cmds.end());
    EXPECT_EQ(*(auth + 1), Base64EncodeText("user"));
    EXPECT_EQ(*(auth + 2), Base64EncodeText("secret"));
    EXPECT_FALSE(smtp.Authenticated); // cleared by Disconnect

    // Turning EHLO off also resets the authentication type, which was atLogin until now.
    smtp.SetUseEhlo(false);
    EXPECT_EQ(smtp.AuthenticationType(), TAuthenticationType::atNone);
}

TEST(SmtpDialogue, RecipientRepliesAndMultiLineErrors) {
    Transcript t;
    ServerReplies r;
    r.rcpt = [](const std::string& line) {
        if (line.find("fwd@") != std::string::npos) return std::string("251 will forward\r\n");
        if (line.find("nobody@") != std::string::npos) return std::string("550-No such user\r\n550 here\r\n");
        return std::string("250 ok\r\n");
    };
    FakeServer server = ScriptedSmtp(t, r);
    TNetSMTP smtp;
    Prepare(smtp, server.Port());
    TNetMessage m;
    Simple(m).Recipients.SetAddressText("fwd@y.org, nobody@y.org, after@y.org");
    smtp.Connect(5000);
    try {
        smtp.Send(m);
        // Reached only if Send did not raise; without it a client that ignores the 550 would pass
        // this block.
        FAIL();
    } catch (const ENetProtocolReplyError& e) {
        EXPECT_EQ(e.ReplyCode, 550);
        // The text joins the reply lines without their codes, and each line keeps its CRLF, the
        // last one included.
        EXPECT_STREQ(e.what(), "No such user\r\nhere\r\n");
    }
    // The refused recipient leaves the connection open, so Disconnect still sends the QUIT that
    // WaitForQuit needs.
    smtp.Disconnect();
    WaitForQuit(t);
    const auto cmds = Commands(t);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "DATA"), 0);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "RCPT TO:<after@y.org>"), 0);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "RCPT TO:<fwd@y.org>"), 1);
}

TEST(SmtpDialogue, BadGreetingClosesWithQuit) {
    Transcript t;
    ServerReplies r;
    r.greeting = "554-Go away\r\n554 no service\r\n";
    FakeServer server = ScriptedSmtp(t, r);
    TNetSMTP smtp;
    Prepare(smtp, server.Port());
    try {
        smtp.Connect(5000);
        FAIL();
    } catch (const ENetProtocolReplyError& e) {
        EXPECT_EQ(e.ReplyCode, 554);
        EXPECT_STREQ(e.what(), "Go away\r\nno service\r\n");
    }
    // Connect cleans up by itself when the greeting is an error: the test never calls Disconnect,
    // yet the server reads a QUIT, and no EHLO before it.
    EXPECT_FALSE(smtp.IsConnected());
    WaitForQuit(t);
    EXPECT_EQ(Commands(t), (std::vector<std::string>{"QUIT"}));
}

TEST(SmtpDialogue, ServerThatNeverGreetsTimesOut) {
    // The script only reads and never sends a greeting, so the client is left waiting inside
    // Connect.
    FakeServer server([](FakeConnection& c) { c.ReadLine(4000); });
    TNetSMTP smtp;
    Prepare(smtp, server.Port());
    smtp.ReadTimeout = 300;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(smtp.Connect(5000), ENetReadTimeout);
    // Three seconds is below the 5000 given to Connect, so passing shows that the wait for the
    // greeting is ended by ReadTimeout.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_FALSE(smtp.IsConnected());
}

TEST(SmtpDialogue, BadAddressesAreRefusedBeforeMailFrom) {
    struct Case {
        std::string from, to;
    } cases[] = {
        {"ann@x.org", "bob@y.org>\r\nRCPT TO:<evil@z.org"},
        {"ann@x.org\r\nRSET", "bob@y.org"},
        {"ann@x.org", ""},
        {"ann@x.org", "no-at-sign"},
        {"ann@x.org", "two words@y.org"},
    };
    for (const auto& c : cases) {
        Transcript t;
        FakeServer server = ScriptedSmtp(t);
        TNetSMTP smtp;
        Prepare(smtp, server.Port());
        TNetMessage m;
        // The addresses are stored directly and not through SetText or SetAddressText, so line
        // breaks and blanks reach Send just as written.
        m.From.Address = c.from;
        m.Recipients.Add().Address = c.to;
        smtp.Connect(5000);
        EXPECT_THROW(smtp.Send(m), ENetInvalidAddress) << c.to;
        smtp.Disconnect();
        WaitForQuit(t);
        // Not even RSET was sent, so Send checks the sender and the recipients before it writes
        // its first command.
        EXPECT_EQ(Commands(t), (std::vector<std::string>{"EHLO client.test", "QUIT"})) << c.to;
    }
    // No recipient at all is refused too; an empty sender is a null path.
    TNetMessage none;
    none.From.Address = "ann@x.org";
    TNetSMTP smtp;
    // This client was never connected, and the expected error is still the one about the address:
    // that check comes first.
    EXPECT_THROW(smtp.Send(none), ENetInvalidAddress);
    smtp.Disconnect(); // not connected: writes nothing, raises nothing
}

TEST(SmtpRealServer, MailsArriveAndPythonReadsThemBack) {
    vl::test::SmtpSink sink;
    vl::test::TempDir dir;
    std::string binary(100000, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) >> 3);
    const std::string file = dir.File("photo.png");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the mail is written.
    std::ofstream(file, std::ios::binary) << binary;

    TNetSMTP smtp;
    Prepare(smtp, sink.Port());
    smtp.MailAgent = "Vellichorum";
    TNetMessage m;
    m.HeaderLanguage = "fr_FR";
    m.CharSet = "ISO-8859-1";
    m.ContentType = "multipart/mixed";
    m.From.SetText("H\xE9l\xE8ne <helene@x.org>");
    m.ReplyTo.SetAddressText("replies@x.org");
    m.Recipients.SetAddressText("Fran\xE7ois bob@y.org");
    m.BccList.SetAddressText("hidden@y.org");
    m.Subject = "Compte rendu de la r\xE9union du comit\xE9 \xE9largi, avec un sujet assez long pour \xEAtre pli\xE9";
    m.Priority = TNetMessagePriority::mpHigh;
    // The attachment is added before the text, yet the checks below expect the text as the first
    // part: the writer puts texts ahead of files.
    TNetAttachment::Create(m.MessageParts, file);
    TNetText& t = TNetText::Create(m.MessageParts);
    t.SetContentType("text/html");
    // A lone dot would end the DATA phase early, and the 201 character line has to be wrapped for
    // transport. Both must come back unchanged.
    t.SetBody({"<html><body>", "<p>Bonjour Fran\xE7ois,</p>", ".", "." + std::string(200, 'y'), "</body></html>"});

    smtp.Connect(5000);
    smtp.Send(m);
    smtp.Disconnect();

    const auto mails = sink.Messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].mailFrom, "helene@x.org");
    EXPECT_EQ(mails[0].rcptTos, (std::vector<std::string>{"bob@y.org", "hidden@y.org"}));

    const QJsonObject j = vl::test::ParseMailWithPython(mails[0].path);
    EXPECT_EQ(j["subject"].toString().toStdString(),
              "Compte rendu de la r\xC3\xA9union du comit\xC3\xA9 \xC3\xA9largi, avec un sujet assez long pour "
              "\xC3\xAAtre pli\xC3\xA9");
    EXPECT_EQ(j["from"].toArray()[0].toObject()["name"].toString().toStdString(), "H\xC3\xA9l\xC3\xA8ne");
    EXPECT_EQ(j["to"].toArray()[0].toObject()["name"].toString().toStdString(), "Fran\xC3\xA7ois");
    EXPECT_EQ(j["reply_to"].toArray()[0].toObject()["addr"].toString(), "replies@x.org");
    EXPECT_EQ(j["x_mailer"].toString(), "Vellichorum");
    EXPECT_EQ(j["x_priority"].toString(), "2");
    EXPECT_EQ(j["content_type"].toString(), "multipart/mixed");
    EXPECT_EQ(j["boundary"].toString(), "=_NextPart_2rfkmailsadvnqw3nerasdf");
    EXPECT_TRUE(j["defects"].toArray().isEmpty());

    const QJsonArray parts = j["parts"].toArray();
    ASSERT_EQ(parts.size(), 2);
    const QJsonObject html = parts[0].toObject();
    EXPECT_EQ(html["content_type"].toString(), "text/html");
    EXPECT_EQ(html["charset"].toString(), "iso-8859-1");
    std::string text = html["text"].toString().toStdString(), lf;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r') lf += text[i];
    // The two line ends at the close are that of the last body line and that of the empty line the
    // layout puts before the next boundary.
    EXPECT_EQ(lf, "<html><body>\n<p>Bonjour Fran\xC3\xA7ois,</p>\n.\n." + std::string(200, 'y') + "\n</body></html>\n\n");
    const QJsonObject att = parts[1].toObject();
    EXPECT_EQ(att["filename"].toString(), "photo.png");
    EXPECT_EQ(att["size"].toInt(), 100000);
    std::string hex;
    // Writes each digest byte as two lower case hex digits, high half first: 0xA3 gives "a3". The
    // unsigned type keeps both indexes within 0 to 15.
    for (unsigned char c : TCK_sha1::Digest(binary)) {
        hex += "0123456789abcdef"[c >> 4];
        hex += "0123456789abcdef"[c & 15];
    }
    EXPECT_EQ(att["sha1"].toString().toStdString(), hex);

    // The raw bytes keep the layout: the text section right after the first
    // boundary, then the attachment; no body line longer than 76.
    const std::string& raw = mails[0].raw;
    const std::size_t bodyAt = raw.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    EXPECT_NE(raw.find("\r\n\r\nThis is a multi-part message in MIME format\r\n\r\n"
                       "--=_NextPart_2rfkmailsadvnqw3nerasdf\r\n"
                       "Content-Type: text/html; charset=\"ISO-8859-1\"\r\n"
                       "Content-Transfer-Encoding: quoted-printable\r\n\r\n"),
              std::string::npos);
    EXPECT_TRUE(raw.ends_with("\r\n--=_NextPart_2rfkmailsadvnqw3nerasdf--\r\n"));
    // Steps over the four characters of the blank line, so that the loop starts on the first body
    // line. Lengths are counted without the CRLF, and a last line that lacks one fails the test.
    std::size_t start = bodyAt + 4;
    while (start < raw.size()) {
        const std::size_t e = raw.find("\r\n", start);
        ASSERT_NE(e, std::string::npos);
        EXPECT_LE(e - start, 76u) << raw.substr(start, e - start);
        start = e + 2;
    }
    for (std::size_t p = 0, e; (e = raw.find("\r\n", p)) < bodyAt; p = e + 2) EXPECT_LE(e - p, 78u);
}

TEST(SmtpRealServer, WorkerThreadsSendSideBySide) {
    vl::test::SmtpSink sink;
    constexpr int kThreads = 3, kEach = 4;
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int w = 0; w < kThreads; ++w) {
        // The worker number is captured by value because the loop variable changes while the
        // thread runs. The sink and the counter are shared by reference and stay alive until the
        // join below.
        workers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                TNetSMTP smtp;
                Prepare(smtp, sink.Port());
                TNetMessage m;
                Simple(m).Subject = "worker " + std::to_string(w) + " mail " + std::to_string(i);
                // An exception that left the thread function would end the whole program, so a
                // failure is counted here and checked after the join.
                try {
                    smtp.Connect(5000);
                    smtp.Send(m);
                } catch (const std::exception&) {
                    ++failures;
                }
                // Runs after a failure as well; on a client that is not connected it does nothing.
                smtp.Disconnect();
            }
        });
    }
    for (auto& t : workers) t.join();
    EXPECT_EQ(failures.load(), 0);
    const auto mails = sink.Messages();
    // Three workers with four mails each make 12; a lost or doubled mail changes the count.
    EXPECT_EQ(mails.size(), static_cast<std::size_t>(kThreads * kEach));
    for (const auto& m : mails) EXPECT_NE(m.raw.find("Subject: worker "), std::string::npos);
}
