// The ".kxd" association: MIME type, desktop entry and default application
// written under the XDG folders, the program's path quoted for the Exec key.
// GLib (through Debian's Python bindings) reads the entry back when it is there.
#include "core/FileAssociation.h"

#include "core/TempDir.h"

#include "core/Errors.h"
#include "core/FileIO.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "QStringPrinter.h"

namespace vl {
namespace {

// Redirects both XDG base folders into a temporary directory for each test, so the files written
// by AssociatePhoneBookFiles land there and not in the home of whoever runs the tests.
class AssociationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
    }
    test::TempDir dir;
};

TEST_F(AssociationTest, WritesTheThreeFilesUnderXdgFolders)
{
    // Only the config folder is made here, because the test puts its own mimeapps.list in it
    // first; nothing in the test makes the data folder.
    std::filesystem::create_directories(dir.Path() / "config");
    WriteFileAtomically(dir.File("config/mimeapps.list"),
                        "[Default Applications]\ntext/plain=editor.desktop\n\n[Added Associations]\nimage/png=viewer.desktop;\n");
    const FileAssociationFiles files = AssociatePhoneBookFiles("/opt/vl/bin/vellichorum");
    EXPECT_EQ(files.DesktopEntry, dir.File("data/applications/vellichorum.desktop"));
    EXPECT_EQ(files.MimePackage, dir.File("data/mime/packages/vellichorum.xml"));
    EXPECT_EQ(files.MimeApps, dir.File("config/mimeapps.list"));

    const std::string desktop = ReadWholeFile(files.DesktopEntry);
    EXPECT_NE(desktop.find("Exec=\"/opt/vl/bin/vellichorum\" %f\n"), std::string::npos);
    EXPECT_NE(desktop.find("MimeType=application/x-vellichorum-phonebook;\n"), std::string::npos);
    EXPECT_NE(ReadWholeFile(files.MimePackage).find("<glob pattern=\"*.kxd\"/>"), std::string::npos);
    // The new default goes directly under its section heading, and the existing default, the blank
    // line and the other section come through unchanged.
    EXPECT_EQ(ReadWholeFile(files.MimeApps),
              "[Default Applications]\napplication/x-vellichorum-phonebook=vellichorum.desktop\n"
              "text/plain=editor.desktop\n\n[Added Associations]\nimage/png=viewer.desktop;\n");

    // A second association replaces its own line and nothing else.
    AssociatePhoneBookFiles("/opt/vl/bin/vellichorum");
    // New lines go in at the top of the section, so a second copy would sit right before the old
    // one. That adjacent pair is what this search must not find.
    EXPECT_EQ(ReadWholeFile(files.MimeApps).find("vellichorum.desktop\napplication/x-vellichorum"), std::string::npos);
}

TEST(AssociationQuotingTest, ExecArgumentTable)
{
    // Two layers of escaping add up: the quoted argument turns $ into \$, then the key file layer
    // doubles that backslash, giving \\$. A single backslash therefore becomes four, while % is
    // only doubled.
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/vl", R"("/usr/bin/vl")"},
        {"/home/a b/vl", R"("/home/a b/vl")"},
        {"/x/$HOME/`id`/vl", R"("/x/\\$HOME/\\`id\\`/vl")"},
        {"/x/\"q\"/vl", R"("/x/\\"q\\"/vl")"},
        {"/x/back\\slash", R"("/x/back\\\\slash")"},
        {"/x/100%/vl", R"("/x/100%%/vl")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopExecArgument(c.path), c.exec) << c.path;
    // A line break in the path is refused with an exception. This test has no fixture redirecting
    // the XDG folders, so it relies on the throw coming before anything is written.
    EXPECT_THROW(AssociatePhoneBookFiles("/x/a\nb"), EConvertError);
}

TEST_F(AssociationTest, GLibReadsTheProgramPathBack)
{
    const char* python = "/usr/bin/python3";
    QProcess probe;
    probe.start(python, {"-c", "import gi; gi.require_version('GLib', '2.0'); from gi.repository import GLib"});
    // A missing interpreter or a timeout makes waitForFinished false, and a failed import gives a
    // nonzero exit code; either one skips the test.
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
        GTEST_SKIP() << "GLib's Python bindings are not installed";

    const std::string program = dir.File("My $Apps/it's \"v\" 100%/back\\slash/vellichorum");
    const FileAssociationFiles files = AssociatePhoneBookFiles(program);
    // The key file layer unescapes the string, the shell-like split unquotes the
    // argument, and the field code step turns %% into %.
    const char* script =
        "import sys\n"
        "from gi.repository import GLib\n"
        "k = GLib.KeyFile()\n"
        "k.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)\n"
        "ok, argv = GLib.shell_parse_argv(k.get_string('Desktop Entry', 'Exec'))\n"
        "sys.stdout.buffer.write(argv[0].replace('%%', '%').encode() + b'\\n' + argv[1].encode())\n";
    QProcess glib;
    glib.start(python, {"-c", script, QString::fromStdString(files.DesktopEntry)});
    ASSERT_TRUE(glib.waitForFinished(20000));
    ASSERT_EQ(glib.exitCode(), 0) << glib.readAllStandardError().toStdString();
    // The script writes one line break between the two arguments and none at the end, so the split
    // gives exactly two parts.
    const QStringList argv = QString::fromUtf8(glib.readAllStandardOutput()).split('\n');
    ASSERT_EQ(argv.size(), 2);
    EXPECT_EQ(argv[0].toStdString(), program);
    EXPECT_EQ(argv[1], "%f");
}

} // namespace
} // namespace vl
