#pragma once
// Pieces of a scripted Class 1 call, as the scripted modem plays them.
#include "ScriptedModem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vl::test {

using Class1Steps = std::vector<vltest::ScriptedModem::Step>;

// A final control frame of the far end (address, control, FCF).
inline std::string Class1Frame(uint8_t fcf)
{
    return std::string("\xFF\x13", 2) + char(fcf);
}

// "AT+FTH=3" and n frames from the DTE.
inline Class1Steps DteFrames(int n)
{
    using SM = vltest::ScriptedModem;
    Class1Steps v = {SM::Expect("AT+FTH=3"), SM::Reply("CONNECT")};
    for (int i = 0; i < n; ++i) {
        v.push_back(SM::ReceiveData());
        v.push_back(SM::Reply(i + 1 < n ? "CONNECT" : "OK"));
    }
    return v;
}

// A data phase at the modulation code given ("AT+FTM=<code>").
inline Class1Steps DataPhase(const std::string& code)
{
    using SM = vltest::ScriptedModem;
    return {SM::Expect("AT+FTM=" + code), SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("OK")};
}

// "AT+FRH=3" answered by the far end's frame.
inline Class1Steps FarFrame(uint8_t fcf)
{
    using SM = vltest::ScriptedModem;
    return {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(Class1Frame(fcf))};
}

}  // namespace vl::test
