#pragma once
// The Class 1 receiver's memory of its post-page answers: which answer a
// post-page message (MPS, EOP, EOM) gets, from what happened since the last
// answer went out. A message heard before the receiver listened for another
// page is the sender's repeat (our answer was not heard): the answer goes
// again. A message heard after the receiver began listening for a page and
// before any page came follows a page the receiver missed (its carrier was
// spoilt or never heard): it is never confirmed, but asked for again (RTN),
// so that at worst a page is stored twice, never lost. A message after a page
// that came is answered by that page's copy quality.
//
// It also keeps what a page asked for again became: a sender that goes on
// after RTN without sending the page again leaves the fax with a page missing.
#include <cstdint>

namespace vl {

class TPostPageState {
public:
    enum class Reply : uint8_t {
        ByQuality,   // a page came: its quality gives the answer
        Repeat,      // the sender repeats its message: our last answer again
        PageMissed,  // no page came since we listened for one: RTN
    };

    // A new call: no page yet, nothing answered, nothing owed.
    void Reset() { *this = TPostPageState{}; }
    // The receiver listens for a page's carrier (after CFR, or after MCF to MPS).
    void AwaitingPage() { phase_ = Phase::AwaitingPage; }
    // A page's carrier came (its data follows).
    void PageCame() { phase_ = Phase::PageIn; }
    // How a post-page message (fcf, its final bit ignored) heard now is answered.
    Reply OnPostPage() const;
    // Our answer to the post-page message fcf went out (MCF, RTP or RTN).
    // A page confirmed (MCF, RTP) after a page was asked for again settles it:
    // when its message differs from the one we asked again for with more pages
    // to come, the sender went on and that page is missing.
    void Answered(uint8_t answer, uint8_t fcf);
    // The answer a repeated message gets (0 before any).
    uint8_t LastAnswer() const { return lastAnswer_; }
    // Post-page messages in a row that followed no page.
    int Misses() const { return misses_; }
    // A page was asked for again (RTN) and none has been confirmed since.
    bool PageOwed() const { return owedFcf_ != 0; }
    // The sender went on after RTN without the page: the fax lacks one.
    bool PageSkipped() const { return skipped_; }
    // The fax misses a page: one skipped, or one still owed at the call's end.
    bool FaxLacksPage() const { return skipped_ || owedFcf_ != 0; }

private:
    enum class Phase : uint8_t { NoPage, Answered, AwaitingPage, PageIn };
    Phase phase_ = Phase::NoPage;
    uint8_t lastAnswer_ = 0;
    uint8_t owedFcf_ = 0;  // the message whose page was asked for again
    int misses_ = 0;
    bool skipped_ = false;
};

}  // namespace vl
