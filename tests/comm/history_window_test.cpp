// The call history window through the real main window, offscreen, on an
// injected clock: the age groups in the order of their first call, the list of
// a group, the storage filter, "Close" against the title bar's close, a redial
// from a row (logged for the row's caller and kept by "Close"), a log the user
// cannot read (never written back), and Preferences' "clear history" on the
// same file.
#include "comm/CallLog.h"
#include "comm/gui/DialDialog.h"
#include "comm/gui/HistoryWindow.h"
#include "comm/gui/PlugDialing.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/ProgramFolder.h"
#include "core/Language.h"
#include "core/Registry.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/PreferencesWindow.h"

#include "DialerPty.h"
#include "core/ShellWindow.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include <filesystem>
#include <optional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vl;
using namespace vl::test;

namespace {

// The user's side of a test as another user. A test run as root (CI runs so)
// could read any file: while this lives, the file accesses of this thread (the
// one the windows run on) are checked as those of uid 65534 instead. Run as
// any other user, the test's own uid already cannot read a file of mode 000.
class AsAnotherUser {
public:
    static constexpr uid_t kOther = 65534;

    AsAnotherUser() : root_(::geteuid() == 0) {
        if (!root_) return;
        ::setfsgid(kOther);
        ::setfsuid(kOther);
        EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), static_cast<int>(kOther)) << "the file system uid did not change";
    }
    ~AsAnotherUser() {
        if (!root_) return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    AsAnotherUser(const AsAnotherUser&) = delete;
    AsAnotherUser& operator=(const AsAnotherUser&) = delete;

    // Hands a folder and all it holds to the other user (as root; nothing to do
    // for a test that already runs as its own user).
    static void Own(const std::filesystem::path& folder) {
        if (::geteuid() != 0) return;
        ASSERT_EQ(::lchown(folder.c_str(), kOther, kOther), 0);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            ASSERT_EQ(::lchown(entry.path().c_str(), kOther, kOther), 0) << entry.path();
    }

private:
    bool root_;
};

// Wednesday 14 January 2026, 10:00.
TDateTime NowAt() { return EncodeDate(2026, 1, 14) + EncodeTime(10, 0, 0); }


TLog Call(const std::string& first, const std::string& surname, const std::string& number, TDateTime start,
          double seconds = 60) {
    TLog call;
    call.FirstName = first;
    call.Surname = surname;
    call.PhoneNumber = PadRight("Work", 16) + number;
    call.Start = start;
    call.Duration = seconds / 86400;
    return call;
}

class HistoryWindowTest : public ShellWindowTest {
protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        Registry().WriteString(kSerialCommKey, "COM1", pty.Slave());
        Registry().WriteString(kModemClassKey, "AttachedTo", "COM1");
        bookPath = WriteBook("friends.kxd", NewBook({Person("Ada", "Lovelace"), Person("Alan", "Turing")}));
        logPath = CallLogFileName(bookPath);
    }

    void StartWithLog(const std::vector<TLog>& calls) {
        std::string data;
        for (const TLog& c : calls) data += EncodeCallLogRecord(c);
        WriteFileAtomically(logPath, data);
        Start();
        Open(bookPath);
        plug = &PlugDialing(*window);
        plug->OnHistoryWindow = [](TFHistory& h) { h.Now = [] { return NowAt(); }; };
        plug->OnDialDialog = [](TFdial& d) { d.Now = [] { return NowAt() + 1.0 / 24; }; };
        Select({0});  // the main window shows Ada
    }

    // Runs the History command; act drives the window (and may close it).
    void History(const std::function<void(TFHistory&)>& act,
                 const std::function<void(TFdial&)>& dial = nullptr) {
        bool ran = false;
        answer = [&](QDialog& dialog) {
            if (auto* d = dynamic_cast<TFdial*>(&dialog)) {
                d->show();
                QApplication::processEvents();
                if (dial) dial(*d);
                d->close();
                return 0;
            }
            auto* h = dynamic_cast<TFHistory*>(&dialog);
            EXPECT_NE(h, nullptr);
            if (!h) return 0;
            h->show();
            QApplication::processEvents();
            act(*h);
            if (h->isVisible()) h->close();
            ran = true;
            return 0;
        };
        ASSERT_TRUE(window->RunCommand("TBHistoryClick")) << messages.join("\n").toStdString();
        EXPECT_TRUE(ran);
    }

    static std::vector<std::string> Nodes(const TFHistory& h) {
        std::vector<std::string> out;
        for (int i = 0; i < h.TreeView1->topLevelItemCount(); ++i)
            out.push_back(h.TreeView1->topLevelItem(i)->text(0).toStdString());
        return out;
    }
    static std::vector<std::vector<std::string>> Rows(const TFHistory& h) {
        std::vector<std::vector<std::string>> out;
        for (int i = 0; i < h.ListView1->topLevelItemCount(); ++i) {
            std::vector<std::string> row;
            for (int c = 0; c < 4; ++c) row.push_back(h.ListView1->topLevelItem(i)->text(c).toStdString());
            out.push_back(row);
        }
        return out;
    }
    static std::string Group(int g) { return Texts().CallAgeCaption(g - 1); }
    // Selects the group node with this caption.
    static void ShowGroup(TFHistory& h, int g) {
        for (int i = 0; i < h.TreeView1->topLevelItemCount(); ++i)
            if (h.TreeView1->topLevelItem(i)->text(0).toStdString() == Group(g))
                h.TreeView1->setCurrentItem(h.TreeView1->topLevelItem(i));
    }

    DialerPty pty;
    DialingPlug* plug = nullptr;
    std::string bookPath;
    std::string logPath;
};

