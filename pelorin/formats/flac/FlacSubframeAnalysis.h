#pragma once

#include <cstdint>
#include <vector>

namespace pelorin {

// How an encoder codes its subframes, from the compression level; also the scratch reused between blocks.
struct FlacEncoderSettings {
    std::uint32_t blockSize = 4096;
    int maxLpcOrder = 8; // 0: no linear predictor
    int maxFixedOrder = 4;
    int maxPartitionOrder = 5;
    bool stereoDecorrelation = true;
    bool exhaustive = false; // try every linear predictor order instead of estimating the best
    std::vector<double> window; // the Tukey(0.5) weights for its size
    std::vector<double> windowed;
    std::vector<std::int64_t> residual;
};

struct FlacRicePartitioning {
    std::uint32_t partitionOrder = 0;
    bool rice2 = false; // 5-bit parameters
    std::vector<std::uint8_t> parameters; // one per partition
    std::uint64_t totalBits = 0;          // the method and order fields included
};

struct FlacSubframeChoice {
    enum Type : int { constant = 0, verbatim = 1, fixed = 2, lpc = 3 };

    int type = constant;
    int order = 0;
    int wastedBits = 0;
    int precision = 0;
    int shift = 0;
    std::int32_t coefficients[32] = {};
    FlacRicePartitioning partitioning;
    std::uint64_t riceBits = 0;
    std::uint64_t totalBits = 0; // the whole subframe as it will be written
    std::vector<std::int64_t> samples;  // after the wasted-bits shift
    std::vector<std::int64_t> residual; // of the chosen predictor; the first `order` entries are the warm-up
};

// Chooses the smallest coding of one signal of `n` samples of `bits` width (the side signal one wider).
void analyseSubframe(FlacEncoderSettings& settings, const std::int64_t* samples, std::uint32_t n, int bits,
                     FlacSubframeChoice& choice);

void computeFixedResidual(const std::int64_t* samples, std::uint32_t n, int order, std::int64_t* residual);
FlacRicePartitioning choosePartitioning(const std::int64_t* residual, std::uint32_t n, int order, int maxPartitionOrder);
// Autocorrelation of the Tukey(0.5)-windowed signal for lags 0 to maxLag. `window` keeps the weights for the
// next call of the same size.
void windowedAutocorrelation(const std::int64_t* samples, std::uint32_t n, int maxLag, double* autocorrelation,
                             std::vector<double>& window, std::vector<double>& scratch);
// coefficients[p - 1][0 .. p - 1] predict x[t] from x[t - 1] .. x[t - p]; error[p - 1] is the error left after
// order p. Returns the highest order computed.
int levinsonDurbin(const double* autocorrelation, int maxOrder, double (*coefficients)[32], double* error);
// The shift, or -1 when the coefficients need more than `precision` bits.
int quantiseCoefficients(const double* coefficients, int order, int precision, std::int32_t* quantised);
int lpcPrecisionForBlockSize(std::uint32_t n);
// The coefficient precision used for a signal of `bits` width: the block-size rule at 16 bits.
int lpcPrecision(std::uint32_t n, int bits);

} // namespace pelorin
