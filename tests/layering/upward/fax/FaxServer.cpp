// fax uses core, headless.
#include "core/Book.h"
#include "fax/FaxServer.h"
