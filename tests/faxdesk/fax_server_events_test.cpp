// The fax server's events as status lines, the received-fax log record and
// the forward of a received fax by mail to a real SMTP server (aiosmtpd on
// loopback), read back with Python's email package.
#include "faxdesk/FaxForward.h"
#include "faxdesk/FaxServerStatus.h"

#include "comm/ResultCodes.h"
#include "core/TempDir.h"
#include "fax/FaxSessionFiles.h"

#include "core/FileIO.h"
#include "core/Language.h"
#include "core/StoredData.h"

#include "MailPeers.h"
#include "TestFaxes.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vl;

namespace {

// S[n] reads "<n>", E(code) "E<code>": every line shows where its pieces came from.
TFaxStatusSource Marked() {
    return {[](int n) { return "<" + std::to_string(n) + ">"; },
            [](int16_t code) { return "E" + std::to_string(code); }};
}

using Lines = std::vector<std::string>;

TEST(FaxStatusLines, EveryEventGivesThePanelItsLines) {
    const TFaxStatusSource t = Marked();
    struct Case {
        const char* what;
        Lines got, want;
    } cases[] = {
        {"port opening", PortOpenCloseLines(t, true), {"<26>"}},
        {"port closed", PortOpenCloseLines(t, false), {"<27>"}},
        {"accept", AcceptLines(t, "+33 1 23"), {"<25>+33 1 23"}},
        {"fatal while sending", FatalErrorLines(t, fsmSending, -8064, 50),
         {"<22><20>", "<23>-8064) E-8064", "<24>50"}},
        {"fatal while receiving", FatalErrorLines(t, fsmReceiving, -8064, 0), {"<22><21>", "<23>-8064) E-8064", "<24>0"}},
        {"fatal while idle takes the receiving text", FatalErrorLines(t, fsmIdle, 1, 2), {"<22><21>", "<23>1) E1", "<24>2"}},
        {"status 4801 while sending", StatusLines(t, fsmSending, 4801), {"<19><17>): E4801"}},
        {"status while receiving", StatusLines(t, fsmReceiving, 4803), {"<19><18>): E4803"}},
        {"status code beyond 16 bits is taken by its low half", StatusLines(t, fsmReceiving, 0x10000 + 4801),
         {"<19><18>): E4801"}},
        {"log code 1", LogLines(t, 1, 0, 30), {"<16><9>"}},
        {"log code 7", LogLines(t, 7, 0, 30), {"<16><15>"}},
        {"log code 8 is empty", LogLines(t, 8, 0, 30), {"<16>"}},
        {"server: polling stopped", LogLines(t, 0, 2, 30), {"<16><6>"}},
        {"server: monitoring started", LogLines(t, 0, 3, 30), {"<16><7>"}},
        {"server: monitoring stopped", LogLines(t, 0, 4, 30), {"<16><8>"}},
        {"server code 5 is empty", LogLines(t, 0, 5, 30), {"<16>"}},
        {"finish sent", FinishLines(t, fsmSending, 0), {"Fax :<28><2>"}},
        {"finish received", FinishLines(t, fsmReceiving, 0), {"Fax :<1><2>"}},
        {"finish failed", FinishLines(t, fsmReceiving, -8050), {"Fax :<1><3>-8050) E-8050"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(ReceivedLine(t, "/f/FAX00001.fxi"), "<29>/f/FAX00001.fxi");
    EXPECT_EQ(FaxStatusPanelText("Fax port opened", 123456), "123456: Fax port opened");
}

// A failed attempt that is to be tried again says so, with the attempt and the
// next try; "failed" stays for the last attempt (FinishLines above).
// A received fax its folder refuses, made by another local user (uid and gid
// 65534, no groups: the tests run as root, whom no folder refuses) in a folder
// that is not theirs to write: the file's failure keeps the system's reason,
// and the notice and the receive's result say the file's reason ("Permission
// denied"), not the text of the fax engine's code for it, which is also the
// serial port's refusal. A full disk keeps its own words.
TEST(FaxStatusLines, AFaxItsFolderRefusesSaysTheFilesReason) {
    test::TempDir dir;
    const std::string folder = dir.File("not theirs");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);  // root's: others read it, only root writes
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        ::alarm(60);
        int32_t found[3] = {-1, -1, 0};
        if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
            ::setresuid(65534, 65534, 65534) == 0) {
            TFaxReceiveFile file;
            found[0] = file.Create(folder + "/FAX00001.fxi", "CALLER");
            found[1] = file.StoreError();
            found[2] = file.StoreErrno();
        }
        if (::write(out[1], found, sizeof found) != sizeof found) ::_exit(2);
        ::_exit(0);
    }
    ::close(out[1]);
    int32_t found[3] = {};
    const ssize_t n = ::read(out[0], found, sizeof found);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof found));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(found[0], kErrAccessDenied);
    EXPECT_EQ(found[1], kErrAccessDenied);
    EXPECT_EQ(found[2], EACCES);
    EXPECT_FALSE(std::filesystem::exists(folder + "/FAX00001.fxi"));

    const TFaxStatusSource t = Marked();
    const std::string denied = UiText(kTxtFilePermissionDenied);
    EXPECT_EQ(NotStoredText(t, folder + "/", found[1], found[2]),
              UiText(kTxtReceivedFaxNotStored, {folder + "/", denied}));
    EXPECT_EQ(ReceiveResultText(t, found[1], found[1], found[2]), denied);
    // Another result of the same receive is the code's.
    EXPECT_EQ(ReceiveResultText(t, kErrFaxSessionError, found[1], found[2]), "E-8069");
    // A failure with no system error behind it keeps the code's text.
    EXPECT_EQ(NotStoredText(t, "/in/", kErrFaxPageError), UiText(kTxtReceivedFaxNotStored, {"/in/", "E-8070"}));
    EXPECT_EQ(NotStoredText(t, "/in/", kErrDiskFull, ENOSPC), UiText(kTxtReceivedFaxNotStored, {"/in/", UiText(kTxtDiskFull)}));
}

