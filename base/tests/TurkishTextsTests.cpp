// The Turkish column of the catalogue: complete, faithful to each key's placeholders and symbols, spelled
// as the Turkish dictionary spells it, and using one Turkish term for each interface term.
#include "base/TranslationCatalogue.h"
#include "base/Translations.h"

#include "base/tests/ScopedEnvironment.h"
#include "testsupport/CommaLocale.h"
#include "testsupport/Process.h"

#include <fmt/args.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lirvo {
namespace {

// Takes the length stored in the row instead of looking for a terminator. The tests compare keys
// through this view, so a key counts as equal only when all its characters match.
std::string_view englishOf(const TranslationRow& row) { return {row.english, row.englishLength}; }

// Rows whose Turkish is rightly the English text itself: names, and words Turkish uses unchanged.
const std::set<std::string_view> kSameInBoth = {
    "Bus", "Bus: {}", "Bus: {}...", "Disk", "Flanger", "Histogram", "Mango", "Model", "Program", "Program: {}", "SFX",
    "Video", "Vizezivev Izizo", "Vizezivev Izizo: {}", "Tintara: {}", "LUT (.cube)", "{} ({}x{})", "{}...",
    "Normal", "{}x{}  {:.3g} fps",
};

// Keys whose English shows a slip to the user (a doubled space, a doubled ampersand that no menu turns
// into one); their Turkish is written without it.
const std::set<std::string_view> kKeysWithASlip = {
    "Expand All Tracks  (Shift+=)",
    "Minimize All Tracks  (Shift+-)",
    "Ease In && Out (Auto Bezier)",
};

// Names, formats, units and key caps, which the Turkish keeps as they are; removed before the spelling
// check. Several-word names first, so that their words are not judged one by one.
const std::vector<std::string_view> kNamePhrases = {"Final Cut Pro", "Claude Desktop", "Media Foundation"};
// Looked up with the word put through asciiLower, so "HDR" and "Hdr" both find "hdr". An entry has
// to be a single word in ASCII lower case, or no lookup can reach it.
const std::set<std::string, std::less<>> kNames = {
    // products, services, fonts and interfaces
    "lirvo", "elevenlabs", "openai", "google", "gemini", "mcp", "api", "cli", "handbrake", "ffmpeg",
    "avfoundation", "videotoolbox", "tambrel", "tintara", "veltra", "vizezivev", "izizo", "opengl", "metal",
    "inter", "macos", "egl", "x11", "reels", "shorts", "stdio", "xmeml", "http", "json", "bezier",
    // formats and units
    "fps", "db", "dbfs", "dbtp", "lufs", "hz", "khz", "px", "aac", "mov", "prores", "hevc", "wav", "gif", "png",
    "jpeg", "srt", "vtt", "edl", "xml", "lut", "cube", "cmx", "ebu", "hdr", "hsl", "rgb", "drm", "iso", "cpu",
    "gpu", "eq", "sfx",
    // keys as printed on them
    "ctrl", "shift", "alt", "esc", "enter", "delete",
};

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 letters
// pass through untouched: "İ" stays "İ". Under Turkish rules "I" would need another result, which
// is turkishLower's task.
std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Turkish lower case: I becomes dotless ı and İ becomes i; the other Turkish capitals map one to one.
std::string turkishLower(std::string_view text)
{
    // Most of these capitals take two bytes in UTF-8, so each is held as a string and compared as
    // a piece of the text, not as a single char.
    static const std::pair<std::string_view, std::string_view> capitals[] = {
        {"I", "ı"}, {"İ", "i"}, {"Ç", "ç"}, {"Ğ", "ğ"}, {"Ö", "ö"}, {"Ş", "ş"}, {"Ü", "ü"}, {"Â", "â"},
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool mapped = false;
        // The table comes before the plain A to Z rule below because "I" is in both: here it
        // becomes "ı", while the ASCII rule would make it "i". "İçe" becomes "içe".
        for (const auto& [upper, lower] : capitals)
            if (text.substr(i, upper.size()) == upper) {
                out += lower;
                i += upper.size();
                mapped = true;
                break;
            }
        if (!mapped) {
            // Anything the table lacks moves on by one byte. Bytes of other multi-byte characters
            // lie outside A to Z and are copied as they are, so those characters come out whole.
            const char c = text[i++];
            out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return out;
}

// The next code point of well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF), or -1.
long nextCodePoint(std::string_view text, std::size_t& at)
{
    // A plain char may be signed, and bytes from 0x80 up would then be negative and fail the range
    // checks below.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The caller must pass an `at` inside the text, as this byte is read before any bounds check.
    // On failure `at` stays where it was, so a loop has to stop at -1 instead of trying again.
    const unsigned char lead = byte(at);
    // Stays -1 for bytes that cannot start a character: the continuation bytes 0x80 to 0xBF, then
    // 0xC0 and 0xC1, which could only begin overlong forms, and everything above 0xF4.
    int extra = -1; // continuation bytes after the lead
    if (lead < 0x80)
        extra = 0;
    else if (lead >= 0xC2 && lead <= 0xDF)
        extra = 1;
    else if ((lead & 0xF0) == 0xE0)
        extra = 2;
    else if (lead >= 0xF0 && lead <= 0xF4)
        extra = 3;
    // The last byte needed is at + extra, so a character cut off by the end of the text is refused
    // before its missing bytes are read.
    if (extra < 0 || at + static_cast<std::size_t>(extra) >= text.size())
        return -1;
    // The mask keeps the payload bits of the lead: five for two bytes, four for three, three for
    // four. For "ı" (C4 B1) the lead gives 4, and the loop makes (4 << 6) | 0x31 = 0x131.
    long value = extra == 0 ? lead : lead & (0x3F >> extra);
    for (std::size_t k = 1; k <= static_cast<std::size_t>(extra); ++k) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return -1;
        value = (value << 6) | (byte(at + k) & 0x3F);
    }
    // The least value that needs each length, indexed by the number of continuation bytes. E0 80
    // AF decodes to 0x2F, which is below 0x800, and is therefore refused as overlong.
    static constexpr long smallest[] = {0, 0x80, 0x800, 0x10000};
    if (value < smallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return -1;
    at += static_cast<std::size_t>(extra) + 1;
    return value;
}

// An empty text is valid. The loop ends because each successful call moves `at` forward by at
// least one byte.
bool validUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();)
        if (nextCodePoint(text, at) < 0)
            return false;
    return true;
}

// The format fields of a text ("{}", "{:02}", "{:.1f}"), in order; doubled braces are not fields.
std::vector<std::string> fieldsOf(std::string_view text)
{
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips both braces of a doubled pair, so "{{x}}" gives no field. In "{}" the two
        // characters differ, so it falls through to the field branch.
        if ((text[i] == '{' || text[i] == '}') && i + 1 < text.size() && text[i + 1] == text[i]) {
            ++i;
        } else if (text[i] == '{') {
            // A field ends at the first closing brace. An opening brace that is never closed ends
            // the scan, and the fields found so far are returned.
            const std::size_t close = text.find('}', i);
            if (close == std::string_view::npos)
                break;
            fields.emplace_back(text.substr(i, close - i + 1));
            i = close;
        }
    }
    return fields;
}

