/*
 * Supplies the defaults for formats that cannot open by path or write, which fail with the
 * format's name, and the extension test shared by all formats.
 */
#include "pelorin/formats/AudioFormat.h"

namespace pelorin {

ReaderResult AudioFormat::openReaderForPath(const std::string&) const
{
    return ReaderResult::failure(name() + ": cannot open files by path");
}

// The unnamed stream parameter is owned here, so it is destroyed with the refusal.
WriterResult AudioFormat::openWriter(std::unique_ptr<OutputStream>, const AudioWriterOptions&) const
{
    return WriterResult::failure(name() + ": writing is not supported");
}

std::string AudioFormat::refuseWriterOptions(const AudioWriterOptions&) const { return {}; }

bool AudioFormat::matchesExtension(std::string_view extension) const
{
    // Only one dot goes: ".WAV" becomes "wav", while "..wav" keeps a dot.
    if (!extension.empty() && extension.front() == '.')
        extension.remove_prefix(1);
    std::string lowered(extension);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const auto& entry : extensions())
        if (entry == lowered)
            return true;
    return false;
}

} // namespace pelorin
