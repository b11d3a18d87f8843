/*
 * Edits a colour held as separate hue, saturation, brightness and alpha floats, which keep more
 * detail than the 8-bit colour handed out. Drags, swatches, the hex field and setCurrentColour
 * change those floats and end in update, which refreshes the field, repaints and notifies. resized
 * divides the component into areas according to the flags; paint and the mouse handlers work from
 * those rectangles, and an empty one means the part is absent. The colour space and hue strip are
 * drawn from cached images that paint rebuilds when they no longer match. onColourChanged may
 * delete the selector, so code that goes on after notifying must check first.
 */
#include "pelorin/widgets/ColourSelector.h"

#include "pelorin/core/Hex.h"
#include "pelorin/graphics/ColourGradient.h"
#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/gui/MouseEvent.h"
#include "pelorin/widgets/TextEditor.h"
#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {
constexpr std::uint32_t defaultBackground = 0xFF1B1D22, defaultOutline = 0xFF3D414B;
constexpr std::uint32_t checkerLight = 0xFFFFFFFF, checkerDark = 0xFFC8C8C8, selectedOutline = 0xFF4F8CFF;
constexpr int topRowHeight = 26, hexFieldWidth = 96, stripWidth = 16;
constexpr int swatchSize = 18, swatchPitch = 22; // 18-px squares 4 px apart
constexpr int stripGrab = 3;                      // a press this close above or below a strip still grabs it
constexpr float highestHue = 0.9999f;             // the hue strip's bottom; hue 1 would wrap to red at 0
constexpr int accessibilityRole = 23;

const std::uint32_t swatchTable[] = {0xFFE5484D, 0xFFF76B15, 0xFFFFC53D, 0xFF46A758, 0xFF12A594, 0xFF0090FF,
                                     0xFF3E63DD, 0xFF8E4EC6, 0xFFD6409F, 0xFFFFFFFF, 0xFF8B8D98, 0xFF000000};

Colour colourOr(const Component& c, int id, std::uint32_t fallback)
{
    const Colour found = c.findColour(id);
    return found.getARGB() == LookAndFeel::missingColour ? Colour(fallback) : found;
}

Rectangle<float> toFloat(Rectangle<int> r) { return {float(r.x), float(r.y), float(r.width), float(r.height)}; }

// Writes the high digit first and always two digits, so 0x0A becomes "0A".
void appendHexByte(std::string& s, std::uint8_t v)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    s += digits[v >> 4];
    s += digits[v & 15];
}

void outline(Graphics& g, Colour c, Rectangle<int> r)
{
    g.setColour(c);
    g.drawRect(toFloat(r), 1.0f);
}

// Asks the selector for its text on each query, so the reported value follows the current colour
// without any update call.
class SelectorAccessibility final : public AccessibilityHandler {
public:
    explicit SelectorAccessibility(ColourSelector& s) : AccessibilityHandler(s, accessibilityRole), selector_(s) {}
    std::string getValue() const override { return selector_.getHexText(); }

private:
    ColourSelector& selector_;
};
} // namespace

void ColourSelector::LookAndFeelMethods::drawColourSpaceMarker(Graphics& g, Point<float> c, Colour, ColourSelector&)
{
    // A wide black ring under a narrower white one keeps the marker visible on light and dark
    // colours alike.
    const Rectangle<float> ring {c.x - 6, c.y - 6, 12, 12};
    g.setColour(Colour(0xFF000000));
    g.drawEllipse(ring, 3.0f);
    g.setColour(Colour(0xFFFFFFFF));
    g.drawEllipse(ring, 1.5f);
}

void ColourSelector::LookAndFeelMethods::drawSliderMarker(Graphics& g, Rectangle<float> strip, float position,
                                                          ColourSelector&)
{
    // A position of 0 is the strip's top and 1 its bottom. The bar is 6 high and centred on the
    // value: a strip at y 30, 101 high, at 0.5 puts its top at 30 + 50.5 - 3 = 77.5.
    const Rectangle<float> r {strip.x - 2, strip.y + position * strip.height - 3, strip.width + 4, 6};
    g.setColour(Colour(0xFF000000));
    g.drawRoundedRectangle(r, 2.0f, 2.5f);
    g.setColour(Colour(0xFFFFFFFF));
    g.drawRoundedRectangle(r, 2.0f, 1.2f);
}

