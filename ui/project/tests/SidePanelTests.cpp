#include "base/Translations.h"
#include "model/io/Translate.h"
#include "pelorin/widgets/tests/RecordingContext.h"
#include "ui/project/AudioMeters.h"
#include "ui/project/ExportQueuePanel.h"
#include "ui/project/HistoryPanel.h"
#include "ui/project/ToolsPanel.h"
#include "ui/project/tests/PanelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lirvo::test {
namespace {

// The alpha 0x99 grey that redo rows are drawn in, and the current row's fill.
constexpr std::uint32_t currentRow = 0xff2d4a6e;

// The brightest pixel of a row's text area: text drawn in a colour lifts it above the row fill.
std::uint32_t brightest(const pelorin::Image& image, int y0, int y1, int x0, int x1)
{
    std::uint32_t best = 0;
    int bestSum = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = image.getPixelAt(x, y).getARGB();
            const int sum = static_cast<int>(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff));
            if (sum > bestSum) {
                bestSum = sum;
                best = p;
            }
        }
    return best;
}

using HistoryTest = SidePanelTest<HistoryPanel>;

TEST(HistoryRows, FirstRowKeepsTheCurrentStateThirdFromTheBottom)
{
    struct Case {
        std::int64_t current, rows;
        int height;
        std::int64_t first;
    };
    const Case cases[] = {
        {0, 1, 300, 0},      // only "Open"
        {3, 6, 300, 0},      // everything fits
        {20, 21, 220, 11},   // ten visible: the last state is the last row
        {10, 40, 220, 3},    // ten visible: row 10 third from the bottom
        {30, 40, 220, 23},
        {39, 40, 43, 39},    // a panel 43 high counts one row
        {5, 40, 43, 7},      // one row: U - 1 + 3
        {0, 40, 10, 2},      // below one row counts one row
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryPanel::firstRow(c.current, c.rows, c.height), c.first)
            << "U " << c.current << " R " << c.rows << " h " << c.height;
}

TEST_F(HistoryTest, ShowsOpenTheEntriesAndDimmedRedoRows)
{
    for (const char* name : {"Add Marker", "Move", "Trim"})
        editor->perform(name, [](Sequence& s) { s.markers.push_back({}); });
    editor->undo();
    editor->undo();
    show(300, 200);
    // Rows: Open, Add Marker (current), Move, Trim.
    EXPECT_EQ(pixel(250, 22 + 11), currentRow);
    EXPECT_NE(pixel(250, 11), currentRow);
    EXPECT_EQ(brightest(window->image(), 22, 44, 10, 120), 0xffc8c8c8u);
    // Redo rows: 0x8a grey at alpha 0.6 over the row fill.
    for (int row : {2, 3}) {
        const std::uint32_t p = brightest(window->image(), 22 * row, 22 * row + 22, 10, 120);
        const std::uint32_t fill = row % 2 ? 0x1c : 0x20;
        EXPECT_NEAR(static_cast<int>(p & 0xff), static_cast<int>(0x8a * 0.6 + fill * 0.4), 3) << row;
    }
}

// A drag's step shows as soon as the drag ends; it waited for the next change to be painted.
TEST_F(HistoryTest, ADragsStepShowsWhenItEnds)
{
    editor->perform("Add Marker", [](Sequence& s) { s.markers.push_back({}); });
    show(300, 200);
    editor->beginLiveEdit("Move Marker");
    editor->updateLiveEdit([](Sequence& s) { s.markers.back().frame = 40; });
    window->frame();
    EXPECT_EQ(pixel(250, 22 + 11), currentRow);
    editor->endLiveEdit();
    window->frame();
    EXPECT_EQ(pixel(250, 44 + 11), currentRow) << "the drag's own row";
}

