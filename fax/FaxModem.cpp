/*
 * Talks to a fax modem in AT commands and turns its answers, and the capability frames of the
 * other machine, into settings of a TFaxModemData record. The first part works on text and on the
 * record alone; the dialogues after it send a command and collect reply lines until a final result
 * or a deadline. Detection sends InitString before it asks for the classes, and class 1 has to be
 * entered before its modulations are asked for. Bit rate, resolution and scan time feed
 * MinBytesPerLine, which is worked out again after they change.
 */
#include "fax/FaxModem.h"

#include "comm/PortTrace.h"
#include "core/DialCharacters.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <thread>

namespace vl {

namespace {

std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

bool Contains(const std::string& s, const char* what)
{
    return s.find(what) != std::string::npos;
}

}  // namespace

// --- pure helpers --------------------------------------------------------------

std::string CleanResponse(const std::string& reply)
{
    // A colon is looked for first and '=' only without one, so "+FCLASS: 0,1" and "+FCLASS=0,1"
    // both give "0,1".
    std::string s = Trim(reply);
    size_t at = s.find(':');
    if (at == std::string::npos)
        at = s.find('=');
    if (at != std::string::npos)
        s.erase(0, at + 1);
    return Trim(s);
}

// "(0-2, 2.0)" becomes "0-2,2.0": the range yields 0, 1 and 2 and the second item 2.0, so Class1,
// Class2 and Class20 are set. A value without a flag, such as 0, is passed over.
TFaxClasses ParseFaxClasses(const std::string& reply)
{
    TFaxClasses c;
    std::string s;
    for (char ch : CleanResponse(reply))
        if (ch != '(' && ch != ')' && ch != ' ')
            s += ch;
    auto take = [&](const std::string& v) {
        if (v == "1")
            c.Class1 = true;
        else if (v == "1.0")
            c.Class1 = c.Class10 = true;
        else if (v == "2")
            c.Class2 = true;
        else if (v == "2.0")
            c.Class20 = true;
    };
    std::istringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) {
        size_t dash = item.find('-');
        if (dash == std::string::npos) {
            take(item);
            continue;
        }
        // A range of whole classes such as "0-2".
        try {
            int a = std::stoi(item.substr(0, dash)), b = std::stoi(item.substr(dash + 1));
            for (int v = a; v <= b && v <= 9; ++v)
                take(std::to_string(v));
        } catch (...) {
        }
    }
    return c;
}

std::string BuiltInInitString(bool detectBusy, bool blindDial)
{
    if (detectBusy)
        return blindDial ? "ATE0Q0V1X3S0=0S2=43" : "ATE0Q0V1X4S0=0S2=43";
    return blindDial ? "ATE0Q0V1X1S0=0S2=43" : "ATE0Q0V1X2S0=0S2=43";
}

std::string NormaliseModemInit(const std::string& text)
{
    std::string s;
    // The text is cut here and again after the prefix is added, so the result stays within 40
    // characters: "&f" becomes "AT&F", and 40 characters without AT lose their last two.
    for (char c : text.substr(0, 40))
        if (static_cast<unsigned char>(c) >= 32)
            s += char(std::toupper(static_cast<unsigned char>(c)));
    if (s.empty())
        return {};
    if (s.compare(0, 2, "AT") != 0)
        s = ("AT" + s).substr(0, 40);
    return s;
}

std::string DialCharacters(const std::string& number)
{
    return DialString(number);
}

std::string SafeStationId(const std::string& id)
{
    std::string out;
    for (char c : id) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127 && c != '"')
            out += c;
        if (out.size() == 20)
            break;
    }
    return out;
}

TClass2Names Class2CommandNames(bool class20)
{
    TClass2Names n;
    auto at = [](const char* stem) { return std::string("AT+F") + stem; };
    auto plus = [](const char* stem) { return std::string("+F") + stem; };
    if (class20) {
        n.ClassCommand = "AT+FCLASS=2.0";
        n.ModelQuery = at("MI?");
        n.MakerQuery = at("MM?");
        n.RevisionQuery = at("MR?");
        n.CapabilityCommand = at("IS");
        n.LocalIdCommand = at("LI");
        n.ReceiveCapsCommand = at("CC");
        n.ConnectResponse = plus("CO");
        n.RemoteCapsResponse = plus("IS");
        n.SessionParamsResponse = plus("CS");
        n.RemoteTsiResponse = plus("TI");
        n.RemoteCsiResponse = plus("CI");
        n.PageStatusResponse = plus("PS");
        n.HangupResponse = "FHS";
    } else {
        n.ClassCommand = "AT+FCLASS=2";
        n.ModelQuery = at("MDL?");
        n.MakerQuery = at("MFR?");
        n.RevisionQuery = at("REV?");
        n.CapabilityCommand = at("DIS");
        n.LocalIdCommand = at("LID");
        n.ReceiveCapsCommand = at("DCC");
        n.ConnectResponse = plus("CON");
        n.RemoteCapsResponse = plus("DIS");
        n.SessionParamsResponse = plus("DCS");
        n.RemoteTsiResponse = plus("TSI");
        n.RemoteCsiResponse = plus("CSI");
        n.PageStatusResponse = plus("PTS");
        n.HangupResponse = "FHNG";
    }
    return n;
}

