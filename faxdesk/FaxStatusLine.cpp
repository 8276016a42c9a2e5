#include "faxdesk/FaxStatusLine.h"

#include "faxdesk/FaxServerStatus.h"

#include <algorithm>

namespace vl {

void TFaxStatusLine::SetLine(const std::string& text, int64_t stamp, bool overNotices) {
    line_ = text;
    lineStamp_ = stamp;
    hasLine_ = true;
    lineOver_ = overNotices;
}

void TFaxStatusLine::Routine(const std::string& text, int64_t stamp) { SetLine(text, stamp, false); }

void TFaxStatusLine::Line(const std::string& text, int64_t stamp) { SetLine(text, stamp, true); }

void TFaxStatusLine::CallBegins(const std::string& text, int64_t stamp) {
    inCall_ = true;
    SetLine(text, stamp, true);
}

void TFaxStatusLine::Progress(const std::string& text, int64_t stamp) { SetLine(text, stamp, inCall_); }

void TFaxStatusLine::CallEnds(const std::string& text, int64_t stamp) {
    inCall_ = false;
    SetLine(text, stamp, true);
}

void TFaxStatusLine::Raise(TFaxNotice kind, const std::string& key, const std::string& text, int64_t stamp) {
    End(kind, key);
    notices_.push_back({kind, key, text, stamp});
    // The newest word is the notice: a call's line told before it gives way.
    lineOver_ = false;
}

void TFaxStatusLine::End(TFaxNotice kind, const std::string& key) {
    std::erase_if(notices_, [&](const Notice& n) { return n.Kind == kind && (key.empty() || n.Key == key); });
}

bool TFaxStatusLine::Stands(TFaxNotice kind) const {
    return std::any_of(notices_.begin(), notices_.end(), [kind](const Notice& n) { return n.Kind == kind; });
}

void TFaxStatusLine::SetAnswering(bool on, const std::string& sentence) {
    answering_ = on;
    answeringSentence_ = sentence;
}

const TFaxStatusLine::Notice* TFaxStatusLine::Shown() const {
    for (const Notice& n : notices_)
        if (n.Kind == TFaxNotice::PortHeld) return &n;
    if (notices_.empty() || lineOver_) return nullptr;
    return &notices_.back();
}

std::string TFaxStatusLine::Text() const {
    if (const Notice* n = Shown()) {
        std::string text = n->Text;
        // The port's notice says itself that answering waits for the port.
        if (answering_ && n->Kind != TFaxNotice::PortHeld && !answeringSentence_.empty())
            text += " " + answeringSentence_;
        return FaxStatusPanelText(text, n->Stamp);
    }
    return hasLine_ ? FaxStatusPanelText(line_, lineStamp_) : std::string();
}

} // namespace vl
