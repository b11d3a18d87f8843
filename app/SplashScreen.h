#pragma once

#include "app/Shell.h"
#include "pelorin/core/Timer.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Point.h"
#include "pelorin/gui/Component.h"

#include <functional>
#include <string>
#include <vector>

namespace lirvo {

// The card shown while the start-up checks run: the program's identity, a row per check and a progress
// bar; it fades out once start-up has finished, but never before it has been seen for a moment.
class SplashScreen : public pelorin::Component, public pelorin::Timer, public StartupStatus {
public:
    struct CheckRow {
        std::string name;   // English; translated when painted
        std::string detail; // shown after the name, as given
        int state = 0;      // 0 waiting, 1 running, 2 passed, 3 warning
    };

    SplashScreen();
    ~SplashScreen() override;

    void show() override;
    void setChecks(const std::vector<std::string>& names) override;
    void markRunning(std::size_t index) override;
    void markDone(std::size_t index, int state, const std::string& detail) override;
    void finish(std::function<void()> done) override;

    void paint(pelorin::Graphics& g) override;
    void timerCallback() override;

    // Where row `index` of `count` lies on a card of width w and height h: three columns, filled
    // top to bottom, rising from just above the progress bar.
    static pelorin::Point<float> checkRowOrigin(std::size_t index, std::size_t count, float w, float h);
    // The shown share of the bar: rows as given, or every row done once start-up has finished.
    float shownProgress() const;
    std::string percentageText() const;

    static constexpr int width = 640, height = 420;
    // Start-up never hides the card sooner than this after it appeared, so it does not merely flicker.
    static constexpr double minimumShownSeconds = 1.2;
    static constexpr double fadeSeconds = 0.35;
    static constexpr double cycleSeconds = 1.6;

    pelorin::Image icon;
    // Version, framework, build and graphics interface, under the subtitle.
    std::string buildLine;
    std::string status;
    double shownAt = 0.0;
    double fadeStart = -1.0;
    float opacity = 1.0f;
    float phase = 0.0f;
    float progress = 0.0f;
    std::vector<CheckRow> rows;
    bool closed = false;
    std::function<void()> onClosed;

private:
    void paintChecks(pelorin::Graphics& g) const;
    void paintProgress(pelorin::Graphics& g) const;
};

} // namespace lirvo
