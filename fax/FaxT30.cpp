#include "fax/FaxT30.h"

#include <algorithm>
#include <sstream>

namespace vl {

namespace {

constexpr int kBitRates[kModulationCount + 1] = {0, 2400, 4800, 7200, 9600, 12000, 14400};

// T.30 Table 2, bits 11..14 of a DCS (in Byte2: bit 11 = 0x04, 12 = 0x08,
// 13 = 0x10, 14 = 0x20).
struct DcsCode {
    uint8_t bits;
    TFaxModulation mod;
};
constexpr DcsCode kDcsCodes[] = {
    {0x00, {kMod2400, false}},  {0x08, {kMod4800, false}},  {0x0C, {kMod7200, false}},
    {0x04, {kMod9600, false}},  {0x2C, {kMod7200, true}},   {0x24, {kMod9600, true}},
    {0x28, {kMod12000, true}},  {0x20, {kMod14400, true}},
};

// Fallback order of a sender (as T.30 senders commonly step down).
constexpr TFaxModulation kFallbackOrder[] = {
    {kMod14400, true}, {kMod12000, true}, {kMod9600, true}, {kMod9600, false},
    {kMod7200, true},  {kMod7200, false}, {kMod4800, false}, {kMod2400, false},
};

// Scan-time table: ms normal, ms fine, DCS bits normal, DCS bits fine.
struct ScanTime {
    int msNormal, msFine;
    uint8_t bitsNormal, bitsFine;
};
constexpr ScanTime kScanTimes[8] = {
    {0, 0, 0x70, 0x70},   {5, 5, 0x10, 0x10},   {10, 5, 0x20, 0x10},  {10, 10, 0x20, 0x20},
    {20, 10, 0x00, 0x20}, {20, 20, 0x00, 0x00}, {40, 20, 0x40, 0x00}, {40, 40, 0x40, 0x40},
};

}  // namespace

int ModulationBitRate(int index)
{
    return index >= 1 && index <= kModulationCount ? kBitRates[index] : 0;
}

std::string ModulationLongCode(TFaxModulation m)
{
    switch (m.Index) {
    case kMod2400: return "24";
    case kMod4800: return "48";
    case kMod7200: return m.V17 ? "73" : "72";
    case kMod9600: return m.V17 ? "97" : "96";
    case kMod12000: return "121";
    case kMod14400: return "145";
    }
    return "24";
}

std::string ModulationShortCode(TFaxModulation m)
{
    switch (m.Index) {
    case kMod7200: return m.V17 ? "74" : "72";
    case kMod9600: return m.V17 ? "98" : "96";
    case kMod12000: return "122";
    case kMod14400: return "146";
    }
    return ModulationLongCode(m);
}

bool TFaxModemSet::Has(TFaxModulation m, bool local) const
{
    switch (m.Index) {
    case kMod2400: return true;
    case kMod4800: return V27ter;
    case kMod7200:
    case kMod9600: return m.V17 ? (V17 && (!local || V17Low)) : V29;
    case kMod12000:
    case kMod14400: return V17;
    }
    return false;
}

TFaxModemSet ParseModulationList(const std::string& list)
{
    // The list is comma separated; ranges ("72-74") are not used by T.31
    // modems but are read too.
    TFaxModemSet set;
    std::string item;
    std::istringstream in(list);
    auto take = [&](int code) {
        switch (code) {
        case 48: set.V27ter = true; break;
        case 72: case 96: set.V29 = true; break;
        case 73: case 74: case 97: case 98: set.V17Low = true; break;
        case 145: case 146: set.V17 = true; break;
        default: break;
        }
    };
    while (std::getline(in, item, ',')) {
        std::string digits;
        for (char c : item)
            if ((c >= '0' && c <= '9') || c == '-')
                digits += c;
        if (digits.empty())
            continue;
        size_t dash = digits.find('-');
        try {
            if (dash == std::string::npos) {
                take(std::stoi(digits));
            } else if (dash > 0 && dash + 1 < digits.size()) {
                int a = std::stoi(digits.substr(0, dash)), b = std::stoi(digits.substr(dash + 1));
                for (int c = a; c <= b && c - a < 200; ++c)
                    take(c);
            }
        } catch (...) {
        }
    }
    // A modem with V.17 but without the lower V.17 codes still has 12000
    // when it lists 121; one without 145 has no usable V.17 here.
    return set;
}

uint8_t DcsRateBits(TFaxModulation m)
{
    bool v17 = m.Index >= kMod12000 || (m.V17 && (m.Index == kMod7200 || m.Index == kMod9600));
    for (const DcsCode& c : kDcsCodes)
        if (c.mod.Index == m.Index && c.mod.V17 == v17)
            return c.bits;
    return 0x00;
}

bool DecodeDcsRateBits(uint8_t byte2, TFaxModulation& m)
{
    uint8_t bits = byte2 & 0x3C;
    for (const DcsCode& c : kDcsCodes)
        if (c.bits == bits) {
            m = c.mod;
            return true;
        }
    return false;
}

uint8_t DisRateBits(const TFaxModemSet& local)
{
    if (local.V17 && local.V29 && local.V27ter)
        return 0x2C;  // V.27ter, V.29 and V.17
    if (local.V29 && local.V27ter)
        return 0x0C;  // V.27ter and V.29
    if (local.V29)
        return 0x04;
    if (local.V27ter)
        return 0x08;
    return 0x00;  // V.27ter fallback mode: 2400 only
}

TFaxModemSet DecodeDisRateBits(uint8_t byte2)
{
    TFaxModemSet set;
    uint8_t bits = byte2 & 0x3C;
    set.V27ter = bits & 0x08;
    set.V29 = bits & 0x04;
    // Bit 14 is V.17 (with bits 11 and 12 set as T.30 asks; a DIS with bit 14
    // alone is read the same way). Bit 13 is V.33, which no T.31 modem speaks.
    set.V17 = bits & 0x20;
    set.V17Low = set.V17;
    return set;
}

TFaxModulation ChooseModulation(const TFaxModemSet& local, const TFaxModemSet& remote, int maxBps)
{
    for (const TFaxModulation& m : kFallbackOrder)
        if (ModulationBitRate(m.Index) <= maxBps && local.Has(m, true) && remote.Has(m, false))
            return m;
    return {kMod2400, false};
}

bool NextLowerModulation(const TFaxModemSet& local, const TFaxModemSet& remote, TFaxModulation& m)
{
    const auto* begin = std::begin(kFallbackOrder);
    const auto* end = std::end(kFallbackOrder);
    const auto* at = std::find(begin, end, m);
    if (at == end) {
        // Not a listed pair (e.g. V.17 flag on 4800): find by rate.
        at = std::find_if(begin, end, [&](const TFaxModulation& x) { return x.Index == m.Index; });
        if (at == end)
            return false;
    }
    for (++at; at != end; ++at)
        if (local.Has(*at, true) && remote.Has(*at, false)) {
            m = *at;
            return true;
        }
    return false;
}

int ScanTimeMs(int code, bool fine)
{
    if (code < 0 || code > 7)
        code = 5;
    return fine ? kScanTimes[code].msFine : kScanTimes[code].msNormal;
}

uint8_t ScanTimeDcsBits(int code, bool fine)
{
    if (code < 0 || code > 7)
        code = 5;
    return fine ? kScanTimes[code].bitsFine : kScanTimes[code].bitsNormal;
}

int ScanTimeCodeFromBits(uint8_t byte3)
{
    switch (byte3 & 0x70) {
    case 0x00: return 5;  // 20 ms
    case 0x10: return 1;  // 5 ms
    case 0x20: return 3;  // 10 ms
    case 0x30: return 4;  // 20 ms, 10 ms at fine
    case 0x40: return 7;  // 40 ms
    case 0x50: return 6;  // 40 ms, 20 ms at fine
    case 0x60: return 2;  // 10 ms, 5 ms at fine
    default: return 0;    // 0 ms
    }
}

int MinBytesPerLine(int scanTimeCode, bool fine, int bitRate)
{
    return ScanTimeMs(scanTimeCode, fine) * bitRate / 8000;
}

namespace {

uint8_t FifByte(const uint8_t* fif, size_t len, size_t i)
{
    return i < len ? fif[i] : 0;
}

}  // namespace

TFaxFrameCaps DecodeDis(const uint8_t* fif, size_t len)
{
    TFaxFrameCaps caps;
    if (!fif || len < 3)
        return caps;
    caps.Valid = true;
    uint8_t b2 = FifByte(fif, len, 1), b3 = FifByte(fif, len, 2);
    caps.Remote = DecodeDisRateBits(b2);
    caps.Fine = b2 & 0x40;
    // Bits 17, 18: 0,0 = 215 mm; 1,0 = 215 and 255 mm; 0,1 = 215, 255 and 303 mm.
    caps.Wide = (b3 & 0x03) == 0x01 || (b3 & 0x03) == 0x02;
    // Bits 19, 20: 0,0 = A4; 1,0 = unlimited; 0,1 = A4 and B4.
    caps.LengthUnlimited = (b3 & 0x0C) == 0x04;
    caps.LengthB4 = (b3 & 0x0C) == 0x08 || caps.LengthUnlimited;
    caps.ScanTimeCode = ScanTimeCodeFromBits(b3);
    return caps;
}

TFaxFrameCaps DecodeDcs(const uint8_t* fif, size_t len)
{
    TFaxFrameCaps caps;
    if (!fif || len < 3)
        return caps;
    caps.Valid = true;
    uint8_t b2 = FifByte(fif, len, 1), b3 = FifByte(fif, len, 2);
    caps.ModulationKnown = DecodeDcsRateBits(b2, caps.Modulation);
    caps.Fine = b2 & 0x40;
    caps.Wide = (b3 & 0x03) == 0x01;
    caps.LengthUnlimited = (b3 & 0x0C) == 0x04;
    caps.LengthB4 = (b3 & 0x0C) == 0x08;
    caps.ScanTimeCode = ScanTimeCodeFromBits(b3);
    return caps;
}

TFaxDisBytes BuildDis(const TFaxModemSet& local, int maxBps)
{
    // What the receiver advertises is limited by the bit rate it wants:
    // V.17 can only be offered as a whole (with 14400), so 12000 and up
    // offer V.17 when the modem has it.
    TFaxModemSet offer = local;
    if (maxBps < 12000)
        offer.V17 = false;
    if (maxBps < 7200)
        offer.V29 = false;
    if (maxBps < 4800)
        offer.V27ter = false;
    if (offer.V17 && !(offer.V29 && offer.V27ter))
        offer.V17 = false;  // V.17 is only advertised together with V.29 and V.27ter
    TFaxDisBytes d{};
    d.b[0] = 0x00;
    d.b[1] = uint8_t(0x42 | DisRateBits(offer));
    d.b[2] = 0xF9;  // 215/255 mm, A4 and B4, 0 ms scan time, extend
    d.b[3] = 0x00;
    return d;
}

TFaxDisBytes BuildDcs(TFaxModulation m, bool fine, bool wide, int scanTimeCode, bool remoteLengthB4,
                      bool remoteLengthUnlimited)
{
    TFaxDisBytes d{};
    d.b[0] = 0x00;
    d.b[1] = uint8_t(0x02 | (fine ? 0x40 : 0x00) | DcsRateBits(m));
    uint8_t length = remoteLengthUnlimited ? 0x04 : remoteLengthB4 ? 0x08 : 0x00;
    d.b[2] = uint8_t(0x80 | length | ScanTimeDcsBits(scanTimeCode, fine) | (wide ? 0x01 : 0x00));
    d.b[3] = 0x00;
    return d;
}

}  // namespace vl
