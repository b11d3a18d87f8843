/*
 * Converts between control positions and plain values, each direction using a custom function when
 * one is set and otherwise the linear or skewed formula. The skew exponents are reciprocal, so the
 * built-in conversions undo each other apart from snapping and rounding.
 */
#include "pelorin/audio/NormalisableRange.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

float NormalisableRange::fromNormalised(float proportion) const
{
    float p = std::clamp(proportion, 0.0f, 1.0f);
    float v = 0.0f;
    if (fromNormalisedFunction) {
        v = fromNormalisedFunction(start, end, p);
    } else {
        if (skew != 1.0f) {
            if (!symmetricSkew) {
                // This is p^(1/skew), with 0 handled apart from the logarithm: skew 0.5 turns 0.5
                // into 0.25.
                p = p <= 0.0f ? 0.0f : std::exp(std::log(p) / skew);
            } else {
                const float d = 2.0f * p - 1.0f;
                // At the middle d is 0, log gives -inf and exp gives 0: the middle stays the middle.
                const float shaped = std::copysign(std::exp(std::log(std::fabs(d)) / skew), d);
                p = p <= 0.0f ? 0.0f : (shaped + 1.0f) / 2.0f;
            }
        }
        v = start + (end - start) * p;
    }
    // A custom snap has the last word: its result is neither rounded to the interval nor clamped.
    if (snapFunction)
        return snapFunction(start, end, v);
    // Steps count from start, and rounding can overshoot: on 0 to 1 with interval 0.6, 1 becomes
    // 1.2 and is clamped back to 1.
    if (interval > 0.0f)
        v = start + interval * std::floor((v - start) / interval + 0.5f);
    return std::clamp(v, std::min(start, end), std::max(start, end));
}

float NormalisableRange::toNormalised(float value) const
{
    if (toNormalisedFunction)
        return std::clamp(toNormalisedFunction(start, end, value), 0.0f, 1.0f);
    float p = std::clamp((value - start) / (end - start), 0.0f, 1.0f);
    if (skew != 1.0f) {
        if (!symmetricSkew) {
            p = std::pow(p, skew);
        } else {
            // The distance from the middle is skewed and keeps its sign: with skew 0.5, 0.625
            // gives d = 0.25, then 0.5, then 0.75.
            const float d = 2.0f * p - 1.0f;
            p = (std::copysign(std::pow(std::fabs(d), skew), d) + 1.0f) / 2.0f;
        }
    }
    return p;
}

} // namespace pelorin
