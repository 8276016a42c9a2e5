// Faults no real modem makes on demand, played by the scripted modem over a
// pty and read with the session's own reader: DLE-laden and overlong frames,
// a DIS too short, a short identity, a bad FCS, line noise, endless page data
// and a hang-up in the middle of a page.
#include "PtyModemLine.h"
#include "ScriptedModem.h"
#include "comm/ResultCodes.h"
#include "core/TempDir.h"
#include "fax/FaxClass1Frames.h"
#include "fax/FaxSessionFiles.h"

#include <gtest/gtest.h>

#include <random>

namespace vl {
namespace {

using namespace std::chrono_literals;
using SM = vltest::ScriptedModem;
using Item = TFaxResponseReader::Item;

struct Fax {
    std::unique_ptr<TFaxSessionData> session = InitFaxSessionData("ABC", nullptr, nullptr);
    TFaxModemData modem;
    TFaxRec rec{session.get(), &modem};
};

// Reads items from the line until Want items came or the time ran out.
std::vector<Item> ReadItems(vltest::PtyModemLine& line, size_t want, std::chrono::milliseconds timeout = 10s)
{
    TFaxResponseReader reader;
    std::vector<Item> items;
    auto end = std::chrono::steady_clock::now() + timeout;
    while (items.size() < want && std::chrono::steady_clock::now() < end) {
        uint8_t buf[512];
        size_t n = line.GetInput(buf, sizeof buf, 20);
        reader.Feed(buf, n);
        while (reader.HasItem())
            items.push_back(reader.Take());
    }
    return items;
}

std::string B(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += char(c);
    return s;
}

TEST(FaxModemFaults, OddFramesFromTheModem)
{
    std::string nsf = B({0xFF, 0x03, 0x20}) + std::string(200, '\x10');
    SM modem({SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(nsf),
              SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(B({0xFF, 0x03, 0x40, 'X'})),
              SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(B({0xFF, 0x13, 0x80, 0x00, 0x6E})),
              SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(B({0xFF, 0x13, 0x80, 0x00, 0x6E, 0x71}), true),
              SM::Expect("AT+FRH=3"), SM::Reply("+FCERROR")});
    vltest::PtyModemLine line(modem.SlavePath());
    Fax f;
    f.session->Sending = true;
    f.modem.LocalModems = ParseModulationList("24,48,72,96");

    // A 200-byte NSF full of DLE: one frame, FCS checked, nothing taken from it.
    line.PutOutput("AT+FRH=3\r");
    auto items = ReadItems(line, 3);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "CONNECT");
    EXPECT_TRUE(items[1].fcsChecked);
    EXPECT_EQ(items[1].text, nsf);
    EXPECT_EQ(items[2].text, "OK");
    EXPECT_EQ(ProcessHdlcFrame(f.rec, items[1].text).Code, 0);

    // A CSI of one character.
    line.PutOutput("AT+FRH=3\r");
    items = ReadItems(line, 3);
    ASSERT_EQ(items.size(), 3u);
    ProcessHdlcFrame(f.rec, items[1].text);
    EXPECT_EQ(f.session->RemoteID, "X");

    // A DIS with two FIF bytes: ignored, capabilities untouched.
    f.modem.BitRate = 4321;
    line.PutOutput("AT+FRH=3\r");
    items = ReadItems(line, 3);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(ProcessHdlcFrame(f.rec, items[1].text).Ignored);
    EXPECT_EQ(f.modem.BitRate, 4321);

    // A frame with a bad FCS: not checked, and the modem says ERROR.
    line.PutOutput("AT+FRH=3\r");
    items = ReadItems(line, 3);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[1].fcsChecked);
    EXPECT_EQ(items[2].text, "ERROR");

    // +FCERROR instead of CONNECT (a carrier of the wrong kind).
    line.PutOutput("AT+FRH=3\r");
    items = ReadItems(line, 1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "+FCERROR");
    ASSERT_TRUE(modem.WaitDone(5s));
    EXPECT_TRUE(modem.Faults().empty());
}

