/*
 * Checks the effects tree through the rows that buildRows() returns, through painted pictures and
 * through simulated mouse input. The search text and the set of closed groups decide the rows, so
 * most tests set one or both and then compare labels, depths or counts. Mouse tests turn a row
 * index into a position with a 34 px header and 22 px rows, which holds only while the tree is not
 * scrolled. The interface language is shared state outside the panel, so tests that change it
 * return it to English. Larger checks lean on a golden picture and on a separate Python model.
 */
#include "base/Translations.h"
#include "pelorin/core/Json.h"
#include "pelorin/gui/DragAndDrop.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "pelorin/widgets/tests/RecordingContext.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/records/DisplayNames.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/PythonJudge.h"
#include "ui/project/EffectsPanel.h"
#include "ui/project/tests/PanelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace lirvo::test {
namespace {

using EffectsTest = SidePanelTest<EffectsPanel>;

// Takes a whole vector, so callers can pass a pair of iterators in braces to compare just a slice
// of the rows.
std::vector<std::string> labels(const std::vector<BrowserRow>& rows)
{
    std::vector<std::string> out;
    for (const BrowserRow& row : rows)
        out.push_back(row.label);
    return out;
}

TEST_F(EffectsTest, TheTreeStartsWithTheAudioCategoriesClosed)
{
    const auto rows = panel->buildRows();
    // The closed audio categories hide 12 entries: 63 rows here against 75 with everything open.
    EXPECT_EQ(rows.size(), 63u);
    // Stops the test before the slice below could run past the end of a shorter list.
    ASSERT_GE(rows.size(), 12u);
    EXPECT_EQ(labels({rows.begin(), rows.begin() + 12}),
              (std::vector<std::string> {"Audio Effects", "Amplitude", "Delay and Echo", "Distortion", "Filter and EQ",
                                         "Modulation", "Noise Reduction", "Reverb", "Audio Transitions", "Crossfade",
                                         "Constant Power", "Constant Gain"}));
    EXPECT_EQ(rows[1].key, "ae/Amplitude");
    EXPECT_EQ(rows[10].kind, "transition");
    EXPECT_EQ(rows.back().label, "Iris Round");

    panel->collapsedGroups.clear();
    const auto open = panel->buildRows();
    EXPECT_EQ(open.size(), 75u);
    EXPECT_EQ(labels({open.begin() + 1, open.begin() + 7}),
              (std::vector<std::string> {"Amplitude", "Gain", "Dynamics (Compressor)", "Hard Limiter", "Noise Gate",
                                         "Delay and Echo"}));
    // Headings have depth 0, categories 1 and entries 2, so depth 2 and being a group must exclude
    // each other in every row.
    for (const BrowserRow& row : open)
        EXPECT_EQ(row.depth == 2, !row.isGroup) << row.label;
}

TEST_F(EffectsTest, SearchesShowTheMatchesWithTheirGroups)
{
    struct Case {
        const char* search;
        std::vector<std::string> rows;
    };
    // Case does not matter, and only the names of entries are matched: "cross" leaves out the
    // audio group "Crossfade", since neither "Constant Power" nor "Constant Gain" contains it.
    const Case cases[] = {
        {"blur", {"Video Effects", "Blur & Sharpen", "Gaussian Blur"}},
        {"BLUR", {"Video Effects", "Blur & Sharpen", "Gaussian Blur"}},
        {"cross", {"Video Transitions", "Dissolve", "Cross Dissolve", "Zoom & Iris", "Cross Zoom"}},
        {"zzz", {}},
        {"reverb", {"Audio Effects", "Reverb", "Reverb"}}, // a closed category shows open
    };
    for (const Case& c : cases) {
        panel->searchField.setText(c.search);
        EXPECT_EQ(labels(panel->buildRows()), c.rows) << c.search;
    }
    // A blank is a search of its own: every entry shown has one, and every group above it stays.
    panel->searchField.setText(" ");
    const auto rows = panel->buildRows();
    ASSERT_FALSE(rows.empty());
    // Guards against a list that passes the loop's checks but has lost an entry known to contain a
    // blank.
    bool sawBrightness = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].isGroup) {
            EXPECT_NE(rows[i].label.find(' '), std::string::npos) << rows[i].label;
            sawBrightness = sawBrightness || rows[i].label == "Brightness & Contrast";
        } else {
            // A group can never be the last row, because a group is shown only with something
            // beneath it. The assertion also keeps the next line inside the vector.
            ASSERT_LT(i + 1, rows.size()) << rows[i].label;
            EXPECT_GT(rows[i + 1].depth, rows[i].depth) << rows[i].label;
        }
    }
    EXPECT_TRUE(sawBrightness);
}

