// The modem trace a user sends in when a fax fails: the port's dispatch log
// (one file per call, commands and replies, frames by name in hex, state
// changes, data summaries, millisecond times, bounded) and its character
// trace, on calls played by the scripted modem; and the environment variable
// that switches the log on.
#include "EventLoop.h"
#include "FaxTestUtil.h"
#include "Class1Script.h"
#include "ScriptedModem.h"
#include "comm/PortTrace.h"
#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "fax/FaxFraming.h"
#include "fax/FaxSender.h"
#include "fax/FaxT30.h"
#include "fax/FaxTrace.h"
#include "fax/TelAbstractFax.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {
namespace {

using namespace std::chrono_literals;
using SM = vltest::ScriptedModem;
namespace fs = std::filesystem;

using test::App;
using test::RunUntil;

// A file that cannot be opened gives an empty list, not an error, so the callers check for
// emptiness before they index.
std::vector<std::string> Lines(const std::string& file)
{
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// A missing folder counts as empty, which the check of the switched-off log relies on. The sort is
// needed because directory order is unspecified; the tests take files[0] to be the earlier call.
std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> out;
    if (fs::exists(dir))
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// An entry: "<ms> <tag> <text>".
struct Entry {
    // An empty line leaves -1, which is below the 0 that the order check starts from, so it fails
    // there.
    long long Ms = -1;
    std::string Tag, Text;
};
Entry Parse(const std::string& line)
{
    Entry e;
    std::istringstream in(line);
    in >> e.Ms >> e.Tag;
    // The tag's extraction stops at the blank, so getline returns the text with that blank in
    // front. One blank is removed; further ones belong to the text.
    std::getline(in, e.Text);
    if (!e.Text.empty() && e.Text[0] == ' ')
        e.Text.erase(0, 1);
    return e;
}

// The built-in string for busy detection on and blind dialling off, which are the settings the
// calls here run with.
const char* kInit = "ATE0Q0V1X4S0=0S2=43";

class ModemTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        // The process id and the test's name keep parallel runs apart; the removal clears what an
        // earlier process with the same id may have left.
        dir_ = testing::TempDir() + "/trace_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    std::unique_ptr<TTelComPort> PortOn(const std::string& path)
    {
        auto port = std::make_unique<TTelComPort>();
        port->SetComNumber(7);
        // The path of the scripted modem's pty takes the place of the device that COM number 7
        // would stand for.
        port->SetDevicePathForTesting(path);
        port->SetTapiMode(tmOff);
        return port;
    }
    std::string Pages(const std::string& name, int count)
    {
        std::vector<test::Raster> pages;
        for (int i = 0; i < count; ++i)
            pages.push_back(test::ChartRaster(1728, 60, uint32_t(i + 1)));
        std::string path = dir_ + "/" + name + ".fxi";
        // This has to be EXPECT: a fatal ASSERT returns without a value and does not compile in a
        // function that returns a string.
        EXPECT_EQ(test::WriteFxi(path, pages, 1728, false), 0);
        return path;
    }
    std::string dir_;
};

// A Class 1 call whose first page the far end rejects (RTN): the page goes
// again after a new training one rate lower.
struct RejectedPageCall {
    // Kept as a member because the test compares the logged DIS with these very bytes.
    TFaxDisBytes dis;
    std::string disFrame, csiFrame;
    std::vector<SM::Step> script;

