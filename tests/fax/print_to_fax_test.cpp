// Printing to fax: the backend program of the fax printer queue, run as the
// printing system runs it and behind a private cupsd, hands the document to
// the program's driver interface; the fax pages it writes are Ghostscript's
// rendering of the printed PDF.
#include "DriverPeer.h"
#include "FaxTestUtil.h"
#include "core/TempDir.h"
#include "fax/FaxPrintRender.h"
#include "fax/TelFaxDriverInterface.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace vl;
using namespace vl::test;

namespace {

const std::string kBackend = VL_BINARY_DIR "/tools/faxbackend/vlfax";
const std::string kInstallScript = VL_SOURCE_DIR "/scripts/install-fax-printer";

std::string UserName() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? pw->pw_name : "root";
}

bool RunTool(const QString& program, const QStringList& args, QString* output = nullptr,
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

// A PDF of `pages` A4 pages of text, rules and a filled box, made by Ghostscript.
std::string MakePdf(const TempDir& dir, int pages) {
    const std::string ps = dir.File("doc.ps"), pdf = dir.File("doc.pdf");
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n/Helvetica findfont 28 scalefont setfont\n";
    for (int i = 1; i <= pages; ++i) {
        out << "72 760 moveto (Fax page " << i << " of " << pages << ") show\n"
            << "2 setlinewidth 72 700 moveto 523 700 lineto stroke\n"
            << 72 + 20 * i << " 400 200 " << 50 + 10 * i << " rectfill\n"
            << "/Times-Roman findfont 12 scalefont setfont\n";
        for (int line = 0; line < 20; ++line)
            out << "72 " << 650 - line * 14 << " moveto (Line " << line << " of a printed letter, ABC xyz 0123) show\n";
        out << "/Helvetica findfont 28 scalefont setfont showpage\n";
    }
    out.close();
    QString log;
    EXPECT_TRUE(RunTool("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                               "-sOutputFile=" + QString::fromStdString(pdf), QString::fromStdString(ps)},
                        &log))
        << log.toStdString();
    return pdf;
}

// Ghostscript's own rendering of the document into raw PBM pages.
std::vector<Raster> ReferencePages(const TempDir& dir, const std::string& document) {
    const std::string pbm = dir.File("reference.pbm");
    QStringList args;
    for (const std::string& a : FaxRenderArgs("pbmraw", document, pbm)) args << QString::fromStdString(a);
    QString log;
    EXPECT_TRUE(RunTool("gs", args, &log)) << log.toStdString();
    std::vector<Raster> pages;
    const std::vector<uint8_t> data = ReadFile(pbm);
    size_t pos = 0;
    auto token = [&] {
        for (;;) {
            while (pos < data.size() && std::isspace(data[pos])) ++pos;
            if (pos >= data.size() || data[pos] != '#') break;
            while (pos < data.size() && data[pos] != '\n') ++pos;
        }
        std::string t;
        while (pos < data.size() && !std::isspace(data[pos])) t += static_cast<char>(data[pos++]);
        return t;
    };
    while (pos < data.size()) {
        if (token() != "P4") break;
        const int w = std::stoi(token()), h = std::stoi(token());
        ++pos;
        Raster page;
        for (int y = 0; y < h; ++y, pos += w / 8) page.emplace_back(data.begin() + pos, data.begin() + pos + w / 8);
        pages.push_back(std::move(page));
    }
    return pages;
}

void ExpectFxiIsTheRendering(const std::string& fxi, const std::vector<Raster>& reference) {
    FaxFileHeader header;
    ASSERT_EQ(ReadFaxFileHeader(fxi, header), 0);
    ASSERT_EQ(header.PageCount, reference.size());
    for (uint32_t p = 1; p <= header.PageCount; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        FaxPageHeader page;
        ASSERT_EQ(ReadFaxPageHeader(fxi, p, page), 0);
        EXPECT_TRUE(page.HighRes());
        EXPECT_FALSE(page.Wide());
        Raster lines;
        ASSERT_EQ(ReadPage(fxi, p, lines), 0);
        ASSERT_EQ(lines.size(), reference[p - 1].size());
        EXPECT_TRUE(lines == reference[p - 1]);
    }
}

// The program's end of the hand-off, as the main window uses it.
struct Listener {
    explicit Listener(const TempDir& dir) : runtime(dir.File("run")), fxi(dir.File("F_12_13_26 14_05.fxi")) {
        CoreApp();
        iface.OnDocStart = [this](TTelFaxDriverInterface* s) {
            docName = s->DocName();
            s->SetFileName(fxi);
        };
        iface.OnDocEnd = [this](TTelFaxDriverInterface* s) {
            ended = true;
            EXPECT_EQ(s->FileName(), fxi);
        };
        iface.Listen(runtime + "/vellichorum/TelFaxCnv");
    }
    std::string runtime, fxi, docName;
    bool ended = false;
    TTelFaxDriverInterface iface;
};

struct BackendRun {
    int ExitCode = -1;
    QString Errors;
};

BackendRun RunBackend(const std::string& runtime, const QStringList& args, const std::string& stdinFile) {
    CoreApp();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELLICHORUM_RUNTIME_DIR", QString::fromStdString(runtime));
    env.insert("DEVICE_URI", "vlfax:/");
    p.setProcessEnvironment(env);
    if (!stdinFile.empty()) p.setStandardInputFile(QString::fromStdString(stdinFile));
    p.start(QString::fromStdString(kBackend), args);
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning && clock.elapsed() < 120000) {
        PumpEvents();
        p.waitForFinished(1);
    }
    BackendRun run;
    run.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.Errors = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

TEST(PrintToFaxTest, BackendRunAsThePrintingSystemRunsIt) {
    TempDir dir;
    const std::string pdf = MakePdf(dir, 3);
    const std::vector<Raster> reference = ReferencePages(dir, pdf);
    ASSERT_EQ(reference.size(), 3u);
    ASSERT_EQ(reference[0].size(), static_cast<size_t>(kFaxRenderHeight));
    // The document on standard input (the printing system's way), then named.
    for (const bool onStdin : {true, false}) {
        SCOPED_TRACE(onStdin ? "standard input" : "file argument");
        Listener listener(dir);
        QStringList args{"42", QString::fromStdString(UserName()), "Quarterly report", "1", ""};
        if (!onStdin) args << QString::fromStdString(pdf);
        const BackendRun run = RunBackend(listener.runtime, args, onStdin ? pdf : std::string());
        ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        // The document end may still wait in the socket when the backend is gone.
        QElapsedTimer clock;
        clock.start();
        while (!listener.ended && clock.elapsed() < 20000) PumpEvents();
        EXPECT_EQ(listener.docName, "Quarterly report");
        EXPECT_TRUE(listener.ended);
        ExpectFxiIsTheRendering(listener.fxi, reference);
        std::filesystem::remove(listener.fxi);
    }
}

TEST(PrintToFaxTest, BackendReportsWhatItCannotDo) {
    TempDir dir;
    // Without arguments it names its device.
    QString out;
    ASSERT_TRUE(RunTool(QString::fromStdString(kBackend), {}, &out));
    EXPECT_TRUE(out.startsWith("direct vlfax ")) << out.toStdString();

    // No program listens for the owner: the job is held, not lost.
    const std::string pdf = MakePdf(dir, 1);
    BackendRun run = RunBackend(dir.File("nobody"), {"1", QString::fromStdString(UserName()), "t", "1", "",
                                                     QString::fromStdString(pdf)}, {});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_TRUE(run.Errors.contains("ERROR:")) << run.Errors.toStdString();

    // A document it cannot render, an unknown owner.
    Listener listener(dir);
    test::WriteFile(dir.File("blob.bin"), {0x00, 0x01, 0x02, 0xFF, 0x10});
    run = RunBackend(listener.runtime, {"2", QString::fromStdString(UserName()), "t", "1", "",
                                        QString::fromStdString(dir.File("blob.bin"))}, {});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Errors.contains("neither PDF")) << run.Errors.toStdString();
    run = RunBackend(listener.runtime, {"3", "no-such-user-here", "t", "1", "", QString::fromStdString(pdf)}, {});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(listener.docName.empty());
}

