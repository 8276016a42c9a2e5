// Calls over a worn line, the program beside spandsp: call i runs over the
// clicks of seed i (bursts of noise of 40 ms, one every 2.5 s on average,
// each way), from the call's first sample on both sides; a dense run beside
// it has its clicks twice as often (one every 1.25 s on average each way,
// seeds 201 to 240: at that density whether a page keeps 190 of its rows
// turns on a click or two, and ten calls tell little). Even forty tell a gap
// of a few pages from chance poorly: a page that starts half a second later
// meets other clicks (spandsp's own one-page sends keep 25 or 34 intact pages
// over seeds 241 to 400, without and with a header line), so for one-page
// sends at the dense rate take --dense-calls 200 as well. The program's calls
// go through the real fax server on the soft modem (a spandsp T.31 modem
// joined to a spandsp T.30 terminal, in real time); the reference calls join
// two spandsp T.30 terminals limited as the program (V.27ter and V.29, no
// error correction) back to back through the same clicks, in the same roles.
//
// Each fax (one page, then three pages) goes each way. Every page the
// receiving side kept is compared row by row with the pages sent: it is the
// page sent whose rows it holds most of (in order), and it is intact when it
// holds at least 95 % of them. The table gives, for the program and spandsp
// side by side: calls completed (both ends ended without error), calls the
// receiving end refused to confirm (not completed, the last answer to a page
// the sender heard RTN: the sender then gave up, where another call was lost
// on the line; for the program's sends not counted, "-"), pages confirmed to
// the sender (as each sender heard them confirmed, the program's as
// spandsp's; a program's send shows beside each call what the far end counts
// it confirmed), pages stored, pages lost (confirmed but not stored), pages
// stored twice, intact pages, the calls' durations (audio seconds from the
// answer until both ends ended: shortest, median, longest) and their wall
// times (seconds from the job's submission, or the incoming call's start,
// until both ends ended: a hold before the dial shows; spandsp's calls run as
// fast as they compute, their wall time is that).
//
// With --verbose each call also shows the most rows kept of each page sent
// and the rate of the receiving end's last page;
// --no-header sends the program's pages without their header line (to
// measure what its rows cost); --reference-header has spandsp's sender print
// a header line of its own above each page (its date, time, the program's
// header text, its station ID and the page number), and gives the program's
// pages a header line of the same fields, so that both senders' pages carry
// a like header.
//
// Not a test: a call of the program takes half a minute to a minute of real
// time; --jobs runs that many calls at once, each in a process of its own
// (as many as the machine has cores unless told; on a machine others share,
// take few, as a call starved of its time is a call of another line).
//   fax_noisy_line_calls [--calls N] [--first-seed S] [--mean-gap-ms 2500]
//                        [--dense-calls N] [--dense-first-seed S] [--dense-gap-ms 1250]
//                        [--usual-only|--dense-only] [--jobs J] [--pages 1|3]
//                        [--send-only|--receive-only] [--program-only|--reference-only]
//                        [--no-header] [--reference-header] [--verbose]
#include "fax/ServerRig.h"

#include "comm/ResultCodes.h"
#include "fax/FaxImage.h"

#include <QCoreApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace vl;
using namespace std::chrono_literals;

