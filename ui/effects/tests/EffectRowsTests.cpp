/*
 * Drives the rows of the effect panel with simulated clicks, drags, typing and menu choices, then
 * checks the project data, the undo list and in places the painted pixels. The tests find a row by
 * its effect and parameter index, act on it, and read the result back from the live clip rather
 * than from the row. Edits go through the editor, and a gesture is expected to end as one undo
 * entry, or none if it changed nothing. A rebuild replaces the row objects, and the old ones stay
 * alive until drain, so rows are looked up again after a change of structure. The painting tests
 * render one row into an image and probe it or hand it to a Python script.
 */
#include "ui/effects/tests/EffectPanelFixture.h"

#include "pelorin/widgets/ColourSelector.h"
#include "render/MaskCompositing.h"
#include "ui/effects/rows/ChoiceParamRow.h"
#include "ui/effects/rows/EffectHeaderRow.h"
#include "ui/effects/rows/InfoRow.h"
#include "ui/effects/rows/ParamRow.h"
#include "ui/effects/rows/TransitionRow.h"
#include "ui/effects/rows/WheelsRow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "testsupport/PythonJudge.h"

#include <fmt/format.h>

namespace lirvo::test {
namespace {

using namespace lirvo::effectrows;
constexpr int right = pelorin::ModifierKeys::rightButtonModifier;

// Lookups go through the rows that exist at the moment of the call, so a pointer from them is good
// only until the panel is rebuilt.
class RowsTest : public EffectPanelTest {
protected:
    // The parameter row of effect e, parameter p.
    ParamRow* paramRow(int e, int p) const
    {
        for (auto* r : rowsOf<ParamRow>())
            if (r->effectIndex == e && r->paramIndex == p)
                return r;
        // Null when the panel holds no such row, for instance because its effect is folded.
        return nullptr;
    }
    EffectHeaderRow* header(int e) const
    {
        for (auto* r : rowsOf<EffectHeaderRow>())
            if (r->effectIndex == e)
                return r;
        return nullptr;
    }
    // Reads the project, not the row, which lets a test catch the two disagreeing. The indices are
    // not checked, so the effect and parameter must exist. The reference points into the clip:
    // call this again after an edit instead of keeping it.
    const Param& param(std::int32_t id, int e, int p) { return liveClip(id).effects[std::size_t(e)].params[std::size_t(p)]; }
    void typeInto(ValueField& field, const std::string& text)
    {
        // The click opens the text editor and Return commits what was typed. A failed ASSERT here
        // leaves this helper only; the calling test runs on.
        clickIn(field, 10, 10);
        ASSERT_TRUE(field.isEditing());
        field.getEditor()->setText(text, false);
        window->key(pelorin::KeyPress::returnKey);
    }
};

// ---------------------------------------------------------------------------------------------------------
// Parameter rows

TEST(ParamRowRules, SliderRangesAndStepRounding)
{
    // 7.26 / 0.5 is 14.52, which rounds to 15 steps, or 7.5. -7.25 / 0.5 is -14.5, and such a half
    // goes away from zero, to -15 steps.
    EXPECT_DOUBLE_EQ(ParamRow::snapToStep(7.26, 0.5), 7.5);
    EXPECT_DOUBLE_EQ(ParamRow::snapToStep(-7.25, 0.5), -7.5);
    const auto& motion = effectInfo(EffectType::motion).params;
    struct Case {
        EffectType type;
        int index;
        ParamInfo info;
        double lo, hi;
    };
    // Two invented descriptors whose maximum lies far beyond a usable slider: 400 % is cut to 200,
    // and 20000 to 3840, twice the frame width of 1920. The minimum of 1 is kept.
    const ParamInfo percent400 {"Spread", 0, 0, 400, "%", 1, std::nullopt, false};
    const ParamInfo wide {"Height", 400, 1, 20000, "", 1, std::nullopt, false};
    // Motion's ranges at index 0 and 5 follow the frame size passed below: half of 1920 gives -960
    // to 960, half of 1080 gives -540 to 540.
    const Case cases[] = {
        {EffectType::motion, 0, motion[0], -960, 960},
        {EffectType::motion, 5, motion[5], -540, 540},
        {EffectType::motion, 2, motion[2], 0, 200},
        {EffectType::motion, 3, motion[3], -180, 180},
        {EffectType::outerGlow, 0, percent400, 0, 200},
        {EffectType::mask, 0, wide, 1, 3840},
        {EffectType::gaussianBlur, 0, effectInfo(EffectType::gaussianBlur).params[0], 0, 200},
    };
    for (const Case& c : cases) {
        const auto [lo, hi] = ParamRow::sliderRange(c.type, c.index, c.info, 1920, 1080);
        EXPECT_DOUBLE_EQ(lo, c.lo) << c.info.name;
        EXPECT_DOUBLE_EQ(hi, c.hi) << c.info.name;
    }
}

TEST_F(RowsTest, PositionIsShownAndTypedInFrameCoordinates)
{
    const std::int32_t id = videoClip(0, 100);
    select(id);
    show();
    ParamRow* x = paramRow(0, 0);
    ASSERT_NE(x, nullptr);
    // The stored position is an offset from the middle of the frame, and the field adds half the
    // frame width: 0 reads 960.0, and a typed 1000 is stored as 1000 - 960 = 40. Parameter 4 has
    // no such shift and reads 0.0.
    EXPECT_EQ(x->valueField.displayText(), "960.0");
    EXPECT_EQ(paramRow(0, 4)->valueField.displayText(), "0.0");
    EXPECT_EQ(paramRow(0, 2)->valueField.displayText(), "100.0%");
    typeInto(x->valueField, "1000");
    EXPECT_DOUBLE_EQ(param(id, 0, 0).value, 40.0);
    EXPECT_EQ(undoNames().back(), "Change Position X");
    // Texts that are no finite number change nothing and leave no entry.
    const auto entries = undoCount();
    // Number parsers in the manner of strtod accept nan and inf, and 1e999 overflows to infinity,
    // so a test that the text parses would not be enough. Only abc is no number at all.
    for (const char* bad : {"nan", "inf", "1e999", "-inf", "abc"}) {
        typeInto(x->valueField, bad);
        EXPECT_DOUBLE_EQ(param(id, 0, 0).value, 40.0) << bad;
    }
    EXPECT_EQ(undoCount(), entries);
    // Nor does a non-finite value handed to the field's change callback inside a gesture.
    x->valueField.onDragStart();
    x->valueField.onChange(std::nan(""));
    x->valueField.onChange(INFINITY);
    x->valueField.onDragEnd();
    // The gesture was opened and closed without one accepted value, so it must not leave an empty
    // undo entry either.
    EXPECT_DOUBLE_EQ(param(id, 0, 0).value, 40.0);
    EXPECT_EQ(undoCount(), entries);
}

TEST_F(RowsTest, SliderDragIsOneEntryAndAStillPressNone)
{
    const std::int32_t id = videoClip(0, 100);
    select(id);
    show();
    ParamRow* scale = paramRow(0, 2);
    const int sw = ParamRow::sliderWidth(panel->controlsWidth());
    // The track begins 38 pixels into the row and spans sw pixels for the values 0 to 200, so a
    // Scale of 100 has its knob at the middle.
    const float knob = 38.0f + float(sw) * 100.0f / 200.0f;
    const auto entries = undoCount();
    clickIn(*scale, knob, 28); // on the knob: no jump
    EXPECT_EQ(undoCount(), entries);
    EXPECT_DOUBLE_EQ(param(id, 0, 2).value, 100.0);
    dragIn(*scale, knob, 28, knob + 20, 28);
    EXPECT_EQ(undoCount(), entries + 1);
    EXPECT_EQ(undoNames().back(), "Change Scale");
    // A drag is relative to the value it began with: 20 pixels are worth 20 * 200 / sw. On a track
    // 160 pixels long that would be 25, giving 125.0.
    EXPECT_DOUBLE_EQ(param(id, 0, 2).value, ParamRow::snapToStep(100.0 + 20.0 * 200.0 / sw, 0.5));
    // The number follows the drag once it ends; it used to keep its value from before the drag.
    EXPECT_EQ(scale->valueField.value, param(id, 0, 2).value);
    // A press away from the knob jumps there.
    const int quarter = 38 + sw / 4;
    clickIn(*scale, float(quarter), 28);
    EXPECT_DOUBLE_EQ(param(id, 0, 2).value, ParamRow::snapToStep(200.0 * (quarter - 38) / sw, 0.5));
    EXPECT_LT(param(id, 0, 2).value, 60.0);
}

TEST_F(RowsTest, AValueBeyondTheSliderKeepsItsStartAsALimit)
{
    const std::int32_t id = videoClip(0, 100);
    // 300 is past the slider's end at 200 but is a value the project may hold, so touching the
    // slider must not pull it down to 200.
    editor->perform("big", [&](Sequence& s) { s.findClip(id)->effects[0].params[2].value = 300.0; });
    select(id);
    show();
    ParamRow* scale = paramRow(0, 2);
    const int sw = ParamRow::sliderWidth(panel->controlsWidth());
    const float end = 38.0f + float(sw);
    window->frame();
    // The knob sits at the track's right end.
    const auto knob = at(*scale, end, 28);
    EXPECT_EQ(pixel(int(knob.x), int(knob.y)), 0xFFD8D8DEu);
    // Further right there is nothing to gain: the value the drag began with is its upper limit
    // here, not 200 and not something above 300.
    dragIn(*scale, end, 28, end + 40, 28);
    EXPECT_DOUBLE_EQ(param(id, 0, 2).value, 300.0);
    dragIn(*scale, end, 28, end - 2, 28);
    // Going left counts down from 300, not from the 200 where the knob is drawn. On a track of 160
    // pixels, 2 pixels take off 2.5 and leave 297.5; the bound of 290 below rules out a jump to
    // the track's end.
    EXPECT_DOUBLE_EQ(param(id, 0, 2).value, ParamRow::snapToStep(300.0 - 2.0 * 200.0 / sw, 0.5));
    EXPECT_LT(param(id, 0, 2).value, 300.0);
    EXPECT_GT(param(id, 0, 2).value, 290.0);
}

TEST_F(RowsTest, KeysDragWithinTheClipAndReplaceWhatTheyLandOn)
{
    const std::int32_t id = videoClip(0, 100);
    editor->perform("keys", [&](Sequence& s) {
        Param& p = s.findClip(id)->effects[0].params[2];
        p.keys = {{10, 50.0}, {50, 80.0}, {70, 120.0}};
    });
    select(id);
    show();
    ParamRow* scale = paramRow(0, 2);
    const LaneGeometry lane = panel->lane();
    const int w = panel->visibleWidth();
    const auto entries = undoCount();
    // Aims 200 pixels past the panel's right edge; the key has to stop at 99, the last frame of a
    // clip of 100.
    dragIn(*scale, lane.xOfFrame(50), 19, float(w + 200), 19);
    EXPECT_EQ(undoNames().back(), "Move Keyframe");
    EXPECT_EQ(undoCount(), entries + 1);
    // The key moved from 50 to 99 and passed the one at 70 on its way. Passing over a key does not
    // remove it, so there are still three: 10, 70 and 99.
    ASSERT_EQ(param(id, 0, 2).keys.size(), 3u);
    EXPECT_EQ(param(id, 0, 2).keys.back().frame, 99);
    // The playhead goes along with the dragged key. The clip starts at 0, so clip frames and
    // sequence frames are the same number here.
    EXPECT_EQ(editor->playhead, 99);
    dragIn(*scale, lane.xOfFrame(10), 19, -500, 19);
    EXPECT_EQ(param(id, 0, 2).keys.front().frame, 0);
    // Onto the key at 70: one key there, holding the moved value.
    dragIn(*scale, lane.xOfFrame(0), 19, lane.xOfFrame(70), 19);
    // Left are the moved key, now at 70 with its value of 50, and the one at 99. The old key at 70
    // with 120 is gone.
    ASSERT_EQ(param(id, 0, 2).keys.size(), 2u);
    EXPECT_EQ(param(id, 0, 2).keys[0].frame, 70);
    EXPECT_DOUBLE_EQ(param(id, 0, 2).keys[0].value, 50.0);
    // A press on a key that does not move it leaves no entry; a click beside keys moves the playhead.
    const auto before = undoCount();
    clickIn(*scale, lane.xOfFrame(70), 19);
    EXPECT_EQ(undoCount(), before);
    clickIn(*scale, lane.xOfFrame(30), 19, 1, right);
    EXPECT_EQ(editor->playhead, 30);
    EXPECT_TRUE(menus.empty());
}

TEST_F(RowsTest, KeyMenuTicksExactlyOneEntryAndSetsTheFlags)
{
    const std::int32_t id = videoClip(0, 100);
    select(id);
    show();
    struct Case {
        bool hold, in, out;
        const char* ticked;
    };
    // Hold outranks the easing flags: the last case has all three set and must still tick Hold
    // alone.
    const Case cases[] = {{false, false, false, "Linear"},
                          {false, true, false, "Ease In"},
                          {false, false, true, "Ease Out"},
                          {false, true, true, "Ease In && Out (Auto Bezier)"},
                          {true, false, false, "Hold"},
                          {true, true, true, "Hold"}};
    for (const Case& c : cases) {
        editor->perform("key", [&](Sequence& s) {
            s.findClip(id)->effects[0].params[2].keys = {{20, 50.0, c.hold, c.in, c.out}};
        });
        // The fixture gathers the menus as they open, so the list is emptied for the count below
        // to mean this click.
        menus.clear();
        clickIn(*paramRow(0, 2), panel->lane().xOfFrame(20), 19, 1, right);
        ASSERT_EQ(menus.size(), 1u);
        std::vector<std::string> ticked;
        for (const auto& item : menus.back().getItems())
            if (item.isTicked)
                ticked.push_back(item.text);
        EXPECT_EQ(ticked, std::vector<std::string> {c.ticked});
    }
    // The menu still open belongs to the last case, with hold, easeIn and easeOut all set.
    // Choosing Ease In must therefore clear two flags as well as leave one on, which shows that
    // the entry sets the whole shape.
    pick("Ease In");
    const Keyframe& k = param(id, 0, 2).keys[0];
    EXPECT_FALSE(k.hold);
    EXPECT_TRUE(k.easeIn);
    EXPECT_FALSE(k.easeOut);
    EXPECT_EQ(undoNames().back(), "Keyframe Interpolation");
    // The menu acts on the effect it was opened on: after another edit put a different effect at that
    // index, its entries change nothing.
    clickIn(*paramRow(0, 2), panel->lane().xOfFrame(20), 19, 1, right);
    // The replacement has a key at frame 20 too, so index, parameter and frame all still match the
    // open menu. Only the effect itself differs, and that alone must stop the deletion.
    editor->perform("swap", [&](Sequence& s) {
        Clip* c = s.findClip(id);
        c->effects[0] = makeEffect(EffectType::transform);
        c->effects[0].params[2].keys = {{20, 7.0}};
    });
    pick("Delete Keyframe");
    EXPECT_EQ(param(id, 0, 2).keys.size(), 1u);
}

TEST_F(RowsTest, StopwatchAndKeyButtons)
{
    const std::int32_t id = videoClip(0, 100);
    select(id);
    show();
    ParamRow* scale = paramRow(0, 2);
    EXPECT_FALSE(scale->keyButton.isVisible());
    EXPECT_FALSE(scale->animateButton.active);
    editor->setPlayhead(10);
    // Turning animation on puts a first key at the playhead, frame 10, so the key button appears
    // and is lit at once.
    scale->animateButton.onClick();
    EXPECT_EQ(undoNames().back(), "Toggle Animation");
    ASSERT_EQ(param(id, 0, 2).keys.size(), 1u);
    EXPECT_TRUE(scale->keyButton.isVisible());
    EXPECT_TRUE(scale->keyButton.active);
    editor->setPlayhead(40);
    // Moving the playhead is enough to refresh the button; there is no key at 40 yet.
    EXPECT_FALSE(scale->keyButton.active);
    scale->keyButton.onClick(); // adds a key holding the value there
    EXPECT_EQ(param(id, 0, 2).keys.size(), 2u);
    EXPECT_EQ(undoNames().back(), "Keyframe");
    scale->previousKeyButton.onClick();
    EXPECT_EQ(editor->playhead, 10);
    // Already on the first key, so there is none to go back to and the playhead stays. The same
    // holds for the last key below.
    scale->previousKeyButton.onClick();
    EXPECT_EQ(editor->playhead, 10);
    scale->nextKeyButton.onClick();
    EXPECT_EQ(editor->playhead, 40);
    scale->nextKeyButton.onClick();
    EXPECT_EQ(editor->playhead, 40);
    scale->keyButton.onClick(); // removes the key at 40
    editor->setPlayhead(10);
    // Gives the remaining key a value other than the default of 100, so the check after its
    // removal can tell the key's value from the parameter's default.
    editor->perform("v", [&](Sequence& s) { s.findClip(id)->effects[0].params[2].keys[0].value = 130.0; });
    scale->keyButton.onClick(); // the only key: the parameter becomes static at its value
    EXPECT_TRUE(param(id, 0, 2).keys.empty());
    EXPECT_DOUBLE_EQ(param(id, 0, 2).value, 130.0);
    scale->resetButton.onClick();
    EXPECT_DOUBLE_EQ(param(id, 0, 2).value, 100.0);
    EXPECT_EQ(undoNames().back(), "Reset Parameter");
}

// Mid-gesture each number reads what the project holds, as the knob does; they used to keep the value from
// before the gesture until its release (34.9 shown while the project held 3.5).
TEST_F(RowsTest, NumbersFollowEveryStepOfAGesture)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::colorWheels});
    select(id);
    show(640, 1300);
    constexpr int held = 0x20; // the left button, as the window reports it during a drag
    const int sw = ParamRow::sliderWidth(panel->controlsWidth());
    const auto wheel = rowsOf<WheelsRow>();
    ASSERT_EQ(wheel.size(), 1u);
    const float r = wheel[0]->wheelSize() / 2 - 6;
    // The wheel's drag starts in the centre of the second wheel, goes up by half of r and then out
    // to the right by r, which moves parameters 3 and 4 of the effect together.
    const auto midtones = wheel[0]->centre(1);
    struct Step {
        pelorin::Component* on;
        float x, y;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> fields; // effect, parameter
        std::vector<Step> path;                  // press, moves, release
    };
    ParamRow* scale = paramRow(0, 2);
    ASSERT_NE(scale, nullptr);
    const float knob = 38.0f + float(sw) * 100.0f / 200.0f;
    const Case cases[] = {
        {"the slider", {{0, 2}}, {{scale, knob, 28}, {scale, knob + 15, 28}, {scale, knob + 40, 28}}},
        {"the wheel", {{2, 3}, {2, 4}},
         {{wheel[0], midtones.x, midtones.y}, {wheel[0], midtones.x, midtones.y - r / 2}, {wheel[0], midtones.x + r, midtones.y}}},
        {"the number itself", {{0, 2}}, {{&scale->valueField, 10, 10}, {&scale->valueField, 30, 10}, {&scale->valueField, 55, 10}}},
    };
    // Formats the project's value with a separate field that copies the row's decimals, offset and
    // suffix. Comparing against the row's own value would not reveal a number that lags behind the
    // project.
    const auto expectedText = [&](const ParamRow& row) {
        ValueField formatted;
        formatted.decimals = row.valueField.decimals;
        formatted.displayOffset = row.valueField.displayOffset;
        formatted.setSuffix(row.valueField.suffix);
        formatted.value = param(id, row.effectIndex, row.paramIndex).valueAt(editor->playhead);
        return formatted.displayText();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> before;
        // Remembers the texts from before the gesture. A gesture that missed its target would
        // leave row and project in agreement, so the comparison after the release needs this to
        // fail in that case.
        for (const auto& [e, p] : c.fields)
            before.push_back(paramRow(e, p)->valueField.displayText());
        for (std::size_t i = 0; i < c.path.size(); ++i) {
            const Step& step = c.path[i];
            const auto w = at(*step.on, step.x, step.y);
            // The first point only places the pointer and presses; a press alone need not change
            // anything, so the checks start with the first move.
            if (i == 0) {
                window->move(w.x, w.y);
                window->press(w.x, w.y);
                continue;
            }
            window->move(w.x, w.y, held);
            ASSERT_TRUE(editor->liveEditActive) << "still mid-gesture at step " << i;
            for (const auto& [e, p] : c.fields)
                EXPECT_EQ(paramRow(e, p)->valueField.displayText(), expectedText(*paramRow(e, p))) << e << "/" << p << " at step " << i;
            // The release comes after this step's checks, so the last position too is judged while
            // the gesture is open.
            if (i + 1 == c.path.size())
                window->release(w.x, w.y);
        }
        for (std::size_t f = 0; f < c.fields.size(); ++f) {
            ParamRow* row = paramRow(c.fields[f].first, c.fields[f].second);
            EXPECT_NE(row->valueField.displayText(), before[f]) << "the gesture changed nothing";
            EXPECT_EQ(row->valueField.displayText(), expectedText(*row)) << "after the release";
        }
    }

    // Another panel's drag (an agent, the program monitor): the number follows each step and its end.
    editor->beginLiveEdit("Elsewhere");
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(id)->effects[0].params[2].value = 60.0; });
    EXPECT_EQ(paramRow(0, 2)->valueField.displayText(), "60.0%");
    editor->endLiveEdit();
    EXPECT_EQ(paramRow(0, 2)->valueField.displayText(), "60.0%");
}