// A fax received in part: its pages stored and why the rest did not come,
// from what ended its call, not a reception that failed or a fax not stored.
TEST(FaxStatusLines, AFaxReceivedInPartNamesItsPagesAndWhyTheCallEnded) {
    const TFaxStatusSource t = Marked();
    const std::string full = UiText(kTxtDiskFull), denied = UiText(kTxtFilePermissionDenied);
    const struct Case {
        const char* what;
        int32_t result, notStored;
        int err, hangup, pages;
        TFaxInPart why;
        std::string text;
    } cases[] = {
        {"the modem's hang-up report", kErrFaxSessionError, 0, 0, 50, 1, TFaxInPart::FarHungUp,
         "1 page of this fax was stored; the sending machine hung up before the rest."},
        {"the carrier gone", kErrFaxNoCarrier, 0, 0, 0, 2, TFaxInPart::FarHungUp,
         "2 pages of this fax were stored; the sending machine hung up before the rest."},
        {"silence until T.30's time-out", kErrFatalTimeout, 0, 0, 0, 3, TFaxInPart::FarHungUp,
         "3 pages of this fax were stored; the sending machine hung up before the rest."},
        {"the call's log before its result is known", 0, 0, 0, 0, 1, TFaxInPart::FarHungUp,
         "1 page of this fax was stored; the sending machine hung up before the rest."},
        {"ERROR with the far machine's hang-up report", kErrFaxBadModemResult, 0, 0, 70, 1, TFaxInPart::FarHungUp,
         "1 page of this fax was stored; the sending machine hung up before the rest."},
        {"the disk filled", kErrDiskFull, kErrDiskFull, ENOSPC, 0, 1, TFaxInPart::DiskFilled,
         "1 page of this fax was stored in /in/; the disk filled before the rest: " + full + "."},
        {"the quota filled", kErrDiskFull, kErrDiskFull, EDQUOT, 0, 2, TFaxInPart::DiskFilled,
         "2 pages of this fax were stored in /in/; the disk filled before the rest: " + UiText(kTxtDiskQuotaExceeded) +
             "."},
        {"a full disk with no system error", kErrFaxSessionError, kErrDiskFull, 0, 50, 1, TFaxInPart::DiskFilled,
         "1 page of this fax was stored in /in/; the disk filled before the rest: E-101."},
        {"the folder refused the rest", -5, -5, EACCES, 0, 2, TFaxInPart::NotStored,
         "2 pages of this fax were stored in /in/; the rest could not be stored: " + denied + "."},
        {"a page the line spoilt", kErrFaxPageError, 0, 0, 0, 1, TFaxInPart::CallEnded,
         "1 page of this fax was stored; the call ended before the rest: E-8070."},
        {"ERROR alone", kErrFaxBadModemResult, 0, 0, 0, 4, TFaxInPart::CallEnded,
         "4 pages of this fax were stored; the call ended before the rest: E-8061."},
        // The receiver ended the call: the sender did not hang up.
        {"a page whose data came too slowly", kErrFaxPageTooSlow, 0, 0, 0, 2, TFaxInPart::CallEnded,
         "2 pages of this fax were stored; the call ended before the rest: E-8079."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TFaxInPart why = FaxInPartOf(c.result, c.notStored, c.err, c.hangup);
        EXPECT_EQ(why, c.why);
        TFaxReceivedInPart fax;
        fax.Pages = c.pages;
        fax.Why = why;
        fax.Result = c.result;
        fax.Folder = "/in/";
        fax.NotStored = c.notStored;
        fax.NotStoredErrno = c.err;
        EXPECT_EQ(ReceivedInPartText(t, fax), c.text);
    }
}

TEST(FaxStatusLines, AnAttemptToBeTriedAgainSaysSo) {
    TFaxStatusSource t = Marked();
    const TFaxRetry retry{1, 3, "10:36:16"};
    EXPECT_EQ(RetryLogLines(t, retry), Lines{"<16>Attempt 1 of 3 failed; the fax will be tried again"});
    EXPECT_EQ(RetryFinishLines(t, -8064, retry),
              Lines{"Fax not sent yet: E-8064 (error -8064), attempt 1 of 3; next try at 10:36:16"});
    // The result's text is the language file's (Windows-1252), and so is the line.
    t.E = [](int16_t) { return std::string("Ligne occup\xE9" "e"); };
    EXPECT_EQ(RetryFinishLines(t, -8064, {2, 3, "10:36:16"}),
              Lines{"Fax not sent yet: Ligne occup\xE9" "e (error -8064), attempt 2 of 3; next try at 10:36:16"});
    // The next try: its time on the same day, with its date on another.
    const TDateTime now = EncodeDate(2026, 12, 15) + (23 * 3600 + 59 * 60) / 86400.0;
    EXPECT_EQ(NextTryText(now + 30.0 / 86400, now), TimeToStr(now + 30.0 / 86400));
    EXPECT_EQ(NextTryText(now + 120.0 / 86400, now),
              DateToStr(now + 120.0 / 86400) + " " + TimeToStr(now + 120.0 / 86400));
}

TEST(FaxStatusLines, AForwardedFaxIsNamedByTheReceivedTextABlankAndTheDate) {
    const struct {
        const char* received;
        const char* want;
    } cases[] = {
        {"Fax received", "Fax received 15/12/2026 10:35:16"},
        {" Fax re\xE7u  ", "Fax re\xE7u 15/12/2026 10:35:16"},
        {"", "15/12/2026 10:35:16"},
    };
    for (const auto& c : cases) {
        TFaxStatusSource t = Marked();
        t.S = [&c](int n) { return n == 13 ? std::string(c.received) : "<" + std::to_string(n) + ">"; };
        EXPECT_EQ(ForwardSubject(t, "15/12/2026 10:35:16"), c.want) << c.received;
    }
}

TEST(FaxStatusLines, PollingStartedFormatsTheTranslatedTextSafely) {
    TFaxStatusSource t = Marked();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Fax queue checked every %d seconds", "<16>Fax queue checked every 45 seconds"},
        // A translator's slip must not read past the one argument given.
        {"every %s and %d and %n", "<16>every 45 and %d and %n"},
        {"100%% sure, %5d s", "<16>100% sure,    45 s"},
        {"no number", "<16>no number"},
    };
    for (const auto& [format, want] : cases) {
        t.S = [&format](int n) { return n == 5 ? format : "<" + std::to_string(n) + ">"; };
        EXPECT_EQ(LogLines(t, 0, 1, 45), Lines{want}) << format;
    }
}

