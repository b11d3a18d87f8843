#pragma once

#include "pelorin/formats/AudioFormat.h"

namespace pelorin {

// The system audio toolkit of another platform: its answers exist so every format class has the same
// family of operations, but it is not registered here.
class CoreAudioFormat final : public AudioFormat {
public:
    std::string name() const override { return "CoreAudio"; }
    std::vector<std::string> extensions() const override { return {"m4a", "m4b", "m4r", "mp4", "aac", "adts", "caf"}; }
    bool canUnderstand(const std::uint8_t* header, std::size_t count) const override;
    ReaderResult openReader(std::unique_ptr<InputStream> stream) const override;
};

// The movie toolkit of another platform, which reads files by path only; not registered here.
class MovieAudioFormat final : public AudioFormat {
public:
    std::string name() const override { return "Movie"; }
    std::vector<std::string> extensions() const override { return {"mov", "qt", "mp4", "m4v"}; }
    bool canUnderstand(const std::uint8_t*, std::size_t) const override { return false; }
    ReaderResult openReader(std::unique_ptr<InputStream> stream) const override;
    bool readsByPathOnly() const override { return true; }
    ReaderResult openReaderForPath(const std::string& path) const override;
};

// The container test: an MPEG-4 family file, a Core Audio file (only when `acceptCaf`), or ADTS frames.
bool looksLikeAudioContainer(const std::uint8_t* header, std::size_t count, bool acceptCaf);

} // namespace pelorin
