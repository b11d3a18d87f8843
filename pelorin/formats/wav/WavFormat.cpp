/*
 * Connects the WAV reader and writer to the common format interface by recognising the file header
 * and forwarding the rest.
 */
#include "pelorin/formats/wav/WavFormat.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/wav/WavReader.h"
#include "pelorin/formats/wav/WavWriter.h"

namespace pelorin {

using formats::isId;

bool WavFormat::canUnderstand(const std::uint8_t* header, std::size_t count) const
{
    // Twelve bytes cover both ids; the RIFF size between them is not looked at. The count is
    // tested first so that a shorter header is never read past its end.
    return count >= 12 && (isId(header, "RIFF") || isId(header, "RF64") || isId(header, "BW64"))
        && isId(header + 8, "WAVE");
}

ReaderResult WavFormat::openReader(std::unique_ptr<InputStream> stream) const
{
    return openWavReader(std::move(stream));
}

WriterResult WavFormat::openWriter(std::unique_ptr<OutputStream> stream, const AudioWriterOptions& options) const
{
    return makeWriter<WavWriter>(std::move(stream), options);
}

std::string WavFormat::refuseWriterOptions(const AudioWriterOptions& options) const
{
    return WavWriter::refusal(options);
}

} // namespace pelorin
