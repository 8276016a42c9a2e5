// Class 1 framing: frames with DLE stuffing and their FCS, the reader of
// modem output, identities, the training check and page data both ways.
#include "ScriptedModem.h"
#include "fax/FaxFraming.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <random>

namespace vl {
namespace {

// Holds the framing code to bytes written out by hand, to a second CRC from the scripted modem's
// helpers and, for blank page lines, to libtiff's own decoder. Binary data travels in std::string
// built from int lists, since a string literal would stop at its first zero byte, and is cast to
// uint8_t at each call that needs it. The random tests use fixed seeds, so a failure repeats.
// Apart from the libtiff complaint counter and handlers used by the last test, the tests share no
// state and can run in any order.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += char(c);
    return s;
}

TEST(FaxFraming, FcsAgreesWithAnIndependentBitwiseCrc)
{
    std::mt19937 rng(7);
    // Lengths run from 1 to 40 bytes, and 200 rounds go through each length five times.
    for (int n = 0; n < 200; ++n) {
        std::string f;
        for (int i = 0; i < n % 40 + 1; ++i)
            f += char(rng() & 0xFF);
        auto* p = reinterpret_cast<const uint8_t*>(f.data());
        EXPECT_EQ(FaxFcs(p, f.size()), vltest::HdlcFcs(f));
        uint16_t fcs = FaxFcs(p, f.size());
        // The FCS follows the frame low byte first; the matching check depends on that order.
        std::string with = f + char(fcs & 0xFF) + char(fcs >> 8);
        EXPECT_TRUE(FaxFcsMatches(reinterpret_cast<const uint8_t*>(with.data()), with.size()));
        // One flipped bit in the FCS itself must fail just as damaged data would, because a CRC
        // detects every single-bit error.
        with.back() ^= 1;
        EXPECT_FALSE(FaxFcsMatches(reinterpret_cast<const uint8_t*>(with.data()), with.size()));
    }
}

TEST(FaxFraming, FramesSentAreStuffedAndEndWithDleEtx)
{
    // No FCS appears before the closing DLE ETX: a Class 1 modem adds it when sending. The second
    // argument only changes the control byte, 0x13 for a final frame and 0x03 for one that others
    // follow.
    EXPECT_EQ(BuildHdlcFrame(kFcfCFR | 1, true), Bytes({0xFF, 0x13, 0x85, 0x10, 0x03}));
    std::string fif = Bytes({0x00, 0x10, 0x20});
    // Only the 0x10 inside the FIF is doubled; the DLE of the closing DLE ETX stays single, which
    // is how the modem tells data from the end.
    EXPECT_EQ(BuildHdlcFrame(kFcfDCS | 1, true, fif), Bytes({0xFF, 0x13, 0x83, 0x00, 0x10, 0x10, 0x20, 0x10, 0x03}));
    EXPECT_EQ(BuildHdlcFrame(kFcfTSI | 1, false, EncodeIdentity("ABC")).substr(0, 3), Bytes({0xFF, 0x03, 0x43}));
}

TEST(FaxFraming, IdentitiesAreReversedPaddedAndCleanedOnTheWayBack)
{
    EXPECT_EQ(EncodeIdentity("ABC"), std::string(17, ' ') + "CBA");
    // The 24 digits are cut to their first 20 before the reversal; cutting afterwards would keep
    // the wrong end of the number.
    EXPECT_EQ(EncodeIdentity("123456789012345678901234"), "09876543210987654321");
    std::string tsi = EncodeIdentity("ABC");
    EXPECT_EQ(DecodeIdentity(reinterpret_cast<const uint8_t*>(tsi.data()), tsi.size()), "ABC");
    // spandsp's order: reversed identity first, blanks last; trimmed as well.
    std::string far = "4321 03 94+" + std::string(9, ' ');
    EXPECT_EQ(DecodeIdentity(reinterpret_cast<const uint8_t*>(far.data()), far.size()), "+49 30 1234");
    // Control bytes and bytes past 20 are not taken.
    std::string odd = Bytes({'C', 0x07, 'B', 0x0D, 'A'}) + std::string(40, 'Z');
    // The first 20 bytes are C, 0x07, B, 0x0D, A and fifteen Z. Read backwards, each control byte
    // leaves a blank in its place, so the letters do not run together.
    EXPECT_EQ(DecodeIdentity(reinterpret_cast<const uint8_t*>(odd.data()), odd.size()), std::string(15, 'Z') + "A B C");
    EXPECT_EQ(DecodeIdentity(nullptr, 0), "");
}

TEST(FaxFraming, ReaderSplitsLinesAndFramesWithDleAnywhere)
{
    // Frames whose FIF holds DLE, CR LF and 0xFF, and frames searched so that
    // the FCS itself holds a DLE.
    std::vector<std::string> frames = {Bytes({0xFF, 0x13, 0x80, 0x00, 0x10, 0x0D, 0x0A, 0xFF, 0x10})};
    // About one frame in 128 has a DLE in either FCS byte, so three turn up quickly. The limit
    // keeps the search finite, and the assertion below catches a search that came up short.
    for (int i = 0; frames.size() < 4 && i < 100000; ++i) {
        std::string f = Bytes({0xFF, 0x03, 0x40}) + std::to_string(i);
        uint16_t fcs = vltest::HdlcFcs(f);
        if ((fcs & 0xFF) == 0x10 || (fcs >> 8) == 0x10)
            frames.push_back(f);
    }
    ASSERT_EQ(frames.size(), 4u);
    for (const std::string& f : frames) {
        std::string wire = "\r\nCONNECT\r\n" + vltest::ScriptedModem::StuffedFrame(f) + "\r\nOK\r\n";
        // Fed whole, and byte by byte.
        for (int mode = 0; mode < 2; ++mode) {
            // Fed byte by byte, every DLE pair and CR LF is split between calls, so the reader has
            // to carry its state from one Feed to the next.
            TFaxResponseReader r;
            if (mode == 0)
                r.Feed(wire);
            else
                for (char c : wire)
                    r.Feed(std::string(1, c));
            ASSERT_TRUE(r.HasItem());
            EXPECT_EQ(r.Take().text, "CONNECT");
            ASSERT_TRUE(r.HasItem());
            auto item = r.Take();
            EXPECT_EQ(item.kind, TFaxResponseReader::Item::Kind::Frame);
            EXPECT_TRUE(item.fcsChecked);
            // The item holds the frame unstuffed and without its FCS, which the reader has already
            // checked.
            EXPECT_EQ(item.text, f);
            ASSERT_TRUE(r.HasItem());
            EXPECT_EQ(r.Take().text, "OK");
            EXPECT_FALSE(r.HasItem());
        }
    }
}

TEST(FaxFraming, OverlongFramesAreCutAndTheReaderRecovers)
{
    std::string f = Bytes({0xFF, 0x03, 0x20}) + std::string(300, '\x10');  // a long NSF full of DLE
    TFaxResponseReader r;
    r.Feed(vltest::ScriptedModem::StuffedFrame(f) + "\r\nOK\r\n");
    ASSERT_TRUE(r.HasItem());
    auto item = r.Take();
    EXPECT_TRUE(item.overlong);
    // Once the frame is cut its FCS can't be verified. The reader must still swallow the rest up
    // to DLE ETX, or the leftover bytes would spoil the OK that follows.
    EXPECT_FALSE(item.fcsChecked);
    EXPECT_EQ(item.text.size(), TFaxResponseReader::kMaxFrame);
    ASSERT_TRUE(r.HasItem());
    EXPECT_EQ(r.Take().text, "OK");
}

TEST(FaxFraming, LineNoiseNeverCrashesOrGrowsWithoutBound)
{
    std::mt19937 rng(99);
    // One reader takes all 2000 rounds, so a half-read frame or line from one round runs into the
    // next.
    TFaxResponseReader r;
    size_t items = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string noise;
        for (int i = 0; i < 512; ++i)
            noise += char(rng() & 0xFF);
        r.Feed(noise);
        while (r.HasItem()) {
            auto it = r.Take();
            ++items;
            EXPECT_LE(it.text.size(), TFaxResponseReader::kMaxFrame);
            THdlcFrame f = ParseHdlcFrame(it.text);
            if (f.Valid)
                DecodeIdentity(reinterpret_cast<const uint8_t*>(f.Fif.data()), f.Fif.size());
        }
    }
    // Without this the test would also pass if the reader never delivered anything.
    EXPECT_GT(items, 0u);
}

