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
        // The caller went, the training or a page failed, the disk filled: the
        // call's fault, and what came is logged. A modem that answers ERROR
        // failed, whatever it took in before.
        if (context.CallStored && result != kErrFaxBadModemResult) return TFaxResultKind::ReceiveCut;
        return TFaxResultKind::ReceiveFailed;
    }
    if (context.DialPrefixHeld) return TFaxResultKind::DialPrefixHeld;
    if (context.PortNotOpen) return TFaxResultKind::PortNotOpen;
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
    // Before the dial only the modem talks: whatever fails there is its own.
    if (!context.Dialled) return TFaxResultKind::ModemFailed;
    switch (result) {
    // Once dialled, the far machine: carrier lost, a T.30 time-out or error,
    // training, a page, capabilities that do not match, a hang-up the modem
    // reports ("+FHNG" where none was looked for); an "ERROR" with no such
    // report is the modem's own.
    case kErrFaxBadModemResult:
        return context.HangupCode != 0 ? TFaxResultKind::FarMachineFailed : TFaxResultKind::ModemFailed;
    case kErrAbortNoCarrier:
    case kErrFatalTimeout:
    case kErrUnrecoverableEvent:
    case kErrTooManyErrors:
    case kErrFaxBadMachine:
    case kErrFaxTrainError:
    case kErrFaxSessionError:
    case kErrFaxPageError:
    case kErrFaxMixedResolution: return TFaxResultKind::FarMachineFailed;
    // The set-up refused, the line refusing bytes, a file the session could not
    // read, and anything else: the modem (or the machine) failed.
    default: return TFaxResultKind::ModemFailed;
    }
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
    return std::nullopt;
}

} // namespace vl
