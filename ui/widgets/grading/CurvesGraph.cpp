/*
 * Edits and paints four tone curves that live in a Host. Each gesture takes a copy of the whole
 * curve set, changes the curve picked by the current channel and hands the set back, so an edit
 * that is not handed back is lost. A press opens a host step, drags update it and the release
 * closes it; a double-click commits its edit separately and may fold in the point its own first
 * click added. Between events only indices, flags and a history mark are remembered, and they are
 * valid only while the host's curve keeps its order.
 */
#include "ui/widgets/grading/CurvesGraph.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/PathStrokeType.h"
#include "pelorin/gui/MouseEvent.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace lirvo::grading {

namespace {

constexpr const char* kChannelNames[4] = {"Master", "Red", "Green", "Blue"};
constexpr const char* kChannelLetters[4] = {"", "R", "G", "B"};

// Ordering by y as well gives points that share an x a definite order, and puts equal points next
// to each other after sorting.
bool byXThenY(const CurvePoint& a, const CurvePoint& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

// Compares exactly: a curve with an extra point on the diagonal has the same shape but does not
// count as identity.
bool isIdentity(const Curve& c) { return c.size() == 2 && c[0] == CurvePoint{0, 0} && c[1] == CurvePoint{1, 1}; }

// A curve level at a row y, and back.
float levelAt(const pelorin::Rectangle<float>& graph, float y) { return 1.0f - (y - graph.y) / graph.width; }
// Level 1 is at the top. The width serves as the height too, which relies on the graph being
// square: with y 10 and width 200, level 0.25 lands on row 160.
float yOf(const pelorin::Rectangle<float>& graph, float level) { return graph.y + graph.width * (1.0f - level); }

pelorin::Rectangle<float> grown(const pelorin::Rectangle<float>& r, float m)
{
    return {r.x - m, r.y - m, r.width + 2.0f * m, r.height + 2.0f * m};
}

} // namespace

CurvesGraph::CurvesGraph(Host& host, Style graphStyle) : style(graphStyle), host_(host) {}

// The reference points into the caller's set, which must outlive it. The channel is a public
// field, so it is clamped before it indexes the array.
Curve& CurvesGraph::edited(CurveSet& set) const
{
    Curve* all[4] = {&set.master, &set.red, &set.green, &set.blue};
    return *all[std::clamp(channel, 0, 3)];
}

std::int32_t CurvesGraph::pointAt(const Layout& layout, pelorin::Point<float> p) const
{
    CurveSet set = host_.curves();
    const Curve& curve = edited(set);
    const auto& graph = layout.graph;
    // The first point within reach wins, not the nearest, so of two points closer together than
    // the grab radius the left one is usually taken.
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const float dx = graph.x + graph.width * curve[i].x - p.x;
        const float dy = yOf(graph, curve[i].y) - p.y;
        if (float(std::hypot(dx, dy)) < grabRadius)
            return std::int32_t(i);
    }
    return -1;
}

float CurvesGraph::heldX(float wanted, float lo, float hi)
{
    // Neighbours closer than 0.02 leave no room: the midpoint keeps the point between them.
    if (lo > hi)
        return (lo + hi) * 0.5f;
    // With neighbours at 0.3 and 0.6 the limits are 0.31 and 0.59, so a wanted 0.7 becomes 0.59.
    // With neighbours at 0.5 and 0.515 the limits cross (0.51 and 0.505) and the midpoint above
    // gives 0.5075.
    return wanted > hi ? hi : std::max(lo, wanted);
}

void CurvesGraph::mouseDown(const Layout& layout, const pelorin::MouseEvent& e)
{
    // Only the press just before a double-click's second one counts as that double-click's first click.
    if (e.numberOfClicks < 2)
        clickAdded_ = -1;
    // Tabs are tested before the click count, so quick repeated presses on them still switch
    // channel. No step is opened, and the release finds nothing to close.
    for (int c = 0; c < 4; ++c)
        if (layout.tabs[std::size_t(c)].contains(e.position)) {
            channel = c;
            host_.repaint();
            return;
        }
    // The second press of a double-click: the double-click itself decides.
    if (e.numberOfClicks >= 2)
        return;
    const auto& graph = layout.graph;
    // The 6 px margin lets end points, which lie on the graph's edges, be grabbed from just
    // outside. A new point pressed there is clamped back onto the edge.
    if (!grown(graph, 6.0f).contains(e.position))
        return;
    dragPoint = pointAt(layout, e.position);
    // The step opens even when an existing point is merely grabbed; pressed_ makes the release
    // close it whether or not anything moved.
    host_.beginDrag();
    pressed_ = true;
    pressAdded_ = false;
    if (dragPoint >= 0)
        return;
    CurveSet set = host_.curves();
    Curve& curve = edited(set);
    const float x = std::clamp((e.position.x - graph.x) / graph.width, 0.0f, 1.0f);
    const float y = std::clamp(style.newPointOnCurve ? curveValueAt(curve, x) : levelAt(graph, e.position.y), 0.0f, 1.0f);
    // Kept as a value because the sort below moves the points about; its index can only be found
    // again afterwards, by comparing.
    const CurvePoint added{x, y};
    curve.push_back(added);
    std::sort(curve.begin(), curve.end(), byXThenY);
    // The last of equal points, so that a point added on top of an end point is the inner one.
    dragPoint = std::int32_t(curve.rend() - std::find(curve.rbegin(), curve.rend(), added)) - 1;
    pressAdded_ = true;
    host_.updateDrag(set);
}

