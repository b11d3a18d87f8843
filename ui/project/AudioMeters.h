#pragma once

#include "editor/Editor.h"
#include "pelorin/core/Timer.h"
#include "pelorin/graphics/Rectangle.h"
#include "pelorin/gui/Component.h"

#include <cstdint>

namespace lirvo {

// The left and right output levels of playback on a -60 … +6 dBFS scale, with held peaks.
class AudioMeters : public pelorin::Component, public Editor::Listener, public pelorin::Timer {
public:
    explicit AudioMeters(Editor& editor);
    ~AudioMeters() override;

    static constexpr int holdTicks = 45;
    // The fraction of the meter height a linear level reaches; 0 for silence and for a non-finite level.
    static float fraction(float level);

    struct Channel {
        float level = 0.0f;
        float peak = 0.0f;
        std::int32_t hold = 0;
        // One tick with the engine's level x.
        void advance(float x);
    };
    // The bar and the tick scale of a panel of that size (shared by the paint and the tests).
    struct Geometry {
        int x0 = 0, y0 = 0, meterHeight = 0, meterWidth = 0;
        float barArea = 0.0f;
        float bottom() const { return static_cast<float>(y0 + meterHeight); }
        pelorin::Rectangle<float> bar(int channel) const;
    };
    static Geometry geometry(int width, int height);

    const Channel& left() const { return left_; }
    const Channel& right() const { return right_; }

    // Playback starting wakes the meters; they rest again once they show silence.
    void transportChanged() override;
    void timerCallback() override;
    void paint(pelorin::Graphics& g) override;
    static constexpr int kMeterTickMs = 33;

private:
    Editor& editor_;
    Channel left_;
    Channel right_;
};

} // namespace lirvo
