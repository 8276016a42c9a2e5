// Sending and receiving through Class 2 and Class 2.0 modems, played by the
// scripted modem (the T.32 dialogue and the older Class 2 one): page ends and
// new parameters between pages of different resolution, the page status, a
// rejected page sent again, received pages stored as sent, a line that goes
// dead while the receiver waits, a line that refuses the page data, a
// receiving modem that repeats its report of the caller without end, a page
// whose data trickle in, and a receive answering call after call, each with
// its own hang-up report.
#include "EventLoop.h"
#include "FaxTestUtil.h"
#include "Class1Script.h"
#include "ScriptedModem.h"
#include "SmallFileSystem.h"
#include "comm/ResultCodes.h"
#include "comm/PosixSerialDevice.h"
#include "comm/TelComPort.h"
#include "fax/FaxFraming.h"
#include "fax/FaxReceiver.h"
#include "fax/FaxSender.h"
#include "fax/FaxSessionFiles.h"
#include "fax/FaxT30.h"
#include "fax/TelAbstractFax.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include <string>
#include <unistd.h>
#include <vector>

namespace vl {
namespace {

using namespace std::chrono_literals;
using SM = vltest::ScriptedModem;

using test::App;
using test::RunUntil;

struct Events {
    std::vector<int> logs;
    std::vector<int> errors;
    std::vector<std::string> files;
    int finish = 1;
    bool finished = false;
};

void Watch(TTelCustomAbstractFax& fax, Events& ev)
{
    fax.OnFaxLog = [&ev](TTelCustomAbstractFax* cp, TFaxLogCode c) {
        ev.logs.push_back(c);
        if (c == lfaxReceiveOk || c == lfaxReceiveFail)
            ev.files.push_back(cp->FaxFile());
    };
    fax.OnFaxError = [&ev](TTelCustomAbstractFax*, int32_t c) { ev.errors.push_back(c); };
    fax.OnFaxFinish = [&ev](TTelCustomAbstractFax*, int32_t c) {
        ev.finish = c;
        ev.finished = true;
    };
}

// A page's coded lines as they go on the line (the records without their
// lengths, end of page included).
std::string PageData(const std::string& fxi, uint32_t page)
{
    TFaxSendFile f;
    EXPECT_EQ(f.Open(fxi, "FXI"), 0);
    EXPECT_EQ(f.SeekPage(page), 0);
    std::string out, rec;
    while (f.ReadLineRecord(rec) > 0)
        out += rec;
    return out;
}

std::string Stuffed(const std::string& data, bool reverse)
{
    std::string bytes = data;
    if (reverse)
        for (char& c : bytes)
            c = char(ReverseBits(uint8_t(c)));
    std::string out;
    AppendDleStuffed(out, bytes);
    return out + "\x10\x03";
}

class Class2Sessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        dir_ = testing::TempDir() + "/class2_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    std::unique_ptr<TTelComPort> PortOn(const std::string& path)
    {
        auto port = std::make_unique<TTelComPort>();
        port->SetComNumber(7);
        port->SetDevicePathForTesting(path);
        port->SetTapiMode(tmOff);
        return port;
    }
    // Pages of the given resolutions in one file.
    std::string Pages(const std::string& name, std::vector<bool> fine)
    {
        // WriteFxi makes one resolution a file: join single pages.
        std::vector<std::string> parts;
        for (size_t i = 0; i < fine.size(); ++i) {
            std::string part = dir_ + "/" + name + std::to_string(i) + ".fxi";
            EXPECT_EQ(test::WriteFxi(part, {test::ChartRaster(1728, 60, uint32_t(i + 1))}, 1728, fine[i]), 0);
            parts.push_back(part);
        }
        std::string path = dir_ + "/" + name + ".fxi";
        EXPECT_EQ(JoinFaxFiles(path, parts), 0);
        return path;
    }
    std::string dir_;
};

const char* kInit = "ATE0Q0V1X4S0=0S2=43";

TEST_F(Class2Sessions, Class20SendNewParametersWhenTheResolutionChanges)
{
    std::string file = Pages("mixed", {false, true});
    SM modem({SM::Expect(kInit), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
              SM::Expect("AT+FLI=\"SENDER\""), SM::Reply("OK"),
              SM::Expect("AT+FLO=2"), SM::Reply("OK"),
              SM::Expect("AT+FNR=1,1,1,0"), SM::Reply("OK"),
              SM::Expect("AT+FIS=0,*"), SM::Reply("OK"),
              SM::Expect("ATDT5550100"), SM::Pause(100), SM::Reply("+FCO"),
              SM::Reply("+FCI:\"REMOTE 2.0\""), SM::Reply("+FIS:1,5,0,2,0,0,0,0"),
              SM::Reply("+FCS:0,5,0,2,0,0,0,0"), SM::Reply("OK"),
              SM::Expect("AT+FDT"), SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("OK"),
              SM::Expect("AT+FIS=1"), SM::Reply("+FCS:1,5,0,2,0,0,0,0"), SM::Reply("OK"),
              SM::Expect("AT+FDT"), SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("OK")});
    auto port = PortOn(modem.SlavePath());
    TTelSendFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetFaxClass(fcClass2_0);
    fax.SetStationID("sender");
    fax.SetDesiredBPS(14400);
    fax.SetPhoneNumber("5550100");
    fax.SetFaxFile(file);
    Events ev;
    Watch(fax, ev);
    fax.BeginTransmit();
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s))
        << ::testing::PrintToString(modem.Faults()) << ::testing::PrintToString(modem.Commands())
        << ::testing::PrintToString(ev.errors) << " state " << int(fax.Sender()->State.load());
    EXPECT_EQ(ev.finish, 0);
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(ev.logs, (std::vector<int>{lfaxTransmitStart, lfaxTransmitOk}));
    EXPECT_EQ(fax.RemoteStationID(), "REMOTE 2.0");
    EXPECT_EQ(fax.PagesConfirmed(), 2);
    auto data = modem.ReceivedData();
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(modem.Terminators(), (std::vector<uint8_t>{';', '.'}));
    for (uint32_t p = 1; p <= 2; ++p) {
        std::string page = PageData(file, p);
        ASSERT_GE(data[p - 1].size(), page.size());
        EXPECT_EQ(data[p - 1].substr(data[p - 1].size() - page.size()), page) << "page " << p;
    }
}

TEST_F(Class2Sessions, Class2SendARejectedPageGoesAgain)
{
    std::string file = Pages("one", {false});
    SM modem({SM::Expect(kInit), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
              SM::Expect("AT+FLID=\"\""), SM::Reply("OK"),
              SM::Expect("AT+FDIS=0,*"), SM::Reply("OK"),
              SM::Expect("ATDT42"), SM::Reply("+FCON"), SM::Reply("+FDCS:0,3,0,2,0,0,0,0"), SM::Reply("OK"),
              SM::Expect("AT+FDT"), SM::Reply("CONNECT"), SM::Raw("\x11"), SM::ReceiveData(), SM::Reply("OK"),
              SM::Expect("AT+FET=2"), SM::Reply("+FPTS:2"), SM::Reply("OK"),
              SM::Expect("AT+FDT"), SM::Reply("CONNECT"), SM::Raw("\x11"), SM::ReceiveData(), SM::Reply("OK"),
              SM::Expect("AT+FET=2"), SM::Reply("+FPTS:1"), SM::Reply("+FHNG:0"), SM::Reply("OK")});
    auto port = PortOn(modem.SlavePath());
    TTelSendFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetFaxClass(fcClass2);
    fax.SetPhoneNumber("42");
    fax.SetFaxFile(file);
    Events ev;
    Watch(fax, ev);
    fax.BeginTransmit();
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s)) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(ev.finish, 0);
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(fax.PagesConfirmed(), 1);  // the rejected one is not counted
    EXPECT_EQ(fax.PagesSent(), 2);
    auto data = modem.ReceivedData();
    ASSERT_EQ(data.size(), 2u);
    std::string page = PageData(file, 1);
    for (const std::string& d : data) {
        ASSERT_GE(d.size(), page.size());
        EXPECT_EQ(d.substr(d.size() - page.size()), page);  // the same page, twice
    }
}

