/*
 * Draws the program's icons from a table of small drawing steps kept in fractions of a square. The
 * table is built on first use; iconPrimitives hands out one icon's steps, and drawIcon fits a
 * centred square into the given area, sets the colour and draws the steps in order. Square turns
 * fractions into pixels, while buildPath turns a verb string and its values into a path. Most
 * steps rely on the colour already set in the graphics context, so a step that changes it has to
 * put it back.
 */
#include "ui/widgets/Icons.h"

#include "ui/widgets/IconTable.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace lirvo {

using pelorin::Colour;
using pelorin::Graphics;
using pelorin::Path;
using pelorin::Point;
using pelorin::Rectangle;

namespace theme {
namespace {

using P = IconPrimitive;

// Icon strokes are thin and mostly curved: the graphics service's stroke flattening, made for large
// shapes, would pull a 1.3 px ring a tenth of a pixel inwards, which at icon size is a visible thinning.
constexpr float kIconStrokeTolerance = 0.03f;

// Turns the stroke into an outline at the fine tolerance and fills that, instead of leaving the
// flattening to the graphics context. It paints in the current colour, so the caller sets that
// first.
void strokeFinely(Graphics& g, const Path& path, float thickness)
{
    const pelorin::AffineTransform& device = g.getInternalContext().getTransform();
    g.fillPath(pelorin::PathStrokeType(thickness).createStrokedPath(path, device, kIconStrokeTolerance));
}

// Overwrites the leading entries of `v` and leaves the rest at zero. The copy has no bounds check,
// so a list may hold at most 14 values; the seven points of selectTool use all of them.
P withValues(P p, std::initializer_list<float> values)
{
    std::copy(values.begin(), values.end(), p.v.begin());
    return p;
}

// The path is kept as a view, so it must be a string literal or something else that outlives the
// table. The same goes for the label given to text().
P fill(std::string_view path, std::initializer_list<float> values)
{
    return withValues({.kind = P::fillPath, .path = path}, values);
}
// The values must match the verbs: M and L take two, Q four, A five and Z none. The eye's "MQQZ"
// therefore needs 2 + 4 + 4 = 10.
P stroke(std::string_view path, float thickness, std::initializer_list<float> values)
{
    return withValues({.kind = P::strokePath, .path = path, .thickness = thickness}, values);
}
P triangle(float x1, float y1, float x2, float y2, float x3, float y3)
{
    return fill("MLLZ", {x1, y1, x2, y2, x3, y3});
}
P line(float x1, float y1, float x2, float y2, float thickness)
{
    return withValues({.kind = P::line, .thickness = thickness}, {x1, y1, x2, y2});
}
// Leaving out the thickness gives a filled shape, because drawPrimitive takes 0 to mean fill;
// ellipse and rounded work the same way.
P rect(float x, float y, float w, float h, float thickness = 0.0f)
{
    return withValues({.kind = P::rectangle, .thickness = thickness}, {x, y, w, h});
}
// A corner given in pixels (`cornerOfSide` false) or as a fraction of the side.
P rounded(float x, float y, float w, float h, float corner, bool cornerOfSide, float thickness = 0.0f)
{
    return withValues({.kind = P::roundedRect, .thickness = thickness, .corner = corner, .cornerOfSide = cornerOfSide},
                      {x, y, w, h});
}
P ellipse(float x, float y, float w, float h, float thickness = 0.0f)
{
    return withValues({.kind = P::ellipse, .thickness = thickness}, {x, y, w, h});
}
P text(std::string_view label, float fontOfSide, int style, float x, float y, float w, float h)
{
    return withValues({.kind = P::text, .label = label, .fontOfSide = fontOfSide, .fontStyle = style}, {x, y, w, h});
}
P sparkle(float cx, float cy, float r) { return withValues({.kind = P::sparkle}, {cx, cy, r}); }

using Drawing = std::vector<P>;

// Copies the parts one after another, so the steps of a later part are painted over those of an
// earlier one.
Drawing concat(std::initializer_list<Drawing> parts)
{
    Drawing all;
    for (const Drawing& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Prepares the shapes that several icons share or that are easier to make in a loop, then returns
// one list of steps per icon. Shared parts are copied into each icon, so changing such a local
// changes every icon that uses it.
std::vector<Drawing> buildTable()
{
    const Drawing letterT {line(0.22f, 0.22f, 0.78f, 0.22f, 2.0f), line(0.5f, 0.22f, 0.5f, 0.82f, 2.0f)};
    const Drawing insertBox {rect(0.15f, 0.3f, 0.7f, 0.4f, 1.3f), triangle(0.38f, 0.08f, 0.62f, 0.08f, 0.5f, 0.3f)};
    const Drawing liftBox {rect(0.15f, 0.5f, 0.7f, 0.3f, 1.3f), triangle(0.5f, 0.1f, 0.35f, 0.35f, 0.65f, 0.35f)};
    const Drawing eye {stroke("MQQZ", 1.2f, {0.1f, 0.5f, 0.5f, 0.12f, 0.9f, 0.5f, 0.5f, 0.88f, 0.1f, 0.5f}),
                       ellipse(0.4f, 0.4f, 0.2f, 0.2f)};
    // The corner is 1.5 px at any icon size, unlike the corners given as a share of the side.
    const P lockBody = rounded(0.25f, 0.45f, 0.5f, 0.38f, 1.5f, false);
    const P speakerBody = fill("MLLLLLZ", {0.15f, 0.38f, 0.32f, 0.38f, 0.52f, 0.2f, 0.52f, 0.8f, 0.32f, 0.62f, 0.15f, 0.62f});
    const Drawing screen {rounded(0.1f, 0.18f, 0.8f, 0.54f, 0.06f, true, 1.3f), line(0.36f, 0.86f, 0.64f, 0.86f, 1.3f),
                          line(0.5f, 0.72f, 0.5f, 0.86f, 1.3f)};

    Drawing film {rect(0.18f, 0.2f, 0.64f, 0.6f, 1.3f)};
    // Two columns of four holes. The frame spans x 0.18 to 0.82 and the holes 0.22 to 0.28 and
    // 0.72 to 0.78, which leaves the same 0.04 margin on both sides.
    for (float x : {0.22f, 0.72f})
        for (float y : {0.25f, 0.39f, 0.53f, 0.67f})
            film.push_back(rect(x, y, 0.06f, 0.06f));

    Drawing bars;
    const float barX[] {0.2f, 0.33f, 0.46f, 0.59f, 0.72f}, barH[] {0.3f, 0.78f, 1.26f, 0.54f, 1.02f};
    for (int i = 0; i < 5; ++i)
        bars.push_back(rect(barX[i], 0.5f - barH[i] / 2, 0.07f, barH[i]));

    Drawing sliders, faders;
    const float lanes[] {0.26f, 0.5f, 0.74f}, knobs[] {0.62f, 0.34f, 0.52f}, caps[] {0.36f, 0.62f, 0.46f};
    // Both icons use the same three lanes, as rows for the sliders and as columns for the faders.
    // The shapes are centred on their lane: the first knob, at 0.62, covers x 0.54 to 0.70.
    for (int i = 0; i < 3; ++i) {
        sliders.push_back(line(0.12f, lanes[i], 0.88f, lanes[i], 1.2f));
        sliders.push_back(ellipse(knobs[i] - 0.08f, lanes[i] - 0.08f, 0.16f, 0.16f));
        faders.push_back(line(lanes[i], 0.12f, lanes[i], 0.88f, 1.2f));
        faders.push_back(rect(lanes[i] - 0.09f, caps[i] - 0.05f, 0.18f, 0.1f));
    }

    // The position in this list is the icon's number, since iconPrimitives uses that number as the
    // index. The names in the comments are not checked by anything: an entry added, removed or
    // moved without the same change to the Icon values shifts the pictures after it. There must be
    // an entry for each number below iconCount.
    return {
        /* selectTool */ {fill("MLLLLLLZ", {0.3f, 0.12f, 0.3f, 0.82f, 0.46f, 0.66f, 0.58f, 0.9f, 0.68f, 0.85f, 0.56f, 0.62f, 0.78f, 0.62f})},
        /* rippleTool */
        {line(0.5f, 0.15f, 0.5f, 0.85f, 1.6f), triangle(0.15f, 0.5f, 0.42f, 0.3f, 0.42f, 0.7f),
         line(0.58f, 0.3f, 0.85f, 0.3f, 1.3f), line(0.58f, 0.7f, 0.85f, 0.7f, 1.3f), line(0.85f, 0.3f, 0.85f, 0.7f, 1.3f)},
        /* rollingTool */
        {line(0.5f, 0.15f, 0.5f, 0.85f, 1.6f), triangle(0.1f, 0.5f, 0.36f, 0.32f, 0.36f, 0.68f),
         triangle(0.9f, 0.5f, 0.64f, 0.32f, 0.64f, 0.68f)},
        /* rateStretchTool */
        {line(0.15f, 0.2f, 0.15f, 0.8f, 1.5f), line(0.85f, 0.2f, 0.85f, 0.8f, 1.5f), line(0.25f, 0.5f, 0.75f, 0.5f, 1.3f),
         triangle(0.22f, 0.5f, 0.36f, 0.38f, 0.36f, 0.62f), triangle(0.78f, 0.5f, 0.64f, 0.38f, 0.64f, 0.62f),
         rect(0.38f, 0.24f, 0.04f, 0.12f), rect(0.48f, 0.24f, 0.04f, 0.12f), rect(0.58f, 0.24f, 0.04f, 0.12f)},
        /* slideTool */
        {rect(0.32f, 0.3f, 0.36f, 0.4f, 1.3f), line(0.1f, 0.5f, 0.3f, 0.5f, 1.3f), line(0.7f, 0.5f, 0.9f, 0.5f, 1.3f),
         triangle(0.06f, 0.5f, 0.16f, 0.42f, 0.16f, 0.58f), triangle(0.94f, 0.5f, 0.84f, 0.42f, 0.84f, 0.58f)},
        /* razorTool */
        {stroke("MLLLZ", 1.4f, {0.2f, 0.8f, 0.62f, 0.18f, 0.82f, 0.3f, 0.36f, 0.86f}), line(0.5f, 0.5f, 0.62f, 0.58f, 1.3f)},
        /* slipTool */
        {line(0.25f, 0.2f, 0.25f, 0.8f, 1.3f), line(0.75f, 0.2f, 0.75f, 0.8f, 1.3f),
         triangle(0.08f, 0.5f, 0.2f, 0.4f, 0.2f, 0.6f), triangle(0.92f, 0.5f, 0.8f, 0.4f, 0.8f, 0.6f),
         line(0.32f, 0.5f, 0.68f, 0.5f, 1.3f)},
        /* handTool */
        {rounded(0.3f, 0.28f, 0.09f, 0.4f, 0.045f, true), rounded(0.42f, 0.18f, 0.09f, 0.4f, 0.045f, true),
         rounded(0.54f, 0.18f, 0.09f, 0.4f, 0.045f, true), rounded(0.66f, 0.28f, 0.09f, 0.4f, 0.045f, true),
         rounded(0.28f, 0.45f, 0.46f, 0.38f, 0.12f, true)},
        /* typeTool */ letterT,
        /* rectangleTool */ {rect(0.2f, 0.28f, 0.6f, 0.44f, 1.6f)},
        /* ellipseTool */ {ellipse(0.2f, 0.26f, 0.6f, 0.48f, 1.6f)},
        /* play */ {triangle(0.3f, 0.2f, 0.82f, 0.5f, 0.3f, 0.8f)},
        /* pause */ {rect(0.28f, 0.22f, 0.14f, 0.56f), rect(0.58f, 0.22f, 0.14f, 0.56f)},
        /* stepBack */ {rect(0.22f, 0.25f, 0.08f, 0.5f), triangle(0.66f, 0.25f, 0.3f, 0.5f, 0.66f, 0.75f)},
        /* stepForward */ {triangle(0.34f, 0.25f, 0.7f, 0.5f, 0.34f, 0.75f), rect(0.7f, 0.25f, 0.08f, 0.5f)},
        /* goToIn */
        {triangle(0.78f, 0.25f, 0.42f, 0.5f, 0.78f, 0.75f), line(0.3f, 0.25f, 0.3f, 0.75f, 1.5f),
         line(0.2f, 0.25f, 0.3f, 0.25f, 1.5f), line(0.2f, 0.75f, 0.3f, 0.75f, 1.5f)},
        /* goToOut */
        {triangle(0.22f, 0.25f, 0.58f, 0.5f, 0.22f, 0.75f), line(0.7f, 0.25f, 0.7f, 0.75f, 1.5f),
         line(0.7f, 0.25f, 0.8f, 0.25f, 1.5f), line(0.7f, 0.75f, 0.8f, 0.75f, 1.5f)},
        /* markIn */
        {line(0.38f, 0.2f, 0.38f, 0.8f, 1.8f), line(0.38f, 0.2f, 0.62f, 0.2f, 1.8f), line(0.38f, 0.8f, 0.62f, 0.8f, 1.8f)},
        /* markOut */
        {line(0.62f, 0.2f, 0.62f, 0.8f, 1.8f), line(0.62f, 0.2f, 0.38f, 0.2f, 1.8f), line(0.62f, 0.8f, 0.38f, 0.8f, 1.8f)},
        /* marker */ {fill("MLLLLZ", {0.3f, 0.2f, 0.7f, 0.2f, 0.7f, 0.62f, 0.5f, 0.82f, 0.3f, 0.62f})},
        /* insert */ concat({insertBox, {line(0.5f, 0.3f, 0.5f, 0.7f, 1.3f)}}),
        /* overwrite */ concat({insertBox, {rect(0.36f, 0.36f, 0.28f, 0.28f)}}),
        /* lift */ liftBox,
        /* extract */ concat({liftBox, {line(0.5f, 0.5f, 0.5f, 0.8f, 1.3f)}}),
        /* camera */
        {rounded(0.15f, 0.32f, 0.7f, 0.46f, 2.0f, false, 1.3f), ellipse(0.38f, 0.4f, 0.24f, 0.24f, 1.3f),
         rect(0.36f, 0.24f, 0.2f, 0.08f)},
        /* eyeOpen */ eye,
        /* eyeClosed */ concat({eye, {line(0.15f, 0.85f, 0.85f, 0.15f, 1.5f)}}),
        /* lockClosed */ {lockBody, stroke("MLQL", 1.3f, {0.34f, 0.45f, 0.34f, 0.3f, 0.5f, 0.08f, 0.66f, 0.3f, 0.66f, 0.45f})},
        /* lockOpen */ {lockBody, stroke("MLQ", 1.3f, {0.34f, 0.45f, 0.34f, 0.3f, 0.5f, 0.08f, 0.66f, 0.3f})},
        /* speaker */ {speakerBody, stroke("MQ", 1.3f, {0.64f, 0.32f, 0.78f, 0.5f, 0.64f, 0.68f})},
        /* speakerMuted */
        {speakerBody, line(0.62f, 0.36f, 0.86f, 0.64f, 1.4f), line(0.86f, 0.36f, 0.62f, 0.64f, 1.4f)},
        /* solo */ {text("S", 0.0f, 0, 0.0f, 0.0f, 1.0f, 1.0f)},
        /* snap */
        {[] {
            // stroke() takes the thickness as pixels, so the flag is set afterwards to make 0.13 a
            // share of the side: 3.12 px in a 24 px square. The magnet thus keeps its proportions
            // when the icon grows.
            P magnet = stroke("MLQL", 0.13f, {0.25f, 0.2f, 0.25f, 0.55f, 0.5f, 0.95f, 0.75f, 0.55f, 0.75f, 0.2f});
            magnet.thicknessOfSide = true;
            return magnet;
        }()},
        /* link */
        {rounded(0.12f, 0.36f, 0.42f, 0.28f, 0.14f, true, 1.4f), rounded(0.46f, 0.36f, 0.42f, 0.28f, 0.14f, true, 1.4f)},
        /* sequenceSettings */ {line(0.25f, 0.75f, 0.6f, 0.4f, 2.2f), ellipse(0.52f, 0.18f, 0.3f, 0.3f, 1.6f)},
        /* folder */ {fill("MLLLLLZ", {0.1f, 0.25f, 0.4f, 0.25f, 0.48f, 0.33f, 0.9f, 0.33f, 0.9f, 0.78f, 0.1f, 0.78f})},
        /* film */ film,
        /* vizezivevIzizo */ bars,
        /* image */
        {rect(0.15f, 0.2f, 0.7f, 0.6f, 1.3f), triangle(0.2f, 0.75f, 0.42f, 0.45f, 0.62f, 0.75f),
         ellipse(0.6f, 0.3f, 0.12f, 0.12f)},
        /* captionStyle */ letterT,
        /* newSequence */ {line(0.5f, 0.22f, 0.5f, 0.78f, 1.6f), line(0.22f, 0.5f, 0.78f, 0.5f, 1.6f)},
        /* trash */
        {rect(0.28f, 0.32f, 0.44f, 0.5f, 1.3f), line(0.2f, 0.28f, 0.8f, 0.28f, 1.4f), line(0.42f, 0.18f, 0.58f, 0.18f, 1.4f)},
        /* listView */ {rect(0.2f, 0.26f, 0.6f, 0.08f), rect(0.2f, 0.46f, 0.6f, 0.08f), rect(0.2f, 0.66f, 0.6f, 0.08f)},
        /* gridView */
        {rect(0.2f, 0.2f, 0.26f, 0.26f), rect(0.52f, 0.2f, 0.26f, 0.26f), rect(0.2f, 0.52f, 0.26f, 0.26f),
         rect(0.52f, 0.52f, 0.26f, 0.26f)},
        /* stopwatch */
        {ellipse(0.2f, 0.25f, 0.6f, 0.6f, 1.3f), line(0.5f, 0.55f, 0.5f, 0.36f, 1.3f), rect(0.44f, 0.12f, 0.12f, 0.08f)},
        /* effects */ {text("fx", 0.62f, 3, 0.0f, 0.0f, 1.0f, 1.0f)},
        /* reset */
        {stroke("A", 1.4f, {0.5f, 0.52f, 0.28f, -2.2f, 2.0f}), triangle(0.2f, 0.22f, 0.38f, 0.36f, 0.2f, 0.42f)},
        /* plus */
        {rect(0.2f, 0.15f, 0.5f, 0.65f, 1.3f), line(0.72f, 0.6f, 0.72f, 0.9f, 1.4f), line(0.57f, 0.75f, 0.87f, 0.75f, 1.4f)},
        /* search */ {ellipse(0.18f, 0.18f, 0.45f, 0.45f, 1.4f), line(0.55f, 0.55f, 0.82f, 0.82f, 1.8f)},
        /* loop */ {rounded(0.15f, 0.3f, 0.7f, 0.4f, 0.2f, true, 1.3f), triangle(0.6f, 0.2f, 0.72f, 0.3f, 0.6f, 0.4f)},
        /* disclosureOpen */ {triangle(0.25f, 0.38f, 0.75f, 0.38f, 0.5f, 0.66f)},
        /* disclosureClosed */ {triangle(0.38f, 0.25f, 0.66f, 0.5f, 0.38f, 0.75f)},
        /* keyframe */ {fill("MLLLZ", {0.5f, 0.18f, 0.82f, 0.5f, 0.5f, 0.82f, 0.18f, 0.5f})},
        /* previous */ {triangle(0.65f, 0.25f, 0.3f, 0.5f, 0.65f, 0.75f)},
        /* next */ {triangle(0.35f, 0.25f, 0.7f, 0.5f, 0.35f, 0.75f)},
        /* microphone */
        {rounded(0.38f, 0.12f, 0.24f, 0.44f, 0.12f, true), stroke("A", 1.3f, {0.5f, 0.42f, 0.22f, 1.75f, 4.53f}),
         line(0.5f, 0.64f, 0.5f, 0.84f, 1.3f), line(0.36f, 0.84f, 0.64f, 0.84f, 1.3f)},
        /* safeMargins */ {rect(0.1f, 0.2f, 0.8f, 0.6f, 1.2f), rect(0.24f, 0.32f, 0.52f, 0.36f, 1.0f)},
        /* fullScreen */
        {line(0.16f, 0.16f, 0.38f, 0.16f, 1.4f), line(0.16f, 0.16f, 0.16f, 0.38f, 1.4f),
         line(0.84f, 0.16f, 0.62f, 0.16f, 1.4f), line(0.84f, 0.16f, 0.84f, 0.38f, 1.4f),
         line(0.16f, 0.84f, 0.38f, 0.84f, 1.4f), line(0.16f, 0.84f, 0.16f, 0.62f, 1.4f),
         line(0.84f, 0.84f, 0.62f, 0.84f, 1.4f), line(0.84f, 0.84f, 0.84f, 0.62f, 1.4f)},
        /* monitor */
        concat({screen, {rect(0.24f, 0.38f, 0.12f, 0.14f), rect(0.44f, 0.38f, 0.12f, 0.14f), rect(0.64f, 0.38f, 0.12f, 0.14f)}}),
        /* programMonitor */ concat({screen, {triangle(0.42f, 0.31f, 0.62f, 0.45f, 0.42f, 0.59f)}}),
        /* effectControls */ sliders,
        /* scopes */
        {rect(0.1f, 0.16f, 0.8f, 0.68f, 1.2f),
         stroke("MLLLL", 1.3f, {0.16f, 0.68f, 0.32f, 0.4f, 0.48f, 0.58f, 0.64f, 0.28f, 0.84f, 0.5f})},
        /* mixer */ faders,
        /* history */
        {stroke("A", 1.3f, {0.52f, 0.52f, 0.32f, -2.4f, 2.6f}), triangle(0.12f, 0.26f, 0.32f, 0.3f, 0.18f, 0.46f),
         line(0.52f, 0.52f, 0.52f, 0.32f, 1.3f), line(0.52f, 0.52f, 0.66f, 0.6f, 1.3f)},
        /* exportPanel */
        {stroke("MLLLLL", 1.3f, {0.3f, 0.42f, 0.16f, 0.42f, 0.16f, 0.86f, 0.84f, 0.86f, 0.84f, 0.42f, 0.7f, 0.42f}),
         line(0.5f, 0.66f, 0.5f, 0.2f, 1.4f), triangle(0.34f, 0.3f, 0.5f, 0.1f, 0.66f, 0.3f)},
        /* captions */
        {rounded(0.08f, 0.2f, 0.84f, 0.6f, 0.08f, true, 1.3f), text("CC", 0.36f, 1, 0.08f, 0.2f, 0.84f, 0.6f)},
        /* colour */ {withValues({.kind = P::colourWheel}, {0.5f, 0.5f, 0.38f})},
        /* assistant */ {sparkle(0.42f, 0.56f, 0.34f), sparkle(0.76f, 0.22f, 0.16f)},
        /* timeline */
        {rounded(0.1f, 0.28f, 0.46f, 0.16f, 0.03f, true), rounded(0.34f, 0.56f, 0.56f, 0.16f, 0.03f, true),
         line(0.62f, 0.12f, 0.62f, 0.88f, 1.2f)},
        /* pen */
        {stroke("MLLLLZ", 1.5f, {0.5f, 0.14f, 0.78f, 0.5f, 0.62f, 0.86f, 0.38f, 0.86f, 0.22f, 0.5f}),
         line(0.5f, 0.14f, 0.5f, 0.5f, 1.2f), ellipse(0.44f, 0.52f, 0.12f, 0.12f)},
        /* trackSelectForward */
        {line(0.12f, 0.28f, 0.3f, 0.28f, 1.3f), line(0.12f, 0.72f, 0.3f, 0.72f, 1.3f), line(0.12f, 0.28f, 0.12f, 0.72f, 1.3f),
         line(0.4f, 0.28f, 0.52f, 0.28f, 1.3f), line(0.4f, 0.72f, 0.52f, 0.72f, 1.3f), line(0.3f, 0.5f, 0.68f, 0.5f, 1.6f),
         triangle(0.92f, 0.5f, 0.64f, 0.3f, 0.64f, 0.7f)},
    };
}

// Built once, on the first call, and kept until the program ends. The spans given out by
// iconPrimitives point into it, so it must not be changed after that.
const std::vector<Drawing>& table()
{
    static const std::vector<Drawing> drawings = buildTable();
    return drawings;
}

// Icon-space fractions to pixels of one square.
struct Square {
    // The top left corner and the side length, in the coordinates of the graphics context.
    float x, y, side;
    // For a square at x 10 with side 20, the fraction 0.25 becomes 15.
    float px(float f) const { return x + f * side; }
    float py(float f) const { return y + f * side; }
    // Reads the first four values as x, y, width and height. The sizes are scaled without the
    // offset, which belongs to positions alone.
    Rectangle<float> box(const std::array<float, 14>& v) const { return {px(v[0]), py(v[1]), v[2] * side, v[3] * side}; }
};

// Walks the verbs with one running index into the values. Each verb must advance the index by
// exactly the number of values it read, or every verb after it takes the wrong coordinates.
Path buildPath(const IconPrimitive& p, const Square& s)
{
    Path path;
    std::size_t i = 0;
    for (char verb : p.path) {
        switch (verb) {
        case 'M': path.startNewSubPath(s.px(p.v[i]), s.py(p.v[i + 1])); i += 2; break;
        case 'L': path.lineTo(s.px(p.v[i]), s.py(p.v[i + 1])); i += 2; break;
        case 'Q': path.quadraticTo(s.px(p.v[i]), s.py(p.v[i + 1]), s.px(p.v[i + 2]), s.py(p.v[i + 3])); i += 4; break;
        // The radius is a length, so it is scaled by the side, while the angles pass through
        // unchanged. The microphone's arc from 1.75 to 4.53 runs from just below the right,
        // through the bottom at 3.14, to just below the left, and so forms the cup under the
        // capsule.
        case 'A': {
            const float r = p.v[i + 2] * s.side;
            path.addCentredArc(s.px(p.v[i]), s.py(p.v[i + 1]), r, r, 0.0f, p.v[i + 3], p.v[i + 4], true);
            i += 5;
            break;
        }
        case 'Z': path.closeSubPath(); break;
        // An unknown letter is skipped and uses up no values.
        default: break;
        }
    }
    return path;
}

// Fills six 60-degree sectors around the centre, then draws the ring over their outer edges. It
// needs the icon's colour as an argument because the sectors replace the one set in the context.
void drawColourWheel(Graphics& g, const IconPrimitive& p, const Square& s, Colour colour)
{
    const float cx = p.v[0], cy = p.v[1], r = p.v[2];
    // Angles run counter-clockwise from the right here, unlike the framework's arcs.
    const auto at = [&](double a) {
        // The sine is subtracted because y grows downwards on the screen.
        return Point<float> {s.px(cx + r * float(std::cos(a))), s.py(cy - r * float(std::sin(a)))};
    };
    // The hues take over the opacity of the icon's colour, so that a faded icon fades as a whole.
    const float alpha = float(colour.getAlpha()) / 255.0f;
    // Sector 1, for example, runs from 60 to 120 degrees with hue 1/6, which is yellow.
    for (int i = 0; i < 6; ++i) {
        const double a0 = 2 * std::numbers::pi * i / 6, a1 = 2 * std::numbers::pi * (i + 1) / 6;
        Path sector;
        sector.startNewSubPath(s.px(cx), s.py(cy));
        sector.lineTo(at(a0));
        // The point halfway along the arc keeps the straight edges near the circle. With a radius
        // of 8 px they fall short by at most about 0.27 px, which the inner half of the 1 px ring
        // covers.
        sector.lineTo(at((a0 + a1) / 2));
        sector.lineTo(at(a1));
        sector.closeSubPath();
        g.setColour(Colour::fromHSB(float(i) / 6.0f, 0.65f, 0.95f, alpha));
        g.fillPath(sector);
    }
    // The last sector's hue is still set at this point. Restoring the colour gives the ring its
    // own and leaves the context right for any step that follows.
    g.setColour(colour);
    Path circle;
    circle.addEllipse(s.px(cx - r), s.py(cy - r), 2 * r * s.side, 2 * r * s.side);
    strokeFinely(g, circle, 1.0f);
}

// Draws one step in the colour already set in the context; `colour` is passed on to the colour
// wheel alone. `v` holds fractions and goes through the square, whereas thickness and corner may
// already be in pixels.
void drawPrimitive(Graphics& g, const IconPrimitive& p, const Square& s, Colour colour)
{
    const float thickness = p.thicknessOfSide ? p.thickness * s.side : p.thickness;
    switch (p.kind) {
    case IconPrimitive::fillPath: g.fillPath(buildPath(p, s)); break;
    case IconPrimitive::strokePath: strokeFinely(g, buildPath(p, s), thickness); break;
    case IconPrimitive::line: g.drawLine(s.px(p.v[0]), s.py(p.v[1]), s.px(p.v[2]), s.py(p.v[3]), thickness); break;
    case IconPrimitive::rectangle:
        // Zero means filled here and in the two shapes below, so a line thickness that comes out
        // as 0 gives a solid shape, not an invisible one.
        if (thickness > 0)
            g.drawRect(s.box(p.v), thickness);
        else
            g.fillRect(s.box(p.v));
        break;
    case IconPrimitive::roundedRect: {
        // A finger of the hand, with corner 0.045 of the side, gets a radius of 0.9 px in a 20 px
        // square; a corner given in pixels is used as it stands.
        const float corner = p.cornerOfSide ? p.corner * s.side : p.corner;
        if (thickness > 0) {
            const Rectangle<float> r = s.box(p.v);
            Path outline;
            outline.addRoundedRectangle(r.x, r.y, r.width, r.height, corner, corner, true, true, true, true);
            // This stroke is centred on the edge, so half of its thickness lies outside the box,
            // unlike the plain rectangle's outline.
            strokeFinely(g, outline, thickness);
        } else
            g.fillRoundedRectangle(s.box(p.v), corner);
        break;
    }
    case IconPrimitive::ellipse:
        if (thickness > 0) {
            const Rectangle<float> r = s.box(p.v);
            Path outline;
            outline.addEllipse(r.x, r.y, r.width, r.height);
            strokeFinely(g, outline, thickness);
        } else
            g.fillEllipse(s.box(p.v));
        break;
    case IconPrimitive::text:
        // A size of 0 keeps the font the context already has, as the "S" of solo does, so whoever
        // draws that icon must set a font first. The "fx" label, at 0.62, is 12.4 px high in a 20
        // px square, and its font stays set in the context afterwards.
        if (p.fontOfSide > 0)
            g.setFont(pelorin::Font(p.fontOfSide * s.side, p.fontStyle));
        g.drawText(p.label, s.box(p.v), pelorin::Justification::centred, false);
        break;
    case IconPrimitive::sparkle:
        fillSparkle(g, {s.px(p.v[0]), s.py(p.v[1])}, p.v[2] * s.side);
        break;
    case IconPrimitive::colourWheel: drawColourWheel(g, p, s, colour); break;
    }
}

} // namespace

// A number out of range gives an empty span, so drawIcon draws nothing for it. The test uses
// iconCount and not the size of the table, so the two have to agree. The span stays valid for the
// life of the program.
std::span<const IconPrimitive> iconPrimitives(int icon)
{
    if (icon < 0 || icon >= iconCount)
        return {};
    return table()[std::size_t(icon)];
}

} // namespace theme

// Takes its corners in the caller's own coordinates, unlike the table's triangle(), which takes
// fractions of the icon square.
Path makeTriangle(Point<float> a, Point<float> b, Point<float> c)
{
    Path path;
    path.addTriangle(a, b, c);
    return path;
}

// Fills in the current colour; centre and radius are in the context's coordinates, not in
// fractions. The number of pieces grows with the root of the radius, which holds the error just
// under 0.03 at different sizes: a radius of 8 gives ceil(sqrt(96)) = 10 pieces and an error of
// about 0.028. The limit of 200 pieces is reached at a radius of about 3333.
void fillSparkle(Graphics& g, Point<float> centre, float radius)
{
    // The sides curve in towards the centre, so straight pieces cut from them bulge outwards: they are cut
    // here as finely as the strokes, not left to the renderer's coarser flattening. A side's chord error
    // with n pieces is r * sqrt(2) / (4 n^2).
    const int pieces = std::clamp(int(std::ceil(std::sqrt(std::abs(radius) * 12.0f))), 1, 200);
    const float x = centre.x, y = centre.y;
    // Top, right, bottom, left. The order matters, as each side joins neighbouring tips and the
    // modulo below leads from the left one back to the top.
    const Point<float> tips[] {{x, y - radius}, {x + radius, y}, {x, y + radius}, {x - radius, y}};
    Path star;
    star.startNewSubPath(tips[0]);
    for (int side = 0; side < 4; ++side) {
        const Point<float> from = tips[side], to = tips[(side + 1) % 4];
        // Starts at 1 because the path already stands on the tip where t is 0; the last piece ends
        // exactly on the next tip. Halfway from top to right the curve is at a quarter of the
        // radius right of and above the centre, where a straight side would be at half.
        for (int i = 1; i <= pieces; ++i) {
            const float t = float(i) / float(pieces), u = 1.0f - t;
            // The quadratic through the centre as its control point.
            star.lineTo(u * u * from.x + 2 * u * t * x + t * t * to.x, u * u * from.y + 2 * u * t * y + t * t * to.y);
        }
    }
    star.closeSubPath();
    g.fillPath(star);
}

// Sets the colour before anything else, so the context keeps it after the call, even when the area
// is empty and nothing is drawn.
void drawIcon(Graphics& g, theme::Icon icon, Rectangle<float> area, Colour colour)
{
    g.setColour(colour);
    const float side = std::min(area.width, area.height);
    // Written as a negated comparison so that a side that is not a number also returns here, along
    // with zero and negative ones.
    if (!(side > 0))
        return;
    // The spare room is split evenly: an area of 40 x 20 at the origin gives a square of side 20
    // at x 10, y 0.
    const theme::Square square {area.x + (area.width - side) / 2, area.y + (area.height - side) / 2, side};
    for (const theme::IconPrimitive& p : theme::iconPrimitives(icon))
        theme::drawPrimitive(g, p, square, colour);
}

} // namespace lirvo
