// The pace a received page's data must keep, under a clock of the test's
// own: rows (and bytes) coming at a steady rate around each bound, a row that
// waits long among quick ones, fill or a hang-up report with no row, and the
// page's longest time; with and without error correction.
#include "fax/FaxPagePace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vl {
namespace {

using namespace std::chrono_literals;
using Clock = TPagePace::Clock;

// Bits in the order they go on the line, packed least significant first.
std::string Bits(const std::string& bits)
{
    std::string out((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            out[i / 8] = char(uint8_t(out[i / 8]) | (1u << (i % 8)));
    return out;
}

// A white row of 1,728 pixels: fill, EOL, the make-up code of 1728 and the
// terminating code of 0: four bytes.
const std::string kRow = Bits("000" "000000000001" "010011011" "00110101");
// A row of the densest kind (every pixel its own run): about a kilobyte.
std::string DenseRow()
{
    std::string bits = "0000" "000000000001";
    for (int i = 0; i < 864; ++i)
        bits += "000111" "010";  // a white run of 1, a black run of 1
    return Bits(bits);
}
const std::string kRtc = Bits("000000000001000000000001000000000001000000000001000000000001000000000001");

struct Piece {
    Clock::duration after;  // since the piece before
    std::string bytes;
};

std::vector<Piece> Repeat(int n, Clock::duration every, const std::string& bytes)
{
    return std::vector<Piece>(size_t(n), Piece{every, bytes});
}

std::vector<Piece> Join(std::initializer_list<std::vector<Piece>> parts)
{
    std::vector<Piece> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The index of the piece at whose coming the page was found too slow, -1 when
// it never was.
int FirstTooSlow(const TPagePace::Limits& limits, const std::vector<Piece>& pieces)
{
    TPagePace pace;
    pace.Start(limits);
    Clock::time_point now{1h};
    for (size_t i = 0; i < pieces.size(); ++i) {
        now += pieces[i].after;
        pace.Feed(pieces[i].bytes, now);
        if (pace.TooSlow(now))
            return int(i);
    }
    return -1;
}

TEST(PagePace, RowsAndBytesAroundEachBound)
{
    const std::string report = "\r\n+FHNG:43\r\n";
    const std::string dense = DenseRow();
    struct Case {
        const char* name;
        bool ecm;
        std::vector<Piece> pieces;
        int tooSlowAt;  // -1: never
    };
    const Case cases[] = {
        // Without error correction a row may take T.4's 5 s on average.
        {"rows 4.9 s apart", false, Join({Repeat(600, 4900ms, kRow), {{4900ms, kRtc}}}), -1},
        // The pace runs out once the page's time passes 10 s plus 5 s for
        // each row and the one under way: the 101st piece comes 515.1 s
        // after the first, with 100 rows ended, past 515 s.
        {"rows 5.1 s apart", false, Repeat(600, 5100ms, kRow), 101},
        // A row every 2 s: no bound near.
        {"rows 2 s apart for a long page", false, Join({Repeat(1200, 2s, kRow), {{2s, kRtc}}}), -1},
        // One row alone may wait 10 s.
        {"a row 9.9 s after quick ones", false,
         Join({Repeat(20, 100ms, kRow), Repeat(3, 3300ms, std::string(1, '\0')), {{0ms, kRow}},
               Repeat(20, 100ms, kRow)}),
         -1},
        {"a row 10.2 s after quick ones", false,
         Join({Repeat(20, 100ms, kRow), Repeat(3, 3400ms, std::string(1, '\0')), Repeat(20, 100ms, kRow)}), 22},
        // A modem passing a byte every 2 s. Fill only: past 10 s at the
        // sixth byte (12 s). White rows of four bytes (8 s a row): no pace of
        // 5 s a row with 10 s to spare is kept for long (2 rows ended at the
        // 14th byte, 26 s after the first, past 25 s).
        {"fill, a byte every 2 s", false, Join({{{0ms, kRow}}, Repeat(20, 2s, std::string(1, '\0'))}), 6},
        {"white rows, a byte every 2 s", false,
         [&] {
             std::vector<Piece> v;
             for (int r = 0; r < 40; ++r)
                 for (char b : kRow)
                     v.push_back({2s, std::string(1, b)});
             return v;
         }(),
         13},
        // The modem's hang-up report again and again inside the data: no row.
        {"a hang-up report every 0.5 s", false, Join({Repeat(5, 100ms, kRow), Repeat(40, 500ms, report)}), 25},
        // The densest rows at 2,400 bit/s (3.2 s each): a full A4 page of
        // them at fine resolution fits (2,287 rows, then its end); the
        // page's longest time (7,421 s) ends a longer one at its 2,289th.
        {"dense rows at the lowest rate", false, Repeat(2400, 3245ms, dense), 2288},
        // Error-corrected: a block may come after a long wait, the page's
        // bytes at a quarter of the lowest rate.
        {"a block 890 s after the page's start", true,
         Join({{{0ms, kRow}}, {{890s, std::string(64 * 1024, '\0') + kRow}}, Repeat(10, 100ms, kRow)}), -1},
        {"a block 910 s after the page's start", true,
         Join({{{0ms, kRow}}, {{910s, std::string(64 * 1024, '\0') + kRow}}}), 1},
        // Rows that come, but slower than their bytes' time at a quarter of
        // 2,400 bit/s (13.3 ms a byte) with 900 s to spare: a row every 2 s
        // runs out at the 463rd piece (924 s, past 900 s + 1,848 bytes).
        {"a row every 2 s, error-corrected", true, Repeat(600, 2s, kRow), 463},
        {"a row every 53 ms for an hour, error-corrected", true, Join({Repeat(68000, 53ms, kRow), {{0ms, kRtc}}}),
         -1},
        // Fill alone: no row for 900 s.
        {"fill every 2 s, error-corrected", true, Join({{{0ms, kRow}}, Repeat(600, 2s, std::string(1, '\0'))}), 451},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstTooSlow(c.ecm ? TPagePace::ErrorCorrected() : TPagePace::Plain(), c.pieces), c.tooSlowAt);
    }
}

// Between pieces (the modem silent) the bounds run on: the time without a
// row is judged by the clock alone, and never before the page's first byte.
TEST(PagePace, SilenceIsJudgedByTheClockAlone)
{
    TPagePace pace;
    pace.Start(TPagePace::Plain());
    const Clock::time_point start{1h};
    EXPECT_FALSE(pace.TooSlow(start + 1000s));  // no byte yet
    pace.Feed("", start);
    EXPECT_FALSE(pace.TooSlow(start + 1000s));
    Clock::time_point now = start;
    for (int i = 0; i < 3; ++i)
        pace.Feed(kRow, now += 1s);
    EXPECT_EQ(pace.Rows(), 2);
    EXPECT_FALSE(pace.TooSlow(now + 10s));
    EXPECT_TRUE(pace.TooSlow(now + 10s + 1ms));
    // A new page starts afresh.
    pace.Start(TPagePace::Plain());
    EXPECT_FALSE(pace.TooSlow(now + 1000s));
    EXPECT_EQ(pace.Rows(), 0);
}

}  // namespace
}  // namespace vl
