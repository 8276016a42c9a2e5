#pragma once
// What the fax front-end's window tests share: the test's home with an empty
// book and the message boxes caught, the main window's Preferences answered,
// and what a list or a window shows.
#include "comm/gui/ComSelectDialog.h"
#include "core/Language.h"
#include "core/PhoneBookFile.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/PreferencesWindow.h"
#include "faxdesk/gui/FaxesManager.h"
#include "fax/TelFaxServer.h"
#include "shell/gui/MainWindow.h"

#include "QtTestApp.h"
#include "ShellHome.h"
#include "core/TempDir.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace vl::test {

// Each row's text in one column of a list.
inline QStringList Column(QTreeWidget* list, int column) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(column);
    return out;
}

// What the window gives assistive tools: each node of its accessibility tree
// as "name | description".
inline QStringList AccessibleNodeTexts(QWidget* window) {
    QStringList out;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 40) return;
        out << node->text(QAccessible::Name) + " | " + node->text(QAccessible::Description);
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
    return out;
}

// "Select Port" answered with the entry of device, and OK.
inline int ChoosePortDevice(TComSelectForm& form, const std::string& device) {
    form.show();
    auto* combo = form.findChild<QComboBox*>("PortComboBox");
    for (int i = 0; i < form.PortCount(); ++i) {
        combo->setCurrentIndex(i);
        if (form.SelectedEntry()->Device == device) break;
    }
    EXPECT_EQ(form.SelectedEntry()->Device, device);
    return QDialog::Accepted;
}

// Preferences shown on its Modem page, "Select Port..." pressed; null where
// the dialog is another.
inline TFPreference* PressSelectPort(QDialog& dialog) {
    auto* prefs = dynamic_cast<TFPreference*>(&dialog);
    EXPECT_NE(prefs, nullptr);
    if (!prefs) return nullptr;
    prefs->show();
    prefs->ShowPage(TFPreference::pgModem);
    prefs->BSelectPort->click();
    return prefs;
}

// Preferences with "Answer incoming faxes" ticked as given, and its OK.
inline int OkWithAnswering(QDialog& dialog, bool answering) {
    auto* prefs = dynamic_cast<TFPreference*>(&dialog);
    EXPECT_NE(prefs, nullptr);
    if (!prefs) return QDialog::Rejected;
    prefs->show();
    prefs->CBMonitor->setChecked(answering);
    prefs->CorelButtonOkClick();
    return prefs->result();
}

// "Manage faxes" run in window, shown on its Received page: body sees the
// manager while it is open, once.
inline void OnReceivedPage(TFVellichorum& window, const std::function<void(TFFaxesManager&)>& body) {
    auto shown = std::make_shared<int>(0);
    window.ExecDialog = [shown, body](QDialog& dialog) {
        auto* m = qobject_cast<TFFaxesManager*>(&dialog);
        if (!m) return static_cast<int>(QDialog::Rejected);
        m->show();
        QApplication::processEvents();
        m->PageControl1->setCurrentIndex(3);
        QApplication::processEvents();
        body(*m);
        ++*shown;
        return static_cast<int>(QDialog::Rejected);
    };
    ASSERT_TRUE(window.RunCommand("TBSIManageFaxClick"));
    EXPECT_EQ(*shown, 1);
}

// The test's home with an empty book (bookFile); message boxes are caught in
// messages. The window, where a test starts one, is closed before the home is
// left.
class ShellHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        EnterShellHome(home);
        SetMessageBoxHandler([this](QWidget*, const QString& text) { messages << text; });
        TPhoneBook book;
        SavePhoneBook(bookFile, book);
    }
    void TearDown() override {
        window.reset();
        SetMessageBoxHandler({});
        LeaveShellHome();
    }

    TempDir home;
    std::string bookFile = home.File("Friends.kxd");
    QStringList messages;
    std::unique_ptr<TFVellichorum> window;
};

// The same, the language's messages caught in messages too.
class FaxDeskShellTest : public ShellHomeTest {
protected:
    void SetUp() override {
        SetLanguageMessageSink([this](const std::string& text) { messages << QString::fromStdString(text); });
        ShellHomeTest::SetUp();
    }
    void TearDown() override {
        ShellHomeTest::TearDown();
        SetLanguageMessageSink({});
    }
    // "Answer incoming faxes" through Preferences and its OK.
    void TickAnswering(bool answering) {
        window->ExecDialog = [=](QDialog& dialog) { return OkWithAnswering(dialog, answering); };
        ASSERT_TRUE(window->RunCommand("PrefClick"));
        window->ExecDialog = nullptr;
        ASSERT_EQ(window->TelFaxServer->MonitorIncoming(), answering);
    }
};

} // namespace vl::test
