/*
 * Checks the INI reader and writer by putting small files into a temporary folder, reading them
 * through IniFile and comparing values or the exact bytes on disk. A read names a section, a key
 * and a default, and the default comes back when nothing usable is found. Writes go straight to
 * the file and return whether they worked, so the tests assert on them before reading back. Text
 * held in memory must read like a file of the same content but refuses writes.
 */
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace vl;

namespace {

// The name is fixed, so a second call with the same folder replaces the first file, also for
// IniFile objects already opened on it.
std::string WriteIni(const test::TempDir& dir, const std::string& text) {
    const std::string path = dir.File("t.ini");
    WriteFileAtomically(path, text);
    return path;
}

} // namespace

TEST(IniFile, ReadsWithCaseInsensitiveNamesAndFirstMatch) {
    test::TempDir dir;
    IniFile ini(WriteIni(dir,
        "\xEF\xBB\xBF; a comment\r\n"
        "[preferences]\r\n"
        "autoload=1\r\n"
        "  Language = French  \r\n"
        ";Skin=Hidden\r\n"
        "Quoted=\"  spaced  \"\r\n"
        "[Preferences]\r\n"
        "Language=German\r\n"
        "[Other]\nKey=unix line\n"));
    EXPECT_TRUE(ini.ReadBool("Preferences", "AutoLoad", false));
    // The blanks around the key and the value are dropped. German is never reached, because the
    // lookup stays with the first section whose name matches.
    EXPECT_EQ(ini.ReadString("PREFERENCES", "language", ""), "French");
    EXPECT_EQ(ini.ReadString("Preferences", "Skin", "none"), "none");
    // The quotes are removed but the blanks inside them stay, which is how a value keeps leading
    // or trailing blanks.
    EXPECT_EQ(ini.ReadString("Preferences", "Quoted", ""), "  spaced  ");
    EXPECT_EQ(ini.ReadString("other", "KEY", ""), "unix line");
    EXPECT_EQ(ini.ReadString("Missing", "Key", "def"), "def");
    // Both spellings are listed because sections are not merged, whereas ReadSection gives the
    // keys of the first match, without the commented one.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"preferences", "Preferences", "Other"}));
    EXPECT_EQ(ini.ReadSection("Preferences"), (std::vector<std::string>{"autoload", "Language", "Quoted"}));
}

// Text in memory is parsed once; its reads must give what reading the same file gives.
TEST(IniFile, TextInMemoryReadsAsTheSameFile) {
    test::TempDir dir;
    const std::string text =
        "\xEF\xBB\xBF" "Stray=before any section\r\n"
        "[preferences]\r\nautoload=1\r\n  Language = French  \r\n;Skin=Hidden\r\nQuoted=\"  spaced  \"\r\n"
        "language=second\r\nEmpty=\r\nNoEquals\r\n"
        "[ Other ]\nKey=unix line\n[Preferences]\nLanguage=German\nLate=in a repeated section\n"
        "[Long]\nValue=" + std::string(3000, 'x') + "\n[Empty]\n";
    const IniFile file(WriteIni(dir, text));
    const IniFile memory = IniFile::FromText(text);
    const IniFile snapshot = file.Snapshot();
    const std::pair<const char*, const char*> reads[] = {
        {"Preferences", "AutoLoad"}, {"PREFERENCES", "language"}, {"Preferences", "Skin"}, {"Preferences", "Quoted"},
        {"Preferences", "Empty"},    {"Preferences", "NoEquals"}, {"Preferences", "Late"},  {"other", "KEY"},
        {"Long", "Value"},           {"Empty", "Key"},             {"Missing", "Key"},       {"", "Stray"},
    };
    for (const auto& [section, key] : reads) {
        SCOPED_TRACE(std::string(section) + "/" + key);
        // The default differs from every stored value, so a key with an empty value can be told
        // from a missing one.
        const std::string expected = file.ReadString(section, key, "<none>");
        EXPECT_EQ(memory.ReadString(section, key, "<none>"), expected);
        EXPECT_EQ(snapshot.ReadString(section, key, "<none>"), expected);
        EXPECT_EQ(memory.ValueExists(section, key), file.ValueExists(section, key));
    }
    // Comparing the two readers would miss a mistake they share, so two answers are fixed here: a
    // key in a repeated section is not found, and a long value is cut.
    EXPECT_EQ(memory.ReadString("Preferences", "Late", "<none>"), "<none>");
    EXPECT_EQ(memory.ReadString("Long", "Value", "").size(), IniFile::kMaxValueLength);
}

