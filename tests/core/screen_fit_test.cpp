// Dialogs as the program's windows keep them on the screen (KeepWindowsOnScreen):
// one nobody placed opens centred over the window it belongs to, one that places
// itself as it shows keeps the place it chose, at every show.
#include "core/gui/ScreenFit.h"
#include "ShellWindow.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QShowEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

using namespace vl;

namespace {

enum class Placing {
    Nobody,         // left to Qt and the program's windows
    AfterQt,        // moves itself in showEvent after QDialog's own handling
    BeforeQt,       // moves itself in showEvent before it
    Geometry,       // sets its whole geometry (as a restored one) in showEvent
    FirstShowOnly,  // moves itself at its first show only, then stays where it is
};

class Dialog : public QDialog {
public:
    Dialog(QWidget* owner, Placing placing, QPoint place) : QDialog(owner), placing_(placing), place_(place) {
        resize(200, 120);
    }

protected:
    void showEvent(QShowEvent* event) override {
        if (placing_ == Placing::BeforeQt) move(place_);
        QDialog::showEvent(event);
        switch (placing_) {
        case Placing::AfterQt: move(place_); break;
        case Placing::Geometry: setGeometry(QRect(place_, size())); break;
        case Placing::FirstShowOnly:
            if (!shown_) move(place_);
            break;
        default: break;
        }
        shown_ = true;
    }

private:
    Placing placing_;
    QPoint place_;
    bool shown_ = false;
};

class ScreenFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        KeepWindowsOnScreen();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        ASSERT_GE(screen.width(), 700);
        ASSERT_GE(screen.height(), 500);
        owner = std::make_unique<QWidget>(nullptr, Qt::Window);
        owner->setGeometry(screen.left() + 100, screen.top() + 80, 560, 380);
        owner->show();
        QApplication::processEvents();
    }

    std::unique_ptr<QWidget> owner;
};

TEST_F(ScreenFitTest, ADialogThatPlacesItselfAsItShowsKeepsItsPlace) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint place = screen.topLeft() + QPoint(13, 27);  // far from the owner's centre
    const struct {
        const char* name;
        Placing placing;
    } cases[] = {
        {"nobody", Placing::Nobody},
        {"after Qt", Placing::AfterQt},
        {"before Qt", Placing::BeforeQt},
        {"whole geometry", Placing::Geometry},
        {"at its first show", Placing::FirstShowOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog dialog(owner.get(), c.placing, place);
        // Shown twice, the owner moved in between: nobody's dialog follows it.
        for (int show = 0; show < 2; ++show) {
            SCOPED_TRACE(show == 0 ? "first show" : "second show");
            dialog.show();
            QApplication::processEvents();
            const QRect at = dialog.geometry();
            if (c.placing == Placing::Nobody) {
                EXPECT_LE(std::abs(at.center().x() - owner->geometry().center().x()), 1)
                    << at.center().x() << " " << owner->geometry().center().x();
                EXPECT_LE(std::abs(at.center().y() - owner->geometry().center().y()), 1)
                    << at.center().y() << " " << owner->geometry().center().y();
            } else {
                // move() places the frame's corner, setGeometry() the client area's.
                const QPoint corner = c.placing == Placing::Geometry ? at.topLeft() : dialog.pos();
                EXPECT_EQ(corner, place) << corner.x() << "," << corner.y();
            }
            EXPECT_EQ(at.size(), QSize(200, 120));
            dialog.hide();
            QApplication::processEvents();
            owner->move(owner->pos() + QPoint(40, 30));
            QApplication::processEvents();
        }
        owner->move(owner->pos() - QPoint(80, 60));
        QApplication::processEvents();
    }
}

// The program's own windows that centre themselves over the main window as they
// show (Find, Encrypt) open where they put themselves.
using ScreenFitShell = test::ShellWindowTest;

TEST_F(ScreenFitShell, TheProgramsDialogsThatPlaceThemselvesKeepTheirPlace) {
    Start();
    Open(WriteBook("a.kxd", NewBook({test::Person("Ann", "Smith")})));
    Select({0});
    for (const char* command : {"TBFindClick", "TBEncryptClick"}) {
        SCOPED_TRACE(command);
        std::optional<QPoint> at, own;
        answer = [&](QDialog& dialog) {
            dialog.show();
            QApplication::processEvents();
            at = dialog.pos();
            // Where the dialog's show handler puts it: centred on the main window.
            own = window->geometry().center() - dialog.rect().center();
            dialog.hide();
            return static_cast<int>(QDialog::Rejected);
        };
        ASSERT_TRUE(window->RunCommand(command));
        ASSERT_TRUE(at && own);
        EXPECT_EQ(*at, *own) << at->x() << "," << at->y() << " instead of " << own->x() << "," << own->y();
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

} // namespace
