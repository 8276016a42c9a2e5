// Class 1 calls on a line that damages frames, played by the scripted modem:
// a frame whose check failed comes as the frame and then ERROR (T.31). The
// sender listens again for a damaged DIS, sends the DCS and the training
// again when their answer was damaged, and the post-page message again when
// its answer was; only after three sends without a usable answer (damaged,
// or a CRP) does the call fail, and then with the protocol's error, not the
// modem's. The receiver asks for a damaged post-page command again (CRP) and answers
// a page by its copy quality: a page the line spoilt is dropped and asked for
// again after a new training (RTN), and the page that comes well is stored.
#include "EventLoop.h"
#include "FaxTestUtil.h"
#include "Class1Script.h"
#include "FaxTiff.h"
#include "ScriptedModem.h"
#include "comm/ResultCodes.h"
#include "comm/PosixSerialDevice.h"
#include "comm/TelComPort.h"
#include "fax/FaxCoder.h"
#include "fax/FaxFraming.h"
#include "fax/FaxReceiver.h"
#include "fax/FaxSessionFiles.h"
#include "fax/FaxSender.h"

#include <algorithm>
#include "fax/FaxT30.h"
#include "fax/TelAbstractFax.h"

#include <gtest/gtest.h>

#include <chrono>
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

class Class1Repeats : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        dir_ = testing::TempDir() + "/class1_repeats_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        file_ = dir_ + "/page.fxi";
        ASSERT_EQ(test::WriteFxi(file_, {test::ChartRaster(1728, 60, 1)}, 1728, false), 0);
    }
    // The call up to the far end's CSI, and its DIS (damaged first when asked).
    std::vector<SM::Step> CallToDis(bool disDamaged)
    {
        TFaxModemSet all;
        all.V27ter = all.V29 = true;
        TFaxDisBytes dis = BuildDis(all, 9600);
        std::string csi = std::string("\xFF\x03\x40", 3) + std::string(20, ' ');
        std::string disFrame = std::string("\xFF\x13\x80", 3) + std::string(reinterpret_cast<const char*>(dis.b), 4);
        std::vector<SM::Step> s = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                   SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                   SM::Expect("AT+FTM=?"), SM::Reply("24,48,72,73,74,96,97,98"), SM::Reply("OK"),
                                   SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                   SM::Expect("ATDT77"), SM::Reply("CONNECT"), SM::Frame(csi)};
        if (disDamaged) {
            s.push_back(SM::Expect("AT+FRH=3"));
            s.push_back(SM::Reply("CONNECT"));
            s.push_back(SM::Frame(disFrame, /*badFcs=*/true));
        }
        s.push_back(SM::Expect("AT+FRH=3"));
        s.push_back(SM::Reply("CONNECT"));
        s.push_back(SM::Frame(disFrame));
        return s;
    }
    static void Add(std::vector<SM::Step>& script, const std::vector<SM::Step>& more)
    {
        script.insert(script.end(), more.begin(), more.end());
    }
    // "AT+FRH=3" answered by a damaged frame of the far end.
    static std::vector<SM::Step> DamagedFrame(uint8_t fcf)
    {
        return {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(fcf), true)};
    }
    // A Class 1 send at 9600 bit/s of file to "77", its port open on the
    // modem's pty (through the device the factory makes, where given); its
    // errors and its finish as told.
    struct Sending {
        Sending(const SM& modem, const std::string& file, const std::string& headerLine,
                TTelComPort::TDeviceFactory device = {})
        {
            port.SetComNumber(7);
            port.SetDevicePathForTesting(modem.SlavePath());
            if (device)
                port.SetDeviceFactory(std::move(device));
            port.SetTapiMode(tmOff);
            fax.SetComPort(&port);
            port.SetOpen(true);
            fax.SetFaxClass(fcClass1);
            fax.SetDesiredBPS(9600);
            fax.SetPhoneNumber("77");
            fax.SetFaxFile(file);
            fax.SetHeaderLine(headerLine);
            fax.OnFaxError = [this](TTelCustomAbstractFax*, int32_t c) { errors.push_back(c); };
            fax.OnFaxFinish = [this](TTelCustomAbstractFax*, int32_t c) {
                finish = c;
                finished = true;
            };
        }
        Sending(const Sending&) = delete;
        Sending& operator=(const Sending&) = delete;

        TTelComPort port;
        TTelSendFax fax;
        int32_t finish = 1;
        bool finished = false;
        std::vector<int32_t> errors;
    };
    struct Run {
        int32_t finish = 1;
        std::vector<int32_t> errors;
        int confirmed = 0;
    };
    Run Send(SM& modem, const std::string& headerLine = "")
    {
        Sending send(modem, file_, headerLine);
        send.fax.BeginTransmit();
        EXPECT_TRUE(RunUntil([&] { return send.finished; }, 90s)) << ::testing::PrintToString(modem.Commands());
        return {send.finish, send.errors, send.fax.PagesConfirmed()};
    }
    std::string dir_;
    std::string file_;
};

// Each phase's answer damaged once: the DIS, the CFR after the training, the
// MCF after the page. Each command goes again and the fax is sent.
TEST_F(Class1Repeats, ASendRepeatsEachCommandWhoseAnswerTheLineDamaged)
{
    std::vector<SM::Step> script = CallToDis(/*disDamaged=*/true);
    Add(script, test::DteFrames(2));      // TSI, DCS
    Add(script, test::DataPhase("96"));   // training check
    Add(script, DamagedFrame(0x84));      // CFR, damaged
    Add(script, test::DteFrames(1));      // DCS again
    Add(script, test::DataPhase("96"));   // training again
    Add(script, test::FarFrame(0x84));    // CFR
    Add(script, test::DataPhase("96"));   // the page
    Add(script, test::DteFrames(1));      // EOP
    Add(script, DamagedFrame(0x8C));      // MCF, damaged
    Add(script, test::DteFrames(1));      // EOP again
    Add(script, test::FarFrame(0x8C));    // MCF
    Add(script, test::DteFrames(1));      // DCN
    script.push_back(SM::Expect("ATH"));
    script.push_back(SM::Reply("OK"));
    SM modem(script);
    Run run = Send(modem);
    EXPECT_EQ(run.finish, 0) << ::testing::PrintToString(run.errors);
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(run.confirmed, 1);
    auto data = modem.ReceivedData();
    // TSI, DCS, TCF, DCS, TCF, page, EOP, EOP, DCN.
    ASSERT_EQ(data.size(), 9u);
    EXPECT_EQ(uint8_t(data[1][2]), 0x83);  // DCS
    EXPECT_EQ(uint8_t(data[3][2]), 0x83);  // DCS again
    EXPECT_EQ(uint8_t(data[6][2]), 0x2F);  // EOP
    EXPECT_EQ(uint8_t(data[7][2]), 0x2F);  // EOP again
    EXPECT_EQ(uint8_t(data[8][2]), 0xFB);  // DCN
}

