#include "fax/FaxFraming.h"

#include "fax/FaxCoder.h"
#include "fax/FaxUnpacker.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vl {

namespace {

// Table of the reflected CRC-16 (x^16 + x^12 + x^5 + 1) of HDLC.
constexpr std::array<uint16_t, 256> MakeFcsTable()
{
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t c = uint16_t(i);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? uint16_t((c >> 1) ^ 0x8408) : uint16_t(c >> 1);
        t[size_t(i)] = c;
    }
    return t;
}
constexpr auto kFcsTable = MakeFcsTable();

uint16_t FcsRun(uint16_t crc, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        crc = uint16_t((crc >> 8) ^ kFcsTable[(crc ^ p[i]) & 0xFF]);
    return crc;
}

}  // namespace

uint16_t FaxFcs(const uint8_t* p, size_t n)
{
    return uint16_t(FcsRun(0xFFFF, p, n) ^ 0xFFFF);
}

bool FaxFcsMatches(const uint8_t* p, size_t n)
{
    // Over the data and its FCS the register ends at the fixed residue.
    return n >= 2 && FcsRun(0xFFFF, p, n) == 0xF0B8;
}

void AppendDleStuffed(std::string& out, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        out += char(p[i]);
        if (p[i] == kDLE)
            out += char(kDLE);
    }
}

std::string BuildHdlcFrame(uint8_t fcf, bool final, const uint8_t* fif, size_t fifLen)
{
    std::string out;
    uint8_t head[3] = {0xFF, uint8_t(final ? 0x13 : 0x03), fcf};
    AppendDleStuffed(out, head, 3);
    if (fif)
        AppendDleStuffed(out, fif, fifLen);
    out += char(kDLE);
    out += char(kETX);
    return out;
}

std::string BuildHdlcFrame(uint8_t fcf, bool final, const std::string& fif)
{
    return BuildHdlcFrame(fcf, final, reinterpret_cast<const uint8_t*>(fif.data()), fif.size());
}

std::string EncodeIdentity(const std::string& id)
{
    std::string s = id.substr(0, 20);
    std::string out(20 - s.size(), ' ');
    out.append(s.rbegin(), s.rend());
    return out;
}

std::string DecodeIdentity(const uint8_t* fif, size_t len)
{
    len = std::min<size_t>(len, 20);
    std::string s;
    for (size_t i = len; i-- > 0;) {
        uint8_t c = fif[i];
        s += (c >= 32 && c < 127) ? char(c) : ' ';
    }
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return {};
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

THdlcFrame ParseHdlcFrame(const std::string& bytes)
{
    THdlcFrame f;
    size_t at = 0;
    for (; at + 2 < bytes.size(); ++at) {
        uint8_t a = uint8_t(bytes[at]), c = uint8_t(bytes[at + 1]);
        if (a == 0xFF && (c == 0x03 || c == 0x13))
            break;
    }
    if (at + 2 >= bytes.size())
        return f;
    f.Valid = true;
    f.Final = uint8_t(bytes[at + 1]) & 0x10;
    f.Fcf = uint8_t(bytes[at + 2]);
    f.Fif = bytes.substr(at + 3);
    return f;
}

// --- response reader ---------------------------------------------------------

void TFaxResponseReader::Reset()
{
    items_.clear();
    line_.clear();
    frame_.clear();
    inFrame_ = dle_ = overlong_ = false;
}

bool TFaxResponseReader::TakeOneFrom(std::string& raw, Item& item)
{
    size_t i = 0;
    while (!HasItem() && i < raw.size()) {
        Feed(reinterpret_cast<const uint8_t*>(raw.data() + i), 1);
        ++i;
    }
    raw.erase(0, i);
    if (!HasItem())
        return false;
    item = Take();
    if (item.kind == Item::Kind::Line) {
        const size_t first = item.text.find_first_not_of(' ');
        item.text = first == std::string::npos ? std::string()
                                               : item.text.substr(first, item.text.find_last_not_of(' ') - first + 1);
    }
    return true;
}

TFaxResponseReader::Item TFaxResponseReader::Take()
{
    Item it = std::move(items_.front());
    items_.pop_front();
    return it;
}

void TFaxResponseReader::EndFrame()
{
    Item it;
    it.kind = Item::Kind::Frame;
    it.overlong = overlong_;
    const auto* p = reinterpret_cast<const uint8_t*>(frame_.data());
    if (!overlong_ && FaxFcsMatches(p, frame_.size())) {
        it.fcsChecked = true;
        frame_.resize(frame_.size() - 2);
    }
    it.text = std::move(frame_);
    items_.push_back(std::move(it));
    frame_.clear();
    inFrame_ = dle_ = overlong_ = false;
}

void TFaxResponseReader::Feed(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        if (inFrame_) {
            if (dle_) {
                dle_ = false;
                if (c == kETX) {
                    EndFrame();
                    continue;
                }
                // DLE DLE is a data DLE; DLE and anything else: take the byte.
            } else if (c == kDLE) {
                dle_ = true;
                continue;
            }
            if (frame_.size() < kMaxFrame)
                frame_ += char(c);
            else
                overlong_ = true;
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (!line_.empty()) {
                Item it;
                it.text = std::move(line_);
                items_.push_back(std::move(it));
                line_.clear();
            }
            continue;
        }
        if (c == 0xFF && line_.empty()) {
            inFrame_ = true;
            frame_.assign(1, char(c));
            continue;
        }
        if (c < 32 || c == 127)
            continue;
        if (line_.size() < kMaxLine)
            line_ += char(c);
    }
}

