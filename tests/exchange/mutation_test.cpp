// Bounded mutation run of the exchange readers: delimited text for the import and
// report templates are damaged at random (fixed seed) and read. Under
// AddressSanitizer (scripts/sanitize) this runs for about a minute; in the normal
// suite a few hundred rounds. Environment: VL_MUTATION_ROUNDS (default 300),
// VL_MUTATION_SECONDS (stop after this many seconds, default none),
// VL_MUTATION_SEED (default 20261214).
#include "exchange/ContactExport.h"
#include "exchange/DelimitedImport.h"
#include "exchange/ReportTemplate.h"

#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/Language.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

using namespace vl;

namespace {

// An unset or empty variable gives the fallback. Text that does not begin with a number reads as
// 0, not as the fallback, so VL_MUTATION_ROUNDS=abc asks for no rounds.
long EnvLong(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// Delimited texts and templates share one corpus, and each round feeds its pick to both kinds of
// reader, so the import also gets templates and the template parser also gets delimited text.
std::vector<std::string> Corpus() {
    std::vector<std::string> corpus = {
        "Surname;First name;Postal code;\r\nSmith;John;111;\r\n\"Doe; Jr\";\"Jane \"\"J\"\"\";\"22\r\n2\"\r\nplain\r\n;x;\r\n",
        "a,b,c\n\"q,1\",\"multi\nline\",3\n\x1A" "after,end\n",
        "Ann//Bob/;12/31/1970;\xE9\xE8\x80;\r\n\r\n\r\n;;;;;;;;\r\n",
    };
    for (const char* t : {"Contact list.vrt", "Address labels.vrt", "Contact card.vrt"})
        corpus.push_back(ReadWholeFile(std::string(VL_SOURCE_DIR) + "/Template/" + t));
    return corpus;
}

void Mutate(std::string& f, std::mt19937& rng) {
    static const char* const pieces[] = {"\"", ";", "\r\n", "\n", "\r", "[", "]", "=", "|", ",", "\x1A", "\0",
                                         "$$ITEM_BEGIN", "$$ITEM_END", "$$ITEM_NAME", "[Detail]", "Height=999",
                                         "Text=1,2,3,4; Wrap | [Name]", "Columns=20", "Margins=0,0,0,0", "1e308",
                                         "-5", "nan"};
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        // Truncating at 0 or erasing can leave nothing, and the modulo by the size below needs at
        // least one byte.
        if (f.empty()) f.push_back('x');
        const size_t at = rng() % f.size();
        switch (rng() % 6) {
        case 0: f[at] = static_cast<char>(rng()); break;
        case 1: f.resize(at); break;
        case 2: {
            const char* p = pieces[rng() % std::size(pieces)];
            // The "\0" piece looks like an empty C string, so std::string(p) would insert nothing;
            // the NUL byte has to be built by count.
            f.insert(at, p[0] ? std::string(p) : std::string(1, '\0'));
            break;
        }
        case 3: {  // duplicate a chunk
            const size_t n = std::min<size_t>(f.size() - at, rng() % 300);
            const std::string chunk = f.substr(at, n);
            f.insert(rng() % f.size(), chunk);
            break;
        }
        case 4: f.erase(at, std::min<size_t>(f.size() - at, rng() % 40)); break;
        default: {  // many delimiters or quotes in a row
            f.insert(at, std::string(rng() % 600, (rng() & 1) ? ';' : '"'));
            break;
        }
        }
    }
}

} // namespace

TEST(ExchangeMutation, ReadersSurviveDamagedFiles) {
    const auto corpus = Corpus();
    const long rounds = EnvLong("VL_MUTATION_ROUNDS", 300);
    const long seconds = EnvLong("VL_MUTATION_SECONDS", 0);
    std::mt19937 rng(static_cast<uint32_t>(EnvLong("VL_MUTATION_SEED", 20261214)));
    const auto start = std::chrono::steady_clock::now();
    long done = 0;
    // A time limit replaces the round count: with 300 rounds and 60 seconds the loop goes on past
    // round 300 until the 60 seconds are over.
    for (; done < rounds || seconds > 0; ++done) {
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) break;
        std::string f = corpus[rng() % corpus.size()];
        Mutate(f, rng);

        ImportOptions o;
        // Six delimiters take turns, the last of them the quote itself, so round 5 splits at the
        // character that also opens quoted values.
        o.Delimiter = "; ,|\t\""[done % 6];
        o.Quoted = done % 3 != 0;
        o.Limits.MaxColumns = 64;
        o.Limits.MaxQuotedSpan = 4096;
        o.KeepRows = done % 5 == 0 ? 3 : SIZE_MAX;
        const ImportTable t = ReadDelimited(f, o);
        ASSERT_LE(t.Columns, 64u);
        for (size_t r = 0; r < t.Rows.size(); ++r) {
            ASSERT_LE(t.Rows[r].Count, t.Columns);
            // k runs one past the last column, so Value must also answer for a column that the
            // row, or the whole table, does not have.
            for (size_t k = 0; k <= t.Columns; ++k) ASSERT_LE(t.Value(r, k).size(), t.Text.size());
        }
        std::vector<std::string> captions;
        // 7 and 48 share no factor, so the first 48 columns get different captions and repeats
        // begin at column 48. Round 10 gives columns 0, 1 and 2 the captions 10, 17 and 24.
        for (size_t k = 0; k < t.Columns; ++k) captions.push_back(Texts().FieldCaption(static_cast<int>((k * 7 + done) % 48)));
        const std::vector<TEnreg> made = ImportedContacts(t, captions, 2, Texts());
        ASSERT_LE(made.size(), t.Rows.size());

        // Refusing a damaged template with this exception is a valid result; any other exception
        // fails the test.
        try {
            const ReportTemplate r = ParseReportTemplate(f);
            ASSERT_GE(r.Columns, 1);
        } catch (const Exception&) {
        }
        ExpandReportText(f, [](const std::string& name) -> std::optional<std::string> { return name; });

        std::vector<std::string> lines;
        std::istringstream in(f);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        if (FindTemplateMarkers(lines).Writable()) {
            TPhoneBook book;
            book.Contacts = made;
            std::vector<int32_t> all;
            for (int32_t i = 0; i < book.ContactCount(); ++i) all.push_back(i);
            ExpandTemplate(lines, book, all);
        }
    }
    std::printf("exchange mutation: %ld rounds\n", done);
    // Catches a setting that leaves the loop without a round, such as VL_MUTATION_ROUNDS=0, which
    // would otherwise pass with nothing read.
    EXPECT_GT(done, 0);
}