TEST(IniFile, MissingFileGivesDefaults) {
    test::TempDir dir;
    IniFile ini(dir.File("none.ini"));
    EXPECT_EQ(ini.ReadString("A", "B", "x"), "x");
    EXPECT_EQ(ini.ReadInteger("A", "B", 42), 42);
    EXPECT_TRUE(ini.ReadBool("A", "B", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("A", "B", 1.5), 1.5);
    EXPECT_FALSE(ini.SectionExists("A"));
}

TEST(IniFile, IntegerParsing) {
    struct Case { const char* text; int32_t expected; };
    // -99 is the default passed below, so it marks texts that do not convert as a whole. Decimal
    // numbers must fit in 32 signed bits, while hexadecimal ones may fill all 32, which makes
    // 0xFFFFFFFF read as -1.
    const Case cases[] = {
        {"12", 12}, {"-7", -7}, {"+3", 3}, {"0x1F", 31}, {"0XfF", 255}, {"0x", -99},
        {"0", 0}, {"00", 0}, {"12a", -99}, {"", -99}, {"abc", -99}, {"1.5", -99},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"2147483648", -99},
        {"0xFFFFFFFF", -1}, {"0x100000000", -99}, {"16464", 16464}, {" 5 ", 5},
    };
    test::TempDir dir;
    std::string text = "[S]\r\n";
    for (size_t i = 0; i < std::size(cases); ++i) text += "K" + std::to_string(i) + "=" + cases[i].text + "\r\n";
    IniFile ini(WriteIni(dir, text));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ini.ReadInteger("S", "K" + std::to_string(i), -99), cases[i].expected) << cases[i].text;
    // Booleans are integers: non-zero is true, not-a-number gives the default.
    IniFile b(WriteIni(dir, "[S]\r\nA=0\r\nB=2\r\nC=yes\r\nD=0x0\r\n"));
    EXPECT_FALSE(b.ReadBool("S", "A", true));
    EXPECT_TRUE(b.ReadBool("S", "B", false));
    // "yes" is no number, so the answer follows the default both times.
    EXPECT_TRUE(b.ReadBool("S", "C", true));
    EXPECT_FALSE(b.ReadBool("S", "C", false));
    EXPECT_FALSE(b.ReadBool("S", "D", true));
}

TEST(IniFile, ValuesAreCutAt2047Characters) {
    test::TempDir dir;
    IniFile ini(dir.File("long.ini"));
    const std::string longValue(5000, 'x');
    ASSERT_TRUE(ini.WriteString("S", "Long", longValue));
    EXPECT_EQ(ini.ReadString("S", "Long", "").size(), 2047u);
    // The cut applies to a default that is handed back as well, so callers cannot get a longer
    // text that way.
    EXPECT_EQ(ini.ReadString("S", "Missing", std::string(3000, 'd')).size(), 2047u);
}

TEST(IniFile, WritesThroughAndKeepsTheRestOfTheFile) {
    test::TempDir dir;
    const std::string path = WriteIni(dir, "; keep me\r\n[A]\r\nOne=1\r\n\r\n[B]\r\nTwo=2");
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("a", "one", "uno"));   // replaces, keeps the key's own spelling
    ASSERT_TRUE(ini.WriteInteger("A", "Three", 3));    // appended after the last key of [A]
    ASSERT_TRUE(ini.WriteString("B", "Four", "4"));    // the file ended without a line break
    ASSERT_TRUE(ini.WriteBool("New", "Flag", true));   // a new section at the end
    // Three lands before the blank line that closes [A], and Two=2 first gets the line break it
    // lacked, or Four would have joined its line.
    EXPECT_EQ(ReadWholeFile(path),
              "; keep me\r\n[A]\r\nOne=uno\r\nThree=3\r\n\r\n[B]\r\nTwo=2\r\nFour=4\r\n[New]\r\nFlag=1\r\n");
    // Another object on the same file sees every write at once.
    IniFile other(path);
    EXPECT_EQ(other.ReadInteger("A", "Three", 0), 3);
    ASSERT_TRUE(other.DeleteKey("A", "THREE"));
    // Erasing removes the header together with the keys Two and Four, and the neighbouring
    // sections stay byte for byte.
    ASSERT_TRUE(other.EraseSection("b"));
    EXPECT_EQ(ReadWholeFile(path), "; keep me\r\n[A]\r\nOne=uno\r\n\r\n[New]\r\nFlag=1\r\n");
}

TEST(IniFile, FloatsUseTheDecimalSeparator) {
    test::TempDir dir;
    IniFile ini(dir.File("f.ini"));
    // The separator belongs to this object and serves both directions: 2.5 is written as "2,5" and
    // read back with the same comma.
    ini.DecimalSeparator = ',';
    ASSERT_TRUE(ini.WriteFloat("S", "F", 2.5));
    EXPECT_EQ(ini.ReadString("S", "F", ""), "2,5");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "F", 0), 2.5);
    ASSERT_TRUE(ini.WriteString("S", "G", "2.5"));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "G", 7), 7);  // the other separator does not convert
}

TEST(IniFile, FailedWriteLeavesTheFileAndSaysSo) {
    test::TempDir dir;
    // The parent folder does not exist, so the file cannot be created. The failure comes back as
    // false, not as an exception.
    IniFile ini((dir.Path() / "missing-folder" / "x.ini").string());
    EXPECT_FALSE(ini.WriteString("S", "K", "v"));
    IniFile memory = IniFile::FromText("[S]\nK=v\n");
    EXPECT_EQ(memory.ReadString("s", "k", ""), "v");
    // An object made from text has no file to write to, hence false.
    EXPECT_FALSE(memory.WriteString("S", "K", "w"));
}

// Line breaks never reach the file inside a name or a value: each is written as a blank.
TEST(IniFile, LineBreaksInNamesAndValuesAreWrittenAsBlanks) {
    test::TempDir dir;
    const std::string path = WriteIni(dir, "[A]\r\nKey=1\r\n");
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("A", "Key", "x\r\n[B]\r\nOther=2"));
    ASSERT_TRUE(ini.WriteString("A\nC", "K\rL", "v\n"));
    // Each break character becomes one blank, so "\r\n" gives two. Otherwise "[B]" would start a
    // line of its own and be read as a section.
    EXPECT_EQ(ini.ReadString("A", "Key", ""), "x  [B]  Other=2");
    EXPECT_FALSE(ini.SectionExists("B"));
    // The file holds "v " with the blank that replaced the break, and reading trims it.
    EXPECT_EQ(ini.ReadString("A C", "K L", "none"), "v");
    EXPECT_EQ(ReadWholeFile(path), "[A]\r\nKey=x  [B]  Other=2\r\n[A C]\r\nK L=v \r\n");
}