TEST_F(Class2Sessions, Class2SendThirdRejectionEndsTheEntry)
{
    std::string file = Pages("rej", {false});
    std::vector<SM::Step> script = {SM::Expect(kInit), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                                    SM::Expect("AT+FLID=*"), SM::Reply("OK"),
                                    SM::Expect("AT+FDIS=*"), SM::Reply("OK"),
                                    SM::Expect("ATDT1"), SM::Reply("+FCON"), SM::Reply("OK")};
    for (int i = 0; i < 3; ++i) {
        for (auto s : {SM::Expect("AT+FDT"), SM::Reply("CONNECT"), SM::Raw("\x11"), SM::ReceiveData(), SM::Reply("OK"),
                       SM::Expect("AT+FET=2"), SM::Reply("+FPTS:2"), SM::Reply("OK")})
            script.push_back(s);
    }
    script.push_back(SM::Expect("AT+FKS"));
    SM modem(script);
    auto port = PortOn(modem.SlavePath());
    TTelSendFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetFaxClass(fcClass2);
    fax.SetPhoneNumber("1");
    fax.SetFaxFile(file);
    Events ev;
    Watch(fax, ev);
    fax.BeginTransmit();
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s)) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(ev.finish, kErrFaxSessionError);
    EXPECT_EQ(ev.logs, (std::vector<int>{lfaxTransmitStart, lfaxTransmitFail}));
    EXPECT_EQ(modem.ReceivedData().size(), 3u);
}

TEST_F(Class2Sessions, Class20ReceiveTwoPages)
{
    std::string src = Pages("src", {true, false});
    std::string p1 = PageData(src, 1), p2 = PageData(src, 2);
    SM modem({SM::Expect(kInit), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
              SM::Expect("AT+FCR=1"), SM::Reply("OK"),
              SM::Expect("AT+FLI=\"rx\""), SM::Reply("OK"),
              SM::Expect("AT+FAA=0"), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
              SM::Expect("AT+FCC=1,*"), SM::Reply("OK"),
              SM::Expect("AT+FLO=2"), SM::Reply("OK"),
              SM::Expect("AT+FNR=1,1,1,0"), SM::Reply("OK"),
              SM::Reply("RING"),
              SM::Expect("ATA"), SM::Reply("+FCO"), SM::Reply("+FTI:\"CALLER 7\""),
              SM::Reply("+FCS:1,5,0,2,0,0,0,0"), SM::Reply("OK"),
              SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(Stuffed(p1, false)),
              SM::Reply("+FPS:1,0,0,0,0"), SM::Reply("+FET:0"), SM::Reply("OK"),
              SM::Expect("AT+FDR"), SM::Reply("+FCS:0,5,0,2,0,0,0,0"), SM::Reply("CONNECT"), SM::ExpectByte(0x12),
              SM::Raw(Stuffed(p2, false)), SM::Reply("+FPS:1,0,0,0,0"), SM::Reply("+FET:2"), SM::Reply("OK"),
              SM::Expect("AT+FDR"), SM::Reply("+FHS:00"), SM::Reply("OK")});
    auto port = PortOn(modem.SlavePath());
    TTelReceiveFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetFaxClass(fcClass2_0);
    fax.SetStationID("rx");
    fax.SetOneFax(true);
    fax.SetDestinationDir(dir_);
    Events ev;
    Watch(fax, ev);
    fax.BeginReceive();
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s)) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(ev.finish, 0);
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(ev.logs, (std::vector<int>{lfaxReceiveStart, lfaxReceiveOk}));
    ASSERT_EQ(ev.files.size(), 1u);
    EXPECT_EQ(ev.files[0], dir_ + "/FAX0001.FXI");
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(ev.files[0], h), 0);
    EXPECT_EQ(h.PageCount, 2);
    EXPECT_EQ(h.StationIDText(), "CALLER 7");
    for (uint32_t p = 1; p <= 2; ++p) {
        test::Raster got, want;
        ASSERT_EQ(test::ReadPage(ev.files[0], p, got), 0);
        ASSERT_EQ(test::ReadPage(src, p, want), 0);
        EXPECT_EQ(got, want) << "page " << p;
        FaxPageHeader ph;
        ASSERT_EQ(ReadFaxPageHeader(ev.files[0], p, ph), 0);
        EXPECT_EQ(ph.HighRes(), p == 1);
    }
    EXPECT_EQ(fax.SessionHangupCode(), 0);
}

// The names of the files in a folder, sorted.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fax that comes while the disk is full cannot be stored: the call is not
// confirmed (the line is hung up), no empty fax file is left behind, and the
// component keeps why, for the window to say.
TEST_F(Class2Sessions, AFaxThatTheFullDiskCannotTakeLeavesNoFile)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    // A small file system filled to the last byte.
    const std::string full = dir_ + "/full";
    test::SmallFileSystem small;
    ASSERT_NO_FATAL_FAILURE(small.Mount(full, 64 * 1024));
    ASSERT_NO_FATAL_FAILURE(test::SmallFileSystem::FillUp(full + "/filler"));
    ASSERT_EQ(FilesIn(full), std::vector<std::string>{"filler"});
    std::string src = Pages("full", {false});
    SM modem({SM::Expect(kInit), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
              SM::Expect("AT+FCR=1"), SM::Reply("OK"),
              SM::Expect("AT+FLI=\"rx\""), SM::Reply("OK"),
              SM::Expect("AT+FAA=0"), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
              SM::Expect("AT+FCC=1,*"), SM::Reply("OK"),
              SM::Expect("AT+FLO=2"), SM::Reply("OK"),
              SM::Expect("AT+FNR=1,1,1,0"), SM::Reply("OK"),
              SM::Reply("RING"),
              SM::Expect("ATA"), SM::Reply("+FCO"), SM::Reply("+FTI:\"CALLER 9\""),
              SM::Reply("+FCS:0,5,0,2,0,0,0,0"), SM::Reply("OK"),
              SM::Expect("+++"), SM::Expect("ATH"), SM::Reply("OK"), SM::HangUp()});
    auto port = PortOn(modem.SlavePath());
    TTelReceiveFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetFaxClass(fcClass2_0);
    fax.SetStationID("rx");
    fax.SetOneFax(true);
    fax.SetDestinationDir(full);
    Events ev;
    Watch(fax, ev);
    fax.BeginReceive();
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s))
        << ::testing::PrintToString(modem.Faults()) << ::testing::PrintToString(modem.Commands());
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    EXPECT_NE(std::find(ev.errors.begin(), ev.errors.end(), kErrDiskFull), ev.errors.end())
        << ::testing::PrintToString(ev.errors);
    EXPECT_NE(std::find(ev.logs.begin(), ev.logs.end(), lfaxReceiveFail), ev.logs.end())
        << ::testing::PrintToString(ev.logs);
    EXPECT_EQ(std::find(ev.logs.begin(), ev.logs.end(), lfaxReceiveOk), ev.logs.end());
    EXPECT_EQ(FilesIn(full), std::vector<std::string>{"filler"});
    EXPECT_EQ(fax.NotStoredError(), kErrDiskFull);
}

