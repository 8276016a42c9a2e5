#pragma once
// Byte-level work of a fax session over a Class 1 (T.31) modem: HDLC frames
// with DLE stuffing and their frame check sequence, the reader that splits the
// modem's output into response lines and received frames, identities, the
// training check (TCF), and page data in both directions with DLE stuffing and
// the minimum bytes per coded line.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vl {

constexpr uint8_t kDLE = 0x10;
constexpr uint8_t kETX = 0x03;

// Facsimile control fields, as compared after clearing the lowest (X) bit.
enum : uint8_t {
    kFcfDIS = 0x80, kFcfCSI = 0x40, kFcfNSF = 0x20, kFcfCFR = 0x84, kFcfFTT = 0x44,
    kFcfMCF = 0x8C, kFcfRTN = 0x4C, kFcfRTP = 0xCC, kFcfDCN = 0xFA, kFcfTSI = 0x42,
    kFcfDCS = 0x82, kFcfMPS = 0x4E, kFcfEOP = 0x2E, kFcfEOM = 0x8E, kFcfCRP = 0x1A,
};

// The 16-bit FCS of HDLC over the bytes given (address to last FIF byte);
// sent low octet first.
uint16_t FaxFcs(const uint8_t* p, size_t n);
// True when the last two bytes are the FCS of the bytes before them.
bool FaxFcsMatches(const uint8_t* p, size_t n);