// ---- the forward ----

class FaxForwardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fine two-page fax and a standard three-page one (each standard line
        // is shown twice).
        ASSERT_EQ(test::WriteBandedFax(twoPages, {120, 80}, {10, 40}, true), 0);
        ASSERT_EQ(test::WriteBandedFax(threePages, {60, 70, 50}, {5, 20, 30}, false), 0);
    }
    TFaxForwardRequest Request(const std::string& fax, int port) const {
        TFaxForwardRequest r;
        r.FaxFile = fax;
        r.PictureFile = home.File("picture.png");
        r.ForwardEMail = "Desk <desk@example.org>, boss@example.org";
        r.Subject = " successfully12/14/2026 10:05";
        r.BodyLine = "Fax received : 12/14/2026 10:05";
        r.SmtpHost = "127.0.0.1";
        r.SmtpPort = port;
        r.ConnectTimeoutMs = 5000;
        r.ReadTimeoutMs = 10000;
        return r;
    }

    test::TempDir home;
    std::string twoPages = home.File("FAX00001.fxi");
    std::string threePages = home.File("FAX00002.fxi");
};

TEST_F(FaxForwardTest, EachReceivedFaxArrivesAsOnePictureOfAllItsPagesAndOneTextPart) {
    test::SmtpSink sink;
    const struct {
        std::string fax;
        int height;
    } faxes[] = {{twoPages, 120 + 80}, {threePages, 2 * (60 + 70 + 50)}};
    for (const auto& f : faxes) {
        const TFaxForwardOutcome outcome = ForwardReceivedFax(Request(f.fax, sink.Port()));
        EXPECT_TRUE(outcome.Sent) << outcome.Reason;
        EXPECT_TRUE(outcome.PictureAttached) << outcome.PictureError;
    }
    const auto mails = sink.Messages();
    ASSERT_EQ(mails.size(), 2u);
    for (size_t i = 0; i < mails.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mails[i].mailFrom, "<>");  // the null sender
        EXPECT_EQ(mails[i].rcptTos, (std::vector<std::string>{"desk@example.org", "boss@example.org"}));
        const QJsonObject m = test::ParseMailWithPython(mails[i].path);
        EXPECT_EQ(m["content_type"].toString(), "multipart/mixed");
        EXPECT_TRUE(m["defects"].toArray().isEmpty());
        EXPECT_EQ(m["subject"].toString().trimmed(), "successfully12/14/2026 10:05");
        ASSERT_EQ(m["to"].toArray().size(), 2);
        const QJsonArray texts = m["texts"].toArray();
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts[0].toObject()["type"].toString(), "text/plain");
        EXPECT_EQ(texts[0].toObject()["text"].toString().trimmed(), "Fax received : 12/14/2026 10:05");
        const QJsonArray attachments = m["attachments"].toArray();
        ASSERT_EQ(attachments.size(), 1);  // only this fax's own picture
        const QJsonObject png = attachments[0].toObject();
        EXPECT_EQ(png["filename"].toString(), "picture.png");
        EXPECT_EQ(png["type"].toString(), "image/png");
        const QImage picture = QImage::fromData(QByteArray::fromBase64(png["data"].toString().toLatin1()), "PNG");
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.width(), 1728);
        EXPECT_EQ(picture.height(), faxes[i].height);
        // Black bands on white: the first page's band shows where it was drawn.
        const int bandRow = i == 0 ? 15 : 2 * 5 + 4;
        EXPECT_EQ(qGray(picture.pixel(100, bandRow)), 255);
        EXPECT_EQ(qGray(picture.pixel(800, bandRow)), 0);
        EXPECT_EQ(qGray(picture.pixel(800, bandRow + 30)), 255);
    }
}