    RejectedPageCall()
    {
        TFaxModemSet all;
        all.V27ter = all.V29 = all.V17 = true;
        dis = BuildDis(all, 14400);
        // The control byte 03 says that another frame follows, 13 in the DIS that it is the last
        // one. The sender therefore has to ask for the DIS after it has read the CSI.
        csiFrame = std::string("\xFF\x03\x40", 3) + std::string(20, ' ');
        disFrame = std::string("\xFF\x13\x80", 3) + std::string(reinterpret_cast<const char*>(dis.b), 4);
        auto sendFrames = &test::DteFrames;
        auto dataPhase = &test::DataPhase;
        auto answer = &test::FarFrame;
        // The first +FCLASS=1 and the modulation query belong to the preparation, the second
        // +FCLASS=1 to the dial. In Class 1 a dial goes straight on to receiving HDLC, so the CSI
        // follows ATDT77 without an AT+FRH=3 of its own.
        script = {SM::Expect(kInit), SM::Reply("OK"),
                  SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                  SM::Expect("AT+FTM=?"), SM::Reply("24,48,72,73,74,96,97,98,121,122,145,146"), SM::Reply("OK"),
                  SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                  SM::Expect("ATDT77"), SM::Reply("CONNECT"), SM::Frame(csiFrame),
                  SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(disFrame)};
        auto add = [&](const std::vector<SM::Step>& v) { script.insert(script.end(), v.begin(), v.end()); };
        add(sendFrames(2));     // TSI, DCS
        // 145 is V.17 at 14400 with long training, used for the check; 146 is the same rate with
        // short training, used for the page. After the RTN, 121 and 122 are the same pair at
        // 12000.
        add(dataPhase("145"));  // training check
        add(answer(0x84));      // CFR
        add(dataPhase("146"));  // page 1
        add(sendFrames(1));     // MPS
        add(answer(0x4C));      // RTN
        // The repeated training sends DCS alone, without the TSI, so one frame is expected here
        // instead of two.
        add(sendFrames(1));     // DCS one rate lower
        add(dataPhase("121"));
        add(answer(0x84));
        add(dataPhase("122"));  // page 1 again
        add(sendFrames(1));     // MPS
        add(answer(0x8C));      // MCF
        // After MCF the next page follows at once, with no DCS or check, and stays at the lowered
        // rate.
        add(dataPhase("122"));  // page 2
        add(sendFrames(1));     // EOP
        add(answer(0x8C));
        add(sendFrames(1));     // DCN
        script.push_back(SM::Expect("ATH"));
        script.push_back(SM::Reply("OK"));
    }
};

// finish starts at 1, which is neither success nor the busy code the tests expect, so a call that
// did not end cannot pass for either.
struct Outcome {
    int finish = 1;
    bool finished = false;
};

// Plays one whole call and returns when it has finished or 90 seconds have gone. The callback
// writes to out by reference, so out must outlive the call; on a time-out finished stays false,
// which is why the tests assert it before they look at finish.
void Send(TTelComPort& port, const std::string& number, const std::string& file, Outcome& out, int attempts = 1)
{
    TTelSendFax fax;
    fax.SetComPort(&port);
    port.SetOpen(true);
    fax.SetFaxClass(fcClass1);
    fax.SetDesiredBPS(14400);
    fax.SetPhoneNumber(number);
    fax.SetFaxFile(file);
    fax.SetDialAttempts(uint16_t(attempts));
    fax.SetDialRetryWait(1);
    fax.OnFaxFinish = [&out](TTelCustomAbstractFax*, int32_t c) {
        out.finish = c;
        out.finished = true;
    };
    fax.BeginTransmit();
    RunUntil([&] { return out.finished; }, 90s);
    // Closing the port is what writes the character trace, so that file can be read only after
    // this function returns.
    port.SetOpen(false);
}

TEST_F(ModemTrace, AClass1CallIsLoggedFrameByFrameInOneFile)
{
    RejectedPageCall call;
    SM modem(call.script);
    auto port = PortOn(modem.SlavePath());
    std::string logDir = dir_ + "/log";
    port->SetLogging(tlOn);
    port->SetLogName(logDir);
    // The trace keeps the last characters only. The size must exceed the whole call, page data
    // included, or the init string expected in its first line would have been pushed out.
    port->SetTraceSize(200000);
    port->SetTracing(tlOn);
    port->SetTraceName(dir_ + "/port.trc");
    Outcome out;
    Send(*port, "77", Pages("two", 2), out);
    ASSERT_TRUE(out.finished) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(out.finish, 0);
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());

    auto files = FilesIn(logDir);
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_NE(files[0].find("-send.log"), std::string::npos) << files[0];
    auto lines = Lines(files[0]);
    ASSERT_FALSE(lines.empty());

