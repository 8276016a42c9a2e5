// 1,000 mails to a loopback aiosmtpd server, one connection per mail as the
// program sends them; reports mails per second.
#include <benchmark/benchmark.h>

// One server object serves the whole run, while each mail gets a new client and a new message, so
// building the message, connecting, sending and disconnecting all fall inside the measured time.
// After the timed loop the number of mails the server holds is compared with the number sent, and
// a mismatch turns the result into an error.
#define VL_TEST_DATA_DIR VL_SOURCE_DIR "/tests/mail"
#include "mail/Peers.h"
#include "mail/NetSMTP.h"

namespace {

void BM_SendThousandMails(benchmark::State& state) {
    vl::test::SmtpSink sink;
    constexpr int kMails = 1000;
    for (auto _ : state) {
        for (int i = 0; i < kMails; ++i) {
            vl::TNetSMTP smtp;
            smtp.Host = "127.0.0.1";
            smtp.Port = sink.Port();
            smtp.HeloName = "bench.test";
            smtp.MailAgent = "Vellichorum";
            vl::TNetMessage m;
            m.HeaderLanguage = "fr_FR";
            m.CharSet = "ISO-8859-1";
            m.From.SetText("Sender <sender@x.org>");
            m.Recipients.SetAddressText("Jean dest" + std::to_string(i) + "@y.org");
            // B0 is the degree sign in ISO-8859-1, the character set given above.
            m.Subject = "Lettre d'information n\xB0 " + std::to_string(i);
            vl::TNetText& t = vl::TNetText::Create(m.MessageParts);
            t.SetContentType("text/html");
            t.SetBody({"<html><body>", "<p>Bonjour Jean, voici les nouvelles de la semaine.</p>", "</body></html>"});
            smtp.Connect(15000);
            smtp.Send(m);
            smtp.Disconnect();
        }
    }
    // kIsRate divides the total by the elapsed time: 1,000 mails in 2 seconds give 500.
    state.counters["mails_per_s"] =
        benchmark::Counter(static_cast<double>(kMails) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (sink.Messages().size() != static_cast<std::size_t>(kMails) * state.iterations())
        state.SkipWithError("the server did not receive every mail");
}
// Wall-clock time is used because waiting for the server costs this thread no CPU time.
BENCHMARK(BM_SendThousandMails)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
