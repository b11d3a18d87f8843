/*
 * Checks the choice of language, the lookup and formatting of translated texts, alphabetical order
 * per language, and the catalogue behind them. The lookup tests switch a language shared by the
 * whole process, so they run on a fixture that puts English back. The catalogue tests go over the
 * rows directly: once for repeats and counts, once through a gettext file handed to msgfmt, and
 * once against the string literals found in the program's own sources. A replaced operator new
 * counts allocations for the one test that needs them.
 */
#include "base/TranslationCatalogue.h"
#include "base/Translations.h"

#include "base/tests/ScopedEnvironment.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Counts the program's allocations, so that a test can tell that a call made none.
namespace {
// Only goes up: operator delete leaves it alone, so a call that allocates and frees again still
// shows as a difference. Atomic, because the replaced operator new serves every thread.
std::atomic<long> allocations {0};
}

// Replaces the global operator for the whole test program, not just for this namespace. Memory
// comes from malloc, so both deletes below must use free. Size 0 asks for one byte, because
// malloc(0) may return null, which would be taken here for running out of memory.
void* operator new(std::size_t size)
{
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
// Out of line, so that the compiler does not pair inlined frees with the allocations it sees.
__attribute__((noinline)) void operator delete(void* memory) noexcept { std::free(memory); }
__attribute__((noinline)) void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace lirvo {
namespace {

using Value = std::optional<std::string>;

// setLanguage changes state that outlives a test. TearDown also runs after a failed assertion, so
// the next test still starts in English, which EnglishGivesTheArgumentItself checks first.
class TranslationsTest : public ::testing::Test {
protected:
    void TearDown() override { setLanguage(Language::english); }
};

TEST(DecideLanguage, VariableThenPreferenceThenLocale)
{
    struct Case {
        // Goes into LIRVO_LANG, as lang below goes into LANG; nullopt leaves the variable unset,
        // which is a different case from the empty string.
        Value variable;
        const char* preference;
        Value lang;
        Language expected;
    };
    // An unknown variable passes over the preference as well: "de" with preference "tr" and an
    // en_US locale expects English, where falling back to the preference would give Turkish.
    const Case cases[] = {
        {std::nullopt, "tr", "en_US.UTF-8", Language::turkish},
        {std::nullopt, "en", "tr_TR.UTF-8", Language::english},
        {"tr", "en", "en_US.UTF-8", Language::turkish},
        {"en", "tr", "tr_TR.UTF-8", Language::english},
        {"", "tr", "en_US.UTF-8", Language::turkish},            // empty counts as unset
        {"de", "tr", "en_US.UTF-8", Language::english},          // an unknown value falls to the locale
        {"de", "en", "tr_TR.UTF-8", Language::turkish},
        {std::nullopt, "auto", "tr_TR.UTF-8", Language::turkish},
        {std::nullopt, "auto", "tr-TR", Language::turkish},
        {std::nullopt, "auto", "TR_tr", Language::turkish},      // the locale is compared lower-cased
        {std::nullopt, "auto", "en_US.UTF-8", Language::english},
        {std::nullopt, "auto", "C", Language::english},
        {std::nullopt, "auto", std::nullopt, Language::english},
        {std::nullopt, "TR", "en_US.UTF-8", Language::english},  // only exactly "tr" counts
        {std::nullopt, "tr-TR", "en_US.UTF-8", Language::english},
        {std::nullopt, "auto", "t", Language::english},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.variable.value_or("<unset>") << " / " << c.preference << " / "
                                          << c.lang.value_or("<unset>"));
        // Made anew for each case, so its destructor restores the real environment before the next
        // row sets its own.
        testing::ScopedEnvironment environment;
        environment.set("LIRVO_LANG", c.variable);
        // By POSIX rules LC_ALL and LC_MESSAGES outrank LANG. Both are cleared so that values from
        // the shell running the tests cannot decide a case.
        environment.set("LC_ALL", std::nullopt);
        environment.set("LC_MESSAGES", std::nullopt);
        environment.set("LANG", c.lang);
        EXPECT_EQ(decideLanguage(c.preference), c.expected);
    }
    EXPECT_STREQ(languageCode(Language::turkish), "tr");
    EXPECT_STREQ(languageCode(Language::english), "en");
}

TEST_F(TranslationsTest, EnglishGivesTheArgumentItself)
{
    EXPECT_EQ(language(), Language::english);
    const char* known = "Cancel";
    // Both sides are const char*, so this compares addresses, not text: the very same pointer must
    // come back. The string_view check further down compares contents.
    EXPECT_EQ(tr(known), known);
    EXPECT_EQ(tr(nullptr), nullptr);
    EXPECT_EQ(tr(std::string_view("Cancel")), "Cancel");
}

TEST_F(TranslationsTest, TurkishFindsExactKeysOnly)
{
    setLanguage(Language::turkish);
    EXPECT_EQ(language(), Language::turkish);
    // A hex escape takes in as many hex digits as follow it. Here the p ends it; a letter from a
    // to f in that place would have to go into a separate literal.
    EXPECT_STREQ(tr("Cancel"), "\xC4\xB0ptal");
    EXPECT_STREQ(tr("Scene Edit Detection {}%"), "Sahne kesmeleri alg\xC4\xB1lan\xC4\xB1yor %{}");
    // Case, a trailing space or newline and the format spec all belong to the key: "Sequence
    // {:02}" has a translation, "Sequence {}" has none. A miss must return the argument's own
    // pointer, the empty text included.
    const char* nearMisses[] = {"Cancel ", "cancel", "Scene {:02}", "Sequence {}", "Language\n", ""};
    for (const char* text : nearMisses)
        EXPECT_EQ(tr(text), text) << text;
    EXPECT_EQ(tr(nullptr), nullptr);
    EXPECT_STREQ(tr("Keyboard Shortcuts"), "Klavye K\xC4\xB1sayollar\xC4\xB1");

    // The string form stops at its length, not at a NUL.
    EXPECT_EQ(tr(std::string_view("Cancelled", 6)), "\xC4\xB0ptal");
    // Eight bytes: the six of "Cancel", a NUL and an x. A lookup that stopped at the NUL would
    // find "Cancel" and return its translation.
    EXPECT_EQ(tr(std::string("Cancel\0x", 8)), std::string("Cancel\0x", 8));
}

TEST_F(TranslationsTest, PointerLookupsAllocateNothingOnceTheTableExists)
{
    setLanguage(Language::turkish);
    (void)tr("OK");
    // Read after the first lookup, so that building the table stays out of the count. Whatever is
    // allocated from here to the last check counts, the expectations in the loop included.
    const long before = allocations.load();
    for (int i = 0; i < 100; ++i) {
        EXPECT_NE(tr("OK"), nullptr);
        // A miss must be free of allocations too. The text has 16 characters, one more than
        // libstdc++ keeps inside a std::string, so a temporary string made for the lookup would
        // show there.
        EXPECT_NE(tr("not a key at all"), nullptr);
    }
    EXPECT_EQ(allocations.load(), before);
}

TEST_F(TranslationsTest, FormatsTheTranslationAndFallsBackWhenItDoesNotFit)
{
    EXPECT_EQ(trFormat("Sequence {:02}", 7), "Sequence 07");
    EXPECT_EQ(trFormat("{:.1f} GB free", 12.34), "12.3 GB free");
    EXPECT_EQ(trFormat("{} ({}x{})", std::string("Clip"), 1920, 1080), "Clip (1920x1080)");
    setLanguage(Language::turkish);
    EXPECT_EQ(trFormat("Sequence {:02}", 7), "Sekans 07");
    // The Turkish text has the percent sign before the field, so 40 comes out as "%40" and not
    // "40%".
    EXPECT_EQ(trFormat("Scene Edit Detection {}%", 40), "Sahne kesmeleri alg\xC4\xB1lan\xC4\xB1yor %40");

    // Translations that do not fit their arguments: the English format is used instead.
    static const TranslationTable broken = {
        {"{} files", "{} {} dosya"},
        {"{:.0f} GB free", "{:d} GB bo\xC5\x9F"},
        {"Scene {}", "Sahne {"},
    };
    // The three rows fail in different ways: two fields for one argument, an integer spec for a
    // double, and a brace that is not closed. The table is static, so its address stays valid
    // after the test body ends.
    setTranslationTable(&broken);
    EXPECT_EQ(trFormat("{} files", 3), "3 files");
    // 2.5 lies exactly halfway and rounds to the even neighbour, hence 2 and not 3.
    EXPECT_EQ(trFormat("{:.0f} GB free", 2.5), "2 GB free");
    EXPECT_EQ(trFormat("Scene {}", 4), "Scene 4");
    // An English format that does not fit either keeps its stray braces as text.
    EXPECT_EQ(trFormat("{{x}} {} {", "a{}b"), "{x} a{}b {");
    // One argument for two fields: nothing is filled in, not even the first field, and the format
    // comes back as it is.
    EXPECT_EQ(trFormat("{} and {}", 1), "{} and {}");
    EXPECT_EQ(trFormat(nullptr, 1), "");
}

TEST(SortsBefore, FollowsTheAlphabetOfTheLanguage)
{
    struct Case {
        const char* a;
        const char* b;
        Language in;
        bool before; // a before b; each case is also tried the other way round
    };
    // In UTF-8 ç starts with the byte 0xC3, above z at 0x7A, so plain byte order would put "çam"
    // after "dam". The table expects it before "dam" and after "cam".
    const Case cases[] = {
        // Turkish letters after their plain neighbours, not after z as their bytes would put them.
        {"Çarpıt", "Dönüştür", Language::turkish, true},
        {"cam", "çam", Language::turkish, true},
        {"çam", "dam", Language::turkish, true},
        {"Görsel", "Grafik", Language::turkish, true},
        {"Gezinme", "Görsel", Language::turkish, true},
        {"dağ", "dal", Language::turkish, true},
        {"sarı", "şarkı", Language::turkish, true},
        {"şarkı", "tarak", Language::turkish, true},
        {"uzun", "üzüm", Language::turkish, true},
        // Dotless ı before dotted i, and each capital with its own small letter.
        {"ılık", "ilik", Language::turkish, true},
        {"Işık", "içe", Language::turkish, true},
        {"İptal", "ışık", Language::turkish, false},
        {"hız", "Işık", Language::turkish, true},
        {"kâr", "kar", Language::turkish, false}, // the same letters: the bytes decide, the plain one first
        // Case is ignored before the bytes are looked at; a prefix comes first; signs and digits first.
        {"bozulma", "Filtre", Language::turkish, true},
        {"Ses", "Ses Efektleri", Language::turkish, true},
        {"Blur & Sharpen", "Blurry", Language::english, true},
        {"2 Kare", "Arka", Language::turkish, true},
        {"image", "Hue", Language::english, false},
        {"Image Control", "Keying", Language::english, true},
        {"zoom", "Çapraz", Language::english, true}, // English knows no ç: it follows the letters
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sortsBefore(c.a, c.b, c.in), c.before) << c.a << " < " << c.b;
        // Expecting the opposite for the swapped pair holds only while no row has two equal texts.
        // Equal texts give false both ways, as a sort needs, and are checked after the loop.
        EXPECT_EQ(sortsBefore(c.b, c.a, c.in), !c.before) << c.b << " < " << c.a;
    }
    EXPECT_FALSE(sortsBefore("Aynı", "Aynı", Language::turkish));
    EXPECT_FALSE(sortsBefore("", "", Language::english));
    EXPECT_TRUE(sortsBefore("", "a", Language::english));
    // Bad UTF-8 sorts without reading past the end.
    EXPECT_TRUE(sortsBefore("a\xC3", "b", Language::turkish));
    EXPECT_FALSE(sortsBefore("a\xC3", "a\xC3", Language::turkish));
}

TEST(TranslationCatalogue, RowsKeysAndRepeats)
{
    const auto rows = translationCatalogue();
    // An assertion that stops the test, because rows[1221] is read below and the count inside the
    // loop depends on reaching that row.
    ASSERT_GE(rows.size(), 1222u);
    // Holds the translation of the first row for each key. The keys are views into the rows' own
    // text, not copies.
    std::map<std::string_view, const char*> first;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TranslationRow& row = rows[i];
        ASSERT_NE(row.english, nullptr);
        // Also rules out a NUL inside a key, since the measured length would then come out shorter
        // than the stored one.
        EXPECT_EQ(std::char_traits<char>::length(row.english), row.englishLength) << i;
        const std::string_view key(row.english, row.englishLength);
        const auto [entry, inserted] = first.emplace(key, row.turkish);
        // A key may repeat, but only with the same translation; a missing translation and an empty
        // one count as equal here.
        if (!inserted) {
            EXPECT_STREQ(entry->second ? entry->second : "", row.turkish ? row.turkish : "") << key;
        }
        if (i == 1221) {
            // The first 1222 rows hold 1123 different keys, so 99 of them are repeats. Each row
            // after them must add one: with 1230 rows the final count has to be 1131.
            EXPECT_EQ(first.size(), 1123u);
        }
    }
    EXPECT_EQ(std::string_view(rows[0].english), "Language");
    EXPECT_EQ(std::string_view(rows[1221].english), "could not read file: {}");
    // Texts added after the original rows are new keys, not repeats.
    EXPECT_EQ(first.size(), 1123u + (rows.size() - 1222u));
    EXPECT_EQ(turkishTable().size(), first.size());
}

