// The close request's save prompt: Yes, No and Cancel, and a save that fails or
// is cancelled.
#include "QtTestApp.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/ProgramFolder.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/ExitWindow.h"
#include "core/gui/MainFrame.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

namespace vl {
namespace {

QApplication& App() { return vl::test::App(); }

// Cancelled returns as normally as Saves does; after the command the two differ only in whether
// the book still counts as modified, so the close has to look at that and not at the command's
// return.
enum class SaveOutcome { Saves, Fails, Cancelled };

// Each test gets its own temporary program and XDG folders, and message box texts are collected in
// `messages` instead of being shown.
class ShellClose : public ::testing::Test {
protected:
    void SetUp() override {
        // The QApplication has to exist before a test creates its first widget.
        App();
        SetProgramFolder(home.Path().string());
        ::setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
        // What the program writes (the fax job folder) stays in the test's own folder.
        ::setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
        SetMessageBoxHandler([this](QWidget*, const QString& text) { messages << text; });
    }
    void TearDown() override {
        // The handler captures this fixture, so it is taken out before the fixture is destroyed.
        SetMessageBoxHandler({});
        SetProgramFolder("");
    }

    // A shown window with a modified book, a prompt that answers `answer` and a
    // save command that behaves as `outcome`.
    std::unique_ptr<TMainFrame> ModifiedWindow(int answer, SaveOutcome outcome) {
        auto w = std::make_unique<TMainFrame>();
        w->PrinterNames = [] { return QStringList{}; };
        w->show();
        // Lets events queued by showing the window run first, so the clear below drops start-up
        // messages and a test counts only those of the close.
        QApplication::processEvents();
        messages.clear();
        w->ExitPrompt = [this, answer](QWidget*) {
            ++prompts;
            return answer;
        };
        // The command is stored in the window and outlives this function. Returning the unique_ptr
        // moves ownership but not the window, so the raw pointer stays valid.
        TMainFrame* raw = w.get();
        w->SetCommand("TBSaveClick", [this, raw, outcome] {
            ++saves;
            switch (outcome) {
            case SaveOutcome::Saves:
                raw->Book().BookModified = false;
                raw->ClearModifiedIndicator();
                break;
            // The exception leaves the command handler; the "Yes, save fails" case expects it to
            // end as one message and a window that stays open.
            case SaveOutcome::Fails: throw EInOutError(28, "Disk full");
            case SaveOutcome::Cancelled: break;  // the user closed the save dialog
            }
        });
        w->Book().BookModified = true;
        w->UpdateStatusBar();
        EXPECT_EQ(w->PanelText(1), "Modified");
        // Removes what start-up may have stored, so the two checks below find only what the close
        // request wrote.
        std::filesystem::remove(SettingsFileName());
        return w;
    }

    // The file is read again at each call, so the answer reflects the disk and not the window's
    // own copy of the settings.
    bool PositionsWritten() const { return IniFile(SettingsFileName()).SectionExists("PositionTBToolbar"); }
    bool LayoutWritten() const { return IniFile(SettingsFileName()).ValueExists("Size", "FormX"); }