// The answer to the last page's EOP comes as a carrier without a frame (an
// empty frame, then OK): it is no answer, and surely not the MCF that
// confirmed the page before. The sender listens on, hears RTN, and sends the
// page again after a new training, so that no page is taken as confirmed that
// the far end did not confirm.
TEST_F(Class1Repeats, AnEmptyAnswerIsNotTakenForTheConfirmationBeforeIt)
{
    ASSERT_EQ(test::WriteFxi(file_, {test::ChartRaster(1728, 60, 1), test::ChartRaster(1728, 60, 2)}, 1728, false),
              0);
    std::vector<SM::Step> script = CallToDis(false);
    Add(script, test::DteFrames(2));      // TSI, DCS
    Add(script, test::DataPhase("96"));   // training check
    Add(script, test::FarFrame(kFcfCFR));
    Add(script, test::DataPhase("96"));   // page 1
    Add(script, test::DteFrames(1));      // MPS
    Add(script, test::FarFrame(kFcfMCF));
    Add(script, test::DataPhase("96"));   // page 2
    Add(script, test::DteFrames(1));      // EOP
    script.push_back(SM::Expect("AT+FRH=3"));
    script.push_back(SM::Reply("CONNECT"));
    script.push_back(SM::Raw("\x10\x03"));
    script.push_back(SM::Reply("OK"));
    Add(script, test::FarFrame(kFcfRTN)); // page 2 is asked for again
    Add(script, test::DteFrames(1));      // DCS at a lower rate
    Add(script, test::DataPhase("72"));
    Add(script, test::FarFrame(kFcfCFR));
    Add(script, test::DataPhase("72"));   // page 2 again
    Add(script, test::DteFrames(1));      // EOP
    Add(script, test::FarFrame(kFcfMCF));
    Add(script, test::DteFrames(1));      // DCN
    script.push_back(SM::Expect("ATH"));
    script.push_back(SM::Reply("OK"));
    SM modem(script);
    Run run = Send(modem);
    EXPECT_EQ(run.finish, 0) << ::testing::PrintToString(run.errors);
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults())
                                        << ::testing::PrintToString(modem.Commands());
    EXPECT_EQ(run.confirmed, 2);
    std::vector<int> frames;
    for (const std::string& d : modem.ReceivedData())
        if (d.size() > 2 && uint8_t(d[0]) == 0xFF)
            frames.push_back(uint8_t(d[2]) & 0xFE);
    EXPECT_EQ(frames, (std::vector<int>{kFcfTSI, kFcfDCS, kFcfMPS, kFcfEOP, kFcfDCS, kFcfEOP, kFcfDCN}));
}

// Three sends of the DCS and the training whose answers all came damaged,
// or all asked for a repeat (CRP): the call fails as the protocol's, never as
// the modem's (-8061), and no fourth DCS goes out.
TEST_F(Class1Repeats, ASendWhoseRepeatsAreSpentFailsWithTheProtocolsError)
{
    for (bool crp : {false, true}) {
        SCOPED_TRACE(crp ? "CRP" : "damaged CFR");
        std::vector<SM::Step> script = CallToDis(false);
        Add(script, test::DteFrames(2));
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                Add(script, test::DteFrames(1));
            Add(script, test::DataPhase("96"));
            Add(script, crp ? test::FarFrame(kFcfCRP) : DamagedFrame(0x84));
        }
        SM modem(script);
        Run run = Send(modem);
        EXPECT_EQ(run.finish, kErrTooManyErrors) << ::testing::PrintToString(run.errors);
        EXPECT_EQ(run.confirmed, 0);
        int dcs = 0;
        for (const std::string& d : modem.ReceivedData())
            dcs += d.size() > 2 && uint8_t(d[2]) == 0x83;
        EXPECT_EQ(dcs, 3);
    }
}

// A Class 1 page goes to the modem as its rows, with no zero fill between
// them to keep the port's buffer topped up: on a worn line each second of
// fill is a second more of clicks over the page (at 2400 bit/s 1000 bytes of
// fill are over three). Only before its first EOL does the page carry fill,
// a cushion of some 100 to 250 ms at its rate (9600 bit/s here), so that a
// modem never runs dry between the header and the rows. With a header line
// and without one, the longest run of zero bytes after that is the fill of
// the page's own coded rows.
TEST_F(Class1Repeats, AClass1PageCarriesFillOnlyBeforeItsFirstRow)
{
    for (const char* header : {"", "Header of the test $P"}) {
        SCOPED_TRACE(*header ? "with a header line" : "without a header line");
        std::vector<SM::Step> script = CallToDis(false);
        Add(script, test::DteFrames(2));     // TSI, DCS
        Add(script, test::DataPhase("96"));  // training check
        Add(script, test::FarFrame(kFcfCFR));
        Add(script, test::DataPhase("96"));  // the page
        Add(script, test::DteFrames(1));     // EOP
        Add(script, test::FarFrame(kFcfMCF));
        Add(script, test::DteFrames(1));     // DCN
        script.push_back(SM::Expect("ATH"));
        script.push_back(SM::Reply("OK"));
        SM modem(script);
        Run run = Send(modem, header);
        EXPECT_EQ(run.finish, 0) << ::testing::PrintToString(run.errors);
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        const std::vector<std::string> data = modem.ReceivedData();
        ASSERT_EQ(data.size(), 6u);  // TSI, DCS, TCF, page, EOP, DCN
        const std::string& whole = data[3];
        const size_t cushion = whole.find_first_not_of('\0');
        ASSERT_NE(cushion, std::string::npos);
        EXPECT_GE(cushion, 9600u / 8 / 10) << "bytes of fill before the first EOL";
        EXPECT_LE(cushion, 9600u / 8 / 4) << "bytes of fill before the first EOL";
        const std::string page = whole.substr(cushion);
        size_t longest = 0, run0 = 0;
        for (char c : page) {
            run0 = c == '\0' ? run0 + 1 : 0;
            longest = std::max(longest, run0);
        }
        // A coded row ends in at most two zero bytes, the next one's EOL
        // starts with one; the page's end (RTC) holds no longer run.
        EXPECT_LE(longest, 4u) << page.size() << " bytes";
        EXPECT_GT(page.size(), 60u * 6);  // the chart's rows are all there
        // Nor fill before each row's EOL, where the far end asks for no
        // minimum scan-line time: at most the 11 zeros of the EOL and the
        // few a row's last code may end in (least significant bit first).
        size_t zeros = 0, mostBeforeAOne = 0;
        for (char c : page) {
            for (int k = 0; k < 8; ++k) {
                if ((uint8_t(c) >> k) & 1) {
                    mostBeforeAOne = std::max(mostBeforeAOne, zeros);
                    zeros = 0;
                } else {
                    ++zeros;
                }
            }
        }
        EXPECT_LE(mostBeforeAOne, 15u) << page.size() << " bytes";
    }
}

