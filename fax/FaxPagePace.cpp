/*
 * Judges whether a received page's data come too slowly, by finding row ends in the bit stream and
 * holding the elapsed time against a set of limits. Start clears the state and sets the limits,
 * Feed updates the counts, and TooSlow reads them without changing anything. Feed also latches a
 * bound already passed, so a late burst cannot undo it.
 */
#include "fax/FaxPagePace.h"

namespace vl {

namespace {

constexpr int64_t kLowestRate = 2400;  // bit/s
constexpr int64_t kA4FineRows = 2287;
constexpr int64_t kDensestRowBits = 864 * (6 + 3) + 12;
constexpr int64_t kPlainPageMs = kA4FineRows * kDensestRowBits * 1000 / kLowestRate;
static_assert(kPlainPageMs / 1000 == 7421);
// An error-corrected block, and how often its frames go at most.
constexpr int64_t kBlockOctets = 256 * 256;
constexpr int64_t kBlockSendings = 4;
static_assert(kBlockOctets * 8 * kBlockSendings * 1000 / kLowestRate < 900000);
constexpr int kEolZeros = 11;

}  // namespace

TPagePace::Limits TPagePace::Plain()
{
    Limits l;
    l.RowLimit = std::chrono::seconds(10);
    l.RowCredit = std::chrono::seconds(5);
    l.PageLimit = Duration(kPlainPageMs);
    return l;
}

TPagePace::Limits TPagePace::ErrorCorrected()
{
    Limits l;
    l.RowLimit = std::chrono::seconds(900);
    // 32 bits at 2,400 bit/s, cut to 13,333 microseconds; RowCredit stays zero, so rows add
    // nothing to this pace.
    l.ByteCredit = std::chrono::microseconds(8 * kBlockSendings * 1000000 / kLowestRate);
    l.PageLimit = Duration(kPlainPageMs * kBlockSendings);
    return l;
}

void TPagePace::Start(const Limits& limits)
{
    *this = TPagePace{};
    limits_ = limits;
}

void TPagePace::Feed(const std::string& data, Clock::time_point now)
{
    if (data.empty())
        return;
    // A bound run out before these data came stays run out.
    overdue_ = overdue_ || TooSlow(now);
    if (!started_) {
        started_ = true;
        first_ = now;
        lastRow_ = now;
    }
    // Counted before the bits are scanned; zeros_ and coded_ carry over between calls, so an EOL
    // split across two chunks is still found.
    bytes_ += int64_t(data.size());
    for (char ch : data) {
        const uint8_t byte = uint8_t(ch);
        for (int bit = 0; bit < 8; ++bit) {
            if (((byte >> bit) & 1) == 0) {
                ++zeros_;
                continue;
            }
            if (zeros_ >= kEolZeros) {
                // The first EOL only synchronises: bits before it never count as a row.
                if (synced_ && coded_) {
                    ++rows_;
                    lastRow_ = now;
                }
                synced_ = true;
                coded_ = false;
            } else {
                coded_ = true;
            }
            zeros_ = 0;
        }
    }
}

bool TPagePace::TooSlow(Clock::time_point now) const
{
    if (!started_)
        return false;
    if (overdue_)
        return true;
    const auto sinceFirst = now - first_;
    if (now - lastRow_ > limits_.RowLimit || sinceFirst > limits_.PageLimit)
        return true;
    // With plain limits and 3 rows: 10 + 4 * 5 = 30 s since the first byte.
    const auto allowed = limits_.RowLimit + (rows_ + 1) * limits_.RowCredit + bytes_ * limits_.ByteCredit;
    return sinceFirst > allowed;
}

}  // namespace vl