void ColourSelector::LookAndFeelMethods::drawSwatch(Graphics& g, Rectangle<float> area, Colour colour,
                                                    bool isSelected, ColourSelector& selector)
{
    // The checkerboard is needed just for translucent colours, as an opaque fill would cover it.
    if (colour.getAlpha() != 0xFF)
        g.fillCheckerBoard(area, 5, 5, Colour(checkerLight), Colour(checkerDark));
    g.setColour(colour);
    g.fillRoundedRectangle(area, 3.0f);
    g.setColour(isSelected ? Colour(selectedOutline) : colourOr(selector, outlineColourId, defaultOutline));
    g.drawRoundedRectangle(area, 3.0f, isSelected ? 2.0f : 1.0f);
}

ColourSelector::ColourSelector(int flags, int edgeGap, int gapAroundColourSpace)
    : Component("ColourSelector"), flags_(flags), edgeGap_(edgeGap), gapAroundColourSpace_(gapAroundColourSpace)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    for (const std::uint32_t argb : swatchTable)
        swatchColours_.push_back(Colour(argb));
    // The field exists only with this flag, which is why the other methods test hexEditor_ for
    // null.
    if ((flags_ & showHexText) != 0) {
        hexEditor_ = std::make_unique<TextEditor>("", 0);
        hexEditor_->setSelectAllOnFocus(true);
        hexEditor_->onReturnPressed = [this] { applyHexText(); };
        // Leaving the field after Return applies the text a second time. That is harmless, as the
        // field then holds the current colour's own text and setCurrentColour finds no change.
        hexEditor_->onFocusLost = [this] { applyHexText(); };
        // The field has the focus whenever Escape reaches it, so the plain refresh would never run.
        hexEditor_->onEscapePressed = [this] { restoreHexText(); };
        addAndMakeVisible(*hexEditor_);
    }
    updateHexText();
}

ColourSelector::~ColourSelector()
{
    onColourChanged = nullptr;
    if (hexEditor_ != nullptr) {
        // Losing the focus while the selector goes must not reach back into it.
        hexEditor_->onReturnPressed = nullptr;
        hexEditor_->onFocusLost = nullptr;
        hexEditor_->onEscapePressed = nullptr;
        hexEditor_.reset();
    }
}

ColourSelector::LookAndFeelMethods& ColourSelector::methods()
{
    static LookAndFeelMethods defaults;
    auto* own = dynamic_cast<LookAndFeelMethods*>(&getLookAndFeel());
    return own != nullptr ? *own : defaults;
}

Colour ColourSelector::getCurrentColour() const
{
    // Without the alpha strip the colour is reported as opaque, whatever alpha_ holds.
    return Colour::fromHSB(hue_, saturation_, brightness_, (flags_ & showAlpha) != 0 ? alpha_ : 1.0f);
}

// Sets the colour from outside, from a swatch or from the hex field; a notification of 0 keeps
// onColourChanged silent.
void ColourSelector::setCurrentColour(Colour c, int notification)
{
    if ((flags_ & showAlpha) == 0)
        c = Colour(c.getARGB() | 0xFF000000u);
    // Compared as 8-bit colours. Writing back the colour just reported therefore leaves the finer
    // floats alone instead of replacing them with rounded ones.
    if (c == getCurrentColour())
        return;
    float h = 0, s = 0, v = 0;
    c.getHSB(h, s, v);
    // Greys and black keep the last hue, black the last saturation, so dragging back out of them resumes.
    if (s > 0 && v > 0)
        hue_ = h;
    if (v > 0)
        saturation_ = s;
    brightness_ = v;
    alpha_ = float(c.getAlpha()) / 255.0f;
    update(notification);
}

void ColourSelector::update(int notification)
{
    updateHexText();
    repaint();
    // Must stay the last step: the callback may delete the selector, so nothing here touches it
    // afterwards.
    if (notification != 0 && onColourChanged)
        onColourChanged(getCurrentColour());
}

