/*
 * Checks the texts and exceptions that belong to numeric result codes. One part compares the
 * message table with an independent list of codes and follows the text lookup from a table row to
 * the built-in system text and finally to an empty string. The other part raises codes as
 * exceptions, checks class, stored code and text, and turns exceptions back into codes. The
 * exception tests compare many texts with what the lookup returns, so they build on the lookup
 * tests, where the wording itself is spelled out.
 */
#include "comm/ResultCodes.h"
#include "comm/TelBase.h"
#include "comm/TelException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace vl {
namespace {

// The codes of the table as the list of ranges gives them, written out here
// independently of the table.
std::vector<int32_t> ExpectedCodes() {
    // Each pair is a first and last code, both included, in the order the table must have.
    // Negative ranges therefore run downwards: {-2, -6} stands for -2, -3, -4, -5, -6. A single
    // code is written as a pair of equal numbers.
    const std::vector<std::pair<int32_t, int32_t>> ranges = {
        {0, 0}, {-2, -6}, {-8, -8}, {-15, -15}, {-18, -18}, {-100, -105}, {-150, -162},
        {-1001, -1009}, {-2001, -2012}, {-3001, -3010}, {-4001, -4017}, {-4020, -4021},
        {4101, 4101}, {4200, 4213}, {4301, 4312}, {4401, 4403}, {4500, 4523}, {4550, 4553},
        {4599, 4611}, {4630, 4633}, {4660, 4671}, {4700, 4728}, {4730, 4730}, {4801, 4808},
        {4820, 4828}, {4830, 4832}, {4840, 4843}, {-5001, -5003}, {-5501, -5506}, {-6001, -6016},
        {-7001, -7014}, {-7500, -7502}, {-8001, -8005}, {-8050, -8055}, {-8060, -8075},
        {-8080, -8083}, {-8085, -8085}, {-8087, -8092}, {-8100, -8103}, {-8300, -8305},
        {-8310, -8318}, {-8320, -8322}, {-8330, -8332}, {-8340, -8340}, {-8500, -8500},
        {9001, 9007}, {10000, 10000}, {10004, 10004}, {10009, 10009}, {10013, 10014},
        {10022, 10022}, {10024, 10024}, {10035, 10071}, {10091, 10093}, {10101, 10101},
        {11001, 11004}, {13501, 13516}, {13533, 13557}, {13565, 13565}, {13597, 13601},
        {13650, 13670}, {-13801, -13803}, {-13805, -13848}, {-13850, -13886}, {-13928, -13932},
        {13933, 13933}, {-13934, -13945}, {-13950, -13959}, {-13980, -13980}, {15001, 15021},
        {15100, 15351}, {15501, 15502}, {15601, 15608}, {15700, 15742}};
    std::vector<int32_t> codes;
    for (auto [a, b] : ranges) {
        const int step = b >= a ? 1 : -1;
        // The end test comes after the push, so the last code is included and a pair such as {0,
        // 0} yields exactly one code. A condition of c < b or c > b in the loop head would suit
        // only one direction.
        for (int32_t c = a;; c += step) {
            codes.push_back(c);
            if (c == b) break;
        }
    }
    return codes;
}

TEST(CodeMessageTable, HoldsExactlyTheListedCodesInAscendingAbsoluteOrder) {
    const auto expected = ExpectedCodes();
    // Both sizes are asserted, which ends the test on a mismatch; the loop below indexes the table
    // by positions of the expected list and could otherwise read past its end.
    ASSERT_EQ(expected.size(), 892u);
    ASSERT_EQ(CodeMessageTable.size(), 892u);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(CodeMessageTable[i].code, expected[i]) << "row " << i;
    // Strictly ascending absolute values also rule out a code and its negation both having a row.
    // That lets a lookup ignore the sign without ambiguity.
    for (size_t i = 1; i < CodeMessageTable.size(); ++i)
        EXPECT_LT(std::abs(CodeMessageTable[i - 1].code), std::abs(CodeMessageTable[i].code));
    for (const auto& row : CodeMessageTable) EXPECT_LE(std::string(row.text).size(), 255u) << row.code;
}

TEST(CodeMessageTable, QuotedTextsAndEmptyRows) {
    // Expected texts are literals, including trailing blanks as in "DCTS ", which belong to the
    // row. The pair -2001 and 2001 shows that the sign does not matter. The state codes are
    // checked at offsets from their base constants, so a shifted row inside a block is noticed.
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {0, "OK"},
        {-2, "File not found"},
        {-18, "No more files"},
        {-100, "Attempt to read beyond end of file"},
        {-162, "General failure"},
        {-1001, "Bad handle passed to com function"},
        {-1009, "Component not compatible with WinSock"},
        {-2001, "ie_BadId - Specified comport doesn't exist"},
        {2001, "ie_BadId - Specified comport doesn't exist"},
        {-2011, "The ComNumber property of the TTelComPort has not been set"},
        {-3006, "Output buffer too small for block"},
        {-3007, "Buffer is empty"},
        {4801, "Initializing modem for fax processing"},
        {4803, "Busy, waiting until redial..."},
        {4843, "Finished"},
        {-5001, "No more trigger slots"},
        {-5003, "Bad trigger handle"},
        {-6005, "Cancel requested"},
        {-6012, "Cant write file"},
        {-8052, "TELFAX.FNT not found, or resource bad"},
        {-8054, "BMP size exceeds Windows' maxheight of 32767"},
        {-8074, "Remote fax did not answer"},
        {-8500, "Unknown error"},
        {4707, "File skipped "},
        {4711, "Duplicate block received and ignored "},
        {15601, "DCTS "},
        {15604, "DDCD "},
        {15605, "CTS "},
        {15608, "DCD "},
        {kFaxSenderStateBase, "tfNone"},
        {kFaxSenderStateBase + 21, "tfWaitXon"},
        {kFaxSenderStateBase + 48, "tfDone"},
        {kFaxReceiverStateBase, "rfNone"},
        {kFaxReceiverStateBase + 37, "rfDone"},
        {15742, "CHARSET"},
        // Telephony: the one positive code among the negatives.
        {13933, FindCodeMessage(13933)},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(MessageForCode(code), text) << code;
    // The case for 13933 above takes its expected text from the lookup itself, so it would also
    // hold for an empty text. This line excludes that, and the next one tells the row from its
    // neighbour -13934.
    EXPECT_FALSE(FindCodeMessage(13933).empty());
    EXPECT_NE(FindCodeMessage(13933), FindCodeMessage(-13934));
    EXPECT_EQ(FindCodeMessage(-13934), FindCodeMessage(13934));

    // All of these lie in ranges of ExpectedCodes, so their rows exist and it is the text that is
    // empty.
    for (int32_t code : {4200, 4600, 4630, 4660, 4725, 4726, 4727, 4728, 4730, 10000, 15100})
        EXPECT_EQ(FindCodeMessage(code), "") << code;
    // Only the low 16 bits count: 0x10000 - 2001 is -2001.
    EXPECT_EQ(MessageForCode(0x10000 - 2001), MessageForCode(-2001));
    // The lowest 16-bit value has no positive 16-bit counterpart, so dropping its sign is the edge
    // case of the lookup; the result must be an empty text.
    EXPECT_EQ(MessageForCode(-32768), "");
}

TEST(MessageForCode, FallsBackToBuiltInSystemTextsOnOneLine) {
    // 87 has no row: the Win32 text, never the Linux strerror(87).
    const std::string text = MessageForCode(87);
    // The blank at the end is part of the result: cleaning reduces a run of white space to one
    // blank but does not trim it away, as the "a b c " case below shows.
    EXPECT_EQ(text, "The parameter is incorrect. ");
    // The fallback ignores the sign as well: -1 has no row and gets the system text of error 1.
    EXPECT_EQ(MessageForCode(-1), "Incorrect function. ");
    for (int32_t code : {1, 2, 3, 5, 6, 31, 87, 995, 1167}) {
        const std::string t = CleanSystemMessage(SystemErrorText(static_cast<uint32_t>(code)));
        EXPECT_FALSE(t.empty()) << code;
        EXPECT_EQ(t.find_first_of("\r\n\t"), std::string::npos) << code;
        EXPECT_EQ(t.find("  "), std::string::npos) << code;
    }
    // -2 has a row, so the row wins over the system's "cannot find the file".
    EXPECT_EQ(MessageForCode(2), "File not found");
    // Neither a row nor a system text.
    EXPECT_EQ(MessageForCode(-7), "");
    EXPECT_EQ(MessageForCode(12345), "");
    EXPECT_EQ(CleanSystemMessage("a\r\n\tb   c  "), "a b c ");
}

// One row per mapped code: class by dynamic_cast, group, ErrorCode and text.
template <typename E, typename G>
void ExpectRaises(int32_t code) {
    SCOPED_TRACE(code);
    try {
        RaiseForErrorCode(code);
        ADD_FAILURE() << "nothing raised";
    } catch (const ETelException& e) {
        EXPECT_NE(dynamic_cast<const E*>(&e), nullptr) << typeid(e).name();
        EXPECT_NE(dynamic_cast<const G*>(&e), nullptr);
        // The casts alone would accept a class derived from E; comparing typeid demands E itself.
        // The exception is caught by reference, so typeid sees the class that was really thrown.
        EXPECT_EQ(typeid(e), typeid(E));
        EXPECT_EQ(e.ErrorCode, code);
        EXPECT_EQ(std::string(e.what()), MessageForCode(code));
    }
}

TEST(RaiseForErrorCode, MapsEveryClassCodeToItsClass) {
// The list macro applies the first argument to entries that have a code and the second to those
// without, which expands to nothing. A new entry with a code is thus tested without a change here.
// The calls after the list cover further codes, among them several that share one class, such as
// -1006 and -7003 for EInternal.
#define VL_EXPECT_CODE(Name, Base, Code) ExpectRaises<Name, Base>(Code);
#define VL_EXPECT_NONE(Name, Base)
    VL_TEL_LEAVES(VL_EXPECT_CODE, VL_EXPECT_NONE)
#undef VL_EXPECT_CODE
#undef VL_EXPECT_NONE
    ExpectRaises<EBaudRate, EOpenComm>(-2002);
    ExpectRaises<EInternal, EGeneral>(-1006);
    ExpectRaises<EInternal, EGeneral>(-7003);
    ExpectRaises<EInternal, EGeneral>(-7006);
    ExpectRaises<EInternal, EGeneral>(-7012);
    ExpectRaises<EProtocol, ETelException>(-6006);
    ExpectRaises<EProtocol, ETelException>(-6008);
    ExpectRaises<EProtocol, ETelException>(-6009);
    try {
        RaiseForErrorCode(-2002);
    } catch (const EBaudRate& e) {
        // ExpectRaises compares the text only with the lookup's answer; here the wording is fixed.
        EXPECT_STREQ(e.what(), "ie_Baudrate - unsupported baud rate");
    }
}

TEST(RaiseForErrorCode, InputOutputRangeRaisesTheSharedIOError) {
    try {
        RaiseForErrorCode(-2);
        FAIL();
    } catch (const EInOutError& e) {
        // The exception holds the positive number, and CodeFromException puts the sign back: -2 is
        // stored as 2 and returns as -2.
        EXPECT_EQ(e.ErrorCode, 2);
        EXPECT_STREQ(e.what(), "File not found");
        EXPECT_EQ(CodeFromException(e), -2);
    }
    try {
        RaiseForErrorCode(-101);
        FAIL();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 101);
        EXPECT_STREQ(e.what(), "Disk is full");
    }
    // -7 lies in the range but has neither a row nor a system text.
    try {
        RaiseForErrorCode(-7);
        FAIL();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 7);
        // With no text to be found, the message is built from the number, so it is never empty.
        EXPECT_STREQ(e.what(), "I/O error 7");
    }
    // -8 stands apart from its neighbours in the range: it means lack of memory and raises the
    // standard exception for that.
    EXPECT_THROW(RaiseForErrorCode(-8), std::bad_alloc);
}