namespace {

constexpr int kModems = 1 | 2;  // spandsp's V.27ter and V.29
constexpr int kRows = 200;

bool gVerbose = false;
bool gNoHeader = false;  // the program's pages go without their header line
bool gReferenceHeader = false;  // spandsp's sender prints a header line too

// The header text of the rig's recipient, which the program's pages carry.
constexpr const char* kHeaderText = "Header for 5551234";

vltest::ClickNoise Clicks(uint32_t seed, int meanGapMs)
{
    vltest::ClickNoise c;
    c.Seed = seed;
    c.MeanGapMs = meanGapMs;
    return c;
}

std::vector<vltest::FaxRaster> SentPages(int count)
{
    std::vector<vltest::FaxRaster> pages;
    for (int p = 1; p <= count; ++p)
        pages.push_back(vltest::PatternPage(1728, false, kRows, p));
    return pages;
}

using Rows = std::vector<std::vector<uint8_t>>;

// How many rows of `sent` `kept` holds whole and in order (their longest
// common run of rows, gaps allowed).
int RowsKept(const Rows& sent, const Rows& kept)
{
    std::vector<int> prev(kept.size() + 1, 0), cur(kept.size() + 1, 0);
    for (size_t i = 1; i <= sent.size(); ++i) {
        for (size_t j = 1; j <= kept.size(); ++j)
            cur[j] = sent[i - 1] == kept[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        std::swap(prev, cur);
    }
    return prev[kept.size()];
}

// One call's figures.
struct Tally {
    int calls = 0;
    int completed = 0;
    int refused = 0;    // calls whose sender gave up after RTN (-1: not counted)
    int confirmed = 0;
    int stored = 0;
    int lost = 0;
    int twice = 0;
    int intact = 0;
    int farKept = -1;   // pages the far end counts it confirmed (the program's sends)
    long ms = 0;        // the call's duration, audio ms
    long wallMs = 0;    // from the submission to the call's end, wall ms
    std::vector<long> durations;
    std::vector<long> walls;
    std::string rowsKept;  // the most rows kept of each page sent (shown with --verbose)
    Tally& operator+=(const Tally& t)
    {
        durations.push_back(t.ms);
        walls.push_back(t.wallMs);
        calls += t.calls;
        completed += t.completed;
        refused = refused < 0 || t.refused < 0 ? -1 : refused + t.refused;
        confirmed += t.confirmed;
        stored += t.stored;
        lost += t.lost;
        twice += t.twice;
        intact += t.intact;
        return *this;
    }
};

// The pages kept judged against the pages sent; `confirmed` pages were
// confirmed to the sender (the first ones, pages go in order).
Tally Judge(bool completed, int confirmed, const std::vector<vltest::FaxRaster>& sent, const std::vector<Rows>& kept)
{
    Tally t;
    t.calls = 1;
    t.completed = completed;
    t.confirmed = confirmed;
    t.stored = int(kept.size());
    std::vector<int> copies(sent.size(), 0);
    std::vector<int> best(sent.size(), 0);
    for (const Rows& k : kept) {
        int which = -1, most = 0;
        for (size_t s = 0; s < sent.size(); ++s) {
            int n = RowsKept(sent[s].Rows, k);
            if (n > most) {
                most = n;
                which = int(s);
            }
        }
        // Less than half the rows of any page sent: a page of noise.
        if (which < 0 || most * 2 < int(sent[size_t(which)].Rows.size()))
            continue;
        copies[size_t(which)] += 1;
        best[size_t(which)] = std::max(best[size_t(which)], most);
    }
    for (size_t s = 0; s < sent.size(); ++s)
        t.rowsKept += " " + std::to_string(best[s]);
    for (size_t s = 0; s < sent.size(); ++s) {
        if (int(s) < confirmed && copies[s] == 0)
            t.lost += 1;
        if (copies[s] > 1)
            t.twice += copies[s] - 1;
        if (best[s] * 100 >= int(sent[s].Rows.size()) * 95)
            t.intact += 1;
    }
    return t;
}

std::vector<Rows> TiffPages(const std::string& path)
{
    std::vector<vltest::FaxRaster> pages;
    std::vector<Rows> out;
    if (std::filesystem::exists(path) && vltest::ReadFaxTiff(path, pages))
        for (auto& p : pages)
            out.push_back(std::move(p.Rows));
    return out;
}

// Every page of every fax the program stored in `folder`.
std::vector<Rows> StoredPages(const test::ServerRig& rig)
{
    std::vector<Rows> out;
    for (int n = 1;; ++n) {
        const std::string file = rig.Received(n);
        FaxFileHeader h;
        if (ReadFaxFileHeader(file, h) != 0)
            break;
        for (uint32_t p = 1; p <= h.PageCount; ++p) {
            test::Raster r;
            if (test::ReadPage(file, p, r) == 0)
                out.push_back(std::move(r));
        }
    }
    return out;
}

constexpr int kRtn = 0x4C;

// Wall ms since `from`.
long WallMsSince(std::chrono::steady_clock::time_point from)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count());
}