    std::vector<std::string> frames;
    std::vector<std::string> texts;
    long long lastMs = 0;
    // Counts the entries for data sent, one for each carrier: after AT+FTM=145, 146, 121, 122 and
    // 122.
    int dataRuns = 0;
    for (const std::string& l : lines) {
        Entry e = Parse(l);
        ASSERT_GE(e.Ms, lastMs) << l;  // every line stamped, in order
        lastMs = e.Ms;
        texts.push_back(e.Tag + " " + e.Text);
        // A frame: its name, then its bytes from the address on.
        if (e.Text.find(" ff ") == 3 || e.Text.find(" ff ") == 7)
            frames.push_back(e.Tag + " " + e.Text.substr(0, e.Text.find(" ff ")));
        long long bytes = 0, ms = 0;
        char dir[3] = {};
        // Both numbers must be read for the line to count as a data summary; other entries that
        // begin differently are passed over.
        if (std::sscanf(e.Text.c_str(), "data %lld bytes in %lld ms", &bytes, &ms) == 2) {
            std::snprintf(dir, sizeof dir, "%s", e.Tag.c_str());
            EXPECT_STREQ(dir, "Tx") << l;
            EXPECT_GT(bytes, 0) << l;
            ++dataRuns;
        }
    }
    // The first MPS is answered by RTN, so DCS and CFR come a second time and MPS is sent again
    // for the same page. Frames are listed without their bytes, which are checked further down.
    std::vector<std::string> expect = {"Rx CSI", "Rx DIS", "Tx TSI", "Tx DCS", "Rx CFR", "Tx MPS", "Rx RTN",
                                       "Tx DCS", "Rx CFR", "Tx MPS", "Rx MCF", "Tx EOP", "Rx MCF", "Tx DCN"};
    EXPECT_EQ(frames, expect);
    // Two training checks and three pages, each summed up rather than dumped.
    EXPECT_EQ(dataRuns, 5);
    // Compares whole entries, tag and text together, so "Tx ATDT77" does not match a longer
    // command.
    auto has = [&](const std::string& s) { return std::find(texts.begin(), texts.end(), s) != texts.end(); };
    EXPECT_TRUE(has("Tx ATDT77"));
    EXPECT_TRUE(has("Rx CONNECT"));
    EXPECT_TRUE(has("Tx AT+FTM=146"));
    EXPECT_TRUE(has("-- state tfDial -> tf1Connect"));
    EXPECT_TRUE(has("-- state tf1WaitCFR -> tf1WaitPgCn"));
    EXPECT_TRUE(has("-- finish 0"));
    // The expected hex is built from the bytes the modem sent, so the log must show the frame
    // unaltered from its address on.
    EXPECT_TRUE(has("Rx DIS ff 13 80 " + HexBytes(std::string_view(reinterpret_cast<const char*>(call.dis.b), 4))));
    EXPECT_TRUE(has("Rx CSI ff 03 40 " + HexBytes(std::string(20, ' '))));

    // The character trace was written when the port closed: every byte, by direction.
    auto trace = Lines(dir_ + "/port.trc");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0], std::string("Tx: ") + kInit + "<0d>");
    EXPECT_NE(std::find(trace.begin(), trace.end(), "Tx: ATDT77<0d>"), trace.end());
}

TEST_F(ModemTrace, TheEnvironmentSwitchesTheLogOnAndEachDialIsAFileOfItsOwn)
{
    std::string home = dir_ + "/home";
    fs::create_directories(home);
    ::setenv("VELLICHORUM_HOME", home.c_str(), 1);
    ::setenv(kModemTraceVariable, "0", 1);
    // A variable that is set to "0" leaves the log off; being present is not enough.
    EXPECT_EQ(TTelComPort().Logging(), tlOff);
    ::setenv(kModemTraceVariable, "1", 1);
    // The line is busy twice: two dials, two calls, two files.
    std::vector<SM::Step> busyDial = {SM::Expect(kInit), SM::Reply("OK"),
                                      SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                      SM::Expect("AT+FTM=?"), SM::Reply("24,48,72,96"), SM::Reply("OK"),
                                      SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                      SM::Expect("ATDT5"), SM::Reply("BUSY")};
    std::vector<SM::Step> script = busyDial;
    // The second dial repeats the class command and the number, but neither the init string nor
    // the modulation query, which were done for the first.
    script.insert(script.end(), {SM::Expect("AT+FCLASS=1"), SM::Reply("OK"), SM::Expect("ATDT5"), SM::Reply("BUSY")});
    SM modem(script);
    // The port reads the variable when it is constructed, so it must be made while the variable is
    // set; removing it afterwards does not switch the log off.
    auto port = PortOn(modem.SlavePath());
    ::unsetenv(kModemTraceVariable);
    EXPECT_EQ(port->Logging(), tlOn);
    Outcome out;
    Send(*port, "5", Pages("one", 1), out, 2);
    ::unsetenv("VELLICHORUM_HOME");
    ASSERT_TRUE(out.finished) << ::testing::PrintToString(modem.Commands());
    // The busy code is reported once both attempts are used up, and its finish entry is looked for
    // in the second file.
    EXPECT_EQ(out.finish, kErrFaxBusy);
    auto files = FilesIn(home + "/modem-trace");
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files) << ::testing::PrintToString(modem.Commands());
    auto first = Lines(files[0]);
    auto second = Lines(files[1]);
    auto count = [](const std::vector<std::string>& lines, const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return Parse(l).Tag + " " +
                                                                                            Parse(l).Text == text; });
    };
    EXPECT_EQ(count(first, "Tx ATDT5"), 1);
    EXPECT_EQ(count(first, "Rx BUSY"), 1);
    EXPECT_EQ(count(second, "Tx ATDT5"), 1);
    EXPECT_EQ(count(second, "Rx BUSY"), 1);
    EXPECT_EQ(count(second, "-- finish " + std::to_string(kErrFaxBusy)), 1);
    // The second call's clock starts again.
    EXPECT_LT(Parse(second[0]).Ms, 100);
}

