#pragma once

#include "model/catalogue/Effect.h"
#include "model/records/Sequence.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/TextEditor.h"
#include "pelorin/widgets/Viewport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo {

class Editor;
class FlatButton;

// The number at the start of the text (after white space; a decimal comma reads as a point; "-6 dB" is
// -6), or `fallback` when none can be read. Infinities, NaN and numbers out of a double's range count as
// unreadable: they would pass every clamp into the mix.
double parseNumber(std::string_view text, double fallback);
// Whole numbers without a fraction ("-6", "0"), others with two decimals ("-6.50").
std::string formatNumber(double x);

// Opens the modal window that edits an audio track's effects and sends (isBus false) or a bus (isBus
// true), by index; `near` is the component it opens for. Apply writes the whole window as one undo step.
void showAudioChainWindow(Editor& editor, pelorin::Component* near, bool isBus, int index);

// The content of that window: a working copy of the chain, written back only by Apply. The window does
// not follow the project while it is open; Apply and Delete Bus find their track or bus again by what it
// was at opening, so an edit made meanwhile elsewhere is never overwritten by mistake.
class AudioChainWindow : public pelorin::Component {
public:
    enum class BindingKind : std::int32_t { none = -1, name = 0, level = 1, mute = 2 };

    struct TextLine {
        std::string text;
        int y = 0;
        bool header = false;
    };

    // Paints the window's fixed texts; the parent of every control.
    class Content : public pelorin::Component {
    public:
        ~Content() override;
        void paint(pelorin::Graphics& g) override;
        std::vector<TextLine> lines;
    };

    // Ties one control to one value of the working copy.
    struct Binding {
        std::int32_t effect = -1;
        std::int32_t param = -1; // -1: the effect's on flag
        std::int32_t send = -1;
        BindingKind kind = BindingKind::none;
        std::unique_ptr<pelorin::TextEditor> text;
        std::unique_ptr<pelorin::ComboBox> choice;
        std::unique_ptr<pelorin::ToggleButton> toggle;

        Binding() = default;
        Binding(Binding&&) = default;
        Binding& operator=(Binding&&) = default;
        ~Binding();
    };

    static constexpr int defaultWidth = 480, defaultHeight = 600;

    AudioChainWindow(Editor& editor, bool isBus, int index);
    ~AudioChainWindow() override;

    void paint(pelorin::Graphics& g) override;
    void resized() override;

    // What the window shows, for its tests.
    bool editsBus() const { return isBus_; }
    Content& getContent() { return *content_; }
    pelorin::Viewport& getViewport() { return viewport_; }
    pelorin::ComboBox& getAddEffectBox() { return addEffectBox_; }
    FlatButton& getApplyButton() { return *applyButton_; }
    FlatButton& getCancelButton() { return *cancelButton_; }
    FlatButton& getDeleteBusButton() { return *deleteBusButton_; }
    const std::vector<Binding>& getBindings() const { return bindings_; }
    const std::vector<std::unique_ptr<FlatButton>>& getRemoveButtons() const { return removeButtons_; }
    const std::vector<Effect>& workingEffects() const { return effects_; }
    std::string title() const;

private:
    void rebuild();
    void readControls();
    void addEffect(EffectType type);
    bool apply();
    void deleteBus();
    // Where the track or bus of the opening sits now; none once it is gone.
    std::optional<std::size_t> currentTrack() const;
    std::optional<std::size_t> currentBus(std::size_t openingIndex) const;
    std::vector<double> sendsForCurrentBuses(const Track& track) const;

    Editor& editor_;
    bool isBus_ = false;
    int index_ = 0;
    std::vector<Effect> effects_;
    std::vector<double> sends_;
    std::string busName_;
    double busLevel_ = 0.0;
    bool busMuted_ = false;
    // The target as it was at opening.
    bool targetValid_ = false;
    std::int32_t trackId_ = 0;
    std::string trackName_;
    std::vector<AudioBus> busesAtOpening_;

    pelorin::Viewport viewport_;
    std::unique_ptr<Content> content_;
    pelorin::ComboBox addEffectBox_;
    std::unique_ptr<FlatButton> applyButton_, cancelButton_, deleteBusButton_;
    std::vector<Binding> bindings_;
    std::vector<std::unique_ptr<FlatButton>> removeButtons_;
};

} // namespace lirvo