TEST_F(Class2Sessions, Class2ReceiveANewDocumentMakesANewFileAndABadPageIsDropped)
{
    std::string src = Pages("src2", {false, false});
    std::string p1 = PageData(src, 1), p2 = PageData(src, 2);
    SM modem({SM::Expect(kInit), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
              SM::Expect("AT+FCR=1"), SM::Reply("OK"),
              SM::Expect("AT+FLID=*"), SM::Reply("OK"),
              SM::Expect("AT+FAA=0"), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
              SM::Expect("AT+FDCC=1,*"), SM::Reply("OK"),
              SM::Reply("RING"),
              SM::Expect("ATA"), SM::Reply("+FCON"), SM::Reply("+FTSI:\"TWO DOCS\""),
              SM::Reply("+FDCS:0,3,0,2,0,0,0,0"), SM::Reply("OK"),
              // A page that came badly, then the same page again, then a new document.
              SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(Stuffed(p2, true)),
              SM::Reply("+FPTS:2"), SM::Reply("+FET:0"), SM::Reply("OK"),
              SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(Stuffed(p1, true)),
              SM::Reply("+FPTS:1"), SM::Reply("+FET:1"), SM::Reply("OK"),
              SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(Stuffed(p2, true)),
              SM::Reply("+FPTS:1"), SM::Reply("+FET:2"), SM::Reply("OK"),
              SM::Expect("AT+FDR"), SM::Reply("+FHNG:0"), SM::Reply("OK")});
    auto port = PortOn(modem.SlavePath());
    TTelReceiveFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetFaxClass(fcClass2);
    fax.SetOneFax(true);
    fax.SetDestinationDir(dir_);
    Events ev;
    Watch(fax, ev);
    fax.BeginReceive();
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s)) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(ev.finish, 0);
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(ev.logs, (std::vector<int>{lfaxReceiveStart, lfaxReceiveOk, lfaxReceiveStart, lfaxReceiveOk}));
    ASSERT_EQ(ev.files.size(), 2u);
    EXPECT_EQ(ev.files[0], dir_ + "/FAX0001.FXI");
    EXPECT_EQ(ev.files[1], dir_ + "/FAX0002.FXI");
    const std::pair<std::string, uint32_t> expect[] = {{ev.files[0], 1}, {ev.files[1], 2}};
    for (const auto& [file, srcPage] : expect) {
        FaxFileHeader h;
        ASSERT_EQ(ReadFaxFileHeader(file, h), 0);
        EXPECT_EQ(h.PageCount, 1) << file;
        test::Raster got, want;
        ASSERT_EQ(test::ReadPage(file, 1, got), 0);
        ASSERT_EQ(test::ReadPage(src, srcPage, want), 0);
        EXPECT_EQ(got, want) << file;  // bits come reversed from a Class 2 modem
    }
}

// A receive that stays armed answers call after call. A hang-up report from
// the modem (+FHNG / +FHS) belongs to the call it ended: the next call starts
// without it. The first call here ends with the modem's report of a code,
// before any page; the second call either is cut after a page by an ERROR
// with no report, or ends well with no report at all. The second call's
// hang-up code (at its error, at the session's finish and after it) is 0;
// the fax of the call cut says in its header that the call ended (not that
// the far machine hung up), that of the call ended well that it is whole.
TEST_F(Class2Sessions, AHangUpReportIsNotTheNextCallsOwn)
{
    const std::string src = Pages("src", {false});
    const std::string page = PageData(src, 1);
    struct Case {
        const char* name;
        bool cut;  // cut after its page by ERROR; else it ends well
    };
    const Case cases[] = {{"the next call cut after its page", true},
                          {"the next call ending well without a report", false}};
    for (const bool class20 : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(class20 ? "Class 2.0: " : "Class 2: ") + c.name);
            const std::string dir = dir_ + "/" + (class20 ? "20_" : "2_") + (c.cut ? "cut" : "well");
            std::filesystem::create_directories(dir);
            const std::vector<SM::Step> setUp =
                class20 ? std::vector<SM::Step>{SM::Expect(kInit), SM::Reply("OK"), SM::Expect("AT+FCLASS=2.0"),
                                                SM::Reply("OK"), SM::Expect("AT+FCR=1"), SM::Reply("OK"),
                                                SM::Expect("AT+FLI=*"), SM::Reply("OK"), SM::Expect("AT+FAA=0"),
                                                SM::Reply("OK"), SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
                                                SM::Expect("AT+FCC=1,*"), SM::Reply("OK"), SM::Expect("AT+FLO=2"),
                                                SM::Reply("OK"), SM::Expect("AT+FNR=1,1,1,0"), SM::Reply("OK")}
                        : std::vector<SM::Step>{SM::Expect(kInit), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"),
                                                SM::Reply("OK"), SM::Expect("AT+FCR=1"), SM::Reply("OK"),
                                                SM::Expect("AT+FLID=*"), SM::Reply("OK"), SM::Expect("AT+FAA=0"),
                                                SM::Reply("OK"), SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                                                SM::Expect("AT+FDCC=1,*"), SM::Reply("OK")};
            // Answering set up again after a call that stored nothing.
            const std::vector<SM::Step> rearm =
                class20 ? std::vector<SM::Step>{SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
                                                SM::Expect("AT+FCC=1,*"), SM::Reply("OK"),
                                                SM::Expect("AT+FLO=2"), SM::Reply("OK"),
                                                SM::Expect("AT+FNR=1,1,1,0"), SM::Reply("OK")}
                        : std::vector<SM::Step>{SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                                                SM::Expect("AT+FDCC=1,*"), SM::Reply("OK")};
            auto answered = [class20](const std::string& caller) {
                return std::vector<SM::Step>{SM::Reply("RING"),
                                             SM::Expect("ATA"),
                                             SM::Reply(class20 ? "+FCO" : "+FCON"),
                                             SM::Reply((class20 ? "+FTI:\"" : "+FTSI:\"") + caller + "\""),
                                             SM::Reply(class20 ? "+FCS:0,3,0,2,0,0,0,0" : "+FDCS:0,3,0,2,0,0,0,0"),
                                             SM::Reply("OK"),
                                             SM::Expect("AT+FDR")};
            };
            const std::vector<SM::Step> hangUp = {SM::SkipTo("ATH"), SM::Reply("OK")};
            std::vector<SM::Step> script = setUp;
            auto add = [&script](const std::vector<SM::Step>& steps) {
                script.insert(script.end(), steps.begin(), steps.end());
            };
            // The first call: the caller gone before its page, the modem's report saying why.
            add(answered("FIRST"));
            add({SM::Reply(class20 ? "+FHS:40" : "+FHNG:40")});
            add(hangUp);
            add(rearm);
            // The second call: a page taken, then its end with no hang-up report.
            add(answered("SECOND"));
            add({SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(Stuffed(page, !class20)),
                 SM::Reply(class20 ? "+FPS:1,0,0,0,0" : "+FPTS:1")});
            if (c.cut) {
                add({SM::Reply("+FET:0"), SM::Reply("OK"), SM::Expect("AT+FDR"), SM::Reply("ERROR")});
                add(hangUp);
            } else
                add({SM::Reply("+FET:2"), SM::Reply("OK"), SM::Expect("AT+FDR"), SM::Reply("OK")});
            SM modem(script);
            auto port = PortOn(modem.SlavePath());
            TTelReceiveFax fax;
            fax.SetComPort(port.get());
            port->SetOpen(true);
            fax.SetFaxClass(class20 ? fcClass2_0 : fcClass2);
            fax.SetOneFax(true);
            fax.SetDestinationDir(dir);
            Events ev;
            Watch(fax, ev);
            // Each error and the finish with the hang-up code they tell.
            std::vector<std::pair<int32_t, int>> errors;
            int finishHangup = -1;
            fax.OnFaxError = [&](TTelCustomAbstractFax* f, int32_t code) {
                ev.errors.push_back(code);
                errors.emplace_back(code, f->SessionHangupCode());
            };
            fax.OnFaxFinish = [&](TTelCustomAbstractFax* f, int32_t code) {
                finishHangup = f->SessionHangupCode();
                ev.finish = code;
                ev.finished = true;
            };
            fax.BeginReceive();
            ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s))
                << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
            EXPECT_TRUE(modem.WaitDone(10s)) << ::testing::PrintToString(modem.Commands());
            EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
            // The first call's report was heard, as its own.
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors.front(), std::make_pair(kErrFaxSessionError, 40));
            const std::vector<std::pair<int32_t, int>> expected =
                c.cut ? std::vector<std::pair<int32_t, int>>{{kErrFaxSessionError, 40}, {kErrFaxBadModemResult, 0}}
                      : std::vector<std::pair<int32_t, int>>{{kErrFaxSessionError, 40}};
            EXPECT_EQ(errors, expected);
            EXPECT_EQ(ev.finish, c.cut ? kErrFaxBadModemResult : 0);
            // The first call's log tells of its fax begun and failed (no page of it kept).
            EXPECT_EQ(ev.logs, (std::vector<int>{lfaxReceiveStart, lfaxReceiveFail, lfaxReceiveStart,
                                                 c.cut ? lfaxReceiveFail : lfaxReceiveOk}));
            EXPECT_EQ(finishHangup, 0);
            EXPECT_EQ(fax.SessionHangupCode(), 0);
            // The second call's fax, and why it came in part.
            ASSERT_EQ(ev.files.size(), 2u);
            EXPECT_EQ(FilesIn(dir), std::vector<std::string>{std::filesystem::path(ev.files.back()).filename()});
            FaxFileHeader h;
            ASSERT_EQ(ReadFaxFileHeader(ev.files.back(), h), 0);
            EXPECT_EQ(h.PageCount, 1);
            EXPECT_EQ(h.StationIDText(), "SECOND");
            EXPECT_EQ(int(h.InPart()), int(c.cut ? TFaxInPart::CallEnded : TFaxInPart::Whole));
            port->SetOpen(false);
        }
    }
}