// The log's bound: a call's file holds at most LogSize entries, the last of
// which says that the log was cut; data bytes make one entry a run.
TEST(DispatchLog, AFileHoldsAtMostLogSizeEntries)
{
    std::string dir = testing::TempDir() + "/dispatch_log_" + std::to_string(::getpid());
    fs::remove_all(dir);
    TDispatchLog log;
    log.SetName(dir);
    // Six entries are one written at the start, the data run, the reply, AT0, AT1 and the notice
    // of the cut. The notice takes the last place itself, so five real entries fit.
    log.SetSize(6);
    log.SetState(tlOn);
    log.BeginSession("send");
    // Three calls of 1000 in one direction make a single entry of 3000 bytes; the received line
    // after them ends the run.
    for (int i = 0; i < 3; ++i)
        log.Data(TDispatchLog::Dir::Tx, 1000);
    log.Line(TDispatchLog::Dir::Rx, "OK\x11");
    for (int i = 0; i < 50; ++i)
        log.Line(TDispatchLog::Dir::Tx, "AT" + std::to_string(i));
    // The log is already cut by now, so even a very long entry must add nothing behind the notice.
    log.Entry("--", std::string(5000, 'x'));
    log.EndSession();
    auto files = FilesIn(dir);
    ASSERT_EQ(files.size(), 1u);
    auto lines = Lines(files[0]);
    ASSERT_EQ(lines.size(), 6u);
    long long ms = -1;
    EXPECT_EQ(std::sscanf(Parse(lines[1]).Text.c_str(), "data 3000 bytes in %lld ms", &ms), 1) << lines[1];
    EXPECT_GE(ms, 0);
    EXPECT_EQ(Parse(lines[2]).Tag + " " + Parse(lines[2]).Text, "Rx OK<11>");
    EXPECT_EQ(Parse(lines[5]).Text, "log cut: 6 entries");
    // Off: nothing is opened.
    TDispatchLog off;
    // The state is not set, so this also checks that a new log is off. The check accepts a missing
    // folder as well as an empty one.
    off.SetName(dir + "/off");
    off.BeginSession("send");
    off.Line(TDispatchLog::Dir::Tx, "ATZ");
    off.EndSession();
    EXPECT_TRUE(FilesIn(dir + "/off").empty());
}

