#pragma once
// The fax server on the soft modem's port, for the real-time tests and the
// noisy-line benchmark: a job folder and a destination folder in a scratch
// folder, one attempt a job unless the caller says otherwise, and every
// finish (or fatal error) of the server kept in order.
//
// The caller makes the QCoreApplication before building a rig.
#include "EventLoop.h"
#include "FaxTestUtil.h"
#include "FaxTiff.h"
#include "JobTestUtil.h"
#include "SoftFaxModem.h"
#include "comm/TelComPort.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vl::test {

struct ServerOutcome {
    int mode = -1;
    int32_t code = 1;
};

struct ServerRig {
    ScratchDir dir;
    vltest::SoftFaxModem modem;
    TTelComPort port;
    TTelFaxServerManager mgr;
    TTelFaxServer server;
    std::vector<ServerOutcome> outcomes;

    explicit ServerRig(vltest::SoftFaxModem::Options opt, const std::string& station = "Vellichorum test")
        : modem(std::move(opt))
    {
        std::filesystem::create_directories(dir.Path() / "jobs");
        std::filesystem::create_directories(dir.Path() / "in");
        port.SetComNumber(7);
        port.SetDevicePathForTesting(modem.SlavePath());
        port.SetTapiMode(tmOff);
        mgr.SetJobFileExt("fxj");
        mgr.SetDeleteOnComplete(true);
        mgr.SetMonitorDir(Folder());
        server.SetComPort(&port);
        server.SetServerManager(&mgr);
        server.SetFaxFileExt("fxi");
        server.SetStationID(station);
        server.SetDialAttempts(1);
        server.SetDestinationDir((dir.Path() / "in").string());
        auto done = [this](TTelCustomFaxServer*, TFaxServerMode m, int32_t code) { outcomes.push_back({m, code}); };
        server.OnFaxServerFinish = done;
        server.OnFaxServerFatalError = [done](TTelCustomFaxServer* s, TFaxServerMode m, int32_t code, int32_t) {
            done(s, m, code);
        };
    }

    // The job folder, with its closing slash.
    std::string Folder() const { return (dir.Path() / "jobs").string() + "/"; }
    // The n-th fax received ("FAX00001.fxi" first).
    std::string Received(int n = 1) const
    {
        char name[16];
        std::snprintf(name, sizeof name, "FAX%05d.fxi", n);
        return (dir.Path() / "in" / name).string();
    }

    // A job of these pages for one recipient, due now, dropped into the
    // folder whole as a submission does; its path.
    std::string DropJob(const std::string& name, const std::vector<Raster>& pages, bool fine = false,
                        const std::string& headerLine = "")
    {
        const std::string image = dir / (name + ".fxi");
        if (WriteFxi(image, pages, unsigned(pages.at(0).at(0).size() * 8), fine) != 0)
            return {};
        TFaxRecipientRec r = Recipient("5551234", Now() - 1.0 / 86400);
        if (!headerLine.empty())
            r.HeaderLine = headerLine;
        const std::string staged = dir / (name + ".part");
        TTelFaxJobHandler::CreateJobFile(image, "", name, "Us", staged, r);
        std::filesystem::rename(staged, Folder() + name + ".fxj");
        return Folder() + name + ".fxj";
    }

    // Answering switched on and waiting for a call; false when it never got there.
    bool WaitForCalls(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        server.SetMonitorIncoming(true);
        return RunUntil([this] { return server.ReceiveFax()->FaxProgress() == kFaxWaiting; }, limit);
    }
};

}  // namespace vl::test
