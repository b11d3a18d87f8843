/*
 * Compares the typeface's glyph indices, advances and kerning with what the hb-shape program
 * reports for the same text. The sentences go to a scratch file one per line, the program shapes
 * them once per font, and each line of its JSON output is matched by position with the sentence
 * that caused it. The comparison walks characters and glyphs in step, which works only while one
 * character gives exactly one glyph. It needs hb-shape and the three listed font files on the
 * machine.
 */
#include "pelorin/graphics/Typeface.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>

using namespace pelorin;

namespace {

// 500 sentences of common words, capitals and punctuation, the same on every run.
std::vector<std::string> sentences()
{
    static const char* words[] = {"Avatar", "Wave", "To", "You", "We", "Typography", "LT", "Play", "yesterday", "AVATAR",
                                  "kerning", "office", "Tea", "Vow", "Yes", "water", "Fly", "river", "quick", "brown",
                                  "fox", "jumps", "over", "lazy", "dog", "P.", "F,", "Ty", "Ya", "\"Quoted\"", "T-rex",
                                  "(paren)", "y'all", "Wo", "Va", "Av", "it's", "LV", "TA", "AT"};
    // The standard fixes the numbers mt19937 yields for a seed, and plain remainders are used in
    // place of library distributions, whose results may vary between implementations.
    std::mt19937 random(55);
    std::vector<std::string> out;
    for (int s = 0; s < 500; ++s) {
        std::string line;
        const int count = 3 + int(random() % 8);
        for (int w = 0; w < count; ++w) {
            if (w > 0)
                line += ' ';
            line += words[random() % std::size(words)];
        }
        line += ". ";
        out.push_back(line);
    }
    return out;
}

// The "g" and "ax" values of one line of hb-shape's JSON output.
std::vector<std::pair<int, int>> glyphsAndAdvances(const std::string& json)
{
    std::vector<std::pair<int, int>> out;
    // Moves the caller's position past the key it finds, so successive calls walk forward through
    // the line. When the key is missing it returns -1 and leaves the position at npos, from where
    // later searches fail too.
    const auto number = [&](std::size_t& at, const char* key) {
        at = json.find(key, at);
        if (at == std::string::npos)
            return -1;
        at += std::strlen(key);
        int v = 0;
        std::from_chars(json.data() + at, json.data() + json.size(), v);
        return v;
    };
    // Each glyph's index comes before its advance: {"g":5,"ax":100} yields the pair (5, 100), and
    // the next search starts after "ax". An empty glyph list gives an empty result.
    for (std::size_t at = 0;;) {
        const int g = number(at, "\"g\":");
        if (g < 0)
            break;
        out.emplace_back(g, number(at, "\"ax\":"));
    }
    return out;
}

} // namespace

// The shaper with ligatures and contextual forms off applies only kerning: its advance of each glyph is the
// glyph's own advance plus the kerning with the next one, in font units.
TEST(KerningAgainstShaper, AdvancePlusKerningIsTheShapersAdvance)
{
    const auto lines = sentences();
    lirvo::testing::ScratchFolder folder;
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    const auto textFile = folder.write("sentences.txt", text);
    for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
                             "/usr/share/fonts/opentype/freefont/FreeSerif.otf"}) {
        const auto tf = Typeface::loadFromFile(path, 0);
        ASSERT_NE(tf, nullptr) << path;
        const auto& font = tf->getFont();
        const auto shaped = lirvo::testing::runProcess({"hb-shape", "--features=-liga,-clig,-calt,-dlig", "--output-format=json",
                                                        "--no-glyph-names", path, "--text-file=" + textFile.getPath()});
        ASSERT_EQ(shaped.exitCode, 0) << shaped.err;
        const auto results = lirvo::testing::splitLines(shaped.out);
        ASSERT_EQ(results.size(), lines.size()) << path;
        int mismatches = 0, kerned = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto expected = glyphsAndAdvances(results[i]);
            // Guards the indexing below: a ligature or a split character would shift all the later
            // glyphs against their characters.
            ASSERT_EQ(expected.size(), lines[i].size()) << path << ": " << lines[i];
            for (std::size_t k = 0; k < expected.size(); ++k) {
                const std::uint32_t g = font.getGlyphIndex(std::uint8_t(lines[i][k]));
                // Glyph 0 stands for "no next glyph", so the last character of a line gets no
                // kerning.
                const std::uint32_t next = k + 1 < expected.size() ? font.getGlyphIndex(std::uint8_t(lines[i][k + 1])) : 0;
                const int kerning = next != 0 ? font.getKerning(g, next) : 0;
                kerned += kerning != 0;
                if (int(g) != expected[k].first || font.getAdvanceWidth(g) + kerning != expected[k].second) {
                    // Reports only the first five mismatches of a font in detail, but counts them
                    // all for the check below.
                    if (++mismatches <= 5)
                        ADD_FAILURE() << path << ": '" << lines[i] << "' glyph " << k << ": ours " << g << " "
                                      << font.getAdvanceWidth(g) + kerning << ", shaper " << expected[k].first << " "
                                      << expected[k].second;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << path;
        EXPECT_GT(kerned, 500) << path; // the sentences do exercise kerning
    }
}
