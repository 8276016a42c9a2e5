// The dial dialog through the real main window, offscreen, with its modem on a
// pseudo-terminal mapped as COM1 in the registry and an injected clock: the
// entries each dial command offers, the states and the bytes of a call, the
// logged record, the failures the user is told about, and the fax server's
// line held while the dialog is open.
#include "comm/CallLog.h"
#include "comm/gui/ComSelectDialog.h"
#include "comm/gui/DialDialog.h"
#include "comm/gui/PlugDialing.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ProgramFolder.h"
#include "core/Registry.h"
#include "core/gui/ContactActions.h"
#include "core/gui/LanguageApplier.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxJobHandler.h"
#include "fax/TelFaxServer.h"
#include "fax/gui/FaxComponents.h"

#include "comm/DialerPty.h"
#include "EventWait.h"
#include "ScriptedModem.h"
#include "WholeWindow.h"
#include "faxdesk/TestFaxes.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <sys/file.h>
#include <termios.h>

using namespace vl;
using namespace vl::test;

namespace vl {
void PrintTo(const DialEntry& e, std::ostream* os) { *os << "{\"" << e.Text << "\", \"" << e.Number << "\"}"; }
} // namespace vl

namespace {

constexpr TDateTime kCallStart = 46000.5;  // 9 December 2025 at noon
constexpr TDateTime kSecond = 1.0 / 86400;

std::string Padded(const std::string& label, const std::string& number) { return PadRight(label, 16) + number; }

class DialWindowTest : public WholeWindowTest {
protected:
    void SetUp() override {
        WholeWindowTest::SetUp();
        Registry().WriteString(kSerialCommKey, "COM1", pty.Slave());
        Registry().WriteString(kModemClassKey, "AttachedTo", "COM1");
    }

    TEnreg Contact() const {
        TEnreg c = Person("Ada", "Lovelace");
        c.Text(fnWorkPhone) = "01 23 45";
        c.Text(fnPager) = "0456";
        return c;
    }

    // Starts the program with one contact selected; with a book file unless
    // withBook is false (the contact is then added to an unsaved book).
    void StartWith(std::vector<TEnreg> contacts, bool withBook = true) {
        if (withBook) {
            bookPath = WriteBook("friends.kxd", NewBook(contacts));
            Start();
            Open(bookPath);
        } else {
            Start();
            Book().Contacts = contacts;
            Tree().RebuildContactTree();
        }
        plug = &PlugDialing(*window, FaxLineOf(window->TelFaxServer));
        plug->OnDialDialog = [this](TFdial& d) { d.Now = [this] { return clock; }; };
        Select({0});
        QApplication::processEvents();
    }

    // Runs a dial command; act drives the dialog, which is closed afterwards.
    void Dial(const std::function<void()>& command, const std::function<void(TFdial&)>& act) {
        bool ran = false;
        answer = [&](QDialog& dialog) {
            auto* d = dynamic_cast<TFdial*>(&dialog);
            EXPECT_NE(d, nullptr);
            if (!d) return 0;
            EXPECT_EQ(Fdial, d);
            d->show();
            QApplication::processEvents();
            act(*d);
            d->close();
            ran = true;
            return 0;
        };
        command();
        EXPECT_TRUE(ran);
        EXPECT_EQ(Fdial, nullptr);
    }
    void DialCommand(const std::function<void(TFdial&)>& act) {
        Dial([this] { ASSERT_TRUE(window->RunCommand("TBDialClick")) << messages.join("\n").toStdString(); }, act);
    }

    static std::vector<std::string> Entries(const TFdial& d) {
        std::vector<std::string> out;
        for (int i = 0; i < d.ComboBox1->count(); ++i) out.push_back(d.ComboBox1->itemText(i).toStdString());
        return out;
    }
    // A label of the detail pages as the user sees it (translated).
    std::string Caption(const char* label) const {
        const auto* l = window->findChild<QLabel*>(label);
        EXPECT_NE(l, nullptr) << label;
        return l ? l->text().toStdString() : std::string();
    }
    std::vector<TLog> LoggedCalls() const { return ReadCallLogFile(CallLogFileName(bookPath)).Calls; }