// A call not completed whose sender last heard RTN: the receiving end would
// not confirm a page, and the sender gave up (where a call lost on the line
// ends otherwise).
int Refused(bool completed, int lastPageAnswer)
{
    return !completed && lastPageAnswer == kRtn;
}

// Audio ms from the far end's answer until both ends ended.
long CallDuration(const vltest::SoftFaxModem& modem, int64_t programEndMs)
{
    const int64_t answered = modem.AnsweredAtMs();
    if (answered < 0)
        return 0;
    const int64_t farEnd = modem.CallMs() >= 0 ? answered + modem.CallMs() : modem.AudioMs();
    return long(std::max(farEnd, programEndMs) - answered);
}

Tally ProgramSends(uint32_t seed, int gapMs, const std::vector<vltest::FaxRaster>& pages)
{
    test::ScratchDir rx;
    vltest::SoftFaxModem::Options opt;
    opt.FarModems = kModems;
    opt.Clicks = Clicks(seed, gapMs);
    opt.ClicksFromCall = true;
    opt.RxTiff = rx / "rx.tif";
    test::ServerRig rig(opt, "Vellichorum bench");
    // Each page the far end confirmed shows "page accepted" once (the status
    // may be shown again until the next one comes).
    int confirmed = 0;
    uint16_t last = 0;
    rig.server.OnFaxServerStatus = [&](TTelCustomFaxServer*, TFaxServerMode, bool, bool, uint16_t status) {
        confirmed += status == kFaxPageOK && last != kFaxPageOK;
        last = status;
    };
    std::vector<test::Raster> rasters;
    for (const auto& p : pages)
        rasters.push_back(p.Rows);
    const auto submitted = std::chrono::steady_clock::now();
    if (!gNoHeader) {
        rig.DropJob("job", rasters, false, gReferenceHeader ? std::string("$D  $T    ") + kHeaderText + "    $I    p.$P" : "");
    } else {
        // The job as the rig drops it, its header line empty: the pages
        // start with the blank rows alone.
        const std::string image = rig.dir / "job.fxi";
        test::WriteFxi(image, rasters, unsigned(rasters.at(0).at(0).size() * 8), false);
        TFaxRecipientRec r = test::Recipient("5551234", Now() - 1.0 / 86400);
        r.HeaderLine.clear();
        const std::string staged = rig.dir / "job.part";
        TTelFaxJobHandler::CreateJobFile(image, "", "job", "Us", staged, r);
        std::filesystem::rename(staged, rig.Folder() + "job.fxj");
    }
    rig.server.SetSendQueryInterval(1);
    test::RunUntil([&] { return !rig.outcomes.empty(); }, 600s);
    const int64_t programEnd = rig.modem.AudioMs();
    rig.modem.WaitFarEnd(40s);
    const long wallMs = WallMsSince(submitted);
    vltest::SoftFaxModem::FarResult far = rig.modem.Result();
    const bool completed = !rig.outcomes.empty() && rig.outcomes[0].code == 0 && far.Done && far.Completion == 0;
    if (gVerbose)
        std::fprintf(stderr, "send seed %u: finish %d, far end %s, heard confirmed %d, far confirmed %d, last rate %d\n",
                     seed, rig.outcomes.empty() ? 1 : int(rig.outcomes[0].code),
                     far.Done ? far.CompletionText.c_str() : "no phase E", confirmed, far.PagesRx, far.BitRate);
    // The pages confirmed as the program heard them, as spandsp's sender's
    // are counted; the far end's own count beside them.
    Tally t = Judge(completed, confirmed, pages, TiffPages(rx / "rx.tif"));
    t.refused = -1;
    t.farKept = far.Done ? far.PagesRx : -1;
    t.ms = CallDuration(rig.modem, programEnd);
    t.wallMs = wallMs;
    if (gVerbose)
        std::fprintf(stderr, "send seed %u: rows kept%s\n", seed, t.rowsKept.c_str());
    return t;
}

