/*
 * Turns fax frames, state changes, notes and written bytes into entries of a port's dispatch log.
 * TraceFrame takes its text from DescribeFrame, which names a frame by its third byte through
 * FaxFrameName and a constant table, then appends the bytes in hex. Compile-time checks hold the
 * table to distinct rows and to the framing's constants. The log comes in with each call, and
 * nothing is remembered between calls.
 */
#include "fax/FaxTrace.h"

#include "fax/FaxFraming.h"

#include <array>

namespace vl {

namespace {

struct FrameNameRow {
    uint8_t Fcf;         // as compared: the X bit cleared, unless Exact
    bool Exact;          // initial identification frames: the lowest bit tells them apart
    const char* Name;
};

// The control fields of T.30 this system may meet, each as the framing keeps
// it: the first bit on the line in bit 0, so the X bit is bit 0
// (MPS, X111 0010 in T.30's notation, is 0x4E).
inline constexpr std::array<FrameNameRow, 26> kFrameNames{{
    {0x80, true, "DIS"},  {0x40, true, "CSI"},  {0x20, true, "NSF"},
    {0x81, true, "DTC"},  {0x41, true, "CIG"},  {0x21, true, "NSC"},
    {0x82, false, "DCS"}, {0x42, false, "TSI"}, {0x22, false, "NSS"},
    {0x84, false, "CFR"}, {0x44, false, "FTT"},
    {0x4E, false, "MPS"}, {0xCE, false, "PRI-MPS"}, {0x8E, false, "EOM"}, {0x9E, false, "PRI-EOM"},
    {0x2E, false, "EOP"}, {0x3E, false, "PRI-EOP"},
    {0x8C, false, "MCF"}, {0xCC, false, "RTP"}, {0x4C, false, "RTN"}, {0xAC, false, "PIP"}, {0x2C, false, "PIN"},
    {0xFA, false, "DCN"}, {0x1A, false, "CRP"}, {0xBE, false, "PPS"}, {0x48, false, "CTC"},
}};

// Value and Exact are compared together, so one value may stand once in each group; FaxFrameName
// then prefers the exact row.
constexpr bool NamesAreDistinct(const auto& table)
{
    for (size_t i = 0; i < table.size(); ++i)
        for (size_t j = i + 1; j < table.size(); ++j)
            if (table[i].Fcf == table[j].Fcf && table[i].Exact == table[j].Exact)
                return false;
    return true;
}
static_assert(NamesAreDistinct(kFrameNames), "two names for one control field");
// These checks go by position: a row put in before DCN shifts the ones after it, and the indices
// here must move with them.
static_assert(kFrameNames[0].Fcf == kFcfDIS && kFrameNames[6].Fcf == kFcfDCS && kFrameNames[9].Fcf == kFcfCFR &&
                  kFrameNames[17].Fcf == kFcfMCF && kFrameNames[19].Fcf == kFcfRTN && kFrameNames[22].Fcf == kFcfDCN,
              "the table and the framing's constants disagree");

}  // namespace

// Exact rows are tried first on the whole byte, so 0x81 is DTC and not DIS. The others are
// compared with bit 0 cleared: 0x83 becomes 0x82 and gives DCS.
std::string FaxFrameName(uint8_t fcf)
{
    for (const FrameNameRow& row : kFrameNames)
        if (row.Exact && row.Fcf == fcf)
            return row.Name;
    for (const FrameNameRow& row : kFrameNames)
        if (!row.Exact && row.Fcf == uint8_t(fcf & 0xFE))
            return row.Name;
    return "FCF " + HexBytes(std::string_view(reinterpret_cast<const char*>(&fcf), 1));
}

std::string DescribeFrame(std::string_view frame)
{
    std::string name = frame.size() >= 3 ? FaxFrameName(uint8_t(frame[2])) : std::string("short frame");
    return name + " " + HexBytes(frame);
}

void TraceFrame(TDispatchLog* log, TDispatchLog::Dir dir, std::string_view frame)
{
    if (log)
        log->Entry(dir == TDispatchLog::Dir::Tx ? "Tx" : "Rx", DescribeFrame(frame));
}

void TraceState(TDispatchLog* log, std::string_view from, std::string_view to)
{
    // Callers may report a state that has not changed; equal names log nothing.
    if (log && from != to)
        log->Entry("--", std::string("state ") + std::string(from) + " -> " + std::string(to));
}

void TraceNote(TDispatchLog* log, const std::string& text)
{
    if (log)
        log->Entry("--", text);
}

void TraceOutput(TDispatchLog* log, std::string_view bytes)
{
    if (!log || bytes.empty())
        return;
    // Three bytes make the shortest command line, AT and its carriage return. The return is cut
    // off before the line is logged.
    if (bytes.size() >= 3 && bytes.substr(0, 2) == "AT" && bytes.back() == '\r')
        log->Line(TDispatchLog::Dir::Tx, bytes.substr(0, bytes.size() - 1));
    else
        log->Data(TDispatchLog::Dir::Tx, bytes.size());
}

}  // namespace vl