// A serial port on the scripted modem's pty whose driver queue tells what the
// modem has not yet sent: on a real port the driver's queue and a modem that
// holds CTS show the sender how far ahead of the line it is, where a pty
// shows nothing (and holds some 20 KB unread), so that no stall of the
// sender would ever reach the line.
class LineQueuePort final : public ISerialDevice {
public:
    explicit LineQueuePort(const SM& modem) : modem_(modem) {}
    int32_t Open(const std::string& name) override { return pty_.Open(name); }
    void Close() override { pty_.Close(); }
    bool IsOpen() const override { return pty_.IsOpen(); }
    int32_t Read(uint8_t* buffer, size_t count) override { return pty_.Read(buffer, count); }
    int32_t Write(const uint8_t* buffer, size_t count) override { return pty_.Write(buffer, count); }
    int32_t GetState(TDeviceState& state) override { return pty_.GetState(state); }
    int32_t SetState(const TDeviceState& state) override { return pty_.SetState(state); }
    int32_t Escape(int function) override { return pty_.Escape(function); }
    uint8_t ModemBits() override { return pty_.ModemBits(); }
    uint32_t TakeLineErrors() override { return pty_.TakeLineErrors(); }
    int32_t Purge(bool input, bool output) override { return pty_.Purge(input, output); }
    int32_t OutputQueued() override { return int32_t(std::min<int64_t>(modem_.Unsent(), 1 << 20)); }
    int PollHandle() const override { return pty_.PollHandle(); }
    bool HungUp() const override { return pty_.HungUp(); }

private:
    const SM& modem_;
    PosixSerialDevice pty_;
};

// A Class 1 modem that ends its carrier (OK) once its buffer has been dry
// for 100 ms after a byte that is not NUL, as the common chipsets do, sends a
// two-page fax while the window thread is held (for 300 ms at least, and
// until the page's data has gone on the line): as each page starts (the
// header alone queued, without a header line only its blank rows), and in
// the middle of each page. The sender never waits for the window: the far end
// gets every page whole, each ended by its DLE ETX, no row spoilt, the page
// opening with its cushion of fill.
TEST_F(Class1Repeats, APageGoesWholeWhileTheWindowThreadIsHeld)
{
    // Rows of text-like strokes, some 4 KB a page: over 3 s at 9600 bit/s.
    constexpr int kRows = 24;
    const auto textRows = [](uint32_t seed) {
        const test::Raster chart = test::ChartRaster(1728, 80, seed);
        return test::Raster(chart.begin() + 43, chart.begin() + 43 + kRows);
    };
    ASSERT_EQ(test::WriteFxi(file_, {textRows(1), textRows(2)}, 1728, false), 0);
    enum class Hold { PageStart, MidPage };
    const struct {
        const char* name;
        Hold hold;
        const char* header;
    } cases[] = {
        {"held as each page starts (no header line: its blank rows alone queued)", Hold::PageStart, ""},
        {"held in mid-page", Hold::MidPage, "Header of the test $P"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SM::Step> script = CallToDis(false);
        Add(script, test::DteFrames(2));     // TSI, DCS
        Add(script, test::DataPhase("96"));  // training check
        Add(script, test::FarFrame(kFcfCFR));
        Add(script, {SM::Expect("AT+FTM=96"), SM::Reply("CONNECT"), SM::ReceiveOnTheLine(9600)});
        Add(script, test::DteFrames(1));     // MPS
        Add(script, test::FarFrame(kFcfMCF));
        Add(script, {SM::Expect("AT+FTM=96"), SM::Reply("CONNECT"), SM::ReceiveOnTheLine(9600)});
        Add(script, test::DteFrames(1));     // EOP
        Add(script, test::FarFrame(kFcfMCF));
        Add(script, test::DteFrames(1));     // DCN
        script.push_back(SM::Expect("ATH"));
        script.push_back(SM::Reply("OK"));
        SM modem(script);
        Sending send(modem, file_, c.header, [&modem] { return std::make_unique<LineQueuePort>(modem); });
        auto& [port, fax, finish, finished, errors] = send;
        int holds = 0;
        size_t heldPages = 0;  // pages whose data a hold has waited for
        fax.OnFaxStatus = [&](TTelCustomAbstractFax* cp, bool, bool) {
            // The data phases so far: TSI, DCS and the training, then each page
            // and its post-page message.
            const size_t taken = modem.ReceivedData().size();
            const size_t pagesDone = taken < 3 ? 0 : (taken - 3 + 1) / 2;
            if (cp->FaxProgress() != kFaxSendingPage || pagesDone >= 2 || heldPages > pagesDone)
                return;
            if (c.hold == Hold::MidPage && modem.LineBytes() < 1000)
                return;
            heldPages = pagesDone + 1;
            ++holds;
            // The window thread does nothing else until the page is off the line.
            const auto from = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - from < 30s &&
                   (std::chrono::steady_clock::now() - from < 300ms || modem.ReceivedData().size() == taken))
                std::this_thread::sleep_for(5ms);
        };
        fax.BeginTransmit();
        EXPECT_TRUE(RunUntil([&] { return finished; }, 120s)) << ::testing::PrintToString(modem.Commands());
        EXPECT_EQ(finish, 0) << ::testing::PrintToString(errors);
        EXPECT_EQ(fax.PagesConfirmed(), 2);
        EXPECT_EQ(holds, 2);
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        const std::vector<std::string> data = modem.ReceivedData();
        const std::vector<uint8_t> ends = modem.Terminators();
        ASSERT_GE(data.size(), 4u);
        for (size_t page : {size_t(3), size_t(5)}) {
            SCOPED_TRACE(::testing::Message() << "page " << (page - 1) / 2);
            if (page >= data.size())
                break;
            EXPECT_EQ(ends[page], 0x03) << "the modem's carrier ended inside the page";
            EXPECT_GE(data[page].find_first_not_of('\0'), 9600u / 8 / 10) << "fill before the first EOL";
            TRowCheck check;
            check.Feed(data[page]);
            EXPECT_GE(check.Rows(), kRows + 8);
            EXPECT_EQ(check.BadRows(), 0);
        }
        port.SetOpen(false);
    }
}