TEST_F(RowsTest, RowsBuiltDuringAnotherPanelsDragShowTheProject)
{
    const std::int32_t id = videoClip(0, 100);
    select(id);
    show();
    editor->setPlayhead(1);

    // Rows built while another panel's drag is open (its first change added an effect) used to show 0.
    editor->beginLiveEdit("Elsewhere");
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(id)->effects.push_back(makeEffect(EffectType::gaussianBlur)); });
    // There is no drain before this: a change of structure inside a live edit has rebuilt the rows
    // by the time updateLiveEdit returns.
    ASSERT_NE(paramRow(2, 0), nullptr) << "rebuilt with the new effect";
    for (ParamRow* row : rowsOf<ParamRow>())
        EXPECT_EQ(row->valueField.value, param(id, row->effectIndex, row->paramIndex).valueAt(1))
            << row->effectIndex << " " << row->paramIndex;
    editor->endLiveEdit();
}

// ---------------------------------------------------------------------------------------------------------
// Choice and colour rows

TEST(ChoiceRowRules, StoredValuesSelectCheckedItems)
{
    struct Case {
        double value;
        int id;
    };
    // An item's id is the rounded value plus 1, and 0 means no selection. 1.6 rounds to 2 and
    // gives 3; 2.5 rounds up to 3 and gives 4; -0.4 rounds to zero and gives 1. The large and
    // non-finite values must be turned away before a conversion to int, which C++ leaves undefined
    // for them.
    for (const Case c : {Case {1.6, 3}, Case {2.5, 4}, Case {0.0, 1}, Case {-0.4, 1}, Case {-3.0, 0},
                         Case {std::nan(""), 0}, Case {INFINITY, 0}, Case {-INFINITY, 0}, Case {1e300, 0}})
        EXPECT_EQ(ChoiceParamRow::itemIdForValue(c.value), c.id) << c.value;
}

