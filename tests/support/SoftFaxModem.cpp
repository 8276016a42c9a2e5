/*
 * Joins a software fax modem, reached as a serial device through a pty, to a software far-end fax
 * terminal, both built on spandsp. One thread moves bytes between the pty and the modem and passes
 * audio both ways in 20 ms blocks paced by the steady clock, adding noise, clicks or silence on
 * the way. The count of samples moved is the clock for dialling, ringing and hanging up. Once the
 * thread runs, the spandsp callbacks run on it with the mutex held, so they must not lock it
 * again; the public methods take that mutex. Two static methods instead join two terminals
 * directly, without thread or pacing, to give figures to compare with.
 */
#include "SoftFaxModem.h"

#include "PtyPair.h"

#include <spandsp.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vltest {

namespace {

// The two constants must change together: Run() moves its deadline by kBlockMs for each kBlock of
// audio. The factor 8 used throughout is samples per millisecond.
constexpr int kBlock = 160;  // 20 ms at 8000 samples a second
constexpr int kBlockMs = 20;

// A receiver's answer to a page (MCF, RTP, RTN), whatever its last bit.
bool IsPageAnswer(uint8_t fcf)
{
    // The lowest bit is cleared first, so 0x8D and 0x8C both count as 0x8C.
    fcf &= 0xFE;
    return fcf == 0x8C || fcf == 0xCC || fcf == 0x4C;
}

bool PeerLogOn()
{
    // The environment is read at the first call and the answer kept, so a later change of the
    // variable has no effect. Unset, empty, or starting with '0' means off.
    static const bool on = [] {
        const char* v = std::getenv("VL_FAX_PEER_LOG");
        return v && *v && *v != '0';
    }();
    return on;
}

void SpanMessage(int, const char* text)
{
    std::fputs(text, stderr);
}

void SetUpLog(logging_state_t* log, const char* tag)
{
    if (!log)
        return;
    if (PeerLogOn()) {
        span_log_set_level(log, SPAN_LOG_SHOW_SEVERITY | SPAN_LOG_SHOW_PROTOCOL | SPAN_LOG_SHOW_TAG
                                    | SPAN_LOG_FLOW);
        span_log_set_tag(log, tag);
        span_log_set_message_handler(log, SpanMessage);
    } else {
        span_log_set_level(log, 0);
    }
}

// Keeps control bytes visible on one log line: "AT" followed by a CR becomes "AT<0D>".
std::string Printable(const uint8_t* p, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] >= 32 && p[i] < 127)
            s += char(p[i]);
        else {
            char b[8];
            std::snprintf(b, sizeof b, "<%02X>", p[i]);
            s += b;
        }
    }
    return s;
}

}  // namespace

// The direction is mixed into the start state, so one seed gives two different but repeatable
// streams, one for each way of the line. Seed 0 turns the clicks off, and then no gap is drawn.
ClickStream::ClickStream(const ClickNoise& noise, uint32_t direction)
    : noise_(noise), state_(uint64_t(noise.Seed) * 0x9E3779B97F4A7C15ull + direction * 0xD1B54A32D192ED03ull + 1)
{
    if (noise_.Seed != 0)
        DrawGap();
}

uint32_t ClickStream::Next()
{
    // splitmix64: the same numbers on every platform.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t((z ^ (z >> 31)) >> 32);
}

// Draws the quiet time to the next burst from an exponential distribution, in samples. The +1 and
// the divisor 2^32 + 1 keep u strictly between 0 and 1, so the logarithm is finite. With a mean of
// 100 ms, u = 0.5 gives 0.693 * 800, or 554 samples.
void ClickStream::DrawGap()
{
    double u = (double(Next()) + 1.0) / 4294967297.0;
    untilNext_ = int64_t(-std::log(u) * noise_.MeanGapMs * 8.0);
}

// Adds the bursts to the audio in place. The gap and burst counters live on between calls, so a
// burst may cross a block border, and the click times depend on the number of samples passed
// through, not on what they contain.
void ClickStream::Add(int16_t* audio, int n)
{
    if (noise_.Seed == 0)
        return;
    for (int i = 0; i < n; ++i) {
        if (burstLeft_ == 0) {
            if (untilNext_ > 0) {
                --untilNext_;
                continue;
            }
            // At least one sample, since a burst length of 0 would be counted down to -1 and the
            // test for the end of the burst would not be met.
            burstLeft_ = std::max(1, noise_.BurstMs * 8);
            ++bursts_;
        }
        // With Level 1000 the remainder is 0 to 2000, so r runs from -1000 to 1000. The sum is
        // made in int and clamped, so loud audio saturates instead of wrapping round.
        int r = int(Next() % uint32_t(2 * noise_.Level + 1)) - noise_.Level;
        audio[i] = int16_t(std::clamp(audio[i] + r, -32768, 32767));
        if (--burstLeft_ == 0)
            DrawGap();
    }
}