// The modem ends its carrier and answers OK in the middle of a page's data
// (its buffer ran dry, or its own fault): that is the page's end, and the
// page did not go whole. The sender writes none of the rest to the modem,
// now in command mode, sends no post-page message for a page cut, and the
// call fails as a page's failure (tried again later as the outcome table
// says), the line hung up.
TEST_F(Class1Repeats, AModemsOkInThePageIsThePagesEnd)
{
    ASSERT_EQ(test::WriteFxi(file_, {test::ChartRaster(1728, 120, 1)}, 1728, false), 0);
    std::vector<SM::Step> script = CallToDis(false);
    Add(script, test::DteFrames(2));     // TSI, DCS
    Add(script, test::DataPhase("96"));  // training check
    Add(script, test::FarFrame(kFcfCFR));
    Add(script, {SM::Expect("AT+FTM=96"), SM::Reply("CONNECT"), SM::ReceiveOnTheLine(9600, 1500),
                 SM::AnswerUntil("ERROR", "ATH0"), SM::Reply("OK")});
    SM modem(script);
    Sending send(modem, file_, "", [&modem] { return std::make_unique<LineQueuePort>(modem); });
    auto& [port, fax, finish, finished, errors] = send;
    fax.BeginTransmit();
    EXPECT_TRUE(RunUntil([&] { return finished; }, 90s)) << ::testing::PrintToString(modem.Commands());
    EXPECT_EQ(finish, kErrFaxPageError) << ::testing::PrintToString(errors);
    EXPECT_EQ(fax.PagesConfirmed(), 0);
    EXPECT_TRUE(modem.WaitDone(10s)) << ::testing::PrintToString(modem.Commands());
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    // After the carrier's end the modem reads as commands what was already
    // on its way, then the escape and the hang-up: never the page's end
    // (DLE ETX), nor a post-page message or any other command.
    const std::vector<std::string> commands = modem.Commands();
    const auto page = std::find(commands.begin(), commands.end(), "AT+FTM=96");
    ASSERT_NE(page, commands.end());
    const auto pageData = std::find(page + 1, commands.end(), "AT+FTM=96");
    ASSERT_NE(pageData, commands.end());
    std::string after;
    for (auto it = pageData + 1; it != commands.end(); ++it)
        after += *it + "|";
    EXPECT_EQ(after.find("<10><03>"), std::string::npos) << after.size() << " bytes after the carrier's end";
    EXPECT_EQ(after.find("AT+F"), std::string::npos);
    EXPECT_EQ(after.rfind("ATH0|"), after.size() - 5) << after.substr(after.size() - std::min<size_t>(after.size(), 40));
    const std::vector<uint8_t> ends = modem.Terminators();
    ASSERT_GE(ends.size(), 4u);
    EXPECT_EQ(ends[3], 0) << "the page was cut";
    port.SetOpen(false);
}

// The answering machine's frames keep coming, its DIS never among them: the
// sender listens again after each, but no longer than T.30's T1 (35 s) from
// the answer; then the call fails as one the far end did not answer, and the
// line is hung up.
TEST_F(Class1Repeats, ASendAwaitsTheDisNoLongerThanT1)
{
    const std::string csi = std::string("\xFF\x03\x40", 3) + std::string(20, ' ');
    std::vector<SM::Step> script = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("AT+FTM=?"), SM::Reply("24,48,72,73,74,96,97,98"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("ATDT77"), SM::Reply("CONNECT"), SM::Frame(csi)};
    // Far more of them than T1 lasts (and than the wait for the send's end).
    for (int i = 0; i < 60; ++i)
        Add(script, {SM::Expect("AT+FRH=3"), SM::Pause(2500), SM::Reply("CONNECT"), SM::Frame(csi)});
    SM modem(script);
    Run run = Send(modem);
    EXPECT_EQ(run.finish, kErrFaxNoAnswer) << ::testing::PrintToString(run.errors);
    EXPECT_EQ(run.confirmed, 0);
    auto commands = modem.Commands();
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.find("ATH") != std::string::npos; }))
        << ::testing::PrintToString(commands);
}

// A page's coded lines as a Class 1 modem hands them over: the records of
// the file, stuffed, then DLE ETX.
std::string PageOnTheLine(const std::string& fxi, bool spoilt)
{
    TFaxSendFile f;
    EXPECT_EQ(f.Open(fxi, "FXI"), 0);
    EXPECT_EQ(f.SeekPage(1), 0);
    std::string data, rec;
    while (f.ReadLineRecord(rec) > 0)
        data += rec;
    if (spoilt) {
        // Noise over the page's first third: bits flipped in every few
        // bytes. (The rows after it, whole, tell the page when it comes
        // again: its spoilt copy gives way to it.)
        for (size_t i = 16; i < data.size() / 3; i += 5)
            data[i] = char(data[i] ^ 0x24);
    }
    std::string out;
    AppendDleStuffed(out, data);
    return out + "\x10\x03";
}

