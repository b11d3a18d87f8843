#pragma once

#include <cstdint>

namespace pelorin {

// Rounds to the nearest integer, halves away from zero. NaN gives 0 and values beyond the int range
// are clamped, so no float input can reach an undefined conversion.
int nearest(double value);

// A colour as one 0xAARRGGBB word with straight alpha. Every operation returns a new value.
class Colour {
public:
    constexpr Colour() = default;
    constexpr explicit Colour(std::uint32_t argb) : argb_(argb) {}
    static constexpr Colour fromRGBA(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
    {
        return Colour((std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b);
    }

    static Colour fromFloatRGBA(float r, float g, float b, float a);
    static Colour fromHSB(float hue, float saturation, float brightness, float alpha);
    // Unpremultiplies a pixel word; a channel byte above the alpha is capped at 255.
    static Colour fromPremultipliedARGB(std::uint32_t pixel);

    constexpr std::uint32_t getARGB() const { return argb_; }
    constexpr std::uint8_t getAlpha() const { return std::uint8_t(argb_ >> 24); }
    constexpr std::uint8_t getRed() const { return std::uint8_t(argb_ >> 16); }
    constexpr std::uint8_t getGreen() const { return std::uint8_t(argb_ >> 8); }
    constexpr std::uint8_t getBlue() const { return std::uint8_t(argb_); }

    void getHSB(float& hue, float& saturation, float& brightness) const;

    Colour withRotatedHue(float amount) const;
    Colour withMultipliedSaturation(float factor) const;
    Colour withMultipliedBrightness(float factor) const;
    Colour withAlpha(float alpha) const;
    Colour withMultipliedAlpha(float factor) const;
    Colour brighter(float amount) const;
    Colour darker(float amount) const;
    Colour contrasting(float amount) const;
    Colour interpolatedWith(Colour other, float proportion) const;

    // The premultiplied pixel word, rounded exactly.
    std::uint32_t getPixelARGB() const;

    friend constexpr bool operator==(Colour, Colour) = default;

private:
    std::uint32_t argb_ = 0;
};

// Premultiplies one channel byte by an alpha byte: c * a / 255 rounded to nearest, in integers.
constexpr std::uint32_t premultiplyChannel(std::uint32_t c, std::uint32_t a)
{
    const std::uint32_t x = c * a;
    return (x + ((x + 128) >> 8) + 128) >> 8;
}

// The float-to-byte rule: above 1 gives 255, else max(v, 0) * 255 rounded; NaN counts as 0.
std::uint8_t floatToByte(float value);

} // namespace pelorin
