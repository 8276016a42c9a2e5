#include "fax/FaxOutcome.h"

#include "comm/ResultCodes.h"

namespace vl {

TFaxResultKind FaxResultKindOf(TFaxServerMode mode, int32_t result, const TFaxOutcomeContext& context) {
    if (mode == fsmReceiving) {
        if (context.PortNotOpen) return TFaxResultKind::PortNotOpen;
        if (result == 0) return TFaxResultKind::Received;
        if (context.ModemGone) return TFaxResultKind::ReceiveModemGone;
        if (result == kErrCancelRequested || result == kErrFaxBusy || result == kErrFaxNoAnswer)
            return TFaxResultKind::ReceiveBenign;
        // The caller went, the training or a page failed, the disk filled, the
        // modem answered ERROR in the call: the call's fault, and what came is
        // logged.
        if (context.CallStored) return TFaxResultKind::ReceiveCut;
        // The set-up, or the re-arm after a call, refused or not answered.
        if (context.SetUpFailed) return TFaxResultKind::ModemFailed;
        // The port refusing the modem's bytes, or gone from under the session:
        // the machine's fault, not the caller's.
        if (result == kErrPutBlockFail || result == kErrCommNotOpen) return TFaxResultKind::ReceiveFailed;
        // Anything else ended a call before any of its fax was stored: the
        // caller hung up or gave up, the training or the dialogue failed on a
        // worn line. Answering goes on for the next call.
        return TFaxResultKind::ReceiveCallFailed;
    }
    if (context.DialPrefixHeld) return TFaxResultKind::DialPrefixHeld;
    if (context.PortNotOpen) return TFaxResultKind::PortNotOpen;
    if (context.ModemFailing) return TFaxResultKind::ModemFailed;
    if (context.ImageDamaged) return TFaxResultKind::ImageDamagedAtTake;
    switch (result) {
    case 0: return TFaxResultKind::Sent;
    // Nothing was dialled, or nothing could be: the modem is not in question.
    case kErrProtocolAborted:
    case kErrFaxBadFormat:
    case kErrNoFilename: return TFaxResultKind::JobsOwnFault;
    case kErrFaxNumberTooLong: // not dialled whole: as undialable
    case kErrFaxNumberWithPlus: return TFaxResultKind::NumberWithPlus;
    default: break;
    }
    if (context.ModemGone) return TFaxResultKind::CutByModemGone;
    if (result == kErrFaxBusy || result == kErrCancelRequested) return TFaxResultKind::RetryAlways;
    if (result == kErrFaxNoAnswer || result == kErrFaxNoCarrier) return TFaxResultKind::Unanswered;
    switch (result) {
    // The call's: someone else took it, or the line gave no dial tone.
    case kErrFaxVoiceCall:
    case kErrFaxDataCall: return TFaxResultKind::AnsweredByOther;
    case kErrFaxNoDialTone: return TFaxResultKind::NoDialTone;
    default: break;
    }
    // Before the dial only the modem talks: whatever fails there is its own,
    // and it holds the queue until its set-up works.
    if (!context.Dialled) return TFaxResultKind::ModemFailed;
    // Once dialled, every failure is the call's: carrier lost, a T.30
    // time-out or error, training, a page, capabilities that do not match,
    // ERROR with or without a hang-up report (a damaged frame on a noisy line
    // reads as ERROR too), any hang-up code. A modem that really failed fails
    // its next set-up.
    return TFaxResultKind::FarMachineFailed;
}

TFaxModemFailure FaxModemFailureOf(int32_t code, const std::string& lastCommand, bool lastCommandAnswered) {
    TFaxModemFailure failure;
    failure.Failing = true;
    failure.Code = code;
    switch (code) {
    // Its set-up refused ("ERROR", or a reply other than "OK"), or not answered.
    case kErrFaxInitError:
    case kErrFaxBadModemResult:
    case kErrFatalTimeout:
        failure.Command = lastCommand;
        failure.Unanswered = code == kErrFatalTimeout || (code == kErrFaxInitError && !lastCommandAnswered);
        break;
    // Anything else failed before any call (the port refusing the modem's
    // bytes at a send's set-up or while answering waits): named by its code.
    // Once a send is dialled such a failure is the call's, never the modem's.
    default: break;
    }
    return failure;
}

namespace {

TFaxOutcome OutcomeOfRow(const TFaxOutcomeRow& row, const TFaxOutcomeContext& context) {
    TFaxOutcome outcome;
    outcome.Kind = row.Kind;
    outcome.CountsAttempt = row.CountsAttempt;
    outcome.Final = row.AlwaysFinal || (row.CountsAttempt && context.Attempts >= context.DialAttempts);
    outcome.NextTry = row.AlwaysFinal ? TFaxNextTry::None : outcome.Final ? row.NextTryOnLast : row.NextTry;
    outcome.Answering = row.Answering;
    outcome.Said = row.Said;
    return outcome;
}

} // namespace

TFaxOutcome FaxOutcomeOf(TFaxServerMode mode, int32_t result, const TFaxOutcomeContext& context) {
    return OutcomeOfRow(kFaxOutcomeTable[size_t(FaxResultKindOf(mode, result, context))], context);
}

std::optional<TFaxOutcome> FaxHoldBeforeTake(const TFaxOutcomeContext& context) {
    if (context.DialPrefixHeld) return OutcomeOfRow(kFaxOutcomeTable[size_t(TFaxResultKind::DialPrefixHeld)], context);
    if (context.PortNotOpen) return OutcomeOfRow(kFaxOutcomeTable[size_t(TFaxResultKind::PortNotOpen)], context);
    if (context.ModemFailing) return OutcomeOfRow(kFaxOutcomeTable[size_t(TFaxResultKind::ModemFailed)], context);
    return std::nullopt;
}

} // namespace vl
