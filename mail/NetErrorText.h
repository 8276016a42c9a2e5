#pragma once
// A failure of the mail transport in the user's words.
#include <string>

#include "mail/NetErrors.h"

namespace vl {

// What went wrong with the mail server, as a sentence in the interface language
// (UTF-8), naming the server (error.Host, error.Port). A server's line it quotes
// (a reply without a code) stays as the server sent it. Empty for
// TNetErrorKind::Other: the caller then shows the exception's own text.
// User-interface thread only (it reads the language tables).
std::string NetErrorText(const TNetError& error);

} // namespace vl