// --- training check ----------------------------------------------------------

int TrainingCheckLength(int bitRate)
{
    return std::min(18 * (bitRate / 100), 8192);
}

std::string BuildTrainingCheck(int bitRate)
{
    std::string out(size_t(TrainingCheckLength(bitRate)), '\0');
    out += char(kDLE);
    out += char(kETX);
    return out;
}

bool TTrainingCheck::Feed(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n && !done_; ++i) {
        uint8_t c = p[i];
        if (dle_) {
            dle_ = false;
            if (c == kETX) {
                done_ = true;
                break;
            }
            if (c != kDLE) {
                // An odd DLE pair counts as one non-zero byte.
                ++total_;
                ++nonZero_;
                continue;
            }
        } else if (c == kDLE) {
            dle_ = true;
            continue;
        }
        ++total_;
        if (c != 0)
            ++nonZero_;
    }
    return done_;
}

// --- page data ---------------------------------------------------------------

std::string BlankScanLine(bool wide)
{
    // EOL, white make-up 1728 (or extended make-up 2048), white 0, fill;
    // least significant bit first.
    if (wide)
        return std::string("\x00\x80\x80\xCC\x0A\x00", 6);
    return std::string("\x00\x80\xB2\x59\x01\x00", 6);
}

std::string EndOfPageBytes()
{
    return std::string("\x00\x80\x00\x08\x80\x00\x08\x80\x00\x08\x80\x00", 12);
}

namespace {

// The most zeros a row's last code can end in: the run codes' own (a row ends
// in a terminating code), and one for the two-dimensional codes (vertical
// left 1 to 3 end in a 0). Zeros before an EOL up to this many may be code,
// and stay.
long CodeTailZeros()
{
    static const long tail = [] {
        long most = 1;
        const FaxCodeTables& t = FaxTables();
        for (const FaxCode* table : {t.WhiteTerm, t.BlackTerm}) {
            for (int i = 0; i < 64; ++i) {
                const FaxCode c = table[i];
                long width = 0;
                while (width < 16 && (c.Code >> width) != 0)
                    ++width;
                most = std::max(most, long(c.Bits) - width);
            }
        }
        return most;
    }();
    return tail;
}

}  // namespace

void TLineFill::Reset(int minBytesPerLine)
{
    minBits_ = 8L * std::max(minBytesPerLine, 0);
    zeros_ = 0;
    rowBits_ = 0;
    held_.clear();
    eolSeen_ = false;
    acc_ = 0;
    accBits_ = 0;
}