TEST_F(RowsTest, ChoosingAnItemStoresItsIndexAndDropsKeys)
{
    const std::int32_t id = videoClip(0, 100);
    editor->perform("keys", [&](Sequence& s) { s.findClip(id)->effects[1].params[1].keys = {{5, 1.0}}; });
    select(id);
    show();
    auto rows = rowsOf<ChoiceParamRow>();
    ASSERT_EQ(rows.size(), 1u);
    ChoiceParamRow* blend = rows[0];
    // The box shows the static value, 0 with id 1. The key's 1.0 would have been id 2.
    EXPECT_EQ(blend->comboBox.getSelectedId(), 1);
    const auto entries = undoCount();
    // Id 3 is the third item and is stored as 2.0. The key has to go, or it would go on overriding
    // the value just chosen.
    blend->comboBox.setSelectedId(3, pelorin::sendNotificationSync);
    EXPECT_DOUBLE_EQ(param(id, 1, 1).value, 2.0);
    EXPECT_TRUE(param(id, 1, 1).keys.empty());
    EXPECT_EQ(undoCount(), entries + 1);
    EXPECT_EQ(undoNames().back(), "Change Blend Mode");
    // Setting what is already stored is no change and adds no entry.
    blend->set(2.0);
    EXPECT_EQ(undoCount(), entries + 1);
    // Values from a file that name no item select none, without undefined conversions.
    for (double bad : {std::nan(""), 1e300, -double(INFINITY)}) {
        editor->perform("bad", [&](Sequence& s) { s.findClip(id)->effects[1].params[1].value = bad; });
        EXPECT_EQ(blend->comboBox.getSelectedId(), 0) << bad;
    }
}