TClass2Params DecodeClass2Capabilities(const std::string& params)
{
    // Read field by field: a modem that writes a field with two characters
    // (hex values of Class 2.0) does not shift the fields after it.
    TClass2Params p;
    std::vector<std::string> f;
    std::istringstream in(params);
    std::string item;
    while (std::getline(in, item, ','))
        f.push_back(Trim(item));
    // Resolution and speed are the least a reply must hold; later fields that are missing read as
    // empty, which means off or 0. "1,5,0,2,0,0,0,3" gives fine, 14400, not wide, no error
    // correction and scan time code 3.
    if (f.size() < 2)
        return p;
    auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
    p.Valid = true;
    p.Fine = field(0) == "1";
    std::string br = field(1);
    p.BitRate = br == "0" ? 2400 : br == "1" ? 4800 : br == "2" ? 7200 : br == "4" ? 12000 : br == "5" ? 14400 : 9600;
    p.Wide = field(2) == "1";
    p.ErrorCorrection = field(5) == "1" || field(5) == "2";
    std::string st = field(7);
    p.ScanTimeCode = (st.size() == 1 && st[0] >= '0' && st[0] <= '7') ? st[0] - '0' : 0;
    return p;
}

char Class2BitRateCode(int desiredBps)
{
    switch (desiredBps) {
    case 2400: return '0';
    case 4800: return '1';
    case 7200: return '2';
    case 12000: return '4';
    case 14400: return '5';
    default: return '3';
    }
}

// The eight fields stand in the order DecodeClass2Capabilities reads them. The Class 2 names with
// '1', 14400, not wide and '0' give AT+FDIS=1,5,0,2,0,0,0,0.
std::string Class2SenderCaps(const TClass2Names& names, char pageResolution, int desiredBps, bool wide,
                             char desiredEcm)
{
    std::string s = names.CapabilityCommand + "=";
    s += pageResolution == '1' ? '1' : '0';
    s += ',';
    s += Class2BitRateCode(desiredBps);
    s += wide ? ",1" : ",0";
    s += ",2,0,";
    s += desiredEcm == '1' ? '1' : '0';
    s += ",0,0";
    return s;
}

std::string Class2ReceiverCaps(const TClass2Names& names, int desiredBps, char desiredEcm)
{
    std::string s = names.ReceiveCapsCommand + "=1,";
    s += Class2BitRateCode(desiredBps);
    s += ",0,2,0,";
    s += desiredEcm == '1' ? '1' : '0';
    s += ",0,0";
    return s;
}

// Quotes come off both ends: a leading one becomes a blank and is trimmed, a closing one falls
// with everything after the last letter or digit, so "OFFICE 12 " in quotes gives OFFICE 12. Bytes
// above 127 left inside become blanks and still count towards the 20.
std::string ExtractStationID(const std::string& text)
{
    std::string s;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) != 127)
            s += c;
    s = Trim(s);
    if (!s.empty() && s[0] == '"')
        s[0] = ' ';
    while (!s.empty() && !std::isalnum(static_cast<unsigned char>(s.back())))
        s.pop_back();
    s = Trim(s);
    std::string out;
    for (char c : s.substr(0, 20))
        out += (static_cast<unsigned char>(c) < 127) ? c : ' ';
    return out;
}