// Class 1 on the scripted modem: the remote answers RTN to the first page.
// The same page goes again after a new training one rate lower (not the
// page after it), only confirmed pages count, and image data after MCF uses
// short training.
TEST_F(Class2Sessions, Class1RejectedPageIsSentAgainAfterRetraining)
{
    std::string file = Pages("rtn", {false, false});
    TFaxModemSet all;
    all.V27ter = all.V29 = all.V17 = true;
    TFaxDisBytes dis = BuildDis(all, 14400);
    std::string csi = std::string("\xFF\x03\x40", 3) + std::string(20, ' ');
    std::string disFrame = std::string("\xFF\x13\x80", 3) + std::string(reinterpret_cast<const char*>(dis.b), 4);
    auto sendFrames = &test::DteFrames;
    auto dataPhase = &test::DataPhase;
    auto answer = &test::FarFrame;
    std::vector<SM::Step> script = {SM::Expect(kInit), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("AT+FTM=?"), SM::Reply("24,48,72,73,74,96,97,98,121,122,145,146"),
                                    SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("ATDT77"), SM::Reply("CONNECT"), SM::Frame(csi.substr(0, 3) + csi.substr(3)),
                                    SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(disFrame)};
    auto add = [&](const std::vector<SM::Step>& v) { script.insert(script.end(), v.begin(), v.end()); };
    add(sendFrames(2));         // TSI, DCS at 14400
    add(dataPhase("145"));      // training check
    add(answer(0x84));          // CFR
    add(dataPhase("146"));      // page 1
    add(sendFrames(1));         // MPS
    add(answer(0x4C));          // RTN
    add(sendFrames(1));         // DCS at 12000
    add(dataPhase("121"));
    add(answer(0x84));
    add(dataPhase("122"));      // page 1 again
    add(sendFrames(1));         // MPS
    add(answer(0x8C));          // MCF
    add(dataPhase("122"));      // page 2, short training
    add(sendFrames(1));         // EOP
    add(answer(0x8C));
    add(sendFrames(1));         // DCN
    script.push_back(SM::Expect("ATH"));
    script.push_back(SM::Reply("OK"));
    SM modem(script);
    auto port = PortOn(modem.SlavePath());
    TTelSendFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetFaxClass(fcClass1);
    fax.SetDesiredBPS(14400);
    fax.SetPhoneNumber("77");
    fax.SetFaxFile(file);
    Events ev;
    Watch(fax, ev);
    fax.BeginTransmit();
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s))
        << ::testing::PrintToString(modem.Faults()) << ::testing::PrintToString(modem.Commands());
    EXPECT_EQ(ev.finish, 0);
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(ev.logs, (std::vector<int>{lfaxTransmitStart, lfaxTransmitOk}));
    EXPECT_EQ(fax.PagesConfirmed(), 2);
    EXPECT_EQ(fax.PagesSent(), 3);
    // Data: TSI, DCS, TCF, page, MPS, DCS, TCF, page, MPS, page, EOP, DCN.
    auto data = modem.ReceivedData();
    ASSERT_EQ(data.size(), 12u);
    auto ink = [](std::string d) {
        d.erase(std::remove(d.begin(), d.end(), '\0'), d.end());
        return d;
    };
    EXPECT_EQ(ink(data[3]), ink(data[7]));  // the rejected page, sent again
    EXPECT_NE(ink(data[7]), ink(data[9]));
    EXPECT_EQ(uint8_t(data[4][2]), 0x4F);    // MPS
    EXPECT_EQ(uint8_t(data[10][2]), 0x2F);   // EOP
    EXPECT_EQ(uint8_t(data[11][2]), 0xFB);   // DCN
    TFaxFrameCaps dcs = DecodeDcs(reinterpret_cast<const uint8_t*>(data[5].data()) + 3, data[5].size() - 3);
    EXPECT_EQ(dcs.Modulation.Index, kMod12000);
}

TEST_F(Class2Sessions, ReceiverOnALineThatGoesDeadEndsTheSession)
{
    SM modem({SM::Expect(kInit), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
              SM::Expect("AT+FCR=1"), SM::Reply("OK"),
              SM::Expect("AT+FLI=*"), SM::Reply("OK"),
              SM::Expect("AT+FAA=0"), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
              SM::Expect("AT+FCC=*"), SM::Reply("OK"),
              SM::Expect("AT+FLO=2"), SM::Reply("OK"),
              SM::Expect("AT+FNR=1,1,1,0"), SM::Reply("OK"),
              SM::Pause(500), SM::HangUp()});
    auto port = PortOn(modem.SlavePath());
    TTelReceiveFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetFaxClass(fcClass2_0);
    fax.SetDestinationDir(dir_);
    Events ev;
    Watch(fax, ev);
    fax.BeginReceive();
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s));
    EXPECT_EQ(ev.finish, kErrAbortNoCarrier);
    EXPECT_FALSE(fax.InSession());
}

TEST_F(Class2Sessions, Class1FaxConfirmedBeforeTheLineDiesIsSent)
{
    // The far end confirms the only page (MCF), takes the DCN, and the line
    // drops right after the hang-up command: the fax went through.
    std::string file = Pages("mcf", {false});
    TFaxModemSet all;
    all.V27ter = all.V29 = all.V17 = true;
    TFaxDisBytes dis = BuildDis(all, 14400);
    std::string csi = std::string("\xFF\x03\x40", 3) + std::string(20, ' ');
    std::string disFrame = std::string("\xFF\x13\x80", 3) + std::string(reinterpret_cast<const char*>(dis.b), 4);
    auto sendFrames = &test::DteFrames;
    auto dataPhase = &test::DataPhase;
    auto answer = &test::FarFrame;
    std::vector<SM::Step> script = {SM::Expect(kInit), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("AT+FTM=?"), SM::Reply("24,48,72,73,74,96,97,98,121,122,145,146"),
                                    SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("ATDT78"), SM::Reply("CONNECT"), SM::Frame(csi),
                                    SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(disFrame)};
    auto add = [&](const std::vector<SM::Step>& v) { script.insert(script.end(), v.begin(), v.end()); };
    add(sendFrames(2));     // TSI, DCS
    add(dataPhase("145"));  // training check
    add(answer(0x84));      // CFR
    add(dataPhase("146"));  // the page
    add(sendFrames(1));     // EOP
    add(answer(0x8C));      // MCF
    add(sendFrames(1));     // DCN
    script.push_back(SM::Expect("ATH"));
    script.push_back(SM::HangUp());
    SM modem(script);
    auto port = PortOn(modem.SlavePath());
    TTelSendFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetFaxClass(fcClass1);
    fax.SetDesiredBPS(14400);
    fax.SetPhoneNumber("78");
    fax.SetFaxFile(file);
    Events ev;
    Watch(fax, ev);
    fax.BeginTransmit();
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s))
        << ::testing::PrintToString(modem.Faults()) << ::testing::PrintToString(modem.Commands());
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(ev.finish, 0) << ::testing::PrintToString(ev.errors);
    EXPECT_EQ(ev.logs, (std::vector<int>{lfaxTransmitStart, lfaxTransmitOk}));
    EXPECT_EQ(fax.PagesConfirmed(), 1);
}