Tally ProgramReceives(uint32_t seed, int gapMs, const std::string& tiff, const std::vector<vltest::FaxRaster>& pages)
{
    vltest::SoftFaxModem::Options opt;
    opt.FarModems = kModems;
    opt.Clicks = Clicks(seed, gapMs);
    opt.ClicksFromCall = true;
    opt.TxTiff = tiff;
    test::ServerRig rig(opt, "Vellichorum bench");
    rig.WaitForCalls();
    const auto submitted = std::chrono::steady_clock::now();
    rig.modem.StartIncomingCall(5, 1000);
    // The call is over when the server says so, or shortly after the far end
    // ended (a receive the far end ended is not always reported).
    test::RunUntil([&] { return !rig.outcomes.empty() || rig.modem.Result().Done; }, 600s);
    test::RunUntil([&] { return !rig.outcomes.empty(); }, 20s);
    const int64_t programEnd = rig.modem.AudioMs();
    rig.modem.WaitFarEnd(40s);
    const long wallMs = WallMsSince(submitted);
    vltest::SoftFaxModem::FarResult far = rig.modem.Result();
    rig.server.SetMonitorIncoming(false);
    test::ProcessEventsFor(200);
    const bool completed = !rig.outcomes.empty() && rig.outcomes[0].code == 0 && far.Done && far.Completion == 0;
    if (gVerbose)
        std::fprintf(stderr, "receive seed %u: finish %d, far end %s, far sent %d, last answer heard %02X\n", seed,
                     rig.outcomes.empty() ? 1 : int(rig.outcomes[0].code),
                     far.Done ? far.CompletionText.c_str() : "no phase E", far.PagesTx, far.LastPageAnswer);
    Tally t = Judge(completed, far.PagesTx, pages, StoredPages(rig));
    t.refused = Refused(completed, far.LastPageAnswer);
    t.ms = CallDuration(rig.modem, programEnd);
    t.wallMs = wallMs;
    if (gVerbose)
        std::fprintf(stderr, "receive seed %u: rows kept%s\n", seed, t.rowsKept.c_str());
    return t;
}

Tally Reference(uint32_t seed, int gapMs, const std::string& tiff, const std::vector<vltest::FaxRaster>& pages, bool receive,
                const std::string& scratch)
{
    // The same roles and clicks as the program's call: its send calls (the
    // caller's audio gets the modem's clicks), its receive answers a caller
    // that sends.
    const std::string rx = scratch + "/ref.tif";
    std::filesystem::remove(rx);
    const auto submitted = std::chrono::steady_clock::now();
    vltest::SoftFaxModem::ReferenceResult r =
        vltest::SoftFaxModem::ReferenceOverClicks(tiff, rx, kModems, Clicks(seed, gapMs), receive,
                                                  gReferenceHeader ? kHeaderText : "");
    const bool completed = r.CallerCompletion == 0 && r.AnswererCompletion == 0;
    Tally t = Judge(completed, r.PagesConfirmed, pages, TiffPages(rx));
    t.refused = Refused(completed, r.CallerLastPageAnswer);
    t.ms = long(r.Ms);
    t.wallMs = WallMsSince(submitted);
    if (gVerbose)
        std::fprintf(stderr, "spandsp %s seed %u: rows kept%s, last rate %d\n", receive ? "receive" : "send", seed,
                     t.rowsKept.c_str(), r.BitRate);
    return t;
}

// One line of figures, as a child hands it to the parent.
void PutTally(FILE* out, int run, int way, int pages, int side, uint32_t seed, const Tally& t)
{
    std::fprintf(out, "%d %d %d %d %u %d %d %d %d %d %d %d %d %d %ld %ld\n", run, way, pages, side, seed, t.calls,
                 t.completed, t.refused, t.confirmed, t.stored, t.lost, t.twice, t.intact, t.farKept, t.ms, t.wallMs);
    std::fflush(out);
}

// A run of calls: `calls` seeds from `first`, a click every `gapMs` on average.
struct Run {
    const char* name;
    uint32_t first;
    int calls;
    int gapMs;
    bool on = true;
};