// Alpha is written first, and only when shown and below full, in the order parseHexText reads
// back: 0xFF0090FF gives "#0090FF" and 0x800090FF gives "#800090FF".
std::string ColourSelector::getHexText() const
{
    const Colour c = getCurrentColour();
    std::string s = "#";
    if ((flags_ & showAlpha) != 0 && c.getAlpha() < 0xFF)
        appendHexByte(s, c.getAlpha());
    appendHexByte(s, c.getRed());
    appendHexByte(s, c.getGreen());
    appendHexByte(s, c.getBlue());
    return s;
}

// Takes 3, 6 or 8 hex digits with an optional # and blanks around them; anything else yields no
// colour. Six digits are made opaque, while eight carry their alpha in the first two.
std::optional<Colour> ColourSelector::parseHexText(std::string_view text)
{
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() != 3 && text.size() != 6 && text.size() != 8)
        return std::nullopt;
    std::uint32_t v = 0;
    for (const char ch : text) {
        const int d = hexDigitValue(ch);
        if (d < 0)
            return std::nullopt;
        // At most eight digits get this far, so the value fits 32 bits without overflow.
        v = (v << 4) | std::uint32_t(d);
    }
    if (text.size() == 3) {
        // Each digit is doubled, as d * 17 equals d * 16 + d: "1AF" gives 0x11, 0xAA and 0xFF, so
        // 0xFF11AAFF.
        const std::uint32_t r = (v >> 8) & 15, g = (v >> 4) & 15, b = v & 15;
        return Colour(0xFF000000u | (r * 17) << 16 | (g * 17) << 8 | b * 17);
    }
    return Colour(text.size() == 6 ? (v | 0xFF000000u) : v);
}

void ColourSelector::applyHexText()
{
    if (hexEditor_ == nullptr)
        return;
    const SafePointer self(this);
    // The callback run by setCurrentColour may delete the selector, hence the check before the
    // field is used again.
    if (const auto parsed = parseHexText(hexEditor_->getText()))
        setCurrentColour(*parsed, 1);
    if (self != nullptr && hexEditor_ != nullptr)
        hexEditor_->setText(getHexText(), false);
}

void ColourSelector::updateHexText()
{
    // Skipped while the field has the focus, so a colour change from elsewhere doesn't overwrite
    // what is being typed.
    if (hexEditor_ != nullptr && !hexEditor_->hasFocus())
        hexEditor_->setText(getHexText(), false);
}

void ColourSelector::restoreHexText()
{
    if (hexEditor_ != nullptr)
        hexEditor_->setText(getHexText(), false);
}