void TLineFill::Bit(int bit, std::string& out)
{
    acc_ |= uint32_t(bit) << accBits_;
    if (++accBits_ == 8) {
        out += char(uint8_t(acc_));
        acc_ = 0;
        accBits_ = 0;
    }
}

void TLineFill::Zeros(long n, std::string& out)
{
    for (; n > 0 && accBits_ != 0; --n)
        Bit(0, out);
    if (n >= 8) {
        out.append(size_t(n / 8), '\0');
        n %= 8;
    }
    for (; n > 0; --n)
        Bit(0, out);
}

void TLineFill::Feed(const uint8_t* p, size_t n, std::string& out)
{
    constexpr long kEolZeros = 11;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        if (b == 0) {
            zeros_ += 8;
            continue;
        }
        for (int k = 0; k < 8; ++k) {
            if (((b >> k) & 1) == 0) {
                ++zeros_;
                continue;
            }
            if (zeros_ >= kEolZeros) {
                // An EOL. The zeros before it that may end the row's last
                // code stay; a row (bits since the last EOL) shorter than the
                // minimum gets fill up to it; an EOL right after an EOL (RTC)
                // gets none. The row goes out whole, with the EOL's zeros
                // that complete its byte; the rest of the EOL waits with the
                // next row.
                const long tail = rowBits_ > 0 ? std::min(zeros_ - kEolZeros, CodeTailZeros()) : 0;
                long fill = 0;
                if (eolSeen_ && rowBits_ > 0)
                    fill = std::max(0L, minBits_ - (rowBits_ + tail) - (kEolZeros + 1));
                Release(out);
                Zeros(tail + fill, out);
                const long now = (8 - accBits_) % 8;
                Zeros(now, out);
                held_.assign(size_t(kEolZeros - now), 0);
                held_.push_back(1);
                rowBits_ = 0;
                eolSeen_ = true;
            } else {
                held_.insert(held_.end(), size_t(zeros_), 0);
                held_.push_back(1);
                rowBits_ += zeros_ + 1;
            }
            zeros_ = 0;
        }
    }
}

void TLineFill::Finish(std::string& out)
{
    // Zeros that no 1 followed: fill after the last EOL, or, fewer than an
    // EOL's, the end of a row's code.
    if (zeros_ < 11)
        held_.insert(held_.end(), size_t(zeros_), 0);
    zeros_ = 0;
    Release(out);
    while (accBits_ != 0)
        Bit(0, out);
}

void TLineFill::Release(std::string& out)
{
    for (uint8_t bit : held_)
        Bit(bit, out);
    held_.clear();
}

void TLineFill::PageStartFill(size_t bytes, std::string& out)
{
    if (eolSeen_ || zeros_ != 0 || rowBits_ != 0 || accBits_ != 0 || !held_.empty())
        return;
    out.append(bytes, '\0');
}

void TPageDataWriter::Append(const uint8_t* p, size_t n)
{
    if (!fill_) {
        AppendDleStuffed(out_, p, n);
        return;
    }
    cut_.clear();
    fill_->Feed(p, n, cut_);
    AppendDleStuffed(out_, reinterpret_cast<const uint8_t*>(cut_.data()), cut_.size());
}

long TPageDataWriter::AddCodedLine(const uint8_t* p, size_t n)
{
    Append(p, n);
    if (!fill_ && long(n) < minBytes_)
        out_.append(size_t(std::min(minBytes_ - long(n), 8192L)), '\0');
    return std::max(long(n), long(minBytes_));
}

void TPageDataWriter::AddBlankLines(int count, bool wide)
{
    std::string line = BlankScanLine(wide);
    for (int i = 0; i < count; ++i) {
        if (fill_) {
            Append(reinterpret_cast<const uint8_t*>(line.data()), line.size());
            continue;
        }
        out_ += line;
        if (minBytes_ >= 7)
            out_.append(size_t(minBytes_ - 5), '\0');
    }
}