// In Turkish the entries read translated and a search finds them by either name; the rows keep the
// catalogue's names, which a drop applies.
TEST_F(EffectsTest, EntriesReadAndAreFoundInTheInterfaceLanguage)
{
    setLanguage(Language::turkish);
    // Paints the panel under the given search and returns the distinct texts it drew. This sees
    // the translated names, which the rows themselves do not carry. Being a set, it counts a text
    // as 0 or 1 however often it was drawn.
    const auto shown = [this](const char* search) {
        panel->searchField.setText(search);
        panel->setSize(400, 300);
        pelorin::Image picture(pelorin::Image::ARGB, 400, 300);
        pelorin::testing::RecordingContext context(picture);
        pelorin::Graphics g(context);
        panel->paint(g);
        std::set<std::string> texts;
        for (const auto& entry : context.log)
            if (entry.kind == "text")
                texts.insert(entry.text);
        return texts;
    };
    for (const char* search : {"gauss", "bulan"}) {
        const std::set<std::string> texts = shown(search);
        EXPECT_EQ(texts.count("Gauss Bulanıklığı"), 1u) << search;
        EXPECT_EQ(texts.count("Gaussian Blur"), 0u) << search;
        // The last row is the matching entry, below its heading and category, and still has its
        // English name although the paint showed the Turkish one.
        const auto rows = panel->buildRows();
        ASSERT_FALSE(rows.empty()) << search;
        EXPECT_EQ(rows.back().label, "Gaussian Blur") << search;
    }
    // A search folds every letter of the language, not ASCII alone: "ç" finds "Ç", "ı" finds "I".
    for (const char* search : {"geçiş", "çapraz", "ÇAPRAZ GEÇİŞ", "GECIS", "çapraz geçış"}) {
        // Letters with and without a cedilla stay distinct, so plain "GECIS" finds nothing. Dotted
        // and dotless i do match each other: "çapraz geçış" still finds "Çapraz Geçiş".
        const bool folds = std::string_view(search) != "GECIS";
        EXPECT_EQ(shown(search).count("Çapraz Geçiş"), folds ? 1u : 0u) << search;
    }
    EXPECT_EQ(shown("GAUSS BULANIKLIĞI").count("Gauss Bulanıklığı"), 1u);
    setLanguage(Language::english);
}