// Cuts areas off the free rectangle in a fixed order: top row, swatches from the bottom, alpha
// strip from the right, hue strip beside it, and the colour space from what is left. With
// everything shown at 220 by 250, an edge gap of 4 and a gap of 7, the rows below the top start at
// y 37. Twelve swatches take 40 at the bottom, leaving 162 of height; alpha starts at x 200, hue
// at 177, and the space is 166 wide from x 4.
void ColourSelector::resized()
{
    const int w0 = std::max(0, getWidth() - 2 * edgeGap_), h0 = std::max(0, getHeight() - 2 * edgeGap_);
    const int x0 = (getWidth() - w0) / 2, y0 = (getHeight() - h0) / 2;
    const int g = std::max(gapAroundColourSpace_, 0);
    // Takes the gap off a length, or returns 0 when the gap doesn't fit, so sizes don't go
    // negative. A negative gap counts as none.
    const auto takeGap = [&](int length) { return length >= gapAroundColourSpace_ ? length - g : 0; };
    // Everything is cleared first, so a part that is switched off keeps an empty rectangle and is
    // neither painted nor hit.
    previewArea_ = hexArea_ = colourSpaceArea_ = hueArea_ = alphaArea_ = swatchArea_ = {};
    swatchRects_.clear();

    int rx = x0, ry = y0, rw = w0, rh = h0;
    if ((flags_ & (showPreview | showHexText)) != 0) {
        const int t = std::min(topRowHeight, h0);
        const int below = std::min(g, h0 - t);
        ry = y0 + t + below;
        rh = h0 - t - below;
        const int hexWidth = std::min(hexFieldWidth, w0);
        if ((flags_ & showHexText) != 0)
            hexArea_ = (flags_ & showPreview) != 0 ? Rectangle<int> {x0 + w0 - hexWidth, y0, hexWidth, t}
                                                   : Rectangle<int> {x0, y0, w0, t};
        if ((flags_ & showPreview) != 0)
            previewArea_ = {x0, y0, (flags_ & showHexText) != 0 ? takeGap(w0 - hexWidth) : w0, t};
    }
    if ((flags_ & showSwatches) != 0 && !swatchColours_.empty()) {
        // The last square needs no gap after it, so 4 is added before dividing: a width of 62
        // holds (62 + 4) / 22 = 3 columns. At least one column is kept, which also avoids dividing
        // by zero below.
        const int columns = std::max(1, (rw + 4) / swatchPitch);
        const int rows = (int(swatchColours_.size()) + columns - 1) / columns;
        const int sh = std::min(rh, std::max(0, rows * swatchPitch - 4));
        swatchArea_ = {rx, ry + rh - sh, rw, sh};
        rh = takeGap(rh - sh);
        for (std::size_t i = 0; i < swatchColours_.size(); ++i)
            swatchRects_.push_back({swatchArea_.x + int(i % std::size_t(columns)) * swatchPitch,
                                    swatchArea_.y + int(i / std::size_t(columns)) * swatchPitch, swatchSize,
                                    swatchSize});
    }
    if ((flags_ & showAlpha) != 0) {
        const int aw = std::min(stripWidth, rw);
        alphaArea_ = {rx + rw - aw, ry, aw, rh};
        rw = takeGap(rw - aw);
    }
    if ((flags_ & showColourSpace) != 0) {
        const int hw = std::min(stripWidth, rw);
        hueArea_ = {rx + rw - hw, ry, hw, rh};
        colourSpaceArea_ = {rx, ry, takeGap(rw - hw), rh};
    }
    if (hexEditor_ != nullptr)
        hexEditor_->setBounds(hexArea_);
    // Outside the range of hues, so the next paint sees a mismatch and rebuilds the image.
    colourSpaceImageHue_ = -1;
}

// Renders saturation from left to right and brightness from top to bottom for the current hue.
// paint calls it when the hue or the size has changed, and not for an empty area.
void ColourSelector::rebuildColourSpaceImage()
{
    const int w = colourSpaceArea_.width, h = colourSpaceArea_.height;
    if (colourSpaceImage_.getWidth() != w || colourSpaceImage_.getHeight() != h)
        colourSpaceImage_ = Image(Image::ARGB, w, h);
    const BitmapData d = colourSpaceImage_.getBitmapDataForWriting();
    // Divides by one less than the size so the last column and row reach exactly the end of the
    // range. The minimum of 2 prevents a division by zero for a single pixel.
    const float sx = 1.0f / float(std::max(2, w) - 1), sy = 1.0f / float(std::max(2, h) - 1);
    // With the hue fixed each channel is v × (1 − s × k), k being 0 for the hue's largest channel, 1 for
    // its smallest and the sector fraction between: the same sums as Colour::fromHSB, done per column once.
    const float h6 = (hue_ - std::floor(hue_)) * 6.0f;
    // The remainder covers a hue just below zero, whose fraction can round up to 1 and give 6, one
    // past the tables' end. For hue 0.5 the sector is 3 with f 0, so red has k 1, green and blue
    // 0: cyan.
    const int sector = int(h6) % 6;
    const float f = h6 - std::floor(h6);
    const float kr[] = {0, f, 1, 1, 1 - f, 0}, kg[] = {1 - f, 0, 0, f, 1, 1}, kb[] = {1, 1, 1 - f, 0, 0, f};
    const auto columns = std::size_t(w);
    std::vector<float> rs(columns), gs(columns), bs(columns);
    for (int x = 0; x < w; ++x) {
        const float sat = std::min(float(x) * sx, 1.0f);
        rs[std::size_t(x)] = 1.0f - sat * kr[sector];
        gs[std::size_t(x)] = 1.0f - sat * kg[sector];
        bs[std::size_t(x)] = 1.0f - sat * kb[sector];
    }
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(d.getLinePointer(y));
        const float v = std::clamp(1.0f - float(y) * sy, 0.0f, 1.0f);
        for (int x = 0; x < w; ++x) {
            // Adding a half rounds to the nearest step instead of cutting off: 0.5 gives 128.
            const auto byte = [](float c) { return std::uint32_t(c * 255.0f + 0.5f); };
            row[x] = 0xFF000000u | byte(v * rs[std::size_t(x)]) << 16 | byte(v * gs[std::size_t(x)]) << 8
                     | byte(v * bs[std::size_t(x)]);
        }
    }
    colourSpaceImageHue_ = hue_;
    ++colourSpaceBuilds_;
}

