#pragma once

#include "pelorin/core/Result.h"
#include "pelorin/formats/AudioFormatReader.h"
#include "pelorin/formats/AudioFormatWriter.h"
#include "pelorin/platform/core/InputStream.h"
#include "pelorin/platform/core/OutputStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

using ReaderResult = Result<std::unique_ptr<AudioFormatReader>>;
using WriterResult = Result<std::unique_ptr<AudioFormatWriter>>;

// One audio file format: how it is recognised and named, and the readers and writers it makes. Stateless.
class AudioFormat {
public:
    virtual ~AudioFormat() = default;

    virtual std::string name() const = 0;
    // Lower case, without the dot.
    virtual std::vector<std::string> extensions() const = 0;
    // Whether the bytes are the start of a file of this format.
    virtual bool canUnderstand(const std::uint8_t* header, std::size_t count) const = 0;
    // The stream is consumed: moved into the reader, or destroyed with a failure.
    virtual ReaderResult openReader(std::unique_ptr<InputStream> stream) const = 0;
    virtual bool readsByPathOnly() const { return false; }
    virtual ReaderResult openReaderForPath(const std::string& path) const;
    virtual bool canWrite() const { return false; }
    virtual std::vector<std::int32_t> bitDepths() const { return {}; }
    virtual bool supportsFloat() const { return false; }
    virtual std::vector<std::string> qualityOptions() const { return {}; }
    virtual std::int32_t defaultQualityIndex() const { return -1; }
    virtual WriterResult openWriter(std::unique_ptr<OutputStream> stream,
                                    const AudioWriterOptions& options) const;

    // Whether a writer would accept these options. The manager asks before it creates the file, so a
    // refused writer never truncates an existing one. Empty when accepted; else the failure text.
    virtual std::string refuseWriterOptions(const AudioWriterOptions& options) const;

    // A leading dot is dropped and A-Z folded before comparing with `extensions`.
    bool matchesExtension(std::string_view extension) const;
};

} // namespace pelorin