// The categories under each heading follow the alphabet of the language they are read in; the Turkish
// ones once kept the English order ("Renk Düzeltme" third, "Çarpıt" fourth).
TEST_F(EffectsTest, CategoriesFollowTheAlphabetOfTheInterfaceLanguage)
{
    using Names = std::vector<std::string>;
    struct Case {
        Language language;
        const char* heading;
        Names categories; // as shown
    };
    // In Turkish, "Ç" comes between "C" and "D", so "Çarpıt" stands before "Dönüştür"; an order by
    // bytes would put it after "Zaman". In the same way "ö" comes before "r", which places "Görsel
    // Denetimi" ahead of "Grafikler".
    const Case cases[] = {
        {Language::english, "Audio Effects",
         {"Amplitude", "Delay and Echo", "Distortion", "Filter and EQ", "Modulation", "Noise Reduction", "Reverb"}},
        {Language::english, "Video Effects",
         {"Blur & Sharpen", "Channel", "Color Correction", "Distort", "Graphics", "Image Control", "Keying",
          "Stylize", "Time", "Transform"}},
        {Language::turkish, "Audio Effects",
         {"Bozulma", "Filtre ve EQ", "Gecikme ve Eko", "Genlik", "Gürültü Azaltma", "Modülasyon", "Yankı"}},
        {Language::turkish, "Video Effects",
         {"Anahtarlama", "Bulanıklaştır ve Keskinleştir", "Çarpıt", "Dönüştür", "Görsel Denetimi", "Grafikler",
          "Kanal", "Renk Düzeltme", "Stilize", "Zaman"}},
    };
    for (const Case& c : cases) {
        setLanguage(c.language);
        const auto rows = panel->buildRows();
        Names shown;
        // The heading is looked up by its English name in either language, because rows keep the
        // catalogue's labels.
        const auto heading = std::ranges::find(rows, std::string(c.heading), &BrowserRow::label);
        ASSERT_NE(heading, rows.end()) << c.heading;
        // Walks from the heading to the next row of depth 0, which begins another heading, and
        // skips the entries at depth 2. The labels are translated here, while the language under
        // test is still set.
        for (auto row = heading + 1; row != rows.end() && row->depth > 0; ++row)
            if (row->depth == 1)
                shown.push_back(tr(row->label));
        setLanguage(Language::english);
        EXPECT_EQ(shown, c.categories) << c.heading;
    }
}

TEST_F(EffectsTest, ClicksSelectAndToggleGroupsAndTheWheelScrollsOnlyLongTrees)
{
    auto& w = show(300, 500);
    w.press(100, 20); // header
    // The header is 34 px high, so a press at y = 20 hits no row. Row 0 begins exactly at y = 34.
    EXPECT_EQ(panel->selectedRow, -1);
    EXPECT_EQ(panel->rowAt(33), -1);
    EXPECT_EQ(panel->rowAt(34), 0);
    w.release(100, 20);
    // y = 59 lies 25 px below the header, and 25 / 22 gives row 1.
    w.press(100, 34 + 22 * 1 + 3); // "Amplitude" opens
    w.release(100, 34 + 22 * 1 + 3);
    EXPECT_EQ(panel->selectedRow, 1);
    EXPECT_FALSE(panel->collapsedGroups.contains("ae/Amplitude"));
    // The four entries of "Amplitude" join the 63 rows.
    EXPECT_EQ(panel->buildRows().size(), 67u);

    w.wheel(100, 200, -1.0f);
    // One notch scrolls 120 px, which puts row 120 / 22 = 5 at the top edge of the list.
    EXPECT_EQ(panel->scrollOffset, 120);
    EXPECT_EQ(panel->rowAt(34), 120 / 22);
    for (int i = 0; i < 40; ++i)
        w.wheel(100, 200, -1.0f);
    // The offset stops where the last row meets the panel's bottom edge: 34 + 22 x 67 = 1508 px of
    // content less 500 px of panel is 1008. Forty more notches would otherwise go far past it.
    EXPECT_EQ(panel->scrollOffset, 34 + 22 * 67 - 500);
    // A shorter tree keeps the offset until the wheel turns.
    panel->searchField.setText("cross");
    EXPECT_EQ(panel->scrollOffset, 34 + 22 * 67 - 500);
    // The five rows left by "cross" take 144 px, less than the panel's height, so the next turn
    // brings the offset to 0 and not to a negative value.
    w.wheel(100, 200, -1.0f);
    EXPECT_EQ(panel->scrollOffset, 0);
    // Eighteen rows in 500 px never scroll.
    panel->searchField.setText("");
    // What stays is the three closed headings and the 15 rows of the open video transitions. They
    // need 34 + 22 x 18 = 430 px of the 500.
    panel->collapsedGroups = {"ae", "at", "ve"};
    ASSERT_EQ(panel->buildRows().size(), 18u);
    w.wheel(100, 200, -3.0f);
    EXPECT_EQ(panel->scrollOffset, 0);
}