// A receive over a line that damages the DCS and the EOP once each and
// spoils the first sending of the page: the receiver listens for the DCS
// again (its training follows it at once, so a CRP would go unheard), asks
// for the EOP again with CRP, for the page with RTN (after a new training),
// and the fax is stored with its one page, the spoilt one dropped.
TEST_F(Class1Repeats, AReceiveAsksForDamagedCommandsAndASpoiltPageAgain)
{
    TFaxDisBytes dcsBytes = BuildDcs(TFaxModulation{kMod9600, false}, false, false, 0, false, true);
    std::string dcs = std::string("\xFF\x13\x83", 3) + std::string(reinterpret_cast<const char*>(dcsBytes.b), 4);
    std::string tsi = std::string("\xFF\x03\x43", 3) + std::string(20, ' ');
    std::string tcf = std::string(1800, '\0') + "\x10\x03";
    std::vector<SM::Step> script = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("AT+FRM=?"), SM::Reply("24,48,72,73,74,96,97,98"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Pause(300), SM::Reply("RING"),
                                    SM::Expect("ATA"), SM::Reply("CONNECT"), SM::ReceiveData(),  // CSI
                                    SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("OK"),    // DIS
                                    SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(tsi),
                                    SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(dcs, true)};
    auto crp = test::DteFrames(1);
    auto training = [&] {
        return std::vector<SM::Step>{SM::Expect("AT+FRM=96"), SM::Reply("CONNECT"), SM::Raw(tcf),
                                     SM::Reply("NO CARRIER")};
    };
    auto page = [&](bool spoilt) {
        return std::vector<SM::Step>{SM::Expect("AT+FRM=96"), SM::Reply("CONNECT"),
                                     SM::Raw(PageOnTheLine(file_, spoilt)), SM::Reply("NO CARRIER")};
    };
    // The damaged DCS's training goes by unheard; the sender repeats the DCS.
    Add(script, {SM::Expect("AT+FRH=3"), SM::Pause(300), SM::Reply("OK")});
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(dcs)});
    Add(script, training());
    Add(script, test::DteFrames(1));                                      // CFR
    Add(script, page(true));
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(0x2F), true)});
    Add(script, crp);                                                     // CRP
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(0x2F))});
    Add(script, test::DteFrames(1));                                      // RTN
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(dcs)});
    Add(script, training());
    Add(script, test::DteFrames(1));                                      // CFR
    Add(script, page(false));
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(0x2F))});
    Add(script, test::DteFrames(1));                                      // MCF
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(0xFB)),
                 SM::Expect("ATH"), SM::Reply("OK")});
    SM modem(script);
    TTelComPort port;
    port.SetComNumber(7);
    port.SetDevicePathForTesting(modem.SlavePath());
    port.SetTapiMode(tmOff);
    TTelReceiveFax fax;
    fax.SetComPort(&port);
    port.SetOpen(true);
    fax.SetFaxClass(fcClass1);
    fax.SetAnswerOnRing(1);
    fax.SetOneFax(true);
    fax.SetDestinationDir(dir_);
    std::vector<std::string> stored;
    std::vector<int32_t> errors;
    fax.OnFaxLog = [&](TTelCustomAbstractFax* cp, TFaxLogCode c) {
        if (c == lfaxReceiveOk)
            stored.push_back(cp->FaxFile());
    };
    fax.OnFaxError = [&](TTelCustomAbstractFax*, int32_t c) { errors.push_back(c); };
    fax.BeginReceive();
    ASSERT_TRUE(RunUntil([&] { return modem.Done(); }, 90s))
        << ::testing::PrintToString(modem.Faults()) << ::testing::PrintToString(modem.Commands());
    ASSERT_TRUE(RunUntil([&] { return !stored.empty(); }, 30s))
        << ::testing::PrintToString(errors) << ::testing::PrintToString(modem.Faults())
        << ::testing::PrintToString(modem.Commands());
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    auto data = modem.ReceivedData();
    // CSI, DIS, CFR, CRP, RTN, CFR, MCF.
    ASSERT_EQ(data.size(), 7u) << ::testing::PrintToString(modem.Commands());
    std::vector<int> answers;
    for (size_t i = 2; i < data.size(); ++i)
        answers.push_back(data[i].size() > 2 ? uint8_t(data[i][2]) & 0xFE : -1);
    EXPECT_EQ(answers, (std::vector<int>{kFcfCFR, kFcfCRP, kFcfRTN, kFcfCFR, kFcfMCF}));
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(stored[0], h), 0);
    EXPECT_EQ(h.PageCount, 1);
    EXPECT_EQ(h.InPart(), TFaxInPart::Whole);
}

// The modem's carrier goes in the middle of a page (NO CARRIER before its
// RTC, its last rows never coming): what came is clean, but the page is not
// whole, so it is asked for again (RTN), and the fax is stored with the page
// that came whole, once.
TEST_F(Class1Repeats, APageCutBeforeItsEndIsAskedForAgain)
{
    TFaxDisBytes dcsBytes = BuildDcs(TFaxModulation{kMod9600, false}, false, false, 0, false, true);
    std::string dcs = std::string("\xFF\x13\x83", 3) + std::string(reinterpret_cast<const char*>(dcsBytes.b), 4);
    std::string tsi = std::string("\xFF\x03\x43", 3) + std::string(20, ' ');
    std::string tcf = std::string(1800, '\0') + "\x10\x03";
    // The page as the coder wrote it, and the same cut after two thirds of
    // its rows. The rows that came hold enough that differ for the page sent
    // again to be told from another: it takes the cut copy's place.
    ASSERT_EQ(test::WriteFxi(file_, {test::ChartRaster(1728, 120, 1)}, 1728, false), 0);
    TFaxSendFile f;
    ASSERT_EQ(f.Open(file_, "FXI"), 0);
    ASSERT_EQ(f.SeekPage(1), 0);
    std::vector<std::string> rows;
    std::string rec;
    while (f.ReadLineRecord(rec) > 0)
        rows.push_back(rec);
    std::string whole, cut;
    for (size_t i = 0; i < rows.size(); ++i) {
        whole += rows[i];
        if (i < rows.size() * 2 / 3)
            cut += rows[i];
    }
    const auto onTheLine = [](const std::string& data) {
        std::string out;
        AppendDleStuffed(out, data);
        return out + "\x10\x03";
    };
    std::vector<SM::Step> script = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("AT+FRM=?"), SM::Reply("24,48,72,73,74,96,97,98"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Pause(300), SM::Reply("RING"),
                                    SM::Expect("ATA"), SM::Reply("CONNECT"), SM::ReceiveData(),  // CSI
                                    SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("OK"),    // DIS
                                    SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(tsi),
                                    SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(dcs)};
    const auto trainingAndPage = [&](const std::string& data) {
        return std::vector<SM::Step>{SM::Expect("AT+FRM=96"), SM::Reply("CONNECT"), SM::Raw(tcf),
                                     SM::Reply("NO CARRIER"), SM::Expect("AT+FTH=3"), SM::Reply("CONNECT"),
                                     SM::ReceiveData(), SM::Reply("OK"),  // CFR
                                     SM::Expect("AT+FRM=96"), SM::Reply("CONNECT"), SM::Raw(onTheLine(data)),
                                     SM::Reply("NO CARRIER")};
    };
    Add(script, trainingAndPage(cut));
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(0x2F))});
    Add(script, test::DteFrames(1));  // the answer to the cut page
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(dcs)});
    Add(script, trainingAndPage(whole));
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(0x2F))});
    Add(script, test::DteFrames(1));  // the answer to the whole page
    Add(script, {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(0xFB)),
                 SM::Expect("ATH"), SM::Reply("OK")});
    SM modem(script);
    TTelComPort port;
    port.SetComNumber(7);
    port.SetDevicePathForTesting(modem.SlavePath());
    port.SetTapiMode(tmOff);
    TTelReceiveFax fax;
    fax.SetComPort(&port);
    port.SetOpen(true);
    fax.SetFaxClass(fcClass1);
    fax.SetAnswerOnRing(1);
    fax.SetOneFax(true);
    fax.SetDestinationDir(dir_);
    std::vector<std::string> stored;
    std::vector<int32_t> errors;
    fax.OnFaxLog = [&](TTelCustomAbstractFax* cp, TFaxLogCode c) {
        if (c == lfaxReceiveOk)
            stored.push_back(cp->FaxFile());
    };
    fax.OnFaxError = [&](TTelCustomAbstractFax*, int32_t c) { errors.push_back(c); };
    fax.BeginReceive();
    ASSERT_TRUE(RunUntil([&] { return modem.Done(); }, 90s))
        << ::testing::PrintToString(modem.Faults()) << ::testing::PrintToString(modem.Commands());
    ASSERT_TRUE(RunUntil([&] { return !stored.empty(); }, 30s))
        << ::testing::PrintToString(errors) << ::testing::PrintToString(modem.Faults());
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    const auto data = modem.ReceivedData();
    std::vector<int> answers;
    for (size_t i = 2; i < data.size(); ++i)
        answers.push_back(data[i].size() > 2 ? uint8_t(data[i][2]) & 0xFE : -1);
    EXPECT_EQ(answers, (std::vector<int>{kFcfCFR, kFcfRTN, kFcfCFR, kFcfMCF}));
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(stored[0], h), 0);
    EXPECT_EQ(h.PageCount, 1);
}

