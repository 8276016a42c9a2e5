// The send and receive fax components without a line: the message window's
// answers, joining files, the checks before a session, and the properties
// that live in the session's records.
#include "FaxTestUtil.h"
#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "comm/TelException.h"
#include "fax/FaxSender.h"
#include "fax/TelAbstractFax.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <unistd.h>

namespace vl {
namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "fax_session_components_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

intptr_t Send(TTelCustomAbstractFax& fax, uint32_t msg, intptr_t w = 0)
{
    return fax.HandlerWindow()->Dispatch(msg, w, reinterpret_cast<intptr_t>(fax.FaxHandle()));
}

class FaxComponents : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        dir_ = testing::TempDir() + "/fax_components_" + std::to_string(::getpid());
        std::filesystem::create_directories(dir_);
    }
    std::string Fxi(const std::string& name, int pages)
    {
        std::vector<test::Raster> r;
        for (int p = 0; p < pages; ++p)
            r.push_back(test::RandomRaster(1728, 20, uint32_t(p + 7)));
        std::string path = dir_ + "/" + name;
        EXPECT_EQ(test::WriteFxi(path, r, 1728, false), 0);
        return path;
    }
    std::string dir_;
};

TEST_F(FaxComponents, SendFaxDefaultsAndRecordProperties)
{
    TTelSendFax fax;
    EXPECT_EQ(fax.Kind(), 1);
    EXPECT_EQ(fax.FaxClass(), fcUnknown);
    EXPECT_EQ(fax.DesiredBPS(), 9600);
    EXPECT_EQ(fax.StatusInterval(), 1);
    EXPECT_EQ(fax.DialAttempts(), 3);
    EXPECT_EQ(fax.DialWait(), 60);
    EXPECT_EQ(fax.DialRetryWait(), 60);
    EXPECT_EQ(fax.MaxSendCount(), 50);
    EXPECT_EQ(fax.BufferMinimum(), 1000);
    EXPECT_TRUE(fax.ToneDial());
    EXPECT_TRUE(fax.DetectBusy());
    EXPECT_FALSE(fax.BlindDial());
    EXPECT_TRUE(fax.SafeMode());
    EXPECT_EQ(fax.FaxFileExt(), "FXI");
    // Kept in ticks, read back in seconds.
    fax.SetDialWait(30);
    EXPECT_EQ(fax.Sender()->Modem->DialWait, 30 * 1675 / 92);
    EXPECT_EQ(fax.DialWait(), 30);
    fax.SetStationID(std::string(25, 'x'));
    EXPECT_EQ(fax.StationID().size(), 20u);
    fax.SetExitOnError(true);
    fax.SetSoftwareFlow(true);
    EXPECT_EQ(fax.Sender()->Session->Options, foExitOnError | foSoftwareFlow);
    fax.SetDesiredECM(true);
    EXPECT_EQ(fax.Sender()->Modem->DesiredECM, '1');
    // FaxFile is the first entry of the list.
    fax.SetFaxFileList({"a.fxi", "b.fxi"});
    EXPECT_EQ(fax.FaxFile(), "a.fxi");
    fax.SetFaxFile("c.fxi");
    EXPECT_EQ(fax.FaxFileList(), std::vector<std::string>{"c.fxi"});
    EXPECT_EQ(fax.HandlerWindow()->objectName(), "telFaxHandler");
}

