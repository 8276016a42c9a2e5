// One-page calls over a worn line, the program beside spandsp: call i runs
// over the clicks of seed i (bursts of noise of 40 ms, one every 2.5 s on
// average, each way). The program's calls go through the real fax server on
// the soft modem (a spandsp T.31 modem joined to a spandsp T.30 terminal, in
// real time); the reference calls join two spandsp T.30 terminals limited as
// the program (V.27ter and V.29, no error correction) back to back through
// the same clicks. A call counts when the receiving side confirmed the page.
//
// Not a test: a call of the program takes about half a minute of real time.
//   fax_noisy_line_calls [--calls N] [--first-seed S] [--send-only|--receive-only]
//                        [--program-only|--reference-only] [--mean-gap-ms 2500]
#include "EventWait.h"
#include "fax/FaxTestUtil.h"
#include "fax/JobTestUtil.h"
#include "FaxTiff.h"
#include "SoftFaxModem.h"
#include "comm/TelComPort.h"
#include "fax/FaxImage.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

using namespace vl;

namespace {

constexpr int kModems = 1 | 2;  // spandsp's V.27ter and V.29

bool RunUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        test::ProcessEventsFor(2);
    return done();
}

int gMeanGapMs = 2500;

vltest::ClickNoise Clicks(uint32_t seed)
{
    vltest::ClickNoise c;
    c.Seed = seed;
    c.MeanGapMs = gMeanGapMs;
    return c;
}

struct CallResult {
    bool pageThrough = false;  // the receiving side confirmed the page
    int32_t code = 1;          // the server's finish code
    std::string far;           // the far end's completion
};

struct ServerRig {
    test::ScratchDir dir;
    vltest::SoftFaxModem modem;
    TTelComPort port;
    TTelFaxServerManager mgr;
    TTelFaxServer server;
    bool finished = false;
    int32_t code = 1;

    explicit ServerRig(vltest::SoftFaxModem::Options opt) : modem(std::move(opt))
    {
        std::filesystem::create_directories(dir.Path() / "jobs");
        std::filesystem::create_directories(dir.Path() / "in");
        port.SetComNumber(7);
        port.SetDevicePathForTesting(modem.SlavePath());
        port.SetTapiMode(tmOff);
        mgr.SetJobFileExt("fxj");
        mgr.SetDeleteOnComplete(true);
        mgr.SetMonitorDir((dir.Path() / "jobs").string() + "/");
        server.SetComPort(&port);
        server.SetServerManager(&mgr);
        server.SetFaxFileExt("fxi");
        server.SetStationID("Vellichorum bench");
        server.SetDialAttempts(1);
        server.SetDestinationDir((dir.Path() / "in").string());
        auto done = [this](TTelCustomFaxServer*, TFaxServerMode, int32_t c) {
            if (!finished)
                code = c;
            finished = true;
        };
        server.OnFaxServerFinish = done;
        server.OnFaxServerFatalError = [done](TTelCustomFaxServer* s, TFaxServerMode m, int32_t c, int32_t) {
            done(s, m, c);
        };
    }
};

CallResult ProgramSends(uint32_t seed)
{
    test::ScratchDir rx;
    vltest::SoftFaxModem::Options opt;
    opt.FarModems = kModems;
    opt.Clicks = Clicks(seed);
    opt.RxTiff = rx / "rx.tif";
    ServerRig rig(opt);
    const std::string image = rig.dir / "page.fxi";
    test::WriteFxi(image, {vltest::PatternPage(1728, false, 200, 1).Rows}, 1728, false);
    TFaxRecipientRec r = test::Recipient("5551234", Now() - 1.0 / 86400);
    const std::string staged = rig.dir / "job.part";
    TTelFaxJobHandler::CreateJobFile(image, "", "job", "Us", staged, r);
    std::filesystem::rename(staged, (rig.dir.Path() / "jobs" / "job.fxj").string());
    rig.server.SetSendQueryInterval(1);
    RunUntil([&] { return rig.finished; }, 300000);
    rig.modem.WaitFarEnd(std::chrono::seconds(40));
    vltest::SoftFaxModem::FarResult far = rig.modem.Result();
    CallResult out;
    out.code = rig.code;
    out.far = far.Done ? far.CompletionText : "no phase E";
    out.pageThrough = far.Done && far.Completion == 0 && far.PagesRx == 1;
    return out;
}

