/*
 * Converts, adjusts and blends 8-bit ARGB colours. Float input is filtered for NaN and clamped
 * before it becomes a byte. The hue, saturation and brightness edits split a colour with getHSB,
 * scale or shift one part and rebuild it with fromHSB, while brighter, darker and contrasting work
 * on the channel bytes and keep the alpha. Colours hold straight alpha, so pixel words are
 * premultiplied on the way out and divided on the way in.
 */
#include "pelorin/graphics/Colour.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace pelorin {

namespace {

// NaN counts as 0 wherever a float parameter steers a computation.
float orZero(float v) { return std::isnan(v) ? 0.0f : v; }

float clamp01(float v) { return std::clamp(orZero(v), 0.0f, 1.0f); }

// r, g and b must not exceed 255, or they spill into the neighbouring channel.
std::uint32_t channelsOf(Colour c, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return (std::uint32_t(c.getAlpha()) << 24) | (r << 16) | (g << 8) | b;
}

std::uint32_t roundedByte(float v) { return std::uint32_t(std::clamp(nearest(v), 0, 255)); }

} // namespace

int nearest(double value)
{
    if (std::isnan(value))
        return 0;
    const double r = std::round(value);
    // A double holds both int limits exactly, so these tests catch infinities and large values
    // before the cast, which would be undefined for them.
    if (r <= double(INT_MIN))
        return INT_MIN;
    if (r >= double(INT_MAX))
        return INT_MAX;
    return int(r);
}

std::uint8_t floatToByte(float value)
{
    if (value > 1.0f)
        return 255;
    return std::uint8_t(nearest(std::max(orZero(value), 0.0f) * 255.0f));
}

Colour Colour::fromFloatRGBA(float r, float g, float b, float a)
{
    return fromRGBA(floatToByte(r), floatToByte(g), floatToByte(b), floatToByte(a));
}

Colour Colour::fromHSB(float hue, float saturation, float brightness, float alpha)
{
    hue = orZero(hue);
    float h = orZero(hue - std::floor(hue)); // an infinite hue leaves NaN here
    const float s = clamp01(saturation);
    const float v = clamp01(brightness);
    const float h6 = h * 6.0f;
    // A tiny negative hue such as -1e-9 rounds to h = 1 and h6 = 6. The remainder brings it back
    // to sector 0, the same red as hue 0.
    const int sector = int(h6) % 6;
    const float f = h6 - std::floor(h6);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    float r, g, b;
    // Hue 0.25 at full saturation and brightness has h6 = 1.5, so sector 1 with q = 0.5 gives the
    // bytes 128, 255, 0.
    switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    return fromFloatRGBA(r, g, b, alpha);
}

void Colour::getHSB(float& hue, float& saturation, float& brightness) const
{
    const float r = getRed() / 255.0f, g = getGreen() / 255.0f, b = getBlue() / 255.0f;
    const float hi = std::max({r, g, b});
    const float lo = std::min({r, g, b});
    const float d = hi - lo;
    brightness = hi;
    saturation = hi > 0.0f ? d / hi : 0.0f;
    // Greys have no hue; returning 0 also avoids dividing by d = 0 below.
    if (d <= 0.0f) {
        hue = 0.0f;
        return;
    }
    float h;
    // Adding 6 keeps the hue from going negative when blue exceeds green.
    if (hi == r)
        h = (g - b) / d + (g < b ? 6.0f : 0.0f);
    else if (hi == g)
        h = (b - r) / d + 2.0f;
    else
        h = (r - g) / d + 4.0f;
    hue = h / 6.0f;
}

// The sum may leave 0 to 1, as fromHSB wraps it. Greys do not change, since their saturation is 0.
Colour Colour::withRotatedHue(float amount) const
{
    float h, s, v;
    getHSB(h, s, v);
    return fromHSB(h + amount, s, v, getAlpha() / 255.0f);
}

Colour Colour::withMultipliedSaturation(float factor) const
{
    float h, s, v;
    getHSB(h, s, v);
    return fromHSB(h, s * factor, v, getAlpha() / 255.0f);
}

Colour Colour::withMultipliedBrightness(float factor) const
{
    float h, s, v;
    getHSB(h, s, v);
    return fromHSB(h, s, v * factor, getAlpha() / 255.0f);
}

Colour Colour::withAlpha(float alpha) const
{
    return Colour((argb_ & 0x00FFFFFFu) | (std::uint32_t(floatToByte(alpha)) << 24));
}

Colour Colour::withMultipliedAlpha(float factor) const { return withAlpha(getAlpha() / 255.0f * factor); }

// Shrinks each channel's distance to white by 1 / (1 + amount): amount 1 takes 55 to 155. Negative
// or NaN amounts change nothing.
Colour Colour::brighter(float amount) const
{
    const float k = 1.0f / (1.0f + std::max(orZero(amount), 0.0f));
    const auto up = [k](std::uint32_t c) { return 255u - roundedByte(float(255u - c) * k); };
    return Colour(channelsOf(*this, up(getRed()), up(getGreen()), up(getBlue())));
}

Colour Colour::darker(float amount) const
{
    const float k = 1.0f / (1.0f + std::max(orZero(amount), 0.0f));
    const auto down = [k](std::uint32_t c) { return roundedByte(float(c) * k); };
    return Colour(channelsOf(*this, down(getRed()), down(getGreen()), down(getBlue())));
}

Colour Colour::contrasting(float amount) const
{
    const float r = getRed() / 255.0f, g = getGreen() / 255.0f, b = getBlue() / 255.0f;
    const float luminance = std::sqrt(0.2126f * r * r + 0.7152f * g * g + 0.0722f * b * b);
    // Light colours move towards black and dark ones towards white: grey 128 gives about 0.502 and
    // goes to black, 127 about 0.498 and goes to white.
    const int target = luminance >= 0.5f ? 0 : 255;
    const float p = clamp01(amount);
    const auto move = [target, p](int c) { return roundedByte(float(c) + float(target - c) * p); };
    return Colour(channelsOf(*this, move(getRed()), move(getGreen()), move(getBlue())));
}

// Blends the four straight channels separately, alpha included, and rounds each: halfway from 0 to
// 255 is 128.
Colour Colour::interpolatedWith(Colour other, float proportion) const
{
    const float p = clamp01(proportion);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int c = int((argb_ >> shift) & 0xFF);
        const int o = int((other.argb_ >> shift) & 0xFF);
        out |= roundedByte(float(c) + float(o - c) * p) << shift;
    }
    return Colour(out);
}

std::uint32_t Colour::getPixelARGB() const
{
    const std::uint32_t a = getAlpha();
    return (a << 24) | (premultiplyChannel(getRed(), a) << 16) | (premultiplyChannel(getGreen(), a) << 8)
         | premultiplyChannel(getBlue(), a);
}

Colour Colour::fromPremultipliedARGB(std::uint32_t pixel)
{
    const std::uint32_t a = pixel >> 24;
    if (a == 0)
        return Colour();
    // Adding a / 2 rounds the division to nearest. Premultiplying loses detail, so a round trip
    // can differ: 200 at alpha 128 is stored as 100 and comes back as 199.
    const auto un = [a](std::uint32_t c) { return std::min(255u, (c * 255u + a / 2) / a); };
    return Colour((a << 24) | (un((pixel >> 16) & 0xFF) << 16) | (un((pixel >> 8) & 0xFF) << 8) | un(pixel & 0xFF));
}

} // namespace pelorin
