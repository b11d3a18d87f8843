#pragma once

#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/Rectangle.h"
#include "render/Curves.h"

#include <array>
#include <cstdint>
#include <optional>

namespace pelorin {
class Graphics;
class MouseEvent;
} // namespace pelorin

namespace lirvo::grading {

// The editor of the four tone curves of an RGB Curves effect, shared by every panel that shows one: tabs
// pick the edited curve, a press grabs the point under it or adds one, a drag moves it (end points only up
// and down), a double-click deletes an inner point or, on empty graph, resets the edited curve. The graph
// keeps no curves of its own: every gesture and paint asks its host.
class CurvesGraph {
public:
    enum class Commit : std::int32_t { deletePoint, resetCurve };

    // The panel the graph sits in: where its curves live and how its gestures enter the history.
    class Host {
    public:
        virtual ~Host() = default;
        virtual CurveSet curves() const = 0;
        // A press opens one step that the drag updates and the release closes.
        virtual void beginDrag() = 0;
        virtual void updateDrag(const CurveSet& set) = 0;
        virtual void endDrag() = 0;
        // A double-click's edit. With a fold mark, the step recorded last (when the history still stands
        // at that mark) is the double-click's own first click, the point it added, which this edit takes
        // into itself, so that the gesture stays one step.
        virtual void commit(const CurveSet& set, Commit what, std::optional<std::int64_t> foldMark) = 0;
        // Counts the history's changes: the graph folds only while nothing changed since its click.
        virtual std::int64_t historyMark() const = 0;
        virtual void repaint() = 0;
    };

    // Where the parts sit, in the row's pixels; the panel gives it at every gesture and paint.
    struct Layout {
        pelorin::Rectangle<float> graph; // a square
        std::array<pelorin::Rectangle<float>, 4> tabs;
        pelorin::Rectangle<float> hint;  // empty: no hint line
    };

    // How the panels differ: their pictures, and what a click and a drag do there.
    struct Style {
        // A click on empty graph adds its point on the curve at the pointer's x, so the press alone does not
        // change the shape; otherwise at the pointer.
        bool newPointOnCurve = false;
        // An inner point dragged this far outside the graph is removed for the rest of the press; 0: never.
        float dropMargin = 0.0f;

        std::array<pelorin::Colour, 4> channelColours;
        pelorin::Colour tabFill, selectedTabFill;
        bool letterTabs = false; // a dot and "R", "G", "B", else the translated channel names
        pelorin::Colour graphFill, grid, diagonal;
        pelorin::Colour outline = pelorin::Colour(0x00000000); // transparent: none
        int samples = 0;                  // per curve path; 0: one per pixel of the graph
        float otherCurvesAlpha = 0.25f;
        bool hideIdentityCurves = false;  // of the channels not edited
        bool editedCurveOnTop = false;    // else all four in channel order
        bool mitredStroke = false;
        bool ringedPoints = false;        // dark disc with a channel-coloured ring, else a filled dot
    };

    // Grabbing and clicking tolerance, in pixels from a point's centre.
    static constexpr float grabRadius = 8.0f;

    CurvesGraph(Host& host, Style style);

    std::int32_t channel = 0; // 0 master, 1 red, 2 green, 3 blue
    std::int32_t dragPoint = -1;

    // The first point of the edited curve drawn closer than `grabRadius` to p, or -1.
    std::int32_t pointAt(const Layout& layout, pelorin::Point<float> p) const;
    // Where a dragged inner point may go between its neighbours at lo and hi (each already 0.01 inside).
    static float heldX(float wanted, float lo, float hi);

    void mouseDown(const Layout& layout, const pelorin::MouseEvent& e);
    void mouseDrag(const Layout& layout, const pelorin::MouseEvent& e);
    void mouseUp();
    void mouseDoubleClick(const Layout& layout, const pelorin::MouseEvent& e);
    void paint(pelorin::Graphics& g, const Layout& layout) const;

    const Style style;

private:
    Curve& edited(CurveSet& set) const;

    Host& host_;
    bool pressed_ = false;     // this press opened a step
    bool pressAdded_ = false;  // and added the point it drags
    // The point the last click added and the history's mark after it was recorded; -1 when none.
    std::int32_t clickAdded_ = -1;
    std::int64_t clickMark_ = 0;
};

} // namespace lirvo::grading