TEST(RaiseForErrorCode, CodesWithoutAClassKeepTheirCodeAndText) {
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {-1, "Incorrect function. "},
        {-1001, "Bad handle passed to com function"},
        {-3002, "Function not supported by driver"},
        {-6005, "Cancel requested"},
        {-8050, "No image loaded into viewer"},
        {-8071, "NextBand GDI error in fax print driver"},
        {-8074, "Remote fax did not answer"},
        {-13934, FindCodeMessage(-13934)},
        {-1, "Incorrect function. "},
        {-20000, "Tel exception"},  // nothing known about it
    };
    for (const auto& [code, text] : cases) {
        try {
            RaiseForErrorCode(code);
            ADD_FAILURE() << code;
        } catch (const ETelException& e) {
            // The base class itself is demanded here, not a derived one, so giving one of these
            // codes its own class makes this test fail.
            EXPECT_EQ(typeid(e), typeid(ETelException)) << code;
            EXPECT_EQ(e.ErrorCode, code);
            EXPECT_EQ(std::string(e.what()), text);
            EXPECT_EQ(CodeFromException(e), code) << "a failure never turns into success";
        }
    }
}

// Zero and positive codes come back unchanged instead of raising.
TEST(RaiseForErrorCode, ReturnsSuccessProgressAndAnyCodeWhileLoading) {
    EXPECT_EQ(RaiseForErrorCode(0), 0);
    EXPECT_EQ(RaiseForErrorCode(4801), 4801);
    EXPECT_EQ(RaiseForErrorCode(15742), 15742);
    TTelBaseComponent component;
    EXPECT_EQ(component.Version(), "v4.06");
    component.SetVersion("v9");
    // Setting the version has no effect; the component keeps reporting its own.
    EXPECT_EQ(component.Version(), "v4.06");
    {
        // The guard marks the component as loading until the end of this block. Meanwhile even -2
        // and -8, which otherwise raise the I/O error and std::bad_alloc, are only returned. After
        // the block the same call with -2008 raises again.
        TComponentLoadGuard loading(component);
        EXPECT_TRUE(component.IsLoading());
        EXPECT_EQ(RaiseForErrorCode(&component, -2008), -2008);
        EXPECT_EQ(RaiseForErrorCode(&component, -2), -2);
        EXPECT_EQ(RaiseForErrorCode(&component, -8), -8);
    }
    EXPECT_FALSE(component.IsLoading());
    EXPECT_THROW(RaiseForErrorCode(&component, -2008), EAlreadyOpen);
}