    DialerPty pty;
    DialingPlug* plug = nullptr;
    std::string bookPath;
    TDateTime clock = kCallStart;
};

TEST_F(DialWindowTest, EachDialCommandOffersItsNumbers) {
    StartWith({Contact()});
    ASSERT_TRUE(Enabled("Dial"));
    DialCommand([&](TFdial& d) {
        EXPECT_EQ(Entries(d), (std::vector<std::string>{Padded(Caption("Label11"), "01 23 45"),
                                                        Padded(Caption("Label13"), "0456")}));
        EXPECT_EQ(d.ComboBox1->currentIndex(), 0);
        EXPECT_EQ(d.NumberToDial(), "01 23 45");
    });
    EXPECT_EQ(window->DialFieldSelector, 0);

    // The contact page's dial button beside "Pager:" offers that number alone.
    auto* button = window->findChild<QToolButton*>("FlatSpeedButton6");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    Dial([&] { button->click(); }, [&](TFdial& d) {
        EXPECT_EQ(Entries(d), std::vector<std::string>{Padded(Caption("Label13"), "0456")});
    });
    EXPECT_EQ(window->DialFieldSelector, 7);
    // And the one beside an empty field offers nothing.
    Dial([&] { window->findChild<QToolButton*>("FlatSpeedButton1")->click(); },
         [&](TFdial& d) { EXPECT_EQ(d.ComboBox1->count(), 0); });
    EXPECT_EQ(window->DialFieldSelector, 1);
}

TEST_F(DialWindowTest, SelectorsReadTheEditorsAndLabelsAsShown) {
    TEnreg c = Person("Ada", "Lovelace");
    const FieldNumber fields[15] = {fnPhone1,        fnPhone2,     fnPhone3,       fnFax,         fnWorkPhone,
                                    fnMobile,        fnPager,      fnCompanyPhone, fnOfficePhone, fnAssistantPhone,
                                    fnCompanyMobile, fnCompanyFax, fnOfficeFax,    fnAssistantFax, fnTelex};
    for (int i = 0; i < 15; ++i) c.Text(fields[i]) = std::to_string(100 + i + 1);
    StartWith({c});
    // Each selector's label; 10 and 11 take the labels numbered one lower.
    const char* labels[15] = {"Label8",  "Label9",  "Label46", "Label10", "Label11",
                              "Label12", "Label13", "Label33", "Label20", "Label22",
                              "Label24", "Label34", "Label21", "Label23", "Label25"};
    for (int i = 0; i < 15; ++i) window->findChild<QLabel*>(labels[i])->setText(QString("L%1:").arg(i + 1));
    for (int s = 1; s <= 15; ++s) {
        const std::string number = std::to_string(100 + s);
        const std::string label = "L" + std::to_string(s) + ":";
        EXPECT_EQ(DialEntriesFor(s, window.get()), (std::vector<DialEntry>{{Padded(label, number), number}})) << s;
    }
    const std::vector<DialEntry> all = DialEntriesFor(0, window.get());
    std::vector<std::string> numbers;
    for (const DialEntry& e : all) numbers.push_back(e.Number);
    EXPECT_EQ(numbers, (std::vector<std::string>{"101", "102", "103", "105", "106", "107", "108", "109", "110", "111"}));
    EXPECT_TRUE(DialEntriesFor(17, window.get()).empty());
    EXPECT_TRUE(DialEntriesFor(-1, window.get()).empty());
    // The history's line: offered as it stands, even empty.
    EXPECT_EQ(DialEntriesFor(16, window.get(), Padded("Work:", "0123")),
              (std::vector<DialEntry>{{Padded("Work:", "0123"), "0123"}}));
    EXPECT_EQ(DialEntriesFor(16, window.get(), ""), (std::vector<DialEntry>{{"", ""}}));
    // A translated label longer than 16 characters stays whole, and the number is
    // still the number.
    window->findChild<QLabel*>("Label11")->setText("Téléphone professionnel :");
    EXPECT_EQ(DialEntriesFor(5, window.get()),
              (std::vector<DialEntry>{{"T\xE9l\xE9phone professionnel :105", "105"}}));
}

TEST_F(DialWindowTest, ACallGoesThroughItsStatesAndIsLogged) {
    StartWith({Contact()});
    DialCommand([&](TFdial& d) {
        EXPECT_EQ(d.CurrentState(), TFdial::State::Idle);
        EXPECT_TRUE(d.CorelButton1->isVisible());
        EXPECT_TRUE(d.CorelButton2->isVisible());
        EXPECT_FALSE(d.CorelButton3->isVisible());
        EXPECT_FALSE(d.CorelButton4->isVisible());
        EXPECT_FALSE(d.Label2->isEnabled());
        EXPECT_TRUE(window->TelFaxServer->LineHeld());

        d.CorelButton1->click();  // Dial....
        EXPECT_EQ(pty.Read(13), "ATDT012345\r");
        EXPECT_EQ(d.CurrentState(), TFdial::State::Dialing);
        EXPECT_FALSE(d.CorelButton1->isVisible());
        EXPECT_TRUE(d.CorelButton3->isVisible() && d.CorelButton3->isEnabled());
        EXPECT_TRUE(d.LUse->isVisible());
        EXPECT_TRUE(d.Label2->isEnabled() && d.Label3->isEnabled());
        EXPECT_TRUE(d.Timer1->isActive());
        EXPECT_EQ(d.Label4->text().toStdString(), "09/12/2025 12:00:00");

        clock = kCallStart + 65 * kSecond;
        d.Timer1Timer();
        EXPECT_EQ(d.Label5->text().toStdString(), "00:01:05");

        d.CorelButton3->click();  // Ok: the handset takes the line
        EXPECT_EQ(pty.Read(4), "ATH\r");
        EXPECT_EQ(d.CurrentState(), TFdial::State::InCall);
        EXPECT_TRUE(d.CorelButton1->isVisible());
        EXPECT_FALSE(d.CorelButton1->isEnabled());
        EXPECT_TRUE(d.CorelButton4->isVisible());
        EXPECT_FALSE(d.CorelButton2->isVisible());
        EXPECT_FALSE(d.LUse->isVisible());

        clock = kCallStart + 90 * kSecond;
        d.CorelButton4->click();  // Hang on
        EXPECT_EQ(pty.Read(4), "ATZ\r");
        EXPECT_EQ(d.CurrentState(), TFdial::State::Idle);
        EXPECT_TRUE(d.CorelButton1->isVisible() && d.CorelButton1->isEnabled());
        EXPECT_TRUE(d.CorelButton2->isVisible());
        EXPECT_FALSE(d.CorelButton4->isVisible());
        EXPECT_FALSE(d.Timer1->isActive());
        EXPECT_TRUE(d.Label4->text().isEmpty());
        EXPECT_TRUE(d.Label5->text().isEmpty());
    });
    // Closing sends the hang-up once more and gives the line back.
    EXPECT_EQ(pty.Read(4), "ATH\r");
    EXPECT_FALSE(window->TelFaxServer->LineHeld());
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();

    const std::vector<TLog> calls = LoggedCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].FirstName, "Ada");
    EXPECT_EQ(calls[0].Surname, "Lovelace");
    EXPECT_EQ(calls[0].PhoneNumber, Padded(Caption("Label11"), "01 23 45"));
    EXPECT_EQ(calls[0].Start, kCallStart);
    EXPECT_NEAR(calls[0].Duration, 90 * kSecond, 1e-9);
}

