// The program's end of the fax printer hand-off as a process of its own, so
// that tests can run it as another user: it listens at a socket, answers a
// document start with the fax image file it was given and ends after the
// document end (or after the time given), or when it is told that a document
// never ended (END-MS: the time it gives the driver for the end).
//
//     fax_driver_listener SOCKET FXI-FILE [SECONDS [END-MS]]
//
// It prints "listening", "start <document name>", "end <fax image file>" and
// "not ended <document name> <fax image file>" on standard output as things
// happen.
#include "fax/TelFaxDriverInterface.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char* argv[]) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "Usage: %s socket fxi-file [seconds [end-ms]]\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::string fxi = argv[2];
    vl::TTelFaxDriverInterface iface;
    iface.OnDocStart = [&fxi](vl::TTelFaxDriverInterface* s) {
        std::printf("start %s\n", s->DocName().c_str());
        std::fflush(stdout);
        s->SetFileName(fxi);
    };
    iface.OnDocEnd = [](vl::TTelFaxDriverInterface* s) {
        std::printf("end %s\n", s->FileName().c_str());
        std::fflush(stdout);
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    };
    if (argc == 5) iface.DocEndTimeoutMs = std::atoi(argv[4]);
    iface.OnDocNotEnded = [](vl::TTelFaxDriverInterface*, const std::string& doc, const std::string& file) {
        std::printf("not ended %s %s\n", doc.c_str(), file.c_str());
        std::fflush(stdout);
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    };
    iface.OnRefused = [](const std::string& reason) { std::fprintf(stderr, "refused: %s\n", reason.c_str()); };
    try {
        iface.Listen(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    QTimer::singleShot((argc >= 4 ? std::atoi(argv[3]) : 120) * 1000, [] { QCoreApplication::exit(3); });
    return app.exec();
}
