#pragma once

#include "pelorin/formats/AudioFormat.h"

namespace pelorin {

// The sound of MPEG-4 family files and raw ADTS streams, read through the system's decoders.
class MediaFoundationFormat final : public AudioFormat {
public:
    std::string name() const override { return "FFmpeg"; }
    std::vector<std::string> extensions() const override { return {"m4a", "m4b", "mp4", "aac", "adts"}; }
    bool canUnderstand(const std::uint8_t* header, std::size_t count) const override;
    ReaderResult openReader(std::unique_ptr<InputStream> stream) const override;

    // Whether the system decoders are there; when they are not, that is logged the first time it is asked.
    static bool available();
};

} // namespace pelorin
