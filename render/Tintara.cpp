#include "render/Tintara.h"

#include "render/Curves.h"

#include <cmath>

namespace lirvo {

namespace {

// NaN reads as lo, so a damaged parameter cannot reach a float-to-int conversion.
float clampTo(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }
double clampD(double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

std::array<float, 3> tintVector(double amount, double hue)
{
    if (!(amount > 0.0))
        return {0.0f, 0.0f, 0.0f};
    const std::array<float, 3> direction = wheelHueVector(hue);
    const float scale = static_cast<float>(amount / 100.0 * 0.3);
    return {scale * direction[0], scale * direction[1], scale * direction[2]};
}

} // namespace

std::array<double, 3> whiteBalanceGains(double temperature, double tint)
{
    return {1.0 + 0.25 * temperature + 0.05 * tint, 1.0 - 0.2 * tint, 1.0 - 0.25 * temperature + 0.05 * tint};
}

TintaraParams tintaraParamsAt(const Effect& effect, std::int64_t frame)
{
    const auto p = [&](std::size_t k) { return effectParamAt(effect, k, frame); };
    TintaraParams t;
    t.exposure = p(0);
    t.contrast = p(1) / 100.0;
    t.highlights = p(2) / 100.0;
    t.shadows = p(3) / 100.0;
    t.temperature = p(4) / 100.0;
    t.tint = p(5) / 100.0;
    t.saturation = p(6) / 100.0;
    t.vibrance = p(7) / 100.0;
    t.whites = p(8) / 100.0;
    t.blacks = p(9) / 100.0;
    t.faded = p(10) / 100.0;
    t.shadowTint = tintVector(p(12), p(11));
    t.highlightTint = tintVector(p(14), p(13));
    t.hslHue = static_cast<float>(p(15));
    t.hslRange = static_cast<float>(p(16));
    t.hslSoftness = static_cast<float>(p(17));
    t.hslHueShift = static_cast<float>(p(18));
    t.hslSaturation = static_cast<float>(p(19) / 100.0);
    t.hslLuminance = static_cast<float>(p(20) / 100.0);
    const std::array<double, 3> gains = whiteBalanceGains(t.temperature, t.tint);
    for (std::size_t c = 0; c < 3; ++c)
        t.gain[c] = static_cast<float>(gains[c]);
    return t;
}

void TintaraParams::applySecondary(float& r, float& g, float& b) const
{
    // A NaN from damaged parameters upstream reads as 0 rather than travelling on.
    r = r == r ? r : 0.0f;
    g = g == g ? g : 0.0f;
    b = b == b ? b : 0.0f;
    bool tinted = false;
    for (std::size_t c = 0; c < 3; ++c)
        tinted = tinted || shadowTint[c] != 0.0f || highlightTint[c] != 0.0f;
    if (tinted) {
        const float l = clampTo(0.2126f * r + 0.7152f * g + 0.0722f * b, 0.0f, 1.0f);
        const float dark = (1.0f - l) * (1.0f - l);
        const float light = l * l;
        r += shadowTint[0] * dark + highlightTint[0] * light;
        g += shadowTint[1] * dark + highlightTint[1] * light;
        b += shadowTint[2] * dark + highlightTint[2] * light;
    }
    if (!(hslRange > 0.0f) || (hslHueShift == 0.0f && hslSaturation == 0.0f && hslLuminance == 0.0f))
        return;
    // The colour model runs in double: its hue divides by the chroma, which magnifies float rounding.
    const double cr = clampD(r, 0.0, 1.0);
    const double cg = clampD(g, 0.0, 1.0);
    const double cb = clampD(b, 0.0, 1.0);
    const double mx = std::max(cr, std::max(cg, cb));
    const double mn = std::min(cr, std::min(cg, cb));
    const double d = mx - mn;
    double hue = 0.0;
    if (d >= 0.000001) {
        const double sixtyOverD = 60.0 / d;
        if (mx == cr) {
            const double sector = (cg - cb) * sixtyOverD; // -60..60: negative wraps to the top of the circle
            hue = sector < 0.0 ? sector + 360.0 : sector;
        } else if (mx == cg)
            hue = (cb - cr) * sixtyOverD + 120.0;
        else
            hue = (cr - cg) * sixtyOverD + 240.0;
    }
    double sat = mx > 0.000001 ? d / mx : 0.0;
    double value = mx;
    double dist = std::fabs(hue - hslHue);
    dist = std::min(dist, 360.0 - dist);
    double w = 0.0;
    if (dist <= hslRange)
        w = 1.0;
    else if (hslSoftness > 0.0)
        w = clampD(1.0 - (dist - hslRange) / hslSoftness, 0.0, 1.0);
    w *= clampD((sat - 0.04) * (1.0 / 0.12), 0.0, 1.0);
    if (!(w > 0.0))
        return;
    hue += hslHueShift * w;
    sat = clampD(sat * (1.0 + hslSaturation * w), 0.0, 1.0);
    value = clampD(value * (1.0 + hslLuminance * 0.6 * w), 0.0, 1.0);
    // floor instead of fmod: the same wrap, several times cheaper per pixel.
    double h = (hue - 360.0 * std::floor(hue * (1.0 / 360.0))) * (1.0 / 60.0);
    if (!(h >= 0.0 && h < 6.0))
        h = 0.0; // a non-finite hue shift, or rounding that reached 6
    const double k = value * sat;
    const double z = k * (1.0 - std::fabs(h - 2.0 * std::floor(h * 0.5) - 1.0));
    const double m = value - k;
    double o[3];
    switch (static_cast<int>(h)) {
    case 0: o[0] = k; o[1] = z; o[2] = 0; break;
    case 1: o[0] = z; o[1] = k; o[2] = 0; break;
    case 2: o[0] = 0; o[1] = k; o[2] = z; break;
    case 3: o[0] = 0; o[1] = z; o[2] = k; break;
    case 4: o[0] = z; o[1] = 0; o[2] = k; break;
    default: o[0] = k; o[1] = 0; o[2] = z; break;
    }
    r = static_cast<float>(o[0] + m);
    g = static_cast<float>(o[1] + m);
    b = static_cast<float>(o[2] + m);
}

} // namespace lirvo
