// The modem dialogues of a session's preparation against the test modems:
// class detection and modulations from the spandsp modem, the Class 2 and
// 2.0 set-up against the scripted modem, and each modem fault ending in the
// preparation's error code.
#include "PtyModemLine.h"
#include "ScriptedModem.h"
#include "SoftFaxModem.h"
#include "comm/ResultCodes.h"
#include "fax/FaxSession.h"

#include <gtest/gtest.h>

#include <random>

namespace vl {
namespace {

using namespace std::chrono_literals;
using SM = vltest::ScriptedModem;

// The order of the members matters: rec takes the session's pointer and the address of modem, so
// session must be built first. Moving a Fax would leave rec pointing at the old modem member.
struct Fax {
    std::unique_ptr<TFaxSessionData> session = InitFaxSessionData("+1 555 0100", nullptr, nullptr);
    TFaxModemData modem;
    TFaxRec rec{session.get(), &modem};
};

TEST(FaxModemDialogue, SoftModemIsClass10WithItsModulations)
{
    vltest::SoftFaxModem modem(vltest::SoftFaxModem::Options{});
    vltest::PtyModemLine line(modem.SlavePath());
    Fax f;
    // With fcDetect the preparation asks the modem for its classes and writes the class it chose
    // back into this field.
    f.session->FaxClass = fcDetect;
    ASSERT_EQ(PrepareTransmitModem(line, f.rec), 0);
    // Class 1.0 is run as fcClass1; the difference shows only in the class command, which is
    // "AT+FCLASS=1.0".
    EXPECT_EQ(f.session->FaxClass, fcClass1);
    EXPECT_EQ(f.modem.Names.ClassCommand, "AT+FCLASS=1.0");
    EXPECT_EQ(f.modem.LocalModulationList, "24,48,72,73,74,96,97,98,121,122,145,146");
    EXPECT_TRUE(f.modem.LocalModems.V17 && f.modem.LocalModems.V29 && f.modem.LocalModems.V17Low);
    EXPECT_EQ(f.modem.ModulationIndex(), kMod14400);
    EXPECT_TRUE(f.modem.ModemInitialized);
    EXPECT_FALSE(line.busy);  // the hold is given back
    auto cmds = modem.Commands();
    // The commands are indexed below, so a shorter list has to end the test here.
    ASSERT_GE(cmds.size(), 4u);
    EXPECT_EQ(cmds[0], "ATE0Q0V1X4S0=0S2=43");
    EXPECT_EQ(cmds[1], "AT+FCLASS=?");
    EXPECT_EQ(cmds.back(), "AT+FTM=?");

    // Receiving at 9600 at most: the modulation steps down to 9600.
    Fax r;
    // The rate is compared rather than the modulation, because 96, 97 and 98 in the modem's list
    // all run at 9600. The last command is now the +FRM query, since receiving depends on the
    // receive modulations.
    r.modem.DesiredBPS = 9600;
    ASSERT_EQ(PrepareReceiveModem(line, r.rec), 0);
    EXPECT_EQ(ModulationBitRate(r.modem.ModulationIndex()), 9600);
    EXPECT_EQ(modem.Commands().back(), "AT+FRM=?");
}

TEST(FaxModemDialogue, Class20ReceiveSetUp)
{
    // FaxClass is left at its default here, and the class query is still expected. The user's
    // string goes out between two sends of the built-in one: &F restores the factory settings, so
    // echo and result codes must be set again after it.
    SM modem({SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=?"), SM::Reply("+FCLASS: 0,1,2,2.0"), SM::Reply("OK"),
              SM::Expect("AT&F"), SM::Reply("OK"),
              SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
              SM::Expect("AT+FCR=1"), SM::Reply("OK"),
              SM::Expect("AT+FLI=\"+1 555 0100\""), SM::Reply("OK"),
              SM::Expect("AT+FAA=0"), SM::Reply("OK")});
    vltest::PtyModemLine line(modem.SlavePath());
    Fax f;
    SetModemInitString(f.modem, "&f");
    ASSERT_EQ(PrepareReceiveModem(line, f.rec), 0);
    // The modem offers 1, 2 and 2.0, and 2.0 wins.
    EXPECT_EQ(f.session->FaxClass, fcClass2_0);
    EXPECT_EQ(f.modem.Names.HangupResponse, "FHS");
    ASSERT_TRUE(modem.WaitDone(5s));
    // The streamed part is evaluated only when the expectation fails, so Faults()[0] is not
    // reached on an empty list.
    EXPECT_TRUE(modem.Faults().empty()) << modem.Faults()[0];
}

TEST(FaxModemDialogue, Class2ReceiveSetUpWithAnEchoingModemAndAHostileIdentity)
{
    // No user string is set, so there is no step between the two init strings. The reply "0,2"
    // leads to the Class 2 names, hence +FLID where 2.0 has +FLI.
    SM modem({SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=?"), SM::Reply("0,2"), SM::Reply("OK"),
              SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
              SM::Expect("AT+FCR=1"), SM::Reply("OK"),
              SM::Expect("AT+FLID=\"EvilATH\""), SM::Reply("OK"),
              SM::Expect("AT+FAA=1"), SM::Reply("OK")},
             SM::Options{true});
    vltest::PtyModemLine line(modem.SlavePath());
    Fax f;
    // Sent as it is, the quote would close the parameter and the CR would end the command, leaving
    // ATH to hang up as a command of its own. With both dropped, the rest stays inside the quotes
    // as "EvilATH".
    f.session->StationID = "Evil\"\rATH";
    // The character goes straight into the last command, AT+FAA=1; the default gave AT+FAA=0 in
    // the test above.
    f.modem.FaxAndData = '1';
    ASSERT_EQ(PrepareReceiveModem(line, f.rec), 0);
    EXPECT_EQ(f.session->FaxClass, fcClass2);
    EXPECT_EQ(f.modem.Names.LocalIdCommand, "AT+FLID");
    ASSERT_TRUE(modem.WaitDone(5s));
    EXPECT_TRUE(modem.Faults().empty()) << modem.Faults()[0];
}

// Each fault of the modem ends the preparation with -8063 and leaves the hold off.
TEST(FaxModemDialogue, ModemFaultsEndThePreparationWithItsCode)
{
    struct Case {
        const char* name;
        std::vector<SM::Step> script;
        bool receive;
    };
    // The first case shows that the init string is tried twice before the preparation gives up.
    // The silent case ends its script on an Expect without a Reply, and the hang-up comes after
    // the class list but before its OK.
    std::vector<Case> cases = {
        {"ERROR to the init string twice", {SM::Expect("ATE0*"), SM::Reply("ERROR"), SM::Expect("ATE0*"), SM::Reply("ERROR")}, false},
        {"no fax class", {SM::Expect("ATE0*"), SM::Reply("OK"), SM::Expect("AT+FCLASS=?"), SM::Reply("0,8"), SM::Reply("OK")}, false},
        {"ERROR to the class query", {SM::Expect("ATE0*"), SM::Reply("OK"), SM::Expect("AT+FCLASS=?"), SM::Reply("ERROR")}, true},
        {"+FCERROR to the class command",
         {SM::Expect("ATE0*"), SM::Reply("OK"), SM::Expect("AT+FCLASS=?"), SM::Reply("0,2.0"), SM::Reply("OK"),
          SM::Expect("ATE0*"), SM::Reply("OK"), SM::Expect("AT+FCLASS=2.0"), SM::Reply("+FCERROR")},
         true},
        {"silence after the identity",
         {SM::Expect("ATE0*"), SM::Reply("OK"), SM::Expect("AT+FCLASS=?"), SM::Reply("0,2"), SM::Reply("OK"),
          SM::Expect("ATE0*"), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
          SM::Expect("AT+FCR=1"), SM::Reply("OK"), SM::Expect("AT+FLID=*")},
         true},
        {"hang-up in the middle",
         {SM::Expect("ATE0*"), SM::Reply("OK"), SM::Expect("AT+FCLASS=?"), SM::Reply("0,2"), SM::HangUp()}, true},
    };
    for (Case& c : cases) {
        // Only the script is moved out, so c.name and c.receive stay usable. The modem must come
        // before the line, which opens its path; at the end of the round the line is destroyed
        // first.
        SM modem(std::move(c.script));
        vltest::PtyModemLine line(modem.SlavePath());
        Fax f;
        // The silent case has no answer to end on, so this wait decides how long it takes.
        f.modem.ResponseTicks = 18;
        int32_t code = c.receive ? PrepareReceiveModem(line, f.rec) : PrepareTransmitModem(line, f.rec);
        EXPECT_EQ(code, kErrFaxInitError) << c.name;
        EXPECT_FALSE(line.busy) << c.name;
    }
}

// Random bytes from the modem instead of answers: the dialogues end (with
// the time-out) and never crash or hang.
TEST(FaxModemDialogue, LineNoiseEndsInTheTimeOut)
{
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    std::string noise;
    for (int i = 0; i < 20000; ++i)
        noise += char(rng() & 0xFF);
    SM modem({SM::Expect("ATE0*"), SM::Raw(noise), SM::Expect("ATE0*"), SM::Raw(noise)});
    vltest::PtyModemLine line(modem.SlavePath());
    Fax f;
    std::string info;
    // The second round starts with whatever the first left unread on the line, so leftovers are
    // covered as well as fresh noise.
    for (int i = 0; i < 2; ++i) {
        auto start = std::chrono::steady_clock::now();
        SendModemCommandWait(line, "ATE0Q0", info, 1500ms);  // noise may hold an "OK" line
        EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);  // a hang, not a timing check
        // The text collected from the answers is capped at 128 bytes, however much of the 20000
        // arrives.
        EXPECT_LE(info.size(), 128u);
    }
}

}  // namespace
}  // namespace vl
