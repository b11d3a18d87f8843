#pragma once

#include "pelorin/formats/PcmFileWriter.h"

#include <memory>

namespace pelorin {

// Writes RIFF WAVE with a reserve chunk after the file header; a file that outgrows the 32-bit sizes
// becomes RF64 when it is finished, without moving any data.
class WavWriter final : public PcmFileWriter {
public:
    // Writes the header at once; sets `failed` when the options are refused or the header cannot be written.
    WavWriter(std::unique_ptr<OutputStream> target, const AudioWriterOptions& options);
    ~WavWriter() override;

    // Why a WAV file cannot hold these options, or empty: besides no channels or no rate, the channel
    // count and the frame size must fit their 16-bit fields and the rate its 32-bit field.
    static std::string refusal(const AudioWriterOptions& options);

    static constexpr std::int64_t ds64Offset = 12;

protected:
    bool finalize() override;
};

} // namespace pelorin
