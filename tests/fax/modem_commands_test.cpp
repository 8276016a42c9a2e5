// What the modem says and what we say to it: class answers, init strings,
// dial characters, Class 2/2.0 names, parameters, identities, hang-up codes.
#include "fax/FaxModem.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

TEST(FaxModemCommands, ClassAnswers)
{
    // The flags stand for 1, 1.0, 2 and 2.0 in that order, and a class counts only as a whole list
    // item: "0,2.1,8" sets neither Class2 nor Class20. In "(0-2),2.0" the range is expanded, so
    // Class1 is set although no 1 is written.
    struct Case {
        const char* reply;
        bool c1, c10, c2, c20;
    } const cases[] = {
        {"+FCLASS: 0,1,2,2.0", true, false, true, true},
        {"0,1,2.0", true, false, false, true},
        {"0,2", false, false, true, false},
        {"0,1,1.0", true, true, false, false},   // spandsp
        {"(0-2),2.0", true, false, true, true},  // a range
        {"0,1,8", true, false, false, false},
        {"0,2.1,8", false, false, false, false},
        {"", false, false, false, false},
    };
    for (const Case& c : cases) {
        TFaxClasses r = ParseFaxClasses(c.reply);
        EXPECT_EQ(r.Class1, c.c1) << c.reply;
        EXPECT_EQ(r.Class10, c.c10) << c.reply;
        EXPECT_EQ(r.Class2, c.c2) << c.reply;
        EXPECT_EQ(r.Class20, c.c20) << c.reply;
    }
    // The name in front goes whether ":" or "=" ends it, and so do the outer blanks; the commas
    // inside stay for the parameter decoder.
    EXPECT_EQ(CleanResponse(" +FDCS: 1,3,0,2,0,0,0,4 "), "1,3,0,2,0,0,0,4");
    EXPECT_EQ(CleanResponse("FCLASS=2"), "2");
}

TEST(FaxModemCommands, InitStringsAndDialCharacters)
{
    // The first argument is busy detection, the second blind dialling; together they choose the X
    // digit, and the rest of the string is fixed.
    EXPECT_EQ(BuiltInInitString(true, false), "ATE0Q0V1X4S0=0S2=43");
    EXPECT_EQ(BuiltInInitString(true, true), "ATE0Q0V1X3S0=0S2=43");
    EXPECT_EQ(BuiltInInitString(false, true), "ATE0Q0V1X1S0=0S2=43");
    EXPECT_EQ(BuiltInInitString(false, false), "ATE0Q0V1X2S0=0S2=43");
    TFaxModemData m;
    // Each setter rebuilds InitString from both settings, so the second call must not lose the
    // first: busy off and blind on give X1.
    SetDetectBusy(m, false);
    SetBlindDial(m, true);
    EXPECT_EQ(m.InitString, "ATE0Q0V1X1S0=0S2=43");
    EXPECT_EQ(NormaliseModemInit("e0"), "ATE0");
    EXPECT_EQ(NormaliseModemInit("at&f"), "AT&F");
    EXPECT_EQ(NormaliseModemInit(""), "");
    EXPECT_EQ(NormaliseModemInit("Z\r\nATD123"), "ATZATD123");  // no second command line
    // The added "AT" counts towards the limit of 40, which leaves room for 38 of the 50
    // characters.
    EXPECT_EQ(NormaliseModemInit(std::string(50, 'x')).size(), 40u);
    // A to D are tone digits and T, P and W dial modifiers, so letters of stray text can survive:
    // "call me" leaves "CA".
    EXPECT_EQ(DialCharacters("+49 (30) 1234-56;ATH\r"), "+4930123456AT");  // no ";", H or CR
    EXPECT_EQ(DialCharacters("9w,555*12#p"), "9W,555*12#P");
    EXPECT_EQ(DialCharacters("call me"), "CA");
    EXPECT_EQ(DialCharacters(""), "");
    // The identity is sent between quotes on a command line, so quotes and line ends are dropped
    // before the cut: "My Fax" (6) and "+49 30 1234567" (14) make 20.
    EXPECT_EQ(SafeStationId("My \"Fax\"\r\n+49 30 123456789"), "My Fax+49 30 1234567");
}

