#include "fax/TelFaxDriverInterface.h"
