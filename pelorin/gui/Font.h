#pragma once

// The toolkit measures text only through a Font of a face and a height. Once the graphics library
// carries its own fonts, theirs is the one; until then this is the least stand-in with the same
// constructors, so the look-and-feel builds against either.
#if __has_include("pelorin/graphics/Font.h")
#include "pelorin/graphics/Font.h"
#else

#include <memory>

namespace pelorin {

// The vertical metrics as fractions of the height and the advance of a character.
class Typeface {
public:
    virtual ~Typeface() = default;
    virtual float getAscent() const = 0;
    virtual float getDescent() const = 0;
    // In units of the font height.
    virtual float getAdvance(char32_t codePoint) const = 0;
};

// Every character but space, tab and line feed is a box: tests can place text exactly.
class BoxTypeface final : public Typeface {
public:
    float getAscent() const override { return 0.75f; }
    float getDescent() const override { return 0.25f; }
    float getAdvance(char32_t codePoint) const override { return 0.45f + 0.05f * float(codePoint % 7); }
};

// A face with a pixel height and style flags (1 bold, 2 italic).
class Font {
public:
    static constexpr int plain = 0;
    static constexpr int bold = 1;
    static constexpr int italic = 2;

    // The default face (the box face) at that height.
    explicit Font(float height = 14.0f, int styleFlags = plain);
    Font(std::shared_ptr<const Typeface> typeface, float height, int styleFlags = plain)
        : typeface_(std::move(typeface)), height_(height), styleFlags_(styleFlags)
    {
    }

    const std::shared_ptr<const Typeface>& getTypeface() const { return typeface_; }
    float getHeight() const { return height_; }
    int getStyleFlags() const { return styleFlags_; }
    bool isBold() const { return (styleFlags_ & bold) != 0; }
    // Without a face the proportions of a common text face.
    float getAscent() const { return height_ * (typeface_ ? typeface_->getAscent() : 0.8f); }

private:
    std::shared_ptr<const Typeface> typeface_;
    float height_ = 14.0f;
    int styleFlags_ = plain;
};

} // namespace pelorin

#endif
