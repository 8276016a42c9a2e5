// The dispatcher driven by hand (DispatchOnce, WriterStep) on a fake device,
// and once with its threads on a device that answers inside its write.
#include "comm/Dispatcher.h"
#include "comm/PortTrace.h"
#include "comm/ResultCodes.h"
#include "support/FakeSerialDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace vl {
namespace {

using test::FakeSerialDevice;

// The clock the dispatcher sees under the fixture. It moves only when a test calls AdvanceTicks
// and is not reset between tests, so a test must depend on elapsed time and never on the absolute
// value.
std::atomic<uint64_t> g_nowMs{1000000};
uint64_t FakeClock() { return g_nowMs.load(); }

// One recorded trigger call, with the fields in the order of the handler's arguments, so that
// Record can build it straight from them.
struct Delivery {
    uint32_t Msg;
    uint32_t WParam;
    int32_t LParam;
};

// Gives each test a fresh dispatcher on a FakeSerialDevice. A test sets what the device will
// report through dev, runs one round with DispatchOnce or WriterStep, then checks disp, log or the
// device's own records. Nothing is open until the test calls Open.
class DispatcherTest : public ::testing::Test {
protected:
    // The fake clock goes in before the dispatcher is built, so no real time can enter its timers.
    // The raw pointer is taken before the move because the dispatcher owns the device from then
    // on.
    void SetUp() override {
        SetClockSourceForTesting(&FakeClock);
        auto owned = std::make_unique<FakeSerialDevice>();
        dev = owned.get();
        disp = std::make_unique<TTelBaseDispatcher>(nullptr, std::move(owned));
    }
    // The dispatcher goes first, while the fake clock is still installed. The device goes with it,
    // so dev must not be used again until SetUp has run.
    void TearDown() override {
        disp.reset();
        SetClockSourceForTesting(nullptr);
    }
    // Opens with 8 data bits, parity 0 and one stop bit. A failed ASSERT here returns from this
    // helper only; the calling test is marked failed but runs on.
    void Open(int32_t inSize = 4096, int32_t outSize = 4096, uint32_t options = kOptRaiseDTR | kOptRaiseRTS) {
        ASSERT_EQ(disp->OpenPort("/dev/fake", 19200, 0, 8, 1, inSize, outSize, options), 0);
    }
    // A method handler that records every delivery and takes `take` bytes of a
    // data delivery.
    void Record(const void* key, int take = 0) {
        // The delivery is logged before any byte is read, so log holds the count as it was
        // offered. With take at 0 the input stays in the ring; otherwise the loop ends after take
        // bytes or at the first nonzero result from GetInputChar.
        disp->RegisterMethodTriggerHandler(key, [this, take](uint32_t msg, uint32_t w, int32_t l) {
            log.push_back({msg, w, l});
            if (msg == TriggerMsgAvail) {
                uint8_t c;
                for (int i = 0; i < take && disp->GetInputChar(c) == 0; ++i) taken.push_back(static_cast<char>(c));
            }
        });
    }
    // Timer durations are counted in ticks of 55 ms, so AdvanceTicks(3) moves the clock by 165 ms.
    static void AdvanceTicks(int ticks) { g_nowMs += static_cast<uint64_t>(ticks) * 55; }