struct Plan {
    Run runs[2] = {{"usual", 1, 20, 2500}, {"dense", 201, 40, 1250}};
    std::vector<int> pageCounts = {1, 3};
    bool ways[2] = {true, true};   // send, receive
    bool sides[2] = {true, true};  // program, spandsp
};

// Runs the calls of the plan whose index is `slot` modulo `jobs`.
void RunCalls(const Plan& plan, int slot, int jobs, FILE* out)
{
    int argc = 1;
    char name[] = "fax_noisy_line_calls";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    test::ScratchDir work;
    int index = 0;
    for (int pages : plan.pageCounts) {
        const std::vector<vltest::FaxRaster> sent = SentPages(pages);
        const std::string tiff = work / ("pages" + std::to_string(pages) + ".tif");
        vltest::WriteFaxTiff(tiff, sent);
        for (int run = 0; run < 2; ++run) {
            const Run& r = plan.runs[run];
            if (!r.on)
                continue;
            for (int way = 0; way < 2; ++way) {
                if (!plan.ways[way])
                    continue;
                for (int i = 0; i < r.calls; ++i, ++index) {
                    if (index % jobs != slot)
                        continue;
                    const uint32_t seed = r.first + uint32_t(i);
                    if (plan.sides[1])
                        PutTally(out, run, way, pages, 1, seed,
                                 Reference(seed, r.gapMs, tiff, sent, way == 1, work.Path().string()));
                    if (plan.sides[0])
                        PutTally(out, run, way, pages, 0, seed,
                                 way == 0 ? ProgramSends(seed, r.gapMs, sent)
                                          : ProgramReceives(seed, r.gapMs, tiff, sent));
                }
            }
        }
    }
}

// Shortest, median and longest of the calls' durations, in seconds.
std::string Durations(std::vector<long> ms)
{
    if (ms.empty())
        return "-";
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    const double median = n % 2 ? double(ms[n / 2]) : (double(ms[n / 2 - 1]) + double(ms[n / 2])) / 2;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f/%.0f/%.0f", double(ms.front()) / 1000, median / 1000,
                  double(ms.back()) / 1000);
    return buf;
}

}  // namespace