TEST_F(RowsTest, ColourParameterShowsStoresAndRecordsOneEntryPerPickerSession)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::dropShadow});
    // A colour is kept as its 32-bit ARGB number in a double, which holds such integers exactly.
    editor->perform("red", [&](Sequence& s) { s.findClip(id)->effects[2].params[0].value = double(0xFFFF0000u); });
    select(id);
    show(640, 1000);
    // Undo restores the selection, which rebuilds the rows: find the row again after it.
    auto colourRow = [&] {
        ChoiceParamRow* found = nullptr;
        for (auto* r : rowsOf<ChoiceParamRow>())
            if (r->effectIndex == 2)
                found = r;
        return found;
    };
    ChoiceParamRow* colour = colourRow();
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->colourButton.colour, 0xFFFF0000u);
    window->frame();
    const auto mid = at(colour->colourButton, 22, 12);
    EXPECT_EQ(pixel(int(mid.x), int(mid.y)), 0xFFFF0000u);

    const auto entries = undoCount();
    clickIn(colour->colourButton, 22, 12);
    auto* selector = dynamic_cast<pelorin::ColourSelector*>(callOut.get());
    ASSERT_NE(selector, nullptr);
    // Three changes while the picker is open, as when dragging through colours. The last one
    // stays: 0xFF0000FF is 4278190335.
    for (std::uint32_t c : {0xFF00FF00u, 0xFF00FFFFu, 0xFF0000FFu})
        selector->onColourChanged(pelorin::Colour(c));
    dismissCallOut();
    EXPECT_DOUBLE_EQ(param(id, 2, 0).value, 4278190335.0);
    EXPECT_EQ(undoCount(), entries + 1);
    EXPECT_EQ(undoNames().back(), "Change Colour");
    // One undo goes back to red, not to the green or cyan in between, so the session really is a
    // single step.
    editor->undo();
    EXPECT_DOUBLE_EQ(param(id, 2, 0).value, double(0xFFFF0000u));
    colour = colourRow();

    // An edit elsewhere closes the session; the next colour begins another.
    clickIn(colour->colourButton, 22, 12);
    selector = dynamic_cast<pelorin::ColourSelector*>(callOut.get());
    selector->onColourChanged(pelorin::Colour(0xFF112233u));
    // This entry ends the picker's open edit although the picker stays on screen. The next colour
    // must open a new one instead of merging into the edit before it, hence the three names in
    // this order.
    editor->perform("Elsewhere", [&](Sequence& s) { s.findClip(id)->name = "x"; });
    selector->onColourChanged(pelorin::Colour(0xFF445566u));
    dismissCallOut();
    const auto names = undoNames();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[names.size() - 3], "Change Colour");
    EXPECT_EQ(names[names.size() - 2], "Elsewhere");
    EXPECT_EQ(names.back(), "Change Colour");

    // A stored colour that is no number shows the descriptor's default.
    editor->perform("bad", [&](Sequence& s) { s.findClip(id)->effects[2].params[0].value = std::nan(""); });
    EXPECT_EQ(colour->colourButton.colour, 0xFF000000u);
    // Finite, but far beyond 32 bits, so a test for NaN alone would not catch it.
    editor->perform("bad", [&](Sequence& s) { s.findClip(id)->effects[2].params[0].value = 1e300; });
    EXPECT_EQ(colour->colourButton.colour, 0xFF000000u);
}