// A cupsd of the test's own: configuration, spool, logs and socket in a
// temporary folder.
class PrivateCups {
public:
    explicit PrivateCups(const TempDir& dir) : root_(dir.File("cups")) {
        namespace fs = std::filesystem;
        for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log", "bin/backend"})
            fs::create_directories(root_ + "/" + sub);
        for (const char* sub : {"daemon", "filter", "cgi-bin", "notifier", "monitor", "driver"})
            if (fs::exists(std::string("/usr/lib/cups/") + sub))
                fs::create_directory_symlink(std::string("/usr/lib/cups/") + sub, root_ + "/bin/" + sub);
        socket_ = root_ + "/cups.sock";
        std::ofstream files(root_ + "/cups-files.conf");
        files << "ServerRoot " << root_ << "/etc\nRequestRoot " << root_ << "/spool\nTempDir " << root_
              << "/tmp\nCacheDir " << root_ << "/cache\nStateDir " << root_ << "/state\nServerBin " << root_
              << "/bin\nDataDir /usr/share/cups\nErrorLog " << root_ << "/log/error_log\nAccessLog " << root_
              << "/log/access_log\nPageLog " << root_ << "/log/page_log\nPrintcap " << root_
              << "/printcap\nFileDevice No\nSandboxing Relaxed\nSetEnv VELLICHORUM_RUNTIME_DIR " << dir.File("run") << "\n";
        files.close();
        std::ofstream conf(root_ + "/etc/cupsd.conf");
        conf << "Listen " << socket_ << "\nLogLevel debug\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
             << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
             << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        conf.close();
        cupsd_.setProcessChannelMode(QProcess::MergedChannels);
        cupsd_.start("cupsd", {"-f", "-c", QString::fromStdString(root_ + "/etc/cupsd.conf"), "-s",
                               QString::fromStdString(root_ + "/cups-files.conf")});
        started_ = cupsd_.waitForStarted(10000);
        for (int i = 0; i < 200 && started_ && !Ready(); ++i) QThread::msleep(50);
    }
    ~PrivateCups() {
        if (cupsd_.state() != QProcess::NotRunning) {
            cupsd_.terminate();
            if (!cupsd_.waitForFinished(10000)) cupsd_.kill();
            cupsd_.waitForFinished(5000);
        }
    }
    bool Ready() {
        QString out;
        return RunTool("lpstat", {"-r"}, &out, Env()) && out.contains("scheduler is running");
    }
    QProcessEnvironment Env() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CUPS_SERVER", QString::fromStdString(socket_));
        return env;
    }
    std::string Log() const {
        std::ifstream in(root_ + "/log/error_log");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.size() > 6000 ? all.substr(all.size() - 6000) : all;
    }
    bool Started() const { return started_; }
    std::string BackendFolder() const { return root_ + "/bin/backend"; }

