/*
 * Builds and runs a scrolling list of grading controls for one clip, and turns what the user does
 * there into undoable edits of that clip's effects. Controls hold an effect type and a parameter
 * index, not a clip, so each read or write looks the target up again through `targetId`. Writes
 * become closures that find the clip by id in the sequence they are handed, and the editor runs
 * them either as one step or inside a live edit that spans a drag. `rebuild` creates the rows and
 * records the clip they were made for; the listener callbacks compare that record with the current
 * target to choose between rebuilding and repainting. The automatic correction renders sample
 * frames, keeps its full-strength result with the clip's id, and scales that result whenever the
 * intensity changes.
 */
#include "ui/colour/TintaraPanel.h"

#include "base/UndoNames.h"
#include "editor/FoldedStep.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/io/Translate.h"
#include "model/records/SequenceLimits.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"
#include "render/gpu/AnyCompositor.h"
#include "ui/colour/rows/CollapsedSections.h"
#include "ui/colour/rows/CurvesRow.h"
#include "ui/colour/rows/IntensityRow.h"
#include "ui/colour/rows/SliderLook.h"
#include "ui/colour/rows/SubheadRow.h"
#include "ui/colour/rows/WheelsRow.h"
#include "ui/widgets/rows/ButtonsRow.h"
#include "ui/widgets/rows/InfoRow.h"
#include "ui/widgets/rows/SectionRow.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace lirvo {

using rows::SliderStyle;

namespace {

constexpr EffectType kColour = EffectType::tintaraColor;
// The effect kinds that the bypass switch turns on and off together; effects of other kinds on the
// clip are left alone.
constexpr std::array<EffectType, 4> kPanelEffects{EffectType::tintaraColor, EffectType::vignette, EffectType::rgbCurves,
                                                   EffectType::colorWheels};

// The position of a value decides which parameter it goes to: entry i is written to parameter
// `kLookParams[i]`.
struct Look {
    const char* name;
    std::array<double, 7> values; // saturation, vibrance, faded film, shadow hue, shadow tint, highlight hue, highlight tint
};
// Parameter indices in the order of `Look::values`. For "Warm" this gives 6 = 100, 7 = 15, 10 = 0,
// 11 = 30, 12 = 12, 13 = 40 and 14 = 28. Reordering one list without the other would send values
// to the wrong parameters.
constexpr std::array<std::int32_t, 7> kLookParams{6, 7, 10, 11, 12, 13, 14};

// The order matters: buttons and `applyLook` address a look by its index, with bounds written as 8
// and 7, so a new entry needs those changed too. Entry 0 must stay equal to the slider defaults,
// because `appliedLook` uses it for a clip without the effect.
const std::array<Look, 8>& looks()
{
    static const std::array<Look, 8> table{{
        {"None", {100, 0, 0, 210, 0, 40, 0}},
        {"Warm", {100, 15, 0, 30, 12, 40, 28}},
        {"Cool", {100, 10, 0, 205, 28, 190, 12}},
        {"Teal & Orange", {105, 15, 0, 190, 45, 30, 40}},
        {"Vintage", {80, -10, 45, 200, 10, 45, 28}},
        {"Bleach", {45, -20, 0, 210, 0, 40, 0}},
        {"Black & White", {0, 0, 0, 210, 0, 40, 0}},
        {"Vivid", {115, 45, 0, 210, 0, 40, 0}},
    }};
    return table;
}

bool isPanelEffect(EffectType type) { return std::find(kPanelEffects.begin(), kPanelEffects.end(), type) != kPanelEffects.end(); }

// The clip's first effect of the kind, appended when missing. A new Vignette starts at Amount 0, so that
// adding it changes nothing visible.
Effect& effectOfType(Clip& clip, EffectType type)
{
    // Must be read before `effectOfKind`, which appends a missing effect and would make the answer
    // true in both cases.
    const bool existed = clip.findEffect(type) != nullptr;
    Effect& effect = clip.effectOfKind(type);
    if (!existed && type == EffectType::vignette && !effect.params.empty())
        effect.params[0].value = 0.0;
    return effect;
}

// Sets each pair at the frame: the static value, or the key there when the parameter is animated. A pair
// past the effect's parameters (an older catalogue) is skipped.
Editor::Edit setPairsEdit(std::int32_t clipId, EffectType type, TintaraPanel::ParamPairs pairs, std::int64_t playhead)
{
    // The closure keeps the clip's id rather than a pointer and looks it up in the sequence it is
    // given; a clip that has gone makes the edit do nothing. The playhead is the one at the time
    // the edit was made, not when it runs.
    return [clipId, type, pairs = std::move(pairs), playhead](Sequence& s) {
        Clip* clip = s.findClip(clipId);
        if (clip == nullptr)
            return;
        Effect& effect = effectOfType(*clip, type);
        for (const auto& [index, value] : pairs) {
            if (index < 0 || std::size_t(index) >= effect.params.size())
                continue;
            Param& param = effect.params[std::size_t(index)];
            // Keys are placed in frames from the clip's start: with a clip starting at 100 and the
            // playhead at 130, the value goes to the key at frame 30. Writing the static value is
            // reserved for a parameter without keys.
            if (param.keys.empty())
                param.value = value;
            else
                param.setValueAt(playhead - clip->start, value);
        }
    };
}

// Halves go away from zero on both sides, so 12.5 becomes 13 and -12.5 becomes -13, and opposite
// corrections round alike.
double roundHalfAway(double v) { return std::round(v); }

} // namespace

