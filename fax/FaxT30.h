#pragma once
// T.30 capability values exchanged in the DIS and DCS frames of a Class 1
// session: the modulations and their T.31 codes, the rate bits (T.30 bits
// 11..14), the minimum scan-line times (bits 21..23), resolution, width and
// length, and the minimum bytes per coded line that follow from them.
//
// Bit numbering follows T.30: the FIF byte that holds bits 9..16 is "Byte2"
// with bit 9 = 0x01, and so on.
#include <cstdint>
#include <string>

namespace vl {

// Modulation index 1..6 by bit rate; 7200 and 9600 exist twice (V.29 and V.17).
enum : int { kMod2400 = 1, kMod4800, kMod7200, kMod9600, kMod12000, kMod14400 };
constexpr int kModulationCount = 6;

struct TFaxModulation {
    int Index = kMod2400;  // 1..6
    bool V17 = false;      // 7200 and 9600 through V.17 rather than V.29
    bool operator==(const TFaxModulation&) const = default;
};

int ModulationBitRate(int index);
// T.31 +FTM/+FRM codes: long training (training check, and every V.29 or
// V.27ter data phase) and short training (V.17 image data after CFR).
std::string ModulationLongCode(TFaxModulation m);
std::string ModulationShortCode(TFaxModulation m);

// What a modem (local: from its +FTM=?/+FRM=? list; remote: from its DIS)
// can do. V27ter covers 2400 and 4800; V29 covers 7200 and 9600; V17 covers
// 7200 .. 14400 (12000 and 14400 exist only as V.17).
struct TFaxModemSet {
    bool V27ter = false;  // 4800 (2400 is always there)
    bool V29 = false;
    bool V17 = false;
    bool V17Low = false;  // local only: the modem lists the V.17 7200/9600 codes
    bool Has(TFaxModulation m, bool local) const;
};

// The local set from a modulation list such as "24,48,72,73,74,96,97,98,121,122,145,146".
TFaxModemSet ParseModulationList(const std::string& list);

// DCS rate bits (T.30 Table 2, bits 11..14) of a modulation, and back.
// Every DCS code of V.27ter, V.29 and V.17 decodes; V.33 codes (0x10, 0x18)
// and reserved codes give false.
uint8_t DcsRateBits(TFaxModulation m);
bool DecodeDcsRateBits(uint8_t byte2, TFaxModulation& m);

// DIS rate bits: what a receiver with these modems advertises, and what a
// DIS says the remote can receive.
uint8_t DisRateBits(const TFaxModemSet& local);
TFaxModemSet DecodeDisRateBits(uint8_t byte2);

// The best modulation that both hold, at most MaxBps (2400 when none).
TFaxModulation ChooseModulation(const TFaxModemSet& local, const TFaxModemSet& remote, int maxBps);
// The next lower modulation that both hold, in the order
// 14400, 12000, V.17 9600, V.29 9600, V.17 7200, V.29 7200, 4800, 2400.
// False when none is left.
bool NextLowerModulation(const TFaxModemSet& local, const TFaxModemSet& remote, TFaxModulation& m);

// Minimum scan-line time codes 0..7 (the ST values of T.32).
int ScanTimeMs(int code, bool fine);
uint8_t ScanTimeDcsBits(int code, bool fine);  // bits 21..23 in Byte3 (mask 0x70)
int ScanTimeCodeFromBits(uint8_t byte3);       // a DIS's or DCS's bits 21..23
int MinBytesPerLine(int scanTimeCode, bool fine, int bitRate);

// Capabilities read from a DIS or DCS information field (FIF). A FIF shorter
// than 3 bytes cannot be a DIS or DCS: Valid stays false; bytes beyond those
// present read as 0.
struct TFaxFrameCaps {
    bool Valid = false;
    TFaxModemSet Remote;       // DIS: what the remote can receive
    TFaxModulation Modulation; // DCS: what the sender chose
    bool ModulationKnown = false;
    bool Fine = false;         // DIS: can receive fine; DCS: fine chosen
    bool Wide = false;         // DIS: can receive 2048 pixels; DCS: 2048 chosen
    bool LengthB4 = false;     // DIS: B4 length offered
    bool LengthUnlimited = false;
    int ScanTimeCode = 0;
};
TFaxFrameCaps DecodeDis(const uint8_t* fif, size_t len);
TFaxFrameCaps DecodeDcs(const uint8_t* fif, size_t len);

// The four FIF bytes of the DIS this system sends as a receiver, and of the
// DCS it sends as a sender.
struct TFaxDisBytes { uint8_t b[4]; };
TFaxDisBytes BuildDis(const TFaxModemSet& local, int maxBps);
TFaxDisBytes BuildDcs(TFaxModulation m, bool fine, bool wide, int scanTimeCode,
                      bool remoteLengthB4, bool remoteLengthUnlimited);

}  // namespace vl
