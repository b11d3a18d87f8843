#pragma once

// The Kaiser window with β = 8 that the devices' interpolators are shaped by.
namespace tambrel::kaiser {

constexpr double kBeta = 8.0;
// I0(8), the window's value at its centre before normalising.
constexpr double kBesselI0OfBeta = 427.56411572180474;

// The modified Bessel function of order 0 by its power series Σ ((x/2)^k / k!)², k = 0 … 31. For the
// window's arguments (x ≤ β) the terms past k = 29 are below 1e-28 against a sum of at least 1, so a
// 30-term sum rounds to the same double.
inline double besselI0(double x)
{
    double sum = 0.0;
    double term = 1.0; // (x/2)^k / k!
    for (int k = 0; k < 32; ++k) {
        if (k > 0)
            term *= (x / 2.0) / k;
        sum += term * term;
    }
    return sum;
}

} // namespace tambrel::kaiser
