// Headless code with a window header.
#include "core/gui/Window.h"
