// The fax log, the received-fax log and the fax report: byte for byte against
// files a Python struct peer writes, and the recording of finished recipients.
#include "core/FileIO.h"
#include "core/TempDir.h"
#include "faxdesk/FaxLogs.h"
#include "SmallFileSystem.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <grp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "QStringPrinter.h"

using namespace vl;

namespace {

const QString kPeer = QStringLiteral(VL_TEST_DATA_DIR "/fax_logs.py");

QString Peer(const QStringList& args) {
    QProcess peer;
    peer.start("python3", QStringList{kPeer} + args);
    EXPECT_TRUE(peer.waitForFinished(60000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    return QString::fromUtf8(peer.readAllStandardOutput());
}

struct Done {
    const char* Job;
    const char* Sender;
    const char* Number;
    const char* Recipient;
    const char* Header;
    int16_t Result;
    double SentAt;
    int32_t Pages;
    double ReportedAt;
};

// The batch the peer writes too: two job files of one document (the second
// one a further job file "~2" of a list with no cover).
const Done kBatch[] = {
    {"/jobs/F_12_13_26 14_05.fxj", "Clients", "0144556677", "Anne Dupr\xE9", "ACME fax 0100 tel :0101", 0, 46369.5, 2,
     46369.52},
    {"/jobs/F_12_13_26 14_05.fxj", "Clients", "0155667788", "Bob Stone", "ACME fax 0100 tel :0101", -8050, 46369.5, 0,
     46369.53},
    {"/jobs/F_12_13_26 14_05~2.fxj", "Suppliers", "0166778899", "Carl \xD6st", "", -6005, 46369.25, 2, 46369.54},
};

TFaxCompletion CompletionOf(const Done& d) {
    TFaxCompletion c;
    c.JobFile = d.Job;
    c.JobSender = d.Sender;
    c.PhoneNumber = d.Number;
    c.HeaderRecipient = d.Recipient;
    c.HeaderLine = d.Header;
    c.LastError = d.Result;
    c.SendTime = d.SentAt;
    c.Pages = d.Pages;
    return c;
}

TEST(FaxLogsTest, FileNamesBesideTheBook) {
    EXPECT_EQ(FaxLogFileName("/books/Friends.kxd"), "/books/Friendsfax.log");
    EXPECT_EQ(ReceivedFaxLogFileName("/books/Friends.kxd"), "/books/Friendsrfax.log");
    EXPECT_EQ(FaxReportFileName("/books/Friends.kxd"), "/books/Friends.rsd");
    EXPECT_EQ(FaxImageOfJob("/jobs/F_12_13_26 14_05.fxj", "/books/"), "/books/F_12_13_26 14_05.fxi");
    EXPECT_EQ(FaxImageOfJob("/jobs/F_12_13_26 14_05~3.fxj", "/books/"), "/books/F_12_13_26 14_05.fxi");
    EXPECT_EQ(FaxImageOfJob("/jobs/F_12_13_26 14_05-2.fxj", "/books/"), "/books/F_12_13_26 14_05-2.fxi");
    EXPECT_EQ(FaxImageOfJob("/jobs/odd~name.fxj", ""), "odd~name.fxi");
    EXPECT_EQ(FaxImageFolder("/books/Friends.kxd"), "/books/");
}

TEST(FaxLogsTest, BatchIsRecordedByteForByteAndTheWindowOpensOnceAtTheEnd) {
    test::TempDir dir;
    const std::string book = dir.File("Friends.kxd");
    TFaxBatch batch;
    batch.Begin();
    batch.FaxQueuedCount = 3;
    batch.JobCovers["/jobs/F_12_13_26 14_05.fxj"] = "/covers/clients.txt";
    batch.JobCovers["/jobs/F_12_13_26 14_05~2.fxj"] = "";
    // A report of an earlier batch is replaced at the first completion.
    WriteFileAtomically(FaxReportFileName(book), "old report");
    // The fax log only grows.
    const std::string earlier = EncodeFaxLog({"Old", "1", "R", "/x.fxi", "", "", 0, 1.0});
    WriteFileAtomically(FaxLogFileName(book), earlier);

    int windows = 0;
    for (size_t i = 0; i < std::size(kBatch); ++i) {
        const TFaxCompletionOutcome out = RecordFaxCompletion(book, batch, CompletionOf(kBatch[i]), kBatch[i].ReportedAt);
        EXPECT_TRUE(out.Logged);
        EXPECT_TRUE(out.Errors.empty());
        EXPECT_EQ(out.BatchComplete, i == 2);
        windows += out.BatchComplete;
        EXPECT_EQ(ReadFaxReport(FaxReportFileName(book)).size(), i + 1);
    }
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(batch.FaxCompletedCount, 3);

    Peer({"batch", QString::fromStdString(dir.Path().string()), QString::fromStdString(dir.File("peer"))});
    EXPECT_EQ(ReadWholeFile(FaxReportFileName(book)), ReadWholeFile(dir.File("peer.rsd")));
    EXPECT_EQ(ReadWholeFile(FaxLogFileName(book)), earlier + ReadWholeFile(dir.File("peerfax.log")));

    // The result -8050 is 8E E0 00 00 in the log and 57486 in the report.
    const std::vector<TFaxReportRecord> report = ReadFaxReport(FaxReportFileName(book));
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[1].Result, -8050);
    EXPECT_NE(ReadWholeFile(FaxReportFileName(book)).find(std::string("\x8E\xE0\x00\x00", 4)), std::string::npos);
    const QString lines = Peer({"read-log", QString::fromStdString(FaxLogFileName(book))});
    EXPECT_TRUE(lines.contains("|-8050|")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("|/covers/clients.txt|ACME fax 0100 tel :0101|0|46369.5")) << lines.toStdString();
}

TEST(FaxLogsTest, SenderHeaderAndFileComeFromTheCompletedJob) {
    test::TempDir dir;
    const std::string book = dir.File("Friends.kxd");
    TFaxBatch batch;
    batch.Begin();
    batch.FaxQueuedCount = 1;
    batch.JobCovers[dir.File("jobs/F_01_02_27 09_30.fxj")] = "/covers/new.txt";
    // A job left over from an earlier run finishes first: it is logged and
    // reported with its own values and no cover, and does not count.
    TFaxCompletion leftover = CompletionOf(kBatch[0]);
    leftover.JobFile = dir.File("jobs/F_12_13_26 14_05.fxj");
    TFaxCompletionOutcome out = RecordFaxCompletion(book, batch, leftover, 46370.0);
    EXPECT_FALSE(out.BatchComplete);
    EXPECT_EQ(batch.FaxCompletedCount, 0);
    TFaxCompletion latest = CompletionOf(kBatch[2]);
    latest.JobFile = dir.File("jobs/F_01_02_27 09_30.fxj");
    out = RecordFaxCompletion(book, batch, latest, 46370.1);
    EXPECT_TRUE(out.BatchComplete);

    const std::vector<TFaxReportRecord> report = ReadFaxReport(FaxReportFileName(book));
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0].Sender, "Clients");
    EXPECT_EQ(report[0].Header, "ACME fax 0100 tel :0101");
    EXPECT_EQ(report[0].FaxFile, dir.File("F_12_13_26 14_05.fxi"));
    EXPECT_EQ(report[0].Cover, "");
    EXPECT_EQ(report[1].Sender, "Suppliers");
    EXPECT_EQ(report[1].FaxFile, dir.File("F_01_02_27 09_30.fxi"));
    EXPECT_EQ(report[1].Cover, "/covers/new.txt");
    const std::vector<TFaxLog> log = ReadFaxLog(FaxLogFileName(book));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].Cover, "");
    EXPECT_EQ(log[1].Cover, "/covers/new.txt");
    EXPECT_EQ(log[1].SentAt, 46369.25);
}

