/*
 * Recognises FLAC data from its leading bytes and wraps streams in readers and writers, reporting
 * a writer that cannot start as a failed result instead of handing it out.
 */
#include "pelorin/formats/flac/FlacFormat.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/flac/FlacReader.h"
#include "pelorin/formats/flac/FlacStreamHeader.h"
#include "pelorin/formats/flac/FlacWriter.h"
#include "pelorin/formats/mp3/Id3Tags.h"

namespace pelorin {

using formats::isId;

bool FlacFormat::canUnderstand(const std::uint8_t* header, std::size_t count) const
{
    if (count >= 4 && isId(header, "fLaC"))
        return true;
    if (count < 10 || !(header[0] == 'I' && header[1] == 'D' && header[2] == '3'))
        return false;
    // An ID3v2 tag may come first, so the marker is looked for just behind it. With end at 1000,
    // count must reach 1004; a shorter header gives false.
    const auto end = std::size_t(id3v2TagSize(header));
    return count >= end + 4 && isId(header + end, "fLaC");
}

ReaderResult FlacFormat::openReader(std::unique_ptr<InputStream> stream) const
{
    return openFlacReader(std::move(stream));
}

std::vector<std::string> FlacFormat::qualityOptions() const
{
    return {"0 (fastest)", "1", "2", "3", "4", "5 (default)", "6", "7", "8 (smallest)"};
}

WriterResult FlacFormat::openWriter(std::unique_ptr<OutputStream> stream, const AudioWriterOptions& options) const
{
    auto writer = std::make_unique<FlacWriter>(std::move(stream), options);
    // A constructor cannot return an error, so it is read from this flag; the caller has given up
    // the stream either way.
    if (writer->failed)
        return WriterResult::failure("FLAC: unsupported settings or cannot write header");
    return WriterResult::success(std::move(writer));
}

std::string FlacFormat::refuseWriterOptions(const AudioWriterOptions& options) const
{
    return FlacWriter::acceptsOptions(options) ? std::string() : "FLAC: unsupported settings or cannot write header";
}

} // namespace pelorin
