#pragma once

#include "pelorin/core/Result.h"
#include "pelorin/formats/PcmFileReader.h"

#include <memory>

namespace pelorin {

// An AIFF or AIFC file of uncompressed integer samples (1 to 32 bits, either byte order) or floats.
class AiffReader final : public PcmFileReader {
public:
    explicit AiffReader(std::unique_ptr<InputStream> source);
};

// Parses the header; the stream moves into the reader, or is destroyed with the failure.
Result<std::unique_ptr<AiffReader>> openAiffReader(std::unique_ptr<InputStream> stream);

// The 80-bit extended-precision sample rate of a COMM chunk.
double readExtended80(const std::uint8_t* bytes);
void writeExtended80(double value, std::uint8_t* bytes);

} // namespace pelorin
