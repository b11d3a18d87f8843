// Undo names in the interface language: the names filled from a format find their format again, and every
// name the program records is a catalogue text or fills one of the formats.
#include "base/UndoNames.h"

#include "base/TranslationCatalogue.h"
#include "base/Translations.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/records/DisplayNames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo {
namespace {

class UndoNames : public ::testing::Test {
protected:
    void SetUp() override { setLanguage(Language::turkish); }
    void TearDown() override { setLanguage(Language::english); }
};

TEST_F(UndoNames, FilledNamesReadInTurkishAndOthersStayAsTheyAre)
{
    struct Case {
        std::string name;
        std::string turkish;
    };
    const Case cases[] = {
        {"Ripple Delete", tr("Ripple Delete")},
        {nudgeUndoName(1), "1 Kare Sağa İt"},
        {nudgeUndoName(-1), "1 Kare Sola İt"},
        {nudgeUndoName(5), "5 Kare Sağa İt"},
        {nudgeUndoName(-12), "12 Kare Sola İt"},
        {undoName(undo_format::normalizeLoudness, -16.0), "-16 LUFS Düzeyine Normalleştir"},
        {undoName(undo_format::normalizeLoudness, -23.0), "-23 LUFS Düzeyine Normalleştir"},
        {undoName(undo_format::addEffect, "Time Remapping"), tr("Time Remapping") + std::string(" Ekle")},
        {undoName(undo_format::addEffect, "Gaussian Blur"), "Gauss Bulanıklığı Ekle"},
        // The longer format wins over the "Change {}" that also fits.
        {undoName(undo_format::changeTransition, "Wipe"), "Geçişi Değiştir: " + tr(std::string_view("Wipe"))},
        {undoName(undo_format::changeParameter, "Opacity"), "Değiştir: Opaklık"},
        {undoName(undo_format::audioType, "Music"), "Ses Türü: Müzik"},
        {undoName(undo_format::cameraAngle, 3), "Çoklu Kamera Açısı 3"},
        // A field that is itself a filled name is translated as one.
        {undoName(undo_format::colourControl, undoName(undo_format::colourLook, "Warm")),
         "Tintara: Görünüş: " + tr(std::string_view("Warm"))},
        {undoName(undo_format::colourControl, "Reset Wheels"), "Tintara: Çarkları Sıfırla"},
        {"Fade In && Out", "Belirme ve Solma"},
        {"Pop In", "Zıplayarak Giriş"},
        // A field the catalogue lacks keeps its English; text that fills no format stays as it is.
        {"Change Wobble", "Değiştir: Wobble"},
        {"Add ", "Add "},
        {"Nudge Left  Frames", "Nudge Left  Frames"},
        {"Wobble", "Wobble"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trUndoName(c.name), c.turkish) << c.name;

    setLanguage(Language::english);
    for (const Case& c : cases)
        EXPECT_EQ(trUndoName(c.name), c.name);
}

TEST(UndoNameBuilding, FillsTheEnglishAndNeverThrows)
{
    EXPECT_EQ(nudgeUndoName(1), "Nudge Right 1 Frame");
    EXPECT_EQ(nudgeUndoName(-1), "Nudge Left 1 Frame");
    EXPECT_EQ(nudgeUndoName(-4), "Nudge Left 4 Frames");
    EXPECT_EQ(nudgeUndoName(5), "Nudge Right 5 Frames");
    EXPECT_EQ(undoName(undo_format::normalizeLoudness, -16.2), "Normalize to -16 LUFS");
    EXPECT_EQ(undoName(undo_format::normalizeLoudness, 1), "Normalize to {:.0f} LUFS"); // an integer does not fit
}

std::set<std::string_view> catalogueKeys()
{
    std::set<std::string_view> keys;
    for (const TranslationRow& row : translationCatalogue())
        keys.emplace(row.english, row.englishLength);
    return keys;
}

// The names the editor fills from its enumerations: each field is a catalogue text, so the whole name
// reads in Turkish.
TEST(UndoNameFields, EveryFormatAndEveryFieldTheEditorFillsInIsInTheCatalogue)
{
    const std::set<std::string_view> keys = catalogueKeys();
    for (const char* format : undoNameFormats())
        EXPECT_TRUE(keys.contains(format)) << format;
    for (const std::string_view name : {"Nudge Left 1 Frame", "Nudge Right 1 Frame"})
        EXPECT_TRUE(keys.contains(name)) << name;

    std::vector<std::string_view> fields;
    for (const EffectInfo& info : effectCatalogue()) {
        fields.push_back(info.name);
        for (const ParamInfo& param : info.params)
            fields.push_back(param.name);
    }
    for (const TransitionType type : allTransitionTypes())
        fields.push_back(transitionName(type));
    for (int role = 1; role <= 4; ++role)
        fields.push_back(audioRoleName(static_cast<AudioRole>(role)));
    for (int preset = 0; preset <= 4; ++preset)
        fields.push_back(graphicPresetName(static_cast<GraphicPreset>(preset)));
    for (const std::string_view field : fields)
        EXPECT_TRUE(keys.contains(field)) << "\"" << field << "\" is not in the catalogue";
}

// The text of the string literals at the start of `source` (adjacent literals joined); false when
// there is none.
bool readLiteral(std::string_view source, std::string& text)
{
    std::size_t at = 0;
    while (at < source.size() && std::isspace(static_cast<unsigned char>(source[at])))
        ++at;
    if (at >= source.size() || source[at] != '"')
        return false;
    ++at;
    for (; at < source.size() && source[at] != '"'; ++at) {
        if (source[at] == '\\' && at + 1 < source.size())
            ++at;
        text += source[at];
    }
    return at < source.size();
}

// The argument of a call, from just after its opening parenthesis to the comma or parenthesis that ends
// it at the call's own depth.
std::string_view argumentAt(std::string_view source, std::size_t from, int index)
{
    int depth = 0;
    bool quoted = false;
    std::size_t start = from;
    for (std::size_t at = from; at < source.size(); ++at) {
        const char c = source[at];
        if (quoted) {
            if (c == '\\')
                ++at;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '(' || c == '[' || c == '{')
            ++depth;
        else if ((c == ')' || c == ']' || c == '}') && depth > 0)
            --depth;
        else if ((c == ',' || c == ')') && depth == 0) {
            if (index == 0)
                return source.substr(start, at - start);
            if (c == ')')
                return {};
            --index;
            start = at + 1;
        }
    }
    return {};
}

// Every literal the program gives as an undo name: to the editor's undoable calls and to the panels'
// helpers that pass a name on to them. A literal of a conditional counts on each side; literals inside a
// nested call (a format and its fields) are the formats, which are keys too.
TEST(UndoNameSources, EveryLiteralUndoNameIsInTheCatalogue)
{
    const std::set<std::string_view> keys = catalogueKeys();
    struct Callee {
        const char* name;
        int argument;
    };
    const Callee callees[] = {
        {"perform", 0},      {"beginLiveEdit", 0}, {"commitMaskPath", 0}, {"placeGenerated", 1},
        {"toggle", 1},       {"colour", 0},        {"apply", 0},          {"matchLoudness", 0},
        {"undoName", 0},     {"ColourPickerSession", 1}, {"setParams", 2},      {"setParam", 3},
    };
    const std::filesystem::path root = LIRVO_SOURCE_DIR;
    int literals = 0;
    for (const char* folder : {"editor", "mcp", "ai", "ui", "app"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file() || entry.path().extension() != ".cpp" || path.find("/tests/") != std::string::npos
                || path.find("/bench/") != std::string::npos)
                continue;
            std::ifstream in(entry.path());
            const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (const Callee& callee : callees) {
                const std::regex call(std::string(R"(\b)") + callee.name + R"(\()");
                for (auto match = std::sregex_iterator(source.begin(), source.end(), call); match != std::sregex_iterator();
                     ++match) {
                    const auto from = static_cast<std::size_t>(match->position() + match->length());
                    const std::string_view argument = argumentAt(source, from, callee.argument);
                    // Each literal of the argument that is not inside a nested call.
                    int depth = 0;
                    for (std::size_t at = 0; at < argument.size(); ++at) {
                        const char c = argument[at];
                        if (c == '(')
                            ++depth;
                        else if (c == ')')
                            --depth;
                        else if (c == '"') {
                            std::string text;
                            if (!readLiteral(argument.substr(at), text))
                                break;
                            if (depth == 0 || callee.name == std::string_view("undoName")) {
                                EXPECT_TRUE(keys.contains(text))
                                    << path << ": undo name \"" << text << "\" is not in the catalogue";
                                ++literals;
                            }
                            at = argument.find('"', at + 1 + 0);
                            while (at != std::string_view::npos && argument[at - 1] == '\\')
                                at = argument.find('"', at + 1);
                            if (at == std::string_view::npos)
                                break;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(literals, 100);
}

} // namespace
} // namespace lirvo