// Counts occurrences that do not overlap, going on after the end of each one found. The piece must
// not be empty, since the search would then never advance.
std::size_t countOf(std::string_view text, std::string_view piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

std::size_t leadingSpaces(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    // A text made only of spaces counts in full here and in trailingSpaces too; an empty text
    // gives 0.
    return first == std::string_view::npos ? text.size() : first;
}

std::size_t trailingSpaces(std::string_view text)
{
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? text.size() : text.size() - last - 1;
}

TEST(TurkishTexts, EveryRowHasItsOwnTurkish)
{
    for (const TranslationRow& row : translationCatalogue()) {
        const std::string_view english = englishOf(row);
        // Fatal, unlike the checks after it, because the next line builds a string_view from this
        // pointer and that must not be null.
        ASSERT_NE(row.turkish, nullptr) << english;
        const std::string_view turkish(row.turkish);
        EXPECT_FALSE(turkish.empty()) << english;
        EXPECT_TRUE(validUtf8(turkish)) << english;
        // Checks both directions at once: an unlisted row must differ from its English, and a
        // listed row must equal it. Translating a row that is listed therefore also means taking
        // it off the list.
        EXPECT_EQ(turkish == english, kSameInBoth.contains(english)) << english << " -> " << turkish;
    }
    // Keeps the list from going stale: an entry whose key was renamed or removed from the
    // catalogue fails here.
    for (const std::string_view same : kSameInBoth) {
        const auto isKey = [same](const TranslationRow& row) { return englishOf(row) == same; };
        EXPECT_TRUE(std::ranges::any_of(translationCatalogue(), isKey)) << same << " is listed but is no key";
    }
}

TEST(TurkishTexts, KeepTheKeysFieldsLineBreaksSpacesAndSymbols)
{
    static constexpr std::string_view kKeptSymbols[] = {"\n", "·", "…", "—", "●", "■", "→", "↻"};
    for (const TranslationRow& row : translationCatalogue()) {
        const std::string_view english = englishOf(row);
        // A missing Turkish text is treated as empty, so this test still reports on the row
        // instead of reading through a null pointer.
        const std::string_view turkish(row.turkish ? row.turkish : "");
        SCOPED_TRACE(::testing::Message() << english << " -> " << turkish);
        const std::vector<std::string> fields = fieldsOf(english);
        // The order counts as well as the content, because "{}" fields take their arguments by
        // position. Turkish that swaps a "{}" and a "{:.1f}" would give each the other's value.
        EXPECT_EQ(fieldsOf(turkish), fields);
        for (const std::string_view symbol : kKeptSymbols)
            EXPECT_EQ(countOf(turkish, symbol), countOf(english, symbol)) << "'" << symbol << "'";
        EXPECT_EQ(leadingSpaces(turkish), leadingSpaces(english));
        EXPECT_EQ(trailingSpaces(turkish), trailingSpaces(english));
        if (english.find("…") != std::string_view::npos) {
            // Where the English has the single character "…", three full stops in the Turkish
            // would pass the symbol count only if "…" were there too, so they are refused
            // separately.
            EXPECT_EQ(turkish.find("..."), std::string_view::npos);
        }

        // Filled with one sample argument a field, as the program fills it: the text must format.
        fmt::dynamic_format_arg_store<fmt::format_context> arguments;
        // The arguments follow the English fields, so a Turkish field beyond them has nothing to
        // take and vformat throws.
        for (const std::string& field : fields) {
            // The letters f, g and e mark floating-point formats, which fmt refuses for an
            // integer. "{:.1f}" is given 12.5, while "{}" and "{:02}" are given 7.
            if (field.find_first_of("fge") != std::string::npos) {
                arguments.push_back(12.5);
            } else {
                arguments.push_back(7);
            }
        }
        EXPECT_NO_THROW((void)fmt::vformat(fmt::string_view(turkish.data(), turkish.size()), arguments));
    }
}

TEST(TurkishTexts, KeysWithASlipReadCorrectlyInTurkish)
{
    int found = 0;
    for (const TranslationRow& row : translationCatalogue()) {
        if (!kKeysWithASlip.contains(englishOf(row)))
            continue;
        ++found;
        const std::string_view turkish(row.turkish ? row.turkish : "");
        EXPECT_EQ(turkish.find("  "), std::string_view::npos) << turkish;
        EXPECT_EQ(turkish.find("&&"), std::string_view::npos) << turkish;
    }
    // At least, not exactly, the size of the list, because the same English may stand in more than
    // one row and each such row is counted.
    EXPECT_GE(found, static_cast<int>(kKeysWithASlip.size()));
}

TEST(TurkishTexts, TrGivesEachRowsTurkishUnderATurkishLocaleAndEnglishOtherwise)
{
    testing::CommaLocale turkishLocale("tr_TR");
    if (!turkishLocale.active())
        GTEST_SKIP() << "no tr_TR.UTF-8 locale could be made";
    testing::ScopedEnvironment environment;
    // With these two removed and LANG set to English, Turkish can come neither from them nor from
    // LANG, but only from LIRVO_LANG below.
    environment.set("LC_ALL", std::nullopt);
    environment.set("LC_MESSAGES", std::nullopt);
    environment.set("LANG", "en_US.UTF-8");

    environment.set("LIRVO_LANG", "tr");
    // The argument says English and the variable says Turkish; the assertion that follows holds
    // only if the variable wins.
    setLanguage(decideLanguage("en"));
    ASSERT_EQ(language(), Language::turkish);
    std::map<std::string_view, const char*> firstTurkish;
    for (const TranslationRow& row : translationCatalogue()) {
        // emplace leaves an existing entry alone, so for an English text that occurs in several
        // rows the first row's Turkish is the one expected from all of them.
        const char* expected = firstTurkish.emplace(englishOf(row), row.turkish).first->second;
        EXPECT_STREQ(tr(row.english), expected) << row.english;
        // Asks the string_view overload for the same text, so both ways of calling tr are held to
        // the same answer.
        EXPECT_EQ(tr(englishOf(row)), expected) << row.english;
    }

    // The reverse of the case above: the argument is now Turkish. "en" must win over it, and the
    // unknown code "xx" must also end in English.
    for (const char* chosen : {"en", "xx"}) {
        environment.set("LIRVO_LANG", chosen);
        setLanguage(decideLanguage("tr"));
        EXPECT_EQ(language(), Language::english) << chosen;
        for (const TranslationRow& row : translationCatalogue())
            EXPECT_EQ(tr(row.english), row.english) << chosen;
    }
    // The chosen language outlives this test, so it is put back for tests that run later in the
    // same process.
    setLanguage(Language::english);
}

// The words of a Turkish text as the spelling judge should see them: no fields, names, formats, key caps,
// identifiers (anything with a digit, "_" or "$"), single letters or symbols.
void addWordsOf(std::string text, std::set<std::string>& words)
{
    // A space takes the place of each field so that the words on either side do not run together.
    // The replacement holds no brace, so searching again from the start comes to an end.
    for (const std::string& field : fieldsOf(text))
        for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field))
            text.replace(at, field.size(), " ");
    for (const std::string_view phrase : kNamePhrases)
        for (std::size_t at = text.find(phrase); at != std::string::npos; at = text.find(phrase))
            text.replace(at, phrase.size(), " ");
    std::string word;
    // Ends the current word: stores it if it is worth judging, and empties it in either case. The
    // stored word keeps its capitals; only the lookup in kNames uses lower case.
    const auto flush = [&]() {
        const bool identifier = word.find_first_of("0123456789_$") != std::string::npos;
        std::size_t at = 0;
        // True when decoding one code point uses up the whole word, so a two-byte letter such as
        // "ş" also counts as single. The test for empty comes first because nextCodePoint reads a
        // byte at once.
        const bool singleLetter = !word.empty() && nextCodePoint(word, at) >= 0 && at == word.size();
        if (!word.empty() && !identifier && !singleLetter && !kNames.contains(asciiLower(word)))
            words.insert(word);
        word.clear();
    };
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const long c = nextCodePoint(text, at);
        if (c < 0)
            break;
        // Digits, "_" and "$" count as part of a word here so that flush sees an identifier whole
        // and drops it, instead of judging its letters alone. U+00C0 to U+024F covers the accented
        // Latin letters, "ı", "ğ" and "ş" among them, less the signs × and ÷. An apostrophe or
        // hyphen ends the word.
        const bool partOfWord = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                             || c == '$' || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
        if (partOfWord)
            word.append(text, start, at - start);
        else
            flush();
    }
    // The last word has no separator after it and would otherwise be lost.
    flush();
}

