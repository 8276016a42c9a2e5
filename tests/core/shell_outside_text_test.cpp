// Text from outside the program in the message boxes of the real main window:
// a file's name that looks like markup is said as written, read as a screen
// reader reads the box.
#include "ShellWindow.h"

#include "core/Language.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/PlainText.h"

#include "WindowTexts.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace vl::test {
namespace {

using ShellOutsideText = ShellWindowTest;

// The boxes the windows say things in: the one every window's errors go
// through (ShowMessageBox) and the one windows ask or warn with
// (PlainMessageBox), naming files whose names hold what Qt would take as
// markup: each says them as written, nothing hidden after "<!--", no
// heading, no picture.
TEST_F(ShellOutsideText, AMessageBoxNamesAFileHoldingMarkupAsWritten) {
    Start();
    SetMessageBoxHandler({});
    const std::pair<const char*, std::function<void(const QString&)>> boxes[] = {
        {"errors", [&](const QString& text) { ShowMessageBox(window.get(), text); }},
        {"warnings", [&](const QString& text) {
             PlainMessageBox(window.get(), QMessageBox::Warning, window->windowTitle(), text);
         }},
    };
    for (const auto& [box, say] : boxes) {
        for (const char* name : {"<b><!--gone.kxd", "<h1>URGENT.kxd", "<img src=x>.kxd"}) {
            const QString said = UiQText(kTxtCannotOpenFile, {QString::fromStdString(BookPath(name))});
            SCOPED_TRACE(std::string(box) + ": " + said.toStdString());
            QStringList read;
            bool shown = false;
            QTimer::singleShot(0, [&] {
                auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                shown = open != nullptr;
                if (!open) return;
                for (const auto& [place, text] : AccessibleTexts(open)) read << text;
                open->done(QMessageBox::Ok);
            });
            say(said);
            ASSERT_TRUE(shown);
            EXPECT_TRUE(read.contains(said)) << read.join(" | ").toStdString();
        }
    }
}

} // namespace
} // namespace vl::test
