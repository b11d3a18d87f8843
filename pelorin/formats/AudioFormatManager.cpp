/*
 * Chooses the format that reads or writes a file. Reading tests the first bytes against each
 * format in registration order, then falls back to the extension, and for paths finally to formats
 * that open only by path. Writing goes by extension alone and makes its checks before the output
 * file is opened.
 */
#include "pelorin/formats/AudioFormatManager.h"

#include "pelorin/core/File.h"
#include "pelorin/core/FileInputStream.h"
#include "pelorin/core/FileOutputStream.h"
#include "pelorin/formats/aiff/AiffFormat.h"
#include "pelorin/formats/flac/FlacFormat.h"
#include "pelorin/formats/ffmpeg/MediaFoundationFormat.h"
#include "pelorin/formats/mp3/Id3Tags.h"
#include "pelorin/formats/mp3/Mp3Format.h"
#include "pelorin/formats/ogg/OggVorbisFormat.h"
#include "pelorin/formats/wav/WavFormat.h"

#include <array>

namespace pelorin {

namespace {

constexpr std::size_t headerBytes = 4096;

} // namespace

void AudioFormatManager::addDefaultFormats()
{
    addFormat(std::make_unique<WavFormat>());
    addFormat(std::make_unique<AiffFormat>());
    addFormat(std::make_unique<FlacFormat>());
    addFormat(std::make_unique<OggVorbisFormat>());
    addFormat(std::make_unique<Mp3Format>());
    if (MediaFoundationFormat::available())
        addFormat(std::make_unique<MediaFoundationFormat>());
}

void AudioFormatManager::addFormat(std::unique_ptr<AudioFormat> format)
{
    // Null is dropped here, which lets the loops over `formats_` use each entry unchecked.
    if (format)
        formats_.push_back(std::move(format));
}

std::string AudioFormatManager::extensionOf(std::string_view path)
{
    const std::string_view name = File::nameOfPath(path);
    if (name == "." || name == "..")
        return {};
    const auto dot = name.rfind('.');
    // A dot in first place marks a hidden file, so ".wav" has no extension, while "a.tar.gz" gives
    // ".gz".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return std::string(name.substr(dot));
}

const AudioFormat* AudioFormatManager::findFormatForExtension(std::string_view text) const
{
    const std::string_view name = File::nameOfPath(text);
    std::string_view extension;
    if (!name.empty()) {
        const auto dot = name.rfind('.');
        // Text without a dot is taken as the extension itself, so "wav", ".wav" and "take.wav" all
        // look up "wav".
        extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
    }
    for (const auto& format : formats_)
        if (format->matchesExtension(extension))
            return format.get();
    return nullptr;
}

ReaderResult AudioFormatManager::openReader(const std::string& path) const
{
    auto stream = std::make_unique<FileInputStream>(path);
    if (!stream->openedOk())
        return ReaderResult::failure("cannot open " + path);
    const std::string hint = extensionOf(path);
    auto result = openReader(std::move(stream), hint);
    if (result)
        return result;
    // The first attempt consumed its stream, so these formats start again from the path. A failure
    // here is passed over, and if none succeeds the caller gets the first attempt's error.
    for (const auto& format : formats_)
        if (format->readsByPathOnly() && format->matchesExtension(hint))
            if (auto byPath = format->openReaderForPath(path))
                return byPath;
    return result;
}

ReaderResult AudioFormatManager::openReader(std::unique_ptr<InputStream> stream,
                                            std::string_view extensionHint) const
{
    if (!stream)
        return ReaderResult::failure("no stream");
    // Detection works relative to where the stream stands on entry, which need not be 0.
    const std::int64_t start = stream->getPosition();
    std::array<std::uint8_t, headerBytes> header{};
    // A negative read result counts as no bytes, since the cast to an unsigned size would make it
    // huge.
    auto n = static_cast<std::size_t>(std::max<std::int64_t>(stream->read(header.data(), headerBytes), 0));
    // A large ID3v2 tag would fill the header: look at what follows it.
    if (n >= 10 && header[0] == 'I' && header[1] == 'D' && header[2] == '3') {
        // Only a tag of at least 4096 bytes needs the second read; a shorter one leaves some of
        // what follows it in the header. With a tag of 5000 bytes the header is read again from
        // start + 5000. If that seek fails, the first header is kept.
        const std::int64_t tag = id3v2TagSize(header.data());
        if (tag > std::int64_t(headerBytes) - 1 && stream->setPosition(start + tag))
            n = static_cast<std::size_t>(std::max<std::int64_t>(stream->read(header.data(), headerBytes), 0));
    }
    // The reader gets the stream from its original start, tag included, not from where detection
    // stopped.
    stream->setPosition(start);
    // The first format to recognise the bytes settles the result. Its openReader takes the stream,
    // so a failure there is returned and no other format is tried.
    for (const auto& format : formats_)
        if (format->canUnderstand(header.data(), n))
            return format->openReader(std::move(stream));
    if (!extensionHint.empty())
        if (const AudioFormat* format = findFormatForExtension(extensionHint))
            return format->openReader(std::move(stream));
    return ReaderResult::failure("unrecognised audio format");
}

WriterResult AudioFormatManager::openWriter(const std::string& path, const AudioWriterOptions& options) const
{
    // Going through extensionOf first means a file named just "wav" has no extension here,
    // although findFormatForExtension alone would accept that text.
    const AudioFormat* format = findFormatForExtension(extensionOf(path));
    if (format == nullptr)
        return WriterResult::failure("no format for " + path);
    if (!format->canWrite())
        return WriterResult::failure(format->name() + " cannot be written");
    if (auto refusal = format->refuseWriterOptions(options); !refusal.empty())
        return WriterResult::failure(std::move(refusal));
    auto stream = std::make_unique<FileOutputStream>(path);
    if (!stream->openedOk())
        return WriterResult::failure("cannot create " + path);
    return format->openWriter(std::move(stream), options);
}

} // namespace pelorin