// LIRVO_SOURCE_DIR is fixed when the test is built, so the source tree must still be at that place
// when it runs.
std::filesystem::path sourceFile(const char* relative) { return std::filesystem::path(LIRVO_SOURCE_DIR) / relative; }

// The project's own word list: a word and, after white space, why it is right.
std::map<std::string, std::string> projectWords()
{
    // Keys must be in Turkish lower case, since the spelling test puts a rejected word through
    // turkishLower before looking it up. If the file cannot be opened the map is empty, which that
    // test asserts against.
    std::map<std::string, std::string> words;
    std::ifstream in(sourceFile("base/tests/TurkishWords.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t gap = line.find_first_of(" \t");
        // A line with a word alone gets an empty reason, which the spelling test reports. If a
        // word is listed twice, the later line replaces the earlier one.
        words[line.substr(0, gap)] = gap == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", gap));
    }
    return words;
}

std::vector<std::string> rejectedByHunspell(const std::set<std::string>& words)
{
    std::string input;
    for (const std::string& word : words)
        input += word + "\n";
    // With -l hunspell prints only the words it does not accept, one to a line, so each word is
    // also sent on a line of its own.
    const testing::ProcessResult checked = testing::runProcess({"hunspell", "-d", "tr_TR", "-l"}, input);
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    std::vector<std::string> rejected = testing::splitLines(checked.out);
    // Blank lines are not words; without them, output with nothing rejected compares as an empty
    // list.
    std::erase(rejected, "");
    return rejected;
}

TEST(TurkishTexts, EveryWordIsSpelledAsTheTurkishDictionarySpellsIt)
{
    if (!testing::programAvailable("hunspell") || !std::filesystem::exists("/usr/share/hunspell/tr_TR.dic"))
        GTEST_SKIP() << "hunspell or its Turkish dictionary is not installed";
    // The judge itself: a misspelt word fails, a right one passes.
    EXPECT_EQ(rejectedByHunspell({"Kaydet", "Kaydett", "dışa", "dişa"}),
              (std::vector<std::string> {"Kaydett", "dişa"}));

    std::set<std::string> words;
    for (const TranslationRow& row : translationCatalogue())
        addWordsOf(row.turkish ? row.turkish : "", words);
    const std::map<std::string, std::string> listed = projectWords();
    // Stops here if the word list could not be read, instead of reporting each word that depends
    // on it.
    ASSERT_FALSE(listed.empty());
    std::set<std::string> listedUsed;
    for (const std::string& word : rejectedByHunspell(words)) {
        // The dictionary judged the word with its capitals; the project's list holds one
        // lower-case form that serves for all of them.
        const std::string lower = turkishLower(word);
        if (listed.contains(lower)) {
            listedUsed.insert(lower);
        } else {
            ADD_FAILURE() << "not in the Turkish dictionary: " << word;
        }
    }
    // Each listed word is one the dictionary lacks and a text uses, and says why it is right.
    for (const auto& [word, reason] : listed) {
        // A listed word fails once no text uses it or the dictionary accepts it, so the entry has
        // to be removed then.
        EXPECT_TRUE(listedUsed.contains(word)) << word << " is listed but no rejected word of a text";
        EXPECT_FALSE(reason.empty()) << word << " has no reason";
    }
}

struct GlossaryEntry {
    std::string english;
    std::string turkish;
};

std::vector<GlossaryEntry> glossary()
{
    // The glossary lives in comment lines of the catalogue's own source, between two marker lines
    // that must match exactly. A line "// clip → klip" becomes the pair "clip" and "klip".
    std::ifstream in(sourceFile("base/TranslationCatalogue.cpp"));
    std::vector<GlossaryEntry> entries;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "// glossary-begin") {
            inside = true;
        } else if (line == "// glossary-end") {
            break;
        } else if (inside) {
            const std::size_t arrow = line.find("→");
            // Lines between the markers that are not comments or have no arrow are passed over, so
            // the block may also hold headings and remarks.
            if (line.rfind("//", 0) != 0 || arrow == std::string::npos)
                continue;
            const auto trimmed = [](std::string text) {
                // Removes the comment slashes along with the leading spaces. If nothing else is
                // left, find_first_not_of gives npos and the whole text is erased, so a blank side
                // becomes an empty string.
                text.erase(0, text.find_first_not_of(" /"));
                text.erase(text.find_last_not_of(' ') + 1);
                return text;
            };
            // The arrow takes several bytes in UTF-8, so the Turkish side starts after its full
            // length, not one char on.
            const std::size_t after = arrow + std::string_view("→").size();
            entries.push_back({trimmed(line.substr(0, arrow)), trimmed(line.substr(after))});
        }
    }
    return entries;
}

