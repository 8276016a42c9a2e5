// Reaches up: core may not include fax.
#include "core/Book.h"
#include "fax/FaxServer.h"
