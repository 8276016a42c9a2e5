#pragma once
// The fax modem: its record (TFaxModemData), the command dialogue with the
// modem (send a command, collect its reply, skip the echo), the choice of the
// fax class, the init strings, the Class 2 and Class 2.0 command names, the
// Class 1 modulation query, and the parsing of what Class 2/2.0 modems report
// (session parameters, identities, hang-up codes).
#include "fax/FaxT30.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vl {

class TDispatchLog;

enum TFaxClass : uint8_t { fcUnknown, fcDetect, fcClass1, fcClass2, fcClass2_0 };

// --- the line the dialogues run on ---------------------------------------------

// What the modem dialogues need from the open port: write bytes, read what
// has arrived (waiting a little when nothing has), drop what is waiting, and
// hold trigger delivery to the state machines while a dialogue runs.
class IFaxModemLine {
public:
    virtual ~IFaxModemLine() = default;
    // 0, or a negative result code of the port.
    virtual int PutOutput(const std::string& bytes) = 0;
    // Up to Max bytes; waits at most WaitMs for the first one. 0 = nothing.
    virtual size_t GetInput(uint8_t* buf, size_t max, int waitMs) = 0;
    virtual void FlushInput() = 0;
    // Sets the dispatch-busy hold; returns its previous value.
    virtual bool SetDispatchBusy(bool on) { return false; }
    // The port's dispatch log, when one is kept (comm/PortTrace.h).
    virtual TDispatchLog* Log() { return nullptr; }
    // Whoever runs the exchange has given it up (its port closing, its
    // component going): what waits for the modem ends at once.
    virtual bool GivenUp() { return false; }
};

// --- pure helpers ----------------------------------------------------------------

// The reply to AT+FCLASS=?, cleaned ("+FCLASS:" and blanks removed), read as
// a list of values and ranges: "0,1,2,2.0", "(0-2),2.0", "0,1,1.0".
struct TFaxClasses {
    bool Class1 = false;
    bool Class10 = false;  // "1.0" listed: select Class 1 with AT+FCLASS=1.0
    bool Class2 = false;
    bool Class20 = false;
};
TFaxClasses ParseFaxClasses(const std::string& reply);

// Removes blanks, everything up to the first ":" (else the first "="), and
// blanks again.
std::string CleanResponse(const std::string& reply);

// The built-in init string for the busy-detection and blind-dial choices.
std::string BuiltInInitString(bool detectBusy, bool blindDial);
// The user's init string: empty stays empty; otherwise cut to 40, upper-cased,
// CR, LF and other control characters removed, and "AT" put in front unless
// it is there (cut to 40 again).
std::string NormaliseModemInit(const std::string& text);
// A phone number reduced to what a modem may dial (core/DialCharacters.h):
// 0-9 * # + , W P T ! @ and A-D (letters upper-cased); everything else is
// dropped.
std::string DialCharacters(const std::string& number);
// Own identity for AT+FLID="..."/AT+FLI="...": printable ASCII without the
// double quote, at most 20 characters.
std::string SafeStationId(const std::string& id);

struct TClass2Names {
    std::string ClassCommand, ModelQuery, MakerQuery, RevisionQuery, CapabilityCommand, LocalIdCommand,
        ReceiveCapsCommand, ConnectResponse, RemoteCapsResponse, SessionParamsResponse, RemoteTsiResponse,
        RemoteCsiResponse, PageStatusResponse, HangupResponse;
};
TClass2Names Class2CommandNames(bool class20);

// Session parameters of a Class 2/2.0 modem (+FDCS:/+FCS:, +FDIS:/+FIS:),
// the part after the ":" in the order VR,BR,WD,LN,DF,EC,BF,ST.
struct TClass2Params {
    bool Valid = false;
    bool Fine = false;
    int BitRate = 9600;
    bool Wide = false;
    bool ErrorCorrection = false;
    int ScanTimeCode = 0;
};
TClass2Params DecodeClass2Capabilities(const std::string& params);
// BR value of a wanted bit rate: "0" 2400 .. "5" 14400, "3" for anything else.
char Class2BitRateCode(int desiredBps);
// The capability commands: the sender's (CapabilityCommand=res,br,wd,2,0,ecm,0,0)
// and the receiver's (ReceiveCapsCommand=1,br,0,2,0,ecm,0,0).
std::string Class2SenderCaps(const TClass2Names& names, char pageResolution, int desiredBps, bool wide,
                             char desiredEcm);
std::string Class2ReceiverCaps(const TClass2Names& names, int desiredBps, char desiredEcm);

// A station identity reported by a Class 2/2.0 modem (+FTSI:/+FTI:...):
// trimmed, a leading double quote made a blank, trailing characters that are
// neither digits nor letters removed, control characters removed, cut to 20.
std::string ExtractStationID(const std::string& text);
// The hang-up code of "+FHNG:50" or "+FHS:A3": 50, 113 (a letter A..F gives
// 100 + the digit after it).
uint16_t ParseHangupCode(const std::string& response);

// --- the modem record --------------------------------------------------------------