// Whether `term` occurs in the key as a whole word, in either case, also as a plural (-s, -es); a
// hyphenated term also in its closed-up spelling ("voiceover").
bool keyUsesTerm(std::string_view key, const std::string& term)
{
    // Only the key is put in lower case; the term is compared as it stands, so glossary terms have
    // to be written in lower case.
    const std::string text = asciiLower(key);
    std::vector<std::string> spellings {term};
    if (term.find('-') != std::string::npos) {
        std::string closed = term;
        std::erase(closed, '-');
        spellings.push_back(closed);
    }
    // The hyphen counts as part of a word, so "clip" is not found inside "sub-clip", and
    // "voice-over" is matched as one word.
    const auto wordChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
    for (const std::string& spelling : spellings)
        for (std::size_t at = text.find(spelling); at != std::string::npos; at = text.find(spelling, at + 1)) {
            // The term must start a word: in "Subclip" the letter before "clip" is a "b", so the
            // search moves on to the next occurrence.
            if (at > 0 && wordChar(text[at - 1]))
                continue;
            std::size_t end = at + spelling.size();
            for (const std::string_view plural : {"es", "s"}) {
                const std::size_t past = end + plural.size();
                // The comparison succeeds only if the whole plural is present, so text[past] is
                // never read beyond the end. In "audio buses" the term "bus" is followed by "es"
                // and then the end of the text, which counts as a plural.
                if (text.compare(end, plural.size(), plural) == 0 && (past == text.size() || !wordChar(text[past]))) {
                    end = past;
                    break;
                }
            }
            // Without a plural the term itself must end the word. "Clipboard" fails here because
            // "b" follows "clip".
            if (end == text.size() || !wordChar(text[end]))
                return true;
        }
    return false;
}

