/*
 * Checks the comm helpers without a modem: tick timers and delays, the line reader, and the path
 * and buffer functions. The timer tests replace the clock with one they set by hand, so that the
 * edge of a 55 ms tick can be hit to the millisecond; the delay test waits in an event loop
 * instead. The line tests go through ReadAllLines, which also checks the reader's byte counts, and
 * the longer texts are built around a 4096-byte buffer.
 */
#include "comm/LineReader.h"
#include "comm/PathHelpers.h"
#include "comm/TickTimer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

namespace vl {
namespace {

std::atomic<uint64_t> g_nowMs{0};
uint64_t FakeClock() { return g_nowMs.load(); }

class FakeClockTest : public ::testing::Test {
protected:
    void SetUp() override { SetClockSourceForTesting(&FakeClock); }
    // Without this the tests that follow would run on a clock that stands still.
    void TearDown() override { SetClockSourceForTesting(nullptr); }
    static void SetMs(uint64_t ms) { g_nowMs = ms; }
};

// Ticks are cut down, seconds rounded to the nearest: 18 s are 327.7 ticks and give 327, while 10
// ticks are about 0.55 s and give 1.
TEST(Ticks, ConversionTable) {
    struct Case { int32_t in, secondsToTicks, ticksToSeconds; };
    const Case cases[] = {{0, 0, 0}, {1, 18, 0}, {10, 182, 1}, {18, 327, 1}, {60, 1092, 3}, {182, 3313, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(SecondsToTicks(c.in), c.secondsToTicks) << c.in;
        EXPECT_EQ(TicksToSeconds(c.in), c.ticksToSeconds) << c.in;
    }
    // Computed in 64 bits (1.3 million seconds overflow a 32-bit product), then clamped.
    EXPECT_EQ(SecondsToTicks(1300000), 23668478);
    EXPECT_EQ(SecondsToTicks(3000000), MaxTicks);
    EXPECT_EQ(SecondsToTicks(INT32_MAX), MaxTicks);
    EXPECT_EQ(SecondsToTicks(-INT32_MAX), -MaxTicks);
    EXPECT_EQ(TicksToSeconds(MaxTicks), 2144570);
}

TEST_F(FakeClockTest, ZeroTicksExpiresAtTheNextTickAndLongTimersAreCapped) {
    SetMs(55 * 1000 + 10);
    TTickTimer t;
    // 55010 ms lies in tick 1000. The timer runs out once the tick number has passed ExpireTicks,
    // so even 0 ticks last until 55055 ms, the start of tick 1001.
    StartTickTimer(t, 0);
    EXPECT_FALSE(TickTimerExpired(t));
    SetMs(55 * 1001 - 1);
    EXPECT_FALSE(TickTimerExpired(t));
    SetMs(55 * 1001);
    EXPECT_TRUE(TickTimerExpired(t));

    StartTickTimer(t, MaxTicks + 100);
    EXPECT_EQ(t.ExpireTicks - t.StartTicks, static_cast<uint64_t>(MaxTicks));
    StartTickTimer(t, -5);
    EXPECT_EQ(t.ExpireTicks, t.StartTicks);
}

TEST_F(FakeClockTest, TimersAreSafeAcrossTheThirtyTwoBitWrap) {
    const uint64_t wrap = uint64_t{1} << 32;
    struct Case { uint64_t startMs; int32_t ticks; };
    for (const Case c : {Case{wrap - 500, 36}, Case{wrap - 1, 1}, Case{wrap - 55 * 40, 100}, Case{wrap * 3 - 10, 18}}) {
        SCOPED_TRACE(c.startMs);
        SetMs(c.startMs);
        TTickTimer t;
        StartTickTimer(t, c.ticks);
        // The extra tick is there because the start may fall anywhere inside one. From wrap - 1
        // (tick 78090314) with 1 tick, the timer is due at tick 78090316, 84 ms past the wrap.
        const uint64_t dueMs = (c.startMs / 55 + c.ticks + 1) * 55;
        SetMs(dueMs - 1);
        EXPECT_FALSE(TickTimerExpired(t)) << "the 32-bit reading wrapped, the timer did not run out";
        SetMs(dueMs);
        EXPECT_TRUE(TickTimerExpired(t));
        EXPECT_EQ(MillisecondClock(), static_cast<uint32_t>(dueMs));
    }
    // A 2 s timer started in the last second before the wrap runs out about 2 s later,
    // not weeks later.
    SetMs(wrap - 700);
    TTickTimer t;
    // 2 s are 36 ticks, which makes the timer due 1294 ms past the wrap, 1994 ms after its start.
    StartTickTimer(t, SecondsToTicks(2));
    SetMs(wrap + 1400);
    EXPECT_TRUE(TickTimerExpired(t));
}

TEST(Delays, NonPositiveDelaysReturnAtOnceAndQuitEndsAYieldingWait) {
    EXPECT_EQ(DelayTicks(0, true), 0u);
    EXPECT_EQ(DelayTicks(-5, false), 0u);
    EXPECT_EQ(DelayMilliseconds(0), 0);
    EXPECT_EQ(DelayMilliseconds(-3), -3);
    EXPECT_EQ(DelayMilliseconds(2), 2);
    EXPECT_EQ(DelayTicks(1, false), 0u);

    int argc = 1;
    char name[] = "comm-helpers";
    char* argv[] = {name, nullptr};
    // The Qt timers below need an application object; the delays above run without one.
    QCoreApplication app(argc, argv);
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    QTimer::singleShot(20, [] { SetQuitRequested(true); });
    // An hour, ended by the quit request; the queued event ran on the way.
    EXPECT_EQ(DelayTicks(SecondsToTicks(3600), true), kQuitMessage);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(QuitRequested()) << "the request stays for the main loop";
    EXPECT_EQ(PumpOneMessage(), kQuitMessage);
    // The request outlives this test and would end a yielding wait in a later one.
    SetQuitRequested(false);
    EXPECT_EQ(PumpOneMessage(), 0u);
}

std::vector<std::string> ReadAllLines(const std::string& bytes, TLineReader** out = nullptr) {
    std::istringstream in(bytes);
    TLineReader reader(in);
    EXPECT_EQ(reader.StreamSize, static_cast<int32_t>(bytes.size()));
    std::vector<std::string> lines;
    while (!reader.EndOfText) {
        lines.push_back(reader.ReadLine());
        // Stops a reader that never reports its end, which would otherwise loop forever.
        if (lines.size() > bytes.size() + 5) break;
    }
    EXPECT_EQ(reader.BytesRead, static_cast<int32_t>(bytes.size()));
    return lines;
}

using Lines = std::vector<std::string>;

// EndOfText is set only by a read that finds nothing more, so a text that just runs out gives one
// empty line at the end. One that ends in LF or CR LF gives two, one that ends in a lone CR gives
// one, and Ctrl-Z gives none.
TEST(LineReader, ByteFixtures) {
    struct Case { std::string bytes; Lines lines; };
    const Case cases[] = {
        {"abc\r\ndef", {"abc", "def", ""}},
        {"abc\r\n", {"abc", "", ""}},
        {"abc\x1a", {"abc"}},
        {"abc\rdef\r", {"abc", "def", ""}},
        {"", {}},  // nothing to read: EndOfText at once
        // A lone LF ends a line too; LF files read like CR LF files.
        {"abc\ndef", {"abc", "def", ""}},
        {"abc\ndef\n", {"abc", "def", "", ""}},
        {"a\r\n\nb", {"a", "", "b", ""}},
        // NUL is text.
        {std::string("a\0b\r\nc", 6), {std::string("a\0b", 3), "c", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadAllLines(c.bytes), c.lines) << c.bytes;
}

TEST(LineReader, LinesAcrossTheBufferBoundary) {
    // A 6000-byte line comes back whole.
    const std::string longLine(6000, 'x');
    EXPECT_EQ(ReadAllLines(longLine + "\r\nend"), (Lines{longLine, "end", ""}));

    // CR as byte 4095 (the buffer's last) and its LF as the next buffer's first byte.
    const std::string first(4095, 'a');
    EXPECT_EQ(ReadAllLines(first + "\r\nnext"), (Lines{first, "next", ""}));
    // A lone LF as the next buffer's first byte is a line end of its own.
    const std::string lf(4096, 'b');
    EXPECT_EQ(ReadAllLines(lf + "\nnext"), (Lines{lf, "next", ""}));
    // One LF is the last byte of a buffer and another the first of the next. A CR swallows the LF
    // after it but an LF does not, so the empty line between them stays.
    const std::string lf2(4095, 'c');
    EXPECT_EQ(ReadAllLines(lf2 + "\n\nz"), (Lines{lf2, "", "z", ""}));

    // More than 4096 bytes, not a multiple: no stale bytes of the earlier fill.
    std::string text;
    Lines expected;
    // The text comes to 6890 bytes, so the second fill brings 2794, too few to cover the 4096 of
    // the first.
    for (int i = 0; i < 700; ++i) {
        const std::string line = "line " + std::to_string(i);
        text += line + "\r\n";
        expected.push_back(line);
    }
    expected.push_back("");
    expected.push_back("");
    ASSERT_NE(text.size() % 4096, 0u);
    EXPECT_EQ(ReadAllLines(text), expected);
    // A Ctrl-Z closing a text longer than the buffer.
    Lines z(expected.begin(), expected.end() - 2);
    // Ctrl-Z ends the text at once, so the two closing empty lines are left off.
    z.push_back("tail");
    EXPECT_EQ(ReadAllLines(text + "tail\x1a"), z);
}

TEST(PathHelpers, Cases) {
    struct P { std::string in, path, name; };
    const P cases[] = {
        {"name", "", "name"},
        {"/name", "/", "name"},
        {"dir/name", "dir", "name"},
        {"/dir/sub/name.fxi", "/dir/sub", "name.fxi"},
        {"dir/", "dir", ""},
        {"fax 12:30.fxi", "", "fax 12:30.fxi"},  // ':' is no delimiter
    };
    for (const auto& c : cases) {
        // The slash between folder and name belongs to neither part, except that the root keeps
        // it.
        EXPECT_EQ(ExtractPathZ(c.in), c.path) << c.in;
        EXPECT_EQ(ExtractNameZ(c.in), c.name) << c.in;
    }
    EXPECT_EQ(ExtractNameZ(std::string(300, 'n')).size(), 255u);

    // An empty path stays empty, as a lone slash would name the root.
    EXPECT_EQ(AddBackslashZ(""), "");
    EXPECT_EQ(AddBackslashZ("/dir"), "/dir/");
    EXPECT_EQ(AddBackslashZ("/dir/"), "/dir/");
    EXPECT_EQ(AddBackslashQuoted("\"/dir\""), "\"/dir/\"");
    EXPECT_EQ(AddBackslashQuoted("\"/dir/\""), "\"/dir/\"");
    EXPECT_EQ(AddBackslashQuoted(""), "");
    EXPECT_EQ(AddBackslashQuoted("/"), "/");

    // Positions count from 0, and a count running past the end is cut to what is there.
    EXPECT_EQ(CopyPartZ("abcdef", 2, 3), "cde");
    EXPECT_EQ(CopyPartZ("abcdef", 4, 10), "ef");
    EXPECT_EQ(CopyPartZ("abcdef", 6, 1), "");

    EXPECT_EQ(ForceExtensionZ("/a/fax.txt", "fxi"), "/a/fax.fxi");
    // A dot in a folder name does not start an extension.
    EXPECT_EQ(ForceExtensionZ("/a.d/fax", "fxi"), "/a.d/fax.fxi");
    EXPECT_EQ(DefaultExtensionZ("/a/fax.txt", "fxi"), "/a/fax.txt");
    EXPECT_EQ(DefaultExtensionZ("/a.d/fax", "fxi"), "/a.d/fax.fxi");

    EXPECT_TRUE(FileExistsZ(VL_SOURCE_DIR "/CMakeLists.txt"));
    EXPECT_FALSE(FileExistsZ(VL_SOURCE_DIR "/no such file"));
    EXPECT_FALSE(FileExistsZ(""));

    EXPECT_TRUE(FlagIsSet(0x12, 0x02));
    EXPECT_FALSE(FlagIsSet(0x12, 0x01));
    unsigned char bytes[7] = {0x00, 0xFF, 0x0F, 0xF0, 0x12, 0x34, 0x80};
    // Seven bytes leave a tail after the last whole word of 2 or 4, which has to be inverted too.
    InvertBuffer(bytes, 7);
    const unsigned char inverted[7] = {0xFF, 0x00, 0xF0, 0x0F, 0xED, 0xCB, 0x7F};
    EXPECT_EQ(0, memcmp(bytes, inverted, 7));
    EXPECT_EQ(OffsetPointer(bytes, 3), static_cast<void*>(bytes + 3));
}

} // namespace
} // namespace vl
