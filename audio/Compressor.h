#pragma once

#include <cstdint>

namespace lirvo::dsp {

// The settings of the "Dynamics (Compressor)" effect; the chains always pass a 6 dB knee.
struct CompressorSettings {
    double threshold = -20.0; // dB
    double ratio = 4.0;
    double attack = 10.0;     // ms
    double release = 120.0;   // ms
    double makeup = 0.0;      // dB
    double knee = 6.0;        // dB
};

// A stereo-linked feed-forward compressor with a soft knee, smoothing its gain change in dB.
class Compressor {
public:
    // The chain sets these directly: a reset puts the envelope back to 0 dB.
    double sampleRate = 48000.0;
    float envelopeDb = 0.0f;

    void process(float* left, float* right, std::int32_t count, const CompressorSettings& settings);
    // `a.process` and `b.process` on their own buffers, the two envelopes run side by side; the same
    // samples as one after the other.
    static void processPair(Compressor& a, const CompressorSettings& settingsA, float* leftA, float* rightA,
                            Compressor& b, const CompressorSettings& settingsB, float* leftB, float* rightB,
                            std::int32_t count);
    // The same for four compressors.
    static void processFour(Compressor* const* compressors, const CompressorSettings* settings, float* const* left,
                            float* const* right, std::int32_t count);
};

} // namespace lirvo::dsp