// Whether every word of the glossary's Turkish begins a word of the text, allowing for suffixes: a word
// is matched by its stem, the word less its last two letters (at least three kept), so that "klip"
// matches "klibi" and "kare" matches "karesi".
bool textUsesTurkishTerm(std::string_view text, const std::string& term)
{
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, so the loop needs no separate step for it.
    const std::string lower = turkishLower(text) + " ";
    for (std::size_t at = 0; at < lower.size();) {
        const std::size_t start = at;
        const long c = nextCodePoint(lower, at);
        if (c < 0)
            break;
        // Everything from U+00C0 up is taken as a letter, symbols included. An ellipsis after a
        // word therefore stays attached to it, which makes no difference because only the start of
        // a word is compared.
        if ((c >= 'a' && c <= 'z') || c >= 0xC0)
            word.append(lower, start, at - start);
        else if (!word.empty())
            words.push_back(std::exchange(word, {}));
    }
    std::istringstream termWords(turkishLower(term));
    for (std::string part; termWords >> part;) {
        // Turkish letters may take two bytes, so the stem is measured in letters and cut at a
        // letter's offset, never inside one.
        std::vector<std::size_t> letters; // byte offsets of the letters of the part
        for (std::size_t at = 0; at < part.size(); nextCodePoint(part, at))
            letters.push_back(at);
        // Up to three letters are kept whole, so "iz" stays "iz". "klip" keeps max(3, 2) = 3,
        // giving "kli"; "çizelgesi" has nine letters and keeps seven, giving "çizelge", which also
        // begins "çizelgesinde".
        const std::size_t keep = letters.size() <= 3 ? letters.size() : std::max<std::size_t>(3, letters.size() - 2);
        const std::string stem = part.substr(0, keep < letters.size() ? letters[keep] : part.size());
        // Each word of the term is looked for on its own, so the words may stand in any order and
        // apart from each other. A term without words would always match, which is why the
        // glossary test refuses empty Turkish.
        if (std::ranges::none_of(words, [&stem](const std::string& w) { return w.rfind(stem, 0) == 0; }))
            return false;
    }
    return true;
}

