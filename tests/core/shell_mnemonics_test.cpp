// Keyboard reach in the real main window, in English and in French: every item of
// the Faxes menu, and the menu itself, has a shortcut letter of its own, and so do
// the Yes, No and Cancel buttons of the exit question.
#include "ShellWindow.h"

#include "core/IniFile.h"
#include "core/gui/ExitWindow.h"

#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

namespace vl::test {
namespace {

QKeySequence Mnemonic(const QString& text) { return QKeySequence::mnemonic(text); }

class Mnemonics : public ShellWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Mnemonics, TheFaxesMenuAndTheExitQuestionHaveShortcutLetters) {
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", GetParam());
    window = std::make_unique<TMainFrame>();
    PlugMainWindow(*window);
    window->PrinterNames = [] { return QStringList(); };
    const auto exitQuestion = window->ExitPrompt;  // the program's own
    window->ExitPrompt = [](QWidget*) { return 7; };
    window->show();
    QApplication::processEvents();
    ASSERT_EQ(window->Config().Language, GetParam());

    // The menu's letter differs from the other menus' letters; each item's from its neighbours'.
    auto* faxes = window->findChild<QMenu*>("TBSubmenuItemFaxingList");
    ASSERT_NE(faxes, nullptr);
    EXPECT_FALSE(Mnemonic(faxes->title()).isEmpty()) << faxes->title().toStdString();
    for (QAction* other : window->menuBar()->actions()) {
        if (other != faxes->menuAction() && !Mnemonic(other->text()).isEmpty()) {
            EXPECT_NE(Mnemonic(other->text()), Mnemonic(faxes->title())) << other->text().toStdString();
        }
    }
    std::set<QString> letters;
    int items = 0;
    for (QAction* item : faxes->actions()) {
        if (item->isSeparator()) continue;
        ++items;
        const QKeySequence letter = Mnemonic(item->text());
        EXPECT_FALSE(letter.isEmpty()) << item->text().toStdString();
        EXPECT_TRUE(letters.insert(letter.toString()).second) << item->text().toStdString();
    }
    EXPECT_EQ(items, 6);

    // The exit question as the program asks it.
    std::vector<QString> buttons;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* prompt = qobject_cast<TFExit*>(QApplication::activeModalWidget());
        if (!prompt || !buttons.empty()) return;
        for (QPushButton* b : {prompt->CorelButton1, prompt->CorelButton2, prompt->CorelButton3})
            buttons.push_back(b->text());
        prompt->CorelButton3->click();
    });
    look.start(10);
    EXPECT_EQ(exitQuestion(window.get()), TFExit::kCancel);
    look.stop();
    ASSERT_EQ(buttons.size(), 3u);
    letters.clear();
    for (const QString& text : buttons) {
        EXPECT_FALSE(Mnemonic(text).isEmpty()) << text.toStdString();
        EXPECT_TRUE(letters.insert(Mnemonic(text).toString()).second) << text.toStdString();
    }
    const std::vector<QString> english = {"&Yes", "&No", "&Cancel"}, french = {"&Oui", "&Non", "&Annuler"};
    EXPECT_EQ(buttons, std::string(GetParam()) == "English" ? english : french);
}

INSTANTIATE_TEST_SUITE_P(Languages, Mnemonics, ::testing::Values("English", "French"));

} // namespace
} // namespace vl::test