int main(int argc, char** argv)
{
    Plan plan;
    int jobs = std::max(1, int(::sysconf(_SC_NPROCESSORS_ONLN)));
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--calls" && i + 1 < argc)
            plan.runs[0].calls = std::atoi(argv[++i]);
        else if (a == "--first-seed" && i + 1 < argc)
            plan.runs[0].first = uint32_t(std::atoi(argv[++i]));
        else if (a == "--mean-gap-ms" && i + 1 < argc)
            plan.runs[0].gapMs = std::atoi(argv[++i]);
        else if (a == "--dense-calls" && i + 1 < argc)
            plan.runs[1].calls = std::atoi(argv[++i]);
        else if (a == "--dense-first-seed" && i + 1 < argc)
            plan.runs[1].first = uint32_t(std::atoi(argv[++i]));
        else if (a == "--dense-gap-ms" && i + 1 < argc)
            plan.runs[1].gapMs = std::atoi(argv[++i]);
        else if (a == "--usual-only")
            plan.runs[1].on = false;
        else if (a == "--dense-only")
            plan.runs[0].on = false;
        else if (a == "--jobs" && i + 1 < argc)
            jobs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--pages" && i + 1 < argc)
            plan.pageCounts = {std::atoi(argv[++i])};
        else if (a == "--send-only")
            plan.ways[1] = false;
        else if (a == "--receive-only")
            plan.ways[0] = false;
        else if (a == "--program-only")
            plan.sides[1] = false;
        else if (a == "--reference-only")
            plan.sides[0] = false;
        else if (a == "--verbose")
            gVerbose = true;
        else if (a == "--no-header")
            gNoHeader = true;
        else if (a == "--reference-header")
            gReferenceHeader = true;
        else {
            std::fprintf(stderr, "fax_noisy_line_calls: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    // Each child runs its share of the calls and writes one line a call.
    std::vector<std::pair<pid_t, FILE*>> children;
    for (int slot = 0; slot < jobs; ++slot) {
        int fds[2];
        if (::pipe(fds) != 0)
            return 2;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            FILE* out = ::fdopen(fds[1], "w");
            RunCalls(plan, slot, jobs, out);
            std::fclose(out);
            ::_exit(0);
        }
        ::close(fds[1]);
        children.push_back({pid, ::fdopen(fds[0], "r")});
    }
    // [side][run, way, pages] summed; each call also printed as it comes
    // (the children are read in turn: a line waits for the child before).
    std::map<std::tuple<int, int, int>, Tally> sums[2];
    for (auto& [pid, in] : children) {
        int run, way, pages, side;
        unsigned seed;
        Tally t;
        while (std::fscanf(in, "%d %d %d %d %u %d %d %d %d %d %d %d %d %d %ld %ld", &run, &way, &pages, &side, &seed,
                           &t.calls, &t.completed, &t.refused, &t.confirmed, &t.stored, &t.lost, &t.twice, &t.intact,
                           &t.farKept, &t.ms, &t.wallMs)
               == 16) {
            char farKept[32] = "";
            if (t.farKept >= 0)
                std::snprintf(farKept, sizeof farKept, " (far kept %d)", t.farKept);
            std::printf("%-5s %-7s %d page%s seed %3u %-8s completed %d%s confirmed %d%s stored %d lost %d "
                        "twice %d intact %d in %.1f s (wall %.1f s)\n",
                        plan.runs[run].name, way == 0 ? "send" : "receive", pages, pages == 1 ? " " : "s", seed,
                        side == 0 ? "program" : "spandsp", t.completed, t.refused > 0 ? " (refused)" : "",
                        t.confirmed, farKept, t.stored, t.lost, t.twice, t.intact, double(t.ms) / 1000,
                        double(t.wallMs) / 1000);
            std::fflush(stdout);
            sums[side][{run, way, pages}] += t;
        }
        std::fclose(in);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    for (int run = 0; run < 2; ++run) {
        const Run& r = plan.runs[run];
        if (!r.on)
            continue;
        std::printf("\nCalls over clicks, %s (seeds %u..%u, a click every %d ms on average each way), "
                    "program | spandsp:\n",
                    r.name, r.first, r.first + uint32_t(r.calls) - 1, r.gapMs);
        std::printf("%-16s %15s %15s %15s %15s %15s %15s %15s %25s %25s\n", "", "completed", "refused", "confirmed",
                    "stored", "lost", "twice", "intact", "seconds min/median/max", "wall s min/median/max");
        for (int way = 0; way < 2; ++way) {
            if (!plan.ways[way])
                continue;
            for (int pages : plan.pageCounts) {
                const Tally& p = sums[0][{run, way, pages}];
                const Tally& s = sums[1][{run, way, pages}];
                char label[32];
                std::snprintf(label, sizeof label, "%s %d page%s", way == 0 ? "send" : "receive", pages,
                              pages == 1 ? "" : "s");
                auto cell = [](int a, int b) {
                    static char buf[8][32];
                    static int k = 0;
                    char* c = buf[k++ % 8];
                    char left[16] = "-", right[16] = "-";
                    if (a >= 0)
                        std::snprintf(left, sizeof left, "%d", a);
                    if (b >= 0)
                        std::snprintf(right, sizeof right, "%d", b);
                    std::snprintf(c, 32, "%6s | %-6s", left, right);
                    return c;
                };
                const std::string times = Durations(p.durations) + " | " + Durations(s.durations);
                const std::string walls = Durations(p.walls) + " | " + Durations(s.walls);
                std::printf("%-16s %15s %15s %15s %15s %15s %15s %15s %25s %25s\n", label,
                            cell(p.completed, s.completed), cell(p.refused, s.refused), cell(p.confirmed, s.confirmed),
                            cell(p.stored, s.stored), cell(p.lost, s.lost), cell(p.twice, s.twice),
                            cell(p.intact, s.intact), times.c_str(), walls.c_str());
            }
        }
    }
    return 0;
}