TEST(TurkishTexts, EachGlossaryTermReadsTheSameInEveryRow)
{
    const std::vector<GlossaryEntry> entries = glossary();
    // Guards against a glossary that was not found or was cut short, with which the checks below
    // would pass while testing little or nothing.
    ASSERT_GE(entries.size(), 50u);
    std::set<std::string> seen;
    for (const GlossaryEntry& entry : entries) {
        // insert reports false for an English term already seen, so a second line for the same
        // term fails even if its Turkish is the same.
        EXPECT_TRUE(seen.insert(entry.english).second) << entry.english << " has two Turkish terms";
        EXPECT_FALSE(entry.turkish.empty()) << entry.english;
    }

    // Rows where an English word is used in another sense than the interface term.
    struct OtherSense {
        // `sense` is there for the reader; only `term` and `keys` are used by the lookup below.
        std::string_view term, sense;
        std::vector<std::string_view> keys;
    };
    // Keys are compared whole, so a new text that uses a term in its other sense has to be added
    // here. The exemption covers that one term: "Track Mask" is skipped for "track" but still
    // checked for a term such as "mask".
    const OtherSense otherSenses[] = {
        {"track", "following a mask through frames (izle)",
         {"Track", "Track Mask", "Track Method", "Track Selected Mask Backward", "Track Selected Mask Forward",
          "Not enough detail inside the mask to track"}},
        {"sequence", "a numbered series of still images (dizi)",
         {"Import Image Sequence", "Import Image Sequence...",
          "Import Image Sequence (select one image of the sequence)", "Could not read image sequence: {}",
          "PNG sequence (.png)"}},
        {"clip", "clipping of an audio signal (kırpma)", {"Hard Clip"}},
        {"delete", "the Delete key, named as printed on it",
         {"Clear (Delete)", "Click a row and press the new key; Delete removes a shortcut",
          "{} shortcuts changed · click a row and press a key; Delete removes a shortcut"}},
    };
    const auto otherSense = [&otherSenses](std::string_view term, std::string_view key) {
        return std::ranges::any_of(otherSenses, [&](const OtherSense& o) {
            return o.term == term && std::ranges::find(o.keys, key) != o.keys.end();
        });
    };

    int checked = 0;
    for (const TranslationRow& row : translationCatalogue()) {
        const std::string_view english = englishOf(row);
        for (const GlossaryEntry& entry : entries) {
            if (!keyUsesTerm(english, entry.english) || otherSense(entry.english, english))
                continue;
            ++checked;
            EXPECT_TRUE(textUsesTurkishTerm(row.turkish ? row.turkish : "", entry.turkish))
                << entry.english << " → " << entry.turkish << ": " << english << " -> " << row.turkish;
        }
    }
    // Fails if no term was found in any row, since the loops above would then have compared
    // nothing.
    EXPECT_GT(checked, 0);
}