// ---------------------------------------------------------------------------------------------------------
// Effect headers

TEST_F(RowsTest, BadgeTogglesOnlyInsideItsBox)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::gaussianBlur});
    select(id);
    show(640, 1400);
    struct Case {
        float x;
        bool toggles;
    };
    // The badge takes x from 22 up to and including 39. At 21 and 40 the click belongs to the
    // header and folds the effect, which is why the switch and the undo count must stay as they
    // were.
    for (const Case c : {Case {22, true}, Case {39, true}, Case {21, false}, Case {40, false}}) {
        const bool before = liveClip(id).effects[2].on;
        const auto entries = undoCount();
        clickIn(*header(2), c.x, 12);
        drain();
        EXPECT_EQ(liveClip(id).effects[2].on != before, c.toggles) << c.x;
        EXPECT_EQ(undoCount(), entries + (c.toggles ? 1u : 0u)) << c.x;
        if (c.toggles)
            EXPECT_EQ(undoNames().back(), "Toggle Effect");
        else
            clickIn(*header(2), c.x, 12); // unfold again
        // Folding rebuilds later, so the rows are brought up to date before the next case looks up
        // its header.
        drain();
    }
    // Built-in effects toggle too.
    clickIn(*header(1), 30, 12);
    EXPECT_FALSE(liveClip(id).effects[1].on);
}

TEST_F(RowsTest, MenuEnablesMovesByPositionAndBuiltInsHaveNone)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::gaussianBlur, EffectType::tint});
    const std::int32_t sound = videoClip(0, 100, {}, 0, ClipKind::audio);
    select(id);
    show(640, 1000);
    for (int builtIn : {0, 1}) {
        clickIn(*header(builtIn), 100, 12, 1, right);
        EXPECT_TRUE(menus.empty()) << builtIn;
    }
    // Looks in the menu opened last. A missing item counts as disabled too, so the two menus
    // below, which each enable what the other disables, also show that both Move items exist.
    auto enabled = [&](const char* text) {
        for (const auto& item : menus.back().getItems())
            if (item.text == text)
                return item.isEnabled;
        return false;
    };
    clickIn(*header(2), 100, 12, 1, right);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_FALSE(enabled("Move Up")); // under Opacity
    EXPECT_TRUE(enabled("Move Down"));
    EXPECT_TRUE(enabled("Clear (Remove Effect)"));
    clickIn(*header(3), 100, 12, 1, right);
    EXPECT_TRUE(enabled("Move Up"));
    EXPECT_FALSE(enabled("Move Down"));
    pick("Move Up");
    // The two added effects have changed places; Motion and Opacity stay at 0 and 1.
    EXPECT_EQ(liveClip(id).effects[2].type, EffectType::tint);
    EXPECT_EQ(liveClip(id).effects[3].type, EffectType::gaussianBlur);
    EXPECT_EQ(undoNames().back(), "Move Effect");
    drain();
    // An audio clip's first effect is built in as well, so its header must not open a menu either.
    select(sound);
    menus.clear();
    clickIn(*header(0), 100, 12, 1, right);
    EXPECT_TRUE(menus.empty());
}