// The caller's frames do not come in time after the CSI and DIS, so they go
// again; but the listen given up ends on its own just as the "AT" before
// them goes out, and its CONNECT, an empty frame and OK come late, before the
// modem's answers to the "AT" and to AT+FTH=3. The late answers are not taken
// for the new ones: the CSI waits for the modem's own CONNECT, the DIS
// follows it in the same transmission, and then the caller is listened for.
TEST_F(Class1Repeats, AReceiveSendsCsiAndDisAgainWholeWhateverCameLateFromTheListenGivenUp)
{
    std::vector<SM::Step> script = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Expect("AT+FRM=?"), SM::Reply("24,48,72,73,74,96,97,98"), SM::Reply("OK"),
                                    SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                    SM::Pause(300), SM::Reply("RING"),
                                    SM::Expect("ATA"), SM::Reply("CONNECT"), SM::ReceiveData(),  // CSI
                                    SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("OK"),    // DIS
                                    // Nothing heard for longer than the receiver listens.
                                    SM::Expect("AT+FRH=3"), SM::Pause(3600),
                                    SM::Expect("AT"), SM::Reply("CONNECT"), SM::Raw("\x10\x03"), SM::Reply("OK"),
                                    SM::Reply("OK"),
                                    SM::Expect("AT+FTH=3"), SM::Reply("CONNECT"), SM::ReceiveData(),  // CSI
                                    SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("OK"),         // DIS
                                    SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(kFcfDCN)),
                                    SM::SkipTo("ATH"), SM::Reply("OK")};
    SM modem(script);
    TTelComPort port;
    port.SetComNumber(7);
    port.SetDevicePathForTesting(modem.SlavePath());
    port.SetTapiMode(tmOff);
    TTelReceiveFax fax;
    fax.SetComPort(&port);
    port.SetOpen(true);
    fax.SetFaxClass(fcClass1);
    fax.SetAnswerOnRing(1);
    fax.SetOneFax(true);
    fax.SetDestinationDir(dir_);
    fax.BeginReceive();
    EXPECT_TRUE(RunUntil([&] { return modem.Done(); }, 60s))
        << ::testing::PrintToString(modem.Faults()) << ::testing::PrintToString(modem.Commands());
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    // CSI, DIS, then CSI and DIS again, each whole.
    std::vector<int> frames;
    for (const std::string& d : modem.ReceivedData())
        frames.push_back(d.size() > 2 && uint8_t(d[0]) == 0xFF ? uint8_t(d[2]) & 0xFE : -1);
    EXPECT_EQ(frames, (std::vector<int>{kFcfCSI, kFcfDIS, kFcfCSI, kFcfDIS}))
        << ::testing::PrintToString(modem.ReceivedData());
}

// The receiver's copy quality over a page's coded rows: a clean page has
// every row good; noise over a few rows makes those rows bad and no more.
TEST_F(Class1Repeats, TheCopyQualityCountsTheRowsTheLineSpoilt)
{
    TFaxSendFile f;
    ASSERT_EQ(f.Open(file_, "FXI"), 0);
    ASSERT_EQ(f.SeekPage(1), 0);
    std::vector<std::string> rows;
    std::string rec;
    while (f.ReadLineRecord(rec) > 0)
        rows.push_back(rec);
    std::string page;
    for (const std::string& r : rows)
        page += r;
    TRowCheck clean;
    clean.Feed(page);
    EXPECT_EQ(clean.Rows(), 60);
    EXPECT_EQ(clean.BadRows(), 0);
    EXPECT_EQ(clean.Quality(), TRowCheck::Verdict::Good);
    // Clicks over the middle of rows with ink (10 ms of noise at most, their
    // EOLs kept): a few rows in a page are taken (MCF), more are taken with a
    // new training (RTP), a page spoilt throughout is asked for again (RTN).
    std::vector<size_t> inked;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].size() > 12)
            inked.push_back(i);
    ASSERT_GE(inked.size(), 12u);
    const auto spoil = [&](size_t n) {
        std::string spoilt;
        for (size_t i = 0; i < rows.size(); ++i) {
            std::string r = rows[i];
            if (std::find(inked.begin(), inked.begin() + std::ptrdiff_t(n), i) != inked.begin() + std::ptrdiff_t(n))
                for (size_t k = 3; k + 3 < r.size() && k < 3 + 12; ++k)
                    r[k] = char(0xA5);
            spoilt += r;
        }
        TRowCheck check;
        check.Feed(spoilt);
        return check;
    };
    const struct {
        size_t spoilt;
        TRowCheck::Verdict verdict;
    } cases[] = {
        {2, TRowCheck::Verdict::Good},   // 1 row in 30
        {6, TRowCheck::Verdict::Poor},   // 1 in 10
        {12, TRowCheck::Verdict::Bad},   // 1 in 5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoilt);
        const TRowCheck noisy = spoil(c.spoilt);
        EXPECT_EQ(noisy.Rows(), 60);
        EXPECT_EQ(noisy.BadRows(), int(c.spoilt));
        EXPECT_EQ(noisy.Quality(), c.verdict);
    }
}

// Pages of coded rows for the copy quality, each row coded by the program's
// coder (an aligned EOL, the row's codes, fill and a zero byte), closed by
// RTC; the line's faults are made on their bits.
struct CodedPage {
    std::vector<std::string> rows;
    bool rtc = true;