TEST_F(DialWindowTest, TheModemHangsUpOnCloseAgainOnceTheCallIsOver) {
    StartWith({Contact()});
    auto hangUpOnClose = [&] {
        termios tio{};
        EXPECT_EQ(::tcgetattr(pty.Keeper(), &tio), 0);
        return (tio.c_cflag & HUPCL) != 0;
    };
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.Keeper(), &tio), 0);
    tio.c_cflag = (tio.c_cflag | HUPCL) & ~static_cast<tcflag_t>(CLOCAL);
    ASSERT_EQ(::tcsetattr(pty.Keeper(), TCSANOW, &tio), 0);
    // Ended with "Hang on", and with the dialog closed while the modem dials.
    for (const bool hangOn : {true, false}) {
        SCOPED_TRACE(hangOn ? "Hang on" : "closed while dialling");
        DialCommand([&](TFdial& d) {
            d.CorelButton1->click();
            EXPECT_EQ(pty.Read(13), "ATDT012345\r");
            EXPECT_FALSE(hangUpOnClose());  // the dial's close left the call up
            if (!hangOn) return;
            d.CorelButton3->click();
            EXPECT_EQ(pty.Read(4), "ATH\r");
            d.CorelButton4->click();
            EXPECT_EQ(pty.Read(4), "ATZ\r");
            EXPECT_TRUE(hangUpOnClose());
        });
        EXPECT_EQ(pty.Read(4), "ATH\r");
        EXPECT_TRUE(hangUpOnClose());
        ASSERT_EQ(::tcgetattr(pty.Keeper(), &tio), 0);
        EXPECT_EQ(tio.c_cflag & CLOCAL, 0u);
    }
}