TEST_F(Class2Sessions, AStalledWindowNeverCostsACallersFax)
{
    // The window's thread is busy from the answer on: the call is still taken
    // and the fax stored, with and without handlers of the component's own.
    std::string src = Pages("stall", {false});
    std::string p1 = PageData(src, 1);
    for (bool handlers : {false, true}) {
        SCOPED_TRACE(handlers ? "with handlers" : "without handlers");
        std::string dest = dir_ + (handlers ? "/with" : "/without");
        std::filesystem::create_directories(dest);
        SM modem({SM::Expect(kInit), SM::Reply("OK"),
                  SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
                  SM::Expect("AT+FCR=1"), SM::Reply("OK"),
                  SM::Expect("AT+FLI=\"rx\""), SM::Reply("OK"),
                  SM::Expect("AT+FAA=0"), SM::Reply("OK"),
                  SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
                  SM::Expect("AT+FCC=1,*"), SM::Reply("OK"),
                  SM::Expect("AT+FLO=2"), SM::Reply("OK"),
                  SM::Expect("AT+FNR=1,1,1,0"), SM::Reply("OK"),
                  SM::Reply("RING"),
                  SM::Expect("ATA"), SM::Pause(300), SM::Reply("+FCO"), SM::Reply("+FTI:\"CALLER 7\""),
                  SM::Reply("+FCS:0,5,0,2,0,0,0,0"), SM::Reply("OK"),
                  SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12),
                  SM::Pause(3000),  // the page ends once the window is back
                  SM::Raw(Stuffed(p1, false)),
                  SM::Reply("+FPS:1,0,0,0,0"), SM::Reply("+FET:2"), SM::Reply("OK"),
                  SM::Expect("AT+FDR"), SM::Reply("+FHS:00"), SM::Reply("OK")});
        auto port = PortOn(modem.SlavePath());
        TTelReceiveFax fax;
        fax.SetComPort(port.get());
        port->SetOpen(true);
        fax.SetFaxClass(fcClass2_0);
        fax.SetStationID("rx");
        fax.SetOneFax(true);
        fax.SetDestinationDir(dest);
        Events ev;
        Watch(fax, ev);
        if (handlers) {
            fax.OnFaxAccept = [](TTelCustomAbstractFax*, bool& accept) { accept = true; };
            fax.OnFaxName = [&](TTelCustomAbstractFax*, std::string& name) { name = dest + "/mine.fxi"; };
        }
        fax.BeginReceive();
        ASSERT_TRUE(RunUntil(
            [&] {
                auto c = modem.Commands();
                return std::find(c.begin(), c.end(), "ATA") != c.end();
            },
            60s));
        std::this_thread::sleep_for(std::chrono::milliseconds(4000));  // no events run
        ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s)) << ::testing::PrintToString(modem.Faults());
        EXPECT_EQ(ev.finish, 0) << ::testing::PrintToString(ev.errors);
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        // (Log notifications during the stall are not waited for.)
        ASSERT_FALSE(ev.logs.empty());
        EXPECT_EQ(ev.logs.back(), lfaxReceiveOk);
        ASSERT_EQ(ev.files.size(), 1u);
        EXPECT_EQ(std::filesystem::path(ev.files[0]).parent_path(), std::filesystem::path(dest));
        FaxFileHeader h;
        ASSERT_EQ(ReadFaxFileHeader(ev.files[0], h), 0);
        EXPECT_EQ(h.PageCount, 1);
    }
}

TEST_F(Class2Sessions, ANextFileQuestionLeftUnansweredEndsTheSendWithAnError)
{
    // The entries come from a handler on a window that is busy past the
    // question's deadline: no modem is dialled and the finish is no success.
    std::string file = Pages("next", {false});
    SM modem({SM::Expect(kInit), SM::Reply("OK")});
    auto port = PortOn(modem.SlavePath());
    TTelSendFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetFaxClass(fcClass2);
    int asked = 0;
    fax.OnFaxNext = [&](TTelCustomAbstractFax*, std::string& phone, std::string& f, std::string&) {
        if (++asked == 1) {
            phone = "1";
            f = file;
        }
    };
    Events ev;
    Watch(fax, ev);
    fax.BeginTransmit();
    // The modem's set-up runs off this thread; once it is over the window
    // is busy before the question comes.
    ASSERT_TRUE(RunUntil([&] { return !fax.SessionSetUpRunning(); }, 60s));
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // no events run
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s));
    EXPECT_EQ(ev.finish, kErrFatalTimeout);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(ev.logs.empty());
}

// A modem that says nothing to its set-up: the session is under way as soon as
// it is begun (in session, starting) while its set-up waits for the modem
// elsewhere; a cancel then ends it with the cancel's result (no error, not a
// failed set-up), and a component freed then lets its set-up go; either way
// nothing more goes to the modem.
TEST_F(Class2Sessions, ASessionStartingOnASilentModemIsCancelledOrFreedAtOnce)
{
    enum class Then { Cancel, Free };
    struct Case {
        bool sending;
        Then then;
    };
    const std::string file = Pages("silent", {false});
    for (const Case& c : {Case{true, Then::Cancel}, Case{false, Then::Cancel}, Case{true, Then::Free},
                          Case{false, Then::Free}}) {
        SCOPED_TRACE(std::string(c.sending ? "a send" : "a receive") + (c.then == Then::Cancel ? ", cancelled" : ", freed"));
        SM modem({SM::Silent()});
        auto port = PortOn(modem.SlavePath());
        std::unique_ptr<TTelCustomAbstractFax> fax;
        if (c.sending) {
            auto send = std::make_unique<TTelSendFax>();
            send->SetPhoneNumber("5550100");
            send->SetFaxFile(file);
            fax = std::move(send);
        } else {
            auto receive = std::make_unique<TTelReceiveFax>();
            receive->SetDestinationDir(dir_);
            fax = std::move(receive);
        }
        fax->SetComPort(port.get());
        port->SetOpen(true);
        fax->SetFaxClass(fcClass2);
        Events ev;
        Watch(*fax, ev);
        if (c.sending)
            static_cast<TTelSendFax&>(*fax).BeginTransmit();
        else
            static_cast<TTelReceiveFax&>(*fax).BeginReceive();
        EXPECT_TRUE(fax->InSession());
        EXPECT_FALSE(ev.finished);
        ASSERT_TRUE(RunUntil([&] { return modem.Commands().size() == 1; }, 60s));
        EXPECT_EQ(modem.Commands().front(), kInit);
        EXPECT_TRUE(fax->InSession());
        if (c.then == Then::Cancel) {
            fax->CancelFax();
            ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s));
            EXPECT_EQ(ev.finish, kErrCancelRequested);
            EXPECT_TRUE(ev.errors.empty()) << ::testing::PrintToString(ev.errors);
            EXPECT_FALSE(fax->InSession());
            EXPECT_FALSE(fax->FaxHandle()->Modem->SetUpFailed);
        } else {
            fax.reset();
            RunUntil([] { return false; }, 1s);
            EXPECT_FALSE(ev.finished);
        }
        EXPECT_EQ(modem.Commands().size(), 1u) << ::testing::PrintToString(modem.Commands());
        fax.reset();
        port.reset();
    }
}