    FakeSerialDevice* dev = nullptr;
    std::unique_ptr<TTelBaseDispatcher> disp;
    std::vector<Delivery> log;
    std::string taken;
};

TEST_F(DispatcherTest, OpenAppliesTheLineAndCloseReleasesTheDevice) {
    Open();
    EXPECT_TRUE(dev->Opened);
    EXPECT_EQ(dev->OpenedName, "/dev/fake");
    EXPECT_EQ(dev->State.Baud, 19200);
    EXPECT_EQ(disp->CurrentBaud(), 19200);
    EXPECT_TRUE(disp->DTR());
    EXPECT_TRUE(disp->RTS());
    // An open port refuses a second open with its own code and stays as it is: the close that
    // follows still succeeds and is the device's only one.
    EXPECT_EQ(disp->OpenPort("/dev/fake", 19200, 0, 8, 1, 4096, 4096, 0), kErrAlreadyOpen);
    EXPECT_EQ(disp->ClosePort(), 0);
    EXPECT_FALSE(disp->IsOpen());
    EXPECT_FALSE(dev->Opened);
    EXPECT_EQ(dev->CloseCount, 1);

    // The device's own error code reaches the caller unchanged, here -2 from the open and below
    // -87 from the line setting.
    dev->OpenResult = -2;
    EXPECT_EQ(disp->OpenPort("/dev/none", 19200, 0, 8, 1, 4096, 4096, 0), -2);
    EXPECT_FALSE(disp->IsOpen());
    dev->OpenResult = 0;
    // Here the device opens and only the line setting fails. The dispatcher has to undo the open,
    // or the port would be held while IsOpen says false.
    dev->SetStateResult = -87;
    EXPECT_EQ(disp->OpenPort("/dev/fake", 9600, 0, 8, 1, 4096, 4096, 0), -87);
    EXPECT_FALSE(disp->IsOpen());
    EXPECT_FALSE(dev->Opened) << "a failed line setting closes the device again";
}

TEST_F(DispatcherTest, SetLineKeepValuesStopBitsAndDrainTime) {
    Open();
    const int before = dev->SetStateCount;
    EXPECT_EQ(disp->SetLine(kKeepBaud, kKeepParity, kKeepDataBits, kKeepStopBits), 0);
    EXPECT_EQ(dev->SetStateCount, before) << "nothing differs: the device is not touched";

    // The device state codes stop bits as 0 for one, 1 for one and a half and 2 for two, while
    // SetLine takes a count. One stop bit with 5 data bits therefore arrives as 1, and two with 7
    // data bits as 2.
    EXPECT_EQ(disp->SetLine(19200, 0, 5, 1), 0);
    EXPECT_EQ(dev->State.DataBits, 5);
    EXPECT_EQ(dev->State.StopBits, 1) << "five data bits get one and a half stop bits";
    EXPECT_EQ(disp->SetLine(kKeepBaud, 2, 7, 2), 0);
    EXPECT_EQ(dev->State.Parity, 2);
    EXPECT_EQ(dev->State.StopBits, 2);
    EXPECT_EQ(dev->State.Baud, 19200);
    EXPECT_EQ(disp->SetLine(kKeepBaud, kKeepParity, kKeepDataBits, 0), 0);
    EXPECT_EQ(dev->State.StopBits, 0) << "0 counts as one stop bit";
    EXPECT_EQ(disp->SetLine(kKeepBaud, kKeepParity, kKeepDataBits, 7), 0);
    EXPECT_EQ(dev->State.StopBits, 2) << "above 2 counts as two";
    int32_t baud;
    int parity, stop, data;
    // The counts come back, not the device's coding: the 7 asked for just above was limited to 2.
    // Baud, parity and data bits still hold the values that the keep constants left alone.
    disp->GetLineParams(baud, parity, stop, data);
    EXPECT_EQ(baud, 19200);
    EXPECT_EQ(parity, 2);
    EXPECT_EQ(stop, 2);
    EXPECT_EQ(data, 7);

    // Queued output leaves before the line changes.
    ASSERT_EQ(disp->PutOutputString("ATZ\r"), 0);
    // No WriterStep is called here, so ChangeBaud itself has to get the four queued bytes out
    // before it sets the new speed. Otherwise the modem would receive them at the wrong rate.
    EXPECT_EQ(disp->ChangeBaud(9600), 0);
    EXPECT_EQ(dev->Written, "ATZ\r");
    EXPECT_EQ(dev->State.Baud, 9600);

    struct D { int32_t baud; int data, parity, stop, ms; };
    // The rows give baud, data bits, parity, stop bits and the expected milliseconds, in the order
    // DrainTimeMs takes its arguments. The last row asks for baud 0, which must give 0 instead of
    // a division by zero.
    for (const D d : {D{19200, 8, 0, 1, 10}, D{115200, 8, 0, 1, 2}, D{300, 7, 2, 2, 660}, D{0, 8, 0, 1, 0}})
        EXPECT_EQ(TTelBaseDispatcher::DrainTimeMs(d.baud, d.data, d.parity, d.stop), d.ms) << d.baud;
}

TEST_F(DispatcherTest, FlowControlLimitsAndReadBack) {
    Open(4096);
    // The upper limit is given as bytes used, but the device wants the room left: 4096 - 3700 =
    // 396. The lower limit, 400, is passed on as it is. Only CTS was required, so DSR does not
    // gate the output.
    EXPECT_EQ(disp->EnableHardwareFlow(3700, 400, kHwfUseRTS | kHwfRequireCTS), 0);
    EXPECT_EQ(dev->State.XoffLim, 396);
    EXPECT_EQ(dev->State.XonLim, 400);
    EXPECT_EQ(dev->State.RtsControl, 2);
    EXPECT_TRUE(dev->State.OutxCtsFlow);
    EXPECT_FALSE(dev->State.OutxDsrFlow);
    // The first call has its upper limit below the lower one (100 < 200), and the second has an
    // upper limit above the 4096-byte input size. Both are refused, and the options read back
    // further down are still those of the first, accepted call.
    EXPECT_EQ(disp->EnableHardwareFlow(100, 200, kHwfUseRTS), kErrBadArgument);
    EXPECT_EQ(disp->EnableHardwareFlow(5000, 200, kHwfUseRTS), kErrBadArgument);
    // RTS belongs to the flow control now: SetRTS is refused with 1.
    EXPECT_EQ(disp->SetRTS(false), 1);

    // Software flow is added to the hardware flow and does not replace it, as the read-back of
    // both option sets shows. GetFlowOptions returns the XOFF character before the XON character;
    // the defaults are 19 and 17.
    EXPECT_EQ(disp->EnableSoftwareFlow(3072, 1024, kSwfTransmit | kSwfReceive), 0);
    uint32_t hw, sw;
    uint8_t xoff, xon;
    disp->GetFlowOptions(hw, sw, xoff, xon);
    EXPECT_EQ(hw, kHwfUseRTS | kHwfRequireCTS);
    EXPECT_EQ(sw, kSwfTransmit | kSwfReceive);
    EXPECT_EQ(xon, 17);
    EXPECT_EQ(xoff, 19);
    EXPECT_EQ(disp->DisableSoftwareFlow(), 0);
    disp->GetFlowOptions(hw, sw, xoff, xon);
    EXPECT_EQ(sw, 0u);
}

TEST_F(DispatcherTest, ModemLinesWithReservationsAndStatusChangeBits) {
    Open(4096, 4096, kOptDTRReserved | kOptRaiseRTS);
    dev->Escapes.clear();
    // With DTR reserved, the call that sets both lines is refused as a whole with 1, even though
    // RTS is free. SetRTS alone still works and sends a single escape.
    EXPECT_EQ(disp->SetModemLines(false, false), 1);
    EXPECT_TRUE(dev->Escapes.empty()) << "RTS is left as it was";
    EXPECT_TRUE(disp->RTS());
    EXPECT_EQ(disp->SetRTS(false), 0);
    EXPECT_EQ(dev->Escapes, std::vector<int>{kEscClrRTS});
    // Unlike the open, a failed escape does not pass on the device's code: -31 becomes
    // kErrBadArgument.
    dev->EscapeResult = -31;
    EXPECT_EQ(disp->SetRTS(true), kErrBadArgument);
    EXPECT_FALSE(disp->RTS()) << "stored only on success";

    EXPECT_EQ(disp->GetModemStatus(), kMsCTS | kMsDSR | kMsDCD);
    // DSR and DCD drop and RI rises. The two drops set their change bits; the rise of RI sets
    // none, since only the end of a ring is reported.
    dev->Modem = kMsCTS | kMsRI;
    EXPECT_EQ(disp->GetModemStatus(), kMsCTS | kMsRI | kMsDeltaDSR | kMsDeltaDCD);
    // RI falls, which gives the trailing bit, and DCD returns. DSR has not moved since the last
    // read, yet its change bit is still set: reading the status does not clear the changes, they
    // add up.
    dev->Modem = kMsCTS | kMsDCD;
    EXPECT_EQ(disp->GetModemStatus(), kMsCTS | kMsDCD | kMsDeltaDSR | kMsDeltaDCD | kMsTrailingRI);
    EXPECT_TRUE(disp->CarrierDetected());
    EXPECT_EQ(disp->GetModemStatus() & kMsDeltaDCD, 0) << "only CarrierDetected clears the carrier change";
    EXPECT_NE(disp->GetModemStatus() & kMsDeltaDSR, 0);
}

TEST_F(DispatcherTest, LineErrorPriorityAndErrorsKeptAcrossWrites) {
    Open();
    struct C { uint32_t bits; int32_t first; };
    // When several errors are pending, the lowest code wins: overflow 1, overrun 2, parity 3,
    // framing 4. Framing with parity thus reports 3. One read clears all four, so the lower error
    // is not reported afterwards, but a break (9) stays until CheckLineBreak takes it.
    for (const C c : {C{kLineFraming | kLineParity, 3}, C{kLineRxOverflow | kLineOverrun, 1}, C{kLineOverrun | kLineFraming, 2},
                      C{kLineFraming, 4}, C{kLineBreak, 9}, C{0, 0}}) {
        dev->PendingLineErrors = c.bits;
        disp->DispatchOnce();
        EXPECT_EQ(disp->GetLineError(), c.first) << c.bits;
        EXPECT_EQ(disp->GetLineError(), c.bits == kLineBreak ? 9 : 0) << "the four error bits are cleared";
        disp->CheckLineBreak();
    }
    // An error the device reports when output is queued is kept with the older ones.
    dev->PendingLineErrors = kLineParity;
    disp->DispatchOnce();
    // The break is picked up by PutOutputString, as no dispatch round runs in between. It has to
    // be added to the stored parity error: overwriting would lose the 3, and dropping it would
    // lose the break.
    dev->PendingLineErrors = kLineBreak;
    ASSERT_EQ(disp->PutOutputString("x"), 0);
    EXPECT_EQ(disp->GetLineError(), 3);
    EXPECT_TRUE(disp->CheckLineBreak());
    EXPECT_FALSE(disp->CheckLineBreak());
}

TEST_F(DispatcherTest, OutputRingFitsWrapsAndReportsFailedWrites) {
    Open(4096, 4096);
    std::vector<uint8_t> block(4097, 'a');
    // A block that does not fit is refused whole. No part of it is queued, so the caller can try
    // again without sending bytes twice.
    EXPECT_EQ(disp->PutOutputBlock(block.data(), 4097), kErrOutputBufferTooSmall);
    EXPECT_EQ(disp->OutputBufferUsed(), 0);
    EXPECT_EQ(disp->PutOutputBlock(block.data(), 4096), 0) << "an exact fit";
    // All 4096 bytes are usable, with no slot kept empty, so equal read and write positions can
    // mean either full or empty and the ring has to tell them apart.
    EXPECT_EQ(disp->OutputBufferUsed(), 4096);
    EXPECT_EQ(disp->OutputBufferFree(), 0);
    EXPECT_EQ(disp->PutOutputChar('b'), kErrOutputBufferTooSmall);
    // Waiting for room: none comes while the device takes nothing; the queue
    // moves on as soon as it does.
    dev->WriteLimit = 0;
    EXPECT_FALSE(disp->WaitOutputRoom(1, 20));
    EXPECT_FALSE(disp->WaitOutputRoom(4097, 20)) << "more than the ring holds";
    dev->WriteLimit = 1;
    // One byte leaves and makes exactly the room asked for. The next 'a' fills the ring again,
    // which is why 4097 of them are expected on the device at the end.
    EXPECT_TRUE(disp->WaitOutputRoom(1, 5000));
    EXPECT_EQ(dev->Written, "a");
    EXPECT_EQ(disp->PutOutputChar('a'), 0);

    dev->WriteLimit = 1000;
    // 1000 bytes leave, so 4096 - 1000 = 3096 stay queued and 1000 are free. The 1500-byte string
    // is refused and its first 1000 bytes are an exact fit.
    EXPECT_EQ(disp->WriterStep(), 1000);
    EXPECT_EQ(disp->OutputBufferUsed(), 3096);
    std::string wrapped(1500, 'w');
    for (size_t i = 0; i < wrapped.size(); ++i) wrapped[i] = static_cast<char>('A' + i % 26);
    EXPECT_EQ(disp->PutOutputString(wrapped), kErrOutputBufferTooSmall);
    EXPECT_EQ(disp->PutOutputString(wrapped.substr(0, 1000)), 0);
    dev->WriteLimit = SIZE_MAX;
    // The queued bytes now run past the end of the ring and on from its start. The loop goes on
    // until a step writes nothing, and the comparison below shows that the order held across that
    // point.
    while (disp->WriterStep() > 0) {}
    EXPECT_EQ(dev->Written, std::string(4097, 'a') + wrapped.substr(0, 1000));
    EXPECT_EQ(disp->OutputBufferUsed(), 0);
    dev->DriverQueued = 7;
    EXPECT_EQ(disp->OutputBufferUsed(), 7) << "bytes still in the driver count as queued";
    dev->DriverQueued = 0;

    // A write the device refuses drops its bytes and says so.
    dev->WriteResult = -1167;
    ASSERT_EQ(disp->PutOutputString("lost"), 0);
    disp->WriterStep();
    EXPECT_EQ(disp->OutputBufferUsed(), 0);
    EXPECT_NE(disp->LineErrors() & kLineTxFailed, 0u);
    // The session takes the failure once; a later write that goes out adds none.
    EXPECT_TRUE(disp->TakeTransmitFailure());
    EXPECT_FALSE(disp->TakeTransmitFailure());
    EXPECT_EQ(disp->LineErrors() & kLineTxFailed, 0u);
    dev->WriteResult = 0;
    ASSERT_EQ(disp->PutOutputString("sent"), 0);
    disp->WriterStep();
    EXPECT_FALSE(disp->TakeTransmitFailure());

    // A flush has two parts, emptying the ring and purging the device's own output queue. The
    // count of 1 also shows that none of the earlier steps purged it.
    ASSERT_EQ(disp->PutOutputString("queued"), 0);
    EXPECT_EQ(disp->FlushOutputBuffer(), 0);
    EXPECT_EQ(disp->OutputBufferUsed(), 0);
    EXPECT_EQ(dev->PurgedOutput, 1);
}

TEST_F(DispatcherTest, InputRingWrapFullAndReadsThatBringNothing) {
    Open();
    uint8_t c = 0;
    EXPECT_EQ(disp->GetInputChar(c), kErrBufferIsEmpty);
    // A read that returns nothing or fails leaves an empty ring empty (not "full").
    disp->DispatchOnce();
    EXPECT_EQ(disp->InBuffUsed(), 0);
    dev->ReadResult = -995;
    disp->DispatchOnce();
    EXPECT_EQ(disp->InBuffUsed(), 0);
    EXPECT_EQ(disp->GetInputChar(c), kErrBufferIsEmpty);
    dev->ReadResult = 0;

    // Byte i holds i modulo 256, so a lost or swapped byte shows up in the comparisons. The 100
    // bytes beyond the ring size check that a full ring stops reading and overwrites nothing.
    std::vector<uint8_t> bytes(kInputRingSize + 100);
    std::iota(bytes.begin(), bytes.end(), 0);
    dev->Feed(bytes);
    disp->DispatchOnce();
    EXPECT_EQ(disp->InBuffUsed(), 8192) << "the ring is full; the rest waits in the device";
    EXPECT_EQ(dev->Input.size(), 100u);
    std::vector<uint8_t> got(5000);
    // Taking 5000 of 8192 leaves 3192. The next round fetches the 100 that waited in the device,
    // which gives 3292 and places them past the wrap.
    EXPECT_EQ(disp->GetInputBlock(got.data(), got.size()), 5000);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
    disp->DispatchOnce();
    EXPECT_EQ(disp->InBuffUsed(), 3292);
    // Peek positions count from 1: 1 is the next byte to be read, and 3292, the number of bytes
    // waiting, is the last. One more is an error, and peeking removes nothing.
    EXPECT_EQ(disp->PeekInputChar(c, 1), 0);
    EXPECT_EQ(c, bytes[5000]);
    EXPECT_EQ(disp->PeekInputChar(c, 3292), 0);
    EXPECT_EQ(c, bytes.back());
    EXPECT_EQ(disp->PeekInputChar(c, 3293), kErrBufferIsEmpty);
    std::vector<uint8_t> rest;
    while (disp->GetInputChar(c) == 0) rest.push_back(c);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), bytes.begin() + 5000)) << "in order across the wrap";
    EXPECT_EQ(rest.size(), 3292u);
    EXPECT_FALSE(disp->InputAvailable());

    dev->Feed("junk");
    disp->DispatchOnce();
    // These bytes are still in the device, as no round runs after the feed, while "junk" is
    // already in the ring. The flush has to clear both places, or "more" would turn up in the next
    // round.
    dev->Feed("more");
    EXPECT_EQ(disp->FlushInputBuffer(), 0);
    EXPECT_EQ(disp->InBuffUsed(), 0);
    EXPECT_TRUE(dev->Input.empty()) << "the device's queue is purged too";
}

