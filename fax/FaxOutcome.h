#pragma once
// What one result of the fax server's sessions leaves behind, decided in one
// table for sends and receives alike: whether an attempt of the recipient is
// counted, when the recipient is due again, whether it is done, what becomes
// of answering and what the status line says.
//
// Faults of the machine or of the settings (the modem's device gone, a "+" in
// the dial prefix, a modem that refuses or does not answer its set-up) hold
// the faxes and spend nothing while they last. Once the number is dialled,
// every failure is the call's (busy, no answer, a person or a data modem
// answering, no dial tone, the far machine hanging up or failing, ERROR,
// any hang-up the modem reports, NO CARRIER, a time-out), as is a "+" in the
// number: it spends the attempt, is tried again after the retry wait, and
// answering goes on. The modem is judged by its set-up alone: one that fails
// it holds the queue and keeps answering wanted but off, is said once while
// it lasts, and the queue's looks try its set-up again until it works.
#include "fax/FaxPendingResults.h"
#include "fax/FaxServerMode.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vl {

// The kinds of result the table has a row for.
enum class TFaxResultKind : uint8_t {
    Sent,              // send 0: the fax went
    RetryAlways,       // send -8064 busy, -6005 cancel: tried again after the wait, even the last
    Unanswered,        // send -8074 no answer, -8068 "NO CARRIER" while connecting
    CutByModemGone,    // send: any failure of a call whose modem's device went meanwhile
    JobsOwnFault,      // send -6016 entry never began, -8001 image not sendable, -6010 no file
    ImageDamagedAtTake,// send, at the take: the job's fax image cannot be read, ever
    NumberWithPlus,    // send -8076: the number holds a "+" or another character not dialled;
                       // -8078: its dial characters are more than the modem dials whole
    DialPrefixHeld,    // send, before the take: the dial prefix holds one
    PortNotOpen,       // send before the take, or answering: the modem's port would not open
    AnsweredByOther,   // send -8065 a person answered (VOICE), -8066 a data modem answered
    NoDialTone,        // send -8067: no dial tone (a telephone on the line in use)
    FarMachineFailed,  // send, once dialled: every other result is the call's: the far machine
                       // hung up, failed training, a page or the T.30 dialogue, the line's
                       // noise (-6014, -6006, -6007, -6008, -8060, -8062, -8069, -8070, -8072,
                       // -8061 ERROR with or without a hang-up report, any +FHNG code, -3004)
    ModemFailed,       // send before the dial, or a receive's set-up or re-arm: the modem
                       // refused (-8063, ERROR -8061) or did not answer (-6006) its set-up,
                       // or failed otherwise before the dial; before the take: it still does
    Received,          // receive 0
    ReceiveBenign,     // receive -6005, -8064, -8074
    ReceiveModemGone,  // receive: the modem's device went while waiting or during the call
    ReceiveFailed,     // receive: the line refusing the modem's bytes (-3004) or no port to
                       // speak on (-2007), with nothing stored: the modem failed
    ReceiveCut,        // receive: a call cut short after some of its fax was stored (any result)
    ReceiveCallFailed, // receive: a call answered that failed before any of its fax was stored
                       // (the caller hung up or gave up, training or the T.30 dialogue failed,
                       // the line's noise, ERROR or a time-out in the call): the call's
    Count
};

// When the recipient of a send is due again.
enum class TFaxNextTry : uint8_t {
    None,            // no recipient (a receive), or done for good
    AtOnce,          // at the next look of the queue
    AfterRetryWait,  // now + DialRetryWait
    WhenReleased,    // held without an attempt: once the port opens, the prefix is mended or
                     // the modem passes its set-up
};

// What becomes of answering incoming calls.
enum class TFaxAnswering : uint8_t {
    GoesOn,        // as it was: a wanted answering is armed again by the next look
    WaitsForPort,  // still wanted, and armed again once the port opens
    WaitsForModem, // still wanted but off while the modem fails its set-up; armed again
                   // by the look that finds the set-up works
};

