#pragma once

#include "pelorin/formats/AudioFormatWriter.h"
#include "pelorin/platform/core/OutputStream.h"
#include "pelorin/formats/flac/FlacFrameEncoder.h"
#include "pelorin/formats/flac/FlacSubframeAnalysis.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace pelorin {

struct FlacCompressionLevel {
    std::uint32_t blockSize;
    int maxLpcOrder;
    int maxPartitionOrder;
    bool stereoDecorrelation;
    bool exhaustive;
};

// Levels 0 (fastest) to 8 (smallest); 1 and 2 are the same.
inline constexpr std::array<FlacCompressionLevel, 9> flacCompressionLevels = {{
    {1152, 0, 3, false, false},
    {1152, 0, 3, true, false},
    {1152, 0, 3, true, false},
    {4096, 6, 4, false, false},
    {4096, 8, 4, true, false},
    {4096, 8, 5, true, false},
    {4096, 8, 6, true, false},
    {4096, 12, 6, true, false},
    {4096, 12, 6, true, true},
}};

// The encoder settings of a quality index: negative gives level 5, the rest is limited to 0 to 8.
FlacEncoderSettings flacSettingsForLevel(int qualityIndex);

// Writes a FLAC stream: the signature and every metadata block at once, then one frame per full block;
// finishing writes the last block and fills in STREAMINFO. No seek table and no padding are written.
class FlacWriter final : public AudioFormatWriter {
public:
    FlacWriter(std::unique_ptr<OutputStream> stream, const AudioWriterOptions& options);
    ~FlacWriter() override;

    bool writeInt(const std::int32_t* const* channels, std::int64_t count) override;

    // Whether a FLAC file can hold these options: 1 to 8 channels, a rate that fits its 20 bits.
    static bool acceptsOptions(const AudioWriterOptions& options);

    static constexpr std::int64_t streamInfoPosition = 8;
    static constexpr const char* vendor = "Pelorin FLAC encoder";

protected:
    bool finalize() override;

private:
    std::unique_ptr<OutputStream> stream_;
    FlacEncoderSettings settings_;
    std::optional<FlacFrameEncoder> encoder_;
    std::uint32_t buffered_ = 0;
};

} // namespace pelorin