void CurvesGraph::mouseDrag(const Layout& layout, const pelorin::MouseEvent& e)
{
    if (dragPoint < 0)
        return;
    CurveSet set = host_.curves();
    Curve& curve = edited(set);
    const auto n = std::int32_t(curve.size());
    // The curve is fetched afresh for each move, so it may have become shorter than when the index
    // was taken.
    if (dragPoint >= n)
        return;
    const auto& graph = layout.graph;
    // End points keep their x and cannot be dropped. This test also guarantees that an inner point
    // has a neighbour on both sides for the limits below.
    const bool endPoint = dragPoint == 0 || dragPoint == n - 1;
    if (!endPoint && style.dropMargin > 0.0f && !grown(graph, style.dropMargin).contains(e.position)) {
        curve.erase(curve.begin() + dragPoint);
        // Further moves of this press are now ignored. The release still closes the step, but has
        // no added point to remember.
        dragPoint = -1;
        pressAdded_ = false;
        host_.updateDrag(set);
        return;
    }
    CurvePoint& point = curve[std::size_t(dragPoint)];
    point.y = std::clamp(levelAt(graph, e.position.y), 0.0f, 1.0f);
    // Keeping x at least 0.01 from both neighbours preserves the curve's order, so dragPoint goes
    // on naming the same point without a new sort.
    if (!endPoint)
        point.x = heldX(std::clamp((e.position.x - graph.x) / graph.width, 0.0f, 1.0f),
                        curve[std::size_t(dragPoint) - 1].x + 0.01f, curve[std::size_t(dragPoint) + 1].x - 0.01f);
    host_.updateDrag(set);
}

void CurvesGraph::mouseUp()
{
    if (pressed_) {
        // Comes before historyMark is read, because the mark must already include this step for
        // the double-click's comparison to match.
        host_.endDrag();
        if (pressAdded_ && dragPoint >= 0) {
            clickAdded_ = dragPoint;
            clickMark_ = host_.historyMark();
        }
    }
    pressed_ = pressAdded_ = false;
    dragPoint = -1;
}

void CurvesGraph::mouseDoubleClick(const Layout& layout, const pelorin::MouseEvent& e)
{
    CurveSet set = host_.curves();
    Curve& curve = edited(set);
    const std::int32_t hit = pointAt(layout, e.position);
    const auto n = std::int32_t(curve.size());
    // The point the double-click's own first click added is not one the user meant to delete: that click
    // was on empty graph, and its step is taken back into the reset.
    const bool fold = clickAdded_ >= 0 && host_.historyMark() == clickMark_;
    // The index still names the added point only because the mark shows that the history has not
    // moved since the click.
    const bool ownPoint = fold && hit == clickAdded_;
    clickAdded_ = -1;
    if (hit < 0 || ownPoint) {
        // Without a fold, a miss resets only inside the graph. With one, the 6 px margin outside
        // counts too, since the first click there did add a point.
        if (!ownPoint && !(fold || layout.graph.contains(e.position)))
            return;
        // Only the edited channel goes back to the straight line; the other three travel unchanged
        // in the same set.
        curve = {{0.0f, 0.0f}, {1.0f, 1.0f}};
        host_.commit(set, Commit::resetCurve, fold ? std::optional(clickMark_) : std::nullopt);
    } else if (hit > 0 && hit < n - 1) {
        // End points fail the test above, so a double-click on one changes nothing and the curve
        // keeps both its ends.
        curve.erase(curve.begin() + hit);
        host_.commit(set, Commit::deletePoint, std::nullopt);
    }
}