// The modem's device, whose writes fail once a command line has gone out (as a
// device unplugged in the middle of a page fails them), without the hang-up
// that EIO would report.
class FailingWrites final : public ISerialDevice {
public:
    explicit FailingWrites(std::string after) : after_(std::move(after)) {}
    int32_t Open(const std::string& name) override { return dev_.Open(name); }
    void Close() override { dev_.Close(); }
    bool IsOpen() const override { return dev_.IsOpen(); }
    int32_t Read(uint8_t* buffer, size_t count) override { return dev_.Read(buffer, count); }
    int32_t Write(const uint8_t* buffer, size_t count) override
    {
        if (failing_)
            return kGenFailure;
        const int32_t n = dev_.Write(buffer, count);
        if (n > 0) {
            written_.append(reinterpret_cast<const char*>(buffer), size_t(n));
            failing_ = written_.find(after_) != std::string::npos;
        }
        return n;
    }
    int32_t GetState(TDeviceState& state) override { return dev_.GetState(state); }
    int32_t SetState(const TDeviceState& state) override { return dev_.SetState(state); }
    int32_t Escape(int function) override { return dev_.Escape(function); }
    uint8_t ModemBits() override { return dev_.ModemBits(); }
    uint32_t TakeLineErrors() override { return dev_.TakeLineErrors(); }
    int32_t Purge(bool input, bool output) override { return dev_.Purge(input, output); }
    int32_t OutputQueued() override { return dev_.OutputQueued(); }
    int PollHandle() const override { return dev_.PollHandle(); }
    bool HungUp() const override { return dev_.HungUp(); }

private:
    static constexpr int32_t kGenFailure = -31;  // "a device attached to the system is not functioning"
    PosixSerialDevice dev_;
    std::string after_;
    std::string written_;
    std::atomic<bool> failing_{false};
};

TEST_F(Class2Sessions, Class2SendOnALineThatRefusesPageDataEndsWithTheLineError)
{
    std::string file = Pages("refused", {false});
    SM modem({SM::Expect(kInit), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
              SM::Expect("AT+FLID=\"\""), SM::Reply("OK"),
              SM::Expect("AT+FDIS=0,*"), SM::Reply("OK"),
              SM::Expect("ATDT42"), SM::Reply("+FCON"), SM::Reply("+FDCS:0,3,0,2,0,0,0,0"), SM::Reply("OK"),
              SM::Expect("AT+FDT"), SM::Reply("CONNECT"), SM::Raw("\x11"), SM::ReceiveData(), SM::Reply("OK")});
    auto port = PortOn(modem.SlavePath());
    port->SetDeviceFactory([] { return std::make_unique<FailingWrites>("AT+FDT\r"); });
    TTelSendFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetFaxClass(fcClass2);
    fax.SetPhoneNumber("42");
    fax.SetFaxFile(file);
    Events ev;
    Watch(fax, ev);
    fax.BeginTransmit();
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s))
        << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(ev.errors);
    // The page never reached the modem: the send fails with the line's error
    // instead of waiting for an answer to bytes that were dropped.
    EXPECT_EQ(ev.finish, kErrPutBlockFail);
    ASSERT_FALSE(ev.errors.empty());
    EXPECT_EQ(ev.errors.front(), kErrPutBlockFail);
    EXPECT_EQ(ev.logs, (std::vector<int>{lfaxTransmitStart, lfaxTransmitFail}));
    EXPECT_EQ(fax.PagesConfirmed(), 0);
}


TEST_F(Class2Sessions, AComponentFreedWhileItsCallWaitsForTheWindowLeavesThePortSound)
{
    // The receive component goes (its owner closes) while the dispatch thread
    // waits for the window to accept a call: the round that waits must not
    // come back into the freed component, and the port closes as usual.
    SM modem({SM::Expect(kInit), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
              SM::Expect("AT+FCR=1"), SM::Reply("OK"),
              SM::Expect("AT+FLI=\"rx\""), SM::Reply("OK"),
              SM::Expect("AT+FAA=0"), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
              SM::Expect("AT+FCC=1,*"), SM::Reply("OK"),
              SM::Expect("AT+FLO=2"), SM::Reply("OK"),
              SM::Expect("AT+FNR=1,1,1,0"), SM::Reply("OK"),
              SM::Reply("RING"),
              SM::Expect("ATA"), SM::Pause(300), SM::Reply("+FCO"), SM::Reply("+FTI:\"CALLER 7\"")});
    auto port = PortOn(modem.SlavePath());
    auto fax = std::make_unique<TTelReceiveFax>();
    fax->SetComPort(port.get());
    port->SetOpen(true);
    fax->SetFaxClass(fcClass2_0);
    fax->SetStationID("rx");
    fax->SetOneFax(true);
    fax->SetDestinationDir(dir_);
    bool asked = false;
    fax->OnFaxAccept = [&](TTelCustomAbstractFax*, bool& accept) {
        asked = true;
        accept = true;
    };
    fax->BeginReceive();
    ASSERT_TRUE(RunUntil(
        [&] {
            auto c = modem.Commands();
            return std::find(c.begin(), c.end(), "ATA") != c.end();
        },
        60s));
    // No events run from here: the caller's id arrives and the question waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    fax.reset();
    // The question's wait runs out on the dispatch thread, which goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(port->Open());
    port->SetOpen(false);
    EXPECT_FALSE(port->Open());
}


