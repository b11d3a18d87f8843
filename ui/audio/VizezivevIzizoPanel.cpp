/*
 * Shows a column of rows for editing the selected audio clips, with the rows chosen by whether
 * there is a selection and which type its clips share. Row callbacks read from and write to the
 * editor, except the ducking choices, which stay in the panel until keyframes are generated.
 * Editor notifications come back through selectionChanged and sequenceChanged, which compare or
 * discard what is shown and post a rebuild. The rebuild runs later because it destroys the rows,
 * and one of them may still be inside its own callback.
 */
#include "ui/audio/VizezivevIzizoPanel.h"

#include "base/UndoNames.h"
#include "model/catalogue/Effect.h"
#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"
#include "ui/audio/rows/SliderLook.h"
#include "ui/widgets/rows/ButtonsRow.h"
#include "ui/widgets/rows/InfoRow.h"
#include "ui/widgets/rows/SectionRow.h"
#include "ui/widgets/rows/SliderRow.h"

#include <fmt/format.h>

#include <algorithm>

namespace lirvo {

using rows::ButtonsRow;
using rows::InfoRow;
using rows::PanelRow;
using rows::SectionRow;
using rows::SliderRow;
using soundrows::kSliderLook;

namespace {

// Paint uses its own literals for the same band, a 30 pixel text box and a divider at y 29, so a
// change here has to be made there too.
constexpr int headerHeight = 30;
// A hint or status line; it takes no room while its text is empty and as many lines as it needs.
constexpr InfoRow::Look kInfoLook {34, true, true};
// A section's action button is wide enough for "Clear Audio Type".
constexpr float kActionWidth = 104.0f;

std::string roleName(AudioRole role) { return std::string(audioRoleName(role)); }

} // namespace

VizezivevIzizoPanel::VizezivevIzizoPanel(Editor& editor) : editor_(editor)
{
    setOpaque(true);
    content_.setOpaque(true);
    // The content is a member of the panel, so the viewport only borrows it.
    viewport_.setViewedComponent(&content_, false);
    viewport_.setScrollBarsShown(true, false, false, false);
    addAndMakeVisible(viewport_);
    editor_.addListener(this);
    // Builds from the selection as it stands now, so the panel has its rows before any
    // notification arrives.
    rebuild();
}

VizezivevIzizoPanel::~VizezivevIzizoPanel()
{
    // Unregistering comes first so that no notification reaches a panel whose rows are being taken
    // down.
    editor_.removeListener(this);
    for (auto& row : rows_)
        content_.removeChildComponent(row.get());
    rows_.clear();
    // Members are destroyed in reverse order of declaration, so the content goes before the
    // viewport; detaching it here keeps the viewport from holding a dead component.
    viewport_.setViewedComponent(nullptr, false);
}

std::string VizezivevIzizoPanel::headerText() const
{
    const std::vector<std::int32_t> clips = editor_.selectedAudioClips();
    if (clips.empty())
        return "\xe2\x80\x94";
    if (clips.size() == 1) {
        const Clip* clip = editor_.sequence.findClip(clips.front());
        // A selected id that no longer resolves to a clip gives an empty header instead of a null
        // dereference.
        return clip != nullptr ? clip->name : std::string {};
    }
    return trFormat("{} audio clips", clips.size());
}

void VizezivevIzizoPanel::paint(pelorin::Graphics& g)
{
    g.fillAll(pelorin::Colour(0xff1e1e1e));
    const float w = float(getWidth());
    g.setColour(pelorin::Colour(0xffc8c8c8));
    g.setFont(pelorin::Font(11.5f, true));
    g.drawText(headerText(), pelorin::Rectangle<float> {12.0f, 0.0f, std::max(w - 24.0f, 0.0f), 30.0f},
               pelorin::Justification::left | pelorin::Justification::centredVertically, true);
    g.setColour(pelorin::Colour(0xff1a1b1f));
    g.fillRect(pelorin::Rectangle<float> {0.0f, 29.0f, w, 1.0f});
}

void VizezivevIzizoPanel::resized()
{
    // A panel shorter than the header leaves the viewport a height of zero: at 20 pixels, top is
    // 20 and the rest is 0, where the plain constant would give -10.
    const int top = std::min(getHeight(), headerHeight);
    viewport_.setBounds({0, top, getWidth(), getHeight() - top});
    layoutRows();
}

void VizezivevIzizoPanel::layoutRows()
{
    // Rows are 12 pixels narrower than the panel but at least 160 wide: a panel of 300 gives 288,
    // one of 150 gives 160, wider than the panel itself.
    const int rw = std::max(getWidth() - 12, 160);
    int y = 0;
    for (auto& row : rows_) {
        // Width first: a hint's height follows the lines it needs at that width.
        row->setSize(rw, row->getHeight());
        const int h = row->rowHeight();
        row->setBounds({0, y, rw, h});
        y += h;
    }
    content_.setSize(rw, y + 12);
    content_.repaint();
    repaint();
}

// Takes ownership and shows the row but gives it no position; the caller runs layoutRows once all
// rows are in. The returned reference survives later additions, because the vector holds pointers,
// and ends with the next rebuild.
PanelRow& VizezivevIzizoPanel::add(std::unique_ptr<PanelRow> row)
{
    content_.addAndMakeVisible(*row, -1);
    rows_.push_back(std::move(row));
    return *rows_.back();
}

void VizezivevIzizoPanel::addSection(const std::string& title)
{
    auto row = std::make_unique<SectionRow>(title);
    row->actionWidth = kActionWidth;
    add(std::move(row));
}

void VizezivevIzizoPanel::addControlSlider(sound::Control control)
{
    const std::string name(sound::controlName(control));
    auto row = std::make_unique<SliderRow>(name, 0.0, 10.0, 0.0, 0.1, kSliderLook);
    Editor* editor = &editor_;
    // The row keeps no link to a particular clip: the getter and setter go through the editor,
    // which applies them to whatever is selected at that moment.
    row->getValue = [editor, control] { return editor->selectedSoundControl(control); };
    row->setValue = [editor, control](double v) { editor->setSoundControl(control, v); };
    row->beginEdit = [editor, name] { editor->beginLiveEdit(undoName(undo_format::soundControl, name)); };
    row->endEdit = [editor] {
        // The edit may already be closed when the slider is released, so it is ended only while
        // one is open.
        if (editor->liveEditActive)
            editor->endLiveEdit();
    };
    row->formatValue = [](double v) { return v <= 0.0 ? std::string(tr("Off")) : fmt::format("{:.1f}", v); };
    add(std::move(row));
}

// The member pointer lets one function serve all three ducking options. They are panel settings
// and not part of the sequence, so there is no live edit and no undo step here. The defaults that
// rebuild passes match the initial values of duckOptions_, 6, 18 and 0.8, and should be kept in
// step with them.
void VizezivevIzizoPanel::addOptionSlider(const std::string& label, double maximum, double defaultValue, double step,
                                          double sound::DuckOptions::*field, std::function<std::string(double)> text)
{
    auto row = std::make_unique<SliderRow>(label, 0.0, maximum, defaultValue, step, kSliderLook);
    row->getValue = [this, field] { return duckOptions_.*field; };
    row->setValue = [this, field](double v) {
        duckOptions_.*field = v;
        repaint();
        content_.repaint();
    };
    row->formatValue = std::move(text);
    add(std::move(row));
}

// The first selected clip speaks for the whole selection, even when the others differ. A missing
// clip, volume effect or parameter reads as 0 dB.
double VizezivevIzizoPanel::clipLevel() const
{
    const std::vector<std::int32_t> clips = editor_.selectedAudioClips();
    if (clips.empty())
        return 0.0;
    const Clip* clip = editor_.sequence.findClip(clips.front());
    const Effect* volume = clip != nullptr ? clip->findEffect(EffectType::volume) : nullptr;
    if (volume == nullptr || volume->params.empty())
        return 0.0;
    // Keys are timed from the clip's start: with the playhead at 120 and a clip starting at 100,
    // the level is read at 20.
    return volume->params.front().valueAt(editor_.playhead - clip->start);
}

void VizezivevIzizoPanel::addLevelSlider()
{
    auto row = std::make_unique<SliderRow>("Level", -60.0, 15.0, 0.0, 0.1, kSliderLook);
    Editor* editor = &editor_;
    row->getValue = [this] { return clipLevel(); };
    row->setValue = [editor](double v) {
        // The selection is read at each change, and the edit holds its own copies of the ids and
        // the value, so it does not depend on locals of this callback.
        const std::vector<std::int32_t> ids = editor->selectedAudioClips();
        // One constant level for every selected clip: the keys that made it vary go.
        const auto edit = [ids, v](Sequence& s) {
            for (const std::int32_t id : ids) {
                Clip* clip = s.findClip(id);
                Effect* volume = clip != nullptr ? clip->findEffect(EffectType::volume) : nullptr;
                // A clip without a volume parameter is passed over and the rest still get the new
                // level.
                if (volume == nullptr || volume->params.empty())
                    continue;
                volume->params.front().keys.clear();
                volume->params.front().value = v;
            }
        };
        // A drag arrives between beginEdit and endEdit and updates the open edit; a change made
        // outside one becomes an undo step of its own under the same name.
        if (editor->liveEditActive)
            editor->updateLiveEdit(edit);
        else
            editor->perform("Clip Volume", edit);
    };
    row->beginEdit = [editor] { editor->beginLiveEdit("Clip Volume"); };
    row->endEdit = [editor] {
        if (editor->liveEditActive)
            editor->endLiveEdit();
    };
    // The bottom of the range reads as silence: -60 shows "-inf dB", -59.8 shows "-59.8 dB" and 3
    // shows "+3.0 dB".
    row->formatValue = [](double v) { return v <= -59.9 ? std::string("-inf dB") : fmt::format("{:+.1f} dB", v); };
    add(std::move(row));
}

// Destroys every row and makes new ones, so it must not be called from a row's callback; use
// scheduleRebuild there. Clearing the flag first also cancels a rebuild that is posted but has not
// run yet.
void VizezivevIzizoPanel::rebuild()
{
    rebuildPosted_ = false;
    for (auto& row : rows_) {
        // A slider held down while its row goes would leave its edit open and the other panels waiting.
        if (auto* slider = dynamic_cast<SliderRow*>(row.get()); slider != nullptr && slider->dragging) {
            // The flag drops before endEdit runs, so code reached from it finds the slider already
            // released.
            slider->dragging = false;
            if (slider->endEdit)
                slider->endEdit();
        }
        content_.removeChildComponent(row.get());
    }
    rows_.clear();

    // These two values record what the rows are built for; sequenceChanged compares against them
    // to decide whether the rows still fit.
    shownHasAudio_ = !editor_.selectedAudioClips().empty();
    shownRole_ = editor_.selectedAudioRole();
    Editor* editor = &editor_;
    const auto info = [this](const char* english) {
        add(std::make_unique<InfoRow>("info", [english] { return std::string(tr(english)); }, kInfoLook));
    };

    if (!shownHasAudio_) {
        info("Select an audio clip in the timeline to assign an audio type.");
    } else if (!shownRole_ || *shownRole_ == AudioRole::none) {
        // An empty optional means the selected clips do not share one type, while AudioRole::none
        // means they share having no type. Both offer the same buttons under different titles.
        addSection(shownRole_ ? "Assign a Type" : "Mixed Types");
        std::vector<ButtonsRow::Button> types;
        for (const AudioRole role : {AudioRole::dialogue, AudioRole::music, AudioRole::sfx, AudioRole::ambience})
            types.push_back({roleName(role), [editor, role] { editor->setAudioRole(role); }, {}, {}});
        add(std::make_unique<ButtonsRow>("types", std::move(types), 2, true));
        info("The type sets the repair and ducking controls and the loudness target.");
    } else {
        const AudioRole role = *shownRole_;
        auto title = std::make_unique<SectionRow>(roleName(role));
        title->actionWidth = kActionWidth;
        title->actionText = "Clear Audio Type";
        title->action = [editor] { editor->setAudioRole(AudioRole::none); };
        add(std::move(title));

        addSection("Loudness");
        const double target = sound::loudnessTarget(role);
        std::vector<ButtonsRow::Button> loudness;
        loudness.push_back({fmt::format("Auto-Match ({:.0f} LUFS)", target), [this] { autoMatch(); }, {},
                            trFormat("Auto-Match ({:.0f} LUFS)", target)});
        add(std::make_unique<ButtonsRow>("loudness", std::move(loudness), 1, false));
        // The row fetches status_ through its callback, so a new message needs a layout but no
        // rebuild. Auto-Match and ducking share this one line.
        add(std::make_unique<InfoRow>("info", [this] { return status_; }, kInfoLook));

        if (role == AudioRole::music) {
            addSection("Ducking");
            std::vector<ButtonsRow::Button> against;
            for (const AudioRole other : {AudioRole::dialogue, AudioRole::sfx, AudioRole::ambience}) {
                // The list works as a set: a press removes a type that is in it and appends one
                // that is not, so there are no duplicates. From {dialogue}, pressing sfx gives
                // {dialogue, sfx}, then pressing dialogue gives {sfx}. It belongs to the panel, so
                // the choice outlives a rebuild.
                const auto toggle = [this, other] {
                    const auto at = std::find(duckAgainst_.begin(), duckAgainst_.end(), other);
                    if (at != duckAgainst_.end())
                        duckAgainst_.erase(at);
                    else
                        duckAgainst_.push_back(other);
                    repaint();
                    content_.repaint();
                };
                const auto isOn = [this, other] {
                    return std::find(duckAgainst_.begin(), duckAgainst_.end(), other) != duckAgainst_.end();
                };
                // The role name is translated on its own before it goes into the translated
                // phrase.
                against.push_back({"Duck against " + roleName(other), toggle, isOn,
                                   trFormat("Duck against {}", std::string(tr(std::string_view(roleName(other)))))});
            }
            add(std::make_unique<ButtonsRow>("against", std::move(against), 1, false));
            addOptionSlider("Sensitivity", 10.0, 6.0, 0.1, &sound::DuckOptions::sensitivity,
                            [](double v) { return fmt::format("{:.1f}", v); });
            addOptionSlider("Reduce By", 40.0, 18.0, 0.5, &sound::DuckOptions::reduce,
                            [](double v) { return fmt::format("-{:.1f} dB", v); });
            // Held in seconds and shown in milliseconds: 0.8 reads "800 ms", and one step of 0.05
            // is 50 ms.
            addOptionSlider("Fades", 3.0, 0.8, 0.05, &sound::DuckOptions::fade,
                            [](double v) { return fmt::format("{:.0f} ms", v * 1000.0); });
            std::vector<ButtonsRow::Button> generate;
            generate.push_back({"Generate Keyframes", [this] { generateKeyframes(); }, {}, {}});
            add(std::make_unique<ButtonsRow>("generate", std::move(generate), 1, true));
        }
        if (role == AudioRole::dialogue) {
            addSection("Repair");
            addControlSlider(sound::Control::reduceNoise);
            addControlSlider(sound::Control::reduceRumble);
            std::vector<ButtonsRow::Button> hum;
            for (const auto& [label, hz] : {std::pair {"DeHum Off", 0}, std::pair {"50 Hz", 50}, std::pair {"60 Hz", 60}})
                hum.push_back({label, [editor, hz = hz] { editor->setDeHum(hz); },
                               [editor, hz = hz] { return editor->selectedDeHum() == hz; }, {}});
            add(std::make_unique<ButtonsRow>("DeHum", std::move(hum), 3, false));
            addControlSlider(sound::Control::deEss);
            addSection("Clarity");
            addControlSlider(sound::Control::dynamics);
            addControlSlider(sound::Control::enhanceSpeech);
        }
        addSection("Clip Volume");
        addLevelSlider();
    }
    layoutRows();
}

void VizezivevIzizoPanel::scheduleRebuild()
{
    // Several notifications in one turn of the loop lead to a single rebuild.
    if (rebuildPosted_)
        return;
    rebuildPosted_ = true;
    const pelorin::Component::SafePointer self(this);
    pelorin::MessageLoop::instance().callAsync([self] {
        // The safe pointer turns null if the panel is destroyed before the message runs, and the
        // flag is false if a direct rebuild has already done the work.
        if (auto* panel = self.as<VizezivevIzizoPanel>(); panel != nullptr && panel->rebuildPosted_) {
            panel->rebuild();
            panel->repaint();
        }
    });
}

void VizezivevIzizoPanel::autoMatch()
{
    const std::int32_t n = editor_.autoMatchLoudness();
    status_ = n <= 0 ? std::string(tr("Auto-Match: no audio to measure."))
                     : trFormat("Auto-Match: {} clips set to the target loudness.", n);
    // The status row's height depends on its text, so the rows below it have to move when the
    // message changes.
    layoutRows();
}

void VizezivevIzizoPanel::generateKeyframes()
{
    const std::int32_t n = editor_.generateDucking(duckAgainst_, duckOptions_);
    status_ = n <= 0 ? std::string(tr("Ducking: no audio in the selected types (or no clips of type Music)."))
                     : trFormat("Ducking: keyframes written to {} music clips.", n);
    layoutRows();
}

void VizezivevIzizoPanel::selectionChanged()
{
    // The message describes the previous selection's result, so it goes before the new rows are
    // laid out.
    status_.clear();
    scheduleRebuild();
    repaint();
}

void VizezivevIzizoPanel::sequenceChanged()
{
    // During a live edit the rows stay, since a rebuild would destroy the slider being dragged;
    // repainting is enough to show the new values.
    if (editor_.liveEditActive) {
        content_.repaint();
        return;
    }
    const std::optional<AudioRole> role = editor_.selectedAudioRole();
    const bool hasAudio = !editor_.selectedAudioClips().empty();
    // Giving an untyped clip the type music changes the role from none to music and needs other
    // rows; moving a clip changes neither value and leaves them in place.
    if (role != shownRole_ || hasAudio != shownHasAudio_) {
        scheduleRebuild();
        repaint();
        return;
    }
    content_.repaint();
    repaint();
}

} // namespace lirvo