TEST_F(DialWindowTest, ATypedNumberIsDialledAsTyped) {
    StartWith({Contact()});
    DialCommand([&](TFdial& d) {
        d.ComboBox1->setEditText("555 12");
        d.CorelButton1->click();
        EXPECT_EQ(pty.Read(11), "ATDT55512\r");
        d.CorelButton3->click();
        pty.Read(4);
        d.CorelButton4->click();
    });
    const std::vector<TLog> calls = LoggedCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].PhoneNumber, "555 12");
}

TEST_F(DialWindowTest, PulseDialingAndCallsThatAreNotLogged) {
    // No book file: the call is not logged, the modem is still reset.
    StartWith({Contact()}, false);
    window->Config().DialingMode = 0;
    DialCommand([&](TFdial& d) {
        d.CorelButton1->click();
        EXPECT_EQ(pty.Read(11), "ATDP012345\r");
        d.CorelButton3->click();
        pty.Read(4);
        d.CorelButton4->click();
        EXPECT_EQ(pty.Read(4), "ATZ\r");
    });
    EXPECT_TRUE(Book().PhoneBookFileName.empty());

    // Closed with the title bar in the middle of a call: hung up, not logged.
    window.reset();
    StartWith({Contact()});
    DialCommand([&](TFdial& d) {
        d.CorelButton1->click();
        pty.Read(11);
        d.CorelButton3->click();
        pty.Read(4);
    });
    EXPECT_EQ(pty.Read(4), "ATH\r");
    EXPECT_TRUE(LoggedCalls().empty());
    EXPECT_FALSE(FileExists(CallLogFileName(bookPath)));
}

TEST_F(DialWindowTest, TelephonyGoesToTheTelHandlerAndNeverShowsOk) {
    StartWith({Contact()});
    window->Config().DialingMethod = 1;
    DialCommand([&](TFdial& d) {
        d.CorelButton1->click();
        EXPECT_EQ(d.CurrentState(), TFdial::State::Dialing);
        EXPECT_TRUE(d.CorelButton1->isVisible());
        EXPECT_FALSE(d.CorelButton1->isEnabled());
        EXPECT_FALSE(d.CorelButton3->isVisible());
        d.CorelButton2->click();  // Close ends it
    });
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString().toStdString(), "tel:012345");
    EXPECT_EQ(pty.Read(), "");
    EXPECT_TRUE(LoggedCalls().empty());
    EXPECT_TRUE(messages.isEmpty());

    // No handler for tel: the "not available" message.
    window->OpenUrl = [](const QUrl&) { return false; };
    DialCommand([&](TFdial& d) {
        d.CorelButton1->click();
        EXPECT_EQ(d.CurrentState(), TFdial::State::Idle);
        EXPECT_FALSE(d.Label2->isEnabled());
        EXPECT_FALSE(d.LUse->isVisible());
    });
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], Win1252ToQString(Texts().Message(3)));
}

TEST_F(DialWindowTest, APortHeldElsewhereIsReportedAndNothingIsLogged) {
    StartWith({Contact()});
    const int holder = ::open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    DialCommand([&](TFdial& d) {
        d.CorelButton1->click();
        EXPECT_EQ(d.CurrentState(), TFdial::State::Idle);
        EXPECT_FALSE(d.Timer1->isActive());
        EXPECT_TRUE(d.Label4->text().isEmpty());
        EXPECT_TRUE(d.CorelButton1->isVisible() && d.CorelButton1->isEnabled());
    });
    ASSERT_EQ(messages.size(), 1);
    // Message 1, then the port and why it did not open.
    EXPECT_EQ(messages[0].toStdString(), "The modem's port could not be opened.\nThe modem on COM1 (" + pty.Slave() +
                                             ") cannot be used: The serial port is already open.");
    EXPECT_TRUE(messages[0].startsWith(Win1252ToQString(Texts().Message(1)) + "\n"));
    ::close(holder);
    EXPECT_TRUE(LoggedCalls().empty());

    // A hang-up the modem's port does not take is reported too.
    messages.clear();
    int late = -1;
    DialCommand([&](TFdial& d) {
        d.CorelButton1->click();
        pty.Read(11);
        late = ::open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_EQ(::flock(late, LOCK_EX | LOCK_NB), 0);
        d.CorelButton3->click();
        EXPECT_EQ(d.CurrentState(), TFdial::State::InCall);
        EXPECT_EQ(messages.size(), 1);
        ::close(late);
        d.CorelButton4->click();
    });
    EXPECT_EQ(LoggedCalls().size(), 1u);
}