TEST(EffectMoves, AnEffectMovesWithItsMasksAndAMaskStaysInItsBlock)
{
    // A mask with 1.0 in parameter 12 belongs to the effect above it. An effect and the attached
    // masks that follow it form one block.
    auto attached = [] {
        Effect m = makeEffect(EffectType::mask);
        m.params[12].value = 1.0;
        return m;
    };
    Clip clip;
    clip.effects = {makeEffect(EffectType::motion), makeEffect(EffectType::opacity), makeEffect(EffectType::gaussianBlur),
                    attached(), attached(), makeEffect(EffectType::tint)};
    using V = std::vector<int>;
    struct Case {
        int index, direction;
        std::optional<V> order;
    };
    // An order lists old indices by new position: {0, 1, 5, 2, 3, 4} puts the tint, once at 5,
    // into slot 2 and moves the blur and its masks down by one. No value means that the move is
    // not possible, so the menu item can be disabled.
    const Case cases[] = {
        {2, +1, V {0, 1, 5, 2, 3, 4}}, // the blur jumps over the tint with both masks
        {5, -1, V {0, 1, 5, 2, 3, 4}}, // the tint jumps over the whole blur block
        {2, -1, std::nullopt},          // under Opacity
        {3, -1, std::nullopt},          // the first mask cannot leave its block upwards
        {3, +1, V {0, 1, 2, 4, 3, 5}},  // masks swap among themselves
        {4, +1, std::nullopt},          // the last mask cannot leave downwards
        {5, +1, std::nullopt},
        {0, -1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EffectHeaderRow::movedOrder(clip.effects, c.index, c.direction), c.order)
            << c.index << " " << c.direction;

    // Down then up gives back the same masking.
    const auto groups = maskedEffectGroups(clip);
    Clip moved = clip;
    auto apply = [](Clip& c, const V& order) {
        std::vector<Effect> out;
        for (int i : order)
            out.push_back(c.effects[std::size_t(i)]);
        c.effects = out;
    };
    // The blur goes from 2 to 3 and takes its masks along to 4 and 5, which is why the way back
    // below starts from index 3.
    apply(moved, *EffectHeaderRow::movedOrder(moved.effects, 2, +1));
    ASSERT_EQ(maskedEffectGroups(moved).size(), groups.size());
    std::vector<int> blurMasks;
    for (const auto& g : maskedEffectGroups(moved))
        if (g.effectIndex == 3)
            blurMasks = g.maskIndices;
    EXPECT_EQ(blurMasks, (std::vector<int> {4, 5}));
    apply(moved, *EffectHeaderRow::movedOrder(moved.effects, 3, -1));
    EXPECT_EQ(moved.effects, clip.effects);
    EXPECT_EQ(maskedEffectGroups(moved), groups);
    // An attached mask names its effect in the title.
    EXPECT_EQ(EffectHeaderRow::titleFor(clip, 3), "Mask (Gaussian Blur)");
    EXPECT_EQ(EffectHeaderRow::titleFor(clip, 2), "Gaussian Blur");
}

TEST_F(RowsTest, ClearActsOnlyOnTheEffectItWasOpenedOn)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::gaussianBlur, EffectType::tint});
    select(id);
    show(640, 1400);
    clickIn(*header(2), 100, 12, 1, right);
    // An agent's edit puts another effect at that index before the choice.
    editor->perform("Agent", [&](Sequence& s) { s.findClip(id)->effects.erase(s.findClip(id)->effects.begin() + 2); });
    pick("Clear (Remove Effect)");
    // Motion, Opacity and the tint that slid into index 2. The menu had been opened on the blur,
    // which is no longer there, so the choice removes nothing.
    ASSERT_EQ(liveClip(id).effects.size(), 3u);
    EXPECT_EQ(liveClip(id).effects[2].type, EffectType::tint);
    // Unchanged, it removes it; the rebuild inside the action deletes no live row.
    drain();
    clickIn(*header(2), 100, 12, 1, right);
    pick("Clear (Remove Effect)");
    EXPECT_EQ(liveClip(id).effects.size(), 2u);
    EXPECT_EQ(undoNames().back(), "Remove Effect");
    drain();
    // The rows on screen were built for the structure the project has now, so no rebuild is
    // outstanding.
    EXPECT_EQ(panel->structureKey(), panel->builtStructureKey());
}

TEST_F(RowsTest, ResetKeepsTheSwitchAndFoldingIsSharedByName)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::gaussianBlur});
    const std::int32_t other = videoClip(200, 100, {EffectType::gaussianBlur});
    editor->perform("set", [&](Sequence& s) {
        Effect& blur = s.findClip(id)->effects[2];
        // Switched off and animated, so that the reset has something to clear and something it
        // must leave alone.
        blur.on = false;
        blur.params[0].keys = {{3, 40.0}};
    });
    select(id);
    show();
    header(2)->resetButton.onClick();
    EXPECT_EQ(undoNames().back(), "Reset Effect");
    EXPECT_FALSE(liveClip(id).effects[2].on);
    EXPECT_TRUE(liveClip(id).effects[2].params[0].keys.empty());
    EXPECT_DOUBLE_EQ(liveClip(id).effects[2].params[0].value, 10.0);

    // Counts Opacity's value row and its blend mode row; a comparison that holds adds 1.
    const auto opacityRows = [&] {
        int n = 0;
        for (auto* r : rowsOf<ParamRow>())
            n += r->effectIndex == 1;
        for (auto* r : rowsOf<ChoiceParamRow>())
            n += r->effectIndex == 1;
        return n;
    };
    EXPECT_EQ(opacityRows(), 2);
    clickIn(*header(1), 100, 12);
    EXPECT_EQ(opacityRows(), 2); // the rebuild waits for the loop
    drain();
    EXPECT_EQ(opacityRows(), 0);
    // The second clip was not touched, yet its Opacity comes up folded: the state goes with the
    // effect's name, not with the clip.
    select(other);
    EXPECT_EQ(opacityRows(), 0);
    clickIn(*header(1), 100, 12);
    drain();
    EXPECT_EQ(opacityRows(), 2);
}