TEST_F(HistoryWindowTest, CallsAreGroupedByAgeAndListed) {
    const std::vector<TLog> calls = {
        Call("Ada", "Lovelace", "0101", NowAt() - 40),                                   // 4 December: last month
        Call("Alan", "Turing", "0202", EncodeDate(2026, 1, 13) + EncodeTime(9, 5, 0)),  // Tuesday
        Call("Ada", "Lovelace", "0303", NowAt() - 95),                                   // past 3 months: dropped
        Call("Ada", "Lovelace", "0404", NowAt() - 0.25, 3725),                           // today
        Call("Alan", "Turing", "0505", EncodeDate(2026, 1, 12) + EncodeTime(18, 0, 0)), // Monday
        Call("Grace", "Hopper", "0606", EncodeDate(2026, 1, 14) + EncodeTime(7, 30, 0), 59),
        Call("Ada", "Lovelace", "0707", EncodeDate(2025, 12, 31) + EncodeTime(8, 0, 0)),  // 2 weeks ago
        Call("Ada", "Lovelace", "0808", NowAt() - 89),                                   // kept, 3 months ago
    };
    StartWithLog(calls);
    const std::string before = ReadWholeFile(logPath);
    History([&](TFHistory& h) {
        EXPECT_EQ(Nodes(h), (std::vector<std::string>{Group(2), Group(8), Group(14), Group(7), Group(5), Group(1)}));
        // The group added last is listed first.
        EXPECT_EQ(h.ShownGroup(), 1);
        EXPECT_EQ(Book().CallLogCount(), 7);
        ShowGroup(h, 14);
        EXPECT_EQ(Rows(h), (std::vector<std::vector<std::string>>{
                               {"Ada Lovelace", PadRight("Work", 16) + "0404", "14/01/2026 04:00:00", "01:02:05"},
                               {"Grace Hopper", PadRight("Work", 16) + "0606", "14/01/2026 07:30:00", "00:00:59"}}));
        EXPECT_FALSE(h.CBDial->isEnabled());
        h.ListView1->topLevelItem(0)->setSelected(true);
        EXPECT_TRUE(h.CBDial->isEnabled());
        h.ListView1->clearSelection();
        EXPECT_FALSE(h.CBDial->isEnabled());
        ShowGroup(h, 8);
        ASSERT_EQ(Rows(h).size(), 1u);
        EXPECT_EQ(Rows(h)[0][0], "Alan Turing");
        // Leaving with the title bar writes nothing.
    });
    EXPECT_EQ(ReadWholeFile(logPath), before);

    // "Close" writes back the kept calls in their order.
    History([&](TFHistory& h) { h.CBClose->click(); });
    std::vector<TLog> kept = calls;
    kept.erase(kept.begin() + 2);
    EXPECT_EQ(ReadCallLogFile(logPath).Calls, kept);
}