TEST_F(DispatcherTest, DataSlots) {
    Open();
    int a = 0;
    void* p = nullptr;
    // Valid slots are 1 to 3. A valid slot that was never set is no error: it reads as null with
    // result 0.
    for (int slot : {0, 4, -1}) {
        EXPECT_EQ(disp->SetDataPointer(&a, slot), kErrBadArgument);
        EXPECT_EQ(disp->GetDataPointer(p, slot), kErrBadArgument);
    }
    EXPECT_EQ(disp->SetDataPointer(&a, 2), 0);
    EXPECT_EQ(disp->GetDataPointer(p, 2), 0);
    EXPECT_EQ(p, &a);
    EXPECT_EQ(disp->GetDataPointer(p, 3), 0);
    EXPECT_EQ(p, nullptr);
}

TEST_F(DispatcherTest, TriggerHandlesAndRemoval) {
    Open();
    // Timer and status triggers draw on one counter that goes up in steps of 8, which leaves the
    // low three bits free for the status type. The third number is 24, and type 3 makes it 27; a
    // timer has 0 there.
    EXPECT_EQ(disp->AddTimerTrigger(), 8);
    EXPECT_EQ(disp->AddTimerTrigger(), 16);
    EXPECT_EQ(disp->AddStatusTrigger(stOutBuffFree), 27);
    EXPECT_EQ(TTelBaseDispatcher::StatusTypeOfHandle(27), 3);
    EXPECT_EQ(disp->AddStatusTrigger(6), kErrBadArgument);
    // Handle 1 is the data-available trigger. It can be removed at any time, even though nothing
    // has set it here.
    EXPECT_EQ(disp->RemoveTrigger(1), 0);
    EXPECT_EQ(disp->RemoveTrigger(0), kErrBadTriggerHandle);
    EXPECT_EQ(disp->RemoveTrigger(24), kErrBadTriggerHandle) << "a status handle carries its type";
    EXPECT_EQ(disp->RemoveTrigger(27), 0);
    EXPECT_EQ(disp->RemoveTrigger(27), kErrBadTriggerHandle);
    // Each setter accepts only handles of its own kind, so a status handle cannot arm a timer, nor
    // a timer handle a status trigger.
    EXPECT_EQ(disp->SetTimerTrigger(27, 5, true), kErrBadTriggerHandle);
    EXPECT_EQ(disp->SetStatusTrigger(8, 5, true), kErrBadTriggerHandle);

    // Handles 8 .. 32760 come from the counter; after that the smallest free
    // multiple of 8 up to 4096 is reused.
    for (int i = 3; i < 4096; ++i) ASSERT_GT(disp->AddTimerTrigger(), 0) << i;
    EXPECT_EQ(disp->RemoveTrigger(16), 0);
    EXPECT_EQ(disp->RemoveTrigger(40), 0);
    // 16 and 40 are free and the smaller goes first. The status trigger then takes 40 and adds
    // type 1, giving 41, after which the numbers have run out.
    EXPECT_EQ(disp->AddTimerTrigger(), 16);
    EXPECT_EQ(disp->AddStatusTrigger(stModem), 41);
    EXPECT_EQ(disp->AddTimerTrigger(), kErrNoMoreTriggers);
    // Removing all triggers also restarts the counter, so a handle kept from before may later
    // belong to a different trigger.
    disp->RemoveAllTriggers();
    EXPECT_EQ(disp->AddTimerTrigger(), 8);
}

