#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace lirvo::dsp {

struct LoudnessResult {
    double integrated = -70.0; // LUFS; -70 when no block passes the gates
    double samplePeak = -100.0; // dBFS; -100 for silence
    double truePeak = -100.0;   // dBTP; -100 for silence
};

// Programme loudness of stereo audio as BS.1770 defines it: K-weighting, 400 ms blocks every 100 ms,
// an absolute gate at -70 LUFS and a relative gate 10 LU below; the true peak is read from a 4×
// oversampled signal.
class LoudnessMeter {
public:
    // Normalised biquad coefficients b0, b1, b2, a1, a2.
    using Coefficients = std::array<double, 5>;

    // Designs the filters for the rate and clears everything measured. Allocates: call it before
    // the audio flows.
    void prepare(double sampleRate);
    void process(const float* left, const float* right, std::int64_t count);
    // Does not change the meter: it may be asked again as more audio arrives.
    LoudnessResult result() const;

    const Coefficients& shelf() const { return shelf_; }
    const Coefficients& highPass() const { return highPass_; }

private:
    void peaks(const float* left, const float* right, int count);

    double sampleRate_ = 48000.0;
    Coefficients shelf_{};
    Coefficients highPass_{};
    double state_[2][2][2] = {}; // [stage][channel][s1, s2]
    std::int64_t hop_ = 4800;
    std::int64_t count_ = 0;
    double sum_ = 0.0;
    std::vector<double> powers_;
    double samplePeak_ = 0.0;
    double interPeak_ = 0.0;
    // Per channel: the last taps − 1 input samples, then room for one chunk, for the oversampling filter.
    std::vector<float> firLine_[2];
};

LoudnessResult measureLoudness(const float* left, const float* right, std::int64_t count, double sampleRate);

} // namespace lirvo::dsp