// The comparison is on the exact JSON text, so the order of the members counts too. The function
// is static and needs no panel.
TEST(EffectsDragDescription, NamesTheKindAndTheEntry)
{
    EXPECT_EQ(pelorin::toJson(EffectsPanel::dragDescription({2, "Gaussian Blur", "effect", {}, false})),
              R"({"type":"effect","name":"Gaussian Blur"})");
    EXPECT_EQ(pelorin::toJson(EffectsPanel::dragDescription({2, "Cross Dissolve", "transition", {}, false})),
              R"({"type":"transition","name":"Cross Dissolve"})");
}

// The drag container around the panel. It keeps the description of every drag that starts inside
// it, so the length of the list is the number of drags.
struct DragHost : pelorin::Component, pelorin::DragAndDropContainer {
    std::vector<std::string> started;
    void dragOperationStarted(const pelorin::DragAndDropTarget::SourceDetails& details) override
    {
        started.push_back(pelorin::toJson(details.description));
    }
};

TEST_F(EffectsTest, EntriesDragOncePerPressAfterFivePixels)
{
    DragHost host;
    host.addAndMakeVisible(*panel);
    panel->setBounds(0, 0, 300, 600);
    pelorin::testing::TestWindow w(host, 300, 600);
    // The middle of row 10: 34 + 220 + 11 = 265.
    const float entry = 34 + 22 * 10 + 11; // "Constant Power"
    w.move(50, entry);
    w.press(50, entry);
    // Three pixels each way is a distance of about 4.2, just short of the 5 needed.
    w.move(53, entry + 3, 0x20); // under 5 px
    EXPECT_TRUE(host.started.empty());
    w.move(50, entry + 8, 0x20);
    // The same press goes on past the threshold, and this further move must not start a second
    // drag.
    w.move(50, entry + 30, 0x20);
    w.release(50, entry + 30);
    drain();
    EXPECT_EQ(host.started, std::vector<std::string> {R"({"type":"transition","name":"Constant Power"})"});
    const float gain = 34 + 22 * 9 + 11; // "Crossfade"
    w.move(50, gain);
    w.press(50, gain);
    w.move(50, gain + 30, 0x20);
    w.release(50, gain + 30);
    EXPECT_EQ(host.started.size(), 1u); // a group never drags

    // The fixture owns the panel, which outlives this local host, so it is taken out before the
    // host is destroyed.
    host.removeChildComponent(panel.get());
}

// Adds a double-click on a named entry. A test must call show() first, since the clicks go through
// the window.
class EffectsApplyTest : public EffectsTest {
protected:
    // Double-clicks the entry found by searching for its name.
    void doubleClick(const std::string& name)
    {
        panel->searchField.setText(name);
        const auto rows = panel->buildRows();
        // Groups are skipped because one can share an entry's name: searching "Reverb" gives a
        // heading, the category "Reverb" and then the entry "Reverb" at index 2.
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const BrowserRow& r) { return !r.isGroup && r.label == name; });
        // A failed assertion leaves only this helper; the calling test carries on with its own
        // checks.
        ASSERT_NE(it, rows.end());
        // The middle of the found row, for instance 34 + 44 + 11 = 89 for index 2. The scroll
        // offset is not added, so the tree must be unscrolled.
        const float y = 34.0f + 22.0f * static_cast<float>(it - rows.begin()) + 11.0f;
        window->press(60, y);
        window->release(60, y);
        // The second press carries a click count of 2, after a complete single click as a real
        // mouse would send it.
        window->press(60, y, 0, 0, 2);
        window->release(60, y);
    }
};

