#pragma once

#include "editor/Editor.h"
#include "pelorin/core/Timer.h"
#include "pelorin/gui/Component.h"

#include <array>
#include <optional>
#include <utility>

namespace lirvo {

// Where the mixer's strips and controls lie for a panel of height h: the paint and the hit test share it.
namespace mixer {

constexpr int stripStep = 90, stripWidth = 86, firstStripX = 6, faderTop = 94;
// The slot of the master meter; the tracks before it have one slot each.
constexpr int masterSlot = PlaybackEngine::kMeteredTracks;

inline int stripX(int strip) { return firstStripX + stripStep * strip; }
// The fader's travel in pixels; below 1 a strip has no fader and no meters.
inline int travel(int h) { return h - 132; }
// 0 dB at three quarters of the travel, +6 dB at the top, -60 dB and below at the bottom.
double faderPosition(double db);
double faderLevel(double position);

enum class Control { none, strip, mute, solo, pan, fader };

struct Hit {
    int strip = -1;
    Control control = Control::none;
};

// What a press at (x, y) reaches among `strips` strips (the last one the master).
Hit hitTest(float x, float y, int h, int strips);

// The value text: "-inf" at -59.9 dB and below, else "+0.0 dB".
std::string volumeText(double db);
// "C" near the centre, else "L50" or "R100".
std::string panText(double pan);

} // namespace mixer

// The "Audio Track Mixer": a strip per audio track and a master strip, each with a fader and a stereo
// meter, the tracks also with a pan knob, mute and solo. It reads the live sequence when it paints and
// asks the editor for every change; drags are live edits that leave one undo step.
class MixerPanel : public pelorin::Component, public Editor::Listener, public pelorin::Timer {
public:
    explicit MixerPanel(Editor& editor);
    ~MixerPanel() override;

    void paint(pelorin::Graphics& g) override;
    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void sequenceChanged() override { repaint(); }
    // Playback starting wakes the meters.
    void transportChanged() override;
    void timerCallback() override;
    static constexpr int kMeterTickMs = 33;

    // Sets a strip's pan (pan true) or volume inside the open live edit, clamped; the master has no pan.
    void setValue(int strip, bool pan, double value);

    // The meter levels last shown, by slot (the master at mixer::masterSlot); for tests.
    using Level = std::pair<float, float>;
    const std::array<Level, mixer::masterSlot + 1>& shownLevels() const { return levels_; }
    void setShownLevelsForTesting(const std::array<Level, mixer::masterSlot + 1>& levels) { levels_ = levels; }

private:
    int stripCount() const;
    void showMenu(int strip);

    Editor& editor_;
    int dragMode_ = 0; // 0 none, 1 fader, 2 pan knob
    int dragStrip_ = -1;
    double dragStartValue_ = 0.0;
    float dragStartY_ = 0.0f;
    std::array<Level, mixer::masterSlot + 1> levels_ {};
};

} // namespace lirvo