TEST(FaxLogsTest, PeerFilesWithNoiseAndCutRecordsAreRead) {
    test::TempDir dir;
    Peer({"damaged", QString::fromStdString(dir.File("p"))});
    bool truncated = false;
    const std::vector<TFaxLog> log = DecodeFaxLog(ReadWholeFile(dir.File("pfax.log")), &truncated);
    EXPECT_TRUE(truncated);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], (TFaxLog{"S", "1", "R", "/f.fxi", "H", "", -8050, 46000.0}));
    EXPECT_EQ(log[1].Result, 0);
    EXPECT_EQ(log[1].Cover, "c");
    const std::vector<TFaxReportRecord> report = DecodeFaxReport(ReadWholeFile(dir.File("p.rsd")), &truncated);
    EXPECT_TRUE(truncated);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].Result, -8050);
    EXPECT_EQ(report[0].Pages, 3);
    const std::vector<TFaxLogRecu> recu = DecodeFaxLogRecu(ReadWholeFile(dir.File("prfax.log")), &truncated);
    EXPECT_TRUE(truncated);
    ASSERT_EQ(recu.size(), 1u);
    EXPECT_EQ(recu[0], (TFaxLogRecu{"+33 1 44 55", "/in/FAX00001.fxi", 46000.75}));
    // Written back, a record is what the peer wrote (bytes 2-3 as zero).
    EXPECT_EQ(EncodeFaxLogRecu(recu[0]), ReadWholeFile(dir.File("prfax.log")).substr(0, EncodeFaxLogRecu(recu[0]).size()));

    // Appending to a received-fax log keeps what it held.
    AppendReceivedFaxLog(dir.File("new-rfax.log"), recu[0]);
    AppendReceivedFaxLog(dir.File("new-rfax.log"), {"x", "/in/FAX00002.fxi", 46001.0});
    EXPECT_EQ(ReadReceivedFaxLog(dir.File("new-rfax.log")).size(), 2u);
}