// A modem dialogue shows the numbers called: its files are the user's alone
// (0600 in folders of 0700, whatever the umask), and the folder keeps the
// newest kMaxModemTraceFiles calls, whatever else it holds.
TEST(DispatchLog, TraceFilesAreTheUsersAloneAndBoundedInNumber)
{
    std::string home = testing::TempDir() + "/trace_home_" + std::to_string(::getpid());
    fs::remove_all(home);
    fs::create_directories(home);
    ::chmod(home.c_str(), 0755);
    // The mask is shared by the whole process, so it is saved and put back. Under 022 new files
    // would normally be readable by others, so 0600 shows that the mode is set explicitly.
    const mode_t savedMask = ::umask(022);
    ::setenv("VELLICHORUM_HOME", home.c_str(), 1);
    auto mode = [](const std::string& path) {
        // The mask 07777 drops the file type, so files and folders compare by permission bits
        // alone.
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    // The folder depends on VELLICHORUM_HOME, so it is asked for after that is set. It is made
    // beforehand with 0755 to show that an existing folder is narrowed too, not just a new one.
    const std::string folder = DefaultModemTraceFolder();
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);  // as an earlier version made it
    // A file that is not a call's log must neither be deleted nor count towards the limit.
    std::ofstream(folder + "/notes.txt") << "the user's own notes";
    std::vector<std::string> made;
    // Five calls more than the limit, so the first five files have to go. The mode is checked
    // right after each call, because the oldest files no longer exist when the loop ends.
    for (size_t i = 0; i < kMaxModemTraceFiles + 5; ++i) {
        TDispatchLog log;
        log.SetState(tlOn);
        log.BeginSession("send");
        log.Line(TDispatchLog::Dir::Tx, "ATDT" + std::to_string(i));
        made.push_back(log.FileName());
        log.EndSession();
        EXPECT_EQ(mode(made.back()), 0600u) << made.back();
    }
    // No name is set, so the trace goes to port.trc in the same folder, where it too is outside
    // the limit.
    TCharTrace trace;
    trace.SetState(tlOn);
    const uint8_t bytes[] = {'A', 'T'};
    trace.Add(TDispatchLog::Dir::Tx, bytes, 2);
    ASSERT_TRUE(trace.Dump(false));
    ::unsetenv("VELLICHORUM_HOME");
    ::umask(savedMask);

    EXPECT_EQ(mode(home), 0700u);
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(folder + "/port.trc"), 0600u);
    auto files = FilesIn(folder);
    EXPECT_EQ(files.size(), kMaxModemTraceFiles + 2) << "the calls kept, the notes and the character trace";
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(fs::exists(made[i]), i >= 5) << made[i];
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
    fs::remove_all(home);
}

TEST(DispatchLog, EntriesAreCutAndFramesNamed)
{
    // The lowest bit separates DIS from DTC, so it cannot simply be masked off for every code. For
    // the others it is ignored: 83 is named like 82, and 4D like the 4C of the RTN above. An
    // unknown code is given in hex.
    EXPECT_EQ(FaxFrameName(0x80), "DIS");
    EXPECT_EQ(FaxFrameName(0x81), "DTC");
    EXPECT_EQ(FaxFrameName(0x83), "DCS");  // the X bit set
    EXPECT_EQ(FaxFrameName(0x4D), "RTN");
    EXPECT_EQ(FaxFrameName(0xFB), "DCN");
    EXPECT_EQ(FaxFrameName(0x44), "FTT");
    EXPECT_EQ(FaxFrameName(0x5A), "FCF 5a");
    // The name comes from the third byte, after address and control, yet the hex shows all three.
    EXPECT_EQ(DescribeFrame(std::string("\xFF\x13\x84", 3)), "CFR ff 13 84");
    // The first flag keeps readable characters and brackets the control codes; the second turns
    // every byte into hex.
    EXPECT_EQ(TraceText("AT\r", true, false), "AT<0d>");
    EXPECT_EQ(TraceText("AT\r", false, true), "41 54 0d");
}

TEST(CharTrace, KeepsTheLastCharactersAndWritesThemByDirection)
{
    std::string file = testing::TempDir() + "/char_trace_" + std::to_string(::getpid()) + ".trc";
    TCharTrace t;
    t.SetName(file);
    // Seven characters and then four make 11, so the oldest three, "ATZ", are pushed out; "ZZZ",
    // its CR and the four received ones remain.
    t.SetSize(8);
    t.SetState(tlOn);
    auto add = [&](TDispatchLog::Dir d, const std::string& s) {
        t.Add(d, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    add(TDispatchLog::Dir::Tx, "ATZZZZ\r");
    add(TDispatchLog::Dir::Rx, "\r\nOK");
    EXPECT_EQ(t.Count(), 8u);
    // Setting this state writes the file and empties the buffer in one step; a new line starts
    // where the direction changes.
    t.SetState(tlDump);
    EXPECT_EQ(t.Count(), 0u);
    EXPECT_EQ(Lines(file), (std::vector<std::string>{"Tx: ZZZ<0d>", "Rx: <0d><0a>OK"}));
    // While paused, characters are dropped and not kept for later, so the count stays at 0.
    t.SetState(tlPause);
    add(TDispatchLog::Dir::Tx, "X");
    EXPECT_EQ(t.Count(), 0u);
    std::remove(file.c_str());
}

}  // namespace
}  // namespace vl