TEST_F(HistoryTest, ClicksGoToTheStateOfTheRowThroughTheFirstRowShown)
{
    for (int i = 0; i < 30; ++i)
        editor->perform("Edit", [](Sequence& s) { s.markers.push_back({}); });
    show(300, 220); // ten rows; U 30, R 31 -> first 21
    auto& w = *window;
    w.click(100, 5);
    EXPECT_EQ(editor->undoStack.size(), 21u);
    // Now U 21 -> first 14; the third row down is state 16.
    w.click(100, 22 * 2 + 3);
    EXPECT_EQ(editor->undoStack.size(), 16u);
    EXPECT_EQ(editor->redoStack.size(), 14u);
    w.click(100, 219); // row 9 -> 9 + first 9
    EXPECT_EQ(editor->undoStack.size(), 18u);
}

TEST_F(HistoryTest, TranslatesTheStoredEnglishNames)
{
    static const TranslationTable table = {{"Open", "Aç"}, {"Add Marker", "İşaretçi Ekle"}};
    editor->perform("Add Marker", [](Sequence& s) { s.markers.push_back({}); });
    setTranslationTable(&table);
    show(300, 100);
    const pelorin::Image turkish = window->image().createCopy();
    setTranslationTable(nullptr);
    panel->repaint();
    window->frame();
    // The stored name stays English; only the painting changes.
    EXPECT_EQ(editor->historyNames(), std::vector<std::string> {"Add Marker"});
    int differing = 0;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 300; ++x)
            differing += turkish.getPixelAt(x, y) != window->image().getPixelAt(x, y);
    EXPECT_GT(differing, 20);
}

// A name filled from a format ("Nudge Right {} Frames") reads in Turkish as the catalogue's text would.
TEST_F(HistoryTest, ShowsNamesFilledFromAFormatInTurkish)
{
    editor->perform("Nudge Right 5 Frames", [](Sequence& s) { s.markers.push_back({}); });
    setTranslationTable(&turkishTable());
    show(300, 100);
    const pelorin::Image turkish = window->image().createCopy();
    setTranslationTable(nullptr);
    // The same row with the Turkish text stored, painted in English.
    editor->undoStack.back().name = "5 Kare Sağa İt";
    panel->repaint();
    window->frame();
    int differing = 0;
    for (int y = 22; y < 44; ++y)
        for (int x = 0; x < 300; ++x)
            differing += turkish.getPixelAt(x, y) != window->image().getPixelAt(x, y);
    EXPECT_EQ(differing, 0);
}

TEST_F(HistoryTest, AStoredDoubledAmpersandShowsAsOne)
{
    editor->perform("Fade In && Out", [](Sequence& s) { s.markers.push_back({}); });
    pelorin::Image picture(pelorin::Image::ARGB, 300, 100);
    pelorin::testing::RecordingContext context(picture);
    pelorin::Graphics g(context);
    panel->setSize(300, 100);
    panel->paint(g);
    std::vector<std::string> texts;
    for (const auto& entry : context.log)
        if (entry.kind == "text")
            texts.push_back(entry.text);
    EXPECT_EQ(texts, (std::vector<std::string> {"Open", "Fade In & Out"}));
    EXPECT_EQ(editor->historyNames(), std::vector<std::string> {"Fade In && Out"});
}

using ToolsTest = SidePanelTest<ToolsPanel>;