TEST(FaxLogsTest, FileErrorsAreReturnedNotThrown) {
    // The folder is the user's to read, not to write. Root writes anywhere, so
    // the completion is recorded by a process that runs as another user.
    test::TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    std::filesystem::create_directory(dir.File("ro"));
    const std::string book = dir.File("ro/Friends.kxd");
    WriteFileAtomically(FaxLogFileName(book), "");
    ::chmod(FaxLogFileName(book).c_str(), 0644);
    ::chmod(dir.File("ro").c_str(), 0555);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
             ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(1);
        if (::geteuid() == 0) ::_exit(2);
        TFaxBatch batch;
        batch.FaxQueuedCount = 1;
        const TFaxCompletionOutcome out = RecordFaxCompletion(book, batch, CompletionOf(kBatch[0]), 1.0);
        ::_exit(10 + (out.Logged ? 20 : 0) + static_cast<int>(std::min<size_t>(out.Errors.size(), 9)));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(dir.File("ro").c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    // Not logged (the job keeps its result), and both files' errors reported.
    EXPECT_EQ(WEXITSTATUS(status), 10 + 2);
    // Nothing was written.
    EXPECT_EQ(ReadWholeFile(FaxLogFileName(book)), "");
    EXPECT_FALSE(FileExists(dir.File("ro/Friends.rsd")));
}

// A fax log on a disk that is full to the last byte: the records it refuses
// are kept, in the order they came (one that comes meanwhile goes after them),
// and written in that order once there is room; the report is not held up.
TEST(FaxLogsTest, FaxLogRecordsAFullDiskRefusesAreKeptAndWrittenInOrderOnceThereIsRoom) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    test::TempDir dir;
    const std::string folder = dir.File("books");
    test::SmallFileSystem small;
    ASSERT_NO_FATAL_FAILURE(small.Mount(folder, 262144));
    const std::string book = folder + "/Friends.kxd";
    const std::string filler = folder + "/filler";
    ASSERT_NO_FATAL_FAILURE(test::SmallFileSystem::FillUp(filler));
    TFaxBatch batch;
    TFaxLogBacklog backlog;
    for (size_t i = 0; i < 2; ++i) {
        const TFaxCompletionOutcome out = RecordFaxCompletion(book, batch, CompletionOf(kBatch[i]), 1.0, &backlog);
        EXPECT_FALSE(out.Logged);  // the job keeps its result meanwhile
        EXPECT_FALSE(out.Errors.empty());
        EXPECT_EQ(backlog.Lines.size(), i + 1);
    }
    EXPECT_FALSE(backlog.Flush());
    std::filesystem::remove(filler);
    // The next completion writes the kept ones first, then its own.
    const TFaxCompletionOutcome out = RecordFaxCompletion(book, batch, CompletionOf(kBatch[2]), 1.0, &backlog);
    EXPECT_TRUE(out.Logged);
    EXPECT_TRUE(out.Errors.empty());
    EXPECT_TRUE(backlog.Lines.empty());
    const std::vector<TFaxLog> log = ReadFaxLog(FaxLogFileName(book));
    ASSERT_EQ(log.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].FaxNumber, kBatch[i].Number) << i;
        EXPECT_EQ(log[i].Result, kBatch[i].Result) << i;
    }
    EXPECT_TRUE(backlog.Flush());
}