// At the window's own size every column shows its header and its cells whole,
// in each language, without scrolling sideways.
TEST_F(HistoryWindowTest, EveryColumnFitsItsHeaderAndCellsInEachLanguage) {
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        StartWithLog({Call("Ada", "Lovelace", "0101", NowAt() - 0.1, 3725),
                      Call("Alan", "Turing", "01 23 45 67 89", NowAt() - 0.2, 59)});
        QStringList cut;
        History([&](TFHistory& h) {
            QTreeWidget* list = h.ListView1;
            QHeaderView* header = list->header();
            ASSERT_EQ(list->topLevelItemCount(), 2);
            const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            const int cellMargin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
            for (int c = 0; c < header->count(); ++c) {
                const QString caption = list->headerItem()->text(c);
                const int has = header->sectionSize(c);
                if (header->fontMetrics().horizontalAdvance(caption) + 2 * headerMargin > has)
                    cut << QStringLiteral("header \"%1\" in %2 pixels").arg(caption).arg(has);
                for (int r = 0; r < list->topLevelItemCount(); ++r) {
                    const QString text = list->topLevelItem(r)->text(c);
                    if (list->fontMetrics().horizontalAdvance(text) + cellMargin > has)
                        cut << QStringLiteral("cell \"%1\" in %2 pixels").arg(text).arg(has);
                }
                const int right = header->sectionViewportPosition(c) + has;
                if (header->sectionViewportPosition(c) < 0 || right > list->viewport()->width())
                    cut << QStringLiteral("column \"%1\" ends at %2 of %3 pixels")
                               .arg(caption)
                               .arg(right)
                               .arg(list->viewport()->width());
            }
        });
        EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
        window.reset();
    }
}

TEST_F(HistoryWindowTest, AnEmptyOrMissingLogShowsNothing) {
    StartWithLog({});
    History([&](TFHistory& h) {
        EXPECT_EQ(h.TreeView1->topLevelItemCount(), 0);
        EXPECT_EQ(h.ListView1->topLevelItemCount(), 0);
        EXPECT_FALSE(h.CBDial->isEnabled());
    });
    std::filesystem::remove(logPath);
    History([&](TFHistory& h) { EXPECT_EQ(h.TreeView1->topLevelItemCount(), 0); });
    EXPECT_FALSE(FileExists(logPath));
}

TEST_F(HistoryWindowTest, ADamagedEndKeepsTheCallsBeforeIt) {
    StartWithLog({Call("Ada", "Lovelace", "0101", NowAt() - 0.1)});
    std::string data = ReadWholeFile(logPath) + EncodeCallLogRecord(Call("Alan", "Turing", "0202", NowAt())).substr(0, 20);
    WriteFileAtomically(logPath, data);
    History([&](TFHistory& h) {
        EXPECT_EQ(Book().CallLogCount(), 1);
        EXPECT_EQ(Rows(h).size(), 1u);
        h.CBClose->click();
    });
    EXPECT_EQ(ReadCallLogFile(logPath).Calls.size(), 1u);
    EXPECT_FALSE(ReadCallLogFile(logPath).Damaged);
}

TEST_F(HistoryWindowTest, ARedialIsLoggedForTheRowsCallerAndKeptByClose) {
    StartWithLog({Call("Alan", "Turing", "0202 33", NowAt() - 0.1), Call("Ada", "Lovelace", "old", NowAt() - 100)});
    History(
        [&](TFHistory& h) {
            ASSERT_EQ(Rows(h).size(), 1u);
            h.ListView1->topLevelItem(0)->setSelected(true);
            h.CBDial->click();
            EXPECT_EQ(window->DialFieldSelector, 16);
            // Read again after the dial: two calls today now.
            EXPECT_EQ(Rows(h).size(), 2u);
            h.CBClose->click();
        },
        [&](TFdial& d) {
            EXPECT_EQ(d.parentWidget()->objectName(), "FHistory");
            ASSERT_EQ(d.ComboBox1->count(), 1);
            EXPECT_EQ(d.ComboBox1->itemText(0).toStdString(), PadRight("Work", 16) + "0202 33");
            d.CorelButton1->click();
            EXPECT_EQ(pty.Read(11), "ATDT020233\r");
            d.CorelButton3->click();
            d.CorelButton4->click();
        });
    const std::vector<TLog> calls = ReadCallLogFile(logPath).Calls;
    ASSERT_EQ(calls.size(), 2u);  // the 100-day call is gone, the redial kept
    EXPECT_EQ(calls[1].FirstName, "Alan");  // not the contact the main window shows
    EXPECT_EQ(calls[1].Surname, "Turing");
    EXPECT_EQ(calls[1].PhoneNumber, PadRight("Work", 16) + "0202 33");
    EXPECT_EQ(calls[1].Start, NowAt() + 1.0 / 24);
}