TEST_F(FaxComponents, MessageWindowAnswers)
{
    TTelSendFax fax;
    fax.SetPhoneNumber("555");
    fax.SetFaxFile("/tmp/Some File.fxi");
    fax.SetCoverFile("cover.txt");
    std::vector<std::pair<bool, bool>> statuses;
    std::vector<int> errors, finishes;
    fax.OnFaxStatus = [&](TTelCustomAbstractFax*, bool f, bool l) { statuses.emplace_back(f, l); };
    fax.OnFaxError = [&](TTelCustomAbstractFax*, int32_t c) { errors.push_back(c); };
    fax.OnFaxFinish = [&](TTelCustomAbstractFax*, int32_t c) { finishes.push_back(c); };
    // Without OnFaxNext: one entry, then none.
    EXPECT_EQ(Send(fax, FaxMsgNextFile), 1);
    EXPECT_EQ(fax.Sender()->Session->PhoneNumber, "555");
    EXPECT_EQ(fax.Sender()->Session->FaxFileName, "/tmp/Some File.fxi");
    EXPECT_EQ(fax.Sender()->Session->CoverFileName, "cover.txt");
    EXPECT_EQ(Send(fax, FaxMsgNextFile), 0);
    Send(fax, FaxMsgStatus, 1);
    Send(fax, FaxMsgStatus, 3);
    Send(fax, FaxMsgStatus, 2);
    std::vector<std::pair<bool, bool>> st = {{true, false}, {false, false}, {false, true}};
    EXPECT_EQ(statuses, st);
    Send(fax, FaxMsgError, 0xE080);
    EXPECT_EQ(errors, std::vector<int>{-8064});
    Send(fax, FaxMsgFinish, intptr_t(uint16_t(-6005)));
    EXPECT_EQ(finishes, std::vector<int>{-6005});
    EXPECT_EQ(fax.Sender()->Session->FaxFileName, "");

    // With OnFaxNext: whatever it gives, until an empty number.
    int calls = 0;
    fax.OnFaxNext = [&](TTelCustomAbstractFax*, std::string& p, std::string& f, std::string& c) {
        if (++calls == 1) {
            p = "777";
            f = "x.fxi";
            c = "";
        }
    };
    EXPECT_EQ(Send(fax, FaxMsgNextFile), 1);
    EXPECT_EQ(fax.PhoneNumber(), "777");
    EXPECT_EQ(fax.FaxFile(), "x.fxi");
    EXPECT_EQ(Send(fax, FaxMsgNextFile), 0);
}

TEST_F(FaxComponents, BeginTransmitChecksThePort)
{
    TTelSendFax fax;
    fax.SetComPort(nullptr);
    try {
        fax.BeginTransmit();
        FAIL() << "no port";
    } catch (const ETelException& e) {
        EXPECT_EQ(e.ErrorCode, kErrPortNotAssigned);
    }
    TTelComPort port;
    port.SetDevicePathForTesting("/dev/no-such-port");
    fax.SetComPort(&port);
    EXPECT_EQ(port.OutSize(), 8192);  // the fax settings go to a closed port
    EXPECT_EQ(port.Baud(), 19200);
    try {
        fax.BeginTransmit();
        FAIL() << "closed port";
    } catch (const ETelException& e) {
        EXPECT_EQ(e.ErrorCode, kErrCommNotOpen);
    }
    EXPECT_FALSE(fax.InSession());
}

struct Joiner : TTelSendFax {
    using TTelCustomSendFax::JoinFaxFiles;
};

TEST_F(FaxComponents, JoiningAddsThePageCounts)
{
    std::vector<std::string> files = {Fxi("a.fxi", 2), Fxi("b.fxi", 1), Fxi("c.fxi", 3)};
    Joiner fax;
    fax.SetFaxFileList(files);
    std::string out = dir_ + "/joined.fxi";
    ASSERT_EQ(fax.JoinFaxFiles(out), 0);
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(out, h), 0);
    EXPECT_EQ(h.PageCount, 6);
    test::Raster page6, c3;
    ASSERT_EQ(test::ReadPage(out, 6, page6), 0);
    ASSERT_EQ(test::ReadPage(files[2], 3, c3), 0);
    EXPECT_EQ(page6, c3);
    // A file that is not a fax image: -8001.
    std::string bad = dir_ + "/bad.fxi";
    test::WriteFile(bad, std::vector<uint8_t>(100, 'x'));
    fax.SetFaxFileList({files[0], bad});
    EXPECT_EQ(fax.JoinFaxFiles(dir_ + "/joined2.fxi"), kErrFaxBadFormat);
    // A port check comes before any join: nothing is left behind.
    TTelComPort port;
    port.SetDevicePathForTesting("/dev/no-such-port");
    fax.SetComPort(&port);
    fax.SetFaxFileList(files);
    EXPECT_THROW(fax.BeginTransmit(), ETelException);
    EXPECT_TRUE(fax.JoinedFile().empty());
}

TEST_F(FaxComponents, CancelOutsideASessionDoesNothing)
{
    TTelSendFax fax;
    fax.CancelFax();
    EXPECT_FALSE(fax.Sender()->CancelRequested.load());
}

}  // namespace
}  // namespace vl
