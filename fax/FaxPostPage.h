#pragma once
// The Class 1 receiver's memory of its post-page answers: which answer a
// post-page message (MPS, EOP, EOM) gets, from what happened since the last
// answer went out. A message heard before the receiver listened for another
// page is the sender's repeat (our answer was not heard): the answer goes
// again. A message heard later, or after a training, follows a page the
// receiver missed (its carrier was spoilt or never heard): it is never
// confirmed, but asked for again (RTN), so that at worst a page is stored
// twice, never lost. One heard while the receiver listens for the next page,
// within T.30's T4 and one frame of our answer with no page carrier since,
// may be either: the sender waits T4 for an answer and repeats its message
// when it heard none, but a short page (a nearly blank one at a high rate)
// and its own message come as soon. Another message than the one answered
// is no repeat: the page was missed. The same message is asked for again
// too (RTN): the page that comes then is the one last confirmed, sent again
// by a sender that did not hear our answer, when its rows are that page's
// (it takes that page's place), and the page missed (or the one after it)
// otherwise. A message after a page that came is answered by that page's
// copy quality.
//
// It also keeps what a page asked for again became. The spoilt copy of a page
// answered RTN is kept until the page comes again; a sender that goes on
// after RTN without sending the page again leaves the fax with a page missing
// (or with only its spoilt copy). When the page was missed outright (no copy
// to compare with) and the next page carries the same message (more pages to
// come: after EOP nothing follows), the receiver cannot tell whether it is
// that page again or the one after it: the fax may lack a page. A sending
// again missed outright (the same message, no page) leaves the copy as it
// was: the page that comes next is still told against it, and when it is
// the page again, the one missed between was too (a sender never goes back).
#include "fax/FaxFraming.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace vl {

// How long after our answer began a post-page message may come and still be
// the sender's repeat of the message answered: T4 (3 s, 15 % more at most)
// and one frame (a second of flags and a few bytes at 300 bit/s).
inline constexpr std::chrono::milliseconds kPostPageRepeatWithin{3450 + 1300};

// The least time a page takes on the line besides its data, from our answer
// beginning to the end of the sender's message after the page: our answer
// (the shortest preamble, 850 ms, and its frame), the two turn-arounds
// (55 ms each at the shortest), the shortest training of a page's carrier
// (140 ms), and the sender's message (preamble and frame); rounded down.
inline constexpr std::chrono::milliseconds kLeastAroundAPage{2000};

// A page that came after one asked for again, against that page's spoilt
// copy kept in the file.
enum class TPageLikeness : uint8_t {
    NoCopy,   // no copy to compare with
    Same,     // the page again: it takes its copy's place
    Differs,  // another page: the copy stays as the only one of its page
    Unsure,   // too little to tell: both stay
};

// The rows of a page as they came, read by the copy quality's decoder
// (TRowCheck): each whole row a print of its runs, each bad one marked so.
// A page sent again after RTN holds the rows of its spoilt copy again, in
// their order: wherever both hold a row whole, the two rows are the same.
// Another page differs from it in rows whole in both, even when it is of
// the same form (a letterhead, a table, a form filled in otherwise).
class TPageRowPrint {
public:
    explicit TPageRowPrint(int width = 1728) : rows_(width) {}
    void Feed(const std::string& data) { rows_.Feed(data); }
    // Whole rows that differ from each other, seen so far.
    size_t DistinctRows() const;
    // A page against the spoilt copy of the page asked for again. The two
    // are lined up row by row (rows lost in one without a trace, or a bad
    // stretch standing for more or fewer rows than it held, shift the rest),
    // and each row whole in both is found the same or not. A row that
    // differs beside a bad row (within kNearBad rows) may be the line's work
    // (noise that left a row of the page's width); any other shows another
    // page. The same page: no row differs but beside a bad one, hardly any
    // does (one in kMostSpoiltDiffer), the rows whole in both hold at least
    // kMinRows rows that differ from each other and make half the whole rows
    // of either or more (a copy cut short in a letterhead all pages share
    // tells nothing). Another page: kMinDiffer rows or more differ away from
    // bad ones, or more rows differ than agree. Anything between, or too
    // little to tell, is unsure: both are kept.
    static TPageLikeness Compare(const TPageRowPrint& copy, const TPageRowPrint& page);
    static constexpr size_t kMinRows = 8;
    static constexpr size_t kMinDiffer = 4;
    static constexpr size_t kMostSpoiltDiffer = 50;
    static constexpr size_t kNearBad = 2;
    // Rows lined up at most, from the page's top (a longer page is told by them).
    static constexpr size_t kMaxRows = 3072;

private:
    TRowCheck rows_;
};

class TPostPageState {
public:
    using Clock = std::chrono::steady_clock;
    enum class Reply : uint8_t {
        ByQuality,   // a page came: its quality gives the answer
        Repeat,      // the sender repeats its message: our last answer again
        PageMissed,  // no page came since we listened for one: RTN
        RepeatOrMissed,  // the sender's repeat, or its message after a page missed: RTN
    };