TEST_F(DispatcherTest, TimerTriggersFireOncePerArmingAndReuseTheirDuration) {
    Open();
    Record(this);
    const int32_t t1 = disp->AddTimerTrigger();
    const int32_t t2 = disp->AddTimerTrigger();
    // A timer fires once more ticks have passed than its duration. With 0 it is quiet in the same
    // tick and fires after one; with 3 it needs four, as the re-arming below shows.
    ASSERT_EQ(disp->SetTimerTrigger(t1, 0, true), 0);
    ASSERT_EQ(disp->SetTimerTrigger(t2, 3, true), 0);
    disp->DispatchOnce();
    EXPECT_TRUE(log.empty());
    AdvanceTicks(1);
    disp->DispatchOnce();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Msg, TriggerMsgTimer);
    EXPECT_EQ(log[0].WParam, static_cast<uint32_t>(t1));
    // The upper 16 bits of the last argument carry the dispatcher's handle, which tells a handler
    // serving several ports where the event came from.
    EXPECT_EQ(log[0].LParam >> 16, disp->Handle());
    AdvanceTicks(10);
    disp->DispatchOnce();
    ASSERT_EQ(log.size(), 2u) << "t1 fired once; t2 now";
    EXPECT_EQ(log[1].WParam, static_cast<uint32_t>(t2));
    disp->DispatchOnce();
    EXPECT_EQ(log.size(), 2u);

    // Re-arming with 0 keeps the previous duration (3 ticks).
    ASSERT_EQ(disp->SetTimerTrigger(t2, 0, true), 0);
    AdvanceTicks(3);
    disp->DispatchOnce();
    EXPECT_EQ(log.size(), 2u);
    AdvanceTicks(1);
    disp->DispatchOnce();
    EXPECT_EQ(log.size(), 3u);
    // Disarmed timers stay quiet.
    ASSERT_EQ(disp->SetTimerTrigger(t1, 1, true), 0);
    ASSERT_EQ(disp->SetTimerTrigger(t1, 0, false), 0);
    AdvanceTicks(5);
    disp->DispatchOnce();
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(DispatcherTest, StatusTriggers) {
    Open(4096, 4096);
    Record(this);
    // Type 3: fires once at least 100 bytes of room are free, then stays quiet.
    const int32_t free = disp->AddStatusTrigger(stOutBuffFree);
    std::vector<uint8_t> block(4000, 'x');
    ASSERT_EQ(disp->PutOutputBlock(block.data(), block.size()), 0);
    ASSERT_EQ(disp->SetStatusTrigger(free, 100, true), 0);
    disp->DispatchOnce();
    EXPECT_TRUE(log.empty()) << "96 free";
    // Ten bytes leave, so the room grows from 96 to 106 and passes the threshold of 100. The low
    // 16 bits of the last argument carry that count. More room in the next step causes no second
    // delivery, as the trigger was not armed again.
    dev->WriteLimit = 10;
    disp->WriterStep();
    disp->DispatchOnce();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Msg, TriggerMsgStatus);
    EXPECT_EQ(log[0].WParam, static_cast<uint32_t>(free));
    EXPECT_EQ(log[0].LParam & 0xFFFF, 106);
    disp->WriterStep();
    disp->DispatchOnce();
    EXPECT_EQ(log.size(), 1u);
    dev->WriteLimit = SIZE_MAX;
    while (disp->WriterStep() > 0) {}

    // Type 4: used <= threshold; type 5: output was written.
    const int32_t used = disp->AddStatusTrigger(stOutBuffUsed);
    // This trigger is added and armed after the ring has drained, and it still fires with no
    // further write: the dispatcher remembers that output has gone out.
    const int32_t sent = disp->AddStatusTrigger(stOutSent);
    ASSERT_EQ(disp->SetStatusTrigger(used, 0, true), 0);
    ASSERT_EQ(disp->SetStatusTrigger(sent, 0, true), 0);
    disp->DispatchOnce();
    ASSERT_EQ(log.size(), 3u) << "both hold: one round delivers each once";
    EXPECT_EQ(log[1].WParam, static_cast<uint32_t>(used));
    EXPECT_EQ(log[2].WParam, static_cast<uint32_t>(sent));

    // Type 1: a modem line change under the mask; type 2: a line error.
    const int32_t modem = disp->AddStatusTrigger(stModem);
    const int32_t line = disp->AddStatusTrigger(stLine);
    ASSERT_EQ(disp->SetStatusTrigger(modem, kMsDCD, true), 0);
    ASSERT_EQ(disp->SetStatusTrigger(line, 2, true), 0);  // parity
    // Only DCD drops here, which is the line the mask asks for. The framing error of the same
    // round lies outside the line trigger's mask, so there is one delivery and not two.
    dev->Modem = kMsCTS | kMsDSR;  // the DSR bit is outside the mask
    dev->PendingLineErrors = kLineFraming;
    disp->DispatchOnce();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].WParam, static_cast<uint32_t>(modem));
    dev->PendingLineErrors = kLineParity;
    disp->DispatchOnce();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[4].WParam, static_cast<uint32_t>(line));
}

