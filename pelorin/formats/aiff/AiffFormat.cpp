/*
 * Connects the AIFF reader and writer to the common format interface: a header test picks the
 * files, and the other calls hand their stream or options on.
 */
#include "pelorin/formats/aiff/AiffFormat.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/aiff/AiffReader.h"
#include "pelorin/formats/aiff/AiffWriter.h"

namespace pelorin {

using formats::isId;

bool AiffFormat::canUnderstand(const std::uint8_t* header, std::size_t count) const
{
    // Bytes 4 to 7 hold the FORM size, which is not checked. The count test comes first because
    // the form type ends at byte 12.
    return count >= 12 && isId(header, "FORM") && (isId(header + 8, "AIFF") || isId(header + 8, "AIFC"));
}

ReaderResult AiffFormat::openReader(std::unique_ptr<InputStream> stream) const
{
    return openAiffReader(std::move(stream));
}

WriterResult AiffFormat::openWriter(std::unique_ptr<OutputStream> stream, const AudioWriterOptions& options) const
{
    return makeWriter<AiffWriter>(std::move(stream), options);
}

std::string AiffFormat::refuseWriterOptions(const AudioWriterOptions& options) const
{
    return AiffWriter::refusal(options);
}

} // namespace pelorin