// "+FHNG: 50" gives 50. A code starting with a letter from A to F gives 100 plus its second digit,
// so "+FHS:B2" gives 102 and the letter itself is lost. Without a colon or a readable code the
// result is 0, the same as for a reported 0.
uint16_t ParseHangupCode(const std::string& response)
{
    size_t at = response.find(':');
    if (at == std::string::npos)
        return 0;
    std::string s = Trim(response.substr(at + 1, 3));
    if (s.empty())
        return 0;
    char c0 = char(std::toupper(static_cast<unsigned char>(s[0])));
    if (c0 >= 'A' && c0 <= 'F') {
        if (s.size() > 1 && s[1] >= '0' && s[1] <= '9')
            return uint16_t(100 + (s[1] - '0'));
        return 100;
    }
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return 0;
        v = v * 10 + (c - '0');
    }
    return uint16_t(v);
}

// --- the record ------------------------------------------------------------------

void SetModemInitString(TFaxModemData& m, const std::string& text)
{
    m.ModemInit = NormaliseModemInit(text);
}

// InitString is derived from DetectBusy and BlindDial, so both are to be changed through their
// setters; writing the field alone would leave the old string to be sent at the next detection.
void SetBlindDial(TFaxModemData& m, bool blind)
{
    m.BlindDial = blind;
    m.InitString = BuiltInInitString(m.DetectBusy, m.BlindDial);
}

void SetDetectBusy(TFaxModemData& m, bool detect)
{
    m.DetectBusy = detect;
    m.InitString = BuiltInInitString(m.DetectBusy, m.BlindDial);
}

void SetToneDial(TFaxModemData& m, bool tone)
{
    m.ToneDial = tone;
    m.DialMethod = tone ? 'T' : 'P';
}

void ComputeMinBytesPerLine(TFaxModemData& m)
{
    m.MinBytesPerLine = uint16_t(MinBytesPerLine(m.ScanTimeCode, m.Fine, m.BitRate));
}

// A DIS says what the other machine can do: the modulation is chosen here, the page keeps its own
// resolution and width, and the remote's go into RemoteFine and RemoteWide. A DCS says what will
// be used, so its values are taken over. A frame that does not decode gives false before the
// record is touched.
bool DecodeFrameCapabilities(TFaxModemData& m, bool isDis, const std::string& fif, bool pageFine, bool pageWide)
{
    const auto* p = reinterpret_cast<const uint8_t*>(fif.data());
    if (isDis) {
        TFaxFrameCaps caps = DecodeDis(p, fif.size());
        if (!caps.Valid)
            return false;
        m.RemoteModems = caps.Remote;
        m.Modulation = ChooseModulation(m.LocalModems, m.RemoteModems, m.DesiredBPS);
        m.Fine = pageFine;
        m.Wide = pageWide;
        m.RemoteFine = caps.Fine;
        m.RemoteWide = caps.Wide;
        m.RemoteLengthB4 = caps.LengthB4;
        m.RemoteLengthUnlimited = caps.LengthUnlimited;
        m.ScanTimeCode = uint8_t(caps.ScanTimeCode);
    } else {
        TFaxFrameCaps caps = DecodeDcs(p, fif.size());
        if (!caps.Valid || !caps.ModulationKnown)
            return false;
        m.Modulation = caps.Modulation;
        m.ModulationCode = ModulationLongCode(m.Modulation);
        m.Fine = caps.Fine;
        m.Wide = caps.Wide;
        m.ScanTimeCode = uint8_t(caps.ScanTimeCode);
    }
    m.BitRate = ModulationBitRate(m.Modulation.Index);
    m.ErrorCorrection = false;
    ComputeMinBytesPerLine(m);
    return true;
}

// A DCS is built from the chosen modulation, the scan time and the remote's length flags, so the
// other machine's DIS has to be decoded first. ModulationCode is renewed here because
// FallBackModulation changes the modulation without it.
TFaxDisBytes FrameCapabilities(TFaxModemData& m, bool isDis, bool pageFine, bool pageWide)
{
    if (isDis)
        return BuildDis(m.LocalModems, m.DesiredBPS);
    m.ModulationCode = ModulationLongCode(m.Modulation);
    return BuildDcs(m.Modulation, pageFine, pageWide, m.ScanTimeCode, m.RemoteLengthB4, m.RemoteLengthUnlimited);
}

bool FallBackModulation(TFaxModemData& m)
{
    if (!NextLowerModulation(m.LocalModems, m.RemoteModems, m.Modulation))
        return false;
    m.BitRate = ModulationBitRate(m.Modulation.Index);
    ComputeMinBytesPerLine(m);
    return true;
}