void TPageDataWriter::AddRaw(const uint8_t* p, size_t n)
{
    Append(p, n);
}

void TPageDataWriter::AddPageStartFill(size_t n)
{
    if (fill_)
        fill_->PageStartFill(n, out_);
    else
        out_.append(n, '\0');
}

void TPageDataWriter::AddZeros(size_t n)
{
    if (fill_) {
        std::string zeros(n, '\0');
        Append(reinterpret_cast<const uint8_t*>(zeros.data()), n);
        return;
    }
    out_.append(n, '\0');
}

void TPageDataWriter::End()
{
    if (fill_) {
        cut_.clear();
        fill_->Finish(cut_);
        AppendDleStuffed(out_, reinterpret_cast<const uint8_t*>(cut_.data()), cut_.size());
    }
    out_ += char(kDLE);
    out_ += char(kETX);
}

std::string TPageDataWriter::TakeBuffer()
{
    std::string s;
    s.swap(out_);
    return s;
}

uint8_t ReverseBits(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

TPageDataReader::State TPageDataReader::Feed(const uint8_t* p, size_t n, std::string& out, size_t& used)
{
    used = 0;
    while (used < n) {
        uint8_t c = p[used++];
        if (dle_) {
            dle_ = false;
            if (c == kETX)
                return State::PageEnd;
        } else if (c == kDLE) {
            dle_ = true;
            continue;
        }
        if (count_ >= max_)
            return State::TooLong;
        out += char(reverse_ ? ReverseBits(c) : c);
        ++count_;
    }
    return State::More;
}

long long TRowCheck::BadStretchRows(bool atLeastOne) const
{
    // Half a row or more of pixels counts as a row.
    const long long rows = (pixels_ + width_ / 2) / width_;
    return atLeastOne ? std::max(rows, 1LL) : rows;
}

void TRowCheck::CountBadStretch(Counts& c, bool atLeastOne) const
{
    const long long rows = BadStretchRows(atLeastOne);
    if (rows == 0)
        return;
    const int n = int(std::min<long long>(rows, std::numeric_limits<int>::max() / 4));
    c.rows += n;
    c.bad += n;
    c.run += n;
    c.longestRun = std::max(c.longestRun, c.run);
}

TRowCheck::Counts TRowCheck::Totals() const
{
    if (EndBeforeNoise())
        return endCounts_;  // nothing after the page's end counts
    Counts c = counts_;
    if (ended_ || !StretchHoldsCodes())
        return c;
    if (!rowBad_ && pixels_ == width_) {
        // A whole row whose EOL has not come (yet).
        c.rows += 1;
        c.run = 0;
    } else {
        // A row cut by the end of the data so far.
        CountBadStretch(c, synced_);
    }
    return c;
}

bool TRowCheck::EndOfPage() const
{
    return ended_ || (eolRun_ >= 2 && !StretchHoldsCodes()) || EndBeforeNoise();
}

void TRowCheck::EndRow(int zeros)
{
    if (!StretchHoldsCodes()) {
        // Fill, or nothing, between two EOLs: once rows came, the page's end
        // has begun.
        if (synced_ && counts_.rows > 0) {
            eolRun_ += 1;
            closeRun_ = zeros <= kRtcEolZeros ? closeRun_ + 1 : 0;
            if (eolRun_ >= kRtcEols)
                ended_ = true;
            if (closeRun_ + 1 >= kSpoiltRtcEols && eolRun_ >= kSpoiltRtcEols && !endSeen_) {
                endSeen_ = true;
                endCounts_ = counts_;
                afterEnd_ = 0;
            }
        }
    } else {
        if (!rowBad_ && pixels_ == width_) {
            counts_.rows += 1;
            counts_.run = 0;
            if (marks_.size() < kMaxRowMarks)
                marks_.push_back(rowPrint_ | 1);
        } else {
            CountBadStretch(counts_, synced_);
            const long long rows = BadStretchRows(synced_);
            marks_.resize(size_t(std::min<long long>(marks_.size() + rows, kMaxRowMarks)), kBadRow);
        }
        if (endSeen_) {
            // Codes after the page's end: noise as the carrier went, or the
            // page going on.
            afterEnd_ += pixels_;
            if (afterEnd_ >= width_)
                endSeen_ = false;
        }
        eolRun_ = 1;
        closeRun_ = 0;
    }
    synced_ = true;
    rowPrint_ = 0;
    node_ = 0;
    black_ = false;
    pos_ = 0;
    pixels_ = 0;
    coded_ = false;
    rowBad_ = false;
    awaitEol_ = false;
    outOfStep_ = false;
    restarted_ = false;
}

void TRowCheck::Feed(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n && !ended_; ++i) {
        for (int b = 0; b < 8 && !ended_; ++b) {
            const int bit = (p[i] >> b) & 1;
            // An EOL (eleven 0 bits or more, then a 1) ends a row wherever
            // the codes before it got to.
            if (bit == 0) {
                zeros_ += 1;
            } else {
                const int zeros = zeros_;
                zeros_ = 0;
                if (zeros >= 11) {
                    EndRow(zeros);
                    continue;
                }
                if (zeros >= kBrokenEolZeros && (outOfStep_ || awaitEol_ || restarted_)) {
                    // Out of step, or past a row's end: what is left of an
                    // EOL that noise broke. The next row starts after it.
                    node_ = 0;
                    black_ = false;
                    pos_ = 0;
                    outOfStep_ = false;
                    awaitEol_ = false;
                    restarted_ = true;
                    continue;
                }
            }
            if (awaitEol_) {
                // After a row's runs only fill (0 bits) and an EOL may come.
                if (bit)
                    rowBad_ = true;
                continue;
            }
            const FaxDecodeTree& tree = black_ ? BlackDecodeTree() : WhiteDecodeTree();
            if (node_ == 11 && bit == 0)
                continue;  // fill before an EOL
            int next = bit ? tree.Node[node_].Next1 : tree.Node[node_].Next0;
            if (next <= 0 || next >= kFaxTreeNodes || (tree.Node[next].Next0 == 0 && tree.Node[next].Next1 == 0)) {
                // A bad code: decoding starts again at the next bit, white.
                rowBad_ = true;
                outOfStep_ = true;
                node_ = 0;
                black_ = false;
                continue;
            }
            const FaxTreeNode& nd = tree.Node[next];
            if (nd.Next0 == -1) {
                rowPrint_ = (rowPrint_ ^ uint64_t(nd.Next1 * 2 + (black_ ? 1 : 0))) * 1099511628211ull;
                pos_ += nd.Next1;
                pixels_ += nd.Next1;
                coded_ = true;
                restarted_ = false;
                node_ = 0;
                if (nd.Next1 < 64) {
                    black_ = !black_;
                    if (pos_ == width_) {
                        // A row's runs are complete: what follows before an
                        // EOL is taken as the next row, from white.
                        pos_ = 0;
                        black_ = false;
                        awaitEol_ = true;
                    }
                }
                if (pos_ > width_) {
                    // Past the width: out of step; what is over the width
                    // counts toward the next row.
                    rowBad_ = true;
                    outOfStep_ = true;
                    pos_ -= width_;
                }
            } else if (nd.Next0 == -2) {
                node_ = 0;  // the EOL itself is taken above
            } else {
                node_ = next;
            }
        }
    }
}

TRowCheck::Verdict TRowCheck::Quality() const
{
    const Counts c = Totals();
    if (c.rows == 0 || !EndOfPage())
        return Verdict::Bad;
    const int twoMm = fine_ ? 16 : 8;  // rows in 2 mm of paper
    if (c.bad * 20 < c.rows && c.longestRun < twoMm)
        return Verdict::Good;
    if (c.bad * 20 < c.rows * 3 && c.longestRun < 2 * twoMm)
        return Verdict::Poor;
    return Verdict::Bad;
}

}  // namespace vl