// A receiving modem that reports the caller's identity or the session's
// parameters again and again, never its OK or the page's CONNECT, must not
// keep the call for ever: each of these waits ends within T1 of its start
// however often the modem speaks, with the error of the wait's own time-out.
// A page that came before is kept, and so is one whose status the modem
// repeats instead of its OK. All the calls at once, each on its own
// modem, so that the limit is waited for once.
TEST_F(Class2Sessions, ARepeatingReceivingModemEndsTheCallWithinT1)
{
    std::string src = Pages("srcT1", {false});
    const std::string page = Stuffed(PageData(src, 1), false);
    using Steps = std::vector<SM::Step>;
    auto join = [](std::initializer_list<Steps> parts) {
        Steps all;
        for (const Steps& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // The line again and again, each a second apart: far longer than the
    // call's limit and than the test waits.
    auto repeated = [](const std::string& line) {
        Steps all;
        for (int i = 0; i < 200; ++i) {
            all.push_back(SM::Pause(1000));
            all.push_back(SM::Reply(line));
        }
        return all;
    };
    const Steps class2SetUp = {SM::Expect(kInit), SM::Reply("OK"),
                               SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                               SM::Expect("AT+FCR=1"), SM::Reply("OK"),
                               SM::Expect("AT+FLID=*"), SM::Reply("OK"),
                               SM::Expect("AT+FAA=0"), SM::Reply("OK"),
                               SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                               SM::Expect("AT+FDCC=1,*"), SM::Reply("OK"),
                               SM::Reply("RING"), SM::Expect("ATA")};
    const Steps class20SetUp = {SM::Expect(kInit), SM::Reply("OK"),
                                SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
                                SM::Expect("AT+FCR=1"), SM::Reply("OK"),
                                SM::Expect("AT+FLI=*"), SM::Reply("OK"),
                                SM::Expect("AT+FAA=0"), SM::Reply("OK"),
                                SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
                                SM::Expect("AT+FCC=1,*"), SM::Reply("OK"),
                                SM::Expect("AT+FLO=2"), SM::Reply("OK"),
                                SM::Expect("AT+FNR=1,1,1,0"), SM::Reply("OK"),
                                SM::Reply("RING"), SM::Expect("ATA")};
    struct Case {
        const char* name;
        TFaxClass cls;
        Steps script;
        int fdr;          // the receiver's AT+FDR commands: the waits it got past
        int storedPages;  // pages kept of the call
    };
    const Case cases[] = {
        {"Class 2, the caller's identity", fcClass2,
         join({class2SetUp, {SM::Reply("+FCON"), SM::Reply("+FTSI:\"AGAIN\"")}, repeated("+FTSI:\"AGAIN\"")}), 0, 0},
        {"Class 2.0, the session's parameters before the OK", fcClass2_0,
         join({class20SetUp, {SM::Reply("+FCO"), SM::Reply("+FTI:\"AGAIN\"")}, repeated("+FCS:0,3,0,2,0,0,0,0")}), 0,
         0},
        {"Class 2, the session's parameters after AT+FDR", fcClass2,
         join({class2SetUp,
               {SM::Reply("+FCON"), SM::Reply("+FTSI:\"AGAIN\""), SM::Reply("+FDCS:0,3,0,2,0,0,0,0"), SM::Reply("OK"),
                SM::Expect("AT+FDR")},
               repeated("+FDCS:0,3,0,2,0,0,0,0")}),
         1, 0},
        {"Class 2.0, the session's parameters after a page", fcClass2_0,
         join({class20SetUp,
               {SM::Reply("+FCO"), SM::Reply("+FTI:\"AGAIN\""), SM::Reply("+FCS:0,3,0,2,0,0,0,0"), SM::Reply("OK"),
                SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(page),
                SM::Reply("+FPS:1,0,0,0,0"), SM::Reply("+FET:0"), SM::Reply("OK"), SM::Expect("AT+FDR")},
               repeated("+FCS:0,3,0,2,0,0,0,0")}),
         2, 1},
        // The page's status is no report of the caller: it never held the
        // wait for the modem's OK after a page open.
        {"Class 2, the page's status", fcClass2,
         join({class2SetUp,
               {SM::Reply("+FCON"), SM::Reply("+FTSI:\"AGAIN\""), SM::Reply("+FDCS:0,3,0,2,0,0,0,0"), SM::Reply("OK"),
                SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(Stuffed(PageData(src, 1), true))},
               repeated("+FPTS:1")}),
         1, 1},
    };
    struct Call {
        std::unique_ptr<SM> modem;
        std::unique_ptr<TTelComPort> port;
        std::unique_ptr<TTelReceiveFax> fax;
        std::string dir;
        Events ev;
    };
    std::vector<std::unique_ptr<Call>> calls;
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto call = std::make_unique<Call>();
        call->dir = dir_ + "/" + std::to_string(i);
        std::filesystem::create_directories(call->dir);
        call->modem = std::make_unique<SM>(cases[i].script);
        call->port = PortOn(call->modem->SlavePath());
        call->fax = std::make_unique<TTelReceiveFax>();
        call->fax->SetComPort(call->port.get());
        call->port->SetOpen(true);
        call->fax->SetFaxClass(cases[i].cls);
        call->fax->SetOneFax(true);
        call->fax->SetExitOnError(true);
        call->fax->SetDestinationDir(call->dir);
        Watch(*call->fax, call->ev);
        call->fax->BeginReceive();
        calls.push_back(std::move(call));
    }
    const bool allEnded =
        RunUntil([&] { return std::all_of(calls.begin(), calls.end(), [](const auto& c) { return c->ev.finished; }); },
                 100s);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Call& call = *calls[i];
        SCOPED_TRACE(c.name);
        if (!call.ev.finished) {
            ADD_FAILURE() << "the call never ended; the receiver sent "
                          << ::testing::PrintToString(call.modem->Commands());
            continue;
        }
        ASSERT_FALSE(call.ev.errors.empty());
        EXPECT_EQ(call.ev.errors.front(), kErrFatalTimeout) << ::testing::PrintToString(call.ev.errors);
        EXPECT_EQ(call.ev.finish, kErrFatalTimeout);
        // The receiver gave up while the modem still had its lines to send,
        // and took none of them for the call going on.
        EXPECT_FALSE(call.modem->Done());
        EXPECT_TRUE(call.modem->Faults().empty()) << ::testing::PrintToString(call.modem->Faults());
        const auto commands = call.modem->Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+FDR"), c.fdr) << ::testing::PrintToString(commands);
        if (c.storedPages > 0) {
            ASSERT_EQ(call.ev.files.size(), 1u);
            FaxFileHeader h;
            ASSERT_EQ(ReadFaxFileHeader(call.ev.files.back(), h), 0);
            EXPECT_EQ(h.PageCount, c.storedPages);
        } else {
            EXPECT_TRUE(FilesIn(call.dir).empty()) << ::testing::PrintToString(FilesIn(call.dir));
        }
        call.port->SetOpen(false);
    }
    EXPECT_TRUE(allEnded);
}