    static std::string Coded(const test::Line& line)
    {
        uint8_t buf[kMaxCodedLine];
        const size_t n = EncodeRasterLine(line.data(), 1728, 0, false, buf);
        return std::string(reinterpret_cast<const char*>(buf), n);
    }
    // A row of bars (a dashed rule: 45 bars of 1 to 9 pixels).
    static test::Line Bars()
    {
        test::Line line(1728 / 8, 0);
        for (unsigned x = 40; x + 8 < 1700; x += 37)
            for (unsigned k = 0; k < 1 + x % 9; ++k)
                test::SetPixel(line, x + k);
        return line;
    }
    // `count` rows of bars.
    explicit CodedPage(int count) : rows(size_t(count), Coded(Bars())) {}
    explicit CodedPage(const std::vector<test::Line>& lines)
    {
        for (const test::Line& l : lines)
            rows.push_back(Coded(l));
    }
    // Noise over row i between its EOL and the next: a bad row, its EOLs kept.
    void Spoil(size_t i)
    {
        for (size_t k = 3; k + 3 < rows[i].size(); ++k)
            rows[i][k] = char(0xA5);
    }
    // A click of a few bytes in the middle of row i, its EOLs kept.
    void Click(size_t i)
    {
        const size_t mid = rows[i].size() / 2;
        for (size_t k = mid > 6 ? mid - 3 : 2; k < mid + 3 && k + 2 < rows[i].size(); ++k)
            rows[i][k] = char(rows[i][k] ^ 0x5A);
    }
    // A bit flipped in the zero byte before each EOL between the n rows from
    // row i, and one in the EOL: no EOL is left between them (no eleven 0
    // bits in a row), and their codes are left in one stretch.
    void BreakEols(size_t i, size_t n)
    {
        for (size_t r = i + 1; r < i + n; ++r) {
            rows[r - 1].back() = char(0x10);
            rows[r][0] = char(0x10);
        }
    }
    // Noise over the n rows from row i (seeded), their bits and EOLs
    // replaced after row i's EOL.
    void Noise(size_t i, size_t n, uint32_t seed)
    {
        std::mt19937 rng(seed);
        for (size_t r = i; r < i + n; ++r)
            for (size_t k = r == i ? 2 : 0; k < rows[r].size(); ++k)
                rows[r][k] = char(rng());
    }
    // The data end after the first n rows and `part` bytes of the next, RTC
    // never coming.
    void Cut(size_t n, size_t part = 0)
    {
        if (n < rows.size() && part > 0)
            rows[n].resize(std::min(part, rows[n].size()));
        rows.resize(std::min(rows.size(), part > 0 ? n + 1 : n));
        rtc = false;
    }
    std::string Data() const
    {
        std::string page;
        for (const std::string& r : rows)
            page += r;
        if (rtc)
            for (int k = 0; k < 6; ++k)
                page += std::string("\x00\x80", 2);
        return page;
    }
    TRowCheck Check(bool fine) const
    {
        TRowCheck check(1728, fine);
        check.Feed(Data());
        return check;
    }
};

// Each limit of the copy quality held to the row: the share of bad rows (MCF
// under 1 in 20, RTP under 3 in 20, RTN from there) and the longest run of
// bad rows (MCF under 2 mm, RTP under 4 mm: 8 and 16 rows at standard
// resolution, 16 and 32 at fine).
TEST(CopyQuality, EachLimitHoldsToTheRow)
{
    using V = TRowCheck::Verdict;
    const struct {
        bool fine;
        int rows;
        int scattered;  // bad rows one by one, spread over the page
        int run;        // bad rows in one run, mid-page
        V verdict;
    } cases[] = {
        {false, 200, 9, 0, V::Good},   {false, 200, 10, 0, V::Poor},
        {false, 200, 29, 0, V::Poor},  {false, 200, 30, 0, V::Bad},
        {false, 200, 0, 7, V::Good},   {false, 200, 0, 8, V::Poor},
        {false, 200, 0, 15, V::Poor},  {false, 200, 0, 16, V::Bad},
        {true, 400, 19, 0, V::Good},   {true, 400, 20, 0, V::Poor},
        {true, 400, 59, 0, V::Poor},   {true, 400, 60, 0, V::Bad},
        {true, 400, 0, 15, V::Good},   {true, 400, 0, 16, V::Poor},
        {true, 400, 0, 31, V::Poor},   {true, 400, 0, 32, V::Bad},
        {false, 200, 0, 0, V::Good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.fine ? "fine" : "standard") << ", " << c.scattered
                                          << " bad rows spread, a run of " << c.run);
        CodedPage page(c.rows);
        for (int i = 0; i < c.scattered; ++i)
            page.Spoil(size_t(1 + i * (c.rows / c.scattered)));
        for (int i = 0; i < c.run; ++i)
            page.Spoil(size_t(c.rows / 2 + i));
        const TRowCheck check = page.Check(c.fine);
        EXPECT_EQ(check.Rows(), c.rows);
        EXPECT_EQ(check.BadRows(), c.scattered + c.run);
        EXPECT_EQ(check.LongestBadRun(), c.run > 0 ? c.run : c.scattered > 0 ? 1 : 0);
        EXPECT_EQ(check.Quality(), c.verdict);
    }
}