// State shared by the thread and the public methods. mu guards it once the thread runs, except for
// stop, which is atomic because the loop reads it without the lock.
struct SoftFaxModem::Impl {
    Options opt;
    PtyPair pty;

    mutable std::mutex mu;
    std::condition_variable cv;
    std::thread thread;
    std::atomic<bool> stop{false};

    t31_state_t* t31 = nullptr;
    fax_state_t* far = nullptr;
    awgn_state_t* noiseA = nullptr;
    awgn_state_t* noiseB = nullptr;
    std::unique_ptr<ClickStream> clicksToFar;    // the modem's audio, heard by the far end
    std::unique_ptr<ClickStream> clicksToModem;  // the far end's audio, heard by the modem
    // Each entry is used up by one damaged frame, so a kind listed twice is hit twice. Entries are
    // compared with the frame byte after its lowest bit is cleared, so they need that bit clear
    // too.
    std::vector<uint8_t> hitsLeft;   // far-end frame kinds still to be damaged
    int64_t hitAt = -1;              // samples: a click over the far end's audio starts
    int64_t hitEnd = -1;             // and ends
    uint32_t hitNoise = 12345;
    // Starts far in the past so that the first frame of the far end counts as one sent after a
    // pause.
    int64_t lastFarFrameAt = -1000000;
    int lastPageAnswer = 0;  // the far end's last answer to a page heard

    // False while the modem refuses more DTE data: FeedDte() stops, and Run() no longer reads from
    // the master.
    bool cts = true;
    std::string toDte;          // modem output not yet written to the master
    std::string commandLine;    // command-mode bytes since the last CR
    bool dataDle = false;       // a DLE is pending in a data mode
    std::vector<std::string> commands;
    std::vector<std::string> dialled;

    int64_t samples = 0;        // audio moved
    // Pending call control, in samples of the rig's clock (-1 = none).
    int64_t dialEventAt = -1;
    int64_t farHangupAt = -1;
    // Dial attempts still to be answered with busy before opt.OnDial applies.
    int busyLeft = 0;
    bool lineCut = false;
    int64_t answeredAt = -1;  // samples when the far end took the call
    int64_t phaseEAt = -1;
    bool incoming = false;
    int ringsLeft = 0;
    int ringPeriod = 0;
    int64_t nextRingAt = -1;
    int ringsSent = 0;

    FarResult result;

    // Runs after Stop() has joined the thread, so the loop no longer uses the states freed here.
    ~Impl()
    {
        if (far)
            fax_free(far);
        if (t31)
            t31_free(t31);
        if (noiseA)
            awgn_free(noiseA);
        if (noiseB)
            awgn_free(noiseB);
    }

    // --- spandsp callbacks ---------------------------------------------------

    static int AtTx(at_state_t*, void* user, const uint8_t* buf, size_t len)
    {
        auto* self = static_cast<Impl*>(user);
        if (PeerLogOn())
            std::fprintf(stderr, "MODEM->DTE %s\n", Printable(buf, len).c_str());
        self->toDte.append(reinterpret_cast<const char*>(buf), len);
        return int(len);
    }

    // Turns the modem's call control requests into timers on the sample clock or into direct
    // answers. Dialling only notes the number and a due time, and CallControl() delivers the
    // outcome: a delay of 2000 ms falls due 16000 samples later.
    static int Control(t31_state_t*, void* user, int op, const char* num)
    {
        auto* self = static_cast<Impl*>(user);
        switch (op) {
        case AT_MODEM_CONTROL_CALL:
            self->dialled.push_back(num ? num : "");
            self->dialEventAt = self->samples + int64_t(self->opt.AnswerDelayMs) * 8;
            break;
        case AT_MODEM_CONTROL_ANSWER:
            // Ignored unless a call is ringing. The ring timer is stopped first, and the far end
            // is created as the calling side before the modem is told that it is connected.
            if (self->incoming) {
                self->incoming = false;
                self->nextRingAt = -1;
                self->answeredAt = self->samples;
                self->StartFar(/*calling=*/true);
                t31_call_event(self->t31, AT_CALL_EVENT_ANSWERED);
            }
            break;
        case AT_MODEM_CONTROL_HANGUP:
        case AT_MODEM_CONTROL_ONHOOK:
            // A dial still waiting for its outcome is dropped. The far end's deadline below is set
            // only when none is pending, so a hangup followed by an on-hook request does not push
            // it back.
            self->dialEventAt = -1;
            // A caller not answered yet rings on: hanging up ends only the
            // call the modem is in (a caller who rang while it was cut
            // off is still there).
            // Give the far end a second to finish what it was sending.
            if (self->far && !self->result.Done && self->farHangupAt < 0)
                self->farHangupAt = self->samples + 8000;
            break;
        case AT_MODEM_CONTROL_CTS:
            // For this operation num carries a flag, not a string, so it is compared with zero and
            // not dereferenced.
            self->cts = reinterpret_cast<intptr_t>(num) != 0;
            break;
        default:
            break;
        }
        return 0;
    }