struct TFaxModemData {
    bool ReportNow = false;
    bool MorePages = false;
    bool Fine = false;
    bool Wide = false;
    bool ErrorCorrection = false;
    bool RemoteFine = false;
    bool RemoteWide = false;
    bool RemoteLengthB4 = false;
    bool RemoteLengthUnlimited = false;
    bool LastFrameFinal = false;
    bool ToneDial = true;
    bool LastPageGood = false;
    bool PageIsLineRecords = false;
    bool CoverIsFaxImage = false;
    bool ModemInitialized = false;
    bool AtInitBaud = false;
    bool CfrReceived = false;
    bool BlindDial = false;
    bool DetectBusy = true;
    char DesiredECM = '0';
    char PageResolution = ' ';
    char PreviousResolution = ' ';
    char FaxAndData = '0';
    uint8_t ScanTimeCode = 0;
    uint8_t LastFCF = 0;
    uint16_t ResponseTicks = 182;
    uint16_t PageTicks = 1092;
    uint16_t DesiredBPS = 9600;
    TFaxModulation Modulation;       // in use; Modulation.Index is ModulationIndex
    uint16_t MinBytesPerLine = 0;
    uint16_t HangupCode = 0;
    uint16_t RetryCount = 0;
    int32_t DialWait = 1092;
    int32_t AnswerOnRing = 1;
    int32_t RingCount = 0;
    int32_t BitRate = 2400;
    int32_t NormalBaud = 0;
    int32_t InitBaud = 0;
    TClass2Names Names;              // Class 2/2.0 names; Names.ClassCommand for Class 1 too
    std::string ModulationCode;      // Class 1 code for the page data
    std::string InitString = "ATE0Q0V1X4S0=0S2=43";
    std::string ModemInit;
    std::string DialPrefix;
    char DialMethod = 'T';
    TFaxModemSet LocalModems;        // from +FTM=?/+FRM=?
    TFaxModemSet RemoteModems;       // from the remote's DIS
    std::string LocalModulationList; // the list as the modem gave it
    // The command sent to the modem last, and whether a reply to it came (a
    // set-up that failed names it).
    std::string LastCommand;
    bool LastCommandAnswered = true;
    // The modem refused or did not answer the set-up of a receive (or its
    // re-arm after a call): the session ends instead of arming it again.
    bool SetUpFailed = false;

    int ModulationIndex() const { return Modulation.Index; }
};

// The wait for a modem response: ResponseTicks of 55 ms.
inline std::chrono::milliseconds ResponseTimeout(const TFaxModemData& m)
{
    return std::chrono::milliseconds(int64_t(m.ResponseTicks) * 55);
}

// Setters of the components (the record's own rules).
void SetModemInitString(TFaxModemData& m, const std::string& text);
void SetBlindDial(TFaxModemData& m, bool blind);
void SetDetectBusy(TFaxModemData& m, bool detect);
void SetToneDial(TFaxModemData& m, bool tone);

// Capabilities from a received DIS (at the sender) or DCS (at the receiver).
// PageFine and PageWide describe the page about to be sent (DIS only).
// False when the FIF is too short to be a DIS or DCS, or a DCS names a rate
// this system cannot receive.
bool DecodeFrameCapabilities(TFaxModemData& m, bool isDis, const std::string& fif, bool pageFine = false,
                             bool pageWide = false);
// The DIS or DCS this system sends.
TFaxDisBytes FrameCapabilities(TFaxModemData& m, bool isDis, bool pageFine = false, bool pageWide = false);
// Steps the modulation down; false when none is left.
bool FallBackModulation(TFaxModemData& m);
void ComputeMinBytesPerLine(TFaxModemData& m);
void ApplyClass2Params(TFaxModemData& m, const TClass2Params& p);

// --- dialogues (run while the state machines are held) --------------------------

// Sends a command line (CR added), after Delay ms. 0 or the port's code.
int SendModemCommand(IFaxModemLine& line, const std::string& command, int delayMs = 100);

// Sends a command and collects its reply: an echo of the command is skipped,
// an information line is returned in Info and the final result line after it
// is read too; "ERROR" or the time-out give false.
// Answered (when given) tells whether a final result line came at all.
bool SendModemCommandWait(IFaxModemLine& line, const std::string& command, std::string& info,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10), bool* answered = nullptr);
// The same for a command of the modem's set-up: it is noted as m's
// LastCommand, with whether the modem answered it, and waits ResponseTimeout(m).
bool SetUpCommandWait(IFaxModemLine& line, TFaxModemData& m, const std::string& command, std::string& info);

// AT+FCLASS=? (after the init string when Reset). False when the modem does
// not answer.
bool QueryFaxClasses(IFaxModemLine& line, TFaxModemData& m, bool reset, TFaxClasses& classes);
// Detects the class when asked (fcDetect or fcUnknown), else keeps it;
// fcUnknown when detection failed. Sets Names.ClassCommand for Class 1.
TFaxClass SetOrDetectFaxClass(IFaxModemLine& line, TFaxModemData& m, TFaxClass wanted);
bool EnterClass1(IFaxModemLine& line, TFaxModemData& m);
// AT+FTM=? or AT+FRM=?: fills LocalModems and picks the highest modulation.
bool QueryClass1Modulations(IFaxModemLine& line, TFaxModemData& m, bool transmit);

}  // namespace vl

namespace vl {

struct TFaxRec;

// The synchronous modem part of the preparations of a send and a receive
// session: class detection, the init strings, the Class 2/2.0 names and (for
// receiving) the Class 2/2.0 set-up commands, and the Class 1 modulations.
// 0, or -8063 ("Error while initializing modem") when the modem failed.
int32_t PrepareTransmitModem(IFaxModemLine& line, TFaxRec& fax);
int32_t PrepareReceiveModem(IFaxModemLine& line, TFaxRec& fax);

}  // namespace vl