// Appends the bytes with every DLE doubled.
void AppendDleStuffed(std::string& out, const uint8_t* p, size_t n);
inline void AppendDleStuffed(std::string& out, const std::string& s)
{
    AppendDleStuffed(out, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// A frame as the DTE hands it to the modem after AT+FTH=3: address 0xFF,
// control 0x13 (final) or 0x03, the FCF as sent, the FIF, all DLE-stuffed,
// then DLE ETX. The modem adds the FCS.
std::string BuildHdlcFrame(uint8_t fcf, bool final, const uint8_t* fif = nullptr, size_t fifLen = 0);
std::string BuildHdlcFrame(uint8_t fcf, bool final, const std::string& fif);

// Identity frames (TSI, CSI) carry 20 characters: blanks first, then the
// identity from its last character to its first.
std::string EncodeIdentity(const std::string& id);
// The identity read back: reversed, trimmed on both ends, and only printable
// ASCII kept (anything else becomes a blank); at most 20 characters.
std::string DecodeIdentity(const uint8_t* fif, size_t len);

// A received frame, parsed. The FCF is given as received (X bit included).
struct THdlcFrame {
    bool Valid = false;  // at least address, control and FCF
    bool Final = false;
    uint8_t Fcf = 0;
    std::string Fif;
    uint8_t Kind() const { return uint8_t(Fcf & 0xFE); }
};
// Bytes before the first 0xFF that is followed by a control byte are line
// noise and skipped.
THdlcFrame ParseHdlcFrame(const std::string& bytes);

// Splits what the modem sends into response lines and received frames.
// A line ends at CR or LF (empty lines are dropped; other control characters
// are dropped from the text; a line is cut at 255 characters). A frame starts
// when 0xFF begins a line and ends at DLE ETX; DLE DLE is one data 0x10. When
// the frame's last two bytes are its FCS (a T.31 modem passes them) they are
// checked and removed. A frame longer than 256 bytes is cut and marked.
class TFaxResponseReader {
public:
    struct Item {
        enum class Kind { Line, Frame } kind = Kind::Line;
        std::string text;         // the line, or the frame's bytes without FCS
        bool fcsChecked = false;  // the frame carried a matching FCS
        bool overlong = false;
    };

    static constexpr size_t kMaxFrame = 256;
    static constexpr size_t kMaxLine = 255;

    void Feed(const uint8_t* p, size_t n);
    void Feed(const std::string& s) { Feed(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    bool HasItem() const { return !items_.empty(); }
    Item Take();
    // Feeds `raw` only up to the end of one response and removes what it fed:
    // what follows (page data after a CONNECT, an XON) stays in `raw` for the
    // state that takes it. True with the response in `item`; a line comes back
    // without leading and trailing blanks.
    bool TakeOneFrom(std::string& raw, Item& item);
    void Reset();
    bool InFrame() const { return inFrame_; }

private:
    void EndFrame();
    std::deque<Item> items_;
    std::string line_;
    std::string frame_;
    bool inFrame_ = false;
    bool dle_ = false;
    bool overlong_ = false;
};

// Training check (TCF): the sender's length, and the receiver's verdict.
int TrainingCheckLength(int bitRate);  // zero bytes: 1.5 s worth, at most 8192
std::string BuildTrainingCheck(int bitRate);  // the zeros, then DLE ETX

// The copy quality of a received page (one-dimensional coding, bits least
// significant first). The data are cut into stretches at each EOL; a stretch
// whose codes are all good and add up to the page's width is a good row. Any
// other stretch is bad, and stands for as many rows as the pixels its runs
// decode to make at the page's width (rounded, at least one): a burst of
// noise that ate the EOLs of 37 rows leaves one stretch holding their codes,
// counted as 37 bad rows, while a spoilt row of bars among blank rows is one.
// A stretch is decoded through its faults: after a bad code decoding starts
// again at the next bit with a white run; once runs make up the width, the
// bits up to the next EOL are not decoded (a 1 among them makes the row bad)
// unless they hold what is left of an EOL that noise broke (seven 0 bits or
// more, then a 1, taken the same way after a bad code): the next row is
// decoded from there, from a white run. Bits before the first EOL count for
// the rows they decode to, none when they hold less than half a row. The
// page ends at RTC (six EOLs in a row): nothing after it counts. An RTC
// whose last EOLs a click or the carrier's fall spoilt ends the page too:
// three EOLs in a row after the last row, close together as RTC's are, and
// less than a row's pixels decoded after them up to the data's end; what
// came after them does not count. More than a row after them, and the page
// goes on (the EOLs were noise's).
class TRowCheck {
public:
    explicit TRowCheck(int width = 1728, bool fine = false) : width_(width), fine_(fine) {}
    void Feed(const uint8_t* p, size_t n);
    void Feed(const std::string& s) { Feed(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    // Rows of the page, good and bad (each bad stretch for the rows it stands
    // for; a row cut by the data's end included), bad rows, and the longest
    // run of bad rows.
    int Rows() const { return Totals().rows; }
    int BadRows() const { return Totals().bad; }
    int LongestBadRun() const { return Totals().longestRun; }
    // The data so far end with the page's end: RTC came whole, or its first
    // EOLs (two in a row or more) after the last row, nothing after them, or
    // three in a row or more, less than a row after them.
    bool EndOfPage() const;

    // The page's rows in their order, as far as kMaxRowMarks: a whole row as
    // a print of its runs (never kBadRow: the same runs, the same print),
    // each row a bad stretch stands for as kBadRow.
    static constexpr uint64_t kBadRow = 0;
    static constexpr size_t kMaxRowMarks = size_t(1) << 14;
    const std::vector<uint64_t>& RowMarks() const { return marks_; }

    // The answer to the page (T.30's copy quality): MCF while fewer than one
    // row in 20 is bad and no run of bad rows reaches 2 mm of paper; RTP
    // (taken, but train again) while fewer than 3 rows in 20 are bad and no
    // run reaches 4 mm; RTN (sent again after a new training) beyond, for a
    // page without rows, and for a page whose data end before its end: the
    // rows that never came cannot be counted, so no run they make is short
    // enough to keep the page. 2 mm is 8 rows at standard resolution, 16 at
    // fine.
    enum class Verdict { Good, Poor, Bad };
    Verdict Quality() const;

private:
    struct Counts {
        int rows = 0;
        int bad = 0;
        int run = 0;
        int longestRun = 0;
    };
    static constexpr int kRtcEols = 6;
    // Seven 0 bits or more before a 1, out of step or past a row's runs:
    // what is left of a broken EOL (in good codes seven 0 bits in a row come
    // only in the extended make-up codes and where two codes meet).
    static constexpr int kBrokenEolZeros = 7;
    // EOLs in a row that end a page whose RTC was spoilt after them, and the
    // most 0 bits before each of them after the first (the EOL's eleven and
    // up to two bytes of fill).
    static constexpr int kSpoiltRtcEols = 3;
    static constexpr int kRtcEolZeros = 11 + 16;
    void EndRow(int zeros);
    // The rows the stretch in hand stands for, counted into `c`.
    void CountBadStretch(Counts& c, bool atLeastOne) const;
    long long BadStretchRows(bool atLeastOne) const;
    // An end of page with less than a row after it.
    bool EndBeforeNoise() const { return endSeen_ && afterEnd_ + pixels_ < width_; }
    bool StretchHoldsCodes() const { return coded_ || rowBad_; }
    Counts Totals() const;
    int width_;
    bool fine_;
    int node_ = 0;
    bool black_ = false;
    int pos_ = 0;          // pixels of the row being decoded
    long long pixels_ = 0; // pixels of the whole stretch since the last EOL
    bool coded_ = false;   // a run was decoded since the last EOL
    bool rowBad_ = false;
    bool awaitEol_ = false;   // a row's runs made up the width: fill and an EOL are due
    bool outOfStep_ = false;  // a bad code or a row past the width since the last EOL
    bool restarted_ = false;  // a broken EOL was taken, no run decoded since
    bool synced_ = false;  // an EOL was seen
    bool ended_ = false;   // RTC came whole
    int eolRun_ = 0;       // EOLs in a row (without codes between them) so far
    int closeRun_ = 0;     // of them, those close together (after the first)
    bool endSeen_ = false; // kSpoiltRtcEols close EOLs came after the last row
    long long afterEnd_ = 0;  // pixels of the stretches after them
    Counts endCounts_;     // the counts at them
    int zeros_ = 0;
    uint64_t rowPrint_ = 0;  // the runs of the stretch in hand
    Counts counts_;        // every stretch up to the last EOL
    std::vector<uint64_t> marks_;
};

class TTrainingCheck {
public:
    // Takes bytes from the modem after CONNECT; true once DLE ETX was seen.
    bool Feed(const uint8_t* p, size_t n);
    bool Done() const { return done_; }
    long Total() const { return total_; }
    long NonZero() const { return nonZero_; }
    // Good when fewer than 10 % of the bytes are non-zero. No bytes at all is
    // not good (the modem heard no training).
    bool Good() const { return total_ > 0 && nonZero_ * 100 / total_ < 10; }

private:
    long total_ = 0;
    long nonZero_ = 0;
    bool dle_ = false;
    bool done_ = false;
};

// The blank scan line (EOL, white run of the page width, fill) for 1728 and
// 2048 pixels.
std::string BlankScanLine(bool wide);
// End of page as the coder writes it: the last line's EOL and the six EOLs
// of RTC, 12 bytes.
std::string EndOfPageBytes();

// A page's coded rows as they go on the line: the fill before each EOL cut
// to what the minimum scan-line time needs. Stored rows begin with an EOL
// aligned to the byte and end with a byte of zeros, about two bytes a row that
// a worn line has to carry for nothing. Bits go least significant first, as
// the modem sends them. Any run of 11 zeros or more ending in a 1 is an EOL
// (no code holds that many zeros) and leaves as fill and the bare EOL: no more
// fill than makes the row from one EOL to the next last the minimum, none
// between the EOLs of RTC. What the rows code is unchanged.
//
// What has gone out always ends inside the zeros before an EOL: a row's bits
// are held until the EOL after it is seen, and only the zeros of that EOL
// that complete the byte go with them. A modem whose buffer runs dry when the
// page pauses, and sends zeros meanwhile, only lengthens a row's fill.
class TLineFill {
public:
    explicit TLineFill(int minBytesPerLine = 0) { Reset(minBytesPerLine); }
    // A new page: nothing held, no EOL seen.
    void Reset(int minBytesPerLine);
    // Appends the page's bits, fill cut, to Out (whole bytes only; the rest is held).
    void Feed(const uint8_t* p, size_t n, std::string& out);
    // The end of the page: the bits held go out, zero-filled to the byte; a
    // run of zeros after the last EOL is dropped.
    void Finish(std::string& out);
    // Fill before the page's first EOL, kept whole: the cushion a modem
    // sends while the rows behind it are on their way. Only at the page's
    // start (nothing fed since Reset); elsewhere it would split a row.
    void PageStartFill(size_t bytes, std::string& out);

private:
    void Bit(int bit, std::string& out);
    void Zeros(long n, std::string& out);
    void Release(std::string& out);

    long minBits_ = 0;
    long zeros_ = 0;     // zeros read and not yet written
    long rowBits_ = 0;   // bits of the row since the last EOL
    std::vector<uint8_t> held_;  // bits from within the last EOL on, until the next EOL
    bool eolSeen_ = false;
    uint32_t acc_ = 0;   // bits written, not yet a whole byte
    int accBits_ = 0;
};

// Page data to the modem: DLE-stuffed, each coded line filled with zero
// bytes up to the minimum bytes per line of the session. Given a TLineFill
// (which outlives the writer: a page goes out through many writers), the
// bytes pass through it and it alone sees to the minimum.
class TPageDataWriter {
public:
    explicit TPageDataWriter(int minBytesPerLine = 0, TLineFill* lineFill = nullptr)
        : minBytes_(minBytesPerLine), fill_(lineFill)
    {
    }
    void SetMinBytesPerLine(int n) { minBytes_ = n < 0 ? 0 : n; }
    int MinBytesPerLine() const { return minBytes_; }

    // One coded line (EOL first); returns the bytes it counts for the page
    // (the larger of its length and the minimum).
    long AddCodedLine(const uint8_t* p, size_t n);
    // Blank lines followed by fill; none of these bytes need stuffing.
    void AddBlankLines(int count, bool wide);
    // Raw bytes, stuffed, no fill.
    void AddRaw(const uint8_t* p, size_t n);
    // Zero bytes (fill while the modem's buffer runs low).
    void AddZeros(size_t n);
    // Zero bytes before the page's first EOL, which a line fill keeps.
    void AddPageStartFill(size_t n);
    // DLE ETX, the end of a Class 1 page or training.
    void End();

    std::string& Buffer() { return out_; }
    std::string TakeBuffer();

private:
    void Append(const uint8_t* p, size_t n);

    int minBytes_ = 0;
    TLineFill* fill_ = nullptr;
    std::string out_;
    std::string cut_;  // what the line fill gave back, before stuffing
};

// Page data from the modem: DLE DLE is one 0x10, DLE ETX ends the page, any
// other byte after DLE is taken as data. In Class 2 (not 2.0) the modem sends
// each byte bit-reversed. A page may hold at most MaxBytes bytes.
class TPageDataReader {
public:
    enum class State { More, PageEnd, TooLong };

    explicit TPageDataReader(bool reverseBits = false, long maxBytes = 8L * 1024 * 1024)
        : reverse_(reverseBits), max_(maxBytes)
    {
    }
    // Takes bytes and appends the page's data to Out; Used tells how many
    // input bytes were taken (the rest belongs to what follows the page).
    State Feed(const uint8_t* p, size_t n, std::string& out, size_t& used);
    long PageBytes() const { return count_; }
    void StartPage() { count_ = 0; dle_ = false; }

private:
    bool reverse_;
    long max_;
    long count_ = 0;
    bool dle_ = false;
};

uint8_t ReverseBits(uint8_t b);

}  // namespace vl
