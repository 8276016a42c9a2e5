#pragma once
// A soft Class 1 fax modem on a pseudo-terminal, for tests.
//
// The program under test opens SlavePath() as its serial port and talks T.31
// to a spandsp T.31 modem that sits on the pty's master. The modem's audio is
// joined back to back with a spandsp fax terminal (the far end) that sends a
// TIFF or receives into one. Audio moves in 20 ms blocks paced by the wall
// clock, because the program's timers are wall-clock timers; the far end's
// own timers run on the samples moved. Call control is scripted through
// Options: what happens when the program dials, and incoming calls with RING.
//
// Set VL_FAX_PEER_LOG=1 to see the spandsp protocol log and the DTE traffic
// on stderr.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vltest {

// Clicks on a worn line: bursts of random samples, each about BurstMs long,
// starting at random times (exponential gaps of MeanGapMs on average). Every
// audio direction has its own stream, drawn from Seed; the same seed gives
// the same clicks at the same audio times.
struct ClickNoise {
    uint32_t Seed = 0;        // 0 = no clicks
    int BurstMs = 40;
    int MeanGapMs = 2500;
    int Level = 6000;         // peak amplitude of the random samples
};

// One direction of clicks, sample by sample.
class ClickStream {
public:
    ClickStream(const ClickNoise& noise, uint32_t direction);
    // Adds the clicks due over the next n samples to `audio`.
    void Add(int16_t* audio, int n);
    int Bursts() const { return bursts_; }

private:
    ClickNoise noise_;
    uint64_t state_;
    int64_t untilNext_ = 0;   // samples before the next burst starts
    int burstLeft_ = 0;       // samples left in the current burst
    int bursts_ = 0;
    uint32_t Next();
    void DrawGap();
};

class SoftFaxModem {
public:
    enum class DialOutcome { Answer, Busy, NoAnswer, NoDialTone };

    struct Options {
        // Far end: sends TxTiff when not empty, else receives into RxTiff.
        std::string TxTiff;
        std::string RxTiff;
        std::string FarIdent = "FAR END";
        // spandsp T30_SUPPORT_V27TER | V29 | V17 (0 = all three).
        int FarModems = 0;
        bool FarFine = true;       // the far end accepts fine resolution
        bool FarWide = true;       // the far end accepts 255 mm (2048 pixels)
        int FarMinScanTimeMs = -1; // -1 = spandsp's default
        DialOutcome OnDial = DialOutcome::Answer;
        // The first BusyCount dials get BUSY whatever OnDial says.
        int BusyCount = 0;
        int AnswerDelayMs = 300;   // time from ATD to the far end's answer
        // Noise added to both audio directions in dBm0 (0 = none).
        float NoiseDbm0 = 0;
        // Clicks added to each audio direction on its own (none by default),
        // from the rig's start, or from the first sample of each call (as
        // between two terminals joined back to back) with ClicksFromCall.
        ClickNoise Clicks;
        bool ClicksFromCall = false;
        // A click over the far end's next frame of each of these kinds (the
        // FCF without its X bit; a kind listed twice: its first two frames),
        // whatever the timing of the call: the frame reaches the modem
        // damaged, as the random clicks do now and then.
        std::vector<uint8_t> HitFarFrames;
    };

    // Far end's phase E report and transfer statistics of one call.
    struct FarResult {
        bool Done = false;
        int Completion = -1;       // T30_ERR_xxx
        std::string CompletionText;
        int PagesTx = 0;
        int PagesRx = 0;
        int BadRows = 0;
        int BitRate = 0;
        int Width = 0;
        int YResolution = 0;
        std::string RemoteIdent;   // the ident the far end received from us
        // The FCF of the last answer to a page the far end heard as sender
        // (MCF, RTP or RTN, its last bit cleared; 0: none).
        int LastPageAnswer = 0;
    };

    explicit SoftFaxModem(Options options);
    ~SoftFaxModem();
    SoftFaxModem(const SoftFaxModem&) = delete;
    SoftFaxModem& operator=(const SoftFaxModem&) = delete;

    // Path of the pty slave: the "serial port" of the program under test.
    const std::string& SlavePath() const { return slavePath_; }

    // Starts an incoming call: the far end calls and the modem says RING
    // every RingPeriodMs until the program answers (ATA) or MaxRings passed.
    void StartIncomingCall(int maxRings = 10, int ringPeriodMs = 2000);

    // Waits (processing nothing itself) until the far end reported phase E.
    bool WaitFarEnd(std::chrono::milliseconds timeout);
    FarResult Result() const;
    // Rings sent so far in the current incoming call, numbers dialled so far.
    int RingsSent() const;
    std::vector<std::string> Dialled() const;
    // Every command line the DTE sent in command mode, in order.
    std::vector<std::string> Commands() const;
    // Milliseconds of audio moved since start (the rig's own clock).
    int64_t AudioMs() const;

    // The line goes dead: no audio either way from now on (a hang-up in the
    // middle of whatever is being sent).
    void CutLine();
    // Audio ms from the far end's answer to its phase E (-1 before).
    int64_t CallMs() const;
    // The rig's audio ms when the far end took the current call (-1 before).
    int64_t AnsweredAtMs() const;
    // The same fax from one spandsp terminal to another, joined back to back
    // (run as fast as the machine goes, timed in audio): the audio ms until
    // both ended, or -1 when the call failed.
    static int64_t ReferenceCallMs(const std::string& txTiff, const std::string& rxTiff, int modems = 0);
    // The same between two spandsp terminals limited as the program (no
    // error correction, one-dimensional coding, the modems given), over the
    // clicks given from the call's first sample: the caller sends txTiff,
    // the answerer receives into rxTiff. The caller's audio gets the clicks
    // this rig's modem sends with, unless answererAsModem (the answerer's
    // audio gets them: the rig's modem answering a call). With senderHeader
    // the caller prints a header line of its own above each page (its date,
    // time, station ID, that text and the page number), as a fax machine
    // does; without it its pages go bare.
    struct ReferenceResult {
        int CallerCompletion = -1;    // T30_ERR_xxx, -1 when it never ended
        int AnswererCompletion = -1;
        int PagesConfirmed = 0;       // pages the caller had confirmed
        int CallerLastPageAnswer = 0; // the last answer to a page the caller heard (as FarResult's)
        int PagesTaken = 0;           // pages the answerer took
        int64_t Ms = 0;               // audio ms until both ended (or gave up)
        int BitRate = 0;              // the answerer's last page rate (0: no page)
    };
    static ReferenceResult ReferenceOverClicks(const std::string& txTiff, const std::string& rxTiff, int modems,
                                               const ClickNoise& clicks, bool answererAsModem = false,
                                               const std::string& senderHeader = "");

    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string slavePath_;
};

}  // namespace vltest