CallResult ProgramReceives(uint32_t seed, const std::string& tiff)
{
    vltest::SoftFaxModem::Options opt;
    opt.FarModems = kModems;
    opt.Clicks = Clicks(seed);
    opt.TxTiff = tiff;
    ServerRig rig(opt);
    rig.server.SetMonitorIncoming(true);
    RunUntil([&] { return rig.server.ReceiveFax()->FaxProgress() == kFaxWaiting; }, 30000);
    rig.modem.StartIncomingCall(5, 1000);
    // The call is over when the server says so, or shortly after the far end
    // ended (a receive the far end ended is not always reported).
    RunUntil([&] { return rig.finished || rig.modem.Result().Done; }, 300000);
    RunUntil([&] { return rig.finished; }, 20000);
    rig.modem.WaitFarEnd(std::chrono::seconds(40));
    vltest::SoftFaxModem::FarResult far = rig.modem.Result();
    FaxFileHeader h;
    bool stored = ReadFaxFileHeader((rig.dir.Path() / "in" / "FAX00001.fxi").string(), h) == 0 && h.PageCount == 1;
    rig.server.SetMonitorIncoming(false);
    RunUntil([] { return false; }, 200);
    CallResult out;
    out.code = rig.code;
    out.far = far.Done ? far.CompletionText : "no phase E";
    // The far end sent the page and heard it confirmed, and it is stored.
    out.pageThrough = far.Done && far.Completion == 0 && far.PagesTx == 1 && stored;
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    int calls = 20;
    uint32_t first = 1;
    bool send = true, receive = true, program = true, reference = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--calls" && i + 1 < argc)
            calls = std::atoi(argv[++i]);
        else if (a == "--first-seed" && i + 1 < argc)
            first = uint32_t(std::atoi(argv[++i]));
        else if (a == "--mean-gap-ms" && i + 1 < argc)
            gMeanGapMs = std::atoi(argv[++i]);
        else if (a == "--send-only")
            receive = false;
        else if (a == "--receive-only")
            send = false;
        else if (a == "--program-only")
            reference = false;
        else if (a == "--reference-only")
            program = false;
    }
    QCoreApplication app(argc, argv);
    test::ScratchDir work;
    const std::string tiff = work / "page.tif";
    vltest::WriteFaxTiff(tiff, {vltest::PatternPage(1728, false, 200, 1)});

    int got[2][2] = {{0, 0}, {0, 0}};  // [send, receive][program, spandsp]
    for (int dir = 0; dir < 2; ++dir) {
        if ((dir == 0 && !send) || (dir == 1 && !receive))
            continue;
        const char* way = dir == 0 ? "send" : "receive";
        for (int i = 0; i < calls; ++i) {
            uint32_t seed = first + uint32_t(i);
            if (reference) {
                // The same roles and clicks as the program's call: its send
                // calls (the caller's audio gets the modem's clicks), its
                // receive answers a caller that sends.
                int pages = vltest::SoftFaxModem::ReferencePagesOverClicks(tiff, work / "ref.tif", kModems,
                                                                            Clicks(seed), /*answererAsModem=*/dir == 1);
                got[dir][1] += pages == 1;
                std::printf("%-7s seed %3u  spandsp  %s\n", way, seed, pages == 1 ? "page through" : "failed");
                std::fflush(stdout);
            }
            if (program) {
                CallResult r = dir == 0 ? ProgramSends(seed) : ProgramReceives(seed, tiff);
                got[dir][0] += r.pageThrough;
                std::printf("%-7s seed %3u  program  %s (finish %d, far end: %s)\n", way, seed,
                            r.pageThrough ? "page through" : "failed", int(r.code), r.far.c_str());
                std::fflush(stdout);
            }
        }
    }
    std::printf("\nOne-page calls over clicks (seeds %u..%u), pages through:\n", first, first + uint32_t(calls) - 1);
    std::printf("%-10s %10s %10s\n", "", "program", "spandsp");
    if (send)
        std::printf("%-10s %7d/%-2d %7d/%-2d\n", "send", got[0][0], calls, got[0][1], calls);
    if (receive)
        std::printf("%-10s %7d/%-2d %7d/%-2d\n", "receive", got[1][0], calls, got[1][1], calls);
    return 0;
}
