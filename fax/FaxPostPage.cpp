#include "fax/FaxPostPage.h"

#include "fax/FaxCoder.h"
#include "fax/FaxFraming.h"

namespace vl {

namespace {

// The code of `table` (count entries) that starts at bits[at], bits past the
// row's end read as the zeros held back: its index, or -1.
int MatchCode(const FaxCode* table, int count, const std::vector<uint8_t>& bits, size_t at)
{
    for (int i = 0; i < count; ++i) {
        const FaxCode c = table[i];
        bool match = true;
        for (unsigned k = 0; k < c.Bits && match; ++k) {
            const uint8_t bit = at + k < bits.size() ? bits[at + k] : 0;
            match = bit == ((c.Code >> k) & 1);
        }
        if (match)
            return i;
    }
    return -1;
}

int MakeUpLength(int index) { return index < 27 ? (index + 1) * 64 : 1792 + (index - 27) * 64; }

}  // namespace

bool TPageRowPrint::RowWhole() const
{
    const FaxCodeTables& t = FaxTables();
    size_t at = 0;
    int pos = 0;
    bool white = true;
    while (pos < width_ || at < bits_.size()) {
        if (at >= bits_.size() + 13)
            return false;
        const FaxCode* makeUp = white ? t.WhiteMakeUp : t.BlackMakeUp;
        const FaxCode* term = white ? t.WhiteTerm : t.BlackTerm;
        int i = MatchCode(term, 64, bits_, at);
        if (i >= 0) {
            at += term[i].Bits;
            pos += i;
            white = !white;
        } else if ((i = MatchCode(makeUp, 40, bits_, at)) >= 0) {
            at += makeUp[i].Bits;
            pos += MakeUpLength(i);
        } else {
            return false;
        }
        if (pos > width_)
            return false;
        if (pos == width_ && at >= bits_.size())
            return true;
    }
    return pos == width_;
}

void TPageRowPrint::EndRow()
{
    if (synced_ && !bits_.empty() && RowWhole()) {
        uint64_t h = 1469598103934665603ull;
        for (const uint8_t b : bits_)
            h = (h ^ b) * 1099511628211ull;
        rows_.insert(h ^ (uint64_t(bits_.size()) << 40));
    }
    bits_.clear();
}

void TPageRowPrint::Feed(const std::string& data)
{
    for (const char ch : data) {
        const uint8_t byte = uint8_t(ch);
        for (int i = 0; i < 8; ++i) {
            if (!((byte >> i) & 1)) {
                ++zeros_;
                continue;
            }
            if (zeros_ >= 11) {
                // An EOL (fill before it): the row before it ends.
                EndRow();
                synced_ = true;
            } else if (bits_.size() < 65536) {
                bits_.insert(bits_.end(), zeros_, 0);
                bits_.push_back(1);
            }
            zeros_ = 0;
        }
    }
}

TPageLikeness TPageRowPrint::Compare(const TPageRowPrint& copy, const TPageRowPrint& page)
{
    const TPageRowPrint& fewer = copy.rows_.size() <= page.rows_.size() ? copy : page;
    const TPageRowPrint& more = &fewer == &copy ? page : copy;
    const size_t n = fewer.rows_.size();
    if (n < kMinRows)
        return TPageLikeness::Unsure;
    size_t shared = 0;
    for (const uint64_t row : fewer.rows_)
        shared += more.rows_.count(row);
    if (shared * 2 >= n)
        return TPageLikeness::Same;
    if (shared * 5 <= n)
        return TPageLikeness::Differs;
    return TPageLikeness::Unsure;
}

TPostPageState::Reply TPostPageState::OnPostPage(Clock::time_point now) const
{
    switch (phase_) {
    case Phase::PageIn:
        return Reply::ByQuality;
    case Phase::Answered:
        return Reply::Repeat;
    case Phase::AwaitingNextPage:
        if (lastAnswer_ != 0 && answerAt_ != Clock::time_point{} && now - answerAt_ <= kPostPageRepeatWithin)
            return Reply::Repeat;
        break;
    case Phase::NoPage:
    case Phase::AwaitingPage:
        break;
    }
    return Reply::PageMissed;
}

bool TPostPageState::SentAgain(uint8_t fcf, TPageLikeness likeness) const
{
    fcf &= 0xFE;
    if (owedFcf_ == 0 || !owedCopy_)
        return false;
    return likeness == TPageLikeness::Same ||
           (likeness == TPageLikeness::Unsure && owedFcf_ == kFcfEOP && fcf == kFcfEOP);
}

bool TPostPageState::OneCopyOfTwo(uint8_t answer, uint8_t fcf, TPageLikeness likeness) const
{
    return (answer & 0xFE) == kFcfRTN && owedFcf_ != 0 && owedCopy_ && (fcf & 0xFE) == owedFcf_ &&
           likeness == TPageLikeness::Unsure && !SentAgain(fcf, likeness);
}

void TPostPageState::Answered(uint8_t answer, uint8_t fcf, TPageLikeness likeness)
{
    answer &= 0xFE;
    fcf &= 0xFE;
    const bool came = phase_ == Phase::PageIn;
    if (came && OneCopyOfTwo(answer, fcf, likeness)) {
        // One copy of the two stays, still owed: as a sending missed.
        phase_ = Phase::Answered;
        lastAnswer_ = answer;
        misses_ = 0;
        missedSinceCopy_ = true;
        return;
    }
    phase_ = Phase::Answered;
    lastAnswer_ = answer;
    if (came && owedFcf_ != 0) {
        // What the page asked for again became.
        if (SentAgain(fcf, likeness)) {
            // it came again: its copy gives way (and a sending missed
            // between was the same page)
        } else if (fcf != owedFcf_ || (owedCopy_ && likeness == TPageLikeness::Differs)) {
            skipped_ = true;  // the sender went on without it
        } else if ((!owedCopy_ || missedSinceCopy_) && fcf != kFcfEOP) {
            // It, or the page after the one missed. (Nothing follows a
            // fax's last page: after EOP it can only be that page again.)
            mayLack_ = true;
        }
        // A copy too plain to compare with stays beside the page.
        owedFcf_ = 0;
        owedCopy_ = false;
        missedSinceCopy_ = false;
    }
    if (answer == kFcfRTN) {
        misses_ = came ? 0 : misses_ + 1;
        if (came) {
            // This page's copy is kept.
            owedCopy_ = true;
        } else if (owedFcf_ != 0 && fcf == owedFcf_) {
            // The page owed (or the one after it) missed outright: the copy
            // kept, if any, is still the one to tell the next page by.
            missedSinceCopy_ = owedCopy_;
        } else {
            // A page missed outright after one asked for again: another
            // message is another page, so the one owed was not sent again.
            if (owedFcf_ != 0)
                skipped_ = true;
            owedCopy_ = false;
            missedSinceCopy_ = false;
        }
        owedFcf_ = fcf;
        return;
    }
    misses_ = 0;
}

}  // namespace vl