    // Takes the far end's final figures. The first completion of a call is kept and later ones are
    // ignored until StartFar() clears the result. The caller holds mu, so a thread woken here from
    // WaitFarEnd() goes on once Run() releases it.
    static void PhaseE(t30_state_t* t30, void* user, int completion)
    {
        auto* self = static_cast<Impl*>(user);
        if (self->result.Done)
            return;
        t30_stats_t st;
        t30_get_transfer_statistics(t30, &st);
        FarResult r;
        r.Done = true;
        r.Completion = completion;
        r.CompletionText = t30_completion_code_to_str(completion);
        r.PagesTx = st.pages_tx;
        r.PagesRx = st.pages_rx;
        r.BadRows = st.bad_rows;
        r.BitRate = st.bit_rate;
        r.Width = st.width;
        r.YResolution = st.y_resolution;
        const char* id = t30_get_rx_ident(t30);
        r.RemoteIdent = id ? id : "";
        r.LastPageAnswer = self->lastPageAnswer;
        self->result = r;
        self->phaseEAt = self->samples;
        if (PeerLogOn())
            std::fprintf(stderr, "FAR END phase E: %d %s pages tx %d rx %d bad rows %d\n", completion,
                         r.CompletionText.c_str(), r.PagesTx, r.PagesRx, r.BadRows);
        self->cv.notify_all();
    }

    // The far end queues a frame: it goes out after the preamble (about 1 s
    // of flags) when the far end's transmitter was idle, at once after a
    // frame of the same transmission.
    static void FarFrame(t30_state_t*, void* user, int incoming, const uint8_t* msg, int len)
    {
        auto* self = static_cast<Impl*>(user);
        if (incoming && len >= 3 && IsPageAnswer(msg[2]))
            self->lastPageAnswer = msg[2] & 0xFE;
        if (incoming || len < 3)
            return;
        // Less than 3 s (24000 samples) since the previous outgoing frame counts as the same
        // transmission. The time is noted for every outgoing frame, damaged or not, so that the
        // next one is judged correctly.
        bool followOn = self->samples - self->lastFarFrameAt < 8 * 3000;
        self->lastFarFrameAt = self->samples;
        auto it = std::find(self->hitsLeft.begin(), self->hitsLeft.end(), uint8_t(msg[2] & 0xFE));
        if (it == self->hitsLeft.end())
            return;
        self->hitsLeft.erase(it);
        // A frame that follows on is hit from 60 ms after it is queued for 600 ms; one after a
        // pause is hit from 950 ms, when the preamble is nearly over, for 300 ms. AudioBlock()
        // adds the noise.
        self->hitAt = self->samples + 8 * (followOn ? 60 : 950);
        self->hitEnd = self->hitAt + 8 * (followOn ? 600 : 300);
        if (PeerLogOn())
            std::fprintf(stderr, "CLICK over the far end's frame %02X\n", msg[2]);
    }

    // --- the far end -----------------------------------------------------------