TEST_F(DialWindowTest, ADialWithTheModemGoneNamesThePortAndWhyInTheInterfacesLanguage) {
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "French");
    // The chosen modem, COM1, was unplugged.
    const std::string device = (home.Path() / "ttyUSB0").string();
    std::filesystem::create_symlink(pty.Slave(), device);
    Registry().WriteString(kSerialCommKey, "COM1", device);
    StartWith({Contact()});
    ASSERT_TRUE(window->ModemFound);
    std::filesystem::remove(device);
    DialCommand([&](TFdial& d) {
        d.CorelButton1->click();
        EXPECT_EQ(d.CurrentState(), TFdial::State::Idle);
    });
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toStdString(), "Le port du modem n'a pas pu être ouvert.\nLe modem sur COM1 (" + device +
                                             ") ne peut pas être utilisé : Le port série n'existe pas.");
    EXPECT_TRUE(LoggedCalls().empty());
}

// A fax going out has the modem: Dial writes nothing to it and says the modem
// is busy with a fax (naming its port), not that some program holds the port;
// once the fax is over, the same dialog dials.
TEST_F(DialWindowTest, DialingWhileAFaxGoesOutSaysTheModemIsBusyWithIt) {
    using SM = vltest::ScriptedModem;
    // The fax modem takes the fax server's dial and waits there, as a line that
    // rings on, until the send is cancelled.
    SM modem({SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
              SM::Expect("AT+FLID=*"), SM::Reply("OK"), SM::Expect("AT+FDIS=*"), SM::Reply("OK"),
              SM::Expect("ATDT5551234"), SM::Expect("*"), SM::Reply("NO CARRIER")});
    Registry().WriteString(kSerialCommKey, "COM1", modem.SlavePath());
    StartWith({Contact()});
    TTelFaxServer* server = window->TelFaxServer;
    server->SetFaxClass(fcClass2);
    const std::string image = (home.Path() / "F_busy.fxi").string();
    ASSERT_EQ(test::WriteBandedFax(image, {200}, {20}, false), 0);
    TFaxRecipientRec r;
    r.PhoneNumber = "5551234";
    r.SendTime = Now() - kSecond;
    TTelFaxJobHandler::CreateJobFile(image, "", "", "Clients", UserDataFolder() + "/F_busy.fxj", r);
    server->QueryJobsNow();
    const auto dialled = [&] {
        const auto commands = modem.Commands();
        return std::find(commands.begin(), commands.end(), "ATDT5551234") != commands.end();
    };
    for (int waited = 0; !(server->Busy() && dialled()) && waited < 60000; waited += 10) ProcessEventsFor(10);
    ASSERT_TRUE(server->Busy() && dialled()) << ::testing::PrintToString(modem.Commands());

    const std::string busy = "The modem's port could not be opened.\nThe modem on COM1 (" + modem.SlavePath() +
                             ") is busy with a fax: dial again once the fax is over.";
    DialCommand([&](TFdial& d) {
        d.CorelButton1->click();
        EXPECT_EQ(d.CurrentState(), TFdial::State::Idle);
        EXPECT_FALSE(d.Timer1->isActive());
        EXPECT_TRUE(d.CorelButton1->isVisible() && d.CorelButton1->isEnabled());
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].toStdString(), busy);
        EXPECT_TRUE(messages[0].startsWith(Win1252ToQString(Texts().Message(1)) + "\n"));
        EXPECT_EQ(messages[0].indexOf("  "), -1) << messages[0].toStdString();
        // While the fax goes, only the fax server's own commands reach the modem.
        const auto commands = modem.Commands();
        const auto at = std::find(commands.begin(), commands.end(), "ATDT5551234");
        EXPECT_TRUE(std::none_of(at, commands.end(), [](const std::string& c) { return c.rfind("ATDT0", 0) == 0; }))
            << ::testing::PrintToString(commands);
        // The fax is over: the same dialog dials.
        server->SendFax()->CancelFax();
        for (int waited = 0; server->Busy() && waited < 60000; waited += 10) ProcessEventsFor(10);
        ASSERT_FALSE(server->Busy());
        d.CorelButton1->click();
        EXPECT_EQ(d.CurrentState(), TFdial::State::Dialing);
        EXPECT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
        d.CorelButton2->click();
    });
    EXPECT_TRUE(LoggedCalls().empty());
}