// Bits in the order they go on the line, packed least significant first.
std::string LineBits(const std::string& bits)
{
    std::string out((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            out[i / 8] = char(uint8_t(out[i / 8]) | (1u << (i % 8)));
    return out;
}

// A caller whose page trickles: its pieces come apart in time, under a clock
// the scripted modem's pace drives (each piece waits at a hold until the
// receiver took every byte before it, then the clock moves on and the piece
// goes). Rows at a steady rate around the page's pace, a row that waits long
// among quick ones, fill a byte every 2 s, and the modem's hang-up report
// again and again inside the data, each followed by the rest of a page that
// would end well: a page within its bounds is stored whole; one past them
// ends the call as the caller's (said by its result), what came kept.
TEST_F(Class2Sessions, ATricklingPageEndsItsCallAtItsBound)
{
    using namespace std::chrono;
    // A white row (fill, EOL, 1728 white, 0 white), and RTC.
    const std::string row = LineBits("000" "000000000001" "010011011" "00110101");
    const std::string rtc = LineBits(std::string("000000000001") + "000000000001" + "000000000001" +
                                     "000000000001" + "000000000001" + "000000000001");
    struct Piece {
        int afterMs;
        std::string bytes;
        bool report = false;  // the modem's own line, not page data
    };
    using Pieces = std::vector<Piece>;
    auto repeat = [](int n, int ms, const std::string& bytes, bool report = false) {
        return Pieces(size_t(n), Piece{ms, bytes, report});
    };
    auto join = [](std::initializer_list<Pieces> parts) {
        Pieces all;
        for (const Pieces& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::string fill(1, '\0');
    struct Case {
        const char* name;
        Pieces pieces;   // the page, its end (RTC) after them
        int32_t result;  // 0: the page stored whole, the call ended well
        uint16_t hangup;
        size_t endsAt = 0;  // the piece at whose coming the call ends
    };
    // The page's pace: 10 s, plus 5 s for each row ended and the one under
    // way; the 21st row 5.5 s apart comes 115.5 s after the first, past 115 s.
    const Case cases[] = {
        {"rows 4.5 s apart", repeat(30, 4500, row), 0, 0},
        {"rows 5.5 s apart", repeat(30, 5500, row), kErrFaxPageTooSlow, 0, 21},
        {"a row 9.9 s after quick ones", join({repeat(3, 100, row), repeat(3, 3300, fill), repeat(3, 100, row)}), 0,
         0},
        {"a row 10.2 s after quick ones", join({repeat(3, 100, row), repeat(3, 3400, fill), repeat(3, 100, row)}),
         kErrFaxPageTooSlow, 0, 5},
        {"fill, a byte every 2 s", join({repeat(3, 100, row), repeat(8, 2000, fill), repeat(3, 100, row)}),
         kErrFaxPageTooSlow, 0, 8},
        // The report is taken for page data, as data follow it; but it
        // stands for the modem's word once the page has no row for too long.
        {"the hang-up report every 0.5 s", join({repeat(3, 100, row), repeat(30, 500, "", true), repeat(3, 100, row)}),
         kErrFaxSessionError, 43, 23},
    };
    // Each call on a modem of its own, all at once.
    struct Call {
        std::string name;
        const Case* c = nullptr;
        std::vector<int64_t> taken;  // the bytes the receiver takes up to each piece (data, or a report it holds)
        std::unique_ptr<SM> modem;
        std::unique_ptr<TTelComPort> port;
        std::unique_ptr<TTelReceiveFax> fax;
        std::atomic<int64_t> seen{-1};
        std::atomic<int64_t> nowMs{0};
        std::atomic<int64_t> readMs{-1};  // the clock's time when the receiver last read it
        size_t given = 0;  // holds released
        Events ev;
    };
    std::vector<std::unique_ptr<Call>> calls;
    for (const bool class20 : {false, true}) {
        for (const Case& c : cases) {
            auto call = std::make_unique<Call>();
            call->name = std::string(class20 ? "Class 2.0: " : "Class 2: ") + c.name;
            call->c = &c;
            const std::string report = class20 ? "\r\n+FHS:43\r\n" : "\r\n+FHNG:43\r\n";
            std::vector<SM::Step> script =
                class20 ? std::vector<SM::Step>{SM::Expect(kInit), SM::Reply("OK"), SM::Expect("AT+FCLASS=2.0"),
                                                SM::Reply("OK"), SM::Expect("AT+FCR=1"), SM::Reply("OK"),
                                                SM::Expect("AT+FLI=*"), SM::Reply("OK"), SM::Expect("AT+FAA=0"),
                                                SM::Reply("OK"), SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
                                                SM::Expect("AT+FCC=1,*"), SM::Reply("OK"), SM::Expect("AT+FLO=2"),
                                                SM::Reply("OK"), SM::Expect("AT+FNR=1,1,1,0"), SM::Reply("OK"),
                                                SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCO"),
                                                SM::Reply("+FTI:\"SLOW\""), SM::Reply("+FCS:0,3,0,2,0,0,0,0"),
                                                SM::Reply("OK")}
                        : std::vector<SM::Step>{SM::Expect(kInit), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"),
                                                SM::Reply("OK"), SM::Expect("AT+FCR=1"), SM::Reply("OK"),
                                                SM::Expect("AT+FLID=*"), SM::Reply("OK"), SM::Expect("AT+FAA=0"),
                                                SM::Reply("OK"), SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                                                SM::Expect("AT+FDCC=1,*"), SM::Reply("OK"), SM::Reply("RING"),
                                                SM::Expect("ATA"), SM::Reply("+FCON"), SM::Reply("+FTSI:\"SLOW\""),
                                                SM::Reply("+FDCS:0,3,0,2,0,0,0,0"), SM::Reply("OK")};
            script.insert(script.end(), {SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12)});
            // Class 2 modems hand each byte over bit-reversed.
            auto onLine = [class20](std::string bytes) {
                if (!class20)
                    for (char& b : bytes)
                        b = char(ReverseBits(uint8_t(b)));
                std::string raw;
                AppendDleStuffed(raw, bytes);
                return raw;
            };
            int64_t total = 0;
            for (const Piece& p : c.pieces) {
                total += int64_t(p.report ? report.size() : p.bytes.size());
                call->taken.push_back(total);
                script.push_back(SM::Hold());
                script.push_back(SM::Raw(p.report ? report : onLine(p.bytes)));
            }
            script.push_back(SM::Hold());
            script.push_back(SM::Raw(onLine(rtc) + "\x10\x03"));
            if (class20)
                script.insert(script.end(), {SM::Reply("+FPS:1,0,0,0,0"), SM::Reply("+FET:2"), SM::Reply("OK"),
                                             SM::Expect("AT+FDR"), SM::Reply("+FHS:00"), SM::Reply("OK")});
            else
                script.insert(script.end(), {SM::Reply("+FPTS:1"), SM::Reply("+FET:2"), SM::Reply("OK"),
                                             SM::Expect("AT+FDR"), SM::Reply("+FHNG:0"), SM::Reply("OK")});
            call->modem = std::make_unique<SM>(script);
            const std::string dir = dir_ + "/" + std::to_string(calls.size());
            std::filesystem::create_directories(dir);
            call->port = PortOn(call->modem->SlavePath());
            call->fax = std::make_unique<TTelReceiveFax>();
            call->fax->SetComPort(call->port.get());
            call->port->SetOpen(true);
            call->fax->SetFaxClass(class20 ? fcClass2_0 : fcClass2);
            call->fax->SetOneFax(true);
            call->fax->SetExitOnError(true);
            call->fax->SetDestinationDir(dir);
            // The page's clock: what the receiver has taken of the page so
            // far is noted each time it reads the clock.
            TFaxReceiverRec* rec = call->fax->Receiver();
            Call* self = call.get();
            rec->PageClock = [rec, self] {
                self->seen = rec->PageReader.PageBytes() + int64_t(rec->ReportHeld);
                self->readMs = self->nowMs.load();
                return steady_clock::time_point(hours(1) + milliseconds(self->nowMs.load()));
            };
            Watch(*call->fax, call->ev);
            call->fax->BeginReceive();
            calls.push_back(std::move(call));
        }
    }
    // Each modem at its next piece's hold, the bytes before it taken: the
    // clock moves on by the piece's wait and the piece goes.
    auto drive = [&] {
        bool all = true;
        for (auto& call : calls) {
            if (call->ev.finished)
                continue;
            all = false;
            const size_t pieces = call->c->pieces.size();
            if (call->given <= pieces && call->modem->Holding() &&
                (call->given == 0 || call->seen.load() >= call->taken[call->given - 1])) {
                call->nowMs += call->given < pieces ? call->c->pieces[call->given].afterMs : 100;
                ++call->given;
                call->modem->Release();
            }
        }
        return all;
    };
    const bool allEnded = RunUntil(drive, 120s);
    for (auto& call : calls) {
        const Case& c = *call->c;
        SCOPED_TRACE(call->name);
        if (!call->ev.finished) {
            ADD_FAILURE() << "the call never ended; " << call->given << " pieces given, " << call->seen.load()
                          << " bytes taken";
            continue;
        }
        EXPECT_EQ(call->ev.finish, c.result) << "after " << call->given << " of " << c.pieces.size() + 1 << " pieces";
        if (c.result == 0) {
            EXPECT_TRUE(call->ev.errors.empty()) << ::testing::PrintToString(call->ev.errors);
            EXPECT_TRUE(call->modem->Faults().empty()) << ::testing::PrintToString(call->modem->Faults());
            EXPECT_EQ(call->ev.logs, (std::vector<int>{lfaxReceiveStart, lfaxReceiveOk}));
        } else {
            EXPECT_EQ(call->ev.errors.empty() ? 0 : call->ev.errors.front(), c.result);
            // Ended at its bound, as the piece that passed it came (the
            // receiver read the clock no more).
            int64_t at = 0;
            for (size_t i = 0; i <= c.endsAt; ++i)
                at += c.pieces[i].afterMs;
            EXPECT_EQ(call->readMs.load(), at);
            EXPECT_EQ(call->ev.logs, (std::vector<int>{lfaxReceiveStart, lfaxReceiveFail}));
        }
        EXPECT_EQ(call->fax->SessionHangupCode(), c.hangup);
        // What came of the page is kept.
        FaxFileHeader h;
        EXPECT_EQ(call->ev.files.size(), 1u);
        EXPECT_TRUE(!call->ev.files.empty() && ReadFaxFileHeader(call->ev.files.back(), h) == 0 && h.PageCount == 1);
        call->port->SetOpen(false);
    }
    EXPECT_TRUE(allEnded);
}

}  // namespace
}  // namespace vl