TEST_F(EffectsApplyTest, DoubleClicksApplyToTheSelectedClipsTheyFit)
{
    show(300, 500);
    const auto [picture, sound] = addPair(0, 0, 0, 60);
    const std::size_t before = editor->undoStack.size();
    doubleClick("Reverb"); // nothing selected
    EXPECT_EQ(editor->undoStack.size(), before);

    editor->selectedClips = {picture, sound};
    doubleClick("Reverb");
    // One double-click makes one undo step, even with two clips selected.
    EXPECT_EQ(editor->historyNames().back(), "Add Reverb");
    EXPECT_EQ(editor->undoStack.size(), before + 1);

    const std::int32_t second = addClip(0, 100, 60);
    editor->selectedClips = {picture, second};
    const std::size_t steps = editor->undoStack.size();
    doubleClick("Cross Dissolve");
    ASSERT_EQ(editor->undoStack.size(), steps + 1) << "both edges of both clips, as one entry";
    EXPECT_EQ(editor->undoStack.back().name, "Apply Cross Dissolve");
    for (const std::int32_t id : {picture, second})
        EXPECT_TRUE(editor->sequence.findClip(id)->tin.inUse() && editor->sequence.findClip(id)->tout.inUse()) << id;
    // A single undo must clear all four edges, which shows that they were applied as one step.
    editor->undo();
    for (const std::int32_t id : {picture, second})
        EXPECT_FALSE(editor->sequence.findClip(id)->tin.inUse() || editor->sequence.findClip(id)->tout.inUse()) << id;
    editor->redo();

    // Clips on a locked track stay as they are.
    editor->perform("Lock", [](Sequence& s) { s.video[0].locked = true; });
    // Copied after the lock is set, since the comparison covers the whole sequence, including the
    // track's locked flag.
    const Sequence locked = editor->sequence;
    doubleClick("Gaussian Blur");
    EXPECT_EQ(editor->sequence, locked);
}

TEST_F(EffectsTest, PaintsTheFreshTree)
{
    show(260, 420);
    // An empty result means the picture matches. At 420 px high it shows 17 whole rows and part of
    // the next.
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "ui/project/effects-fresh"), "");
}

// The tree against a python model fed the catalogue's names and categories, for the searches that matter
// and for random sets of closed groups, including keys of groups that are not shown.
TEST_F(EffectsTest, RowsMatchAnIndependentModel)
{
    using pelorin::Var;
    Var catalogue = Var::array(), transitions = Var::object();
    for (const EffectInfo& info : effectCatalogue())
        catalogue.append(Var::makeObject({{"name", std::string(info.name)}, {"category", std::string(info.category)},
                                          {"video", info.video}, {"builtIn", info.builtIn}}));
    // The model gets the transition names keyed by type number, 1 to 13 written as text.
    for (int type = 1; type <= 13; ++type)
        transitions.set(std::to_string(type), transitionName(static_cast<TransitionType>(type)));
    // The pool that random closed sets are drawn from. "nowhere" belongs to no group and must
    // leave the rows unchanged.
    std::vector<std::string> keys = {"ae", "at", "at/c", "ve", "vt", "vt/d", "vt/s", "vt/z", "nowhere"};
    // A category enters the pool once for each of its effects that is not built in, so larger
    // categories are closed more often. One listed four times is closed with a chance of 1 -
    // 0.75^4, about 0.68.
    for (const EffectInfo& info : effectCatalogue())
        if (!info.builtIn)
            keys.push_back(std::string(info.video ? "ve/" : "ae/") + std::string(info.category));
    // Copied now because addCase overwrites the panel's set.
    const std::set<std::string> fresh = panel->collapsedGroups;
    std::string lines;
    // Puts the panel in the given state and appends one line of JSON with both the inputs and the
    // rows it produced, so the model can work out its own rows and compare. A count label is sent
    // only for the two cases whose totals are printed.
    const auto addCase = [&](const std::string& search, const std::set<std::string>& closed, const char* count) {
        panel->searchField.setText(search, false);
        panel->collapsedGroups = closed;
        Var c = Var::object(), collapsed = Var::array(), rows = Var::array();
        for (const std::string& key : closed)
            collapsed.append(key);
        for (const BrowserRow& row : panel->buildRows())
            rows.append(Var::makeObject({{"depth", std::int64_t(row.depth)}, {"label", row.label}, {"kind", row.kind},
                                         {"key", row.key}, {"isGroup", row.isGroup}}));
        c.set("catalogue", catalogue);
        c.set("transitions", transitions);
        c.set("search", search);
        c.set("collapsed", collapsed);
        c.set("rows", rows);
        if (count != nullptr)
            c.set("count", std::string(count));
        lines += pelorin::toJson(c) + "\n";
    };
    addCase("", fresh, "fresh");
    addCase("", {}, "open");
    // The fixed seed gives the same closed sets on every run, so a failure can be repeated.
    std::mt19937 random(105);
    for (const char* search : {"", "blur", "BLUR", "cross", " ", "zzz", "dip", "a", "&", "Dissolve"})
        for (int n = 0; n < 20; ++n) {
            std::set<std::string> closed;
            for (const std::string& key : keys)
                if (random() % 4 == 0)
                    closed.insert(key);
            // The first round of each search uses the fresh set, the other 19 a random one.
            addCase(search, n == 0 ? fresh : closed, nullptr);
        }
    const auto judged = lirvo::testing::runProcess(
        {lirvo::testing::python3(), std::string(LIRVO_UI_PROJECT_TESTS_DIR) + "/effects_rows_model.py"}, lines);
    ASSERT_EQ(judged.exitCode, 0) << judged.out << judged.err;
    // Two named cases plus 10 searches of 20 rounds make 202, so a case lost on the way fails the
    // test as well.
    EXPECT_EQ(judged.out, "fresh=63\nopen=75\nchecked 202\n");
}