// The catalogue as a gettext file: placeholders numbered ("{}" -> "{0}", "{1}"), as Python's brace
// format wants them, so that msgfmt can check that every translation keeps its key's fields.
std::string numberedFields(std::string_view text)
{
    std::string out;
    int next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A doubled brace is an escaped one and is copied as a pair. Taken one at a time, "{{}}"
        // would seem to hold a field in its middle and become "{{0}}".
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            out += c;
            out += c;
            ++i;
        } else if (c == '{' && i + 1 < text.size() && (text[i + 1] == '}' || text[i + 1] == ':')) {
            // Only the brace and the number are written here; the rest of the field follows
            // through the last branch. "Sequence {:02}" becomes "Sequence {0:02}".
            out += '{';
            out += std::to_string(next++);
        } else {
            out += c;
        }
    }
    return out;
}

// Line breaks and tabs are written as two-character escapes, since a quoted PO string has to stay
// on one line. Quotes and backslashes get a backslash in front.
std::string poQuoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out + "\"";
}

TEST(TranslationCatalogue, GettextExportPassesMsgfmtCheck)
{
    if (!testing::programAvailable("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    std::ostringstream po;
    // The entry with the empty msgid is the PO header. An empty key from the catalogue would
    // define it a second time, so the loop below leaves such keys out.
    po << "msgid \"\"\nmsgstr \"\"\n"
          "\"Project-Id-Version: Lirvo 0.1.12\\n\"\n"
          "\"PO-Revision-Date: 2026-12-18 00:00+0000\\n\"\n"
          "\"Last-Translator: Lirvo <lirvo@example.com>\\n\"\n"
          "\"Language-Team: Turkish <lirvo@example.com>\\n\"\n"
          "\"Language: tr\\n\"\n"
          "\"MIME-Version: 1.0\\n\"\n"
          "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
          "\"Content-Transfer-Encoding: 8bit\\n\"\n"
          "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n";
    std::set<std::string_view> seen;
    int translated = 0;
    for (const TranslationRow& row : translationCatalogue()) {
        const std::string_view key(row.english, row.englishLength);
        // msgfmt treats a msgid defined twice as an error, so only the first row of each key is
        // exported.
        if (!seen.insert(key).second || key.empty())
            continue;
        const bool format = key.find('{') != std::string_view::npos;
        if (format)
            po << "#, python-brace-format\n";
        po << "msgid " << poQuoted(format ? numberedFields(key) : std::string(key)) << "\n";
        // A row without a translation is exported with an empty msgstr, which gettext reads as not
        // translated yet.
        const std::string turkish = row.turkish ? row.turkish : "";
        po << "msgstr " << poQuoted(format ? numberedFields(turkish) : turkish) << "\n\n";
        translated += row.turkish ? 1 : 0;
    }
    EXPECT_GE(translated, 13);
    testing::ScratchFolder scratch;
    const pelorin::File file = scratch.write("tr.po", po.str());
    const testing::ProcessResult checked =
        testing::runProcess({"msgfmt", "-c", "-o", scratch.file("tr.mo").getPath(), file.getPath()});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    // msgfmt can warn and still exit with 0; requiring an empty error output makes warnings fail
    // the test as well.
    EXPECT_EQ(checked.err, "");
}

// A C++ string literal starting at `at` (after its opening quote), adjacent literals joined, escapes
// decoded; false when it is not one the scan understands.
bool readLiteral(const std::string& source, std::size_t at, std::string& text)
{
    // Each round reads one quoted piece and appends it to text, so "Can" "cel" gives "Cancel".
    // text is not cleared first and may hold part of a literal when the result is false.
    for (;;) {
        while (at < source.size() && source[at] != '"') {
            char c = source[at++];
            if (c == '\\' && at < source.size()) {
                // The character after a backslash is consumed together with it, so an escaped
                // quote does not end the literal.
                const char escape = source[at++];
                switch (escape) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case '0': c = '\0'; break;
                case 'x': {
                    int value = 0;
                    while (at < source.size() && std::isxdigit(static_cast<unsigned char>(source[at])))
                        value = value * 16 + std::stoi(std::string(1, source[at++]), nullptr, 16);
                    c = static_cast<char>(value);
                    break;
                }
                default: c = escape; break;
                }
            }
            text += c;
        }
        if (at >= source.size())
            return false;
        // Steps past the closing quote. Only white space, line breaks included, may stand before
        // another piece; anything else ends the literal.
        ++at;
        std::size_t next = at;
        while (next < source.size() && std::isspace(static_cast<unsigned char>(source[next])))
            ++next;
        if (next >= source.size() || source[next] != '"')
            return true;
        at = next + 1;
    }
}

TEST(TranslationCatalogue, EveryLiteralGivenToTrIsAKey)
{
    std::set<std::string_view> keys;
    for (const TranslationRow& row : translationCatalogue())
        keys.emplace(row.english, row.englishLength);
    const std::filesystem::path root = LIRVO_SOURCE_DIR;
    // The match ends just after the opening quote, which is where readLiteral starts. Calls given
    // a variable do not match, and the word boundary keeps out names that merely end in tr.
    const std::regex call(R"(\b(tr|trFormat)\(\s*")");
    int literals = 0;
    for (const char* folder : {"app", "base", "model", "editor", "media", "mcp", "render", "renderlist", "audio", "export", "ui", "ai"}) {
        if (!std::filesystem::is_directory(root / folder))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string path = entry.path().string();
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")
                || path.find("/tests/") != std::string::npos || path.find("/bench/") != std::string::npos
                || entry.path().filename() == "TranslationCatalogue.cpp")
                continue;
            std::ifstream in(entry.path());
            // The extra parentheses around the first iterator keep this line from being parsed as
            // a function declaration.
            const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (auto match = std::sregex_iterator(source.begin(), source.end(), call); match != std::sregex_iterator();
                 ++match) {
                const auto position = static_cast<std::size_t>(match->position());
                // On the first line rfind finds nothing and returns npos; adding 1 wraps it to 0,
                // the start of the file.
                const std::size_t lineStart = source.rfind('\n', position) + 1;
                if (source.substr(lineStart, position - lineStart).find("//") != std::string::npos)
                    continue; // in a comment
                std::string text;
                // A literal that cannot be read ends the whole test, while a missing key below is
                // only recorded, so one run lists all the missing keys it meets.
                ASSERT_TRUE(readLiteral(source, position + static_cast<std::size_t>(match->length()), text)) << path;
                EXPECT_TRUE(keys.contains(text)) << path << ": \"" << text << "\" is not in the catalogue";
                ++literals;
            }
        }
    }
    // Folders that do not exist are skipped, so a wrong source root would otherwise pass without a
    // single literal checked.
    EXPECT_GT(literals, 0);
}

} // namespace
} // namespace lirvo