TintaraPanel::TintaraPanel(Editor& editor) : editor_(editor)
{
    setOpaque(true);
    content_.setOpaque(true);
    viewport_.setViewedComponent(&content_, false);
    viewport_.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport_);
    editor_.addListener(this);
    rebuild();
}

TintaraPanel::~TintaraPanel()
{
    // Unregistering comes first so that no editor callback finds the rows half deleted. The
    // viewport is detached last but before the members go: `content_` is declared after
    // `viewport_` and so is destroyed before it.
    editor_.removeListener(this);
    for (rows::PanelRow* row : rows_) {
        content_.removeChildComponent(row);
        delete row;
    }
    rows_.clear();
    viewport_.setViewedComponent(nullptr, false);
}

// A selected clip wins wherever the playhead is, unless it is audio. Otherwise the video tracks
// are searched from last to first, the last being the topmost; muted tracks are passed over, and a
// disabled clip lets the search go on to the track below.
const Clip* TintaraPanel::targetClip() const
{
    if (const Clip* selected = editor_.selectedClip(); selected != nullptr && selected->kind != ClipKind::audio)
        return selected;
    const Sequence& s = editor_.sequence;
    for (auto track = s.video.rbegin(); track != s.video.rend(); ++track) {
        if (track->muted)
            continue;
        if (const Clip* clip = track->clipAt(editor_.playhead); clip != nullptr && clip->enabled)
            return clip;
    }
    return nullptr;
}

// Zero means that there is no target. The setters test for it before they build an edit.
std::int32_t TintaraPanel::targetId() const
{
    const Clip* clip = targetClip();
    return clip != nullptr ? clip->id : 0;
}

// Reading never creates the effect: without a clip, an effect or a parameter at that index the
// caller's fallback is returned. An animated parameter gives its value at the playhead, counted
// from the clip's start.
double TintaraPanel::paramValue(EffectType type, std::int32_t index, double fallback) const
{
    const Clip* clip = editor_.sequence.findClip(targetId());
    if (clip == nullptr)
        return fallback;
    const Effect* effect = clip->findEffect(type);
    if (effect == nullptr || index < 0 || std::size_t(index) >= effect->params.size())
        return fallback;
    return effect->params[std::size_t(index)].valueAt(editor_.playhead - clip->start);
}

// Maps the phases of a drag to the editor's live edit. Begin and End ignore `change`, so callers
// may pass an empty one; Commit is a complete step of its own and needs no Begin or End.
void TintaraPanel::edit(const std::string& name, Phase phase, Editor::Edit change)
{
    // The qualifier is needed because the new variable already hides the function of the same name
    // inside its own initialiser.
    const std::string undoName = lirvo::undoName(undo_format::colourControl, name);
    switch (phase) {
    case Phase::Begin: editor_.beginLiveEdit(undoName); break;
    case Phase::Update:
        // Another edit may have closed the drag's live edit; the rest of the drag must still be one entry.
        if (!editor_.liveEditActive)
            editor_.beginLiveEdit(undoName);
        editor_.updateLiveEdit(change);
        break;
    case Phase::End: editor_.endLiveEdit(); break;
    case Phase::Commit: editor_.perform(undoName, change); break;
    }
}

