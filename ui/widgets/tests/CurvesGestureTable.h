#pragma once

// The gestures every panel's curves row must answer alike, run by each panel's tests through its own row.

#include "render/Curves.h"
#include "ui/widgets/grading/CurvesGraph.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <string>
#include <vector>

namespace lirvo::test {

enum class CurveStep { drag, deletePoint, reset };

// A panel's curves row seen from a test; positions are the row's own.
class CurvesRowDriver {
public:
    virtual ~CurvesRowDriver() = default;
    // Gives the clip this master curve (identity for the others), as a step of its own.
    virtual void setMaster(const Curve& master) = 0;
    virtual grading::CurvesGraph::Layout layout() = 0;
    virtual void press(pelorin::Point<float> p, int clicks) = 0;
    virtual void dragTo(pelorin::Point<float> p) = 0;
    virtual void release(pelorin::Point<float> p) = 0;
    virtual CurveSet stored() = 0;
    virtual std::vector<std::string> undoNames() = 0;
    virtual std::string stepName(CurveStep step) = 0;
    virtual void undo() = 0;
};

struct CurveGesture {
    const char* what;
    enum class Kind { click, drag, doubleClick } kind;
    CurvePoint at;          // on the curve's scale
    float dx, dy;           // pixels from there, downwards positive
    CurvePoint drag;        // how far a drag goes, on the curve's scale
    std::size_t points;     // in the master curve afterwards
    std::vector<CurveStep> steps;
    std::optional<CurvePoint> moved = {}; // master point `movedIndex` afterwards
    std::size_t movedIndex = 0;
    Curve initial = {{0, 0}, {0.5f, 0.5f}, {1, 1}};
};

inline void runCurveGestures(CurvesRowDriver& row)
{
    using K = CurveGesture::Kind;
    using S = CurveStep;
    // Neighbours 0.009 apart round a point far above them: no room to hold it 0.01 inside both.
    const Curve crowded = {{0, 0}, {0.5f, 0.1f}, {0.505f, 0.9f}, {0.509f, 0.1f}, {1, 1}};
    const std::vector<CurveGesture> cases = {
        {"a press 6 px right of a point grabs it", K::click, {0.5f, 0.5f}, 6, 0, {}, 3, {}},
        {"7 px right still grabs it", K::click, {0.5f, 0.5f}, 7, 0, {}, 3, {}},
        {"5, 5 px off (7.07) grabs it", K::click, {0.5f, 0.5f}, 5, 5, {}, 3, {}},
        {"8 px right adds a point", K::click, {0.5f, 0.5f}, 8, 0, {}, 4, {S::drag}},
        {"9 px off (2 right, 9 below) adds a point", K::click, {0.5f, 0.5f}, 2, 9, {}, 4, {S::drag}},
        {"a grabbed point follows the drag", K::drag, {0.5f, 0.5f}, 0, 0, {0.1f, 0.1f}, 3, {S::drag}, CurvePoint{0.6f, 0.6f}, 1},
        {"the first point moves only up and down", K::drag, {0, 0}, 0, 0, {0.1f, 0.1f}, 3, {S::drag}, CurvePoint{0, 0.1f}, 0},
        {"the last point too, dragged past the graph", K::drag, {1, 1}, 0, 0, {0.15f, -0.1f}, 3, {S::drag}, CurvePoint{1, 0.9f}, 2},
        {"a point between close neighbours stays between them", K::drag, {0.505f, 0.9f}, 0, 0, {-0.3f, 0}, 5, {S::drag},
         CurvePoint{0.5045f, 0.9f}, 2, crowded},
        {"a double-click on an inner point deletes it", K::doubleClick, {0.5f, 0.5f}, 2, 2, {}, 2, {S::deletePoint}},
        {"a double-click on an end point does nothing", K::doubleClick, {0, 0}, 2, -2, {}, 3, {}},
        {"a double-click on empty graph resets the curve in one step", K::doubleClick, {0.25f, 0.8f}, 0, 0, {}, 2, {S::reset}},
        {"so does one just beside the curve", K::doubleClick, {0.25f, 0.25f}, 0, -4, {}, 2, {S::reset}},
        {"on a straight curve that leaves no step at all", K::doubleClick, {0.25f, 0.8f}, 0, 0, {}, 2, {}, {}, 0,
         {{0, 0}, {1, 1}}},
        {"a double-click below the graph does nothing", K::doubleClick, {0.5f, 0}, 0, 30, {}, 3, {}},
    };
    for (const CurveGesture& c : cases) {
        SCOPED_TRACE(c.what);
        row.setMaster(c.initial);
        const auto before = row.undoNames();
        const auto graph = row.layout().graph;
        const auto pixel = [&](CurvePoint q, float dx, float dy) {
            return pelorin::Point<float>{graph.x + graph.width * q.x + dx, graph.y + graph.width * (1 - q.y) + dy};
        };
        const auto p = pixel(c.at, c.dx, c.dy);
        const auto end = pixel({c.at.x + c.drag.x, c.at.y + c.drag.y}, c.dx, c.dy);
        row.press(p, 1);
        if (c.kind == K::drag) {
            row.dragTo({(p.x + end.x) / 2, (p.y + end.y) / 2});
            row.dragTo(end);
        }
        row.release(end);
        if (c.kind == K::doubleClick) {
            row.press(p, 2);
            row.release(p);
        }
        const CurveSet set = row.stored();
        ASSERT_EQ(set.master.size(), c.points);
        if (c.points == 2) {
            EXPECT_TRUE(set.isIdentity());
        }
        if (c.moved) {
            EXPECT_NEAR(set.master[c.movedIndex].x, c.moved->x, 1e-4);
            EXPECT_NEAR(set.master[c.movedIndex].y, c.moved->y, 1e-4);
        }
        for (std::size_t i = 1; i < set.master.size(); ++i)
            EXPECT_LT(set.master[i - 1].x, set.master[i].x) << i;
        auto expected = before;
        for (CurveStep step : c.steps)
            expected.push_back(row.stepName(step));
        EXPECT_EQ(row.undoNames(), expected);
        // Undo takes the gesture back whole.
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            row.undo();
        EXPECT_EQ(row.stored().master, c.initial);
        EXPECT_EQ(row.undoNames(), before);
    }
}

} // namespace lirvo::test
