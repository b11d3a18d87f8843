#pragma once

#include "pelorin/formats/AudioFormat.h"

namespace pelorin {

// MPEG audio files (MP3, MP2, MP1), read only.
class Mp3Format final : public AudioFormat {
public:
    std::string name() const override { return "MP3"; }
    std::vector<std::string> extensions() const override { return {"mp3", "mp2", "mp1", "mpga"}; }
    bool canUnderstand(const std::uint8_t* header, std::size_t count) const override;
    ReaderResult openReader(std::unique_ptr<InputStream> stream) const override;
};

} // namespace pelorin