    void StartFar(bool calling)
    {
        if (far)
            fax_free(far);
        result = FarResult{};
        lastPageAnswer = 0;
        farHangupAt = -1;
        lineCut = false;
        phaseEAt = -1;
        far = fax_init(nullptr, calling ? 1 : 0);
        // The clicks of the seed start with the call, as between two
        // terminals joined at their first sample.
        if (opt.Clicks.Seed != 0 && opt.ClicksFromCall) {
            // Made anew at each call so that every call meets the same clicks. Numbers 1 and 2 are
            // the directions ReferenceOverClicks() uses, which makes the two runs comparable.
            clicksToFar = std::make_unique<ClickStream>(opt.Clicks, 1);
            clicksToModem = std::make_unique<ClickStream>(opt.Clicks, 2);
        }
        SetUpLog(fax_get_logging_state(far), "FAR");
        t30_state_t* t30 = fax_get_t30_state(far);
        SetUpLog(t30_get_logging_state(t30), "FAR-T30");
        // Makes the terminal give silence while it has nothing to send, so the audio keeps flowing
        // in both directions.
        fax_set_transmit_on_idle(far, 1);
        t30_set_tx_ident(t30, opt.FarIdent.c_str());
        if (!opt.TxTiff.empty())
            t30_set_tx_file(t30, opt.TxTiff.c_str(), -1, -1);
        if (!opt.RxTiff.empty())
            t30_set_rx_file(t30, opt.RxTiff.c_str(), -1);
        // Without error correction, and with one-dimensional coding alone, damage on the line
        // shows up as bad rows and page answers instead of being repaired by resent blocks.
        t30_set_ecm_capability(t30, 0);
        t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION);
        t30_set_supported_modems(t30, opt.FarModems ? opt.FarModems
                                                    : T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17);
        t30_set_supported_resolutions(t30, T30_SUPPORT_STANDARD_RESOLUTION
                                               | (opt.FarFine ? T30_SUPPORT_FINE_RESOLUTION : 0));
        t30_set_supported_image_sizes(t30, T30_SUPPORT_215MM_WIDTH | (opt.FarWide ? T30_SUPPORT_255MM_WIDTH : 0)
                                               | T30_SUPPORT_UNLIMITED_LENGTH | T30_SUPPORT_A4_LENGTH
                                               | T30_SUPPORT_B4_LENGTH | T30_SUPPORT_US_LETTER_LENGTH
                                               | T30_SUPPORT_US_LEGAL_LENGTH);
        // A negative value leaves spandsp's own setting in place, while 0 is passed on as a real
        // value.
        if (opt.FarMinScanTimeMs >= 0)
            t30_set_minimum_scan_line_time(t30, opt.FarMinScanTimeMs);
        t30_set_phase_e_handler(t30, PhaseE, this);
        t30_set_real_time_frame_handler(t30, FarFrame, this);
    }

    // --- DTE side --------------------------------------------------------------

    bool InCommandMode() const
    {
        int mode = t31->at_state.at_rx_mode;
        return mode == AT_MODE_ONHOOK_COMMAND || mode == AT_MODE_OFFHOOK_COMMAND;
    }

    // Feeds DTE bytes to the modem. Command bytes go one by one so that a
    // mode change at the end of a command line takes effect for the next
    // byte; data bytes go in runs that stop after a DLE ETX for the same
    // reason. Returns the bytes consumed (fewer when the modem holds CTS).
    size_t FeedDte(const uint8_t* p, size_t n)
    {
        size_t i = 0;
        while (i < n && cts) {
            if (InCommandMode()) {
                uint8_t c = p[i++];
                if (c == '\r') {
                    // The line is recorded before the modem gets its CR, so it is already listed
                    // when the command takes effect. Empty lines are left out.
                    if (!commandLine.empty())
                        commands.push_back(commandLine);
                    if (PeerLogOn())
                        std::fprintf(stderr, "DTE->MODEM %s\n", commandLine.c_str());
                    commandLine.clear();
                } else if (c != '\n') {
                    commandLine += char(c);
                }
                // A DLE left over from an earlier data phase must not pair with the first byte of
                // the next one.
                dataDle = false;
                t31_at_rx(t31, reinterpret_cast<const char*>(&c), 1);
                continue;
            }
            int mode = t31->at_state.at_rx_mode;
            size_t end = i;
            size_t limit = std::min(n, i + 256);
            bool framed = mode == AT_MODE_HDLC || mode == AT_MODE_STUFFED;
            while (end < limit) {
                uint8_t c = p[end++];
                if (!framed)
                    break;  // delivery or connected: one byte at a time
                // In the bytes 10 03 41 54 the run ends after 03, and the mode is looked up again
                // before 41 54 is passed on. In 10 10 03 the second 10 completes the pair, so the
                // 03 is plain data and the run goes on. The flag outlives the call, so a pair
                // split between two reads is still found.
                if (dataDle) {
                    dataDle = false;
                    if (c == 0x03)
                        break;
                } else if (c == 0x10) {
                    dataDle = true;
                }
            }
            t31_at_rx(t31, reinterpret_cast<const char*>(p + i), int(end - i));
            i = end;
        }
        return i;
    }

    // --- the loop --------------------------------------------------------------

    void AudioBlock()
    {
        int16_t modemOut[kBlock];
        int16_t farOut[kBlock];
        // A short return is filled up with silence, so that each receiver gets a full block and
        // the clock stays true.
        int n = t31_tx(t31, modemOut, kBlock);
        if (n < kBlock)
            std::memset(modemOut + n, 0, sizeof(int16_t) * (kBlock - n));
        std::memset(farOut, 0, sizeof farOut);
        if (far) {
            int m = fax_tx(far, farOut, kBlock);
            if (m < kBlock)
                std::memset(farOut + m, 0, sizeof(int16_t) * (kBlock - m));
        }
        // The cut comes before the noise, so a dead line still carries background noise when noise
        // is switched on, but no audio from either end.
        if (lineCut) {
            std::memset(modemOut, 0, sizeof modemOut);
            std::memset(farOut, 0, sizeof farOut);
        }
        if (noiseA && noiseB) {
            for (int i = 0; i < kBlock; ++i) {
                modemOut[i] = int16_t(std::clamp(modemOut[i] + awgn(noiseA), -32768, 32767));
                farOut[i] = int16_t(std::clamp(farOut[i] + awgn(noiseB), -32768, 32767));
            }
        }
        // Catches the first block that reaches past hitAt. For a hit from 7600 to 10000, the block
        // starting at 7520 is damaged from index 80 on, and the block at 9920 up to index 79,
        // after which hitAt is cleared.
        if (hitAt >= 0 && samples + kBlock > hitAt) {
            // Loud noise from hitAt to hitEnd over the far end's audio: the
            // frame's own bits, wherever they fall in that time.
            int from = int(std::max<int64_t>(0, hitAt - samples));
            for (int i = from; i < kBlock && samples + i < hitEnd; ++i) {
                hitNoise = hitNoise * 1664525u + 1013904223u;
                // The upper 16 bits modulo 32001, less 16000, give a value from -16000 to 16000.
                // The generator starts from a fixed number, so a run gets the same noise sequence
                // each time.
                farOut[i] = int16_t(std::clamp(farOut[i] + int(hitNoise >> 16) % 32001 - 16000, -32768, 32767));
            }
            if (samples + kBlock >= hitEnd)
                hitAt = -1;
        }
        // The two streams are created together, so testing one covers both. They stand still while
        // the line is cut.
        if (clicksToFar && !lineCut) {
            clicksToFar->Add(modemOut, kBlock);
            clicksToModem->Add(farOut, kBlock);
        }
        if (far)
            fax_rx(far, modemOut, kBlock);
        t31_rx(t31, farOut, kBlock);
        samples += kBlock;
    }

    // Fires the timers that have fallen due. It runs before each audio block, so an event takes
    // effect at a block border, up to 20 ms late. Each timer is cleared as it fires and gives one
    // event.
    void CallControl()
    {
        if (dialEventAt >= 0 && samples >= dialEventAt) {
            dialEventAt = -1;
            DialOutcome outcome = opt.OnDial;
            // With BusyCount 2 the first two dials get busy and the third gets opt.OnDial.
            if (busyLeft > 0) {
                --busyLeft;
                outcome = DialOutcome::Busy;
            }
            switch (outcome) {
            case DialOutcome::Answer:
                // The far end must exist before the modem hears that it is connected, since the
                // audio block that follows runs both.
                answeredAt = samples;
                StartFar(/*calling=*/false);
                t31_call_event(t31, AT_CALL_EVENT_CONNECTED);
                break;
            case DialOutcome::Busy:
                t31_call_event(t31, AT_CALL_EVENT_BUSY);
                break;
            case DialOutcome::NoAnswer:
                t31_call_event(t31, AT_CALL_EVENT_NO_ANSWER);
                break;
            case DialOutcome::NoDialTone:
                t31_call_event(t31, AT_CALL_EVENT_NO_DIALTONE);
                break;
            }
        }
        if (incoming && nextRingAt >= 0 && samples >= nextRingAt) {
            // With 2 rings and a period of 5000 ms the modem is alerted at 0 and 5 s, and the
            // caller gives up at 10 s. Until then the call can still be answered, even after the
            // last ring.
            if (ringsLeft > 0) {
                --ringsLeft;
                ++ringsSent;
                t31_call_event(t31, AT_CALL_EVENT_ALERTING);
                nextRingAt = samples + int64_t(ringPeriod) * 8;
            } else {
                incoming = false;
                nextRingAt = -1;
            }
        }
        if (farHangupAt >= 0 && samples >= farHangupAt) {
            farHangupAt = -1;
            // A far end that has already reported its result is left alone.
            if (far && !result.Done)
                t30_terminate(fax_get_t30_state(far));
        }
    }

    void FlushToDte()
    {
        while (!toDte.empty()) {
            // The pty may take only part of the buffer; what was written is removed from the
            // front, so the rest goes out later in the right order.
            ssize_t w = ::write(pty.Master(), toDte.data(), toDte.size());
            if (w > 0) {
                toDte.erase(0, size_t(w));
                continue;
            }
            if (w < 0 && errno == EINTR)
                continue;
            break;  // EAGAIN: the DTE is not reading; try again later
        }
    }

    // The thread's loop: feed the modem, move the audio that is due, write its output, then wait
    // in poll for bytes or the next block. The deadline is absolute and grows by 20 ms a block, so
    // a late wakeup is made up for and does not add up.
    void Run()
    {
        using Clock = std::chrono::steady_clock;
        auto next = Clock::now();
        std::vector<uint8_t> pending;  // read from the master, not yet taken
        uint8_t buf[1024];
        while (!stop.load()) {
            {
                std::lock_guard<std::mutex> lock(mu);
                if (!pending.empty() && cts) {
                    size_t used = FeedDte(pending.data(), pending.size());
                    pending.erase(pending.begin(), pending.begin() + long(used));
                }
                int catchUp = 0;
                // At most 25 blocks, half a second of audio, are moved in one pass, so that after
                // a delay the DTE's bytes and the waiting public methods still get their turn.
                while (Clock::now() >= next && catchUp < 25) {
                    CallControl();
                    AudioBlock();
                    next += std::chrono::milliseconds(kBlockMs);
                    ++catchUp;
                }
                // Drops the backlog, so from here the sample clock lags behind real time for good.
                if (catchUp == 25 && Clock::now() > next + std::chrono::milliseconds(500))
                    next = Clock::now();  // hopelessly behind (debugger, heavy load): do not race
                FlushToDte();
            }
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            if (wait < 0)
                wait = 0;
            pollfd pfd{pty.Master(), 0, 0};
            bool wantRead;
            {
                std::lock_guard<std::mutex> lock(mu);
                // Stops reading at 4096 waiting bytes, leaving further data in the pty. One read
                // adds up to 1024, so pending stays below 5120.
                wantRead = cts && pending.size() < 4096;
                // POLLOUT is asked for only while output is waiting; otherwise a writable pty
                // would end each poll at once and the loop would spin.
                pfd.events = short((wantRead ? POLLIN : 0) | (toDte.empty() ? 0 : POLLOUT));
            }
            // The wait was cut to whole milliseconds, so 1 is added: with 19.6 ms to go, poll gets
            // 20 and not 19, and does not return just before the deadline.
            int r = ::poll(&pfd, 1, int(wait) + 1);
            if (r > 0 && (pfd.revents & POLLIN)) {
                ssize_t got = ::read(pty.Master(), buf, sizeof buf);
                if (got > 0)
                    pending.insert(pending.end(), buf, buf + got);
            }
            // A hangup is reported by poll at once and again each time, so without this sleep the
            // loop would run without pause until a reader opens the slave.
            if (r > 0 && (pfd.revents & (POLLHUP | POLLERR)) && !(pfd.revents & POLLIN)) {
                // No reader on the slave side at all: just keep time.
                std::this_thread::sleep_until(next);
            }
        }
    }
};

