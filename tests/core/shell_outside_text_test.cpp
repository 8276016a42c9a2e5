// Text from outside the program in the message boxes of the real main window:
// a file's name that looks like markup is said as written, read as a screen
// reader reads the box.
#include "ShellWindow.h"

#include "core/Language.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"

#include "WindowTexts.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace vl::test {
namespace {

using ShellOutsideText = ShellWindowTest;

// The box every window's errors go through (ShowMessageBox), naming files
// whose names hold what Qt would take as markup: it says each as written,
// nothing hidden after "<!--", no heading, no picture.
TEST_F(ShellOutsideText, AMessageBoxNamesAFileHoldingMarkupAsWritten) {
    Start();
    SetMessageBoxHandler({});
    for (const char* name : {"<b><!--gone.kxd", "<h1>URGENT.kxd", "<img src=x>.kxd"}) {
        const QString said = UiQText(kTxtCannotOpenFile, {QString::fromStdString(BookPath(name))});
        SCOPED_TRACE(said.toStdString());
        QStringList read;
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            shown = box != nullptr;
            if (!box) return;
            for (const auto& [place, text] : AccessibleTexts(box)) read << text;
            box->done(QMessageBox::Ok);
        });
        ShowMessageBox(window.get(), said);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(read.contains(said)) << read.join(" | ").toStdString();
    }
}

} // namespace
} // namespace vl::test