    test::TempDir home;
    QStringList messages;
    int prompts = 0;
    int saves = 0;
};

TEST_F(ShellClose, TheThreeAnswers) {
    struct Case {
        const char* name;
        int answer;
        SaveOutcome outcome;
        bool closes;
        int saves;
        int messages;
    };
    // The outcome has no effect in the last two rows: No and Cancel must not run the save command,
    // hence their 0 saves.
    const Case cases[] = {
        {"Yes, saved", TFExit::kYes, SaveOutcome::Saves, true, 1, 0},
        {"Yes, save fails", TFExit::kYes, SaveOutcome::Fails, false, 1, 1},
        {"Yes, save cancelled", TFExit::kYes, SaveOutcome::Cancelled, false, 1, 0},
        {"No", TFExit::kNo, SaveOutcome::Saves, true, 0, 0},
        {"Cancel", TFExit::kCancel, SaveOutcome::Saves, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters belong to the fixture and would add up over the cases; `messages` is
        // emptied by ModifiedWindow.
        prompts = saves = 0;
        auto w = ModifiedWindow(c.answer, c.outcome);
        EXPECT_EQ(w->close(), c.closes);
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(messages.size(), c.messages);
        EXPECT_TRUE(PositionsWritten());  // on every close request
        // Unlike the toolbar positions, the layout is stored only by a close that goes through, so
        // a cancelled one leaves no FormX.
        EXPECT_EQ(LayoutWritten(), c.closes);
        EXPECT_EQ(w->isVisible(), !c.closes);
        if (!c.closes) {
            // Still running with the book as it was.
            EXPECT_TRUE(w->Book().BookModified);
            EXPECT_EQ(w->PanelText(1), "Modified");
            // A refused close must not block the next one: answering No now closes the same
            // window. This prompt replaces the counting one, so `prompts` stays at 1.
            w->ExitPrompt = [](QWidget*) { return TFExit::kNo; };
            EXPECT_TRUE(w->close());
        }
    }
}

TEST_F(ShellClose, UnmodifiedBookClosesWithoutAQuestionAndExitAsksOnce) {
    auto w = ModifiedWindow(TFExit::kNo, SaveOutcome::Saves);
    // Clearing the indicator is enough by itself to make the close skip the question; the test
    // does not touch BookModified here.
    w->ClearModifiedIndicator();
    EXPECT_TRUE(w->close());
    EXPECT_EQ(prompts, 0);

    prompts = 0;
    auto v = ModifiedWindow(TFExit::kNo, SaveOutcome::Saves);
    EXPECT_TRUE(v->RunCommand("TBExitClick"));
    EXPECT_FALSE(v->isVisible());
    EXPECT_EQ(prompts, 1);  // the Exit command and the close request ask once between them
}

// The main window's own prompt in each language: it asks whether to save, and its
// three buttons answer that question.
TEST_F(ShellClose, ExitPromptAsksInTheInterfaceLanguage) {
    // The program folder is an empty temporary one, so the language files have to be put there
    // before a window can load French.
    std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / "languages", home.Path() / "languages",
                          std::filesystem::copy_options::recursive);
    struct Case {
        const char* language;
        const char* question;
        QStringList buttons;
    };
    const Case cases[] = {
        {"English", "Current file has been modified. Do you want to save it ?", {"&Yes", "&No", "&Cancel"}},
        {"French", "Le fichier courant a \xC3\xA9t\xC3\xA9 modifi\xC3\xA9. Voulez-vous l'enregistrer ?",
         {"&Oui", "&Non", "&Annuler"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Written before the window is constructed, because the window takes its language from the
        // settings file as it starts.
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", c.language);
        auto w = std::make_unique<TMainFrame>();
        w->PrinterNames = [] { return QStringList{}; };
        w->show();
        QApplication::processEvents();
        ASSERT_EQ(w->Config().Language, c.language);
        w->Book().BookModified = true;
        w->UpdateStatusBar();
        QString question;
        QStringList buttons;
        // close() blocks while the modal prompt is open, so the answer is queued beforehand and
        // runs inside the prompt's event loop. The captured locals are still alive then, as
        // close() has not returned.
        QTimer::singleShot(0, w.get(), [&] {
            auto* prompt = qobject_cast<TFExit*>(QApplication::activeModalWidget());
            ASSERT_NE(prompt, nullptr);
            question = prompt->Label1->text();
            for (QPushButton* b : {prompt->CorelButton1, prompt->CorelButton2, prompt->CorelButton3})
                buttons << b->text();
            // Answers Cancel, which is why the close below returns false.
            prompt->CorelButton3->click();
        });
        EXPECT_FALSE(w->close());
        EXPECT_EQ(question.toStdString(), c.question);
        EXPECT_EQ(buttons, c.buttons);
        w->Book().BookModified = false;
        w->ClearModifiedIndicator();
    }
}

TEST_F(ShellClose, ExitPromptResultsAndItsCloseBox) {
    struct Case {
        const char* button;
        int result;
    };
    // The results are spelled out as numbers, so a renumbering fails here. Closing the box without
    // a button must give the same 2 as the third button.
    for (const Case& c : {Case{"CorelButton1", 6}, Case{"CorelButton2", 7}, Case{"CorelButton3", 2}, Case{nullptr, 2}}) {
        TFExit prompt;
        QTimer::singleShot(0, &prompt, [&] {
            // Buttons are looked up by Qt object name, so those names have to match the table.
            if (c.button) prompt.findChild<QPushButton*>(c.button)->click();
            else prompt.close();
        });
        EXPECT_EQ(prompt.exec(), c.result) << (c.button ? c.button : "close box");
    }
}

} // namespace
} // namespace vl
