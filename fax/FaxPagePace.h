#pragma once
// How long a received page's data may take, judged as they come: a page ends
// as soon as its data have run slower than any line could carry the page, so
// that a modem passing a byte now and then (or its hang-up report again and
// again inside the data) cannot hold a call in its page for hours.
//
// The data are the page's coded rows, bits least significant first. A row is
// counted at the EOL that ends it (eleven 0 bits or more, then a 1) when a 1
// bit came since the EOL before: fill and a run of bare EOLs (the page's end)
// add no row. Three bounds, each from the time of the page's first byte:
//   - the time without a row (from the first byte, then from the last row);
//   - the page's pace: its time at most that bound, plus so much a row it
//     brought and for the row under way, and so much a byte;
//   - the page's longest time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vl {

class TPagePace {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::milliseconds;

    struct Limits {
        Duration RowLimit{0};   // the longest time without a row
        Duration RowCredit{0};  // what each row adds to the page's time
        std::chrono::microseconds ByteCredit{0};  // what each byte adds to it
        Duration PageLimit{0};  // the page's longest time
    };
    // A page sent without error correction: T.4 gives a coded row at most 5 s
    // on the line (its fill included). A row may take twice that between two
    // EOLs that reach us (the modem's buffers, an EOL lost to noise); the
    // page, 5 s a row (the one under way too) with one such wait on top. Its longest: a full A4 page
    // at fine resolution (297 mm at 7.7 rows/mm: 2,287 rows) of the densest
    // rows (1,728 pixels, each its own run: 864 pairs of a 6-bit white and a
    // 3-bit black code, and the 12-bit EOL: 7,788 bits) at 2,400 bit/s, the
    // lowest rate: about 2 hours 4 minutes.
    static Limits Plain();
    // A page sent in error-corrected blocks: the modem may hand a block over
    // only once it came whole, so a row may wait a whole block of 256 frames
    // of 256 octets at 2,400 bit/s, sent four times (the block and the three
    // repeats of its frames before the sender must give up or slow down):
    // about 874 s, 900 s with margin. The page's pace comes from its bytes:
    // each at most four times its time at 2,400 bit/s; its longest time is
    // four times the plain page's.
    static Limits ErrorCorrected();

    // A new page, judged by these limits.
    void Start(const Limits& limits);
    // Page data that came at `now` (judged as of their coming: a bound that
    // ran out before they came stays run out).
    void Feed(const std::string& data, Clock::time_point now);
    // The page has run past one of its bounds by `now` (never before its
    // first byte: the wait for it has a limit of its own).
    bool TooSlow(Clock::time_point now) const;
    int Rows() const { return rows_; }

private:
    Limits limits_;
    bool started_ = false;
    bool overdue_ = false;
    Clock::time_point first_{};
    Clock::time_point lastRow_{};
    int rows_ = 0;
    int64_t bytes_ = 0;
    int zeros_ = 0;        // 0 bits in a row so far
    bool coded_ = false;   // a 1 bit since the last EOL
    bool synced_ = false;  // an EOL came
};

}  // namespace vl