// One set of parameters stands for both sides: its resolution and width go into the page's fields
// and the remote's alike.
void ApplyClass2Params(TFaxModemData& m, const TClass2Params& p)
{
    m.BitRate = p.BitRate;
    m.Fine = p.Fine;
    m.Wide = p.Wide;
    m.RemoteFine = p.Fine;
    m.RemoteWide = p.Wide;
    m.ErrorCorrection = p.ErrorCorrection;
    m.ScanTimeCode = uint8_t(p.ScanTimeCode);
    ComputeMinBytesPerLine(m);
}

// --- dialogues --------------------------------------------------------------------

namespace {

// Collects reply lines from the line until a deadline.
class LineCollector {
public:
    explicit LineCollector(IFaxModemLine& line) : line_(line) {}

    // The next non-empty line; false at the deadline.
    bool Next(std::string& out, std::chrono::steady_clock::time_point deadline)
    {
        // Lines already held are served before the clock is looked at, so one that came in time is
        // not lost at the deadline. Text after a line's end stays in pending_ for the next call;
        // the LF of a CR LF pair makes an empty line, which is dropped.
        for (;;) {
            size_t cr = pending_.find_first_of("\r\n");
            while (cr != std::string::npos) {
                std::string l = pending_.substr(0, cr);
                pending_.erase(0, cr + 1);
                if (!l.empty()) {
                    if (TDispatchLog* log = line_.Log())
                        log->Line(TDispatchLog::Dir::Rx, l);
                    out = l;
                    return true;
                }
                cr = pending_.find_first_of("\r\n");
            }
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline || line_.GivenUp())
                return false;
            // At most 50 ms, so that GivenUp is asked often. The added 1 makes up for the part of
            // a millisecond the cast cuts off: with 0.4 ms left the wait is 1, not 0.
            int wait = int(std::min<long long>(
                50, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
            uint8_t buf[256];
            size_t n = line_.GetInput(buf, sizeof buf, wait);
            for (size_t i = 0; i < n; ++i) {
                uint8_t c = buf[i];
                if (c == '\r' || c == '\n')
                    pending_ += char(c);
                else if (c >= 32 && c < 127) {
                    pending_ += char(c);
                    // A line keeps its last 128 characters.
                    size_t start = pending_.find_last_of("\r\n");
                    // start is where the unfinished line begins, so the cut takes that line's
                    // oldest character and leaves whole lines before it alone: the 129th character
                    // pushes out the first.
                    start = start == std::string::npos ? 0 : start + 1;
                    if (pending_.size() - start > 128)
                        pending_.erase(start, 1);
                }
            }
        }
    }

private:
    IFaxModemLine& line_;
    std::string pending_;
};

// "ERROR" is matched anywhere in the line, which also catches forms such as "+CME ERROR: 3"; the
// other results must be the whole line.
bool IsFinal(const std::string& l)
{
    return l == "OK" || Contains(l, "ERROR") || l == "NO CARRIER" || l == "BUSY" || l == "NO DIALTONE"
           || l == "NO DIAL TONE" || l == "NO ANSWER";
}

void Drain(IFaxModemLine& line)
{
    uint8_t buf[256];
    while (line.GetInput(buf, sizeof buf, 0) > 0) {
    }
}

// Puts back the state it found rather than false, so holds may nest: the one in QueryFaxClasses
// stays in force when the hold of each command inside it ends.
struct BusyHold {
    IFaxModemLine& line;
    bool old;
    explicit BusyHold(IFaxModemLine& l) : line(l), old(l.SetDispatchBusy(true)) {}
    ~BusyHold() { line.SetDispatchBusy(old); }
};

}  // namespace

int SendModemCommand(IFaxModemLine& line, const std::string& command, int delayMs)
{
    // The pause is slept in steps of at most 10 ms so that giving up ends it early; the command is
    // still sent then.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(delayMs, 0));
    while (delayMs > 0 && !line.GivenUp()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(10)));
    }
    std::string s;
    for (char c : command)
        if (c != '\r' && c != '\n')
            s += c;
    if (TDispatchLog* log = line.Log())
        log->Line(TDispatchLog::Dir::Tx, s);
    return line.PutOutput(s + "\r");
}