void TintaraPanel::setParam(EffectType type, const ParamPairs& pairs, Phase phase, const std::string& name)
{
    const std::int32_t id = targetId();
    if (id == 0)
        return;
    edit(name, phase, setPairsEdit(id, type, pairs, editor_.playhead));
}

// Has the same effect as `setParam` with `Phase::Commit`: all the pairs land in a single undo
// step.
void TintaraPanel::setParams(EffectType type, const ParamPairs& pairs, const std::string& name)
{
    const std::int32_t id = targetId();
    if (id == 0)
        return;
    editor_.perform(undoName(undo_format::colourControl, name), setPairsEdit(id, type, pairs, editor_.playhead));
}

// The caller reads `mark` from `historyMark` after the first click's step and hands it back here,
// so that the second click can join that step. The rows are repainted here directly, since they
// fetch their values when asked.
void TintaraPanel::setParamFolded(EffectType type, const ParamPairs& pairs, const std::string& name, std::int64_t mark)
{
    const std::int32_t id = targetId();
    if (id == 0)
        return;
    performFolded(editor_, undoName(undo_format::colourControl, name), setPairsEdit(id, type, pairs, editor_.playhead), mark);
    for (rows::PanelRow* row : rows_)
        row->repaint();
    repaint();
}

// A clip without the effect, or with an effect whose data is empty, yields the encoding of a
// default `CurveSet`, the same data that the Curves section's reset writes.
std::vector<float> TintaraPanel::curveData() const
{
    const Clip* clip = editor_.sequence.findClip(targetId());
    if (clip != nullptr)
        if (const Effect* effect = clip->findEffect(EffectType::rgbCurves); effect != nullptr && !effect->data.empty())
            return effect->data;
    return CurveSet().encode();
}

CurveSet TintaraPanel::curves() const { return CurveSet::decode(curveData()); }

namespace {

// Replaces the whole curve data rather than one point, so callers must pass the complete encoding.
// The effect is appended if the clip has none.
Editor::Edit curvesEdit(std::int32_t id, const std::vector<float>& data)
{
    return [id, data](Sequence& s) {
        if (Clip* clip = s.findClip(id))
            effectOfType(*clip, EffectType::rgbCurves).data = data;
    };
}

} // namespace

void TintaraPanel::setCurves(const std::vector<float>& data, Phase phase)
{
    if (const std::int32_t id = targetId(); id != 0)
        edit("Curves", phase, curvesEdit(id, data));
}

void TintaraPanel::setCurvesFolded(const std::vector<float>& data, std::int64_t mark)
{
    if (const std::int32_t id = targetId(); id != 0)
        performFolded(editor_, undoName(undo_format::colourControl, "Curves"), curvesEdit(id, data), mark);
}

// True when the clip has at least one panel effect and all of them are off. With the vignette off
// but the curves on it is false, and an ungraded clip also gives false, so it does not appear
// bypassed.
bool TintaraPanel::isBypassed() const
{
    const Clip* clip = targetClip();
    if (clip == nullptr)
        return false;
    bool any = false;
    for (const Effect& effect : clip->effects)
        if (isPanelEffect(effect.type)) {
            if (effect.on)
                return false;
            any = true;
        }
    return any;
}

// Sets the same state on all the panel effects present and creates none. Their separate states are
// not remembered: with the vignette off and the curves on, Bypass followed by Enable leaves both
// on.
void TintaraPanel::setBypassed(bool bypass)
{
    const std::int32_t id = targetId();
    if (id == 0)
        return;
    editor_.perform(bypass ? "Tintara: Bypass" : "Tintara: Enable", [id, bypass](Sequence& s) {
        if (Clip* clip = s.findClip(id))
            for (Effect& effect : clip->effects)
                if (isPanelEffect(effect.type))
                    effect.on = !bypass;
    });
}

void TintaraPanel::applyLook(std::int32_t index)
{
    if (index < 0 || index > 7)
        return;
    const Look& look = looks()[std::size_t(index)];
    ParamPairs pairs;
    for (std::size_t i = 0; i < kLookParams.size(); ++i)
        pairs.emplace_back(kLookParams[i], look.values[i]);
    setParams(kColour, pairs, undoName(undo_format::colourLook, look.name));
}

