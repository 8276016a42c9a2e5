#include "faxdesk/FaxStatusLine.h"

#include "comm/ResultCodes.h"
#include "fax/FaxServerMode.h"
#include "fax/FaxSession.h"
#include "fax/TelFaxServer.h"
#include "faxdesk/FaxServerStatus.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace vl {

namespace {

constexpr uint16_t kRetry = NoticeBit(TFaxNotice::Retry);
constexpr uint16_t kPrefix = NoticeBit(TFaxNotice::DialPrefixHeld);
constexpr uint16_t kPort = NoticeBit(TFaxNotice::PortHeld);
constexpr uint16_t kRoom = NoticeBit(TFaxNotice::RoomWait);
constexpr uint16_t kRecord = NoticeBit(TFaxNotice::Record);
constexpr uint16_t kNotStored = NoticeBit(TFaxNotice::NotStored);
constexpr uint16_t kLogLines = NoticeBit(TFaxNotice::LogLinesWait);
constexpr uint16_t kAnsweringOff = NoticeBit(TFaxNotice::AnsweringOff);
constexpr uint16_t kModemFailing = NoticeBit(TFaxNotice::ModemFailing);
constexpr uint16_t kSendRefused = NoticeBit(TFaxNotice::SendRefused);

using E = TFaxEvent;
using P = TFaxCallPart;

// Each event: how its lines show, whether a call goes on after it, and the
// notices it ends. In the order of TFaxEvent.
constexpr std::array<TFaxEventRule, size_t(TFaxEvent::Count)> kRules{{
    {E::PortOpened, P::Routine, false, kPort},
    {E::PortClosed, P::Routine, true, 0},
    {E::PortFailed, P::None, true, 0},
    {E::AnsweringStarted, P::Routine, false, kAnsweringOff},
    {E::ServerLog, P::Routine, false, 0},
    // The retry under way, or a newer send of the same recipient.
    {E::SendBegins, P::Begins, false, kRetry},
    // A send's status with no call going on is the start of one.
    {E::SendProgress, P::Begins, false, 0},
    {E::SendFinish, P::Ends, true, 0},
    // The receive waits for a call: none goes on.
    {E::ReceiveWaits, P::Routine, true, 0},
    // The next call comes in: the fax lost before is no longer the news.
    {E::CallComesIn, P::Begins, false, kNotStored},
    {E::Accept, P::Begins, false, kNotStored},
    {E::ReceiveBegins, P::Begins, false, kNotStored},
    {E::ReceiveProgress, P::Own, false, 0},
    // The session's last status ends the call still going on; after a call
    // that ended already it is routine.
    {E::ReceiveLastStatus, P::Own, true, 0},
    // A receive that failed (the disk refused it, the caller went) ends its
    // call: with no finish when nothing of its fax was stored (the receive
    // waits for the next call), else its finish follows, the call over.
    {E::ReceiveRefused, P::Ends, true, 0},
    {E::ReceiveFinish, P::Ends, true, 0},
    // A fax stored: the one lost before is no longer the news, even when the
    // call's first events went by unseen (the window busy meanwhile).
    {E::ReceiveStored, P::Ends, true, kNotStored},
    {E::FatalError, P::Ends, true, 0},
    {E::Received, P::Told, false, 0},
    {E::JobRefused, P::Told, false, 0},
    {E::ResultsListUnreadable, P::Told, false, 0},
    {E::ResultWritten, P::None, false, kRecord},
    {E::RoomWaitOver, P::None, false, kRoom},
    {E::RecipientStopped, P::None, false, kRetry},
    {E::JobGone, P::None, false, kRetry | kRoom},
    {E::JobFolderLeft, P::None, false, kRetry | kRoom},
    {E::DialPrefixMended, P::None, false, kPrefix},
    {E::LogLinesWritten, P::None, false, kLogLines},
    {E::ModemWorks, P::None, false, kModemFailing},
    // A send refused for good is the news until the next send (of any fax).
    {E::AnySendBegins, P::None, false, kSendRefused},
}};
static_assert(RulesInEventOrder(kRules), "a rule out of its event's place");

// The receive's statuses of a call under way (the others: waiting for one).
bool IsCallStatus(int32_t status) {
    switch (status) {
    case kFaxAnswering:
    case kFaxIncoming:
    case kFaxSessionParams:
    case kFaxGotRemoteID:
    case kFaxGettingPage:
    case kFaxGettingPageEnd:
    case kFaxGettingDocEnd:
    case kFaxGettingHangup:
    case kFaxGotHangup:
    case kFaxPageOK:
    case kFaxPageError: return true;
    default: return false;
    }
}

} // namespace

bool TFaxNoticeKey::Covers(const TFaxNoticeKey& notice) const {
    if (Job.empty()) return true;
    return Job == notice.Job && (Recipient < 0 || notice.Recipient < 0 || Recipient == notice.Recipient);
}

std::span<const TFaxEventRule> FaxEventRules() { return kRules; }

const TFaxEventRule& FaxEventRule(TFaxEvent event) {
    const size_t i = static_cast<size_t>(event);
    assert(i < kRules.size());
    return kRules[i];
}

TFaxEvent FaxStatusEvent(int mode, int32_t status, bool first, bool last, int32_t previous) {
    if (mode == fsmSending) return first ? E::SendBegins : E::SendProgress;
    // Every other mode is the receive's. Its statuses come every second, also
    // between calls and with the progress the last call left: only the answer
    // (told after another status, not again) or a session's first status
    // begins a call. A caller gone at the answer leaves "answering" to be
    // told again once its call is over.
    if (last) return E::ReceiveLastStatus;
    if ((status == kFaxAnswering && previous != kFaxAnswering) || (first && IsCallStatus(status)))
        return E::CallComesIn;
    return IsCallStatus(status) ? E::ReceiveProgress : E::ReceiveWaits;
}