// Every handler of a data delivery starts from the same first byte, and afterwards the ring moves
// on by the largest amount that one of them took. Takes of 4 and 10 remove 10; takes of 4 and 4
// remove 4 and leave 6. The delivery returns true when nothing is left.
TEST_F(DispatcherTest, PeekSharingBetweenTwoHandlers) {
    struct Case { int firstTakes, secondTakes, advance; bool result; };
    for (const Case c : {Case{4, 10, 10, true}, Case{4, 4, 4, false}, Case{0, 0, 0, false}, Case{10, 3, 10, true}}) {
        SCOPED_TRACE(c.firstTakes * 100 + c.secondTakes);
        // Each case needs an empty ring and no handlers, so the fixture is rebuilt inside the
        // loop. dev and disp are new objects after this.
        TearDown();
        SetUp();
        Open();
        std::string seenA, seenB;
        std::vector<uint32_t> offered;
        const auto taker = [&](std::string& seen, int n, bool first) {
            return [&, n, first](uint32_t msg, uint32_t w, int32_t) {
                EXPECT_EQ(msg, TriggerMsgAvail);
                if (first) offered.push_back(w);
                // Inside a delivery the used count is the handler's own view. It starts at the
                // full offer even when an earlier handler has already read, and falls only by what
                // this handler takes.
                EXPECT_EQ(disp->InBuffUsed(), static_cast<int32_t>(w)) << "each handler sees every offered byte";
                std::string got(static_cast<size_t>(n), '\0');
                got.resize(static_cast<size_t>(disp->GetInputBlock(reinterpret_cast<uint8_t*>(got.data()), got.size())));
                EXPECT_EQ(disp->InBuffUsed(), static_cast<int32_t>(w - got.size()));
                seen += got;
            };
        };
        disp->RegisterMethodTriggerHandler(&seenA, taker(seenA, c.firstTakes, true));
        disp->RegisterMethodTriggerHandler(&seenB, taker(seenB, c.secondTakes, false));
        dev->Feed("0123456789");
        disp->DispatchOnce();  // read only: no data-available trigger yet
        EXPECT_EQ(disp->DeliverTriggerEvent(TriggerMsgAvail, 10, 0), c.result);
        EXPECT_EQ(seenA, std::string("0123456789").substr(0, c.firstTakes)) << "both saw the same bytes";
        EXPECT_EQ(seenB, std::string("0123456789").substr(0, c.secondTakes));
        EXPECT_EQ(disp->InBuffUsed(), 10 - c.advance);

        // Through the trigger: what is left is offered again only when more arrives.
        disp->SetDataAvailableTrigger(1);
        offered.clear();
        disp->DispatchOnce();
        const size_t firstOffers = offered.size();
        // Bytes left over from the direct delivery are offered once when the trigger is set. With
        // takes of 4 and 4, six are offered and two remain; they wait until "x" arrives, and then
        // three are offered.
        EXPECT_EQ(firstOffers, c.advance < 10 ? 1u : 0u);
        disp->DispatchOnce();
        EXPECT_EQ(offered.size(), firstOffers) << "no new byte, no new offer";
        dev->Feed("x");
        disp->DispatchOnce();
        ASSERT_EQ(offered.size(), firstOffers + 1);
        EXPECT_GE(offered.back(), 1u);
    }
}

