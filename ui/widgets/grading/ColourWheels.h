#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace pelorin {
class Graphics;
class MouseEvent;
} // namespace pelorin

namespace lirvo::grading {

// The shadows, midtones and highlights wheels of a Color Wheels effect, shared by every panel that shows
// them: a press in a wheel sets its hue (the direction) and amount (the distance from the centre) at once,
// a drag goes on setting them, and a double-click returns the amount to 0 and keeps the hue.
class ColourWheels {
public:
    // A double-click whose own first click was the history's last step: the reset takes that step into
    // itself, and the hue it keeps is the one from before that click.
    struct Fold {
        std::int64_t mark = 0; // the history mark read once the click's step was recorded
        double hue = 0.0;
    };

    // The panel the wheels sit in: where the values live and how a gesture enters the history.
    class Host {
    public:
        virtual ~Host() = default;
        // Hue in degrees and amount of a wheel; none when there is nothing to mark.
        virtual std::optional<std::pair<double, double>> wheelValue(int wheel) const = 0;
        // False draws nothing at all.
        virtual bool wheelsShown() const { return true; }
        // A press opens one step that the drag updates and the release closes; the release answers
        // whether the gesture became a step of the history.
        virtual void beginWheel(int wheel) = 0;
        virtual void setWheel(int wheel, double hue, double amount) = 0;
        virtual bool endWheel() = 0;
        virtual void resetWheel(int wheel, std::optional<Fold> fold) = 0;
        // Counts the history's changes: a double-click folds only while nothing changed since its click.
        virtual std::int64_t historyMark() const = 0;
        virtual void repaint() = 0;
    };

    // Which way hues go round: the panels' wheels were drawn with different colour circles.
    enum class Angles : std::int32_t {
        clockwiseFromTop,          // 0 straight up, 90 to the right
        counterClockwiseFromRight, // 0 to the right, 90 straight up
    };

    // Where the wheels sit, in the row's pixels.
    struct Layout {
        std::array<pelorin::Rectangle<float>, 3> boxes; // squares
        float pickRadius = 0.0f;                       // the distance that means amount 100
    };

    struct Style {
        Angles angles = Angles::clockwiseFromTop;
        // A press counts inside a wheel's square; else within 4 px beyond its circle.
        bool squareHit = true;
        // Hues in whole degrees and amounts in halves, the parameters' steps.
        bool steppedValues = false;
        // A hue ring round a dark disc, else a disc of hues fading to grey at the centre.
        bool ring = true;
    };

    ColourWheels(Host& host, Style style);

    std::int32_t dragWheel = -1;

    // The wheel under p, or -1.
    int wheelAt(const Layout& layout, pelorin::Point<float> p) const;
    // The hue and amount a pointer at p gives wheel i.
    std::pair<double, double> valueAt(const Layout& layout, int wheel, pelorin::Point<float> p) const;
    // Where a hue and amount are marked in wheel i.
    pelorin::Point<float> markerAt(const Layout& layout, int wheel, double hue, double amount) const;

    // Each answers whether the wheels took the event.
    bool mouseDown(const Layout& layout, const pelorin::MouseEvent& e);
    bool mouseDrag(const Layout& layout, const pelorin::MouseEvent& e);
    void mouseUp();
    bool mouseDoubleClick(const Layout& layout, const pelorin::MouseEvent& e);
    void paint(pelorin::Graphics& g, const Layout& layout) const;

    const Style style;

private:
    void paintRing(pelorin::Graphics& g, const Layout& layout, int wheel) const;
    void paintDisc(pelorin::Graphics& g, const Layout& layout, int wheel) const;
    // The disc of hues depends only on its size; drawing its 720 slices per wheel on every repaint cost
    // more than the rest of the panel together.
    const pelorin::Image& disc(float size) const;

    Host& host_;
    // The last click's wheel, its hue before the press and the history mark after it; -1: none to fold.
    std::int32_t clickWheel_ = -1;
    double pressHue_ = 0.0;
    double clickHue_ = 0.0;
    std::int64_t clickMark_ = 0;
    mutable pelorin::Image disc_;
    mutable float discSize_ = -1.0f;
};

} // namespace lirvo::grading
