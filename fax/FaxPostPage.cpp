#include "fax/FaxPostPage.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace vl {

size_t TPageRowPrint::DistinctRows() const
{
    std::unordered_set<uint64_t> rows;
    for (const uint64_t r : rows_.RowMarks())
        if (r != TRowCheck::kBadRow)
            rows.insert(r);
    return rows.size();
}

TPageLikeness TPageRowPrint::Compare(const TPageRowPrint& copy, const TPageRowPrint& page)
{
    constexpr uint64_t kBad = TRowCheck::kBadRow;
    const auto top = [](const std::vector<uint64_t>& rows) {
        return std::vector<uint64_t>(rows.begin(), rows.begin() + std::ptrdiff_t(std::min(rows.size(), kMaxRows)));
    };
    const std::vector<uint64_t> a = top(copy.rows_.RowMarks()), b = top(page.rows_.RowMarks());
    const size_t n = a.size(), m = b.size();
    // The rows past the end of a page cut short (or past the rows lined up)
    // are not there to line up.
    const bool aWhole = copy.rows_.EndOfPage() && n == copy.rows_.RowMarks().size();
    const bool bWhole = page.rows_.EndOfPage() && m == page.rows_.RowMarks().size();

    // The rows lined up for the best score: 2 for a row whole in both and
    // the same, -2 for one that differs, -3 for a whole row left without
    // its like in the other (rows lost without a trace; dearer than rows
    // that differ, so that it is never a way around them), nothing for a
    // bad row whichever way it goes, nothing for the rows after the end of
    // one cut short. Ties go to rows side by side.
    enum : uint8_t { kDiag, kUp, kLeft };
    const auto pair = [](uint64_t x, uint64_t y) { return x == kBad || y == kBad ? 0 : x == y ? 2 : -2; };
    const auto alone = [](uint64_t x) { return x == kBad ? 0 : -3; };
    std::vector<uint8_t> way((n + 1) * (m + 1));
    std::vector<int> prev(m + 1), cur(m + 1);
    for (size_t j = 1; j <= m; ++j) {
        prev[j] = prev[j - 1] + alone(b[j - 1]);
        way[j] = kLeft;
    }
    int best = std::numeric_limits<int>::min();
    size_t bestI = 0, bestJ = m;
    if (!aWhole || n == 0)
        best = prev[m];
    for (size_t i = 1; i <= n; ++i) {
        cur[0] = prev[0] + alone(a[i - 1]);
        way[i * (m + 1)] = kUp;
        for (size_t j = 1; j <= m; ++j) {
            int score = prev[j - 1] + pair(a[i - 1], b[j - 1]);
            uint8_t w = kDiag;
            if (const int up = prev[j] + alone(a[i - 1]); up > score) {
                score = up;
                w = kUp;
            }
            if (const int left = cur[j - 1] + alone(b[j - 1]); left > score) {
                score = left;
                w = kLeft;
            }
            cur[j] = score;
            way[i * (m + 1) + j] = w;
        }
        if (i == n) {
            for (size_t j = bWhole ? m : 0; j <= m; ++j)
                if (cur[j] > best) {
                    best = cur[j];
                    bestI = n;
                    bestJ = j;
                }
        } else if (!aWhole && cur[m] > best) {
            best = cur[m];
            bestI = i;
            bestJ = m;
        }
        std::swap(prev, cur);
    }

    const auto nearBad = [](const std::vector<uint64_t>& rows, size_t at) {
        const size_t from = at > kNearBad ? at - kNearBad : 0, to = std::min(rows.size(), at + kNearBad + 1);
        for (size_t k = from; k < to; ++k)
            if (rows[k] == kBad)
                return true;
        return false;
    };
    size_t agree = 0, differ = 0, differAway = 0;
    std::unordered_set<uint64_t> agreeing;
    for (size_t i = bestI, j = bestJ; i > 0 || j > 0;) {
        const uint8_t w = way[i * (m + 1) + j];
        if (w == kDiag) {
            --i;
            --j;
            if (a[i] == kBad || b[j] == kBad)
                continue;
            if (a[i] == b[j]) {
                agree += 1;
                agreeing.insert(a[i]);
            } else {
                differ += 1;
                if (!nearBad(a, i) && !nearBad(b, j))
                    differAway += 1;
            }
        } else if (w == kUp) {
            --i;
        } else {
            --j;
        }
    }
    const size_t compared = agree + differ;
    if (differAway >= kMinDiffer || (differ > agree && differ >= kMinRows))
        return TPageLikeness::Differs;
    const auto whole = [](const std::vector<uint64_t>& rows) {
        return size_t(std::count_if(rows.begin(), rows.end(), [](uint64_t r) { return r != kBad; }));
    };
    if (differAway == 0 && differ * kMostSpoiltDiffer <= compared && agreeing.size() >= kMinRows &&
        compared * 2 >= std::max(whole(a), whole(b)))
        return TPageLikeness::Same;
    return TPageLikeness::Unsure;
}

TPostPageState::Reply TPostPageState::OnPostPage(Clock::time_point now, uint8_t fcf) const
{
    switch (phase_) {
    case Phase::PageIn:
        return Reply::ByQuality;
    case Phase::Answered:
        return Reply::Repeat;
    case Phase::AwaitingNextPage:
        // Soon after our answer: the sender's repeat, or its message after a
        // short page missed; another message than the one answered is no
        // repeat.
        if (lastAnswer_ != 0 && answerAt_ != Clock::time_point{} && now - answerAt_ <= kPostPageRepeatWithin &&
            (fcf & 0xFE) == lastFcf_)
            return Reply::RepeatOrMissed;
        break;
    case Phase::NoPage:
    case Phase::AwaitingPage:
        break;
    }
    return Reply::PageMissed;
}

void TPostPageState::AnsweredRepeatOrMissed(uint8_t fcf, Clock::time_point now)
{
    const bool nothingOwed = owedFcf_ == 0;
    const bool onlyRepeat = answerAt_ != Clock::time_point{} && now - answerAt_ < lastTook_ + kLeastAroundAPage;
    Answered(kFcfRTN, fcf);
    lastAgain_ = nothingOwed;
    onlyRepeat_ = nothingOwed && onlyRepeat;
}

bool TPostPageState::SentAgain(uint8_t fcf, TPageLikeness likeness, uint8_t answer) const
{
    fcf &= 0xFE;
    if (OwedMayBeLastPage())
        return likeness == TPageLikeness::Same && (answer & 0xFE) != kFcfRTN && onlyRepeat_;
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
    lastFcf_ = fcf;
    if (came && answer != kFcfRTN)
        lastTook_ = pageTook_;
    if (came && OwedMayBeLastPage() && SentAgain(fcf, likeness, answer)) {
        // The page last confirmed, sent again: our answer to it was not
        // heard, and nothing was missed.
        phase_ = Phase::Answered;
        lastAnswer_ = answer;
        misses_ = 0;
        owedFcf_ = 0;
        lastAgain_ = false;
        return;
    }
    // Any other page, or another message, is not that page again: the page
    // owed is one missed.
    const bool lastAgain = OwedMayBeLastPage();
    if (came || fcf != owedFcf_)
        lastAgain_ = false;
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
        } else if (lastAgain && fcf != owedFcf_) {
            // Another page: the one after the page last confirmed, or the
            // sender went on without the page missed.
            mayLack_ = true;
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
            if (lastAgain)
                mayLack_ = true;  // past the page confirmed, or past the one missed
            else if (owedFcf_ != 0)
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