TEST_F(DispatcherTest, DataAvailableResultAndLength) {
    Open();
    std::vector<bool> results;
    disp->SetDataAvailableTrigger(3);
    int take = 0;
    disp->RegisterMethodTriggerHandler(this, [&](uint32_t, uint32_t w, int32_t) {
        std::vector<uint8_t> b(w);
        disp->GetInputBlock(b.data(), static_cast<size_t>(std::min<int>(take, static_cast<int>(w))));
    });
    // The threshold counts all waiting bytes, not those of one read: "ab" stays below 3, and "c"
    // completes it in the next round.
    dev->Feed("ab");
    EXPECT_FALSE(disp->DispatchOnce()) << "2 bytes wait, 3 asked";
    dev->Feed("c");
    take = 3;
    EXPECT_TRUE(disp->DispatchOnce());
    EXPECT_EQ(disp->InBuffUsed(), 0);
    // One of four bytes is taken and three stay. That meets the threshold again, but without a new
    // byte there is no new offer, so a handler that leaves input behind is not called in a loop.
    dev->Feed("defg");
    take = 1;
    disp->DispatchOnce();
    EXPECT_EQ(disp->InBuffUsed(), 3);
    take = 3;
    EXPECT_FALSE(disp->DispatchOnce()) << "no new byte: no new offer";
    // With the trigger gone the round still reads the port: "h" joins the three bytes left over,
    // and no handler is called.
    EXPECT_EQ(disp->RemoveTrigger(1), 0);
    dev->Feed("h");
    EXPECT_FALSE(disp->DispatchOnce());
    EXPECT_EQ(disp->InBuffUsed(), 4);
    (void)results;
}

// A delivery ends by moving the ring on by what the handlers took, one byte here. A flush inside
// the handler has to count as taking all five, or "ello" would be left.
TEST_F(DispatcherTest, FlushDuringADeliveryTakesEverything) {
    Open();
    disp->SetDataAvailableTrigger(1);
    disp->RegisterMethodTriggerHandler(this, [&](uint32_t, uint32_t, int32_t) {
        uint8_t c;
        disp->GetInputChar(c);
        disp->FlushInputBuffer();
    });
    dev->Feed("hello");
    disp->DispatchOnce();
    EXPECT_EQ(disp->InBuffUsed(), 0);
}

TEST_F(DispatcherTest, HandlerThatRemovesItselfIsDroppedAtTheEndOfTheDelivery) {
    Open();
    int first = 0, second = 0;
    // The address of the counter serves as the registration key. Removing itself only marks the
    // handler for removal, because the delivery is still walking the list; the entry goes once the
    // delivery is over.
    disp->RegisterMethodTriggerHandler(&first, [&](uint32_t, uint32_t, int32_t) {
        ++first;
        disp->DeregisterMethodTriggerHandler(&first);
        EXPECT_TRUE(disp->HandlersPresent()) << "the second one is still there";
    });
    disp->RegisterMethodTriggerHandler(&second, [&](uint32_t, uint32_t, int32_t) { ++second; });
    const int32_t t = disp->AddTimerTrigger();
    disp->SetTimerTrigger(t, 0, true);
    AdvanceTicks(1);
    disp->DispatchOnce();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1) << "the list does not change under a running delivery";
    disp->SetTimerTrigger(t, 0, true);
    AdvanceTicks(1);
    disp->DispatchOnce();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    disp->DeregisterMethodTriggerHandler(&second);
    EXPECT_FALSE(disp->HandlersPresent());
    // With no handler left, a delivery reports true, the same result as when handlers take
    // everything.
    EXPECT_TRUE(disp->DeliverTriggerEvent(TriggerMsgTimer, 8, 0)) << "nobody to deliver to";
}

// A proc handler is a plain function with no context argument, so its count has to be global. The
// test resets it before use.
int g_procCalls = 0;
void CountingProc(uint32_t, uint32_t, int32_t) { ++g_procCalls; }

