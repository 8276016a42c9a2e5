// Printing to fax: the backend program of the fax printer queue, run as the
// printing system runs it and behind a private cupsd (run as root, as a
// system's is, with jobs printed by an ordinary user), hands the document to
// the program's driver interface; the fax pages it writes are Ghostscript's
// rendering of the printed PDF. Around the hand-off: only the job owner's own
// program is told of a job, the fax image goes only to a new file in the
// owner's folders, only an authenticated user prints in a name, a document
// that can never be faxed is cancelled, and a job held while the program was
// not running is sent once it is released.
#include "DriverPeer.h"
#include "FaxTestUtil.h"
#include "core/TempDir.h"
#include "fax/FaxPrintRender.h"
#include "fax/FaxText.h"
#include "fax/TelFaxDriverInterface.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "QStringPrinter.h"

using namespace vl;
using namespace vl::test;

namespace {

const std::string kBackend = VL_BINARY_DIR "/tools/faxbackend/vlfax";
const std::string kInstallScript = VL_SOURCE_DIR "/scripts/install-fax-printer";
const std::string kListenerProgram = VL_DRIVER_LISTENER;

// The ordinary user the tests print as when they run as root (CI does), and
// another one that is neither that user nor root.
constexpr uid_t kUser = 65534;
constexpr uid_t kOtherUser = 1;

// A program's arguments run as user uid (no supplementary groups).
QStringList AsUser(uid_t uid, const QString& program, const QStringList& args) {
    const QString id = QString::number(uid);
    return QStringList{"--reuid=" + id, "--regid=" + id, "--clear-groups", program} + args;
}

std::string NameOf(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw ? pw->pw_name : std::string();
}

// A folder that belongs to uid alone.
std::string OwnFolder(const TempDir& dir, const std::string& name, uid_t uid) {
    const std::string path = dir.File(name);
    std::filesystem::create_directories(path);
    EXPECT_EQ(::chown(path.c_str(), uid, uid), 0);
    EXPECT_EQ(::chmod(path.c_str(), 0700), 0);
    return path;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

// The program's end of the hand-off, as the main window uses it, in this
// process: it hands out fxi (by default a new file in the test's folder).
struct Listener {
    explicit Listener(const TempDir& dir, const std::string& fxiFile = {})
        : runtime(dir.File("run")), fxi(fxiFile.empty() ? dir.File("F_12_13_26 14_05.fxi") : fxiFile) {
        CoreApp();
        iface.OnDocStart = [this](TTelFaxDriverInterface* s) {
            docName = s->DocName();
            s->SetFileName(fxi);
        };
        iface.OnDocEnd = [this](TTelFaxDriverInterface* s) {
            ended = true;
            EXPECT_EQ(s->FileName(), fxi);
        };
        iface.Listen(runtime + "/" + std::to_string(::getuid()) + "/vellichorum/TelFaxCnv");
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

// The pages of a fax image, every page's lines.
std::vector<Raster> FxiPages(const std::string& fxi) {
    std::vector<Raster> pages;
    FaxFileHeader header;
    EXPECT_EQ(ReadFaxFileHeader(fxi, header), 0);
    for (uint32_t p = 1; p <= header.PageCount; ++p) {
        Raster lines;
        EXPECT_EQ(ReadPage(fxi, p, lines), 0);
        pages.push_back(std::move(lines));
    }
    return pages;
}

TEST(PrintToFaxTest, PlainTextIsReadUnderTheNameItIsGiven) {
    TempDir dir;
    std::string text;
    for (int i = 1; i <= 70; ++i) text += "Line " + std::to_string(i) + " of a plain letter\n";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    WriteFile(dir.File("letter.txt"), bytes);
    std::string error;
    ASSERT_EQ(RenderDocumentToFxi(dir.File("letter.txt"), dir.File("reference.fxi"), "", error), 0) << error;
    const std::vector<Raster> reference = FxiPages(dir.File("reference.fxi"));
    ASSERT_EQ(reference.size(), 1u);

    // A spool file's name has no extension; the document is that file, even
    // when a file of the same name with the default extension lies beside it.
    WriteFile(dir.File("d00042-001"), bytes);
    WriteFile(dir.File("d00042-001.TXT"), {'o', 't', 'h', 'e', 'r', '\n'});
    ASSERT_EQ(RenderDocumentToFxi(dir.File("d00042-001"), dir.File("spool.fxi"), "", error), 0) << error;
    EXPECT_TRUE(FxiPages(dir.File("spool.fxi")) == reference);

    // A name that names no file still finds its file with the default extension.
    WriteFile(dir.File("memo.TXT"), bytes);
    auto cvt = InitTextConverter();
    SetResolutionMode(*cvt, true);
    ASSERT_EQ(LoadFaxFont(*cvt, "", kFaxFontStandardBytes, true), 0);
    EXPECT_EQ(ConvertFaxFile(*cvt, dir.File("memo"), dir.File("memo.fxi")), 0);
    EXPECT_EQ(ConvertFaxFile(*cvt, dir.File("nothing"), dir.File("nothing.fxi")), kErrFileNotFound);
    DoneTextConverter(cvt);
    EXPECT_TRUE(FxiPages(dir.File("memo.fxi")) == reference);
    EXPECT_FALSE(std::filesystem::exists(dir.File("nothing.fxi")));

    // Printed through the backend from standard input, which it keeps in a file
    // without an extension.
    Listener listener(dir);
    const BackendRun run = RunBackend(listener.runtime, {"43", QString::fromStdString(UserName()), "Letter", "1", ""},
                                      dir.File("letter.txt"));
    ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    QElapsedTimer clock;
    clock.start();
    while (!listener.ended && clock.elapsed() < 20000) PumpEvents();
    ASSERT_TRUE(listener.ended);
    EXPECT_TRUE(FxiPages(listener.fxi) == reference);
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

    // A document it can never fax: the job is cancelled (status 5), the
    // program is not asked. An unknown owner.
    Listener listener(dir);
    test::WriteFile(dir.File("blob.bin"), {0x00, 0x01, 0x02, 0xFF, 0x10});
    test::WriteFile(dir.File("broken.pdf"), {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 0x01, 0x02});
    const struct {
        const char* Document;
        const char* Message;
    } unusable[] = {{"blob.bin", "ERROR: the document is neither PDF, PostScript nor plain text"},
                    {"broken.pdf", "ERROR: the document has no page"}};
    for (const auto& c : unusable) {
        SCOPED_TRACE(c.Document);
        run = RunBackend(listener.runtime, {"2", QString::fromStdString(UserName()), "t", "1", "",
                                            QString::fromStdString(dir.File(c.Document))}, {});
        EXPECT_EQ(run.ExitCode, 5);
        EXPECT_TRUE(run.Errors.contains(c.Message)) << run.Errors.toStdString();
    }
    EXPECT_TRUE(listener.docName.empty());
    // A job whose owner is no user here can never be handed over either.
    run = RunBackend(listener.runtime, {"3", "no-such-user-here", "t", "1", "", QString::fromStdString(pdf)}, {});
    EXPECT_EQ(run.ExitCode, 5);
    EXPECT_TRUE(run.Errors.contains("ERROR: the job's owner \"no-such-user-here\" is not a user of this system"))
        << run.Errors.toStdString();
    EXPECT_TRUE(listener.docName.empty());
}

// A program that names the file and is gone before the document ends: the
// job is held (it is sent again once the program runs) and the fax image it
// would not take is not left behind.
TEST(PrintToFaxTest, ProgramGoneBeforeTheEndLeavesNoFaxImage) {
    TempDir dir;
    const std::string pdf = MakePdf(dir, 1);
    const std::string runtime = dir.File("run"), fxi = dir.File("F_1.fxi");
    const std::string socket = runtime + "/" + std::to_string(::getuid()) + "/vellichorum/TelFaxCnv";
    // Answers one document start and stops listening.
    const char* program = R"(
import os, socket, sys
path, answer = sys.argv[1], sys.argv[2].encode()
os.makedirs(os.path.dirname(path), mode=0o700)
s = socket.socket(socket.AF_UNIX)
s.bind(path)
s.listen(1)
print("listening", flush=True)
c, _ = s.accept()
data = b""
while len(data) < 257:
    d = c.recv(257 - len(data))
    if not d:
        break
    data += d
s.close()
os.unlink(path)
c.sendall(bytes([3, len(answer)]) + answer + bytes(255 - len(answer)))
c.close()
print("answered", flush=True)
)";
    const QString python = QStandardPaths::findExecutable("python3", {"/usr/bin", "/bin"});
    ASSERT_FALSE(python.isEmpty());
    QProcess listener;
    listener.start(python, {"-c", program, QString::fromStdString(socket), QString::fromStdString(fxi)});
    ASSERT_TRUE(listener.waitForStarted(10000));
    ASSERT_TRUE(listener.waitForReadyRead(30000)) << listener.readAllStandardError().toStdString();
    const BackendRun run =
        RunBackend(runtime, {"8", QString::fromStdString(UserName()), "t", "1", "", QString::fromStdString(pdf)}, {});
    if (listener.state() != QProcess::NotRunning) listener.waitForFinished(30000);
    EXPECT_TRUE(QString::fromLocal8Bit(listener.readAllStandardOutput()).contains("answered"));
    EXPECT_EQ(run.ExitCode, 3) << run.Errors.toStdString();
    EXPECT_TRUE(run.Errors.contains("ERROR: the fax program went away")) << run.Errors.toStdString();
    EXPECT_FALSE(std::filesystem::exists(fxi));
}

// The program names the fax image file; the backend writes it only as a new
// file ending in ".fxi" in a folder of the job's owner, never over a file or
// through a link that is there, and tells the program nothing more.
TEST(PrintToFaxTest, BackendWritesTheFaxImageOnlyAsANewFileOfTheOwner) {
    TempDir dir;
    const std::string pdf = MakePdf(dir, 1);
    const std::string kept = "PATH=/usr/bin\n";
    for (const char* name : {"profile", "old.fxi"}) test::WriteFile(dir.File(name), {kept.begin(), kept.end()});
    std::filesystem::create_symlink(dir.File("elsewhere.fxi"), dir.File("link.fxi"));
    struct Case {
        std::string Name, Named, Untouched;
    };
    std::vector<Case> cases{{"a relative name", "F_12_13_26 14_05.fxi", ""},
                            {"no fax image name", dir.File("profile"), dir.File("profile")},
                            {"a file that exists", dir.File("old.fxi"), dir.File("old.fxi")},
                            {"a link that is there", dir.File("link.fxi"), dir.File("elsewhere.fxi")}};
    if (::geteuid() == 0) {
        // Root prints; the folder belongs to another user.
        const std::string theirs = OwnFolder(dir, "theirs", kUser);
        cases.push_back({"a folder of another user", theirs + "/F_1.fxi", theirs + "/F_1.fxi"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string before = c.Untouched.empty() ? std::string() : Slurp(c.Untouched);
        Listener listener(dir, c.Named);
        const BackendRun run = RunBackend(listener.runtime, {"4", QString::fromStdString(UserName()), "Letter", "1",
                                                             "", QString::fromStdString(pdf)}, {});
        EXPECT_EQ(run.ExitCode, 5) << run.Errors.toStdString();
        EXPECT_TRUE(run.Errors.contains("ERROR:")) << run.Errors.toStdString();
        EXPECT_EQ(listener.docName, "Letter");
        for (int i = 0; i < 20; ++i) PumpEvents();
        EXPECT_FALSE(listener.ended);
        if (!c.Untouched.empty()) {
            EXPECT_TRUE(Slurp(c.Untouched) == before) << c.Untouched << " was changed";
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere.fxi")));
}

// Another user's program that listens first at the socket the backend uses
// (a runtime folder every user may write to) learns nothing of the job and
// names no file: the backend refuses it, holds the job and writes nothing.
TEST(PrintToFaxTest, BackendRefusesAListenerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the listener and the job as other users";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0711), 0);
    const std::string pdf = MakePdf(dir, 1);
    const std::string home = OwnFolder(dir, "home", kUser);
    const std::string profile = home + "/.profile", kept = "PATH=/usr/bin\n";
    test::WriteFile(profile, {kept.begin(), kept.end()});
    const std::string runtime = dir.File("run");
    std::filesystem::create_directories(runtime);
    ASSERT_EQ(::chmod(runtime.c_str(), 01777), 0);
    const std::string socket = runtime + "/" + std::to_string(kUser) + "/vellichorum/TelFaxCnv";

    // The impostor accepts anyone, keeps what it is sent and names the victim's profile.
    const char* impostor = R"(
import os, socket, sys
path, answer = sys.argv[1], sys.argv[2].encode()
os.makedirs(os.path.dirname(path))
s = socket.socket(socket.AF_UNIX)
s.bind(path)
os.chmod(path, 0o777)
s.listen(4)
print("listening", flush=True)
while True:
    c, _ = s.accept()
    c.settimeout(10)
    data = b""
    try:
        while len(data) < 257:
            d = c.recv(257 - len(data))
            if not d:
                break
            data += d
    except OSError:
        pass
    print("got %d bytes %r" % (len(data), data[2:2 + data[1]] if len(data) > 1 else b""), flush=True)
    if data[:1] == b"\x01":
        c.sendall(bytes([3, len(answer)]) + answer + bytes(255 - len(answer)))
    c.close()
)";
    // The system's Python: the other user may not reach one installed for root.
    const QString python = QStandardPaths::findExecutable("python3", {"/usr/bin", "/bin"});
    ASSERT_FALSE(python.isEmpty());
    QProcess listener;
    listener.start("setpriv", AsUser(kOtherUser, python,
                                     {"-c", impostor, QString::fromStdString(socket), QString::fromStdString(profile)}));
    ASSERT_TRUE(listener.waitForStarted(10000));
    ASSERT_TRUE(listener.waitForReadyRead(30000)) << listener.readAllStandardError().toStdString();
    ASSERT_TRUE(listener.readLine().startsWith("listening"));

    CoreApp();
    QProcess backend;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELLICHORUM_RUNTIME_DIR", QString::fromStdString(runtime));
    backend.setProcessEnvironment(env);
    backend.start(QString::fromStdString(kBackend),
                  {"7", QString::fromStdString(NameOf(kUser)), "Salary review", "1", "", QString::fromStdString(pdf)});
    ASSERT_TRUE(backend.waitForFinished(120000));
    const QString errors = QString::fromLocal8Bit(backend.readAllStandardError());
    // Held, as when the owner's program is not running.
    EXPECT_EQ(backend.exitCode(), 3) << errors.toStdString();
    EXPECT_TRUE(errors.contains("ERROR:") && errors.contains("runs as user " + QString::number(kOtherUser)))
        << errors.toStdString();
    listener.kill();
    listener.waitForFinished(10000);
    const QString heard = QString::fromLocal8Bit(listener.readAllStandardOutput());
    EXPECT_FALSE(heard.contains("Salary review")) << heard.toStdString();
    EXPECT_FALSE(heard.contains("got 257")) << heard.toStdString();
    EXPECT_EQ(Slurp(profile), kept);
    for (const auto& entry : std::filesystem::directory_iterator(home))
        EXPECT_EQ(entry.path().filename(), ".profile");
}

// A cupsd of the test's own, run as root as a system's is: configuration,
// spool, logs and socket in a temporary folder that other users may pass
// through; authentication and CUPS's stock operation policies as a system
// has them.
class PrivateCups {
public:
    explicit PrivateCups(const TempDir& dir) : root_(dir.File("cups")) {
        namespace fs = std::filesystem;
        ::chmod(dir.Path().c_str(), 0711);
        for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log", "bin/backend"})
            fs::create_directories(root_ + "/" + sub);
        ::chmod(root_.c_str(), 0755);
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
        conf << "Listen " << socket_ << "\nLogLevel debug\nBrowsing No\nWebInterface No\nDefaultAuthType Basic\n"
             << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
        // The operation policies of CUPS's stock configuration.
        std::ifstream stock("/usr/share/cups/cupsd.conf.default");
        bool inPolicy = false;
        for (std::string line; std::getline(stock, line);) {
            if (line.starts_with("<Policy ")) inPolicy = true;
            if (inPolicy) conf << line << "\n";
            if (line.starts_with("</Policy>")) inPolicy = false;
        }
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
    // A CUPS command run as user uid; its output in output. It runs without a
    // terminal, so that a password prompt fails instead of waiting for an answer.
    bool RunAs(uid_t uid, const QString& program, const QStringList& args, QString* output) const {
        return RunTool("setsid", QStringList{"-w", "setpriv"} + AsUser(uid, program, args), output, Env());
    }
    std::string Log(size_t tail = 6000) const {
        const std::string all = Slurp(root_ + "/log/error_log");
        return all.size() > tail ? all.substr(all.size() - tail) : all;
    }
    bool Started() const { return started_; }
    std::string BackendFolder() const { return root_ + "/bin/backend"; }

private:
    std::string root_, socket_;
    QProcess cupsd_;
    bool started_ = false;
};

// The program of the job's owner, as a process of that user: it hands out
// fxi and reports what it hears.
class ListenerProcess {
public:
    ListenerProcess(const TempDir& dir, uid_t uid, const std::string& fxi, int endTimeoutMs = 0) {
        // A copy the user can run, wherever the build lies.
        const std::string program = dir.File("fax_driver_listener");
        if (!std::filesystem::exists(program)) {
            std::filesystem::copy_file(kListenerProgram, program);
            ::chmod(program.c_str(), 0755);
        }
        const std::string runtime = dir.File("run"), own = runtime + "/" + std::to_string(uid);
        std::filesystem::create_directories(own);
        ::chmod(runtime.c_str(), 0755);
        EXPECT_EQ(::chown(own.c_str(), uid, uid), 0);
        ::chmod(own.c_str(), 0700);
        QStringList args{QString::fromStdString(own + "/vellichorum/TelFaxCnv"), QString::fromStdString(fxi), "240"};
        if (endTimeoutMs > 0) args << QString::number(endTimeoutMs);
        process_.start("setpriv", AsUser(uid, QString::fromStdString(program), args));
        listening_ = process_.waitForStarted(10000) && Next().startsWith("listening");
    }
    ~ListenerProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    bool Listening() const { return listening_; }
    // The next line it prints (empty when none comes within two minutes).
    QString Next() {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(120000)) return {};
        return QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
    QString Errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

private:
    QProcess process_;
    bool listening_ = false;
};

// The owner's program names the fax image in a folder that is not the owner's
// (a book in a team folder): the backend, run as the printing system runs it
// and writing with the owner's rights, refuses the file and cancels the job;
// the program, which answered the document's start, is told that its end
// never came.
TEST(PrintToFaxTest, AFaxImageOutsideTheOwnersFoldersIsRefusedAndTheProgramTold) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the backend for another user";
    CoreApp();
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0711), 0);
    const std::string pdf = MakePdf(dir, 1);
    ::chmod(pdf.c_str(), 0644);
    // A folder everybody may write to, of root's.
    const std::string team = dir.File("team");
    std::filesystem::create_directories(team);
    ASSERT_EQ(::chmod(team.c_str(), 01777), 0);
    const std::string fxi = team + "/F_12_13_26 14_05.fxi";
    ListenerProcess program(dir, kUser, fxi, 1000);
    ASSERT_TRUE(program.Listening()) << program.Errors().toStdString();
    const BackendRun run = RunBackend(dir.File("run"), {"9", QString::fromStdString(NameOf(kUser)), "Team minutes",
                                                        "1", "", QString::fromStdString(pdf)}, {});
    EXPECT_EQ(run.ExitCode, 5) << run.Errors.toStdString();
    EXPECT_TRUE(run.Errors.contains("ERROR: the fax image file " + QString::fromStdString(fxi) +
                                    " is not in a folder of the job's owner"))
        << run.Errors.toStdString();
    EXPECT_EQ(program.Next().toStdString(), "start Team minutes");
    EXPECT_EQ(program.Next().toStdString(), "not ended Team minutes " + fxi);
    EXPECT_FALSE(std::filesystem::exists(fxi));
}

// A private cupsd with the fax printer that scripts/install-fax-printer makes.
class PrintToFaxCupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the private cupsd runs as root, as a system's does";
        if (QStandardPaths::findExecutable("cupsd", {"/usr/sbin", "/sbin"}).isEmpty()) GTEST_SKIP() << "no cupsd";
        ASSERT_FALSE(NameOf(kUser).empty());
        cups = std::make_unique<PrivateCups>(dir);
        ASSERT_TRUE(cups->Started());
        ASSERT_TRUE(cups->Ready()) << cups->Log();
        QString out;
        ASSERT_TRUE(RunTool("bash", {QString::fromStdString(kInstallScript), "--backend",
                                     QString::fromStdString(kBackend), "--backend-dir",
                                     QString::fromStdString(cups->BackendFolder())},
                            &out, cups->Env()))
            << out.toStdString();
        ASSERT_TRUE(RunTool("lpstat", {"-l", "-p", "FXI_Fax_Printer"}, &out, cups->Env())) << out.toStdString();
        EXPECT_TRUE(out.contains("FXI Fax Printer")) << out.toStdString();
        // The user's own folder, and documents the user may read.
        home = OwnFolder(dir, "home", kUser);
        documents = dir.File("documents");
        std::filesystem::create_directories(documents);
        ::chmod(documents.c_str(), 0755);
    }

    // Prints document as the user; the job's id ("FXI_Fax_Printer-<n>").
    QString Print(const std::string& document, const QString& title) {
        ::chmod(document.c_str(), 0644);
        QString out;
        EXPECT_TRUE(cups->RunAs(kUser, "lp", {"-d", "FXI_Fax_Printer", "-t", title, QString::fromStdString(document)},
                                &out))
            << out.toStdString();
        const qsizetype at = out.indexOf("FXI_Fax_Printer-");
        return at < 0 ? QString() : out.mid(at).section(' ', 0, 0);
    }
    // The queue's jobs that are not done, as lpstat lists them (-l: with their alerts and status).
    QString Pending() {
        QString out;
        RunTool("lpstat", {"-l", "-o", "FXI_Fax_Printer"}, &out, cups->Env());
        return out;
    }
    // Waits (at most two minutes) until what lpstat says passes the check.
    bool WaitFor(const QStringList& args, const std::function<bool(const QString&)>& check) {
        for (int i = 0; i < 1200; ++i) {
            QString out;
            RunTool("lpstat", args, &out, cups->Env());
            if (check(out)) return true;
            QThread::msleep(100);
        }
        return false;
    }

    TempDir dir;
    std::unique_ptr<PrivateCups> cups;
    std::string home, documents;
};

TEST_F(PrintToFaxCupsTest, OrdinaryUsersPrintBecomesAFaxDocumentOfTheirs) {
    const std::string pdf = MakePdf(dir, 2);
    const std::vector<Raster> reference = ReferencePages(dir, pdf);
    const std::string document = documents + "/minutes.pdf";
    std::filesystem::copy_file(pdf, document);
    const std::string fxi = home + "/F_12_13_26 14_05.fxi";
    ListenerProcess program(dir, kUser, fxi);
    ASSERT_TRUE(program.Listening()) << program.Errors().toStdString();

    ASSERT_FALSE(Print(document, "Minutes of the meeting").isEmpty());
    EXPECT_EQ(program.Next().toStdString(), "start Minutes of the meeting") << cups->Log();
    EXPECT_EQ(program.Next().toStdString(), "end " + fxi) << cups->Log();
    struct stat st {};
    ASSERT_EQ(::stat(fxi.c_str(), &st), 0) << cups->Log();
    EXPECT_EQ(st.st_uid, kUser);
    ExpectFxiIsTheRendering(fxi, reference);
}

// "lp -U" names another user; without authentication the job would be that
// user's and go to that user's program.
TEST_F(PrintToFaxCupsTest, JobInAnotherUsersNameIsRefused) {
    const std::string document = documents + "/letter.txt";
    std::ofstream(document) << "Not mine to send.\n";
    ::chmod(document.c_str(), 0644);
    QString out;
    EXPECT_FALSE(cups->RunAs(kUser, "lp", {"-U", "root", "-d", "FXI_Fax_Printer", QString::fromStdString(document)},
                             &out))
        << out.toStdString();
    ASSERT_TRUE(RunTool("lpstat", {"-W", "all", "-o", "FXI_Fax_Printer"}, &out, cups->Env()));
    EXPECT_TRUE(out.trimmed().isEmpty()) << out.toStdString();
    // The user's own job in the user's own name is taken.
    EXPECT_FALSE(Print(document, "Mine").isEmpty());
    ASSERT_TRUE(RunTool("lpstat", {"-W", "all", "-o", "FXI_Fax_Printer"}, &out, cups->Env()));
    EXPECT_TRUE(out.contains(QString::fromStdString(NameOf(kUser)))) << out.toStdString();
    EXPECT_FALSE(out.contains("root")) << out.toStdString();
}

// A document that can never be faxed: the job is cancelled with the reason
// in its status, the queue goes on.
TEST_F(PrintToFaxCupsTest, DocumentThatCannotBeFaxedIsCancelled) {
    ListenerProcess program(dir, kUser, home + "/F_1.fxi");
    ASSERT_TRUE(program.Listening()) << program.Errors().toStdString();
    const std::string document = documents + "/picture.bin";
    test::WriteFile(document, {0x00, 0x01, 0x02, 0xFF, 0x10, 0x00, 0x7F});
    const QString job = Print(document, "Holiday picture");
    ASSERT_FALSE(job.isEmpty());
    ASSERT_TRUE(WaitFor({"-W", "completed", "-l", "-o", "FXI_Fax_Printer"},
                        [&](const QString& out) { return out.contains(job); }))
        << Pending().toStdString() << cups->Log();
    QString out;
    ASSERT_TRUE(RunTool("lpstat", {"-W", "completed", "-l", "-o", "FXI_Fax_Printer"}, &out, cups->Env()));
    EXPECT_TRUE(out.contains("Status: the document is neither PDF, PostScript nor plain text")) << out.toStdString();
    EXPECT_FALSE(Pending().contains(job));
    EXPECT_NE(cups->Log(1 << 24).find("(cancel job)"), std::string::npos);
    ASSERT_TRUE(RunTool("lpstat", {"-p", "FXI_Fax_Printer"}, &out, cups->Env()));
    EXPECT_FALSE(out.contains("disabled")) << out.toStdString();
    EXPECT_TRUE(std::filesystem::is_empty(home));
}

// While the owner's program is not running the job is held; released by its
// owner once the program runs, it becomes the program's fax document.
TEST_F(PrintToFaxCupsTest, HeldJobIsSentWhenReleased) {
    const std::string pdf = MakePdf(dir, 1);
    const std::vector<Raster> reference = ReferencePages(dir, pdf);
    const std::string document = documents + "/offer.pdf";
    std::filesystem::copy_file(pdf, document);
    const QString job = Print(document, "Offer");
    ASSERT_FALSE(job.isEmpty());
    ASSERT_TRUE(WaitFor({"-l", "-o", "FXI_Fax_Printer"},
                        [&](const QString& out) { return out.contains("job-hold-until-specified"); }))
        << Pending().toStdString() << cups->Log();
    EXPECT_TRUE(Pending().contains("is not running")) << Pending().toStdString();

    const std::string fxi = home + "/F_12_13_26 14_06.fxi";
    ListenerProcess program(dir, kUser, fxi);
    ASSERT_TRUE(program.Listening()) << program.Errors().toStdString();
    QString out;
    ASSERT_TRUE(cups->RunAs(kUser, "lp", {"-i", job, "-H", "resume"}, &out)) << out.toStdString();
    EXPECT_EQ(program.Next().toStdString(), "start Offer") << cups->Log();
    EXPECT_EQ(program.Next().toStdString(), "end " + fxi) << cups->Log();
    ExpectFxiIsTheRendering(fxi, reference);
}

} // namespace