TEST(TurkishTexts, GlossaryMatchingFollowsWordsAndSuffixes)
{
    struct Case {
        std::string_view key;
        const char* term;
        bool used;
    };
    // Covers each side of the word boundary, both plurals and the closed-up spelling: "Subclip"
    // fails on the left, "Clipboard" on the right, and "Voiceover" matches only once the hyphen is
    // dropped.
    const Case keys[] = {
        {"Merge Clips", "clip", true},      {"Subclip", "clip", false},    {"Clip > Speed", "clip", true},
        {"Record Voiceover", "voice-over", true}, {"Audio Buses", "bus", true}, {"Clipboard", "clip", false},
    };
    for (const Case& c : keys)
        EXPECT_EQ(keyUsesTerm(c.key, c.term), c.used) << c.key;

    struct TurkishCase {
        std::string_view text;
        const char* term;
        bool used;
    };
    // The matches rest on stems: "renk" becomes "ren", which begins "rengi". "Oynatma kafası" has
    // a word for "oynatma" but none that begins with "imle", so half a term is not enough.
    const TurkishCase texts[] = {
        {"Bir klibi kopyalayın", "klip", true},
        {"Rengi Referansa Eşle", "renk", true},
        {"Oynatma İmlecine Git", "oynatma imleci", true},
        {"Zaman Çizelgesinde Aç", "zaman çizelgesi", true},
        {"İçe Aktar", "içe aktar", true},
        {"Parçayı Sil", "iz", false},
        {"Oynatma kafası", "oynatma imleci", false},
    };
    for (const TurkishCase& c : texts)
        EXPECT_EQ(textUsesTurkishTerm(c.text, c.term), c.used) << c.text;
}

} // namespace
} // namespace lirvo
