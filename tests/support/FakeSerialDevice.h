#pragma once
// A serial device for tests that run the dispatcher without threads: scripted
// input bytes, modem bits and line errors, a record of the settings, escapes,
// purges and written bytes, and switches that make its calls fail.
#include "comm/SerialDevice.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vl::test {

class FakeSerialDevice final : public ISerialDevice {
public:
    // Scripted behaviour.
    int32_t OpenResult = 0;
    std::deque<uint8_t> Input;
    int32_t ReadResult = 0;             // negative: the next reads fail with it
    size_t WriteLimit = std::numeric_limits<size_t>::max();  // bytes taken per write
    int32_t WriteResult = 0;            // negative: writes fail with it
    int32_t SetStateResult = 0;
    int32_t EscapeResult = 0;
    uint8_t Modem = kMsCTS | kMsDSR | kMsDCD;
    uint32_t PendingLineErrors = 0;
    int32_t DriverQueued = 0;

    // What happened.
    bool Opened = false;
    std::string OpenedName;
    int OpenCount = 0, CloseCount = 0;
    TDeviceState State;
    int SetStateCount = 0;
    std::vector<int> Escapes;
    int PurgedInput = 0, PurgedOutput = 0;
    std::string Written;
    // How much of Written was there at the last output purge: a far side that
    // has read nothing since (a pseudo-terminal's reader held, a modem holding
    // off the line) loses all of it and gets only what came after.
    size_t WrittenAtOutputPurge = 0;
    int ReadCalls = 0;

    void Feed(const std::string& bytes) { Input.insert(Input.end(), bytes.begin(), bytes.end()); }
    void Feed(const std::vector<uint8_t>& bytes) { Input.insert(Input.end(), bytes.begin(), bytes.end()); }

    int32_t Open(const std::string& name) override {
        ++OpenCount;
        if (OpenResult < 0) return OpenResult;
        Opened = true;
        OpenedName = name;
        return 0;
    }
    void Close() override {
        if (Opened) ++CloseCount;
        Opened = false;
    }
    bool IsOpen() const override { return Opened; }
    int32_t Read(uint8_t* buffer, size_t count) override {
        ++ReadCalls;
        if (ReadResult < 0) return ReadResult;
        const size_t n = std::min(count, Input.size());
        std::copy_n(Input.begin(), n, buffer);
        Input.erase(Input.begin(), Input.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<int32_t>(n);
    }
    int32_t Write(const uint8_t* buffer, size_t count) override {
        if (WriteResult < 0) return WriteResult;
        const size_t n = std::min(count, WriteLimit);
        Written.append(reinterpret_cast<const char*>(buffer), n);
        return static_cast<int32_t>(n);
    }
    int32_t GetState(TDeviceState& state) override {
        state = State;
        return 0;
    }
    int32_t SetState(const TDeviceState& state) override {
        if (SetStateResult < 0) return SetStateResult;
        ++SetStateCount;
        State = state;
        return 0;
    }
    int32_t Escape(int function) override {
        if (EscapeResult < 0) return EscapeResult;
        Escapes.push_back(function);
        return 0;
    }
    uint8_t ModemBits() override { return Modem; }
    uint32_t TakeLineErrors() override { return std::exchange(PendingLineErrors, 0u); }
    int32_t Purge(bool input, bool output) override {
        if (input) {
            ++PurgedInput;
            Input.clear();
        }
        if (output) {
            ++PurgedOutput;
            WrittenAtOutputPurge = Written.size();
        }
        return 0;
    }
    int32_t OutputQueued() override { return DriverQueued; }
};

} // namespace vl::test