TEST(CodeFromException, RoundTripsAndForeignExceptions) {
    for (int32_t code : {-1002, -2008, -3007, -5003, -6006, -7012, -8070, -13980, -6005}) {
        try {
            RaiseForErrorCode(code);
        } catch (...) {
            // The classes thrown differ from code to code, so the exception is caught without a
            // type and handed on as an exception_ptr.
            EXPECT_EQ(CodeFromException(std::current_exception()), code);
        }
    }
    // An exception made from a text alone carries no code and gives 0.
    EXPECT_EQ(CodeFromException(ETelException::CreateFromMessage("x")), 0);
    EXPECT_EQ(CodeFromException(std::bad_alloc()), -8);
    EXPECT_EQ(CodeFromException(EInOutError(5, "File access denied")), -5);
    EXPECT_EQ(CodeFromException(std::runtime_error("other")), -9999);
    // Even a thrown int, which is no std::exception, must end in the general code -9999.
    EXPECT_EQ(CodeFromException(std::make_exception_ptr(42)), -9999);
    const auto made = ETelException::CreateFromMessage("Some text", true);
    EXPECT_STREQ(made.what(), "Some text");
    // Constructing from a code, without raising, fills in the text from the table too.
    const ETelException direct(-2001);
    EXPECT_EQ(direct.ErrorCode, -2001);
    EXPECT_STREQ(direct.what(), "ie_BadId - Specified comport doesn't exist");
}

} // namespace
} // namespace vl