TEST_F(RowsTest, MaskHeaderSelectsBeforeItFolds)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::mask, EffectType::mask});
    select(id);
    show(640, 1400);
    // With two masks the later one, at index 3, is active to begin with, so the header at 2
    // belongs to a mask that is not selected.
    ASSERT_EQ(editor->activeMaskIndex(id), 3);
    const auto before = rowsOf<EffectHeaderRow>().size();
    clickIn(*header(2), 100, 12); // selects the first mask; the rebuild it causes keeps this row alive
    EXPECT_EQ(editor->activeMaskIndex(id), 2);
    drain();
    // The first click changed the active mask and left the number of headers as it was.
    EXPECT_EQ(rowsOf<EffectHeaderRow>().size(), before);
    clickIn(*header(2), 100, 12);
    drain();
    EXPECT_GT(rowsOf<EffectHeaderRow>().size(), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Transition row

class TransitionRowTest : public RowsTest {
protected:
    // Two clips on V1; `touching` puts the second right after the first.
    void setUpPair(bool touching, double fps = 24.0, std::int64_t frames = 48)
    {
        // By default 48 frames at 24 fps, which makes a transition of 2 seconds.
        editor->perform("fps", [&](Sequence& s) { s.fps = fps; });
        first = videoClip(0, 100);
        second = videoClip(touching ? 100 : 120, 100);
        editor->perform("t", [&](Sequence& s) {
            s.findClip(second)->tin = Transition {TransitionType::dipToBlack, frames, 0, 0};
            s.findClip(second)->tout = Transition {TransitionType::crossDissolve, frames, 0, 0};
            s.findClip(first)->tin = Transition {TransitionType::wipe, frames, 0, 0};
        });
    }
    TransitionRow* selectTransition(std::int32_t clip, int edge)
    {
        // Edge 0 is the clip's tin and edge 1 its tout. Returns null unless the panel shows
        // exactly one transition row. Selecting anew can replace the row, so take the pointer from
        // the latest call.
        editor->deselectAll();
        editor->setSelectedTransition(Editor::TransitionSel {clip, edge});
        auto rows = rowsOf<TransitionRow>();
        return rows.size() == 1 ? rows[0] : nullptr;
    }
    std::int32_t first = 0, second = 0;
};

TEST_F(TransitionRowTest, SecondsAndAlignment)
{
    setUpPair(true);
    show();
    TransitionRow* row = selectTransition(second, 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->durationField->displayText(), "48 fr");
    EXPECT_EQ(row->secondsText(), "2.00 s");
    // Alignment follows the neighbours. The second clip starts where the first ends, so its tin is
    // centred on the cut; its tout has no clip after it and ends at the cut; the first clip's tin
    // has none before it and starts there.
    EXPECT_EQ(row->alignmentText(), "Center at Cut");
    EXPECT_EQ(row->typeBox.getNumItems(), 11);
    EXPECT_EQ(selectTransition(second, 1)->alignmentText(), "End at Cut");
    EXPECT_EQ(selectTransition(first, 0)->alignmentText(), "Start at Cut");
    // Moving the clip to 130 opens a gap of 30 frames, so its tin no longer has a neighbour to
    // share the cut with.
    editor->perform("gap", [&](Sequence& s) { s.findClip(second)->start = 130; });
    EXPECT_EQ(selectTransition(second, 0)->alignmentText(), "Start at Cut");
    editor->perform("fps", [&](Sequence& s) {
        // 30 frames at 29.97 fps last 1.001 s, shown as 1.00.
        s.fps = 29.97;
        s.findClip(second)->tin.dur = 30;
    });
    EXPECT_EQ(selectTransition(second, 0)->secondsText(), "1.00 s");
}

TEST_F(TransitionRowTest, DurationAndTypeEditsAreOneEntryEach)
{
    setUpPair(false);
    show();
    TransitionRow* row = selectTransition(second, 1);
    const auto entries = undoCount();
    // Far more to the left than 48 frames are worth: the duration stops at 1, since 0 frames would
    // be no transition.
    dragIn(*row->durationField, 40, 10, -400, 10);
    EXPECT_EQ(liveClip(second).tout.dur, 1);
    EXPECT_EQ(undoCount(), entries + 1);
    EXPECT_EQ(undoNames().back(), "Transition Duration");
    typeInto(*row->durationField, "nan");
    EXPECT_EQ(liveClip(second).tout.dur, 1);
    EXPECT_EQ(undoCount(), entries + 1);
    typeInto(*row->durationField, "20");
    EXPECT_EQ(liveClip(second).tout.dur, 20);
    EXPECT_EQ(undoCount(), entries + 2);
    // Ids start at 1 and follow the row's list of types, so id 4 is the fourth type, the wipe.
    row->typeBox.setSelectedId(4, pelorin::sendNotificationSync);
    EXPECT_EQ(liveClip(second).tout.type, TransitionType::wipe);
    EXPECT_EQ(undoNames().back(), "Change Transition to Wipe");
}

TEST_F(TransitionRowTest, RemoveTransitionFromItsOwnButton)
{
    setUpPair(false);
    show();
    TransitionRow* row = selectTransition(second, 1);
    ASSERT_NE(row, nullptr);
    clickIn(row->removeButton, 20, 10);
    EXPECT_FALSE(liveClip(second).tout.inUse());
    EXPECT_EQ(undoNames().back(), "Remove Transition");
    // The row is out of the panel at once, but its object has to live on, because its own button's
    // click is still being handled when the edit is made.
    EXPECT_TRUE(rowsOf<TransitionRow>().empty());
    drain(); // the old row goes only now, after its click has returned
    EXPECT_EQ(panel->clipId, 0);
}

} // namespace
} // namespace lirvo::test

