#pragma once

// Whether the devices take their AVX2 paths. Both paths give the same samples; tests switch the wide one
// off to compare them.
namespace tambrel::simd {

bool wideAllowed();
void allowWide(bool allowed);

} // namespace tambrel::simd