TEST(FaxModemFaults, NoiseFramesNeverBreakTheSession)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; ++round) {
        std::string f = B({0xFF, (rng() & 1) ? 0x13 : 0x03});
        int len = int(rng() % 40);
        for (int i = 0; i < len; ++i)
            f += char(rng() & 0xFF);
        for (bool sending : {true, false}) {
            Fax fax;
            fax.session->Sending = sending;
            ProcessHdlcFrame(fax.rec, f, rng() & 1, rng() & 1);
            EXPECT_LE(fax.session->RemoteID.size(), 20u);
            for (char c : fax.session->RemoteID)
                EXPECT_TRUE(c >= 32 && c < 127);
            EXPECT_GE(fax.modem.BitRate, 0);
        }
    }
}

// Class 2 page data: bit-reversed bytes after DC2, stored until the modem
// hangs up in the middle of the page; the file keeps what came.
TEST(FaxModemFaults, HangUpMidPageKeepsWhatCame)
{
    std::string data;
    for (int i = 0; i < 3000; ++i)
        data += char(i & 0x0F);  // no DLE among the bytes
    SM modem({SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(data), SM::Pause(300),
              SM::HangUp()});
    vltest::PtyModemLine line(modem.SlavePath());
    test::TempDir dir;
    TFaxReceiveFile file;
    ASSERT_EQ(file.Create(dir.File("FAX0001.FXI"), "REMOTE"), 0);
    line.PutOutput("AT+FDR\r");
    auto items = ReadItems(line, 1);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0].text, "CONNECT");
    line.PutOutput("\x12");
    ASSERT_EQ(file.StartPage(false, false), 0);
    TPageDataReader reader(/*reverseBits=*/true);
    auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end && file.PageBytes() < data.size()) {
        uint8_t buf[1024];
        size_t n = line.GetInput(buf, sizeof buf, 50);
        std::string out;
        size_t used;
        ASSERT_EQ(reader.Feed(buf, n, out, used), TPageDataReader::State::More);
        ASSERT_EQ(file.AddData(out), 0);
    }
    ASSERT_TRUE(modem.WaitDone(5s));
    ASSERT_EQ(file.Close("REMOTE"), 0);
    FaxImageFile f;
    ASSERT_EQ(f.Open(dir.File("FAX0001.FXI")), 0);
    EXPECT_EQ(f.Header().PageCount, 1);
    FaxPageHeader ph;
    uint64_t ofs, avail;
    ASSERT_EQ(f.LocatePage(1, ph, ofs, avail), 0);
    EXPECT_EQ(ph.ImgLength, data.size());
    uint8_t first[2];
    ASSERT_EQ(f.ReadAt(ofs, first, 2), 2);
    EXPECT_EQ(first[0], 0x00);
    EXPECT_EQ(first[1], 0x80);  // 0x01 reversed
}

// Page data that never ends stops at the page cap instead of filling the disk.
TEST(FaxModemFaults, EndlessPageDataHitsTheCap)
{
    SM modem({SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12),
              SM::EndlessData(std::string(4096, '\x55'))});
    vltest::PtyModemLine line(modem.SlavePath());
    line.PutOutput("AT+FDR\r");
    ASSERT_EQ(ReadItems(line, 1).at(0).text, "CONNECT");
    line.PutOutput("\x12");
    TPageDataReader reader(false, 256 * 1024);
    TPageDataReader::State state = TPageDataReader::State::More;
    long total = 0;
    auto end = std::chrono::steady_clock::now() + 30s;
    while (state == TPageDataReader::State::More && std::chrono::steady_clock::now() < end) {
        uint8_t buf[4096];
        size_t n = line.GetInput(buf, sizeof buf, 50);
        std::string out;
        size_t used;
        state = reader.Feed(buf, n, out, used);
        total += long(out.size());
    }
    EXPECT_EQ(state, TPageDataReader::State::TooLong);
    EXPECT_EQ(total, 256 * 1024);
    line.PutOutput("\x18");  // the DTE gives up: the stream stops
    ASSERT_TRUE(modem.WaitDone(10s));
}

}  // namespace
}  // namespace vl
