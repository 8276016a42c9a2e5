// Window code of core: its own gui/ is fine.
#include "core/gui/Window.h"
#include <QWidget>