SoftFaxModem::SoftFaxModem(Options options) : impl_(std::make_unique<Impl>())
{
    impl_->opt = std::move(options);
    impl_->busyLeft = impl_->opt.BusyCount;
    impl_->hitsLeft = impl_->opt.HitFarFrames;
    slavePath_ = impl_->pty.SlavePath();
    Impl* d = impl_.get();
    // The callbacks keep a plain pointer to Impl, which stays valid because Impl lives on the heap
    // for as long as the modem state it owns.
    d->t31 = t31_init(nullptr, Impl::AtTx, d, Impl::Control, d, nullptr, nullptr);
    if (!d->t31)
        throw std::runtime_error("t31_init failed");
    SetUpLog(t31_get_logging_state(d->t31), "T31");
    t31_set_transmit_on_idle(d->t31, 1);
    // 0 means no noise. The two directions have different fixed seeds, so their noise differs but
    // is repeatable.
    if (d->opt.NoiseDbm0 != 0) {
        d->noiseA = awgn_init_dbm0(nullptr, 1234567, d->opt.NoiseDbm0);
        d->noiseB = awgn_init_dbm0(nullptr, 7654321, d->opt.NoiseDbm0);
    }
    // These streams run from the modem's start and on through all its calls; with ClicksFromCall,
    // StartFar() makes them instead.
    if (d->opt.Clicks.Seed != 0 && !d->opt.ClicksFromCall) {
        d->clicksToFar = std::make_unique<ClickStream>(d->opt.Clicks, 1);
        d->clicksToModem = std::make_unique<ClickStream>(d->opt.Clicks, 2);
    }
    // Started last, because Run() uses everything set up above without further checks.
    d->thread = std::thread([d] { d->Run(); });
}