// Compares what the panel shows with the table, so no chosen look is stored. Animated parameters
// are read at the playhead, which means that the answer can change as the playhead moves.
std::int32_t TintaraPanel::appliedLook() const
{
    const Clip* clip = editor_.sequence.findClip(targetId());
    if (clip == nullptr)
        return -1;
    const Effect* effect = clip->findEffect(kColour);
    // The values a look sets, read where the panel shows them; without the effect, its defaults, which are
    // those of the "None" look.
    std::array<double, kLookParams.size()> shown = looks()[0].values;
    // A parameter beyond the end of the effect's list keeps the "None" value it was given above.
    if (effect != nullptr)
        for (std::size_t i = 0; i < kLookParams.size(); ++i)
            if (const std::size_t index = std::size_t(kLookParams[i]); index < effect->params.size())
                shown[i] = effect->params[index].valueAt(editor_.playhead - clip->start);
    // A look is applied while every value it set still holds; a slider moved since leaves none chosen.
    constexpr double tolerance = 1e-6;
    // The first match wins. Take "Warm" with Vibrance moved from 15 to 20: the other six values
    // still agree, but no entry matches in full and the result is -1.
    for (std::size_t k = 0; k < looks().size(); ++k) {
        const auto& values = looks()[k].values;
        if (std::equal(values.begin(), values.end(), shown.begin(), [](double a, double b) { return std::abs(a - b) <= tolerance; }))
            return std::int32_t(k);
    }
    return -1;
}

