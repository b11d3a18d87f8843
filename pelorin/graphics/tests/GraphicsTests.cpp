/*
 * Checks what Graphics asks of its drawing context, without drawing a pixel. RecordingContext
 * stands in for a real context and turns calls into short strings through the text helpers, and
 * the tests compare that log with the expected one, so the order, number and arguments of the
 * calls all count. Further tests use its stored glyphs and opacity stack, draw from several
 * threads at once, bound the cost of huge checkerboards and count heap allocations.
 */
#include "pelorin/graphics/Graphics.h"

#include "testsupport/CountingNew.h"
#include "testsupport/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

std::string num(float v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string text(Rectangle<float> r) { return num(r.x) + " " + num(r.y) + " " + num(r.width) + " " + num(r.height); }
std::string text(Rectangle<int> r)
{
    return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " + std::to_string(r.height);
}
std::string text(const AffineTransform& t)
{
    return "[" + num(t.mat00) + " " + num(t.mat01) + " " + num(t.mat02) + " " + num(t.mat10) + " " + num(t.mat11) + " " +
           num(t.mat12) + "]";
}
std::string text(const Path& p)
{
    std::string s = p.isUsingNonZeroWinding() ? "" : "eo ";
    // Both tables are indexed by the element type, so their order must follow that enumeration:
    // move, line, quadratic, cubic, close. floats tells how many of the six coordinates belong to
    // each type.
    static constexpr const char* letters[] = {"M", "L", "Q", "C", "Z"};
    static constexpr int floats[] = {2, 2, 4, 6, 0};
    for (const auto& e : p.getElements()) {
        s += letters[e.type];
        const float v[] = {e.x1, e.y1, e.x2, e.y2, e.x3, e.y3};
        for (int i = 0; i < floats[e.type]; ++i) {
            if (i > 0)
                s += ',';
            s += num(v[i]);
        }
        s += ' ';
    }
    // Drops the space after the last element. The check keeps an empty path with non-zero winding,
    // which gives an empty string, from calling pop_back on nothing.
    if (!s.empty())
        s.pop_back();
    return s;
}
std::string text(const FillStyle& f)
{
    // Eight hex digits at most. to_chars does not pad, so a colour with alpha below 0x10 prints
    // shorter. The transform is added only if it is not the identity.
    char colour[9];
    const auto r = std::to_chars(colour, colour + 8, f.colour.getARGB(), 16);
    return std::string(f.kind == FillStyle::solidKind ? "solid " : f.kind == FillStyle::gradientKind ? "gradient " : "image ") +
           std::string(colour, r.ptr) + (f.gradient ? " +g" : "") + " o=" + num(f.opacity) +
           (f.transform == AffineTransform{} ? "" : " " + text(f.transform));
}

// Logs every call with its arguments, and keeps just enough state to answer the getters.
class RecordingContext : public LowLevelGraphicsContext {
public:
    mutable std::vector<std::string> log; // the getters log too
    bool recording = true;
    bool clipEmpty = false;
    Rectangle<int> clipBounds{0, 0, 100, 80};
    // The answer given by getTransform. addTransform and setOrigin only log, so a test that needs
    // another transform sets this field itself.
    AffineTransform transform;
    // One entry per saved state, the current one last. The first entry is never popped, so back()
    // is always valid.
    std::vector<float> opacity{1.0f};

    float getPhysicalPixelScaleFactor() const override { return 1.0f; }
    void setOrigin(Point<float> o) override { add("setOrigin " + num(o.x) + " " + num(o.y)); }
    void addTransform(const AffineTransform& t) override { add("addTransform " + text(t)); }
    const AffineTransform& getTransform() const override
    {
        add("getTransform");
        return transform;
    }
    bool clipToRectangle(Rectangle<int> r) override
    {
        add("clipToRectangle " + text(r));
        // Narrows the stored bounds for good: restoreState does not widen them again. The other
        // clip calls log without touching the bounds.
        clipBounds = clipBounds.getIntersection(r);
        return !clipBounds.isEmpty();
    }
    bool clipToRectangleList(const RectangleList& l) override
    {
        add("clipToRectangleList " + std::to_string(l.getNumRectangles()));
        return true;
    }
    void excludeClipRectangle(Rectangle<int> r) override { add("excludeClipRectangle " + text(r)); }
    void clipToPath(const Path& p, const AffineTransform& t) override { add("clipToPath " + text(p) + " " + text(t)); }
    void clipToImageAlpha(const Image& i, const AffineTransform& t) override
    {
        add("clipToImageAlpha " + std::to_string(i.getWidth()) + "x" + std::to_string(i.getHeight()) + " " + text(t));
    }
    bool clipRegionIntersects(Rectangle<int> r) override
    {
        add("clipRegionIntersects " + text(r));
        return true;
    }
    Rectangle<int> getClipBounds() const override
    {
        add("getClipBounds");
        return clipBounds;
    }
    bool isClipEmpty() const override
    {
        add("isClipEmpty");
        // A flag of its own, not derived from clipBounds, so a test can claim an empty clip while
        // the bounds still have an area.
        return clipEmpty;
    }
    void saveState() override
    {
        add("saveState");
        // The new state starts with the opacity of the old one, and changes to it vanish with the
        // pop in restoreState.
        opacity.push_back(opacity.back());
    }
    void restoreState() override
    {
        add("restoreState");
        if (opacity.size() > 1)
            opacity.pop_back();
    }
    void beginTransparencyLayer(float o) override
    {
        add("beginTransparencyLayer " + num(o));
        // The layer's own opacity is only logged. What is pushed is the current opacity, just as
        // in saveState.
        opacity.push_back(opacity.back());
    }
    void endTransparencyLayer() override
    {
        add("endTransparencyLayer");
        if (opacity.size() > 1)
            opacity.pop_back();
    }
    void setFill(const FillStyle& f) override { add("setFill " + text(f)); }
    void setOpacity(float o) override
    {
        add("setOpacity " + num(o));
        opacity.back() = o;
    }
    float getOpacity() const override
    {
        add("getOpacity");
        return opacity.back();
    }
    void setInterpolationQuality(int q) override { add("setInterpolationQuality " + std::to_string(q)); }
    void fillRect(Rectangle<float> r) override { add("fillRect " + text(r)); }
    // The word "int" in the entry tells this overload from the float one, so a test sees which of
    // them was called.
    void fillRect(Rectangle<int> r, bool replace) override { add("fillRect int " + text(r) + (replace ? " replace" : "")); }
    void fillRectList(const RectangleList& l) override { add("fillRectList " + std::to_string(l.getNumRectangles())); }
    void fillPath(const Path& p, const AffineTransform& t) override { add("fillPath " + text(p) + " " + text(t)); }
    void drawImage(const Image& i, const AffineTransform& t) override
    {
        add("drawImage " + std::to_string(i.getWidth()) + "x" + std::to_string(i.getHeight()) + " " + text(t));
    }
    void drawLine(Line<float> l) override { add("drawLine " + num(l.start.x) + " " + num(l.start.y)); }
    void setFont(const Font& f) override
    {
        add("setFont " + num(f.getHeight()));
        font_ = f;
    }
    // Not logged, unlike most getters here, so reading the font leaves no trace in an expected
    // log.
    const Font& getFont() const override { return font_; }
    void drawGlyphs(const PlacedGlyph* glyphs, std::size_t count, const AffineTransform& t) override
    {
        add("drawGlyphs " + std::to_string(count) + " " + text(t));
        // Copies the run, so tests can look at the glyph positions after the call has returned.
        // Only the latest run is kept.
        lastGlyphs.assign(glyphs, glyphs + count);
    }
    std::vector<PlacedGlyph> lastGlyphs;
    Font font_{std::shared_ptr<Typeface>(), 15.0f, 0};

private:
    void add(std::string s) const
    {
        if (recording)
            log.push_back(std::move(s));
    }
};

// The pixels are never set, because the log shows only the size of an image.
Image picture(int w, int h) { return Image(Image::ARGB, w, h); }

const Colour red{0xFFFF0000}, blue{0xFF0000FF};

TEST(Graphics, SendsEachOperationAsItsContextCalls)
{
    using Log = std::vector<std::string>;
    // setup brings both objects into a starting state, and draw makes the calls under test.
    // expected is the complete log of draw, so an extra query fails a case as much as a missing
    // fill.
    struct Case {
        const char* name;
        std::function<void(Graphics&, RecordingContext&)> setup; // not recorded
        std::function<void(Graphics&)> draw;
        Log expected;
    };
    const auto none = [](Graphics&, RecordingContext&) {};
    const auto halfFill = [](Graphics& g, RecordingContext&) { g.setOpacity(0.5f); };
    const ColourGradient gradient(red, {0, 0}, blue, {10, 0}, false);
    // Some expected values, traced. The checkerboard is 25 wide with checks of 10, so its third
    // column runs to 30 and the clip trims it. Drawing the source part that starts at x = 2 at
    // scale 4 puts the image origin at 10 - 2 * 4 = 2. Centring 100x50 in 400x400 without
    // enlarging gives 150 and 175; scaled up by 4 it is 400x200, so 0 and 100. An outline of 4 on
    // a 10x6 rectangle needs more than the full height, so the inner rectangle collapses onto the
    // middle line, y = 3.
    const Case cases[] = {
        {"setColour also sets the context opacity", none, [](Graphics& g) { g.setColour(red); },
         {"setFill solid ffff0000 o=1", "setOpacity 1"}},
        {"setColour after setOpacity is opaque again", halfFill, [](Graphics& g) { g.setColour(blue); },
         {"setFill solid ff0000ff o=1", "setOpacity 1"}},
        {"a gradient leaves the context opacity", halfFill, [&](Graphics& g) { g.setGradientFill(gradient); },
         {"setFill gradient ff000000 +g o=1"}},
        {"setOpacity is not clamped", none, [](Graphics& g) { g.setOpacity(1.5f); }, {"setFill solid ff000000 o=1.5"}},
        {"fillAll restores the fill and leaves opacity 1", [&](Graphics& g, RecordingContext&) { g.setGradientFill(gradient); },
         [](Graphics& g) { g.fillAll(red); },
         {"setFill solid ffff0000 o=1", "setOpacity 1", "getClipBounds", "fillRect int 0 0 100 80",
          "setFill gradient ff000000 +g o=1"}},
        {"a 3-column checkerboard", none,
         [](Graphics& g) { g.fillCheckerBoard({0, 0, 25, 10}, 10, 10, red, blue); },
         {"saveState", "clipToRectangle 0 0 25 10", "setFill solid ffff0000 o=1", "setOpacity 1", "fillRect 0 0 25 10",
          "setFill solid ff0000ff o=1", "setOpacity 1", "getClipBounds", "isClipEmpty",
          "fillPath M0,0 L10,0 L10,10 L0,10 Z M20,0 L30,0 L30,10 L20,10 Z [1 0 0 0 1 0]", "setFill solid ff000000 o=1",
          "restoreState", "setFill solid ff000000 o=1"}},
        {"checks of width 0 draw nothing", none, [](Graphics& g) { g.fillCheckerBoard({0, 0, 25, 10}, 0, 10, red, blue); }, {}},
        {"an image at half fill opacity under context opacity 0.8", [](Graphics& g, RecordingContext& c) {
             // The fill and the context each have an opacity, and the image gets their product,
             // 0.5 * 0.8 = 0.4. Halving a float is exact, so the log reads 0.4 without stray
             // digits.
             g.setOpacity(0.5f);
             c.opacity.back() = 0.8f;
         },
         [](Graphics& g) { g.drawImageAt(picture(4, 3), 2, 5); },
         {"saveState", "getOpacity", "setOpacity 0.4", "drawImage 4x3 [1 0 2 0 1 5]", "restoreState"}},
        {"an image at fill opacity 0 is skipped", [](Graphics& g, RecordingContext&) { g.setOpacity(0); },
         [](Graphics& g) { g.drawImageAt(picture(4, 3), 2, 5); }, {}},
        {"no image draws nothing", none, [](Graphics& g) { g.drawImageAt(Image{}, 0, 0); }, {}},
        {"an image as a mask of the fill", none, [](Graphics& g) { g.drawImageAt(picture(4, 3), 1, 1, true); },
         {"saveState", "clipToImageAlpha 4x3 [1 0 1 0 1 1]", "fillPath M0,0 L4,0 L4,3 L0,3 Z [1 0 1 0 1 1]", "restoreState",
          "setFill solid ff000000 o=1"}},
        {"the whole source never clips", none, [](Graphics& g) { g.drawImage(picture(4, 2), {10, 10, 8, 8}, {0, 0, 4, 2}); },
         {"drawImage 4x2 [2 0 10 0 4 10]"}},
        {"part of the source clips to the destination", none,
         [](Graphics& g) { g.drawImage(picture(4, 2), {10, 10, 8, 8}, {2, 0, 2, 2}); },
         {"saveState", "clipToPath M10,10 L18,10 L18,18 L10,18 Z [1 0 0 0 1 0]", "drawImage 4x2 [4 0 2 0 4 10]",
          "restoreState", "setFill solid ff000000 o=1"}},
        {"an empty source or destination draws nothing", none,
         [](Graphics& g) {
             // Either rectangle alone being empty must stop the call before anything reaches the
             // context, as a scale from an empty source would divide by zero.
             g.drawImage(picture(4, 2), {10, 10, 8, 8}, {0, 0, 0, 2});
             g.drawImage(picture(4, 2), {10, 10, 0, 8}, {0, 0, 4, 2});
         },
         {}},
        {"within, only reduced, centred", none,
         [](Graphics& g) { g.drawImageWithin(picture(100, 50), {0, 0, 400, 400}, Justification::centred, true); },
         {"drawImage 100x50 [1 0 150 0 1 175]"}},
        {"within, right and bottom", none,
         [](Graphics& g) { g.drawImageWithin(picture(100, 50), {0, 0, 400, 400}, Justification::right | Justification::bottom, true); },
         {"drawImage 100x50 [1 0 300 0 1 350]"}},
        {"within, centring wins, scaled up", none,
         [](Graphics& g) { g.drawImageWithin(picture(100, 50), {0, 0, 400, 400}, 6 | 48, false); },
         {"drawImage 100x50 [4 0 0 0 4 100]"}},
        {"a restore without a save keeps the fill", none, [](Graphics& g) { g.restoreState(); }, {"restoreState"}},
        {"save and restore send the saved fill back", none,
         [](Graphics& g) {
             // Graphics keeps the fill of each saved state itself and sends it again after the
             // context's own restoreState. A restore with nothing saved has no fill to send, which
             // is the case above.
             g.saveState();
             g.setOpacity(0.25f);
             g.restoreState();
         },
         {"saveState", "setFill solid ff000000 o=0.25", "restoreState", "setFill solid ff000000 o=1"}},
        {"a layer keeps the fill like a save", none,
         [](Graphics& g) {
             // The opacity of 1 set by setColour belongs to the layer's state. Only the fill is
             // sent again at the end; the context brings back its own opacity.
             g.beginTransparencyLayer(0.5f);
             g.setColour(red);
             g.endTransparencyLayer();
         },
         {"beginTransparencyLayer 0.5", "setFill solid ffff0000 o=1", "setOpacity 1", "endTransparencyLayer",
          "setFill solid ff000000 o=1"}},
        {"a shape under an empty clip is skipped", [](Graphics&, RecordingContext& c) { c.clipEmpty = true; },
         [](Graphics& g) { g.fillEllipse({0, 0, 10, 10}); }, {"isClipEmpty"}},
        {"a path with nothing to draw is skipped", none,
         [](Graphics& g) {
             // Both calls ask for the clip first and then find nothing to fill, hence two queries
             // and no fillPath.
             Path moves;
             moves.startNewSubPath(3, 3);
             g.fillPath(moves);
             g.drawLine(1, 1, 1, 1, 3); // no length
         },
         {"isClipEmpty", "isClipEmpty"}},
        {"fillRect sends rectangles as they are", none,
         [](Graphics& g) {
             g.fillRect(Rectangle<int>{1, 2, 3, 4});
             g.fillRect(Rectangle<float>{1.5f, 2, 3, 4});
         },
         {"fillRect int 1 2 3 4", "fillRect 1.5 2 3 4"}},
        {"a thick rectangle outline fills the band even-odd", none,
         [](Graphics& g) { g.drawRect({0, 0, 10, 6}, 4); },
         {"isClipEmpty", "fillPath eo M0,0 L10,0 L10,6 L0,6 Z M4,3 L6,3 L6,3 L4,3 Z [1 0 0 0 1 0]"}},
        {"a rounded rectangle fill", none, [](Graphics& g) { g.fillRoundedRectangle({0, 0, 10, 10}, 0); },
         {"isClipEmpty", "fillPath M0,0 L10,0 L10,10 L0,10 Z [1 0 0 0 1 0]"}},
        {"a stroke asks for the transform and fills the outline", [](Graphics&, RecordingContext& c) { c.transform = {2, 0, 0, 0, 2, 0}; },
         [](Graphics& g) {
             // A stroke of width 2 becomes the outline one unit to either side of the line, from y
             // = 1 to y = -1. The translation is not worked into these points but passed along
             // with fillPath.
             Path p;
             p.startNewSubPath(0, 0);
             p.lineTo(10, 0);
             g.strokePath(p, PathStrokeType(2), AffineTransform::translation(5, 5));
         },
         {"getTransform", "isClipEmpty", "fillPath M0,1 L10,1 L10,-1 L0,-1 L0,1 Z [1 0 5 0 1 5]"}},
        {"clip, origin, transform and quality pass through", none,
         [](Graphics& g) {
             g.reduceClipRegion(Rectangle<int>{1, 1, 5, 5});
             g.reduceClipRegion(RectangleList(std::vector<Rectangle<int>>{{0, 0, 2, 2}}));
             Path tri;
             tri.addTriangle({0, 0}, {1, 0}, {0, 1});
             g.reduceClipRegion(tri, AffineTransform::translation(1, 0));
             g.setOrigin({3, 4});
             g.addTransform(AffineTransform(2, 0, 0, 0, 2, 0));
             g.setImageResamplingQuality(0);
         },
         {"clipToRectangle 1 1 5 5", "clipToRectangleList 1", "clipToPath M0,0 L1,0 L0,1 Z [1 0 1 0 1 0]", "setOrigin 3 4",
          "addTransform [2 0 0 0 2 0]", "setInterpolationQuality 0"}},
    };
    for (const auto& c : cases) {
        RecordingContext context;
        // Recording is still on here, so a logged call made by the constructor would show up in
        // each case's log. It is switched off only for setup.
        Graphics g(context);
        context.recording = false;
        c.setup(g, context);
        context.recording = true;
        c.draw(g);
        EXPECT_EQ(context.log, c.expected) << c.name;
    }
}

// Text goes out as one glyph run in the context's font, placed by the justification flags.
TEST(Graphics, TextCallsPlaceOneGlyphRun)
{
    // The expected positions come from this font's own metrics, so the face must be installed, but
    // its exact widths do not matter.
    const Font font("DejaVu Sans", 20, Font::plain);
    ASSERT_NE(font.getTypeface(), nullptr);
    const float w = font.getStringWidth("Hi"), a = font.getAscent(), d = font.getDescent();
    const Rectangle<float> box{10, 20, 200, 40};
    struct Case {
        const char* name;
        std::function<void(Graphics&)> draw;
        float x, y; // of the first glyph
    };
    // The y values are baselines. For a box, the line of height a + d is placed first and its
    // ascent added, so text at the bottom ends up at 60 - (a + d) + a = 60 - d. The value 6 sets
    // both the right and the centred flag, and the two calls resolve it differently: a single line
    // goes right, a box centres.
    const Case cases[] = {
        {"a line, left", [](Graphics& g) { g.drawSingleLineText("Hi", 100, 50, Justification::left); }, 100, 50},
        {"a line, right", [](Graphics& g) { g.drawSingleLineText("Hi", 100, 50, Justification::right); }, 100 - w, 50},
        {"a line, centred", [](Graphics& g) { g.drawSingleLineText("Hi", 100, 50, Justification::centredHorizontally); },
         100 - w / 2, 50},
        {"a line: right wins over centred", [](Graphics& g) { g.drawSingleLineText("Hi", 100, 50, 6); }, 100 - w, 50},
        {"a box, centred both ways", [&](Graphics& g) { g.drawText("Hi", box, Justification::centred); },
         10 + (200 - w) / 2, 20 + (40 - (a + d)) / 2 + a},
        {"a box, right and bottom", [&](Graphics& g) { g.drawText("Hi", box, Justification::right | Justification::bottom); },
         10 + 200 - w, 20 + 40 - (a + d) + a},
        {"a box: centred wins over right, top by default", [&](Graphics& g) { g.drawText("Hi", box, 6); },
         10 + (200 - w) / 2, 20 + a},
    };
    for (const auto& c : cases) {
        RecordingContext context;
        Graphics g(context);
        g.setFont(font);
        c.draw(g);
        // The two entries are setFont and one drawGlyphs: text goes out as a single run and no
        // clip query is made.
        ASSERT_EQ(context.log.size(), 2u) << c.name;
        EXPECT_EQ(context.log.back(), "drawGlyphs 2 [1 0 0 0 1 0]") << c.name;
        ASSERT_EQ(context.lastGlyphs.size(), 2u) << c.name;
        EXPECT_NEAR(context.lastGlyphs[0].x, c.x, 1e-3) << c.name;
        EXPECT_NEAR(context.lastGlyphs[0].y, c.y, 1e-3) << c.name;
    }
    // Nothing at all for empty text or an empty box.
    RecordingContext context;
    Graphics g(context);
    g.setFont(font);
    // Removes the setFont entry, so that the empty log expected below covers the text calls alone.
    context.log.clear();
    g.drawText("", box, Justification::centred);
    g.drawText("Hi", {0, 0, 0, 10}, Justification::centred);
    g.drawFittedText("", {0, 0, 10, 10}, Justification::centred, 1);
    g.drawFittedText("Hi", {0, 0, 10, 0}, Justification::centred, 1);
    g.drawSingleLineText("", 0, 0);
    EXPECT_EQ(context.log, std::vector<std::string>{});
}

TEST(Graphics, ImageAtPartialOpacityLeavesTheContextOpacity)
{
    RecordingContext context;
    Graphics g(context);
    g.setOpacity(0.5f);
    context.opacity.back() = 0.8f;
    g.drawImageAt(picture(2, 2), 0, 0);
    // Compares the whole stack, which also proves that the save around the image was matched by a
    // restore.
    EXPECT_EQ(context.opacity, std::vector<float>{0.8f});
    EXPECT_EQ(g.getCurrentFill().opacity, 0.5f);
}

// Each thread has its own scratch path: threads drawing at once send what one thread alone sends.
TEST(Graphics, ThreadsDrawIntoTheirOwnContexts)
{
    // The seed shifts x, so at any step the threads work on different shapes, and points leaking
    // from one scratch path into another would change a log. 7 and 40 share no factor, so x takes
    // all 40 values.
    const auto paint = [](RecordingContext& context, int seed) {
        Graphics g(context);
        for (int i = 0; i < 200; ++i) {
            const float x = float((i * 7 + seed) % 40);
            g.fillRoundedRectangle({x, 2, 24, 24}, 4);
            g.drawRect({x, 1, 20, 10}, 2);
            g.drawEllipse({0, x, 10, 12}, 1.5f);
            g.fillCheckerBoard({0, 0, x + 5, 20}, 4, 4, red, blue);
        }
    };
    // Both vectors get their full size up front, because the threads hold references to the
    // elements and growing a vector would move them.
    std::vector<RecordingContext> alone(8), together(8);
    for (int t = 0; t < 8; ++t)
        paint(alone[std::size_t(t)], t);
    std::vector<std::thread> threads;
    // t is captured by value: the loop changes it while the threads are running.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { paint(together[std::size_t(t)], t); });
    // All threads are joined before a log is read, so the comparison cannot race with a writer.
    for (auto& th : threads)
        th.join();
    for (std::size_t t = 0; t < 8; ++t)
        EXPECT_EQ(together[t].log, alone[t].log) << t;
}

// Only checks that meet the clip are built, so huge boards of tiny checks stay cheap.
TEST(Graphics, CheckerBoardBuildsOnlyVisibleChecks)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        Rectangle<float> area;
        float w, h;
    };
    // Covers boards with far more checks than could be visited, NaN and infinite sizes, and checks
    // larger than the clip. Stepping a float by 1 stops advancing at 2^24 = 16777216, so a loop
    // over the whole 1e30 board would never finish.
    for (const auto& c : {Case{{0, 0, 1e30f, 1e30f}, 1, 1}, Case{{0, 0, 1e9f, 1e9f}, 0.5f, 0.5f}, Case{{nan, 0, 10, 10}, 1, 1},
                          Case{{0, 0, inf, 10}, 1, 1}, Case{{0, 0, 10, 10}, nan, 1}, Case{{0, 0, 10, 10}, inf, inf},
                          Case{{-1e30f, -1e30f, 2e30f, 2e30f}, 1e30f, 1e30f}}) {
        RecordingContext context;
        context.clipBounds = {0, 0, 20, 20};
        Graphics g(context);
        // CPU time of this thread, not wall time, so a busy machine does not fail the test.
        const auto start = lirvo::testing::ThreadCpuClock::now();
        g.fillCheckerBoard(c.area, c.w, c.h, red, blue);
        EXPECT_LT(lirvo::testing::ThreadCpuClock::now() - start, std::chrono::seconds(1)) << c.area.width;
    }

    // The visible checks are the ones a full board would put there.
    RecordingContext context;
    // The clip covers x 10 to 25 and y 0 to 15, which meets columns 1 and 2 and rows 0 and 1. The
    // second colour goes where column plus row is even, counted from the corner of the board and
    // not of the clip: column 2 in row 0 and column 1 in row 1.
    context.clipBounds = {10, 0, 15, 15};
    Graphics g(context);
    g.fillCheckerBoard({0, 0, 1000, 1000}, 10, 10, red, blue);
    EXPECT_NE(std::find(context.log.begin(), context.log.end(),
                        "fillPath M20,0 L30,0 L30,10 L20,10 Z M10,10 L20,10 L20,20 L10,20 Z [1 0 0 0 1 0]"),
              context.log.end());
}

