/*
 * Builds and sends the HDLC frames of a Class 1 fax session and turns received ones into session
 * changes. The senders for identity, capabilities and short frames all end in SendHdlcFrame, while
 * the training check goes to the line unframed. On the way in, ProcessHdlcFrame updates the shared
 * session and modem records and hands the caller a TFrameOutcome with the error, retrain or ignore
 * decision.
 */
#include "fax/FaxClass1Frames.h"

#include "comm/ResultCodes.h"
#include "fax/FaxTrace.h"

#include <chrono>
#include <thread>

namespace vl {

int32_t SendHdlcFrame(IFaxModemLine& line, uint8_t fcf, bool final, const std::string& fif)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The trace gets the address byte, the control byte (0x13 for a final frame, 0x03 otherwise),
    // the FCF and the data, put together here apart from the frame that is sent.
    if (TDispatchLog* log = line.Log())
        TraceFrame(log, TDispatchLog::Dir::Tx, std::string("\xFF", 1) + char(final ? 0x13 : 0x03) + char(fcf) + fif);
    return line.PutOutput(BuildHdlcFrame(fcf, final, fif));
}

int32_t SendShortFrame(IFaxModemLine& line, uint8_t fcf, bool final)
{
    return SendHdlcFrame(line, fcf, final);
}

int32_t SendTsiFrame(IFaxModemLine& line, const TFaxRec& fax)
{
    return SendHdlcFrame(line, 0x43, false, EncodeIdentity(fax.Session->StationID));
}

int32_t SendCsiFrame(IFaxModemLine& line, const TFaxRec& fax)
{
    return SendHdlcFrame(line, 0x40, false, EncodeIdentity(fax.Session->StationID));
}

// Goes out as a final frame, unlike TSI and CSI, which may precede it.
int32_t SendDisDcsFrame(IFaxModemLine& line, TFaxRec& fax, bool isDis, bool pageFine, bool pageWide)
{
    TFaxDisBytes b = FrameCapabilities(*fax.Modem, isDis, pageFine, pageWide);
    return SendHdlcFrame(line, isDis ? 0x80 : 0x83, true, std::string(reinterpret_cast<const char*>(b.b), 4));
}

int32_t SendTrainingCheck(IFaxModemLine& line, const TFaxModemData& m)
{
    std::string tcf = BuildTrainingCheck(m.BitRate);
    // Logs the byte count alone, not the pattern.
    if (TDispatchLog* log = line.Log())
        log->Data(TDispatchLog::Dir::Tx, tcf.size());
    return line.PutOutput(tcf);
}

TFrameOutcome ProcessHdlcFrame(TFaxRec& fax, const std::string& frameBytes, bool pageFine, bool pageWide)
{
    TFrameOutcome out;
    THdlcFrame f = ParseHdlcFrame(frameBytes);
    if (!f.Valid) {
        out.Ignored = true;
        return out;
    }
    TFaxSessionData& s = *fax.Session;
    TFaxModemData& m = *fax.Modem;
    out.Final = f.Final;
    out.Kind = f.Kind();
    // Recorded for each valid frame, even one that the present role then passes over, such as a
    // DIS at the receiver.
    m.LastFrameFinal = f.Final;
    m.LastFCF = f.Fcf;
    switch (f.Kind()) {
    case kFcfDIS:
        if (!s.Sending)
            break;
        if (!DecodeFrameCapabilities(m, true, f.Fif, pageFine, pageWide)) {
            out.Ignored = true;
            break;
        }
        // Tested after decoding, which supplies RemoteFine and RemoteWide. A fine page for a
        // machine without fine mode ends here with Progress unmoved.
        if ((pageFine && !m.RemoteFine) || (pageWide && !m.RemoteWide)) {
            out.Code = kErrFaxBadMachine;
            break;
        }
        s.Progress = kFaxSessionParams;
        m.ReportNow = true;
        break;
    case kFcfDCS:
        if (s.Sending)
            break;
        if (f.Fif.size() < 3) {
            out.Ignored = true;
            break;
        }
        if (!DecodeFrameCapabilities(m, false, f.Fif)) {
            out.Code = kErrFaxBadMachine;  // a rate (V.33) this system cannot receive
            break;
        }
        s.Progress = kFaxSessionParams;
        m.ReportNow = true;
        break;
    case kFcfCFR:
        m.CfrReceived = true;
        break;
    case kFcfDCN:
        out.Code = kErrCancelRequested;
        break;
    case kFcfCSI:
    case kFcfTSI:
        s.RemoteID = DecodeIdentity(reinterpret_cast<const uint8_t*>(f.Fif.data()), f.Fif.size());
        s.Progress = kFaxGotRemoteID;
        m.ReportNow = true;
        break;
    case kFcfFTT:
    case kFcfRTN:
        out.Retrain = true;
        break;
    default:
        break;
    }
    return out;
}

}  // namespace vl
