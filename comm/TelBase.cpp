#include "comm/TelBase.h"