// Picks up to six frames inside the clip, in rising order and without repeats. For a start of 100,
// a duration of 101 and the playhead at 142 they are 110, 130, 142, 150, 170 and 190.
std::vector<std::int64_t> TintaraPanel::autoFrames() const
{
    const Clip* clip = editor_.sequence.findClip(targetId());
    std::vector<std::int64_t> frames;
    if (clip == nullptr)
        return frames;
    // Scaling by the duration less one keeps the positions at or before the last frame. A clip of
    // one frame gives its start five times, which the removal of repeats below reduces to one.
    for (double f : {0.1, 0.3, 0.5, 0.7, 0.9})
        frames.push_back(clip->start + std::llround(double(std::max<std::int64_t>(clip->dur - 1, 0)) * f));
    if (editor_.playhead >= clip->start && editor_.playhead < clip->start + clip->dur)
        frames.push_back(editor_.playhead);
    // `std::unique` drops equal neighbours and nothing else, so the sort has to come first.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

std::vector<RgbPixel> TintaraPanel::autoSamples() const
{
    const std::int32_t id = targetId();
    std::vector<RgbPixel> samples;
    if (editor_.sequence.findClip(id) == nullptr)
        return samples;
    // The clip alone, without its own grade; the vignette stays as the viewer sees it.
    Sequence alone = editor_.sequence;
    // This works on a copy of the sequence, so switching off the other clips and the grade does
    // not reach the editor or its undo history.
    for (Track& track : alone.video)
        for (Clip& clip : track.clips) {
            if (clip.id != id) {
                clip.enabled = false;
                continue;
            }
            // With the grade off, the analysis measures the ungraded picture, so running Auto
            // again does not build on the values the previous run wrote.
            for (Effect& effect : clip.effects)
                if (effect.type == EffectType::tintaraColor || effect.type == EffectType::rgbCurves
                    || effect.type == EffectType::colorWheels)
                    effect.on = false;
        }
    AnyCompositor compositor(editor_.mediaPool, false);
    compositor.setSequences(editor_.sequencesSnapshot());
    // The height follows the sequence's shape: 1920 x 1080 gives 1080 * 240 / 1920 = 135. The
    // product is taken in 64 bits so that a large height cannot overflow, and a width below 1
    // counts as 1 to avoid dividing by zero.
    constexpr int width = 240;
    // A very tall sequence must not ask for a render no frame could hold.
    int height = int(std::min<std::int64_t>(std::int64_t(alone.height) * width / std::max(alone.width, 1), kMaxFrameSize));
    // A very wide sequence can round down to 0 or 1 lines; it still gets 2, so there is something
    // to render.
    if (height < 3)
        height = 2;
    // Transparent where the clip does not reach: bars around a clip smaller than the frame are not its picture.
    const FrameRequest settings{1, 1, 1};
    for (std::int64_t frame : autoFrames()) {
        const pelorin::Image picture = compositor.render(alone, frame, width, height, settings);
        // A frame that gives no picture is left out, and the remaining frames still supply
        // samples.
        if (!picture.isValid())
            continue;
        const pelorin::Image argb = picture.getFormat() == pelorin::Image::ARGB ? picture : picture.convertedToFormat(pelorin::Image::ARGB);
        const pelorin::BitmapData bits = argb.getBitmapData();
        for (int y = 0; y < argb.getHeight(); ++y)
            for (int x = 0; x < argb.getWidth(); ++x) {
                const std::uint32_t word = bits.getPixelARGB(x, y);
                // The top byte is alpha, and pixels below half coverage are dropped: 127 is out,
                // 128 is in. The casts keep the low eight bits after each shift, so 0xFF204060 is
                // stored as 0x20, 0x40, 0x60.
                if ((word >> 24) >= 128)
                    samples.push_back({std::uint8_t(word >> 16), std::uint8_t(word >> 8), std::uint8_t(word)});
            }
    }
    return samples;
}

// Ends in `rebuild`, which deletes the rows, so a row's own handler must post this call rather
// than make it directly, as the Auto buttons do.
void TintaraPanel::runAuto(AutoMode mode)
{
    const Clip* clip = editor_.sequence.findClip(targetId());
    if (clip == nullptr)
        return;
    const std::int32_t id = clip->id;
    // Tone asks for the tone analysis, WhiteBalance for the white balance, and All sets both
    // flags.
    const int analysis = (mode != AutoMode::WhiteBalance ? kAutoTone : 0) | (mode != AutoMode::Tone ? kAutoWhiteBalance : 0);
    const AutoCorrection result = autoCorrect(autoSamples(), analysis);
    // Returning here leaves the previously stored correction and the clip's values as they were.
    if (result.valid == 0)
        return;
    // The id, mode and result must be stored before `applyAuto`, which reads them and returns
    // early if they do not fit the target. The rebuild comes last so that it finds a valid result
    // and adds the Intensity row.
    autoClipId_ = id;
    autoMode_ = mode;
    autoResult_ = result;
    autoIntensity = 100.0;
    applyAuto(100.0, Phase::Commit);
    rebuild();
}

// Scales from the stored result, not from the clip's present values, so dragging the intensity
// down and up again loses nothing. At 0 the parameters it covers get their neutral values, not
// what they held before Auto. It does nothing when the target is not the clip that was analysed.
void TintaraPanel::applyAuto(double intensity, Phase phase)
{
    const std::int32_t id = targetId();
    if (autoClipId_ == 0 || id != autoClipId_ || autoResult_.valid == 0)
        return;
    // NaN is replaced first because `std::clamp` would pass it through: its comparisons with NaN
    // are false.
    autoIntensity = std::clamp(std::isnan(intensity) ? 100.0 : intensity, 0.0, 100.0);
    const double p = autoIntensity / 100.0;
    const AutoCorrection& a = autoResult_;
    ParamPairs pairs;
    // Exposure is rounded to hundredths and the others to whole numbers. At 50 percent an exposure
    // of 1.234 becomes 61.7, then 62, then 0.62, and a contrast of 25 becomes 12.5, then 13.
    if (autoMode_ != AutoMode::WhiteBalance) {
        pairs.emplace_back(0, roundHalfAway(a.exposure * p * 100.0) / 100.0);
        pairs.emplace_back(1, roundHalfAway(a.contrast * p));
        pairs.emplace_back(2, roundHalfAway(a.highlights * p));
        pairs.emplace_back(3, roundHalfAway(a.shadows * p));
        pairs.emplace_back(8, roundHalfAway(a.whites * p));
        pairs.emplace_back(9, roundHalfAway(a.blacks * p));
        // Saturation is neutral at 100 rather than 0, so its distance from 100 is what gets
        // scaled: 120 at 50 percent gives 110.
        pairs.emplace_back(6, roundHalfAway((a.saturation - 100.0) * p + 100.0));
    }
    if (autoMode_ != AutoMode::Tone) {
        pairs.emplace_back(4, roundHalfAway(a.temperature * p));
        pairs.emplace_back(5, roundHalfAway(a.tint * p));
    }
    const char* name = autoMode_ == AutoMode::All ? "Auto" : autoMode_ == AutoMode::Tone ? "Auto Tone" : "Auto White Balance";
    setParam(kColour, pairs, phase, name);
}

rows::PanelRow* TintaraPanel::findRow(const std::string& name) const
{
    for (rows::PanelRow* row : rows_)
        if (row->name == name)
            return row;
    return nullptr;
}

// Takes ownership of the row: `rebuild` and the destructor delete what is in `rows_`. The order of
// the calls is the order from top to bottom.
void TintaraPanel::addRow(rows::PanelRow* row)
{
    content_.addAndMakeVisible(*row);
    rows_.push_back(row);
}

void TintaraPanel::postRebuild()
{
    // The row that asks is deleted by the rebuild: it must run after the row's handler has returned.
    const SafePointer self(this);
    pelorin::MessageLoop::instance().callAsync([self] {
        if (auto* panel = self.as<TintaraPanel>())
            panel->rebuild();
    });
}

// Returns whether the section is open, and callers add its rows just in that case; a collapsed
// section therefore has a header and no hidden rows.
bool TintaraPanel::addSection(const std::string& title, std::function<void()> reset)
{
    auto* row = new rows::SectionRow(title);
    row->action = std::move(reset);
    // The row points at a flag kept outside the panel, so the state is still there after the
    // rebuild that a toggle posts has deleted the row.
    row->collapsed = &colourrows::sectionCollapsed(title);
    row->onToggle = [this] { postRebuild(); };
    const bool collapsed = *row->collapsed;
    addRow(row);
    return !collapsed;
}

void TintaraPanel::addSlider(const std::string& label, EffectType type, std::int32_t index, double minimum, double maximum,
                             double defaultValue, int decimals, int style)
{
    // The step is one unit of the last decimal shown: 2 decimals give 0.01, 1 gives 0.1 and 0
    // gives 1.
    auto* row = new rows::SliderRow(label, minimum, maximum, defaultValue, std::pow(10.0, -decimals),
                                    colourrows::sliderLook(SliderStyle(style)));
    row->getValue = [this, type, index, defaultValue] { return paramValue(type, index, defaultValue); };
    // Sends Update throughout; `edit` opens a live edit if none is active. The empty pairs of the
    // two handlers below are never applied, because Begin and End ignore the change.
    row->setValue = [this, type, index, label](double v) { setParam(type, {{index, v}}, Phase::Update, label); };
    // Opening and closing the drag's live edit change nothing of their own.
    row->beginEdit = [this, type, label] { setParam(type, {}, Phase::Begin, label); };
    row->endEdit = [this, type, label] { setParam(type, {}, Phase::End, label); };
    row->formatValue = [decimals](double v) { return fmt::format("{:.{}f}", v, decimals); };
    addRow(row);
}

void TintaraPanel::addSubhead(const std::string& heading) { addRow(new colourrows::SubheadRow(this, heading)); }

// Deletes all the rows and makes them again, so it must not run while one of them is still in a
// handler; `postRebuild` is for those cases.
void TintaraPanel::rebuild()
{
    for (rows::PanelRow* row : rows_) {
        content_.removeChildComponent(row);
        delete row;
    }
    rows_.clear();
    const std::int32_t id = targetId();
    // Recorded even when it is 0, so that the callbacks can tell a still missing target from a new
    // one.
    shownClipId_ = id;
    if (id == 0) {
        addRow(new rows::InfoRow("info", [] { return tr("Select a video clip in the timeline to color correct it."); },
                                 rows::InfoRow::Look {36, false, true}));
        layoutRows();
        return;
    }
    using rows::ButtonsRow;
    constexpr int plain = int(SliderStyle::Plain), bipolar = int(SliderStyle::Bipolar), hue = int(SliderStyle::Hue);
    const SafePointer self(this);
    if (addSection("Basic Correction", [this] {
            setParams(kColour, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 100}, {8, 0}, {9, 0}}, "Reset Basic");
            // Forgets the automatic correction: `applyAuto` then ignores the intensity, and the
            // next rebuild leaves out the Intensity row.
            autoClipId_ = 0;
        })) {
        // The work is posted because `runAuto` rebuilds, which would delete this button's row
        // while its click is being handled. The panel is checked again when the message runs.
        auto autoButton = [self](const char* label, AutoMode mode) {
            return ButtonsRow::Button{label, [self, mode] {
                                          pelorin::MessageLoop::instance().callAsync([self, mode] {
                                              if (auto* panel = self.as<TintaraPanel>())
                                                  panel->runAuto(mode);
                                          });
                                      },
                                      {},
                                      {}};
        };
        std::vector<ButtonsRow::Button> buttons;
        buttons.push_back(autoButton("Auto", AutoMode::All));
        buttons.push_back({"Bypass", [this] { setBypassed(!isBypassed()); }, [this] { return isBypassed(); }, {}});
        buttons.push_back(autoButton("Auto Tone", AutoMode::Tone));
        buttons.push_back(autoButton("Auto WB", AutoMode::WhiteBalance));
        addRow(new ButtonsRow("basic buttons", std::move(buttons), 2));
        // The stored correction survives a change of target, so the row returns when the same clip
        // is shown again, unless Auto has since run on another clip.
        if (autoClipId_ == id && autoResult_.valid != 0)
            addRow(new colourrows::IntensityRow(this, "Intensity"));
        addSubhead("White Balance");
        // The indices, here and below, are the ones that `applyAuto` and the section resets write,
        // and the defaults repeat the reset values; a change to one has to be made in the others.
        addSlider("Temperature", kColour, 4, -100, 100, 0, 1, int(SliderStyle::Temperature));
        addSlider("Tint", kColour, 5, -100, 100, 0, 1, int(SliderStyle::Tint));
        addSubhead("Tone");
        addSlider("Exposure", kColour, 0, -5, 5, 0, 2, bipolar);
        addSlider("Contrast", kColour, 1, -100, 100, 0, 1, bipolar);
        addSlider("Highlights", kColour, 2, -100, 100, 0, 1, bipolar);
        addSlider("Shadows", kColour, 3, -100, 100, 0, 1, bipolar);
        addSlider("Whites", kColour, 8, -100, 100, 0, 1, bipolar);
        addSlider("Blacks", kColour, 9, -100, 100, 0, 1, bipolar);
        addSlider("Saturation", kColour, 6, 0, 200, 100, 1, int(SliderStyle::Saturation));
    }
    if (addSection("Creative", [this] {
            setParams(kColour, {{7, 0}, {10, 0}, {12, 0}, {14, 0}, {11, 210}, {13, 40}}, "Reset Creative");
        })) {
        addSubhead("Look");
        std::vector<ButtonsRow::Button> buttons;
        // The state function compares with a single index from `appliedLook`, so no more than one
        // look shows as chosen.
        for (int i = 0; i < 8; ++i)
            buttons.push_back({looks()[std::size_t(i)].name, [this, i] { applyLook(i); }, [this, i] { return appliedLook() == i; }, {}});
        addRow(new ButtonsRow("looks", std::move(buttons), 2));
        addSubhead("Adjustments");
        addSlider("Faded Film", kColour, 10, 0, 100, 0, 1, plain);
        addSlider("Vibrance", kColour, 7, -100, 100, 0, 1, bipolar);
        addSlider("Shadow Tint", kColour, 12, 0, 100, 0, 1, plain);
        addSlider("Shadow Hue", kColour, 11, 0, 360, 210, 0, hue);
        addSlider("Highlight Tint", kColour, 14, 0, 100, 0, 1, plain);
        addSlider("Highlight Hue", kColour, 13, 0, 360, 40, 0, hue);
    }
    if (addSection("Curves", [this] { setCurves(CurveSet().encode(), Phase::Commit); }))
        addRow(new colourrows::CurvesRow(this, "curves"));
    if (addSection("Color Wheels", [this] {
            setParams(EffectType::colorWheels, {{1, 0}, {2, 0}, {4, 0}, {5, 0}, {7, 0}, {8, 0}}, "Reset Wheels");
        }))
        addRow(new colourrows::WheelsRow(this, "wheels"));
    // The reset clears the range and the three corrections; Hue (15) and Softness (17) keep their
    // settings.
    if (addSection("HSL Secondary", [this] { setParams(kColour, {{16, 0}, {18, 0}, {19, 0}, {20, 0}}, "Reset HSL"); })) {
        addSubhead("Key");
        addSlider("Hue", kColour, 15, 0, 360, 30, 0, hue);
        addSlider("Range", kColour, 16, 0, 180, 0, 0, plain);
        addSlider("Softness", kColour, 17, 0, 90, 20, 0, plain);
        addSubhead("Correction");
        addSlider("Hue Shift", kColour, 18, -180, 180, 0, 0, bipolar);
        addSlider("HSL Saturation", kColour, 19, -100, 100, 0, 1, bipolar);
        addSlider("Luminance", kColour, 20, -100, 100, 0, 1, bipolar);
    }
    // On a clip without a vignette, the reset appends one with Amount 0 and Midpoint 50.
    if (addSection("Vignette", [this] { setParams(EffectType::vignette, {{0, 0}, {1, 50}}, "Reset Vignette"); })) {
        addSlider("Amount", EffectType::vignette, 0, 0, 100, 0, 1, plain);
        addSlider("Midpoint", EffectType::vignette, 1, 0, 100, 50, 1, plain);
    }
    layoutRows();
}

