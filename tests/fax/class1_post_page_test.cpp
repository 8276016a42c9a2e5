// The Class 1 receiver's choice between answering a post-page message again
// and asking for the page again, played over sequences of what the receiver
// did (listened for a page, took a page's carrier, answered) and heard, on a
// clock of the test's own; and what a page asked for again became. Then the
// rows of pages as they come, to tell a page sent again from the next one.
#include "FaxTestUtil.h"

#include "fax/FaxCoder.h"
#include "fax/FaxFraming.h"
#include "fax/FaxPostPage.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vl {
namespace {

using Reply = TPostPageState::Reply;
using Like = TPageLikeness;

// One move of the call: 'W' the receiver listens for a page after a
// training, 'N' for the next page right after its answer, 'P' a page's
// carrier came, 'T' it held `ms` of data, 'A' an answer went out (answer to
// fcf, the page's likeness to the copy kept, or to the page last confirmed),
// 'R' RTN to a message that may be the sender's repeat went out, '+' the
// clock goes on `ms`.
struct Move {
    char what;
    uint8_t answer = 0;
    uint8_t fcf = 0;
    Like likeness = Like::NoCopy;
    int ms = 0;
};

struct Case {
    const char* name;
    std::vector<Move> moves;
    Reply reply;        // how a post-page message heard next is answered
    uint8_t last;       // the answer a repeat gets
    bool lacksPage;     // the fax misses a page as things stand
    bool mayLackPage = false;  // it may miss one
    uint8_t heard = kFcfMPS;   // the post-page message heard next
};

const Move wait{'W'}, next{'N'}, page{'P'};
Move Answer(uint8_t a, uint8_t fcf, Like likeness = Like::NoCopy) { return Move{'A', a, fcf, likeness}; }
Move Later(int ms) { return Move{'+', 0, 0, Like::NoCopy, ms}; }
Move RepeatOrMissed(uint8_t fcf) { return Move{'R', kFcfRTN, fcf}; }
// The page that came held `ms` of data at its rate.
Move Took(int ms) { return Move{'T', 0, 0, Like::NoCopy, ms}; }

TPostPageState Play(const std::vector<Move>& moves, TPostPageState::Clock::time_point& now)
{
    TPostPageState s;
    for (const Move& m : moves) {
        if (m.what == 'W') {
            s.AwaitingPage();
        } else if (m.what == 'N') {
            s.AwaitingNextPage();
        } else if (m.what == 'P') {
            s.PageCame();
        } else if (m.what == '+') {
            now += std::chrono::milliseconds(m.ms);
        } else if (m.what == 'T') {
            s.PageTook(std::chrono::milliseconds(m.ms));
        } else if (m.what == 'R') {
            s.AnsweredRepeatOrMissed(m.fcf, now);
            s.AnswerGoes(now);
        } else {
            s.Answered(m.answer, m.fcf, m.likeness);
            s.AnswerGoes(now);
        }
    }
    return s;
}

void Check(const Case& c)
{
    SCOPED_TRACE(c.name);
    TPostPageState::Clock::time_point now{std::chrono::hours(1)};
    TPostPageState s = Play(c.moves, now);
    EXPECT_EQ(s.OnPostPage(now, c.heard), c.reply);
    EXPECT_EQ(s.OnPostPage(now, uint8_t(c.heard | 1)), c.reply);  // the final bit set
    EXPECT_EQ(s.LastAnswer(), c.last);
    EXPECT_EQ(s.FaxLacksPage(), c.lacksPage);
    EXPECT_EQ(s.FaxMayLackPage(), c.mayLackPage);
    s.Reset();
    EXPECT_EQ(s.OnPostPage(now, c.heard), Reply::PageMissed);
    EXPECT_EQ(s.LastAnswer(), 0);
    EXPECT_FALSE(s.FaxLacksPage());
    EXPECT_FALSE(s.FaxMayLackPage());
}

TEST(Class1PostPage, ARepeatGetsTheLastAnswerAndAMissedPageIsAskedForAgain)
{
    const Case cases[] = {
        {"nothing yet", {}, Reply::PageMissed, 0, false},
        {"after CFR, before any page", {wait}, Reply::PageMissed, 0, false},
        {"page 1 came", {wait, page}, Reply::ByQuality, 0, false},
        {"MPS answered, the repeat heard before listening", {wait, page, Answer(kFcfMCF, kFcfMPS)},
         Reply::Repeat, kFcfMCF, false},
        {"EOP answered, waiting for DCN", {wait, page, Answer(kFcfMCF, kFcfEOP), Later(20000)}, Reply::Repeat,
         kFcfMCF, false},
        {"RTP answered", {wait, page, Answer(kFcfRTP, kFcfMPS)}, Reply::Repeat, kFcfRTP, false},
        {"page 2 came", {wait, page, Answer(kFcfMCF, kFcfMPS), next, page}, Reply::ByQuality, kFcfMCF, false},
        // Listening for page 2 right after MCF: the sender that did not hear
        // it repeats its MPS after T4; the modem tells of its carrier at the
        // listen's start. Within T4 and one frame of our answer, with no page
        // carrier since, it may be that repeat, or the message after a short
        // page whose carrier was missed: asked for again. Another message
        // than MPS is no repeat. Later, a page came and was missed.
        {"MCF to MPS, the MPS again at once", {wait, page, Answer(kFcfMCF, kFcfMPS), next}, Reply::RepeatOrMissed,
         kFcfMCF, false},
        {"MCF to MPS, the MPS again after T4", {wait, page, Answer(kFcfMCF, kFcfMPS), next, Later(3450)},
         Reply::RepeatOrMissed, kFcfMCF, false},
        {"MCF to MPS, a message at the window's end", {wait, page, Answer(kFcfMCF, kFcfMPS), next, Later(4750)},
         Reply::RepeatOrMissed, kFcfMCF, false},
        {"MCF to MPS, EOP at once", {wait, page, Answer(kFcfMCF, kFcfMPS), next}, Reply::PageMissed, kFcfMCF, false,
         false, kFcfEOP},
        {"MCF to MPS, EOM after T4", {wait, page, Answer(kFcfMCF, kFcfMPS), next, Later(3450)}, Reply::PageMissed,
         kFcfMCF, false, false, kFcfEOM},
        {"MCF to MPS, a message past T4 and a frame", {wait, page, Answer(kFcfMCF, kFcfMPS), next, Later(4751)},
         Reply::PageMissed, kFcfMCF, false},
        {"MCF to MPS, a message a page's time later", {wait, page, Answer(kFcfMCF, kFcfMPS), next, Later(9000)},
         Reply::PageMissed, kFcfMCF, false},
        // The window runs from the answer last sent: a second repeat counts
        // from our second answer.
        {"the MCF repeated, then the MPS again", {wait, page, Answer(kFcfMCF, kFcfMPS), next, Later(4000),
                                                    Answer(kFcfMCF, kFcfMPS), next, Later(4000)},
         Reply::RepeatOrMissed, kFcfMCF, false},
        {"RTN to the MPS at once, repeated until the new training",
         {wait, page, Answer(kFcfMCF, kFcfMPS), next, RepeatOrMissed(kFcfMPS)}, Reply::Repeat, kFcfRTN, true},
        // After a training (CFR) a post-page message follows a page missed,
        // however soon it comes.
        {"RTN, a new training, a message at once", {wait, page, Answer(kFcfRTN, kFcfMPS), wait}, Reply::PageMissed,
         kFcfRTN, true},
        {"RTN for a missed page, repeated until the new training",
         {wait, page, Answer(kFcfMCF, kFcfMPS), next, Later(8000), Answer(kFcfRTN, kFcfMPS)}, Reply::Repeat, kFcfRTN,
         true},
        {"final bits set", {wait, page, Answer(kFcfMCF | 1, kFcfMPS | 1), next, Later(6000)}, Reply::PageMissed,
         kFcfMCF, false},
    };
    for (const Case& c : cases)
        Check(c);
}

// A page asked for again: its spoilt copy is kept (when it came) until the
// page comes again; the fax lacks a page when the sender plainly went on
// (another message, or another page than the copy), and may lack one when a
// page missed outright is followed by a page with the same message.
TEST(Class1PostPage, WhatAPageAskedForAgainBecameDecidesWhetherTheFaxMayLackIt)
{
    const Move spoilt = page;  // a page came, and is answered RTN below
    const Case cases[] = {
        {"a spoilt page sent again", {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, page,
                                      Answer(kFcfMCF, kFcfMPS, Like::Same)},
         Reply::Repeat, kFcfMCF, false},
        {"a spoilt last page sent again", {wait, spoilt, Answer(kFcfRTN, kFcfEOP), wait, page,
                                           Answer(kFcfMCF, kFcfEOP, Like::Same)},
         Reply::Repeat, kFcfMCF, false},
        {"a spoilt page, then another page with the same message",
         {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, page, Answer(kFcfMCF, kFcfMPS, Like::Differs)}, Reply::Repeat,
         kFcfMCF, true},
        // Too plain to tell: the copy stays beside the page (stored twice at
        // worst), nothing is missing.
        {"a spoilt page, then a page too plain to tell",
         {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, page, Answer(kFcfMCF, kFcfMPS, Like::Unsure)}, Reply::Repeat,
         kFcfMCF, false},
        {"RTN to MPS, then a page with EOP", {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, page,
                                              Answer(kFcfMCF, kFcfEOP, Like::Unsure)},
         Reply::Repeat, kFcfMCF, true},
        {"RTN to EOM, then a page with MPS", {wait, spoilt, Answer(kFcfRTN, kFcfEOM), wait, page,
                                              Answer(kFcfRTP, kFcfMPS, Like::Same)},
         Reply::Repeat, kFcfRTP, false},
        {"a spoilt page spoilt again, then well", {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, spoilt,
                                                   Answer(kFcfRTN, kFcfMPS, Like::Same), wait, page,
                                                   Answer(kFcfMCF, kFcfMPS, Like::Same)},
         Reply::Repeat, kFcfMCF, false},
        {"a spoilt page, the sender ending", {wait, spoilt, Answer(kFcfRTN, kFcfEOP)}, Reply::Repeat, kFcfRTN, true},
        // Page 2 of 4 missed outright (its MPS answered RTN), pages 3 and 4
        // sent: page 3 carries MPS as page 2 did, and nothing tells them apart.
        {"a page missed outright, then a page with the same message",
         {wait, page, Answer(kFcfMCF, kFcfMPS), next, Later(9000), Answer(kFcfRTN, kFcfMPS), wait, page,
          Answer(kFcfMCF, kFcfMPS), next, page, Answer(kFcfMCF, kFcfEOP)},
         Reply::Repeat, kFcfMCF, false, true},
        {"a page missed outright, then a page with another message",
         {wait, page, Answer(kFcfMCF, kFcfMPS), next, Later(9000), Answer(kFcfRTN, kFcfMPS), wait, page,
          Answer(kFcfMCF, kFcfEOP)},
         Reply::Repeat, kFcfMCF, true},
        // The last page missed: nothing follows it, so a page with EOP is it.
        {"the last page missed outright, then a page with EOP",
         {wait, page, Answer(kFcfMCF, kFcfMPS), next, Later(9000), Answer(kFcfRTN, kFcfEOP), wait, page,
          Answer(kFcfMCF, kFcfEOP)},
         Reply::Repeat, kFcfMCF, false, false},
        {"a page missed outright, the sender ending", {wait, Answer(kFcfRTN, kFcfEOP)}, Reply::Repeat, kFcfRTN, true},
        // A spoilt page's sending again missed outright: the copy is still
        // there to tell the next page by. The page again: the sending missed
        // was it too (a sender never goes back), nothing is missing. Another
        // page: the sender went on. Too plain to tell: what came may be the
        // page after the one missed.
        {"a spoilt page, its sending again missed, then the page again",
         {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, Answer(kFcfRTN, kFcfMPS), wait, page,
          Answer(kFcfMCF, kFcfMPS, Like::Same)},
         Reply::Repeat, kFcfMCF, false, false},
        {"a spoilt page, its sending again missed twice, then the page again",
         {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, Answer(kFcfRTN, kFcfMPS), wait, Answer(kFcfRTN, kFcfMPS),
          wait, page, Answer(kFcfRTP, kFcfMPS, Like::Same)},
         Reply::Repeat, kFcfRTP, false, false},
        {"a spoilt page, its sending again missed, then another page",
         {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, Answer(kFcfRTN, kFcfMPS), wait, page,
          Answer(kFcfMCF, kFcfMPS, Like::Differs)},
         Reply::Repeat, kFcfMCF, true, false},
        {"a spoilt page, its sending again missed, then a page too plain to tell",
         {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, Answer(kFcfRTN, kFcfMPS), wait, page,
          Answer(kFcfMCF, kFcfMPS, Like::Unsure)},
         Reply::Repeat, kFcfMCF, false, true},
        {"a spoilt page, its sending again missed, then spoilt again, then well",
         {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, Answer(kFcfRTN, kFcfMPS), wait, spoilt,
          Answer(kFcfRTN, kFcfMPS, Like::Same), wait, page, Answer(kFcfMCF, kFcfMPS, Like::Same)},
         Reply::Repeat, kFcfMCF, false, false},
        // The page sent again too spoilt to tell from the copy, and asked
        // for again too: one copy of the two stays, the page counts as a
        // sending missed.
        {"a spoilt page, sent again too spoilt to tell, then the page again",
         {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, spoilt, Answer(kFcfRTN, kFcfMPS, Like::Unsure), wait, page,
          Answer(kFcfMCF, kFcfMPS, Like::Same)},
         Reply::Repeat, kFcfMCF, false, false},
        {"a spoilt page, sent again too spoilt to tell, then a page too plain to tell",
         {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, spoilt, Answer(kFcfRTN, kFcfMPS, Like::Unsure), wait, page,
          Answer(kFcfMCF, kFcfMPS, Like::Unsure)},
         Reply::Repeat, kFcfMCF, false, true},
        {"a spoilt page, sent again too spoilt to tell, then another page",
         {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, spoilt, Answer(kFcfRTN, kFcfMPS, Like::Unsure), wait, page,
          Answer(kFcfMCF, kFcfMPS, Like::Differs)},
         Reply::Repeat, kFcfMCF, true, false},
        {"a spoilt page, sent again too spoilt to tell, the sender ending",
         {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, spoilt, Answer(kFcfRTN, kFcfMPS, Like::Unsure)},
         Reply::Repeat, kFcfRTN, true, false},
        // The last page: after EOP only that page can come with EOP again.
        {"a spoilt last page, its sending again missed, then a last page too plain to tell",
         {wait, spoilt, Answer(kFcfRTN, kFcfEOP), wait, Answer(kFcfRTN, kFcfEOP), wait, page,
          Answer(kFcfMCF, kFcfEOP, Like::Unsure)},
         Reply::Repeat, kFcfMCF, false, false},
        // A page missed outright after the copy, with another message: the
        // sender went on; the next page is told by nothing.
        {"a spoilt page, then a missed one with another message, then a page",
         {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, Answer(kFcfRTN, kFcfEOP), wait, page,
          Answer(kFcfMCF, kFcfEOP, Like::NoCopy)},
         Reply::Repeat, kFcfMCF, true, false},
        {"a spoilt page, then a missed one with another message", {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait,
                                                                   Answer(kFcfRTN, kFcfEOP)},
         Reply::Repeat, kFcfRTN, true},
        // The MPS again soon after our MCF, asked for again: the sender's
        // repeat (it sends the page confirmed again, which takes that page's
        // place), or its message after a short page missed (the page comes
        // again, or the sender goes on).
        {"MPS again at once, then the page confirmed again",
         {wait, page, Answer(kFcfMCF, kFcfMPS), next, RepeatOrMissed(kFcfMPS), wait, page,
          Answer(kFcfMCF, kFcfMPS, Like::Same)},
         Reply::Repeat, kFcfMCF, false, false},
        {"MPS again at once, then another page", {wait, page, Answer(kFcfMCF, kFcfMPS), next,
                                                  RepeatOrMissed(kFcfMPS), wait, page,
                                                  Answer(kFcfMCF, kFcfMPS, Like::Differs)},
         Reply::Repeat, kFcfMCF, false, true},
        {"MPS again at once, then a page too plain to tell",
         {wait, page, Answer(kFcfMCF, kFcfMPS), next, RepeatOrMissed(kFcfMPS), wait, page,
          Answer(kFcfMCF, kFcfMPS, Like::Unsure)},
         Reply::Repeat, kFcfMCF, false, true},
        // Later than a page as short as the one confirmed could have come
        // unheard: the same rows may be the next page, a copy of the form.
        // Both stay, and what came may be the page after it.
        {"MPS again 2.4 s after a page of 0.3 s, then the same rows",
         {wait, page, Took(300), Answer(kFcfMCF, kFcfMPS), next, Later(2400), RepeatOrMissed(kFcfMPS), wait, page,
          Answer(kFcfMCF, kFcfMPS, Like::Same)},
         Reply::Repeat, kFcfMCF, false, true},
        {"MPS again at once, then a last page", {wait, page, Answer(kFcfMCF, kFcfMPS), next, RepeatOrMissed(kFcfMPS),
                                                 wait, page, Answer(kFcfMCF, kFcfEOP, Like::Differs)},
         Reply::Repeat, kFcfMCF, false, true},
        {"MPS again at once, its sending again missed, then the page confirmed again",
         {wait, page, Answer(kFcfMCF, kFcfMPS), next, RepeatOrMissed(kFcfMPS), wait, Answer(kFcfRTN, kFcfMPS), wait,
          page, Answer(kFcfRTP, kFcfMPS, Like::Same)},
         Reply::Repeat, kFcfRTP, false, false},
        {"MPS again at once, then a missed page with EOP", {wait, page, Answer(kFcfMCF, kFcfMPS), next,
                                                            RepeatOrMissed(kFcfMPS), wait, Answer(kFcfRTN, kFcfEOP)},
         Reply::Repeat, kFcfRTN, true, true},
    };
    for (const Case& c : cases)
        Check(c);
}

// Whether the page that came is the page owed sent again (it takes its
// spoilt copy's place): by its likeness to the copy; when too plain to tell,
// only a last page asked for again and come again as a last page is.
TEST(Class1PostPage, APageTakesItsCopysPlaceWhenItIsThePageSentAgain)
{
    struct Row {
        const char* name;
        std::vector<Move> moves;  // up to the page that came
        uint8_t fcf;              // its post-page message
        Like likeness;
        bool sentAgain;
    };
    const Move spoilt = page;
    const Move missed = Answer(kFcfRTN, kFcfMPS), missedLast = Answer(kFcfRTN, kFcfEOP);
    const Row rows[] = {
        {"the same rows", {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, page}, kFcfMPS, Like::Same, true},
        {"other rows", {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, page}, kFcfMPS, Like::Differs, false},
        {"too plain, more pages to come", {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, page}, kFcfMPS,
         Like::Unsure, false},
        {"too plain, the last page again", {wait, spoilt, Answer(kFcfRTN, kFcfEOP), wait, page}, kFcfEOP,
         Like::Unsure, true},
        {"too plain, a last page after MPS", {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, page}, kFcfEOP,
         Like::Unsure, false},
        {"too plain, more pages after EOP", {wait, spoilt, Answer(kFcfRTN, kFcfEOP), wait, page}, kFcfMPS,
         Like::Unsure, false},
        {"the same rows after a sending missed", {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, missed, wait, page},
         kFcfMPS, Like::Same, true},
        {"too plain, the last page again after a sending missed",
         {wait, spoilt, Answer(kFcfRTN, kFcfEOP), wait, missedLast, wait, page}, kFcfEOP, Like::Unsure, true},
        {"the same rows after a page with another message missed",
         {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, missedLast, wait, page}, kFcfEOP, Like::Same, false},
        {"no copy: the page missed outright", {wait, page, Answer(kFcfMCF, kFcfMPS), next, Later(9000), missed, wait,
                                               page},
         kFcfMPS, Like::Same, false},
        {"no page owed", {wait, page, Answer(kFcfMCF, kFcfMPS), next, page}, kFcfMPS, Like::Same, false},
        // The MPS again soon after our MCF: only the page confirmed sent
        // again takes its place.
        {"the rows of the page confirmed", {wait, page, Answer(kFcfMCF, kFcfMPS), next, RepeatOrMissed(kFcfMPS), wait,
                                            page},
         kFcfMPS, Like::Same, true},
        {"not the rows of the page confirmed", {wait, page, Answer(kFcfMCF, kFcfMPS), next, RepeatOrMissed(kFcfMPS),
                                                wait, page},
         kFcfMPS, Like::Unsure, false},
        // Whether a page as long as the one confirmed could have come unheard
        // between our answer and the message: its data and the least time
        // around a page (2 s).
        {"the rows of a page of 2.5 s confirmed, the message 4.4 s after our answer",
         {wait, page, Took(2500), Answer(kFcfMCF, kFcfMPS), next, Later(4400), RepeatOrMissed(kFcfMPS), wait, page},
         kFcfMPS, Like::Same, true},
        {"the rows of a page of 0.3 s confirmed, the message 2.4 s after our answer",
         {wait, page, Took(300), Answer(kFcfMCF, kFcfMPS), next, Later(2400), RepeatOrMissed(kFcfMPS), wait, page},
         kFcfMPS, Like::Same, false},
        {"the rows of a page of 2.5 s confirmed, the message 4.5 s after our answer",
         {wait, page, Took(2500), Answer(kFcfMCF, kFcfMPS), next, Later(4500), RepeatOrMissed(kFcfMPS), wait, page},
         kFcfMPS, Like::Same, false},
        {"the rows of a page spoilt first, confirmed at 2.5 s, the message 4.4 s after our answer",
         {wait, page, Took(600), Answer(kFcfRTN, kFcfMPS), wait, page, Took(2500), Answer(kFcfMCF, kFcfMPS, Like::Same),
          next, Later(4400), RepeatOrMissed(kFcfMPS), wait, page},
         kFcfMPS, Like::Same, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TPostPageState::Clock::time_point now{std::chrono::hours(1)};
        const TPostPageState s = Play(r.moves, now);
        EXPECT_EQ(s.SentAgain(r.fcf, r.likeness), r.sentAgain);
        EXPECT_EQ(s.SentAgain(uint8_t(r.fcf | 1), r.likeness), r.sentAgain);  // the final bit set
    }
}

// A page too spoilt to be told from the copy kept, with the same message and
// asked for again too, leaves one copy of the two: never a page confirmed (it
// stays whatever it is like), another message (another page), or a page told.
TEST(Class1PostPage, OneCopyOfTwoStaysOfAPageTooSpoiltToTellAndAskedForAgain)
{
    struct Row {
        const char* name;
        std::vector<Move> moves;  // up to the page that came
        uint8_t answer, fcf;
        Like likeness;
        bool oneOfTwo;
    };
    const Move spoilt = page;
    const std::vector<Move> owed = {wait, spoilt, Answer(kFcfRTN, kFcfMPS), wait, spoilt};
    const std::vector<Move> owedLast = {wait, spoilt, Answer(kFcfRTN, kFcfEOP), wait, spoilt};
    const Row rows[] = {
        {"too spoilt to tell, asked for again", owed, kFcfRTN, kFcfMPS, Like::Unsure, true},
        {"too spoilt to tell, confirmed", owed, kFcfRTP, kFcfMPS, Like::Unsure, false},
        {"too spoilt to tell, MCF", owed, kFcfMCF, kFcfMPS, Like::Unsure, false},
        {"too spoilt to tell, another message", owed, kFcfRTN, kFcfEOP, Like::Unsure, false},
        {"the page again, asked for again", owed, kFcfRTN, kFcfMPS, Like::Same, false},
        {"another page, asked for again", owed, kFcfRTN, kFcfMPS, Like::Differs, false},
        {"the last page again, too spoilt to tell", owedLast, kFcfRTN, kFcfEOP, Like::Unsure, false},
        {"no copy", {wait, Answer(kFcfRTN, kFcfMPS), wait, page}, kFcfRTN, kFcfMPS, Like::NoCopy, false},
        {"nothing owed", {wait, page}, kFcfRTN, kFcfMPS, Like::NoCopy, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TPostPageState::Clock::time_point now{std::chrono::hours(1)};
        TPostPageState s = Play(r.moves, now);
        EXPECT_EQ(s.OneCopyOfTwo(r.answer, r.fcf, r.likeness), r.oneOfTwo);
        EXPECT_EQ(s.OneCopyOfTwo(uint8_t(r.answer | 1), uint8_t(r.fcf | 1), r.likeness), r.oneOfTwo);
        // Taken so, the copy stays owed, to tell the next page by.
        s.Answered(r.answer, r.fcf, r.likeness);
        if (r.oneOfTwo) {
            EXPECT_TRUE(s.OwedCopyKept());
            EXPECT_EQ(s.Misses(), 0);
        }
    }
}

// Pages missed in a row are counted (the receiver gives up on a page that
// never comes through); a page that came starts the count again. The copy of
// a spoilt page is kept, one missed outright has none; a sending again of the
// page owed missed outright leaves its copy kept, another page missed (with
// another message) does not.
TEST(Class1PostPage, MissesInARowAreCounted)
{
    TPostPageState s;
    for (int i = 1; i <= 3; ++i) {
        s.AwaitingPage();
        ASSERT_EQ(s.OnPostPage({}, kFcfMPS), Reply::PageMissed);
        s.Answered(kFcfRTN, kFcfMPS);
        EXPECT_EQ(s.Misses(), i);
        EXPECT_FALSE(s.OwedCopyKept());
    }
    s.AwaitingPage();
    s.PageCame();
    s.Answered(kFcfRTN, kFcfMPS);  // a page spoilt by the line is no miss
    EXPECT_EQ(s.Misses(), 0);
    EXPECT_TRUE(s.PageOwed());
    EXPECT_TRUE(s.OwedCopyKept());
    for (int i = 1; i <= 2; ++i) {
        s.AwaitingPage();
        s.Answered(kFcfRTN, kFcfMPS);  // its sending again missed
        EXPECT_EQ(s.Misses(), i);
        EXPECT_TRUE(s.OwedCopyKept());
    }
    s.AwaitingPage();
    s.PageCame();
    s.Answered(kFcfMCF, kFcfMPS, Like::Same);
    EXPECT_FALSE(s.PageOwed());
    EXPECT_FALSE(s.OwedCopyKept());
    EXPECT_FALSE(s.PageSkipped());
    s.AwaitingPage();
    s.PageCame();
    s.Answered(kFcfRTN, kFcfMPS);
    s.AwaitingPage();
    s.Answered(kFcfRTN, kFcfEOP);  // the sender went on with its last page, missed
    EXPECT_TRUE(s.PageOwed());
    EXPECT_FALSE(s.OwedCopyKept());
    EXPECT_TRUE(s.PageSkipped());
}

// --- the rows of a page -----------------------------------------------------------------

std::string Coded(const test::Raster& r, size_t fill = 0)
{
    std::string out;
    uint8_t buf[kMaxCodedLine];
    for (const test::Line& l : r) {
        const size_t n = EncodeRasterLine(l.data(), 1728, 0, false, buf);
        out.append(reinterpret_cast<const char*>(buf), n);
        out.append(fill, '\0');  // the sender's fill up to its minimum per row
    }
    return out.append(reinterpret_cast<const char*>(kEndOfPageBytes), kEndOfPageLen);
}

TPageRowPrint Print(const std::string& data, size_t piece = 0)
{
    TPageRowPrint p;
    if (piece == 0) {
        p.Feed(data);
    } else {
        for (size_t i = 0; i < data.size(); i += piece)
            p.Feed(data.substr(i, piece));
    }
    return p;
}

// A page sent again is told from its spoilt copy, whatever the line did to
// the copy's rows (flipped bits in a stretch, rows lost whole, the end cut
// off) and however the sender filled its rows; another page of the same kind
// is told apart; pages without rows of their own cannot be told.
TEST(Class1PostPage, APageSentAgainIsToldFromItsSpoiltCopy)
{
    const test::Raster page2 = test::ChartRaster(1728, 240, 5), page3 = test::ChartRaster(1728, 240, 7);
    const std::string clean = Coded(page2), shortCopy = Coded(test::ChartRaster(1728, 120, 5));
    const auto flipped = [](std::string d, size_t from, size_t to) {
        for (size_t i = from; i < to && i < d.size(); i += 3)
            d[i] = char(d[i] ^ 0x24);
        return d;
    };
    const size_t third = clean.size() / 3;
    struct Row {
        const char* name;
        std::string copy, page;
        Like likeness;
    };
    const Row rows[] = {
        {"the same page, clean both times", clean, clean, Like::Same},
        {"the copy spoilt in its middle third", flipped(clean, third, 2 * third), clean, Like::Same},
        // Most of the page's own rows lost (its last third of bytes is mostly
        // rows of one-pixel runs): too little left to tell, both kept.
        {"the copy spoilt in its first two thirds", flipped(clean, 0, 2 * third), clean, Like::Unsure},
        {"the copy's rows lost in its middle", clean.substr(0, third) + clean.substr(2 * third), clean, Like::Same},
        {"the copy cut off after a third", clean.substr(0, clean.size() / 2), clean, Like::Same},
        {"the page sent again spoilt too", flipped(clean, third, 2 * third), flipped(clean, 2 * third, clean.size()),
         Like::Same},
        // Spoilt both times, in most of the rows of either: the rows whole
        // in both are too few to tell (both kept).
        {"the page sent again spoilt too, little whole in both", flipped(clean, 0, third),
         flipped(clean, 2 * third, clean.size()), Like::Unsure},
        {"the page sent again with fill", clean, Coded(page2, 7), Like::Same},
        {"another page", flipped(clean, third, 2 * third), Coded(page3), Like::Differs},
        {"another page, clean", clean, Coded(page3), Like::Differs},
        // Its rows stand for more rows than the page holds: the copy's bad
        // rows never hide the rows that differ.
        {"another page, the copy's rows mostly spoilt", flipped(shortCopy, shortCopy.size() / 3, 2 * shortCopy.size() / 3),
         Coded(test::ChartRaster(1728, 120, 7)), Like::Differs},
        {"blank pages", Coded(test::Raster(200, test::Line(1728 / 8, 0))),
         Coded(test::Raster(200, test::Line(1728 / 8, 0))), Like::Unsure},
        // A copy spoilt throughout keeps no row of its page.
        {"a copy spoilt throughout", flipped(clean, 0, clean.size()), clean, Like::Unsure},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(TPageRowPrint::Compare(Print(r.copy), Print(r.page)), r.likeness);
        // As the modem hands the page over, in pieces of any size.
        EXPECT_EQ(TPageRowPrint::Compare(Print(r.copy, 5), Print(r.page, 333)), r.likeness);
    }
    // Only whole rows count: the chart's distinct rows, not its garbage.
    EXPECT_EQ(Print(clean).DistinctRows(), Print(Coded(page2, 3)).DistinctRows());
    EXPECT_GE(Print(clean).DistinctRows(), 40u);
    EXPECT_LT(Print(flipped(clean, 0, clean.size())).DistinctRows(), TPageRowPrint::kMinRows);
}

// A page of a form: a letterhead, then a table of ruled cells, the first
// `filled` rows of its cells' text filled in as the page's own (`seed`).
test::Raster FormRaster(unsigned lines, unsigned filled, uint32_t seed)
{
    test::Raster r(lines, test::Line(1728 / 8, 0));
    const auto strokes = [](test::Line& l, std::mt19937& rng, unsigned from, unsigned to) {
        for (unsigned x = from; x + 12 < to; x += 14) {
            if (rng() % 5 == 0)
                continue;
            const unsigned w = rng() % 3 + 1;
            for (unsigned i = 0; i < w; ++i)
                test::SetPixel(l, x + rng() % 10 + i);
        }
    };
    std::mt19937 head(1000);
    for (unsigned y = 10; y < 50 && y < lines; ++y)
        strokes(r[y], head, 200, 1500);
    const unsigned columns[] = {40, 500, 1000, 1687};
    unsigned text = 0;
    for (unsigned y = 60; y < lines; ++y) {
        test::Line& l = r[y];
        if (y % 20 == 0) {
            for (unsigned x = 40; x < 1688; ++x)
                test::SetPixel(l, x);
            continue;
        }
        for (const unsigned x : columns)
            test::SetPixel(l, x);
        if (y % 20 >= 4 && y % 20 < 16 && text++ < filled) {
            std::mt19937 rng(seed * 7919 + y);
            for (size_t c = 0; c + 1 < std::size(columns); ++c)
                strokes(l, rng, columns[c] + 20, columns[c + 1] - 10);
        }
    }
    return r;
}

// Pages of one form (a letterhead, a table, the rules and the cells' lines
// the same on each) filled in otherwise: 10 to 25 % of their rows differ.
// Each is another page, whatever the line did to the copy, never the page
// sent again (it would take the copy's place, and a page would be lost);
// the form's page sent again is. A copy that holds too little of its page
// (cut short in its letterhead), or pages that differ in a tick, cannot be
// told: both are kept.
TEST(Class1PostPage, PagesOfOneFormAreToldApart)
{
    constexpr unsigned kLines = 400;
    const std::string form1 = Coded(FormRaster(kLines, 40, 1)), form2 = Coded(FormRaster(kLines, 40, 2));
    const std::string full1 = Coded(FormRaster(kLines, 100, 1)), full2 = Coded(FormRaster(kLines, 100, 2));
    test::Raster ticked = FormRaster(kLines, 40, 1);
    for (unsigned y = 85; y < 87; ++y)
        for (unsigned x = 1500; x < 1508; ++x)
            test::SetPixel(ticked[y], x);
    const auto flipped = [](std::string d, size_t from, size_t to) {
        for (size_t i = from; i < to && i < d.size(); i += 3)
            d[i] = char(d[i] ^ 0x24);
        return d;
    };
    const size_t third = form1.size() / 3;
    // The data up to the end of row n (the data cut there).
    const auto rowsUpTo = [](const std::string& d, int n) {
        size_t bit = 0;
        for (int eols = 0, zeros = 0; bit < d.size() * 8 && eols <= n; ++bit) {
            const int one = (uint8_t(d[bit / 8]) >> (bit % 8)) & 1;
            eols += one && zeros >= 11;
            zeros = one ? 0 : zeros + 1;
        }
        return d.substr(0, bit / 8);
    };
    struct Row {
        const char* name;
        std::string copy, page;
        Like likeness;
    };
    const Row rows[] = {
        {"another page, 10 % of rows differing", form1, form2, Like::Differs},
        {"another page, 25 % of rows differing", full1, full2, Like::Differs},
        {"another page, the copy spoilt in its middle", flipped(form1, third, 2 * third), form2, Like::Differs},
        {"another page, the copy cut short", rowsUpTo(form1, 300), form2, Like::Differs},
        {"another page, the copy cut short early", form1.substr(0, 2 * third), form2, Like::Differs},
        {"another page, the copy spoilt at its top", flipped(full1, 0, third), full2, Like::Differs},
        {"the page sent again", form1, form1, Like::Same},
        {"the page sent again, its copy spoilt in its middle", flipped(form1, third, 2 * third), form1, Like::Same},
        {"the page sent again, its copy cut short", rowsUpTo(form1, 300), form1, Like::Same},
        // A copy that holds too little of its page (cut short in the rows
        // all pages of the form share, or before half its rows) tells too
        // little: both kept.
        {"the copy cut short in its letterhead", rowsUpTo(form1, 40), form2, Like::Unsure},
        {"the page sent again, its copy cut short early", rowsUpTo(form1, 150), form1, Like::Unsure},
        {"the page with a tick of its own", form1, Coded(ticked), Like::Unsure},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(TPageRowPrint::Compare(Print(r.copy), Print(r.page)), r.likeness);
        EXPECT_EQ(TPageRowPrint::Compare(Print(r.copy, 7), Print(r.page, 1000)), r.likeness);
    }
}

}  // namespace
}  // namespace vl
