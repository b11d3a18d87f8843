#pragma once

#include "pelorin/formats/AudioFormatReader.h"
#include "pelorin/formats/SampleType.h"
#include "pelorin/platform/core/InputStream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

// The sample reading shared by the uncompressed formats (WAV, AIFF): interleaved frames of one
// SampleType from `dataStart`, read in steps of at most 1 MiB with one seek per step.
class PcmFileReader : public AudioFormatReader {
public:
    std::int64_t readFloat(float* const* channels, std::int64_t start, std::int64_t count) override;
    std::int64_t readInt(std::int32_t* const* channels, std::int64_t start, std::int64_t count) override;

    SampleType sampleType;
    std::int64_t dataStart = 0;
    std::uint32_t blockAlign = 0; // bytes per frame

    // Reads a chunk body of `size` bytes from the current position, or nothing when fewer bytes arrive. The
    // buffer grows only with the bytes actually read, so a hostile size never allocates beyond the file.
    static std::optional<std::vector<std::uint8_t>> readChunkBody(InputStream& stream, std::uint64_t size);
    // Moves to the chunk after the body at `bodyStart` (past its pad byte); false when the walk ends there.
    static bool moveToNextChunk(InputStream& stream, std::int64_t bodyStart, std::uint64_t size);

protected:
    PcmFileReader(std::unique_ptr<InputStream> source, SampleType type);


private:
    template <typename Sample, typename Convert>
    std::int64_t readFrames(Sample* const* channels, std::int64_t start, std::int64_t count, Convert convert);

    std::unique_ptr<InputStream> stream_;
    std::vector<std::uint8_t> buffer_;
    std::vector<float*> floatPointers_;
    std::vector<std::int32_t*> intPointers_;
};

} // namespace pelorin
