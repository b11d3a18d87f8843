#pragma once

#include "pelorin/core/Result.h"
#include "pelorin/formats/PcmFileReader.h"

#include <memory>

namespace pelorin {

// A RIFF WAVE file or its 64-bit forms RF64 and BW64: integer PCM of 1 to 4 bytes, float of 4 or 8.
class WavReader final : public PcmFileReader {
public:
    explicit WavReader(std::unique_ptr<InputStream> source);
};

// Parses the header; the stream moves into the reader, or is destroyed with the failure.
Result<std::unique_ptr<WavReader>> openWavReader(std::unique_ptr<InputStream> stream);

} // namespace pelorin