TEST_F(DispatcherTest, CloseInsideAHandlerStopsTheDeliveryAndFinishesAfterTheRound) {
    Open();
    g_procCalls = 0;
    int finished = 0;
    disp->SetOnCloseFinished([&] { ++finished; });
    // ClosePort called from a handler returns 0 at once, but the device stays open until the round
    // ends, since the dispatcher is still in the middle of its own delivery. The finish callback
    // then marks the real end of the close.
    disp->RegisterMethodTriggerHandler(this, [&](uint32_t, uint32_t, int32_t) {
        EXPECT_EQ(disp->ClosePort(), 0);
        EXPECT_TRUE(disp->ClosePending());
        EXPECT_TRUE(disp->IsOpen()) << "deferred";
        EXPECT_TRUE(dev->Opened);
    });
    disp->RegisterProcTriggerHandler(&CountingProc);
    const int32_t t = disp->AddTimerTrigger();
    disp->SetTimerTrigger(t, 0, true);
    AdvanceTicks(1);
    disp->DispatchOnce();
    EXPECT_EQ(g_procCalls, 0) << "the delivery stopped after the closing handler";
    EXPECT_FALSE(disp->IsOpen());
    EXPECT_FALSE(disp->ClosePending());
    EXPECT_FALSE(dev->Opened);
    EXPECT_EQ(finished, 1);
    // It opens again.
    Open();
    // Handlers outlive a close while triggers do not. Without this removal the first handler would
    // close the port again; the proc is still registered and counts one call, and the new timer
    // gets handle 8.
    disp->DeregisterMethodTriggerHandler(this);
    const int32_t t2 = disp->AddTimerTrigger();
    EXPECT_EQ(t2, 8);
    disp->SetTimerTrigger(t2, 0, true);
    AdvanceTicks(1);
    disp->DispatchOnce();
    EXPECT_EQ(g_procCalls, 1);
    disp->DeregisterProcTriggerHandler(&CountingProc);
}

// Keeps just the message numbers. The dispatcher is given the address of such a window, so a local
// one has to be deregistered before it goes out of scope.
struct RecordingWindow final : ITriggerWindow {
    std::vector<uint32_t> Got;
    void SendTriggerMessage(uint32_t msg, uint32_t, int32_t) override { Got.push_back(msg); }
};

TEST_F(DispatcherTest, ThePortsOwnWindowAloneGetsMessagesOnlyWithTriggerEvents) {
    Open();
    RecordingWindow own;
    disp->RegisterWndTriggerHandler(&own);
    // With 0, the port's own window does not count as a handler while it is the only one, and the
    // fired timer sends it nothing. With 1 it gets the next message.
    disp->UpdateHandlerFlags(0);
    EXPECT_FALSE(disp->HandlersPresent());
    const int32_t t = disp->AddTimerTrigger();
    disp->SetTimerTrigger(t, 0, true);
    AdvanceTicks(1);
    disp->DispatchOnce();
    EXPECT_TRUE(own.Got.empty());
    disp->UpdateHandlerFlags(1);
    disp->SetTimerTrigger(t, 0, true);
    AdvanceTicks(1);
    disp->DispatchOnce();
    EXPECT_EQ(own.Got, std::vector<uint32_t>{TriggerMsgTimer});
    disp->UpdateHandlerFlags(2);
    RecordingWindow other;
    disp->RegisterWndTriggerHandler(&other);
    disp->SetTimerTrigger(t, 0, true);
    AdvanceTicks(1);
    disp->DispatchOnce();
    EXPECT_EQ(own.Got.size(), 2u) << "two windows are always called";
    EXPECT_EQ(other.Got.size(), 1u);
    disp->DeregisterWndTriggerHandler(&other);
    disp->DeregisterWndTriggerHandler(&own);
}

TEST_F(DispatcherTest, BusyHoldIsApartFromTheDeliveryFlag) {
    Open();
    disp->SetDataAvailableTrigger(1);
    int calls = 0;
    bool heldInside = false;
    disp->RegisterMethodTriggerHandler(this, [&](uint32_t, uint32_t w, int32_t) {
        ++calls;
        std::vector<uint8_t> b(w);
        disp->GetInputBlock(b.data(), w);
        // A component declares itself busy while a delivery runs...
        if (!heldInside) heldInside = !disp->SetDispatchBusy(true);
    });
    dev->Feed("ring");
    disp->DispatchOnce();
    EXPECT_EQ(calls, 1);
    // ...and the end of the delivery does not clear that hold.
    EXPECT_TRUE(disp->DispatchBusy());
    EXPECT_FALSE(disp->Delivering());
    dev->Feed("OK\r\n");
    disp->DispatchOnce();
    EXPECT_EQ(calls, 1) << "no trigger while busy";
    EXPECT_EQ(disp->InBuffUsed(), 4) << "input is still read";
    EXPECT_TRUE(disp->SetDispatchBusy(false));
    // No byte has arrived since the hold ended. The waiting "OK\r\n" is offered all the same,
    // because it was read but never offered while the port was busy.
    disp->DispatchOnce();
    EXPECT_EQ(calls, 2);
}

TEST_F(DispatcherTest, TransmitSoftwareFlowHoldsTheWriterAndStripsTheCharacters) {
    Open();
    ASSERT_EQ(disp->EnableSoftwareFlow(3000, 1000, kSwfTransmit), 0);
    // The literal is split because a hex escape takes every hex digit that follows, and "cd" would
    // become part of it. Byte 0x13 stops the writer and is removed from the input, while the data
    // on both sides of it stays.
    dev->Feed(std::string("ab\x13" "cd"));
    disp->DispatchOnce();
    EXPECT_TRUE(disp->TransmitHeld());
    ASSERT_EQ(disp->PutOutputString("page"), 0);
    EXPECT_EQ(disp->WriterStep(), 0);
    EXPECT_EQ(dev->Written, "");
    // 0x11 lets the writer go on. The four bytes held back leave in the next step, and the input
    // reads "abcde" with neither control character in it.
    dev->Feed(std::string("\x11" "e"));
    disp->DispatchOnce();
    EXPECT_FALSE(disp->TransmitHeld());
    EXPECT_EQ(disp->WriterStep(), 4);
    EXPECT_EQ(dev->Written, "page");
    std::string in(5, '\0');
    EXPECT_EQ(disp->GetInputBlock(reinterpret_cast<uint8_t*>(in.data()), 10), 5);
    EXPECT_EQ(in, "abcde");
    // Held output is flushed at once.
    dev->Feed(std::string("\x13"));
    disp->DispatchOnce();
    ASSERT_EQ(disp->PutOutputString("stuck"), 0);
    EXPECT_EQ(disp->FlushOutputBuffer(), 0);
    EXPECT_EQ(disp->OutputBufferUsed(), 0);
    // Without the option both characters are data.
    ASSERT_EQ(disp->DisableSoftwareFlow(), 0);
    EXPECT_FALSE(disp->TransmitHeld());
    dev->Feed(std::string("\x13\x11"));
    disp->DispatchOnce();
    EXPECT_EQ(disp->InBuffUsed(), 2);
}