// True only when the modem says OK; answered tells a refusal such as ERROR from silence until the
// deadline. info gets the first line that is neither the echo, a result nor RING.
bool SendModemCommandWait(IFaxModemLine& line, const std::string& command, std::string& info,
                          std::chrono::milliseconds timeout, bool* answered)
{
    info.clear();
    if (answered)
        *answered = false;
    BusyHold hold(line);
    if (SendModemCommand(line, command) != 0)
        return false;
    LineCollector lines(line);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool ok = false;
    std::string l;
    while (lines.Next(l, deadline)) {
        if (l == command)
            continue;  // the modem's echo
        if (IsFinal(l)) {
            ok = l == "OK";
            if (answered)
                *answered = true;
            break;
        }
        if (Contains(l, "OK")) {
            ok = true;
            if (answered)
                *answered = true;
            break;
        }
        // A call ringing in says nothing about the command.
        if (info.empty() && l != "RING")
            info = l;
    }
    // What came after the final line is thrown away, or the next command could take it for its own
    // answer.
    Drain(line);
    return ok;
}

bool SetUpCommandWait(IFaxModemLine& line, TFaxModemData& m, const std::string& command, std::string& info)
{
    // Noted before sending, so that after a failure the record names the command concerned, and
    // LastCommandAnswered says whether the modem refused it or kept silent.
    m.LastCommand = command;
    bool answered = false;
    const bool ok = SendModemCommandWait(line, command, info, ResponseTimeout(m), &answered);
    m.LastCommandAnswered = answered;
    return ok;
}

bool QueryFaxClasses(IFaxModemLine& line, TFaxModemData& m, bool reset, TFaxClasses& classes)
{
    classes = TFaxClasses{};
    BusyHold hold(line);
    std::string info;
    if (reset) {
        bool ok = false;
        for (int i = 0; i < 2 && !ok; ++i)
            ok = SetUpCommandWait(line, m, m.InitString, info);
        if (!ok)
            return false;
    }
    if (!SetUpCommandWait(line, m, "AT+FCLASS=?", info))
        return false;
    classes = ParseFaxClasses(info);
    if (classes.Class1)
        m.Names.ClassCommand = classes.Class10 ? "AT+FCLASS=1.0" : "AT+FCLASS=1";
    return true;
}

TFaxClass SetOrDetectFaxClass(IFaxModemLine& line, TFaxModemData& m, TFaxClass wanted)
{
    // A definite class is taken without asking the modem. After a query the order of the tests is
    // the preference: "0,1,2,2.0" ends as 2.0.
    if (wanted != fcDetect && wanted != fcUnknown)
        return wanted;
    TFaxClasses c;
    if (!QueryFaxClasses(line, m, true, c))
        return fcUnknown;
    if (c.Class20)
        return fcClass2_0;
    if (c.Class2)
        return fcClass2;
    if (c.Class1)
        return fcClass1;
    return fcUnknown;
}

bool EnterClass1(IFaxModemLine& line, TFaxModemData& m)
{
    std::string info;
    // The eleven characters compared cover both "AT+FCLASS=1" and "AT+FCLASS=1.0"; an empty or
    // class 2 command goes on to trying 1, then 1.0. The command that worked stays in Names for
    // the next call.
    if (!m.Names.ClassCommand.empty() && m.Names.ClassCommand.compare(0, 11, "AT+FCLASS=1") == 0)
        return SetUpCommandWait(line, m, m.Names.ClassCommand, info);
    m.Names.ClassCommand = "AT+FCLASS=1";
    if (SetUpCommandWait(line, m, m.Names.ClassCommand, info))
        return true;
    m.Names.ClassCommand = "AT+FCLASS=1.0";
    return SetUpCommandWait(line, m, m.Names.ClassCommand, info);
}

bool QueryClass1Modulations(IFaxModemLine& line, TFaxModemData& m, bool transmit)
{
    if (!EnterClass1(line, m))
        return false;
    // Set before the query, so that a modem without a usable list still leaves 2400 in the record,
    // though the result is false.
    m.LocalModems = TFaxModemSet{};
    m.LocalModems.V27ter = true;  // 2400 and 4800 are always there
    m.Modulation = {kMod2400, false};
    std::string info;
    if (!SendModemCommandWait(line, transmit ? "AT+FTM=?" : "AT+FRM=?", info, ResponseTimeout(m)))
        return false;
    if (info.find(',') == std::string::npos)
        return false;
    m.LocalModulationList = CleanResponse(info);
    m.LocalModems = ParseModulationList(m.LocalModulationList);
    // Set again because the parsed list has replaced the whole set.
    m.LocalModems.V27ter = true;
    // The local set stands for both sides while the other machine is unknown;
    // DecodeFrameCapabilities chooses again once its DIS is in.
    m.Modulation = ChooseModulation(m.LocalModems, m.LocalModems, 14400);
    m.BitRate = ModulationBitRate(m.Modulation.Index);
    return true;
}

}  // namespace vl