TEST_F(FaxForwardTest, FailuresAreReportedNeverThrown) {
    int freePort = 0;
    {
        test::SmtpSink stopped;  // a port where nothing listens once it is gone
        freePort = stopped.Port();
    }
    TFaxForwardOutcome down = ForwardReceivedFax(Request(twoPages, freePort));
    EXPECT_FALSE(down.Sent);
    EXPECT_EQ(down.Failure, TFaxForwardFailure::Socket);
    EXPECT_EQ(down.Net.Kind, TNetErrorKind::ConnectRefused);  // worded by the window
    EXPECT_EQ(down.Net.Host, "127.0.0.1");
    EXPECT_EQ(down.Net.Port, freePort);
    EXPECT_TRUE(down.PictureAttached);

    test::SmtpSink refusing({"desk@example.org"});
    TFaxForwardOutcome refused = ForwardReceivedFax(Request(twoPages, refusing.Port()));
    EXPECT_FALSE(refused.Sent);
    EXPECT_EQ(refused.Failure, TFaxForwardFailure::Refused);
    EXPECT_NE(refused.Reason.find("550"), std::string::npos) << refused.Reason;

    // A damaged received file: the mail still goes, with its text part only.
    test::SmtpSink sink;
    WriteFileAtomically(home.File("bad.fxi"), "not a fax image");
    TFaxForwardOutcome noPicture = ForwardReceivedFax(Request(home.File("bad.fxi"), sink.Port()));
    EXPECT_FALSE(noPicture.PictureAttached);
    EXPECT_FALSE(noPicture.PictureError.empty());
    EXPECT_TRUE(noPicture.Sent) << noPicture.Reason;
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_TRUE(test::ParseMailWithPython(sink.Messages()[0].path)["attachments"].toArray().isEmpty());

    TFaxForwardRequest noAddress = Request(twoPages, sink.Port());
    noAddress.ForwardEMail = "";
    EXPECT_EQ(ForwardReceivedFax(noAddress).Failure, TFaxForwardFailure::Address);
    EXPECT_EQ(sink.Messages().size(), 1u);
}

TEST_F(FaxForwardTest, ReceivedFaxRecordsFollowTheLogLayout) {
    const std::string book = home.File("Friends.kxd");
    RecordReceivedFax(book, "+33 1 23", twoPages, 46370.5);
    RecordReceivedFax(book, "", threePages, 46371.25);
    std::string want;
    AppendStoredText(want, "+33 1 23");
    AppendStoredText(want, twoPages);
    AppendStoredDateTime(want, 46370.5);
    AppendStoredText(want, "");
    AppendStoredText(want, threePages);
    AppendStoredDateTime(want, 46371.25);
    EXPECT_EQ(ReadWholeFile(home.File("Friendsrfax.log")), want);
}

} // namespace