void TintaraPanel::layoutRows()
{
    const int w = getWidth();
    // Rows are 12 narrower than the panel but at least 160 wide: a panel of 300 gives 288, and one
    // of 150 gives 160.
    const int rw = w - 12 >= 161 ? w - 12 : 160;
    int y = 0;
    for (rows::PanelRow* row : rows_) {
        // The row gets its width first, with a placeholder height, so that `rowHeight` can depend
        // on the width; the second call sets the real height.
        row->setBounds(0, y, rw, 1);
        const int height = row->rowHeight();
        row->setBounds(0, y, rw, height);
        y += height;
    }
    content_.setSize(rw, y + 12);
    repaint();
}

void TintaraPanel::resized()
{
    // The title strip is 30 high, or the whole panel if that is shorter, so the viewport's height
    // cannot go negative: a height of 20 leaves it 0.
    const int t = std::min(getHeight(), 30);
    viewport_.setBounds(0, t, getWidth(), getHeight() - t);
    layoutRows();
}

void TintaraPanel::Content::paint(pelorin::Graphics& g) { g.fillAll(pelorin::Colour(0xFF1E1E1E)); }

void TintaraPanel::paint(pelorin::Graphics& g)
{
    const float w = float(getWidth());
    g.fillAll(pelorin::Colour(0xFF1E1E1E));
    const Clip* clip = editor_.sequence.findClip(targetId());
    // The note appears when the target was found under the playhead rather than taken from the
    // selection.
    const bool followsPlayhead = clip != nullptr && editor_.selectedClips.count(clip->id) == 0;
    float titleWidth = w - 24.0f;
    if (followsPlayhead) {
        const pelorin::Font small(10.0f, pelorin::Font::plain);
        const std::string note = tr("playhead");
        g.setColour(pelorin::Colour(0xFF8A8A8A));
        g.setFont(small);
        g.drawText(note, {12.0f, 0.0f, w - 24.0f, 30.0f}, pelorin::Justification::right | pelorin::Justification::centredVertically,
                   false);
        // A long clip name ends in an ellipsis before the note rather than running under it.
        titleWidth = std::max(titleWidth - small.getStringWidth(note) - 8.0f, 0.0f);
    }
    g.setColour(pelorin::Colour(0xFFC8C8C8));
    g.setFont(pelorin::Font(11.5f, pelorin::Font::bold));
    g.drawText(clip != nullptr ? clip->name : std::string("\u2014"), {12.0f, 0.0f, titleWidth, 30.0f},
               pelorin::Justification::left | pelorin::Justification::centredVertically, true);
    g.setColour(pelorin::Colour(0xFF1A1B1F));
    // The dividing line fills the last row of the title strip, just above the viewport.
    g.fillRect(pelorin::Rectangle<float>{0.0f, 29.0f, w, 1.0f});
}

void TintaraPanel::sequenceChanged()
{
    if (targetId() != shownClipId_) {
        rebuild();
        return;
    }
    // For the same clip a repaint is enough, since the sliders fetch their values through
    // `getValue` instead of holding copies.
    for (rows::PanelRow* row : rows_)
        row->repaint();
    repaint();
}

void TintaraPanel::selectionChanged()
{
    if (targetId() != shownClipId_)
        rebuild();
    // Repaints even for an unchanged target: selecting the clip that was already followed under
    // the playhead keeps its id but removes the "playhead" note.
    repaint();
}

void TintaraPanel::playheadMoved()
{
    // During a live edit the rows stay as they are, so that a moving playhead cannot delete the
    // one being dragged.
    if (editor_.liveEditActive)
        return;
    if (targetId() != shownClipId_) {
        rebuild();
        return;
    }
    // Animated parameters have a different value at the new frame, although the clip is the same.
    for (rows::PanelRow* row : rows_)
        row->repaint();
}

} // namespace lirvo
