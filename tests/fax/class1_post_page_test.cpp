// The Class 1 receiver's choice between answering a post-page message again
// and asking for the page again, played over sequences of what the receiver
// did (listened for a page, took a page's carrier, answered) and heard.
#include "fax/FaxFraming.h"
#include "fax/FaxPostPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl {
namespace {

using Reply = TPostPageState::Reply;

// One move of the call: 'W' the receiver listens for a page, 'P' a page's
// carrier came, 'A' an answer went out (answer to fcf).
struct Move {
    char what;
    uint8_t answer = 0;
    uint8_t fcf = 0;
};

struct Case {
    const char* name;
    std::vector<Move> moves;
    Reply reply;        // how a post-page message heard next is answered
    uint8_t last;       // the answer a repeat gets
    bool lacksPage;     // the fax misses a page as things stand
};

TEST(Class1PostPage, ARepeatGetsTheLastAnswerAndAMissedPageIsAskedForAgain)
{
    const Move wait{'W'}, page{'P'};
    const auto answer = [](uint8_t a, uint8_t fcf) { return Move{'A', a, fcf}; };
    const Case cases[] = {
        {"nothing yet", {}, Reply::PageMissed, 0, false},
        {"after CFR, before any page", {wait}, Reply::PageMissed, 0, false},
        {"page 1 came", {wait, page}, Reply::ByQuality, 0, false},
        {"MPS answered, the repeat heard before listening", {wait, page, answer(kFcfMCF, kFcfMPS)},
         Reply::Repeat, kFcfMCF, false},
        // Page 2's carrier missed: its MPS is never confirmed with page 1's MCF.
        {"MCF to MPS, then listening for page 2", {wait, page, answer(kFcfMCF, kFcfMPS), wait},
         Reply::PageMissed, kFcfMCF, false},
        {"page 2 came", {wait, page, answer(kFcfMCF, kFcfMPS), wait, page}, Reply::ByQuality, kFcfMCF, false},
        {"EOP answered, waiting for DCN", {wait, page, answer(kFcfMCF, kFcfEOP)}, Reply::Repeat, kFcfMCF, false},
        {"RTN for a missed page, repeated until the new training",
         {wait, page, answer(kFcfMCF, kFcfMPS), wait, answer(kFcfRTN, kFcfMPS)}, Reply::Repeat, kFcfRTN, true},
        {"RTN, then the new training's page missed too",
         {wait, answer(kFcfRTN, kFcfMPS), wait}, Reply::PageMissed, kFcfRTN, true},
        {"RTP answered", {wait, page, answer(kFcfRTP, kFcfMPS)}, Reply::Repeat, kFcfRTP, false},
        // The page sent again carries its message again: nothing missing.
        {"RTN, then the page again with its MPS",
         {wait, answer(kFcfRTN, kFcfMPS), wait, page, answer(kFcfMCF, kFcfMPS)}, Reply::Repeat, kFcfMCF, false},
        {"a spoilt last page, then sent again",
         {wait, page, answer(kFcfRTN, kFcfEOP), wait, page, answer(kFcfMCF, kFcfEOP)}, Reply::Repeat, kFcfMCF,
         false},
        // The sender went on after RTN: the next page ends the fax (EOP), so
        // it is not the page asked for, which had more to follow.
        {"RTN to MPS, then a page with EOP",
         {wait, answer(kFcfRTN, kFcfMPS), wait, page, answer(kFcfMCF, kFcfEOP)}, Reply::Repeat, kFcfMCF, true},
        {"RTN to EOM, then a page with MPS",
         {wait, page, answer(kFcfRTN, kFcfEOM), wait, page, answer(kFcfRTP, kFcfMPS)}, Reply::Repeat, kFcfRTP, true},
        // The final bit of the frame does not matter.
        {"final bits set", {wait, page, answer(kFcfMCF | 1, kFcfMPS | 1), wait}, Reply::PageMissed, kFcfMCF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPostPageState s;
        for (const Move& m : c.moves) {
            if (m.what == 'W')
                s.AwaitingPage();
            else if (m.what == 'P')
                s.PageCame();
            else
                s.Answered(m.answer, m.fcf);
        }
        EXPECT_EQ(s.OnPostPage(), c.reply);
        EXPECT_EQ(s.LastAnswer(), c.last);
        EXPECT_EQ(s.FaxLacksPage(), c.lacksPage);
        s.Reset();
        EXPECT_EQ(s.OnPostPage(), Reply::PageMissed);
        EXPECT_EQ(s.LastAnswer(), 0);
        EXPECT_FALSE(s.FaxLacksPage());
    }
}

// Pages missed in a row are counted (the receiver gives up on a page that
// never comes through); a page that came starts the count again.
TEST(Class1PostPage, MissesInARowAreCounted)
{
    TPostPageState s;
    for (int i = 1; i <= 3; ++i) {
        s.AwaitingPage();
        ASSERT_EQ(s.OnPostPage(), Reply::PageMissed);
        s.Answered(kFcfRTN, kFcfMPS);
        EXPECT_EQ(s.Misses(), i);
    }
    s.AwaitingPage();
    s.PageCame();
    s.Answered(kFcfRTN, kFcfMPS);  // a page spoilt by the line is no miss
    EXPECT_EQ(s.Misses(), 0);
    EXPECT_TRUE(s.PageOwed());
    s.AwaitingPage();
    s.PageCame();
    s.Answered(kFcfMCF, kFcfMPS);
    EXPECT_FALSE(s.PageOwed());
    EXPECT_FALSE(s.PageSkipped());
}

}  // namespace
}  // namespace vl
