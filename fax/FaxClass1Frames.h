#pragma once
// Class 1 frames in a session: sending TSI, CSI, DIS, DCS, short frames and
// the training check over the modem line, and acting on a received frame.
#include "fax/FaxFraming.h"
#include "fax/FaxSession.h"

namespace vl {

// Each waits 20 ms first (the modem's flags), then hands the stuffed frame
// to the line. 0 or the line's code.
int32_t SendHdlcFrame(IFaxModemLine& line, uint8_t fcf, bool final, const std::string& fif = {});
int32_t SendShortFrame(IFaxModemLine& line, uint8_t fcf, bool final);
int32_t SendTsiFrame(IFaxModemLine& line, const TFaxRec& fax);
int32_t SendCsiFrame(IFaxModemLine& line, const TFaxRec& fax);
// DIS (receiver) or DCS (sender; PageFine and PageWide describe the page to send).
int32_t SendDisDcsFrame(IFaxModemLine& line, TFaxRec& fax, bool isDis, bool pageFine = false, bool pageWide = false);
int32_t SendTrainingCheck(IFaxModemLine& line, const TFaxModemData& m);

struct TFrameOutcome {
    int32_t Code = 0;      // -6005 for DCN, -8060 for a DIS the page cannot go to or a DCS rate we cannot receive
    bool Retrain = false;  // FTT or RTN
    bool Final = false;
    bool Ignored = false;  // too short to be what its FCF says; nothing was changed
    uint8_t Kind = 0;      // the FCF without its X bit
};

// Acts on a frame from the modem (a reader item of kind Frame): DIS at the
// sender, DCS at the receiver, CFR, DCN, CSI/TSI, FTT/RTN. Progress and
// ReportNow are set as the frame asks.
TFrameOutcome ProcessHdlcFrame(TFaxRec& fax, const std::string& frameBytes, bool pageFine = false,
                               bool pageWide = false);

}  // namespace vl