// Two books, one on a full disk and one on a disk with room: the book with room
// gets its line at once, not behind the full one's; the full one's lines are
// written in their order once there is room; that lines wait is told once,
// and that they are all written once.
TEST(FaxLogsTest, AFullDisksLinesWaitAloneAndTheWaitIsToldOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    test::TempDir dir;
    const std::string folder = dir.File("full");
    test::SmallFileSystem small;
    ASSERT_NO_FATAL_FAILURE(small.Mount(folder, 262144));
    const std::string fullBook = folder + "/Friends.kxd";
    const std::string roomyBook = dir.File("Clients.kxd");
    const std::string filler = folder + "/filler";
    ASSERT_NO_FATAL_FAILURE(test::SmallFileSystem::FillUp(filler));
    TFaxBatch batch;
    TFaxLogBacklog backlog;
    int waiting = 0, written = 0;
    backlog.OnLinesWaiting = [&] { ++waiting; };
    backlog.OnAllWritten = [&] { ++written; };

    struct Step {
        const std::string* Book;
        size_t Done;      // row of kBatch
        bool LoggedNow;   // the fax log holds it at once
    };
    const Step steps[] = {
        {&fullBook, 0, false},
        {&roomyBook, 1, true},   // not behind the full disk's line
        {&fullBook, 2, false},   // behind its own log's line
        {&roomyBook, 0, true},
    };
    for (const Step& step : steps) {
        const TFaxCompletionOutcome out =
            RecordFaxCompletion(*step.Book, batch, CompletionOf(kBatch[step.Done]), 1.0, &backlog);
        EXPECT_EQ(out.Logged, step.LoggedNow) << *step.Book << " " << step.Done;
    }
    const std::vector<TFaxLog> roomy = ReadFaxLog(FaxLogFileName(roomyBook));
    ASSERT_EQ(roomy.size(), 2u);
    EXPECT_EQ(roomy[0].FaxNumber, kBatch[1].Number);
    EXPECT_EQ(roomy[1].FaxNumber, kBatch[0].Number);
    EXPECT_EQ(backlog.Lines.size(), 2u);
    EXPECT_TRUE(backlog.Holds(FaxLogFileName(fullBook)));
    EXPECT_FALSE(backlog.Holds(FaxLogFileName(roomyBook)));
    EXPECT_FALSE(backlog.Flush());
    EXPECT_EQ(waiting, 1);
    EXPECT_EQ(written, 0);

    std::filesystem::remove(filler);
    EXPECT_TRUE(backlog.Flush());
    const std::vector<TFaxLog> full = ReadFaxLog(FaxLogFileName(fullBook));
    ASSERT_EQ(full.size(), 2u);
    EXPECT_EQ(full[0].FaxNumber, kBatch[0].Number);
    EXPECT_EQ(full[1].FaxNumber, kBatch[2].Number);
    EXPECT_EQ(written, 1);
    EXPECT_TRUE(backlog.Flush());
    EXPECT_EQ(waiting, 1);
    EXPECT_EQ(written, 1);
}

} // namespace