TFaxEvent TFaxStatusLine::StatusEvent(int mode, int32_t status, bool first, bool last) {
    const TFaxEvent event = FaxStatusEvent(mode, status, first, last, receiveStatus_);
    if (mode != fsmSending) receiveStatus_ = status;
    return event;
}

TFaxEvent FaxLogEvent(int logCode, int serverCode) {
    switch (logCode) {
    case 0: return serverCode == lcServerMonitoringStarted ? E::AnsweringStarted : E::ServerLog;
    case lfaxTransmitStart: return E::SendBegins;
    case lfaxTransmitOk:
    case lfaxTransmitFail: return E::SendProgress;
    case lfaxReceiveStart: return E::ReceiveBegins;
    case lfaxReceiveOk: return E::ReceiveProgress;
    case lfaxReceiveSkip:
    case lfaxReceiveFail: return E::ReceiveRefused;
    default: return E::ServerLog;
    }
}

std::string ClosedSentence(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return text;
    const char last = text.back();
    // "…" (UTF-8 E2 80 A6) closes a sentence too.
    const bool closed = last == '.' || last == '!' || last == '?' || text.ends_with("\xE2\x80\xA6");
    if (!closed) text += '.';
    return text;
}

std::string JoinSentences(const std::string& first, const std::string& second) {
    if (second.empty()) return first;
    if (first.empty()) return second;
    return ClosedSentence(first) + " " + ClosedSentence(second);
}

void TFaxStatusLine::SetLine(const std::string& text, int64_t stamp, bool overNotices) {
    line_ = text;
    lineStamp_ = stamp;
    hasLine_ = true;
    lineOver_ = overNotices;
}

void TFaxStatusLine::Tell(TFaxEvent event, const std::vector<std::string>& lines, int64_t stamp,
                          const TFaxNoticeKey& key, const std::function<void()>& afterEach) {
    const TFaxEventRule& rule = FaxEventRule(event);
    End(rule.Ends, key);
    for (const std::string& text : lines) {
        switch (rule.Lines) {
        case P::None: break;
        case P::Routine: SetLine(text, stamp, false); break;
        case P::Begins:
            inCall_ = true;
            SetLine(text, stamp, true);
            break;
        case P::Own: SetLine(text, stamp, inCall_); break;
        case P::Ends:
        case P::Told: SetLine(text, stamp, true); break;
        }
        if (afterEach) afterEach();
    }
    if (rule.Lines == P::Begins && lines.empty()) inCall_ = true;
    if (rule.NoCall) inCall_ = false;
    if (lines.empty() && afterEach) afterEach();
}

void TFaxStatusLine::Raise(TFaxNotice kind, const TFaxNoticeKey& key, const std::string& text, int64_t stamp) {
    std::erase_if(notices_, [&](const Notice& n) {
        return n.Kind == kind && n.Key.Job == key.Job && n.Key.Recipient == key.Recipient;
    });
    notices_.push_back({kind, key, text, stamp});
    // The newest word is the notice: a call's line told before it gives way.
    lineOver_ = false;
}

void TFaxStatusLine::End(uint16_t kinds, const TFaxNoticeKey& key) {
    if (kinds == 0) return;
    std::erase_if(notices_, [&](const Notice& n) { return (kinds & NoticeBit(n.Kind)) != 0 && key.Covers(n.Key); });
}

bool TFaxStatusLine::Stands(TFaxNotice kind) const {
    return std::any_of(notices_.begin(), notices_.end(), [kind](const Notice& n) { return n.Kind == kind; });
}

std::vector<TFaxNoticeKey> TFaxStatusLine::Keys(TFaxNotice kind) const {
    std::vector<TFaxNoticeKey> keys;
    for (const Notice& n : notices_)
        if (n.Kind == kind) keys.push_back(n.Key);
    return keys;
}

void TFaxStatusLine::SetAnswering(bool on, const std::string& goesOn, const std::string& waitsForPort,
                                  const std::string& waitsForModem) {
    answering_ = on;
    answeringSentence_ = goesOn;
    waitsForPortSentence_ = waitsForPort;
    waitsForModemSentence_ = waitsForModem;
}

std::string TFaxStatusLine::Text() const {
    // What holds everything: the port, else the modem's set-up.
    auto port = std::find_if(notices_.begin(), notices_.end(),
                             [](const Notice& n) { return n.Kind == TFaxNotice::PortHeld; });
    if (port == notices_.end())
        port = std::find_if(notices_.begin(), notices_.end(),
                            [](const Notice& n) { return n.Kind == TFaxNotice::ModemFailing; });
    if (port != notices_.end()) {
        // While answering is on, the notice says that it waits for the port
        // (or the modem). The newest notice raised after it follows: what the
        // going of the modem did to the call it cut.
        const std::string& waits =
            port->Kind == TFaxNotice::PortHeld ? waitsForPortSentence_ : waitsForModemSentence_;
        const std::string text = answering_ ? JoinSentences(port->Text, waits) : port->Text;
        if (&notices_.back() != &*port) {
            const Notice& newest = notices_.back();
            return FaxStatusPanelText(JoinSentences(text, newest.Text), newest.Stamp);
        }
        return FaxStatusPanelText(text, port->Stamp);
    }
    if (!notices_.empty() && !lineOver_) {
        const Notice& n = notices_.back();
        return FaxStatusPanelText(answering_ ? JoinSentences(n.Text, answeringSentence_) : n.Text, n.Stamp);
    }
    return hasLine_ ? FaxStatusPanelText(line_, lineStamp_) : std::string();
}

} // namespace vl
