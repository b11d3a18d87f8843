/*
 * Declares the AIFF format, which can both read and write: header test, reader, writer and option
 * check are overridden together and should accept matching files and options.
 */
#pragma once

#include "pelorin/formats/PcmFileFormat.h"

namespace pelorin {

class AiffFormat final : public PcmFileFormat {
public:
    std::string name() const override { return "AIFF"; }
    std::vector<std::string> extensions() const override { return {"aif", "aiff", "aifc"}; }
    bool canUnderstand(const std::uint8_t* header, std::size_t count) const override;
    ReaderResult openReader(std::unique_ptr<InputStream> stream) const override;
    WriterResult openWriter(std::unique_ptr<OutputStream> stream,
                            const AudioWriterOptions& options) const override;
    // The same test guards the writer's constructor, so the two answers agree.
    std::string refuseWriterOptions(const AudioWriterOptions& options) const override;
};

} // namespace pelorin