// What the status line says, through which of the server's events.
enum class TFaxSaid : uint8_t {
    Finish,         // OnFaxServerFinish: the result, or the retry that comes
    FatalError,     // OnFaxServerFatalError: the result and the modem's hang-up code
    ModemGone,      // the port's failure (OnFaxServerPortError), told once while it lasts
    DialPrefixHeld, // OnFaxServerDialPrefixHold, told once while it lasts
    BadJob,         // the queue's OnBadJob: the job cannot be sent
    ModemFailed,    // the modem's failure (OnFaxServerModemFailure), told once while it lasts,
                    // then the session's fatal error (OnFaxServerFatalError)
    CallFailed,     // OnFaxServerCallFailed: a received call that failed before any of its fax
                    // was stored, with its caller and why; nothing is logged, answering goes on
    Refused,        // OnFaxServerFinish: a send refused for good before its dial (the number
                    // cannot be dialled as it is); what it says stands until another send begins
};

struct TFaxOutcomeRow {
    TFaxResultKind Kind;
    bool CountsAttempt;
    TFaxNextTry NextTry;        // with attempts left
    TFaxNextTry NextTryOnLast;  // after the last attempt
    bool AlwaysFinal;           // done after this attempt, whatever attempts are left
    TFaxAnswering Answering;
    TFaxSaid Said;
};

// The rows, one for each kind, in the order of TFaxResultKind.
// clang-format off
inline constexpr std::array<TFaxOutcomeRow, size_t(TFaxResultKind::Count)> kFaxOutcomeTable{{
    //  kind                                counted next try (attempts left)        next try (last)               final  answering                    said
    {TFaxResultKind::Sent,               true,  TFaxNextTry::None,           TFaxNextTry::None,           true,  TFaxAnswering::GoesOn,       TFaxSaid::Finish},
    {TFaxResultKind::RetryAlways,        true,  TFaxNextTry::AfterRetryWait, TFaxNextTry::AfterRetryWait, false, TFaxAnswering::GoesOn,       TFaxSaid::Finish},
    {TFaxResultKind::Unanswered,         true,  TFaxNextTry::AfterRetryWait, TFaxNextTry::None,           false, TFaxAnswering::GoesOn,       TFaxSaid::Finish},
    {TFaxResultKind::CutByModemGone,     true,  TFaxNextTry::AfterRetryWait, TFaxNextTry::None,           false, TFaxAnswering::WaitsForPort, TFaxSaid::ModemGone},
    {TFaxResultKind::JobsOwnFault,       true,  TFaxNextTry::AtOnce,         TFaxNextTry::None,           false, TFaxAnswering::GoesOn,       TFaxSaid::Finish},
    {TFaxResultKind::ImageDamagedAtTake, true,  TFaxNextTry::None,           TFaxNextTry::None,           true,  TFaxAnswering::GoesOn,       TFaxSaid::BadJob},
    {TFaxResultKind::NumberWithPlus,     true,  TFaxNextTry::None,           TFaxNextTry::None,           true,  TFaxAnswering::GoesOn,       TFaxSaid::Refused},
    {TFaxResultKind::DialPrefixHeld,     false, TFaxNextTry::WhenReleased,   TFaxNextTry::WhenReleased,   false, TFaxAnswering::GoesOn,       TFaxSaid::DialPrefixHeld},
    {TFaxResultKind::PortNotOpen,        false, TFaxNextTry::WhenReleased,   TFaxNextTry::WhenReleased,   false, TFaxAnswering::WaitsForPort, TFaxSaid::ModemGone},
    {TFaxResultKind::AnsweredByOther,    true,  TFaxNextTry::AfterRetryWait, TFaxNextTry::None,           false, TFaxAnswering::GoesOn,       TFaxSaid::Finish},
    {TFaxResultKind::NoDialTone,         true,  TFaxNextTry::AfterRetryWait, TFaxNextTry::None,           false, TFaxAnswering::GoesOn,       TFaxSaid::Finish},
    {TFaxResultKind::FarMachineFailed,   true,  TFaxNextTry::AfterRetryWait, TFaxNextTry::None,           false, TFaxAnswering::GoesOn,       TFaxSaid::Finish},
    {TFaxResultKind::ModemFailed,        false, TFaxNextTry::WhenReleased,   TFaxNextTry::WhenReleased,   false, TFaxAnswering::WaitsForModem, TFaxSaid::ModemFailed},
    {TFaxResultKind::Received,           false, TFaxNextTry::None,           TFaxNextTry::None,           false, TFaxAnswering::GoesOn,       TFaxSaid::Finish},
    {TFaxResultKind::ReceiveBenign,      false, TFaxNextTry::None,           TFaxNextTry::None,           false, TFaxAnswering::GoesOn,       TFaxSaid::Finish},
    {TFaxResultKind::ReceiveModemGone,   false, TFaxNextTry::None,           TFaxNextTry::None,           false, TFaxAnswering::WaitsForPort, TFaxSaid::ModemGone},
    {TFaxResultKind::ReceiveFailed,      false, TFaxNextTry::None,           TFaxNextTry::None,           false, TFaxAnswering::WaitsForModem, TFaxSaid::ModemFailed},
    {TFaxResultKind::ReceiveCut,         false, TFaxNextTry::None,           TFaxNextTry::None,           false, TFaxAnswering::GoesOn,       TFaxSaid::Finish},
    {TFaxResultKind::ReceiveCallFailed,  false, TFaxNextTry::None,           TFaxNextTry::None,           false, TFaxAnswering::GoesOn,       TFaxSaid::CallFailed},
}};
// clang-format on

