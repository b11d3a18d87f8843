#pragma once

#include "pelorin/formats/AudioFormatWriter.h"
#include "pelorin/formats/SampleType.h"
#include "pelorin/platform/core/OutputStream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pelorin {

// The sample writing shared by the uncompressed formats (WAV, AIFF): interleaved frames of one SampleType
// appended to the stream, counted in `dataBytes` for the sizes that finalize patches.
class PcmFileWriter : public AudioFormatWriter {
public:
    bool writeFloat(const float* const* channels, std::int64_t count) override;
    bool writeInt(const std::int32_t* const* channels, std::int64_t count) override;

    SampleType sampleType = SampleType::Int16LE;
    std::uint32_t bytesPerFrame = 0;

protected:
    PcmFileWriter(std::unique_ptr<OutputStream> target, const AudioWriterOptions& options);

    // Picks the stored form from the options and sets bitsPerSample to the depth really written.
    void chooseSampleType(bool bigEndian, bool unsigned8);
    // Writes the one zero pad byte after an odd number of sample bytes.
    bool writePadByte();
    bool writeAt(std::int64_t position, const void* bytes, std::int64_t count);
    // Returns to the end after the sizes were patched and flushes; true when that and `ok` hold.
    bool returnToEndAndFlush(std::int64_t end, bool ok);

    std::unique_ptr<OutputStream> stream;
    std::int64_t dataSizeOffset = 0;
    std::uint64_t dataBytes = 0;

private:
    template <typename Sample, typename Convert>
    bool writeFrames(const Sample* const* channels, std::int64_t count, Convert convert);

    std::vector<std::uint8_t> buffer_;
    std::vector<const float*> floatPointers_;
    std::vector<const std::int32_t*> intPointers_;
};

} // namespace pelorin