// Depends on the strip's size and not on the chosen colour, so paint rebuilds it just when the
// size changes. Each row has a single hue, starting from 0 at the top.
void ColourSelector::rebuildHueStripImage()
{
    const int w = hueArea_.width, h = hueArea_.height;
    hueStripImage_ = Image(Image::ARGB, w, h);
    const BitmapData d = hueStripImage_.getBitmapDataForWriting();
    const float step = 1.0f / float(h == 1 ? 1 : h);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t argb = Colour::fromHSB(float(y) * step, 1.0f, 1.0f, 1.0f).getARGB();
        auto* row = reinterpret_cast<std::uint32_t*>(d.getLinePointer(y));
        std::fill(row, row + w, argb);
    }
}

void ColourSelector::paint(Graphics& g)
{
    g.fillAll(colourOr(*this, backgroundColourId, defaultBackground));
    LookAndFeelMethods& lf = methods();
    const Colour outlineColour = colourOr(*this, outlineColourId, defaultOutline);
    const Colour current = getCurrentColour();

    if (!previewArea_.isEmpty()) {
        // Drawn under the colour so that a translucent one shows the pattern through it.
        g.fillCheckerBoard(toFloat(previewArea_), 6, 6, Colour(checkerLight), Colour(checkerDark));
        g.setColour(current);
        g.fillRect(previewArea_);
        outline(g, outlineColour, previewArea_);
    }
    if (!colourSpaceArea_.isEmpty()) {
        if (hue_ != colourSpaceImageHue_ || colourSpaceImage_.getWidth() != colourSpaceArea_.width
            || colourSpaceImage_.getHeight() != colourSpaceArea_.height)
            rebuildColourSpaceImage();
        g.drawImageAt(colourSpaceImage_, colourSpaceArea_.x, colourSpaceArea_.y);
        outline(g, outlineColour, colourSpaceArea_);
        // The marker spans size - 1, the same scale applyDrag uses, so it sits where the pointer
        // is. In a space 166 wide at x 4, saturation 0.5 puts it at 4 + 82.5 = 86.5.
        lf.drawColourSpaceMarker(g,
                                 {float(colourSpaceArea_.x) + saturation_ * float(colourSpaceArea_.width - 1),
                                  float(colourSpaceArea_.y) + (1 - brightness_) * float(colourSpaceArea_.height - 1)},
                                 current, *this);
    }
    if (!hueArea_.isEmpty()) {
        if (hueStripImage_.getWidth() != hueArea_.width || hueStripImage_.getHeight() != hueArea_.height)
            rebuildHueStripImage();
        g.drawImageAt(hueStripImage_, hueArea_.x, hueArea_.y);
        outline(g, outlineColour, hueArea_);
        lf.drawSliderMarker(g, toFloat(hueArea_), hue_, *this);
    }
    if (!alphaArea_.isEmpty()) {
        const Rectangle<float> a = toFloat(alphaArea_);
        g.fillCheckerBoard(a, 5, 5, Colour(checkerLight), Colour(checkerDark));
        // The strip fades from opaque at the top to transparent at the bottom with the same red,
        // green and blue, so the marker's position is 1 - alpha_.
        const Colour opaque(current.getARGB() | 0xFF000000u);
        g.setGradientFill(ColourGradient(opaque, {a.x, a.y}, Colour(current.getARGB() & 0x00FFFFFFu),
                                         {a.x, a.y + a.height}, false));
        g.fillRect(a);
        outline(g, outlineColour, alphaArea_);
        lf.drawSliderMarker(g, a, 1 - alpha_, *this);
    }
    for (std::size_t i = 0; i < swatchRects_.size() && i < swatchColours_.size(); ++i)
        lf.drawSwatch(g, toFloat(swatchRects_[i]), swatchColours_[i], swatchColours_[i] == current, *this);
}

