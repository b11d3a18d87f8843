#pragma once

#include "pelorin/formats/AudioFormat.h"

#include <memory>

namespace pelorin {

// What the uncompressed formats (WAV, AIFF) answer alike: they write integers of 8 to 32 bits and floats,
// and a writer that failed to start is reported as "<name>: cannot write header".
class PcmFileFormat : public AudioFormat {
public:
    bool canWrite() const override { return true; }
    std::vector<std::int32_t> bitDepths() const override { return {8, 16, 24, 32}; }
    bool supportsFloat() const override { return true; }

protected:
    template <typename Writer>
    WriterResult makeWriter(std::unique_ptr<OutputStream> stream, const AudioWriterOptions& options) const
    {
        auto writer = std::make_unique<Writer>(std::move(stream), options);
        if (writer->failed)
            return WriterResult::failure(name() + ": cannot write header");
        return WriterResult::success(std::move(writer));
    }
};

} // namespace pelorin
