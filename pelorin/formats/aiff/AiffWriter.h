#pragma once

#include "pelorin/formats/PcmFileWriter.h"

#include <memory>
#include <string>

namespace pelorin {

// Writes plain AIFF for integer samples and AIFC ("fl32", "fl64") for floats. AIFF has no 64-bit form: a
// file past 4 GiB cannot be finished.
class AiffWriter final : public PcmFileWriter {
public:
    AiffWriter(std::unique_ptr<OutputStream> target, const AudioWriterOptions& options);
    ~AiffWriter() override;

    // Why an AIFF file cannot hold these options, or empty: besides no channels or no rate, the channel
    // count must fit its 16-bit field and the rate must be finite.
    static std::string refusal(const AudioWriterOptions& options);

protected:
    bool finalize() override;

private:
    std::int64_t frameCountOffset_ = 0;
};

} // namespace pelorin
