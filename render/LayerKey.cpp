/*
 * Builds the text keys that tell whether a title or shape has to be drawn again. generatedLayerKey
 * writes the clip's kind, its enabled graphics effects and its text or shape settings through
 * KeyWriter, and generatedLayerCacheKey adds the output size and scale. A setting that alters the
 * drawing but is not written here would leave the key, and so the old picture, in place.
 */
#include "render/LayerKey.h"

#include "model/catalogue/EffectCatalogue.h"
#include "render/GeneratedLayer.h"

#include <array>
#include <charconv>

namespace lirvo {

namespace {

// Six digits after the point, as "%f" writes them; fixed notation of the largest double needs 309 digits
// before the point.
constexpr int kFixedDigits = 6;
// The longest number takes a sign, 309 digits, the point and 6 more digits, 317 characters in all,
// so to_chars can't run out of room.
constexpr std::size_t kNumberBuffer = 400;

// Appends to a string owned by the caller, which must outlive the writer. Each call returns the
// writer so that fields can be chained.
class KeyWriter {
public:
    explicit KeyWriter(std::string& out) : out_(out) {}

    // 12.5 becomes "12.500000". Values that agree to six places give the same text, so smaller
    // changes don't alter the key.
    KeyWriter& number(double v)
    {
        std::array<char, kNumberBuffer> buf{};
        const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, kFixedDigits);
        out_.append(buf.data(), r.ptr);
        return *this;
    }
    template <typename Int>
    KeyWriter& integer(Int v)
    {
        std::array<char, 24> buf{};
        const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
        out_.append(buf.data(), r.ptr);
        return *this;
    }
    // Keeps every bit of the value, unlike number(): two different scales never share a text, and
    // 0.5 stays "0.5".
    KeyWriter& shortest(double v)
    {
        std::array<char, 32> buf{};
        const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
        out_.append(buf.data(), r.ptr);
        return *this;
    }
    KeyWriter& colour(std::uint32_t argb) { return integer(argb); }
    KeyWriter& flag(bool b) { return text(b ? "1" : "0"); }
    KeyWriter& text(std::string_view s)
    {
        out_.append(s);
        return *this;
    }
    KeyWriter& bar() { return text("|"); }

private:
    std::string& out_;
};

} // namespace

std::string generatedLayerKey(const Clip& clip, std::int64_t clipFrame)
{
    std::string key;
    key.reserve(256);
    KeyWriter w(key);
    w.integer(std::int32_t(clip.kind)).bar();
    // Effects are written in list order, so reordering them changes the key.
    for (const Effect& e : clip.effects) {
        if (!e.on || !effectInfo(e.type).graphicsOnly)
            continue;
        w.text("fx").integer(std::int32_t(e.type)).text(":");
        for (const Param& p : e.params)
            w.number(p.valueAt(clipFrame)).text(",");
        // The phase switches between 0 and 1 every kTypewriterBlinkFrames frames. Without it the
        // key could stay the same across a blink while the parameters hold still.
        if (e.type == EffectType::typewriter)
            w.text("b").integer(std::int64_t(clipFrame / kTypewriterBlinkFrames % 2));
        w.bar();
    }
    if (clip.kind == ClipKind::text) {
        const ClipText& t = clip.text;
        w.text(t.text).bar().text(t.font).bar().number(t.size).bar().colour(t.colour).bar();
        w.flag(t.bold).flag(t.italic).integer(t.align).bar().number(t.leading).bar();
        w.flag(t.bg).colour(t.bgColour).bar().number(t.stroke).bar().colour(t.strokeColour).bar();
        w.flag(t.shadow).colour(t.shadowColour).bar().number(t.shadowDistance).bar().number(t.shadowAngle).bar();
        w.number(t.shadowBlur);
    } else if (clip.kind == ClipKind::shape) {
        const ClipShape& s = clip.shape;
        w.integer(std::int32_t(s.type)).bar().number(s.w).bar().number(s.h).bar().number(s.corner).bar();
        w.flag(s.filled).colour(s.fill).bar().number(s.stroke).bar().colour(s.strokeColour);
    }
    return key;
}

std::string generatedLayerCacheKey(const Clip& clip, std::int64_t clipFrame, int width, int height, double scale)
{
    std::string key = generatedLayerKey(clip, clipFrame);
    // The temporary writer appends straight to `key`, giving an ending such as "|1920x1080|0.5".
    KeyWriter(key).bar().integer(width).text("x").integer(height).bar().shortest(scale);
    return key;
}

} // namespace lirvo