constexpr bool RowsInKindOrder(const auto& table) {
    for (size_t i = 0; i < table.size(); ++i)
        if (size_t(table[i].Kind) != i) return false;
    return true;
}
static_assert(RowsInKindOrder(kFaxOutcomeTable), "a row out of its kind's place");

// What the server knows beside the result when a session ends.
struct TFaxOutcomeContext {
    bool ModemGone = false;       // the modem's device went during the session
    bool ImageDamaged = false;    // the take found the job's fax image damaged: no session began
    bool PortNotOpen = false;     // no session began: the port would not open (and that was told)
    bool DialPrefixHeld = false;  // no session began: the dial prefix holds a "+"
    bool Dialled = false;         // the send reached its dial: every failure is the call's
    bool CallStored = false;      // a receive: some of the call's fax was stored
    bool SetUpFailed = false;     // a receive: the modem refused or did not answer its set-up (or re-arm)
    bool ModemFailing = false;    // no session began: the modem's failure stands and a look found
                                  // its set-up failing still
    int Attempts = 0;         // the recipient's attempts, this one included
    int DialAttempts = 0;     // how many the server makes in all
};

// A modem that failed its set-up (or failed otherwise, not in a call): what
// the notice says. Failing false: it works (again).
struct TFaxModemFailure {
    bool Failing = false;
    int32_t Code = 0;       // the result that told it
    std::string Command;    // the set-up command it refused or did not answer; empty when not known
    bool Unanswered = false;// it did not answer Command (else it refused it)
    bool operator==(const TFaxModemFailure&) const = default;
};

// The failure of a session that ended with code before its call (the last
// command it sent, and whether the modem answered it).
TFaxModemFailure FaxModemFailureOf(int32_t code, const std::string& lastCommand, bool lastCommandAnswered);

// The outcome of one result, the row's decisions with the attempts applied.
// What the recipient's record (the server's copy and the job's, through the
// queue's writer), answering and the status line take from it.
struct TFaxOutcome {
    TFaxResultKind Kind = TFaxResultKind::Sent;
    bool CountsAttempt = false;  // the record's Attempts goes up by one
    bool Final = false;          // the recipient is done
    TFaxNextTry NextTry = TFaxNextTry::None;
    TFaxAnswering Answering = TFaxAnswering::GoesOn;
    TFaxSaid Said = TFaxSaid::Finish;
};

TFaxResultKind FaxResultKindOf(TFaxServerMode mode, int32_t result, const TFaxOutcomeContext& context);
// The outcome of a session's result (or of a take that found the image damaged).
TFaxOutcome FaxOutcomeOf(TFaxServerMode mode, int32_t result, const TFaxOutcomeContext& context);
// The result of a send to record, as its outcome decided it: done when Final,
// its attempt counted when it counts one, dialled again at retryTime when
// reschedule is set.
inline TFaxSendResult SendResultOf(const std::string& jobFile, int32_t recipientNum, int32_t errorCode,
                                   const TFaxOutcome& outcome, bool reschedule = false, TDateTime retryTime = 0) {
    TFaxSendResult result;
    result.JobFile = jobFile;
    result.RecipientNum = recipientNum;
    result.ErrorCode = errorCode;
    result.Final = outcome.Final;
    result.CountsAttempt = outcome.CountsAttempt;
    result.Reschedule = reschedule;
    if (reschedule) result.RetryTime = retryTime;
    return result;
}

// What holds a due send before it is taken (the dial prefix, then the port,
// then the modem's set-up), from the same table; none when nothing does.
std::optional<TFaxOutcome> FaxHoldBeforeTake(const TFaxOutcomeContext& context);

} // namespace vl
