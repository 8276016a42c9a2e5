// The fax status panel's line as one rule: which of the fax server's lines
// and notices shows now, on the panel and in its tooltip.
#include "faxdesk/FaxStatusLine.h"

#include <gtest/gtest.h>

#include <string>

using namespace vl;

namespace {

const std::string kGoesOn = "Incoming faxes are still answered.";

// Each step is told at its own moment: the panel's lead shows which one a line is from.
class Panel {
public:
    explicit Panel(bool answering) { line.SetAnswering(answering, kGoesOn); }
    int64_t Next() { return ++stamp; }
    TFaxStatusLine line;
    int64_t stamp = 1000;
};

std::string At(int64_t stamp, const std::string& text) { return std::to_string(stamp) + ": " + text; }

struct NoticeCase {
    const char* what;
    TFaxNotice kind;
    const char* key;
    const char* text;
};

const NoticeCase kNotices[] = {
    {"retry", TFaxNotice::Retry, "", "Fax not sent yet (busy), attempt 1 of 3; next try at 17:18:01"},
    {"dial prefix", TFaxNotice::DialPrefixHeld, "", "The dial prefix +33 holds a \"+\": the faxes wait in the queue, held"},
    {"room", TFaxNotice::RoomWait, "/jobs/b.fxj", "/jobs/b.fxj waits for room: Disk full"},
    {"record in memory", TFaxNotice::Record, "/jobs/a.fxj",
     "Sent from /jobs/a.fxj; should the program be closed before then, the fax would be sent again"},
    {"not stored", TFaxNotice::NotStored, "", "A fax that came in could not be stored in /in/: Disk full"},
};

// Every notice, answering on and off: written once, it stands through the
// routine lines that used to replace it, tooltip included; a call's lines
// show while it lasts and its last line until the next routine line, which
// gives way to the notice again; another key's end leaves it; its own end
// lets the routine lines show again.
TEST(FaxStatusLine, ANoticeStandsUntilItsEnd) {
    for (const NoticeCase& c : kNotices) {
        for (const bool answering : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (answering ? ", answering" : ", not answering"));
            Panel p(answering);
            p.line.Routine("Fax port opened", p.Next());
            EXPECT_EQ(p.line.Text(), At(p.stamp, "Fax port opened"));
            const int64_t raised = p.Next();
            p.line.Raise(c.kind, c.key, c.text, raised);
            const std::string notice = At(raised, std::string(c.text) + (answering ? " " + kGoesOn : ""));
            EXPECT_EQ(p.line.Text(), notice);
            EXPECT_TRUE(p.line.Stands(c.kind));
            for (const char* routine : {"Fax port closed", "Fax status (receiving): OK", "Waiting for an incoming call",
                                        "Waiting for an incoming call", "Port du fax fermé"}) {
                p.line.Routine(routine, p.Next());
                EXPECT_EQ(p.line.Text(), notice) << routine;
                EXPECT_EQ(p.line.ToolTip(), notice);
            }
            // Waiting while no call is under way is routine too.
            p.line.Progress("Fax status (receiving): Waiting for an incoming call", p.Next());
            EXPECT_EQ(p.line.Text(), notice);

            // A call's own lines, while it lasts.
            p.line.CallBegins("Fax status (receiving): Answering", p.Next());
            EXPECT_TRUE(p.line.InCall());
            EXPECT_EQ(p.line.Text(), At(p.stamp, "Fax status (receiving): Answering"));
            for (const char* progress : {"Fax status (receiving): Negotiating", "Fax status (receiving): Page 1"}) {
                p.line.Progress(progress, p.Next());
                EXPECT_EQ(p.line.Text(), At(p.stamp, progress));
            }
            p.line.CallEnds("Fax : received successfully", p.Next());
            EXPECT_FALSE(p.line.InCall());
            EXPECT_EQ(p.line.Text(), At(p.stamp, "Fax : received successfully"));
            // After it, the notice again, as it was written.
            p.line.Routine("Fax log: Waiting for incoming faxes", p.Next());
            EXPECT_EQ(p.line.Text(), notice);

            p.line.End(c.kind, "/jobs/another.fxj");
            EXPECT_EQ(p.line.Text(), notice);
            p.line.End(c.kind, c.key);
            EXPECT_FALSE(p.line.Stands(c.kind));
            EXPECT_EQ(p.line.Text(), At(p.stamp, "Fax log: Waiting for incoming faxes"));
            p.line.Routine("Waiting for an incoming call", p.Next());
            EXPECT_EQ(p.line.Text(), At(p.stamp, "Waiting for an incoming call"));
        }
    }
}