TEST_F(HistoryWindowTest, ALogThatCannotBeReadIsNeverWrittenBack) {
    StartWithLog({Call("Ada", "Lovelace", "0101", NowAt() - 0.1), Call("Alan", "Turing", "0202", NowAt() - 2)});
    const std::string before = ReadWholeFile(logPath);
    // The user's folders are the user's; the log is one the user cannot read.
    AsAnotherUser::Own(home.Path());
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(logPath.c_str(), 0, 0), 0);
    }
    ASSERT_EQ(::chmod(logPath.c_str(), 0), 0);
    {
        AsAnotherUser user;
        History([&](TFHistory& h) {
            // The failure is said, and nothing is listed.
            EXPECT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
            EXPECT_EQ(h.TreeView1->topLevelItemCount(), 0);
            EXPECT_EQ(h.ListView1->topLevelItemCount(), 0);
            h.CBClose->click();
            EXPECT_FALSE(h.isVisible());
        });
    }
    ASSERT_EQ(::chmod(logPath.c_str(), 0600), 0);
    EXPECT_EQ(ReadWholeFile(logPath), before);
    EXPECT_EQ(ReadCallLogFile(logPath).Calls.size(), 2u);
}

TEST_F(HistoryWindowTest, ALogThatCannotBeReadAgainAfterARedialIsNotWrittenBack) {
    StartWithLog({Call("Ada", "Lovelace", "0101", NowAt() - 2), Call("Alan", "Turing", "0202 33", NowAt() - 0.1)});
    AsAnotherUser::Own(home.Path());
    std::optional<AsAnotherUser> user;
    std::string afterDial;
    History(
        [&](TFHistory& h) {
            ASSERT_EQ(Rows(h).size(), 1u);
            h.ListView1->topLevelItem(0)->setSelected(true);
            h.CBDial->click();
            // The log read again after the call could not be read: said, and
            // "Close" leaves the file as the dial left it.
            EXPECT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
            EXPECT_EQ(h.ListView1->topLevelItemCount(), 0);
            h.CBClose->click();
        },
        [&](TFdial& d) {
            d.CorelButton1->click();
            EXPECT_EQ(pty.Read(11), "ATDT020233\r");
            d.CorelButton3->click();
            d.CorelButton4->click();  // appends the call
            d.close();
            afterDial = ReadWholeFile(logPath);
            // From here on the log is one the user cannot read.
            if (::geteuid() == 0) {
                ASSERT_EQ(::lchown(logPath.c_str(), 0, 0), 0);
            }
            ASSERT_EQ(::chmod(logPath.c_str(), 0), 0);
            user.emplace();
        });
    user.reset();
    ASSERT_EQ(::chmod(logPath.c_str(), 0600), 0);
    EXPECT_EQ(ReadWholeFile(logPath), afterDial);
    const std::vector<TLog> calls = ReadCallLogFile(logPath).Calls;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].FirstName, "Alan");
    EXPECT_EQ(calls[2].Start, NowAt() + 1.0 / 24);
}

TEST_F(HistoryWindowTest, PreferencesClearTheHistoryFile) {
    StartWithLog({Call("Ada", "Lovelace", "0101", NowAt())});
    bool ran = false;
    answer = [&](QDialog& dialog) {
        if (auto* p = dynamic_cast<TFPreference*>(&dialog)) {
            p->BClearHistory->click();
            ran = true;
        }
        return 0;
    };
    ASSERT_TRUE(window->RunCommand("PrefClick"));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(FileExists(logPath));
    EXPECT_EQ(ReadWholeFile(logPath), "");
}

} // namespace