TEST_F(DispatcherTest, SaveAndRestoreTriggers) {
    Open();
    disp->SetDataAvailableTrigger(2);
    const int32_t t = disp->AddTimerTrigger();
    disp->SetTimerTrigger(t, 9, false);
    const int32_t s = disp->AddStatusTrigger(stOutSent);
    TTriggerSave save;
    disp->SaveTriggers(save);
    disp->RemoveAllTriggers();
    EXPECT_EQ(disp->RemoveTrigger(t), kErrBadTriggerHandle);
    disp->RestoreTriggers(save);
    EXPECT_EQ(save.Timers.size(), 1u) << "the save keeps its copies";
    EXPECT_EQ(disp->SetTimerTrigger(t, 0, true), 0);
    EXPECT_EQ(disp->SetStatusTrigger(s, 0, true), 0);
    // The numbering began again at 8 when all triggers were removed, and 8 is the restored timer's
    // handle. Restoring has to keep new handles clear of the old ones. The low three bits are
    // masked off because timers and status triggers share the same numbers.
    const int32_t next = disp->AddTimerTrigger();
    EXPECT_NE(next, t);
    EXPECT_NE(next & ~7, s & ~7);
}

TEST(DispatcherList, HandlesAreSlotsThatAreReused) {
    auto a = std::make_unique<TTelBaseDispatcher>(nullptr, std::make_unique<test::FakeSerialDevice>());
    auto b = std::make_unique<TTelBaseDispatcher>(nullptr, std::make_unique<test::FakeSerialDevice>());
    EXPECT_EQ(TTelBaseDispatcher::FindDispatcher(a->Handle()), a.get());
    EXPECT_EQ(TTelBaseDispatcher::FindDispatcher(b->Handle()), b.get());
    // The handle is copied before the dispatcher is destroyed. Its slot then finds null until the
    // next dispatcher takes it over, so an old handle can come to name a different port.
    const int32_t freed = a->Handle();
    a.reset();
    EXPECT_EQ(TTelBaseDispatcher::FindDispatcher(freed), nullptr);
    auto c = std::make_unique<TTelBaseDispatcher>(nullptr, std::make_unique<test::FakeSerialDevice>());
    EXPECT_EQ(c->Handle(), freed);
    EXPECT_EQ(TTelBaseDispatcher::FindDispatcher(-1), nullptr);
}

// A modem that answers at once: its write puts the reply on the line and returns
// only once the reader thread has taken it, as a fast modem on a loaded machine
// can. The character trace must still show the command before its reply.
class AnsweringDevice final : public ISerialDevice {
public:
    // Read takes from the first socket and Write puts the reply into the second. The pair is
    // non-blocking, so a read with nothing waiting fails at once, and Read turns that into 0
    // bytes.
    AnsweringDevice() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_); }
    ~AnsweringDevice() override {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    int32_t Open(const std::string&) override { open_ = true; return 0; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    int32_t Read(uint8_t* buffer, size_t count) override {
        const ssize_t n = ::read(fds_[0], buffer, count);
        if (n > 0) read_ += static_cast<size_t>(n);
        return n > 0 ? static_cast<int32_t>(n) : 0;
    }
    // The target is taken before the reply is sent, since the reader thread may fetch it at once.
    // The wait ends when four more bytes have been read or after about 5 seconds (500 times 10
    // ms), so a reader that has stopped cannot hang the test. read_ is atomic because two threads
    // use it.
    int32_t Write(const uint8_t*, size_t count) override {
        const size_t want = read_ + 4;
        if (::write(fds_[1], "\r\nOK", 4) != 4) return -1;
        for (int i = 0; i < 500 && read_ < want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return static_cast<int32_t>(count);
    }
    int32_t GetState(TDeviceState& state) override { state = state_; return 0; }
    int32_t SetState(const TDeviceState& state) override { state_ = state; return 0; }
    int32_t Escape(int) override { return 0; }
    uint8_t ModemBits() override { return kMsCTS | kMsDSR | kMsDCD; }
    uint32_t TakeLineErrors() override { return 0; }
    int32_t Purge(bool, bool) override { return 0; }
    int32_t OutputQueued() override { return 0; }
    int PollHandle() const override { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
    bool open_ = false;
    std::atomic<size_t> read_{0};
    TDeviceState state_;
};

// The reply is read while the command's Write is still running. A trace entry made only after
// Write returned would come second, so the command has to be recorded before the device gets it.
TEST(DispatcherThreads, TheTraceShowsACommandBeforeTheReplyItGot) {
    // The process number in the name keeps test runs that go on at the same time out of each
    // other's files.
    const std::string dir = ::testing::TempDir() + "dispatcher-trace-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    auto trace = std::make_shared<TCharTrace>();
    trace->SetSize(1000);
    trace->SetName(dir + "/port.trc");
    trace->SetHex(true);
    trace->SetState(tlOn);
    TTelBaseDispatcher disp(nullptr, std::make_unique<AnsweringDevice>());
    disp.SetDiagnostics(nullptr, trace);
    ASSERT_EQ(disp.OpenPort("/dev/answering", 19200, 0, 8, 1, 4096, 4096, kOptRaiseDTR | kOptRaiseRTS), 0);
    ASSERT_TRUE(disp.ThreadsRunning());
    const std::string at = "AT\r";
    ASSERT_EQ(disp.PutOutputBlock(reinterpret_cast<const uint8_t*>(at.data()), at.size()), 0);
    // The block has only been queued at this point, and the test does not wait for it. It relies
    // on ClosePort to let the command and its reply pass before the trace is dumped.
    disp.ClosePort();
    ASSERT_TRUE(trace->Dump(false));
    std::ifstream in(dir + "/port.trc");
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    // In hex mode control characters appear as their code in angle brackets, so "AT\r" becomes
    // "AT<0d>". Each change of direction starts a new line, which makes the order of the two lines
    // the order of the traffic.
    EXPECT_EQ(first, "Tx: AT<0d>");
    EXPECT_EQ(second, "Rx: <0d><0a>OK");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vl
