#pragma once
// A whole 10 MB text body as the compose window hands it to the message writer: lines
// of Windows-1252 text of every length (many beyond a quoted-printable line), with
// accents, tabs, "=" signs, lines opening with a dot and trailing blanks. Shared by
// the writer test (Python's quopri reads it back) and the encoding benchmark.
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "mail/NetMessage.h"

namespace vl::test {

inline std::vector<std::string> BigTextBodyLines(std::size_t bytes = 10 * 1024 * 1024) {
    static const char* const kWords[] = {"le",      "caf\xE9",   "r\xE9union", "demain", "=",    "prix:",
                                         "5\x80",   "na\xEFve",  "\xE0",       "tr\xE8s", "long", "mots",
                                         "x=y",     "\tcolonne", "ao\xFBt",    "No\xEBl", "and",  "the"};
    std::mt19937 rng(2027);
    std::vector<std::string> lines;
    std::size_t total = 0;
    while (total < bytes) {
        std::string line;
        const unsigned kind = rng() % 16;
        if (kind == 0) line = ".";  // a dot opening a line
        const std::size_t length = kind == 1 ? 0 : kind < 4 ? 150 + rng() % 200 : rng() % 90;
        while (line.size() < length) {
            if (!line.empty() && line.back() != '.') line += ' ';
            line += kWords[rng() % (sizeof kWords / sizeof *kWords)];
        }
        if (kind == 5) line += "  ";  // trailing blanks
        total += line.size() + 2;
        lines.push_back(std::move(line));
    }
    return lines;
}

// A message of one quoted-printable text part holding lines, declared in the charset
// the texts are held in (Windows-1252), so that the bytes go out as they are.
inline void SetBigTextBody(TNetMessage& m, std::vector<std::string> lines) {
    m.From.SetText("Ann <ann@x.org>");
    m.Recipients.SetAddressText("bob@y.org");
    m.Subject = "Big";
    m.Date = 37626.5;
    m.CharSet = m.SourceCharSet;
    TNetText& t = TNetText::Create(m.MessageParts);
    t.Body = std::move(lines);
    t.SetContentType("text/plain");
    t.SetContentTransfer("quoted-printable");
}

} // namespace vl::test