SoftFaxModem::~SoftFaxModem()
{
    Stop();
}

// Asks the loop to end and waits for it, which takes until its current pass and poll are over. A
// second call finds nothing to join, and the getters still work afterwards.
void SoftFaxModem::Stop()
{
    if (!impl_)
        return;
    impl_->stop = true;
    if (impl_->thread.joinable())
        impl_->thread.join();
}

// The first ring is due at once, at the next CallControl(). A call that is still ringing is
// replaced and its ring count starts again from 0.
void SoftFaxModem::StartIncomingCall(int maxRings, int ringPeriodMs)
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->incoming = true;
    impl_->ringsLeft = maxRings;
    impl_->ringsSent = 0;
    impl_->ringPeriod = ringPeriodMs;
    impl_->nextRingAt = impl_->samples;
}

// Returns true at once if the far end has already finished, and false on timeout. Done stays set
// until StartFar() begins the next call, so until that one is answered an earlier result still
// satisfies the wait.
bool SoftFaxModem::WaitFarEnd(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(impl_->mu);
    return impl_->cv.wait_for(lock, timeout, [this] { return impl_->result.Done; });
}

SoftFaxModem::FarResult SoftFaxModem::Result() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->result;
}

// Silences both directions from the next block on and gives the far end 1 s before it is ended,
// replacing any deadline set by a hangup. The line stays cut until the next call is answered.
void SoftFaxModem::CutLine()
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->lineCut = true;
    // The far end notices within a second or so; it is not waited for.
    impl_->farHangupAt = impl_->samples + 8000;
}

