#pragma once
// Keeps windows inside the free area of the screen they open on (the screen
// less its panels and docks), so that on a small screen every window shows its
// title bar and close box and can be made as small as the screen. A declared
// size that fits is kept; one that does not is lowered to the free area.
#include <QMargins>
#include <QRect>

#include <functional>
#include <optional>

class QWidget;

namespace vl {

// The free area of the screen a window shows on: its own screen once it has
// one, else its owner's, else the primary screen.
QRect AvailableScreenArea(const QWidget* window);

// The room the window manager's frame takes around the window's client area.
// Before a window is mapped some platforms do not know it yet: a title bar and
// thin borders are then assumed.
QMargins WindowFrameMargins(const QWidget* window);

// What the window manager says of a window's frame: nothing while it does not
// know it yet. The platform answers unless a stand-in is set (tests stand in
// for a window manager that frames a window only once it is mapped); an empty
// function restores the platform.
using FrameReport = std::function<std::optional<QMargins>(const QWidget* window)>;
void SetFrameReport(FrameReport report);

// The largest client area that fits, frame included, in the free area.
QSize RoomOnScreen(const QWidget* window);

// Lowers the window's size, minimum size and maximum size to what fits in the
// free area of its screen, keeping its centre where it can, and moves it so that
// its frame lies wholly inside. Maximised, full-screen and minimised windows,
// popups and tool tips are left alone.
void FitToScreen(QWidget* window);

// Centres the window's frame in the free area of its screen.
void CentreOnScreen(QWidget* window);

// The window a window belongs to: its parent's window, else the window it is
// transient for, else the active window; only one that is shown, never itself.
QWidget* OwnerWindow(const QWidget* window);

// Centres the window's frame over the frame of the window it belongs to
// (OwnerWindow), inside that window's screen; on the screen without one.
void PlaceOverOwner(QWidget* window);

// From now on every top-level window of the program is fitted to its screen
// each time it is shown, before it is mapped, and again whenever its frame
// changes afterwards (its real frame becoming known or changing, a move or a
// resize the window manager makes however late) and is then other than the one
// it was fitted with or not wholly on the screen, so that the frame itself, not
// only the client area, lies on the screen; until the user clicks or types in
// the window, after which where it goes is the user's. A dialog (a message box)
// that the program did not place is placed over the window it belongs to first,
// each time it is shown; one that places itself as it shows (in its showEvent)
// keeps that place. Installing twice does nothing.
void KeepWindowsOnScreen();

} // namespace vl