namespace lirvo::test {
namespace {

std::string readFile(const std::string& path)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keys with every mix of hold and easing, painted on a wide lane, against the model of the interpolation.
TEST_F(RowsTest, PaintedValueCurveFollowsTheInterpolation)
{
    const std::int32_t id = videoClip(1000, 160);
    std::vector<Keyframe> keys;
    // Frames 0 to 140 in steps of 20, values in turn 10 and 90. Keys 4, 5 and 6 hold. The spans
    // before them pair easeOut of the left key with easeIn of the right one in the four possible
    // ways: 0 to 1 eases in, 1 to 2 neither, 2 to 3 both, 3 to 4 out.
    for (int i = 0; i < 8; ++i)
        keys.push_back({i * 20, (i % 2 == 0) ? 10.0 : 90.0, (i & 4) != 0 && i != 7, (i & 1) != 0, (i & 2) != 0});
    editor->perform("keys", [&](Sequence& s) { s.findClip(id)->effects[1].params[0].keys = keys; });
    select(id);
    show(1400, 420);
    editor->setPlayhead(0); // the playhead line lies far left of the lane
    ParamRow* row = paramRow(1, 0);
    ASSERT_NE(row, nullptr);
    const int w = row->getWidth(), h = row->getHeight();
    pelorin::Image image(pelorin::Image::ARGB, w, h);
    {
        // The block ends the Graphics object before the pixels are read.
        pelorin::Graphics g(image);
        row->paint(g);
    }
    const double cw = panel->controlsWidth();
    // The script reads raw data by position: eight doubles first, five more for each key, then the
    // pixels row by row from the top. A change to this order must be made in the script too. The
    // background goes along because alternate rows are painted in a different shade.
    std::string input = lirvo::testing::rawBytes(std::vector<double> {
        cw, double(w), double(h), 160.0, 0.0, 100.0, double(row->alternate ? 0xFF28282Du : 0xFF17171Au), double(keys.size())});
    for (const Keyframe& k : keys)
        input += lirvo::testing::rawBytes(
            std::vector<double> {double(k.frame), k.value, double(k.hold), double(k.easeIn), double(k.easeOut)});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            lirvo::testing::appendRaw(input, image.getPixelAt(x, y).getARGB());
    const auto result = lirvo::testing::runPython(readFile(UI_EFFECTS_TESTS_DIR "/curve_oracle.py"), input);
    // The script's own output is printed on failure, as the exit code alone would say little.
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    const auto numbers = lirvo::testing::numbersIn(result.out);
    ASSERT_EQ(numbers.size(), 2u) << result.out;
    EXPECT_GT(numbers[0], 200);
    EXPECT_LE(numbers[1], 0.5);
}

// The marks by shape: a hold key is a filled square, both easings a disc, one easing half round.
TEST_F(RowsTest, KeyMarksHaveTheirShapes)
{
    const std::int32_t id = videoClip(1000, 100);
    editor->perform("keys", [&](Sequence& s) {
        s.findClip(id)->effects[1].params[0].keys = {{10, 50.0, true}, {40, 50.0, false, true, true},
                                                      {70, 50.0, false, true, false}, {90, 50.0, false, false, true}};
    });
    select(id);
    show(1000, 420);
    editor->setPlayhead(0);
    ParamRow* row = paramRow(1, 0);
    pelorin::Image image(pelorin::Image::ARGB, row->getWidth(), row->getHeight());
    {
        pelorin::Graphics g(image);
        row->paint(g);
    }
    const LaneGeometry lane = panel->lane();
    const float cy = row->getHeight() * 0.5f;
    // Turns an offset from the mark's centre into the pixel containing that point and tests its
    // green channel, which is enough to tell light grey from the dark lane.
    auto lit = [&](float frame, float dx, float dy) {
        const int x = int(std::floor(lane.xOfFrame(frame) + dx)), y = int(std::floor(cy + dy));
        return ((image.getPixelAt(x, y).getARGB() >> 8) & 0xFF) > 0x80; // marks are light grey on a dark lane
    };
    struct Probe {
        float frame, dx, dy;
        bool inked;
    };
    // The points are chosen where the shapes differ. At (-4.5, 0) a disc is filled, while (-4.5,
    // -4.5) is about 6.4 pixels from the centre and outside it.
    const Probe probes[] = {
        // hold: the square's corners are filled
        {10, -3.0f, -3.0f, true}, {10, 2.5f, 2.5f, true}, {10, -5.5f, 0, false},
        // a disc: round, so its bounding corners are empty but its sides full
        {40, -4.5f, 0, true}, {40, 4.0f, 0, true}, {40, -4.5f, -4.5f, false}, {40, 0, -4.5f, true},
        // ease in: round on the left (filled at the upper left), pointed on the right (empty there)
        {70, -3.0f, -3.0f, true}, {70, 3.5f, -3.5f, false},
        // ease out: the mirror image
        {90, 3.0f, -3.0f, true}, {90, -3.5f, -3.5f, false},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(lit(p.frame, p.dx, p.dy), p.inked) << p.frame << " " << p.dx << " " << p.dy;
}

} // namespace
} // namespace lirvo::test

namespace lirvo::test {
namespace {

// An agent's edit in the middle of a slider drag rebuilds the rows under the pressed one: the drag goes on
// into a released row without harm, and the agent's entry stays.
TEST_F(RowsTest, AnEditElsewhereDuringASliderDrag)
{
    const std::int32_t id = videoClip(0, 100);
    select(id);
    show();
    ParamRow* scale = paramRow(0, 2);
    const int sw = ParamRow::sliderWidth(panel->controlsWidth());
    const auto a = at(*scale, 38.0f + sw * 0.5f, 28);
    window->move(a.x, a.y);
    window->press(a.x, a.y);
    // The first move with the button held opens the live edit that the next line interrupts.
    window->move(a.x + 10, a.y, 0x20);
    editor->addEffect(id, EffectType::gaussianBlur); // as an agent would: the structure changes
    // The old row is still alive at this point, so the new one cannot have been given the same
    // address and comparing pointers is sound.
    EXPECT_NE(paramRow(0, 2), scale);
    window->move(a.x + 20, a.y, 0x20);
    // Destroys the row that took the press while the button is still down; the two events after it
    // must cope with its absence.
    drain(); // the released rows go
    window->move(a.x + 30, a.y, 0x20);
    window->release(a.x + 30, a.y);
    // Motion, Opacity and the added blur: the rest of the drag did not undo the other edit.
    EXPECT_EQ(liveClip(id).effects.size(), 3u);
    // The drag so far became its own entry when the agent's edit closed it; nothing after that.
    const auto names = undoNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "Change Scale");
    EXPECT_EQ(names.back(), "Add Gaussian Blur");
    EXPECT_FALSE(editor->liveEditActive);
}

TEST_F(TransitionRowTest, AnAudioTransitionListsOnlyAudioTypes)
{
    const std::int32_t sound = videoClip(0, 100, {}, 0, ClipKind::audio);
    editor->perform("t", [&](Sequence& s) {
        s.findClip(sound)->tout = Transition {TransitionType::constantPower, 20, 0, 0};
    });
    show();
    TransitionRow* row = selectTransition(sound, 1);
    ASSERT_NE(row, nullptr);
    // Two entries, where a video transition offers 11.
    ASSERT_EQ(row->typeBox.getNumItems(), 2);
    EXPECT_EQ(row->types, (std::vector<TransitionType> {TransitionType::constantPower, TransitionType::constantGain}));
    // The stored type is the first in the list, hence id 1.
    EXPECT_EQ(row->typeBox.getSelectedId(), 1);
    // The key carries the clip and the edge, so choosing another transition changes the structure
    // and leads to new rows.
    EXPECT_EQ(panel->structureKey(), fmt::format("trans:{}:1:true", sound));
}

} // namespace
} // namespace lirvo::test
