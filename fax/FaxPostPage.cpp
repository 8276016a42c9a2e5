#include "fax/FaxPostPage.h"

#include "fax/FaxFraming.h"

namespace vl {

TPostPageState::Reply TPostPageState::OnPostPage() const
{
    switch (phase_) {
    case Phase::PageIn:
        return Reply::ByQuality;
    case Phase::Answered:
        return Reply::Repeat;
    case Phase::NoPage:
    case Phase::AwaitingPage:
        break;
    }
    return Reply::PageMissed;
}

void TPostPageState::Answered(uint8_t answer, uint8_t fcf)
{
    answer &= 0xFE;
    fcf &= 0xFE;
    const bool missed = phase_ != Phase::PageIn;
    phase_ = Phase::Answered;
    lastAnswer_ = answer;
    if (answer == kFcfRTN) {
        misses_ = missed ? misses_ + 1 : 0;
        owedFcf_ = fcf;
        return;
    }
    misses_ = 0;
    // The page sent again carries the message it carried the first time.
    if (owedFcf_ != 0 && fcf != owedFcf_)
        skipped_ = true;
    owedFcf_ = 0;
}

}  // namespace vl
