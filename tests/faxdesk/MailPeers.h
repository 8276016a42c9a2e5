#pragma once
// The mail tests' peers (aiosmtpd sink, Python's email parser), whose scripts
// live with the mail tests.
#pragma push_macro("VL_TEST_DATA_DIR")
#undef VL_TEST_DATA_DIR
#define VL_TEST_DATA_DIR VL_SOURCE_DIR "/tests/mail"
#include "mail/Peers.h"
#pragma pop_macro("VL_TEST_DATA_DIR")