void ColourSelector::mouseDown(const MouseEvent& e)
{
    // The mode records what the press grabbed: 1 the colour space, 2 the hue strip, 3 the alpha
    // strip, 0 nothing. It holds until the release, so a drag may leave its area and still act on
    // it.
    dragMode_ = 0;
    const Point<int> p {int(e.position.x), int(e.position.y)};
    const auto widened = [](Rectangle<int> r) {
        return Rectangle<int> {r.x, r.y - stripGrab, r.width, r.height + 2 * stripGrab};
    };
    if (colourSpaceArea_.contains(p))
        dragMode_ = 1;
    else if (!hueArea_.isEmpty() && widened(hueArea_).contains(p))
        dragMode_ = 2;
    else if (!alphaArea_.isEmpty() && widened(alphaArea_).contains(p))
        dragMode_ = 3;
    if (dragMode_ != 0) {
        // Applied at once, so a press without any movement already picks the value under the
        // pointer.
        applyDrag(e.position);
        return;
    }
    for (std::size_t i = 0; i < swatchRects_.size() && i < swatchColours_.size(); ++i) {
        if (swatchRects_[i].contains(p)) {
            // The mode stays 0 here, so moving on from a swatch changes nothing further. Returning
            // straight away matters, as the callback may have deleted the selector.
            setCurrentColour(swatchColours_[i], 1);
            return;
        }
    }
}

void ColourSelector::mouseDrag(const MouseEvent& e) { applyDrag(e.position); }
void ColourSelector::mouseUp(const MouseEvent&) { dragMode_ = 0; }

void ColourSelector::applyDrag(Point<float> p)
{
    // Maps a coordinate to 0..1 along an area and pins it at the ends when the pointer goes past.
    // For a strip at y 37, 162 high, y 118 gives 81 / 161, about 0.503. The minimum of 1 avoids
    // dividing by zero.
    const auto fraction = [](float v, int start, int size) {
        return std::clamp((v - float(start)) / float(std::max(1, size - 1)), 0.0f, 1.0f);
    };
    float h = hue_, s = saturation_, v = brightness_, a = alpha_;
    if (dragMode_ == 1) {
        // Brings the hue back below 1, so a stored hue of 1 becomes 0, the same red.
        h = h - std::floor(h);
        s = fraction(p.x, colourSpaceArea_.x, colourSpaceArea_.width);
        v = 1 - fraction(p.y, colourSpaceArea_.y, colourSpaceArea_.height);
    } else if (dragMode_ == 2) {
        h = std::min(fraction(p.y, hueArea_.y, hueArea_.height), highestHue);
        s = std::clamp(s, 0.0f, 1.0f);
        v = std::clamp(v, 0.0f, 1.0f);
    } else if (dragMode_ == 3) {
        a = 1 - fraction(p.y, alphaArea_.y, alphaArea_.height);
    } else {
        return;
    }
    // Stops repaints and notifications while the pointer moves without effect, such as beyond an
    // end of a strip.
    if (h == hue_ && s == saturation_ && v == brightness_ && a == alpha_)
        return;
    // The floats are written directly instead of through setCurrentColour. A hue drag on black or
    // grey leaves the 8-bit colour the same, and that method would drop it; here the new hue is
    // kept for when saturation and brightness return.
    hue_ = h;
    saturation_ = s;
    brightness_ = v;
    alpha_ = a;
    update(1);
}

std::unique_ptr<AccessibilityHandler> ColourSelector::createAccessibilityHandler()
{
    // The handler keeps a plain reference to the selector, so it must not be queried after the
    // selector has gone.
    return std::make_unique<SelectorAccessibility>(*this);
}

} // namespace pelorin