private:
    std::string root_, socket_;
    QProcess cupsd_;
    bool started_ = false;
};

TEST(PrintToFaxTest, PrintedPdfBecomesAFaxDocumentThroughAPrivateCupsd) {
    if (::geteuid() != 0) GTEST_SKIP() << "the private cupsd runs the backend as root";
    if (QStandardPaths::findExecutable("cupsd", {"/usr/sbin", "/sbin"}).isEmpty()) GTEST_SKIP() << "no cupsd";
    TempDir dir;
    Listener listener(dir);
    const std::string pdf = MakePdf(dir, 2);
    const std::vector<Raster> reference = ReferencePages(dir, pdf);
    PrivateCups cups(dir);
    ASSERT_TRUE(cups.Started());
    ASSERT_TRUE(cups.Ready()) << cups.Log();

    QString out;
    ASSERT_TRUE(RunTool("bash", {QString::fromStdString(kInstallScript), "--backend", QString::fromStdString(kBackend),
                                 "--backend-dir", QString::fromStdString(cups.BackendFolder())},
                        &out, cups.Env()))
        << out.toStdString();
    ASSERT_TRUE(RunTool("lpstat", {"-l", "-p", "FXI_Fax_Printer"}, &out, cups.Env())) << out.toStdString();
    EXPECT_TRUE(out.contains("FXI Fax Printer")) << out.toStdString();
    ASSERT_TRUE(RunTool("lp", {"-d", "FXI_Fax_Printer", "-t", "Minutes of the meeting", QString::fromStdString(pdf)},
                        &out, cups.Env()))
        << out.toStdString();

    QElapsedTimer clock;
    clock.start();
    while (!listener.ended && clock.elapsed() < 120000) PumpEvents();
    ASSERT_TRUE(listener.ended) << cups.Log();
    EXPECT_EQ(listener.docName, "Minutes of the meeting");
    ExpectFxiIsTheRendering(listener.fxi, reference);
}

} // namespace