// A bad stretch counts for the rows its runs decode to at the page's width,
// as many as it took wherever they were: noise that broke the EOLs of rows
// leaves their codes in one stretch, counted row for row; noise over rows,
// their EOLs and all, counts about as many rows as it covered; a click in a
// row of bars among blank rows is one bad row, whatever the rows around it.
TEST(CopyQuality, ABadStretchCountsTheRowsItHolds)
{
    using V = TRowCheck::Verdict;
    enum class Fault { BrokenEols, Noise, Click };
    enum class Page { Bars, Pattern, BlankWithBars };
    const struct {
        Page page;
        bool fine;
        int rows;
        Fault fault;
        int at, n;      // the first row under the fault, and how many rows
        int times;      // faults alike, spread over the page
        int bad, run;   // bad rows and the longest run (noise: at least)
        V verdict;
    } cases[] = {
        // EOLs broken: the stretch holds the rows whole.
        {Page::Bars, false, 200, Fault::BrokenEols, 50, 3, 1, 3, 3, V::Good},
        {Page::Bars, false, 200, Fault::BrokenEols, 50, 7, 1, 7, 7, V::Good},
        {Page::Bars, false, 200, Fault::BrokenEols, 50, 8, 1, 8, 8, V::Poor},
        {Page::Bars, false, 200, Fault::BrokenEols, 50, 15, 1, 15, 15, V::Poor},
        {Page::Bars, false, 200, Fault::BrokenEols, 50, 20, 1, 20, 20, V::Bad},
        {Page::Bars, false, 200, Fault::BrokenEols, 50, 37, 1, 37, 37, V::Bad},
        {Page::Bars, false, 200, Fault::BrokenEols, 50, 100, 1, 100, 100, V::Bad},
        {Page::Bars, true, 400, Fault::BrokenEols, 50, 20, 1, 20, 20, V::Poor},
        {Page::Bars, true, 400, Fault::BrokenEols, 50, 31, 1, 31, 31, V::Poor},
        {Page::Bars, true, 400, Fault::BrokenEols, 50, 37, 1, 37, 37, V::Bad},
        {Page::Bars, false, 1100, Fault::BrokenEols, 500, 95, 1, 95, 95, V::Bad},
        {Page::Bars, false, 200, Fault::BrokenEols, 5, 4, 2, 8, 4, V::Good},    // 8 of 200: under 1 in 20
        {Page::Bars, false, 200, Fault::BrokenEols, 5, 5, 5, 25, 5, V::Poor},
        {Page::Bars, false, 200, Fault::BrokenEols, 5, 5, 6, 30, 5, V::Bad},    // 30 of 200: 3 in 20
        // Noise over the rows of the pages the worn line carried.
        {Page::Pattern, false, 200, Fault::Noise, 50, 20, 1, 20, 16, V::Bad},
        {Page::Pattern, false, 200, Fault::Noise, 50, 37, 1, 37, 16, V::Bad},
        {Page::Pattern, false, 200, Fault::Noise, 50, 100, 1, 100, 16, V::Bad},
        {Page::Pattern, true, 400, Fault::Noise, 50, 37, 1, 37, 32, V::Bad},
        // A row of bars (row 100, and 101 too) among blank rows.
        {Page::BlankWithBars, false, 200, Fault::Click, 100, 1, 1, 1, 1, V::Good},
        {Page::BlankWithBars, false, 200, Fault::Click, 100, 2, 1, 2, 2, V::Good},
        {Page::BlankWithBars, true, 400, Fault::Click, 100, 2, 1, 2, 2, V::Good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.fine ? "fine, " : "standard, ") << c.rows << " rows, " << c.times
                                          << " times " << c.n << " rows from row " << c.at << ", fault "
                                          << int(c.fault) << ", page " << int(c.page));
        std::vector<test::Line> lines;
        if (c.page == Page::Pattern) {
            for (const auto& r : vltest::PatternPage(1728, c.fine, c.rows, 1).Rows)
                lines.emplace_back(r.begin(), r.end());
        } else if (c.page == Page::BlankWithBars) {
            lines.assign(size_t(c.rows), test::Line(1728 / 8, 0));
            for (int k = 0; k < c.n; ++k)
                lines[size_t(c.at + k)] = CodedPage::Bars();
        } else {
            lines.assign(size_t(c.rows), CodedPage::Bars());
        }
        CodedPage page(lines);
        for (int t = 0; t < c.times; ++t) {
            const size_t at = size_t(c.at + t * (190 / c.times));
            if (c.fault == Fault::BrokenEols)
                page.BreakEols(at, size_t(c.n));
            else if (c.fault == Fault::Noise)
                page.Noise(at, size_t(c.n), uint32_t(7 + t));
            else
                for (int k = 0; k < c.n; ++k)
                    page.Click(at + size_t(k));
        }
        const TRowCheck check = page.Check(c.fine);
        EXPECT_TRUE(check.EndOfPage());
        if (c.fault == Fault::Noise) {
            // The noise decodes to runs of its own: about as many rows as it
            // covered, never fewer than make the run the verdict needs.
            EXPECT_GE(check.BadRows(), c.bad * 4 / 5);
            EXPECT_LE(check.BadRows(), c.bad * 3 / 2);
            EXPECT_GE(check.LongestBadRun(), c.run);
            EXPECT_EQ(check.Rows() - check.BadRows(), c.rows - c.n);
        } else {
            EXPECT_EQ(check.Rows(), c.rows);
            EXPECT_EQ(check.BadRows(), c.bad);
            EXPECT_EQ(check.LongestBadRun(), c.run);
        }
        EXPECT_EQ(check.Quality(), c.verdict);
    }
}

// Bytes of line noise (seeded), none of them zero.
std::string NoiseBytes(size_t n)
{
    std::mt19937 rng(11);
    std::string out;
    while (out.size() < n)
        out += char(rng() % 255 + 1);
    return out;
}

// A page whose data end before its end of page (the carrier gone before RTC)
// is not whole: the rows that never came cannot be counted, and the page is
// asked for again, however clean what came. Its first EOLs of RTC are its end.
TEST(CopyQuality, APageWhoseDataEndBeforeItsEndIsNotWhole)
{
    using V = TRowCheck::Verdict;
    const struct {
        const char* what;
        int rows;
        int kept;          // rows that came whole
        size_t part;       // bytes of the next row that came
        int rtcEols;       // EOLs of RTC after the last row
        std::string after; // bytes after them
        bool end;
        V verdict;
    } cases[] = {
        {"the last 144 rows never came", 1100, 956, 0, 0, "", false, V::Bad},
        {"cut in the last row", 200, 199, 20, 0, "", false, V::Bad},
        {"every row, RTC never came", 200, 200, 0, 0, "", false, V::Bad},
        {"every row and one EOL of RTC", 200, 200, 0, 1, "", false, V::Bad},
        {"every row and two EOLs of RTC", 200, 200, 0, 2, "", true, V::Good},
        {"every row and RTC", 200, 200, 0, 6, "", true, V::Good},
        {"RTC, then noise as the carrier goes", 200, 200, 0, 6, "\x5A\xA5\x3C\x00\x01", true, V::Good},
        {"two EOLs of RTC, then noise", 200, 200, 0, 2, "\x5A\xA5\x3C", false, V::Bad},
        // RTC's last EOLs spoilt by a click or the carrier's fall: three
        // EOLs or more after the last row, less than a row after them.
        {"three EOLs of RTC, then noise", 200, 200, 0, 3, "\x5A\xA5\x3C", true, V::Good},
        {"four EOLs of RTC, then noise", 200, 200, 0, 4, "\x5A\xA5\x3C\x00\x01", true, V::Good},
        {"five EOLs of RTC, then noise", 200, 200, 0, 5, "\x5A\xA5\x3C\x00\x01\xC3", true, V::Good},
        {"three EOLs of RTC, then noise with an EOL", 200, 200, 0, 3, std::string("\x5A\x00\x08\xA5", 4), true,
         V::Good},
        // More than a row after them: the EOLs were noise's, the page went on.
        {"five EOLs, then more than a row", 200, 200, 0, 5, NoiseBytes(400), false, V::Bad},
        // EOLs far apart (long runs of 0 bits between them) are not RTC's.
        {"EOLs far apart, then noise", 200, 200, 0, 1,
         std::string("\x00\x00\x00\x00\x80\x00\x00\x00\x00\x80\x5A\xA5\x3C", 13), false, V::Bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CodedPage page(c.rows);
        page.Cut(size_t(c.kept), c.part);
        std::string data = page.Data();
        for (int k = 0; k < c.rtcEols; ++k)
            data += std::string("\x00\x80", 2);
        data += c.after;
        TRowCheck check(1728, false);
        check.Feed(data);
        EXPECT_EQ(check.EndOfPage(), c.end);
        EXPECT_EQ(check.Rows() - check.BadRows(), c.kept);
        EXPECT_EQ(check.Quality(), c.verdict);
    }
}

}  // namespace
}  // namespace vl