TEST(FaxModemCommands, Class2Names)
{
    TClass2Names n2 = Class2CommandNames(false), n20 = Class2CommandNames(true);
    EXPECT_EQ(n2.ClassCommand, "AT+FCLASS=2");
    EXPECT_EQ(n20.ClassCommand, "AT+FCLASS=2.0");
    EXPECT_EQ(n2.LocalIdCommand, "AT+FLID");
    EXPECT_EQ(n20.LocalIdCommand, "AT+FLI");
    EXPECT_EQ(n2.SessionParamsResponse, "+FDCS");
    EXPECT_EQ(n20.SessionParamsResponse, "+FCS");
    EXPECT_EQ(n2.PageStatusResponse, "+FPTS");
    EXPECT_EQ(n20.PageStatusResponse, "+FPS");
    // Unlike the other response names, these two have no "+".
    EXPECT_EQ(n2.HangupResponse, "FHNG");
    EXPECT_EQ(n20.HangupResponse, "FHS");
    EXPECT_EQ(n20.RemoteCsiResponse, "+FCI");
    // The second field is the rate code: 9600 gives 3, and 14400 below gives 5.
    EXPECT_EQ(Class2SenderCaps(n2, '1', 9600, false, '0'), "AT+FDIS=1,3,0,2,0,0,0,0");
    EXPECT_EQ(Class2SenderCaps(n20, '0', 14400, true, '1'), "AT+FIS=0,5,1,2,0,1,0,0");
    EXPECT_EQ(Class2ReceiverCaps(n2, 12000, '0'), "AT+FDCC=1,4,0,2,0,0,0,0");
    // An unknown rate such as 1234 falls back to the code of 9600.
    for (auto [bps, code] : {std::pair{2400, '0'}, {4800, '1'}, {7200, '2'}, {9600, '3'}, {12000, '4'},
                             {14400, '5'}, {1234, '3'}})
        EXPECT_EQ(Class2BitRateCode(bps), code);
}

TEST(FaxModemCommands, Class2Parameters)
{
    TClass2Params p = DecodeClass2Capabilities("1,5,1,2,0,1,0,4");
    ASSERT_TRUE(p.Valid);
    EXPECT_TRUE(p.Fine);
    EXPECT_EQ(p.BitRate, 14400);
    EXPECT_TRUE(p.Wide);
    EXPECT_TRUE(p.ErrorCorrection);
    EXPECT_EQ(p.ScanTimeCode, 4);
    TFaxModemData m;
    // At 9600 bit/s, 10 ms carry 96 bits, hence 12 bytes a line.
    ApplyClass2Params(m, DecodeClass2Capabilities("1,3,0,2,0,0,0,4"));
    EXPECT_EQ(m.MinBytesPerLine, 12);  // 10 ms at fine, 9600
    // Two-character fields do not shift the others.
    p = DecodeClass2Capabilities("0,1,0,2,0,0,0A,3");
    // Fields are split at the commas; stepping two characters a field would read a comma as the
    // scan time.
    EXPECT_EQ(p.BitRate, 4800);
    EXPECT_EQ(p.ScanTimeCode, 3);
    EXPECT_FALSE(DecodeClass2Capabilities("garbage").Valid);
    // Rate code 9 is outside 0 to 5 and falls back to 9600, and the missing fields do no harm to
    // that.
    EXPECT_EQ(DecodeClass2Capabilities("1,9").BitRate, 9600);
}

TEST(FaxModemCommands, IdentitiesAndHangupCodes)
{
    EXPECT_EQ(ExtractStationID("  \"+49 30 1234\"  "), "+49 30 1234");
    EXPECT_EQ(ExtractStationID("\"ACME\x07 Fax\"\r"), "ACME Fax");
    // 24 digits are cut to the 20 characters a T.30 identity can hold.
    EXPECT_EQ(ExtractStationID("\"123456789012345678901234\""), "12345678901234567890");
    EXPECT_EQ(ExtractStationID("\"\""), "");
    EXPECT_EQ(ParseHangupCode("+FHNG:50"), 50);
    // The first character counts tens, with A as 10: 10 * 10 + 3 = 103, not hexadecimal A3.
    EXPECT_EQ(ParseHangupCode("+FHS:A3"), 103);
    EXPECT_EQ(ParseHangupCode("+FHS: 0"), 0);
    // No digits, a bad first character or another response all give 0, so the result alone does
    // not tell them from a real code 0.
    EXPECT_EQ(ParseHangupCode("+FHNG:"), 0);
    EXPECT_EQ(ParseHangupCode("+FHNG:x1"), 0);
    EXPECT_EQ(ParseHangupCode("NO CARRIER"), 0);
}

}  // namespace
}  // namespace vl