// From the answer to the far end's completion, or -1 while either is missing. Answered at sample
// 16000 and finished at 496000 gives 480000 / 8 = 60000 ms.
int64_t SoftFaxModem::CallMs() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (impl_->answeredAt < 0 || impl_->phaseEAt < 0)
        return -1;
    return (impl_->phaseEAt - impl_->answeredAt) / 8;
}

int64_t SoftFaxModem::AnsweredAtMs() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->answeredAt < 0 ? -1 : impl_->answeredAt / 8;
}

// Sends the file between two directly joined terminals and returns how long it took in audio time,
// not in real time. It returns -1 if either end fails or both have not finished within 600 s of
// audio.
int64_t SoftFaxModem::ReferenceCallMs(const std::string& txTiff, const std::string& rxTiff, int modems)
{
    struct End {
        fax_state_t* fax = nullptr;
        bool done = false;
        int completion = -1;
    } a, b;
    auto phaseE = [](t30_state_t*, void* user, int completion) {
        auto* e = static_cast<End*>(user);
        e->done = true;
        e->completion = completion;
    };
    auto setUp = [&](End& e, bool calling, const std::string& tx, const std::string& rx) {
        e.fax = fax_init(nullptr, calling ? 1 : 0);
        t30_state_t* t30 = fax_get_t30_state(e.fax);
        fax_set_transmit_on_idle(e.fax, 1);
        t30_set_tx_ident(t30, calling ? "CALLER" : "ANSWERER");
        if (!tx.empty())
            t30_set_tx_file(t30, tx.c_str(), -1, -1);
        if (!rx.empty())
            t30_set_rx_file(t30, rx.c_str(), -1);
        t30_set_ecm_capability(t30, 0);
        t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION);
        t30_set_supported_modems(t30, modems ? modems : T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17);
        t30_set_supported_resolutions(t30, T30_SUPPORT_STANDARD_RESOLUTION | T30_SUPPORT_FINE_RESOLUTION);
        t30_set_supported_image_sizes(t30, T30_SUPPORT_215MM_WIDTH | T30_SUPPORT_255MM_WIDTH
                                               | T30_SUPPORT_UNLIMITED_LENGTH | T30_SUPPORT_A4_LENGTH
                                               | T30_SUPPORT_B4_LENGTH);
        t30_set_phase_e_handler(t30, phaseE, &e);
    };
    setUp(a, true, txTiff, "");
    setUp(b, false, "", rxTiff);
    int64_t samples = 0;
    int16_t ab[kBlock], ba[kBlock];
    while (!(a.done && b.done) && samples < int64_t(8000) * 600) {
        // Both ends send before either receives, so neither is a block ahead of the other.
        int n = fax_tx(a.fax, ab, kBlock);
        if (n < kBlock)
            std::memset(ab + n, 0, sizeof(int16_t) * size_t(kBlock - n));
        n = fax_tx(b.fax, ba, kBlock);
        if (n < kBlock)
            std::memset(ba + n, 0, sizeof(int16_t) * size_t(kBlock - n));
        fax_rx(b.fax, ab, kBlock);
        fax_rx(a.fax, ba, kBlock);
        samples += kBlock;
    }
    // completion starts at -1, so an end that did not finish counts as failed.
    bool ok = a.completion == 0 && b.completion == 0;
    fax_free(a.fax);
    fax_free(b.fax);
    return ok ? samples / 8 : -1;
}

