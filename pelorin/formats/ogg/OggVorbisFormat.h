/*
 * Declares the Ogg Vorbis entry among the audio formats, which answers simple questions inline and
 * leaves detection, opening and option checks to the source file.
 */
#pragma once

#include "pelorin/formats/AudioFormat.h"

namespace pelorin {

class OggVorbisFormat final : public AudioFormat {
public:
    std::string name() const override { return "Ogg Vorbis"; }
    std::vector<std::string> extensions() const override { return {"ogg", "oga"}; }
    bool canUnderstand(const std::uint8_t* header, std::size_t count) const override;
    ReaderResult openReader(std::unique_ptr<InputStream> stream) const override;
    bool canWrite() const override { return true; }
    bool supportsFloat() const override { return true; }
    std::vector<std::string> qualityOptions() const override;
    // An index into qualityOptions, here "5 (~160 kbps)"; it must follow if entries are added or
    // reordered.
    std::int32_t defaultQualityIndex() const override { return 5; }
    WriterResult openWriter(std::unique_ptr<OutputStream> stream,
                            const AudioWriterOptions& options) const override;
    std::string refuseWriterOptions(const AudioWriterOptions& options) const override;
};

} // namespace pelorin
