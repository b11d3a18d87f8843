#pragma once

#include <cstddef>
#include <vector>

// Window and FIR filter design.
namespace pelorin::dsp {

enum WindowKind : int {
    rectangular = 0,
    triangular = 1,
    hann = 2,
    hamming = 3,
    blackman = 4,
    blackmanHarris = 5,
    flatTop = 6,
    kaiser = 7,
};

// The Kaiser β that reaches `attenuationDb` of stop-band attenuation.
double kaiserBeta(double attenuationDb);

// Writes `count` window values, in double since filter design sums them; any unknown kind is rectangular.
// `parameter` is the Kaiser β. A symmetric window has equal first and last values; a periodic one is the
// symmetric window of count + 1 without its last value. With `normalise`, the values average 1.
void fillWindow(double* values, std::size_t count, int kind, bool normalise, double parameter, bool symmetric);

// A windowed-sinc low-pass of `length` taps with its cutoff as a fraction of the sample rate and unit gain
// at 0 Hz.
std::vector<float> designLowpassFir(std::size_t length, double cutoff, int windowKind, double windowParameter);

// An exact half-band low-pass: the length is raised to the next 4k + 3, the centre tap is 0.5 and every
// other odd tap is 0.
std::vector<float> designHalfbandFir(std::size_t length, double attenuationDb);

} // namespace pelorin::dsp