TEST_F(DialWindowTest, ALogThatCannotBeWrittenKeepsTheCallUp) {
    StartWith({Contact()});
    // A folder where the log file should be: the append fails.
    std::filesystem::create_directory(CallLogFileName(bookPath));
    DialCommand([&](TFdial& d) {
        d.CorelButton1->click();
        pty.Read(11);
        d.CorelButton3->click();
        pty.Read(4);
        d.CorelButton4->click();
        EXPECT_EQ(messages.size(), 1);
        EXPECT_EQ(d.CurrentState(), TFdial::State::InCall);
        EXPECT_TRUE(d.CorelButton4->isVisible());
        EXPECT_EQ(pty.Read(), "");  // no reset
    });
}

// A fax server stand-in that records what the dialog asks of it.
TEST(DialDialogFaxLine, MonitoringIsOffWhileTheDialogIsOpen) {
    App();
    std::vector<std::string> calls;
    bool monitoring = true;
    DialSetup setup;
    setup.FaxLine.MonitorIncoming = [&] { return monitoring; };
    setup.FaxLine.SetMonitorIncoming = [&](bool on) {
        calls.push_back(on ? "monitor on" : "monitor off");
        monitoring = on;
    };
    setup.FaxLine.HoldLine = [&](bool held) { calls.push_back(held ? "hold" : "release"); };
    {
        TFdial d(nullptr, setup);
        EXPECT_EQ(calls, (std::vector<std::string>{"hold", "monitor off"}));
        EXPECT_TRUE(d.CorelButton1->isEnabled());
        d.Dialer1.DeviceOf = [](int) { return std::string(); };
        d.show();
        d.close();
        EXPECT_EQ(calls, (std::vector<std::string>{"hold", "monitor off", "monitor on", "release"}));
        EXPECT_TRUE(monitoring);
    }
    EXPECT_EQ(calls.size(), 4u);  // freeing the closed dialog does it only once

    // Monitoring that was off stays off.
    calls.clear();
    monitoring = false;
    {
        TFdial d(nullptr, setup);
        d.Dialer1.DeviceOf = [](int) { return std::string(); };
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"hold", "release"}));
}

TEST_F(DialWindowTest, ADialWithoutAModemSaysSoAndShowsTheNumberDialled) {
    // No modem chosen: the port of COM1 is never guessed.
    Registry().WriteString(kModemClassKey, "AttachedTo", "");
    StartWith({Contact()});
    ASSERT_FALSE(window->ModemFound);
    QTemporaryDir noDevices;
    window->SerialDeviceRoot = noDevices.path().toStdString();
    int selectPorts = 0;
    bool ran = false;
    answer = [&](QDialog& dialog) {
        if (auto* form = dynamic_cast<TComSelectForm*>(&dialog)) {
            ++selectPorts;
            form->reject();
            return 0;
        }
        auto* d = dynamic_cast<TFdial*>(&dialog);
        EXPECT_NE(d, nullptr);
        if (!d) return 0;
        d->show();
        QApplication::processEvents();
        EXPECT_EQ(d->Label1->text(), "Number to dial :");
        EXPECT_EQ(d->Label2->text(), "Started :");
        for (int attempt = 1; attempt <= 2; ++attempt) {
            d->CorelButton1->click();  // Dial....
            // "Select Port" opened by itself the first time only; none was chosen.
            EXPECT_EQ(selectPorts, 1);
            EXPECT_EQ(messages.size(), attempt);
            if (!messages.isEmpty()) {
                EXPECT_EQ(messages.last().toStdString(), Texts().Message(1));
            }
            // Nothing pretends to call: the number stays, no time runs.
            EXPECT_EQ(d->CurrentState(), TFdial::State::Idle);
            EXPECT_TRUE(d->ComboBox1->currentText().endsWith("01 23 45"));
            EXPECT_FALSE(d->Timer1->isActive());
            EXPECT_TRUE(d->Label4->text().isEmpty());
            EXPECT_TRUE(d->Label5->text().isEmpty());
            EXPECT_FALSE(d->Label2->isEnabled());
            EXPECT_FALSE(d->LUse->isVisible());
            EXPECT_TRUE(d->CorelButton1->isVisible() && d->CorelButton1->isEnabled());
            EXPECT_FALSE(d->CorelButton3->isVisible());
        }
        d->close();
        ran = true;
        return 0;
    };
    ASSERT_TRUE(window->RunCommand("TBDialClick"));
    EXPECT_TRUE(ran);
    // No byte went to the port of COM1, and no call was logged.
    EXPECT_EQ(pty.Read(1, 200), "");
    EXPECT_TRUE(LoggedCalls().empty());
    EXPECT_FALSE(window->ModemFound);
}

} // namespace
