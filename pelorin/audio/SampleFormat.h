#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelorin {

// The interleaved sample formats a device stream may use; the codes are stable.
enum SampleFormatCode : int {
    sampleFloat32 = 0, // 32-bit IEEE float
    sampleInt16 = 1,
    sampleInt24 = 2, // packed, little-endian
    sampleInt32 = 3,
};

int bytesPerSample(int formatCode);

// Interleaved device samples to interleaved floats with `usedChannels` a frame. Device channels past
// `usedChannels` are dropped, used channels past the device's are zero; no source gives silence.
void captureToFloat(const void* source, int formatCode, int deviceChannels, std::uint32_t frames, float* destination,
                    int usedChannels);

// Float channel arrays to interleaved device samples; device channels past `usedChannels` are silent.
// Integer ranges are symmetric (full scale is ±32767 for 16 bits) and NaN becomes silence.
void floatToRender(const float* const* channels, int usedChannels, int formatCode, int deviceChannels,
                   std::uint32_t frames, void* destination);

// "<operation> failed (0x%08X)" with the 32-bit result code.
std::string failureText(std::string_view operation, long resultCode);

} // namespace pelorin