    // A new call: no page yet, nothing answered, nothing owed.
    void Reset() { *this = TPostPageState{}; }
    // The receiver listens for a page's carrier after a training (CFR).
    void AwaitingPage() { phase_ = Phase::AwaitingPage; }
    // The receiver listens for the next page's carrier right after our
    // answer to a page (MCF to MPS).
    void AwaitingNextPage() { phase_ = Phase::AwaitingNextPage; }
    // A page's carrier came (its data follows).
    void PageCame() { phase_ = Phase::PageIn; }
    // The page that came held `data` of data at its rate (its bytes' time on
    // the line); told before it is answered.
    void PageTook(Clock::duration data) { pageTook_ = data; }
    // How a post-page message (fcf, its final bit ignored) heard at `now` is answered.
    Reply OnPostPage(Clock::time_point now, uint8_t fcf) const;
    // RTN to a post-page message heard at `now` that may be a repeat
    // (RepeatOrMissed). Heard sooner after our answer than a page as long as
    // the one last confirmed could have come and ended, it is the sender's
    // repeat whatever comes next; later, a page like that one may have come
    // unheard between.
    void AnsweredRepeatOrMissed(uint8_t fcf, Clock::time_point now);
    // The page owed may be the page last confirmed, sent again: the page that
    // comes is told against that page's rows (the likeness Answered() and
    // SentAgain() take).
    bool OwedMayBeLastPage() const { return owedFcf_ != 0 && lastAgain_; }
    // A page that came with the post-page message fcf, while a page whose
    // spoilt copy is kept was owed, is that page sent again and takes its
    // copy's place: the same rows, or too few to tell after a last page
    // (EOP) asked for again with EOP again (nothing follows a last page).
    // While the page owed may be the one last confirmed, a page confirmed
    // (answer MCF or RTP) with that page's rows is it, and takes its place,
    // when the message asked for again could only be the sender's repeat.
    // Otherwise it may be the next page, as like the last as two copies of a
    // form: both stay (at worst a page stored twice).
    bool SentAgain(uint8_t fcf, TPageLikeness likeness, uint8_t answer = kFcfMCF) const;
    // A page that came, while a page whose spoilt copy is kept was owed, with
    // the same message, too spoilt to be told from the copy and answered RTN
    // too: neither was confirmed, so only the better of the two is kept, as
    // the copy the next page is told by, and the page counts as a sending
    // missed (what comes next may be the page after it, unless it is the
    // page again). Answered() takes it so.
    bool OneCopyOfTwo(uint8_t answer, uint8_t fcf, TPageLikeness likeness) const;
    // Our answer to the post-page message fcf (MCF, RTP or RTN) is decided.
    // A page that came while one was asked for again settles it: by its
    // message (one that differs from the message asked for again is another
    // page) and by its likeness to the spoilt copy kept, if any.
    void Answered(uint8_t answer, uint8_t fcf, TPageLikeness likeness = TPageLikeness::NoCopy);
    // Our answer (the last one decided, or its repeat) goes out at `at`.
    void AnswerGoes(Clock::time_point at) { answerAt_ = at; }
    // The answer a repeated message gets (0 before any).
    uint8_t LastAnswer() const { return lastAnswer_; }
    // Post-page messages in a row that followed no page.
    int Misses() const { return misses_; }
    // A page was asked for again (RTN) and none has been confirmed since.
    bool PageOwed() const { return owedFcf_ != 0; }
    // The page owed has its spoilt copy as the file's last page.
    bool OwedCopyKept() const { return owedFcf_ != 0 && owedCopy_; }
    // The sender went on after RTN without the page: the fax lacks it (or
    // holds only its spoilt copy).
    bool PageSkipped() const { return skipped_; }
    // The fax misses a page: one skipped, or one still owed at the call's end.
    bool FaxLacksPage() const { return skipped_ || owedFcf_ != 0; }
    // A page missed outright may not have come again.
    bool FaxMayLackPage() const { return mayLack_; }

private:
    enum class Phase : uint8_t { NoPage, Answered, AwaitingPage, AwaitingNextPage, PageIn };
    Phase phase_ = Phase::NoPage;
    uint8_t lastAnswer_ = 0;
    uint8_t lastFcf_ = 0;  // the message it answered
    uint8_t owedFcf_ = 0;  // the message whose page was asked for again
    bool lastAgain_ = false;  // the page owed may be the page last confirmed
    bool onlyRepeat_ = false;  // ... and the message asked for again was surely a repeat
    Clock::duration pageTook_{};  // the data of the page that came
    Clock::duration lastTook_{};  // the data of the page last confirmed
    bool owedCopy_ = false;  // its spoilt copy was kept
    bool missedSinceCopy_ = false;  // its sending again was missed outright since
    int misses_ = 0;
    bool skipped_ = false;
    bool mayLack_ = false;
    Clock::time_point answerAt_{};
};

}  // namespace vl