TEST(FaxFraming, ParsedFramesSkipNoiseAndReadTheFinalBit)
{
    // The first 0xFF is followed by 0x55, which is no control byte, so the search goes on to the
    // 0xFF before 0x13.
    THdlcFrame f = ParseHdlcFrame(Bytes({0x00, 0xFF, 0x55, 0xFF, 0x13, 0x81, 0x00, 0x4E, 0xF9, 0x00}));
    ASSERT_TRUE(f.Valid);
    EXPECT_TRUE(f.Final);
    EXPECT_EQ(f.Kind(), kFcfDIS);
    EXPECT_EQ(f.Fif, Bytes({0x00, 0x4E, 0xF9, 0x00}));
    // Address, control and FCF are the least a frame can have; the FIF may be empty.
    f = ParseHdlcFrame(Bytes({0xFF, 0x03, 0x40}));
    ASSERT_TRUE(f.Valid);
    EXPECT_FALSE(f.Final);
    EXPECT_TRUE(f.Fif.empty());
    EXPECT_FALSE(ParseHdlcFrame(Bytes({0xFF, 0x13})).Valid);
    EXPECT_FALSE(ParseHdlcFrame("").Valid);
}

TEST(FaxFraming, TrainingCheck)
{
    // The length grows with the rate at 0.18 bytes per bit/s: 9600 * 0.18 = 1728.
    EXPECT_EQ(TrainingCheckLength(9600), 1728);
    EXPECT_EQ(TrainingCheckLength(14400), 2592);
    EXPECT_EQ(TrainingCheckLength(2400), 432);
    EXPECT_EQ(BuildTrainingCheck(9600).size(), 1730u);

    struct Case {
        int total, nonZero;
        bool good;
    } const cases[] = {{100, 9, true}, {100, 10, false}, {0, 0, false}, {1728, 0, true}, {1, 1, false}};
    // Good means strictly less than a tenth non-zero: 9 of 100 passes, 10 of 100 does not. An
    // empty check is never good.
    for (const Case& c : cases) {
        std::string data(size_t(c.total), '\0');
        // Steps of 3 modulo 100 hit a different byte each time, so exactly nonZero bytes are set.
        for (int i = 0; i < c.nonZero; ++i)
            data[size_t(i * 3 % c.total)] = '\x01';
        data += "\x10\x03";
        TTrainingCheck t;
        EXPECT_TRUE(t.Feed(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
        EXPECT_EQ(t.Good(), c.good) << c.total << "/" << c.nonZero;
    }
    // A stuffed DLE counts as one byte.
    TTrainingCheck t;
    std::string d = Bytes({0x10, 0x10, 0x00, 0x10, 0x03});
    t.Feed(reinterpret_cast<const uint8_t*>(d.data()), d.size());
    // The pair 0x10 0x10 gives one non-zero byte and 0x00 the second byte; the closing DLE ETX is
    // not counted.
    EXPECT_EQ(t.Total(), 2);
    EXPECT_EQ(t.NonZero(), 1);
}

TEST(FaxFraming, PageDataToTheModem)
{
    TPageDataWriter w(12);
    std::string line = Bytes({0x00, 0x10, 0x10});
    // The minimum of 12 counts bytes before stuffing: 3 coded bytes get 9 zeros, though the two
    // doubled DLEs make the buffer 14 long.
    EXPECT_EQ(w.AddCodedLine(reinterpret_cast<const uint8_t*>(line.data()), 3), 12);
    EXPECT_EQ(w.TakeBuffer(), Bytes({0x00, 0x10, 0x10, 0x10, 0x10}) + std::string(9, '\0'));
    std::string longLine(20, '\x11');
    // A line already over the minimum gets no padding.
    EXPECT_EQ(w.AddCodedLine(reinterpret_cast<const uint8_t*>(longLine.data()), 20), 20);
    EXPECT_EQ(w.TakeBuffer(), longLine);
    w.AddBlankLines(2, false);
    // Each blank line is padded on its own, not the pair as a whole.
    EXPECT_EQ(w.TakeBuffer(), (BlankScanLine(false) + std::string(7, '\0')) + (BlankScanLine(false) + std::string(7, '\0')));
    w.SetMinBytesPerLine(6);
    w.AddBlankLines(1, false);
    w.End();
    EXPECT_EQ(w.TakeBuffer(), BlankScanLine(false) + "\x10\x03");
}

TEST(FaxFraming, PageDataFromTheModem)
{
    struct Case {
        std::string in;
        bool reverse;
        std::string out;
        TPageDataReader::State state;
        size_t used;
    } const cases[] = {
        {Bytes({0x10, 0x10, 0x10, 0x03, 0x41}), false, Bytes({0x10}), TPageDataReader::State::PageEnd, 4},
        {Bytes({0x01, 0x10, 0x55, 0x02}), false, Bytes({0x01, 0x55, 0x02}), TPageDataReader::State::More, 4},
        {Bytes({0x01, 0x10, 0x03}), true, Bytes({0x80}), TPageDataReader::State::PageEnd, 3},
    };
    // The used count stops right after DLE ETX, so in the first case the caller still has 0x41 to
    // handle. A DLE before any other byte is dropped and that byte kept. Bit reversal touches the
    // output only; the end is recognised in the bytes as received.
    for (const Case& c : cases) {
        TPageDataReader r(c.reverse);
        std::string out;
        size_t used = 0;
        EXPECT_EQ(r.Feed(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), out, used), c.state);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(used, c.used);
    }
    // A DLE split across two reads.
    TPageDataReader r;
    std::string out;
    size_t used;
    // The trailing DLE is held back, not written out, until the next read shows what it means.
    r.Feed(reinterpret_cast<const uint8_t*>("\x07\x10"), 2, out, used);
    EXPECT_EQ(r.Feed(reinterpret_cast<const uint8_t*>("\x03"), 1, out, used), TPageDataReader::State::PageEnd);
    EXPECT_EQ(out, "\x07");
    // A page that never ends stops at its cap.
    TPageDataReader capped(false, 1000);
    std::string endless(4096, '\x55');
    // Feed appends to out, so the earlier page's byte has to go before the size is checked.
    out.clear();
    EXPECT_EQ(capped.Feed(reinterpret_cast<const uint8_t*>(endless.data()), endless.size(), out, used),
              TPageDataReader::State::TooLong);
    EXPECT_EQ(out.size(), 1000u);
}

// A global because libtiff's handlers are plain functions without a context argument. Warnings and
// errors both count here.
int tiffWarnings = 0;
void CountWarning(const char*, const char*, va_list)
{
    ++tiffWarnings;
}

// The blank lines decode with libtiff as all-white lines of the page width,
// with no complaint about a line's length.
TEST(FaxFraming, BlankLinesDecodeAtBothWidths)
{
    // The handlers apply to the whole process, so the old ones are kept and put back at the end.
    TIFFErrorHandler old = TIFFSetWarningHandler(CountWarning);
    TIFFErrorHandler oldErr = TIFFSetErrorHandler(CountWarning);
    for (bool wide : {false, true}) {
        int width = wide ? 2048 : 1728;
        std::string data;
        for (int i = 0; i < 5; ++i)
            data += BlankScanLine(wide);
        data += EndOfPageBytes();
        std::string path = testing::TempDir() + "/blank" + std::to_string(width) + ".tif";
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 5u);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        // Zero options mean one-dimensional coding without byte-aligned EOLs.
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
        // The coded bytes are in line order, lowest bit first; with the other fill order libtiff
        // would read different codes.
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5u);
        // The raw write bypasses libtiff's encoder, so the file holds our bytes unchanged and
        // reading it back tests them.
        TIFFWriteRawStrip(t, 0, data.data(), tmsize_t(data.size()));
        TIFFClose(t);
        t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
        // Rows are read in order, as a compressed strip can only be decoded from its start. With
        // MINISWHITE a zero byte is eight white pixels.
        for (uint32_t y = 0; y < 5; ++y) {
            ASSERT_GE(TIFFReadScanline(t, row.data(), y, 0), 0) << width;
            for (uint8_t b : row)
                ASSERT_EQ(b, 0) << width;
        }
        TIFFClose(t);
    }
    TIFFSetWarningHandler(old);
    TIFFSetErrorHandler(oldErr);
    EXPECT_EQ(tiffWarnings, 0);
}

}  // namespace
}  // namespace vl
