/*
 * Describes FLAC to code that works through AudioFormat: fixed facts are answered inline, while
 * detection and the opening of streams are defined out of line.
 */
#pragma once

#include "pelorin/formats/AudioFormat.h"

namespace pelorin {

class FlacFormat final : public AudioFormat {
public:
    std::string name() const override { return "FLAC"; }
    std::vector<std::string> extensions() const override { return {"flac", "fla"}; }
    bool canUnderstand(const std::uint8_t* header, std::size_t count) const override;
    ReaderResult openReader(std::unique_ptr<InputStream> stream) const override;
    bool canWrite() const override { return true; }
    std::vector<std::int32_t> bitDepths() const override { return {8, 12, 16, 20, 24, 32}; }
    std::vector<std::string> qualityOptions() const override;
    // An index into qualityOptions(), where entry 5 is "5 (default)"; reordering that list means
    // changing this number too.
    std::int32_t defaultQualityIndex() const override { return 5; }
    WriterResult openWriter(std::unique_ptr<OutputStream> stream,
                            const AudioWriterOptions& options) const override;
    std::string refuseWriterOptions(const AudioWriterOptions& options) const override;
};

} // namespace pelorin
