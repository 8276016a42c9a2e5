#pragma once
// What the main window's fax status panel shows now (its text and its
// tooltip), from the fax server's and the queue's events.
//
// Two kinds of line reach it. Lines are what happened: a call's own progress,
// the port opened or closed, answering waiting for a call. Notices are what
// still holds and must not be missed: a send tried again later, faxes held
// (for the dial prefix, the port, room on the disk), a send's record kept
// only in memory or waiting for its job, a fax that came in and was not
// stored, fax log lines waiting for room. A notice is written once and stands, on the panel and in its
// tooltip, until it is ended (what it says stopped being true, or a newer
// call overtook it):
//   - routine lines (the port opened or closed, OK, waiting for a call) do
//     not replace it;
//   - a call's own lines show while the call lasts, and its last line stays
//     until the next routine line, which gives way to the notice again;
//   - a notice raised later shows over an earlier one; when it ends, the
//     earlier one shows again if it still stands;
//   - the port's notice shows over everything while it stands: nothing else
//     can happen before the port opens.
// While answering is on, a notice other than the port's is followed by the
// sentence that says so: the user back at the desk learns both what went
// wrong and that the next call is answered.
#include <cstdint>
#include <string>
#include <vector>

namespace vl {

enum class TFaxNotice : uint8_t {
    Retry,           // a send failed and is tried again at a time: until a send begins
    DialPrefixHeld,  // the faxes wait for the dial prefix to be mended
    PortHeld,        // the faxes (and answering) wait for the modem's port
    RoomWait,        // a job waits for room to be taken: until it is taken
    Record,          // a send's record waits for its job (or is kept in memory): until it is written
    NotStored,       // a fax that came in could not be stored: until the next call comes in
    LogLinesWait,    // fax log lines wait for room: until they are written
};

class TFaxStatusLine {
public:
    // Every text is UTF-8; stamp is the moment it is told (milliseconds since
    // the system started), shown before it on the panel.

    // A line that does not replace a standing notice: the port opened or
    // closed, the receive waiting for a call, answering or polling started.
    void Routine(const std::string& text, int64_t stamp);
    // A line shown at once whatever stands (a job file refused, told once);
    // the next routine line gives way to the notices again.
    void Line(const std::string& text, int64_t stamp);
    // A call begins with this line; the call's lines show while it lasts.
    void CallBegins(const std::string& text, int64_t stamp);
    // A line of the receive or of the queue: the call's own while a call is
    // under way, routine otherwise.
    void Progress(const std::string& text, int64_t stamp);
    // The call's last line: it stays until the next routine line.
    void CallEnds(const std::string& text, int64_t stamp);
    // No call goes on (the port closed, or went with its modem): the lines
    // that follow are routine until the next call begins.
    void NoCall() { inCall_ = false; }
    bool InCall() const { return inCall_; }

    // A notice for key (a job file, say; empty for one of its kind alone):
    // shown at once, in place of the same kind's notice for the same key.
    void Raise(TFaxNotice kind, const std::string& key, const std::string& text, int64_t stamp);
    // The notice for key ends; an empty key ends every notice of the kind.
    void End(TFaxNotice kind, const std::string& key = {});
    bool Stands(TFaxNotice kind) const;

    // Whether answering is on, and the sentence that says it goes on.
    void SetAnswering(bool on, const std::string& sentence);

    // What the panel shows now: "<stamp>: text"; empty before anything was told.
    std::string Text() const;
    // Its tooltip: the same text.
    std::string ToolTip() const { return Text(); }

private:
    struct Notice {
        TFaxNotice Kind;
        std::string Key;
        std::string Text;
        int64_t Stamp;
    };
    const Notice* Shown() const;
    void SetLine(const std::string& text, int64_t stamp, bool overNotices);

    std::vector<Notice> notices_;  // in the order raised
    std::string line_;
    int64_t lineStamp_ = 0;
    bool hasLine_ = false;
    // The last line shows over the standing notices (a call's, or one told once).
    bool lineOver_ = false;
    bool inCall_ = false;
    bool answering_ = false;
    std::string answeringSentence_;
};

} // namespace vl
