/*
 * Presents Ogg Vorbis to the framework: recognises a file by its first bytes, lists the qualities,
 * and hands the streams over to the reader and writer that do the work.
 */
#include "pelorin/formats/ogg/OggVorbisFormat.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/ogg/OggVorbisReader.h"
#include "pelorin/formats/ogg/OggVorbisWriter.h"

#include <cstring>

namespace pelorin {

namespace {

constexpr const char* refusal = "Ogg Vorbis: unsupported settings (1-8 channels, 8-192 kHz) or cannot write header";

} // namespace

bool OggVorbisFormat::canUnderstand(const std::uint8_t* header, std::size_t count) const
{
    if (count <= 34 || !formats::isId(header, "OggS"))
        return false;
    const std::size_t segments = header[26];
    // The first packet starts after 27 header bytes and the lacing table. With one segment its
    // type byte is at 28 and "vorbis" at 29 to 34, so 35 bytes are needed.
    return count >= 34 + segments && header[27 + segments] == 1 && std::memcmp(header + 28 + segments, "vorbis", 6) == 0;
}

ReaderResult OggVorbisFormat::openReader(std::unique_ptr<InputStream> stream) const
{
    return openOggVorbisReader(std::move(stream));
}

std::vector<std::string> OggVorbisFormat::qualityOptions() const
{
    return {"0 (~55 kbps)",  "1 (~75 kbps)",  "2 (~95 kbps)",  "3 (~115 kbps)", "4 (~135 kbps)", "5 (~160 kbps)",
            "6 (~185 kbps)", "7 (~210 kbps)", "8 (~240 kbps)", "9 (~280 kbps)", "10 (~320 kbps)"};
}

WriterResult OggVorbisFormat::openWriter(std::unique_ptr<OutputStream> stream, const AudioWriterOptions& options) const
{
    auto writer = std::make_unique<OggVorbisWriter>(std::move(stream), options);
    // The constructor reports failure through this flag, and the stream is given up in either
    // case.
    if (writer->failed)
        return WriterResult::failure(refusal);
    return WriterResult::success(std::move(writer));
}

std::string OggVorbisFormat::refuseWriterOptions(const AudioWriterOptions& options) const
{
    // An empty string means the options are accepted.
    return OggVorbisWriter::acceptsOptions(options) ? std::string() : refusal;
}

} // namespace pelorin