TEST_F(ToolsTest, ButtonsSitInAColumnAndLightTheCurrentTool)
{
    editor->tool = 13;
    ToolsPanel lit(*editor); // lit from construction, before any notification
    lit.setBounds(0, 0, 48, 440);
    ASSERT_EQ(lit.buttons().size(), 13u);
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(lit.buttons()[i]->getBounds(), pelorin::Rectangle<int>(9, 6 + 32 * static_cast<int>(i), 30, 30));
        EXPECT_EQ(lit.buttons()[i]->active, lit.tools()[i] == 12) << i; // track select stands for both
    }
    EXPECT_EQ(lit.tools(), (std::vector<std::int32_t> {0, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    show(48, 440);
    window->click(24, 6 + 32 * 5 + 15); // the razor
    EXPECT_EQ(editor->tool, 4);
    for (std::size_t i = 0; i < 13; ++i)
        EXPECT_EQ(panel->buttons()[i]->active, i == 5) << i;
}

// However short the panel, every tool has a button wholly inside it, none covering another: a short
// panel takes more columns, the one column of a tall one keeps its place.
TEST_F(ToolsTest, EveryToolIsInReachInPanelsTooShortForOneColumn)
{
    struct Case {
        int height, columns;
    };
    const Case cases[] = {{440, 1}, {420, 1}, {419, 2}, {228, 2}, {227, 3}, {190, 3}, {36, 13}, {10, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(ToolsPanel::columnsFor(c.height), c.columns);
        const int width = ToolsPanel::widthFor(c.height, 44);
        EXPECT_EQ(width, 44 + 32 * (c.columns - 1));
        panel->setBounds(0, 0, width, c.height);
        const auto& buttons = panel->buttons();
        std::vector<pelorin::Rectangle<int>> placed;
        for (const auto& button : buttons) {
            const pelorin::Rectangle<int> b = button->getBounds();
            EXPECT_EQ(b.width, 30);
            EXPECT_EQ(b.height, 30);
            if (c.height >= 36) {
                EXPECT_EQ(pelorin::Rectangle<int>(0, 0, width, c.height).getIntersection(b), b) << b.x << "," << b.y;
            }
            for (const pelorin::Rectangle<int>& other : placed)
                EXPECT_FALSE(b.intersects(other)) << b.x << "," << b.y;
            placed.push_back(b);
        }
        // The first column starts where the one column stands; each column below takes its turn evenly.
        EXPECT_EQ(buttons.front()->getBounds(), (pelorin::Rectangle<int> {7, 6, 30, 30}));
        const int perColumn = (13 + c.columns - 1) / c.columns;
        EXPECT_EQ(buttons[std::size_t(perColumn - 1)]->getX(), 7);
        if (c.columns > 1) {
            EXPECT_EQ(buttons[std::size_t(perColumn)]->getBounds(), (pelorin::Rectangle<int> {39, 6, 30, 30}));
        }
    }
}

// Scripted: the running flag is set by the test.
struct ScriptedRunner : ExportRunner {
    bool running = false;
    void start(std::shared_ptr<const Sequence>, std::shared_ptr<const std::map<std::int32_t, Sequence>>,
               ExportSettings, Progress, Completion) override
    {
        running = true;
    }
    bool isRunning() const override { return running; }
    void cancel() override { running = false; }
};

class ExportQueueTest : public SidePanelTest<ExportQueuePanel> {
protected:
    void SetUp() override
    {
        SidePanelTest::SetUp();
        auto owned = std::make_unique<ScriptedRunner>();
        runner = owned.get();
        editor->setExportRunner(std::move(owned));
    }
    void queue(std::initializer_list<std::pair<std::int32_t, double>> entries)
    {
        for (const auto& [state, progress] : entries) {
            ExportQueueEntry entry;
            entry.label = "job" + std::to_string(editor->exportQueue.size());
            entry.state = state;
            entry.progress = progress;
            entry.message = "disk full";
            editor->exportQueue.push_back(entry);
        }
    }
    ScriptedRunner* runner = nullptr;
};

TEST_F(ExportQueueTest, RowsShowStatusColoursProgressAndMarks)
{
    queue({{ExportQueueEntry::waiting, -0.5}, {ExportQueueEntry::running, 0.5}, {ExportQueueEntry::done, 1.7},
           {ExportQueueEntry::failed, 0.25}, {ExportQueueEntry::cancelled, 0.0}});
    show(400, 300);
    struct Row {
        std::uint32_t colour;
        float progress;
        bool mark;
    };
    const Row rows[] = {{0xff8a8a8a, 0.0f, true},   {0xff2d8ceb, 0.5f, true}, {0xff5ad17a, 1.0f, false},
                        {0xffff6a5a, 0.25f, false}, {0xff8a8a8a, 0.0f, false}};
    const int track = 400 - 170;
    for (int i = 0; i < 5; ++i) {
        const int y = 30 + 40 * i;
        const int filledTo = 8 + static_cast<int>(rows[i].progress * track);
        // The bar's middle: filled in the status colour to L, the dark track after it.
        if (rows[i].progress > 0.0f) {
            EXPECT_EQ(pixel(filledTo - 4, y + 28), rows[i].colour) << i;
        }
        if (filledTo + 4 < 8 + track) {
            EXPECT_EQ(pixel(filledTo + 4, y + 28), 0xff111111u) << i;
        }
        // The mark's centre crosses at (w - 20, y + 20).
        EXPECT_EQ(pixel(380, y + 20) != pixel(380, y + 3), rows[i].mark) << i;
    }
    // "Failed: " carries the message: the status text runs further than "Done".
    const auto inkEnd = [&](int y) {
        int last = 0;
        for (int x = 400 - 154; x < 400 - 44; ++x)
            if (pixel(x, y + 28) != pixel(400 - 45, y + 3))
                last = x;
        return last;
    };
    EXPECT_GT(inkEnd(30 + 40 * 3), inkEnd(30 + 40 * 2) + 30);
}

TEST_F(ExportQueueTest, ClicksRemoveJobsAndClearFinishedOnlyWhileIdle)
{
    queue({{ExportQueueEntry::waiting, 0.0}, {ExportQueueEntry::done, 1.0}, {ExportQueueEntry::waiting, 0.0}});
    show(400, 300);
    auto& w = *window;
    // Outside the mark's band (5 px below the second row's top) and left of it: nothing.
    w.click(390, 70 + 5);
    w.click(365, 70 + 20);
    EXPECT_EQ(editor->exportQueue.size(), 3u);
    w.click(367, 70 + 33); // inside: the done row is ignored by the editor
    EXPECT_EQ(editor->exportQueue.size(), 3u);
    w.click(393, 110 + 6); // the third row's top edge of the band
    ASSERT_EQ(editor->exportQueue.size(), 2u);

    runner->running = true;
    w.click(300, 15); // Clear Finished is inert while running
    EXPECT_EQ(editor->exportQueue.size(), 2u);
    runner->running = false;
    w.click(281, 5);
    ASSERT_EQ(editor->exportQueue.size(), 1u);
    EXPECT_EQ(editor->exportQueue[0].label, "job0");
}

TEST_F(ExportQueueTest, HeaderAndClearFinishedFollowTheRunningJob)
{
    // A table that turns the header into a readable layout of its three arguments.
    static const TranslationTable table = {{"{} jobs, {} waiting{}", "{}{}{}"}, {", running", "R"}};
    queue({{ExportQueueEntry::waiting, 0.0}, {ExportQueueEntry::running, 0.0}, {ExportQueueEntry::done, 1.0}});
    setTranslationTable(&table);
    show(400, 200);
    const pelorin::Image idle = window->image().createCopy();
    runner->running = true;
    panel->repaint();
    window->frame();
    setTranslationTable(nullptr);
    const auto differs = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (idle.getPixelAt(x, y) != window->image().getPixelAt(x, y))
                    return true;
        return false;
    };
    EXPECT_FALSE(differs(8, 14, 0, 30));   // "3" stays
    EXPECT_TRUE(differs(8, 260, 0, 30));   // "R" is added
    EXPECT_TRUE(differs(280, 392, 5, 25)); // the label greys
    EXPECT_LE(brightest(window->image(), 5, 25, 280, 392) & 0xff, 0x8au);
    EXPECT_GT(brightest(idle, 5, 25, 280, 392) & 0xff, 0xb0u);
}

TEST(MeterScale, LevelsMapToTheDecibelFraction)
{
    struct Case {
        float level;
        float fraction;
    };
    const Case cases[] = {
        {1.0f, 60.0f / 66.0f}, {0.001f, 0.0f},     {0.000001f, 0.0f}, {0.0f, 0.0f},
        {-1.0f, 0.0f},         {2.0f, 1.0f},       {0.5012f, 54.0f / 66.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AudioMeters::fraction(c.level), c.fraction, 1e-4f) << c.level;

    const AudioMeters::Geometry tiny = AudioMeters::geometry(40, 29);
    EXPECT_EQ(tiny.meterHeight, 0);
    const AudioMeters::Geometry m = AudioMeters::geometry(48, 300);
    EXPECT_EQ(m.meterHeight, 270);
    EXPECT_EQ(m.y0, 8);
    EXPECT_EQ(m.x0, 4);
    EXPECT_FLOAT_EQ(m.barArea, 20.0f);
}

TEST(MeterBallistics, PeaksHoldThenFallAndLevelsFall)
{
    AudioMeters::Channel c;
    c.advance(0.5f);
    EXPECT_FLOAT_EQ(c.level, 0.5f);
    EXPECT_FLOAT_EQ(c.peak, 0.5f);
    for (int tick = 1; tick < AudioMeters::holdTicks; ++tick) {
        c.advance(0.0f);
        EXPECT_FLOAT_EQ(c.peak, 0.5f) << tick;
    }
    EXPECT_NEAR(c.level, 0.5f * std::pow(0.8f, 44.0f), 1e-7f);
    c.advance(0.0f); // the 45th silent tick ends the hold
    EXPECT_FLOAT_EQ(c.peak, 0.5f * 0.95f);
    c.advance(0.0f);
    EXPECT_FLOAT_EQ(c.peak, 0.5f * 0.95f * 0.95f);
    c.advance(0.3f); // below the falling peak: the level jumps, the peak keeps falling
    EXPECT_FLOAT_EQ(c.level, 0.3f);
    EXPECT_FLOAT_EQ(c.peak, 0.5f * 0.95f * 0.95f * 0.95f);
}

TEST(MeterBallistics, NonFiniteLevelsCountAsSilence)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        AudioMeters::Channel c;
        c.advance(0.25f);
        c.advance(bad);
        EXPECT_FLOAT_EQ(c.level, 0.25f * 0.8f) << bad;
        EXPECT_FLOAT_EQ(c.peak, 0.25f) << bad;
    }
}

using MetersTest = SidePanelTest<AudioMeters>;

TEST_F(MetersTest, BarsReachTheLevelAndAClippedPeakIsRed)
{
    panel->stopTimer();
    editor->engine.setPeaksForTesting(1.0f, std::numeric_limits<float>::quiet_NaN());
    panel->timerCallback();
    show(48, 300);
    const AudioMeters::Geometry m = AudioMeters::geometry(48, 300);
    const int top = static_cast<int>(m.bottom() - 60.0f / 66.0f * m.meterHeight);
    const int leftX = m.x0 + 4;
    const int rightX = static_cast<int>(m.bar(1).x) + 4;
    EXPECT_EQ(pixel(leftX, top + 1), 0xffff3030u);               // the clipped peak line
    EXPECT_NE(pixel(leftX, static_cast<int>(m.bottom()) - 3), 0xff121212u); // the lit bar
    EXPECT_EQ(pixel(leftX, top - 4), 0xff121212u);               // above the level
    EXPECT_EQ(pixel(rightX, static_cast<int>(m.bottom()) - 3), 0xff121212u); // NaN: no bar
}

TEST_F(MetersTest, SilentMetersDoNotRepaint)
{
    panel->stopTimer();
    editor->engine.setPeaksForTesting(0.0f, 0.0f);
    show(48, 300);
    for (int i = 0; i < 200; ++i) // let any held peak fall away
        panel->timerCallback();
    window->frame();
    panel->timerCallback();
    EXPECT_TRUE(window->frame().isEmpty()) << "a silent tick repainted";
    editor->engine.setPeaksForTesting(0.5f, 0.5f);
    panel->timerCallback();
    EXPECT_FALSE(window->frame().isEmpty());
}

} // namespace
} // namespace lirvo::test