// Once a notice ends, the line told last shows, not the stale notice, and the
// routine lines show again.
TEST(FaxStatusLine, AnEndedNoticeGivesWayAtOnce) {
    for (const NoticeCase& c : kNotices) {
        SCOPED_TRACE(c.what);
        Panel p(true);
        p.line.Routine("Fax status (receiving): OK", p.Next());
        const int64_t routine = p.stamp;
        p.line.Raise(c.kind, c.key, c.text, p.Next());
        p.line.End(c.kind, c.key);
        EXPECT_EQ(p.line.Text(), At(routine, "Fax status (receiving): OK"));
        p.line.Routine("Waiting for an incoming call", p.Next());
        EXPECT_EQ(p.line.Text(), At(p.stamp, "Waiting for an incoming call"));
    }
}

// Several notices: the newest shows, and an earlier one still standing
// shows again when it ends; the port's shows over every other while it
// stands, without the answering sentence (it says itself that answering
// waits for the port); answering switched off drops the sentence.
TEST(FaxStatusLine, NoticesStackAndThePortsComesFirst) {
    Panel p(true);
    p.line.Raise(TFaxNotice::Retry, "", "retry at 17:18", 1);
    p.line.Raise(TFaxNotice::Record, "/jobs/a.fxj", "record in memory", 2);
    EXPECT_EQ(p.line.Text(), At(2, "record in memory " + kGoesOn));
    p.line.Raise(TFaxNotice::PortHeld, "", "Modem unavailable. Answering waits for its port.", 3);
    p.line.Raise(TFaxNotice::NotStored, "", "not stored", 4);
    EXPECT_EQ(p.line.Text(), At(3, "Modem unavailable. Answering waits for its port."));
    p.line.CallEnds("Fax : sent failed", 5);
    EXPECT_EQ(p.line.Text(), At(3, "Modem unavailable. Answering waits for its port."));
    p.line.End(TFaxNotice::PortHeld);
    EXPECT_EQ(p.line.Text(), At(5, "Fax : sent failed"));
    p.line.Routine("Fax port opened", 6);
    EXPECT_EQ(p.line.Text(), At(4, "not stored " + kGoesOn));
    p.line.End(TFaxNotice::NotStored);
    EXPECT_EQ(p.line.Text(), At(2, "record in memory " + kGoesOn));
    p.line.SetAnswering(false, kGoesOn);
    EXPECT_EQ(p.line.Text(), At(2, "record in memory"));
    p.line.End(TFaxNotice::Record, "/jobs/a.fxj");
    EXPECT_EQ(p.line.Text(), At(1, "retry at 17:18"));
    // Raised again for the same key: in place of the first, not beside it.
    p.line.Raise(TFaxNotice::Retry, "", "retry at 17:20", 7);
    p.line.End(TFaxNotice::Retry);
    EXPECT_FALSE(p.line.Stands(TFaxNotice::Retry));
    EXPECT_EQ(p.line.Text(), At(6, "Fax port opened"));
}

// With no notice, every line shows as it comes: a call's and the routine ones.
TEST(FaxStatusLine, WithoutANoticeEachLineShows) {
    Panel p(true);
    EXPECT_EQ(p.line.Text(), "");
    p.line.Routine("Fax port opened", 1);
    EXPECT_EQ(p.line.Text(), At(1, "Fax port opened"));
    p.line.CallBegins("Fax status (sending): Dialing", 2);
    EXPECT_EQ(p.line.Text(), At(2, "Fax status (sending): Dialing"));
    p.line.CallEnds("Fax : sent successfully", 3);
    p.line.Routine("Fax port closed", 4);
    EXPECT_EQ(p.line.Text(), At(4, "Fax port closed"));
    p.line.Line("The fax job file /jobs/x.fxj is damaged", 5);
    EXPECT_EQ(p.line.Text(), At(5, "The fax job file /jobs/x.fxj is damaged"));
}

// A call that ends with no line of its own (its modem went): once no call
// goes on, the receive's waits are routine again and give way to the notice.
TEST(FaxStatusLine, ACallOverWithoutItsEndGivesWayToTheNotice) {
    Panel p(true);
    p.line.Raise(TFaxNotice::NotStored, "", "not stored", 1);
    p.line.CallBegins("Fax status (receiving): Answering", 2);
    p.line.Progress("Fax status (receiving): Waiting for an incoming call", 3);
    EXPECT_EQ(p.line.Text(), At(3, "Fax status (receiving): Waiting for an incoming call"));
    p.line.NoCall();
    p.line.Progress("Fax status (receiving): Waiting for an incoming call", 4);
    EXPECT_EQ(p.line.Text(), At(1, "not stored " + kGoesOn));
}

// A line told once (a damaged job) shows over a notice, which comes back at
// the next routine line.
TEST(FaxStatusLine, ALineToldOnceShowsOverANotice) {
    Panel p(false);
    p.line.Raise(TFaxNotice::DialPrefixHeld, "", "held", 1);
    p.line.Line("The fax job file /jobs/x.fxj is damaged", 2);
    EXPECT_EQ(p.line.Text(), At(2, "The fax job file /jobs/x.fxj is damaged"));
    p.line.Routine("Fax port closed", 3);
    EXPECT_EQ(p.line.Text(), At(1, "held"));
}

} // namespace