// The badges are copied from pictures made per pixel scale: a sharper screen gets its own, and going back
// paints exactly what it painted before.
TEST_F(EffectsTest, BadgesFollowThePixelScale)
{
    panel->setBounds(0, 0, 260, 420);
    // The image grows with the scale while the panel keeps its size of 260 x 420, so a point at
    // (x, y) lands at (2x, 2y) in the sharp picture.
    const auto paintAt = [&](float scale) {
        pelorin::Image image(pelorin::Image::ARGB, static_cast<int>(260 * scale), static_cast<int>(420 * scale));
        pelorin::SoftwareRenderer renderer(image, {0, 0}, scale);
        pelorin::Graphics g(renderer);
        panel->paint(g);
        return image;
    };
    const pelorin::Image before = paintAt(1.0f);
    const pelorin::Image sharp = paintAt(2.0f);
    // Painted at scale 1 again after the pictures for scale 2 exist, so any of those used by
    // mistake would show as a differing pixel.
    const pelorin::Image after = paintAt(1.0f);
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            ASSERT_EQ(before.getPixelAt(x, y), after.getPixelAt(x, y)) << x << "," << y;

    const std::vector<BrowserRow> rows = panel->buildRows();
    // In the fresh tree this is row 10, "Constant Power", as the audio effects above it are
    // hidden.
    const auto entry = std::find_if(rows.begin(), rows.end(), [](const BrowserRow& row) { return !row.isGroup; });
    ASSERT_NE(entry, rows.end());
    // With depth 2 and index 10 this gives left = 8 + 32 + 2 = 42 and top = 34 + 220 + 5 = 259.
    const int left = 8 + 16 * entry->depth + 2, top = EffectsPanel::headerHeight + EffectsPanel::rowHeight * static_cast<int>(entry - rows.begin()) + 5;
    const pelorin::Colour badge = before.getPixelAt(left + 1, top + 6);
    // If the sample were plain background, the comparisons below could pass with no badge drawn at
    // all.
    EXPECT_NE(badge, pelorin::Colour(0xff1e1e1e));
    // The same colour at twice the size, and the background just outside it.
    for (const auto& [x, y] : {std::pair {2 * left + 2, 2 * top + 12}, std::pair {2 * left + 30, 2 * top + 12}, std::pair {2 * left + 2, 2 * top + 22}})
        EXPECT_EQ(sharp.getPixelAt(x, y), badge) << x << "," << y;
    // With left = 42 the badge colour is expected from x = 86 to 114, and the background at 82 and
    // 118.
    EXPECT_EQ(sharp.getPixelAt(2 * left - 2, 2 * top + 12), pelorin::Colour(0xff1e1e1e));
    EXPECT_EQ(sharp.getPixelAt(2 * left + 34, 2 * top + 12), pelorin::Colour(0xff1e1e1e));
}

} // namespace
} // namespace lirvo::test