// Once the per-thread scratch path has grown, common shape fills allocate nothing.
TEST(Graphics, ShapeFillsDoNotAllocateAfterWarmUp)
{
    // Building log strings would allocate, so the calls that these shapes lead to are replaced by
    // silent ones. If a shape began to use another logged call, its log entry would be counted as
    // an allocation. The using line keeps the float fillRect visible, which the int override would
    // otherwise hide.
    struct Quiet : RecordingContext {
        void fillPath(const Path&, const AffineTransform&) override {}
        using RecordingContext::fillRect;
        void fillRect(Rectangle<int>, bool) override {}
        bool isClipEmpty() const override { return false; }
    } context;
    Graphics g(context);
    const auto draw = [&](int i) {
        const float x = float(i % 50);
        g.fillRoundedRectangle({x, 2, 24, 24}, 4);
        g.fillEllipse({x, 0, 10, 12});
        g.drawLine(0, 0, x, 5, 2);
        g.drawRect({x, 1, 24, 24}, 1);
        g.fillRect(Rectangle<int>{1, 2, 3, 4});
    };
    // One round must be enough to grow the scratch path. The count is taken after it, and the
    // shapes keep their kinds in later rounds while only x changes.
    draw(0);
    const auto before = lirvo::testing::allocationCount();
    for (int i = 0; i < 10000; ++i)
        draw(i);
    // Compares for equality, so a single allocation in 10000 rounds is enough to fail.
    EXPECT_EQ(lirvo::testing::allocationCount(), before);
}

} // namespace
} // namespace pelorin
