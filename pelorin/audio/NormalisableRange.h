#pragma once

#include <functional>

namespace pelorin {

// The mapping between a control position in [0, 1] and a plain value from start to end, optionally
// skewed (from the start, or from the middle outward) and snapped to an interval.
class NormalisableRange {
public:
    using ValueFunction = std::function<float(float start, float end, float value)>;

    NormalisableRange() = default;
    NormalisableRange(float rangeStart, float rangeEnd, float rangeInterval = 0.0f, float skewFactor = 1.0f,
                      bool useSymmetricSkew = false)
        : start(rangeStart), end(rangeEnd), interval(rangeInterval), skew(skewFactor),
          symmetricSkew(useSymmetricSkew)
    {
    }

    // Both clamp their input to the range first. Only fromNormalised snaps.
    float fromNormalised(float proportion) const;
    float toNormalised(float value) const;

    float start = 0.0f;
    float end = 1.0f;
    float interval = 0.0f;
    float skew = 1.0f;
    bool symmetricSkew = false;
    ValueFunction fromNormalisedFunction;
    ValueFunction toNormalisedFunction;
    ValueFunction snapFunction;
};

} // namespace pelorin