void CurvesGraph::paint(pelorin::Graphics& g, const Layout& layout) const
{
    const auto& colours = style.channelColours;
    const auto sel = std::size_t(std::clamp(channel, 0, 3));
    for (std::size_t c = 0; c < 4; ++c) {
        g.setColour(c == sel ? style.selectedTabFill : style.tabFill);
        g.fillRoundedRectangle(layout.tabs[c], 3.0f);
        if (!style.letterTabs) {
            g.setColour(colours[c]);
            g.setFont(pelorin::Font(11.0f, c == sel));
            g.drawText(tr(kChannelNames[c]), layout.tabs[c], pelorin::Justification::centred, false);
        }
    }
    if (style.letterTabs) {
        const auto& master = layout.tabs[0];
        // The first entry of the letters is empty, so the master tab gets a dot in its colour and
        // the loop starts at 1.
        g.setColour(colours[0]);
        g.fillEllipse({master.x + 8.0f, master.y + 5.0f, 10.0f, 10.0f});
        g.setFont(pelorin::Font(11.0f, pelorin::Font::bold));
        for (std::size_t c = 1; c < 4; ++c) {
            g.setColour(colours[c]);
            g.drawText(kChannelLetters[c], layout.tabs[c], pelorin::Justification::centred, false);
        }
    }

    const auto& graph = layout.graph;
    const float s = graph.width;
    g.setColour(style.graphFill);
    g.fillRect(graph);
    g.setColour(style.grid);
    for (int k = 1; k <= 3; ++k) {
        g.fillRect(pelorin::Rectangle<float>{graph.x + s * float(k) / 4.0f, graph.y, 1.0f, s});
        g.fillRect(pelorin::Rectangle<float>{graph.x, graph.y + s * float(k) / 4.0f, s, 1.0f});
    }
    g.setColour(style.diagonal);
    g.drawLine(graph.x, graph.y + s, graph.x + s, graph.y, 1.0f);

    CurveSet set = host_.curves();
    const Curve* all[4] = {&set.master, &set.red, &set.green, &set.blue};
    // With no sample count, each step is one whole pixel: a graph 180.5 wide takes 180 steps, and
    // t is divided by the true width so that x and level stay aligned.
    const int steps = style.samples > 0 ? style.samples : int(s);
    auto stroke = [&](std::size_t c, bool editing) {
        pelorin::Path path;
        for (int j = 0; j <= steps; ++j) {
            const float t = style.samples > 0 ? float(j) / float(steps) : float(j) / s;
            const float x = style.samples > 0 ? graph.x + s * t : graph.x + float(j);
            // Clamped so that the path stays within the graph's height whatever level the curve
            // gives.
            const float y = yOf(graph, std::clamp(curveValueAt(*all[c], t), 0.0f, 1.0f));
            if (j == 0)
                path.startNewSubPath(x, y);
            else
                path.lineTo(x, y);
        }
        g.setColour(colours[c].withAlpha(editing ? 1.0f : style.otherCurvesAlpha));
        const float thickness = editing ? 1.6f : 1.0f;
        g.strokePath(path, style.mitredStroke ? pelorin::PathStrokeType(thickness, pelorin::PathStrokeType::mitred,
                                                                        pelorin::PathStrokeType::butt)
                                              : pelorin::PathStrokeType(thickness));
    };
    for (std::size_t c = 0; c < 4; ++c) {
        if (style.editedCurveOnTop && c == sel)
            continue;
        // The edited curve is drawn even when it is the identity, so its points are never left
        // without a line.
        if (c != sel && style.hideIdentityCurves && isIdentity(*all[c]))
            continue;
        stroke(c, c == sel);
    }
    if (style.editedCurveOnTop)
        stroke(sel, true);

    // Drawn after all the curves, so that no line crosses a point's dot.
    for (const CurvePoint& p : *all[sel]) {
        const float x = graph.x + s * p.x;
        const float y = yOf(graph, p.y);
        if (style.ringedPoints) {
            g.setColour(style.graphFill);
            g.fillEllipse({x - 4.5f, y - 4.5f, 9.0f, 9.0f});
            g.setColour(colours[sel]);
            g.drawEllipse({x - 4.0f, y - 4.0f, 8.0f, 8.0f}, 1.4f);
        } else {
            g.setColour(colours[sel]);
            g.fillEllipse({x - 4.0f, y - 4.0f, 8.0f, 8.0f});
        }
    }
    if (style.outline.getAlpha() != 0) {
        g.setColour(style.outline);
        g.drawRect(graph, 1.0f);
    }
    if (!layout.hint.isEmpty()) {
        g.setColour(pelorin::Colour(0xFF8A8A8A));
        g.setFont(pelorin::Font(10.0f, false));
        // One gesture a line: the three side by side are wider than the room beside the graph.
        const std::string hint = tr("click: add  drag: move  double-click: delete");
        pelorin::Rectangle<float> line{layout.hint.x, layout.hint.y, layout.hint.width, 13.0f};
        // A line is drawn only if it fits whole: a hint area 40 px high takes three lines of 13.
        // Two spaces in a row mark a break, so a translation has to keep them to be split.
        for (std::size_t from = 0; from < hint.size() && line.getBottom() <= layout.hint.getBottom();) {
            const std::size_t gap = hint.find("  ", from);
            const std::size_t end = gap == std::string::npos ? hint.size() : gap;
            g.drawText(std::string_view(hint).substr(from, end - from), line,
                       pelorin::Justification::left | pelorin::Justification::top, true);
            line.y += line.height;
            // Skips the whole run of spaces. If only spaces remain, the search answers npos, which
            // also ends the loop.
            from = gap == std::string::npos ? hint.size() : hint.find_first_not_of(' ', gap);
        }
    }
}

} // namespace lirvo::grading