// Like ReferenceCallMs(), but with clicks on the line and a full result even when the call fails.
// With modems 0 it offers V.27ter and V.29 but not V.17, unlike the other methods here.
SoftFaxModem::ReferenceResult SoftFaxModem::ReferenceOverClicks(const std::string& txTiff, const std::string& rxTiff,
                                                               int modems, const ClickNoise& clicks,
                                                               bool answererAsModem, const std::string& senderHeader)
{
    struct End {
        fax_state_t* fax = nullptr;
        bool done = false;
        int completion = -1;
        int pagesTx = 0;
        int pagesRx = 0;
        int bitRate = 0;
        int lastPageAnswer = 0;
    } a, b;
    auto phaseE = [](t30_state_t* t30, void* user, int completion) {
        auto* e = static_cast<End*>(user);
        // Keeps the figures of the first completion.
        if (e->done)
            return;
        t30_stats_t st;
        t30_get_transfer_statistics(t30, &st);
        e->done = true;
        e->completion = completion;
        e->pagesTx = st.pages_tx;
        e->pagesRx = st.pages_rx;
        e->bitRate = st.bit_rate;
    };
    auto setUp = [&](End& e, bool calling, const std::string& tx, const std::string& rx) {
        e.fax = fax_init(nullptr, calling ? 1 : 0);
        t30_state_t* t30 = fax_get_t30_state(e.fax);
        SetUpLog(fax_get_logging_state(e.fax), calling ? "CALLER" : "ANSWERER");
        SetUpLog(t30_get_logging_state(t30), calling ? "CALLER-T30" : "ANSWERER-T30");
        fax_set_transmit_on_idle(e.fax, 1);
        t30_set_tx_ident(t30, calling ? "CALLER" : "ANSWERER");
        if (!tx.empty())
            t30_set_tx_file(t30, tx.c_str(), -1, -1);
        if (!rx.empty())
            t30_set_rx_file(t30, rx.c_str(), -1);
        // The header goes to the sending end alone. It is not laid over the image, so the page
        // grows by the header's rows.
        if (!tx.empty() && !senderHeader.empty()) {
            t30_set_tx_page_header_info(t30, senderHeader.c_str());
            t30_set_tx_page_header_overlays_image(t30, 0);
        }
        t30_set_ecm_capability(t30, 0);
        t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION);
        t30_set_supported_modems(t30, modems ? modems : T30_SUPPORT_V27TER | T30_SUPPORT_V29);
        t30_set_supported_resolutions(t30, T30_SUPPORT_STANDARD_RESOLUTION | T30_SUPPORT_FINE_RESOLUTION);
        t30_set_supported_image_sizes(t30, T30_SUPPORT_215MM_WIDTH | T30_SUPPORT_255MM_WIDTH
                                               | T30_SUPPORT_UNLIMITED_LENGTH | T30_SUPPORT_A4_LENGTH
                                               | T30_SUPPORT_B4_LENGTH | T30_SUPPORT_US_LETTER_LENGTH
                                               | T30_SUPPORT_US_LEGAL_LENGTH);
        t30_set_phase_e_handler(t30, phaseE, &e);
        t30_set_real_time_frame_handler(
            t30,
            [](t30_state_t*, void* user, int incoming, const uint8_t* msg, int len) {
                if (incoming && len >= 3 && IsPageAnswer(msg[2]))
                    static_cast<End*>(user)->lastPageAnswer = msg[2] & 0xFE;
            },
            &e);
    };
    // a calls and sends, b answers and receives.
    setUp(a, true, txTiff, "");
    setUp(b, false, "", rxTiff);
    // Stream 1 is what the modem under test sends and stream 2 what it hears. If the answerer
    // stands for the modem, the numbers are swapped, so that each role meets the same clicks as in
    // a call through the modem.
    ClickStream aToB(clicks, answererAsModem ? 2 : 1), bToA(clicks, answererAsModem ? 1 : 2);
    int64_t samples = 0;
    int16_t ab[kBlock], ba[kBlock];
    while (!(a.done && b.done) && samples < int64_t(8000) * 600) {
        int n = fax_tx(a.fax, ab, kBlock);
        if (n < kBlock)
            std::memset(ab + n, 0, sizeof(int16_t) * size_t(kBlock - n));
        n = fax_tx(b.fax, ba, kBlock);
        if (n < kBlock)
            std::memset(ba + n, 0, sizeof(int16_t) * size_t(kBlock - n));
        aToB.Add(ab, kBlock);
        bToA.Add(ba, kBlock);
        fax_rx(b.fax, ab, kBlock);
        fax_rx(a.fax, ba, kBlock);
        samples += kBlock;
    }
    ReferenceResult r;
    // The page counts and the bit rate are filled in at completion, so they stay 0 for an end that
    // ran into the 600 s limit.
    r.CallerCompletion = a.done ? a.completion : -1;
    r.AnswererCompletion = b.done ? b.completion : -1;
    r.PagesConfirmed = a.pagesTx;
    r.CallerLastPageAnswer = a.lastPageAnswer;
    r.PagesTaken = b.pagesRx;
    r.Ms = samples / 8;
    r.BitRate = b.bitRate;
    fax_free(a.fax);
    fax_free(b.fax);
    return r;
}

int SoftFaxModem::RingsSent() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->ringsSent;
}

// Returns a copy made under the lock, so the caller can go through it while the thread adds more
// numbers.
std::vector<std::string> SoftFaxModem::Dialled() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->dialled;
}

// The command lines in the order received, without their CR, copied under the lock.
std::vector<std::string> SoftFaxModem::Commands() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->commands;
}

// Audio moved since the start, in steps of 20 ms. It can be less than the real time passed,
// because Run() drops a large backlog.
int64_t SoftFaxModem::AudioMs() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->samples / 8;
}

}  // namespace vltest
