#pragma once
// What the tests of calls over a scripted modem in the whole main window
// share: waiting on the event loop, and a fax page as a Class 2 modem hands
// it over.
#include "fax/FaxFraming.h"
#include "fax/FaxSessionFiles.h"

#include "EventWait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace vl::test {

// Handles events until done() holds or limitMs pass; whether it holds.
inline bool WaitUntil(const std::function<bool()>& done, int limitMs = 60000) {
    for (int waited = 0; !done() && waited < limitMs; waited += 10) ProcessEventsFor(10);
    return done();
}

// The first page of a fax image as a Class 2 modem hands it over: its coded
// lines, each byte's bits reversed, DLE-stuffed and closed by DLE ETX.
inline std::string Class2PageData(const std::string& fxi) {
    TFaxSendFile file;
    EXPECT_EQ(file.Open(fxi, "FXI"), 0);
    EXPECT_EQ(file.SeekPage(1), 0);
    std::string lines, record;
    while (file.ReadLineRecord(record) > 0) lines += record;
    for (char& c : lines) c = static_cast<char>(ReverseBits(static_cast<uint8_t>(c)));
    std::string out;
    AppendDleStuffed(out, lines);
    return out + "\x10\x03";
}

} // namespace vl::test
