/*
 * Ties the FFmpeg-based reader to the common format interface, using the shared container test to
 * pick files and reporting whether the libraries could be loaded.
 */
#include "pelorin/formats/ffmpeg/MediaFoundationFormat.h"

#include "pelorin/core/Logger.h"
#include "pelorin/formats/StubFormats.h"
#include "pelorin/formats/ffmpeg/MediaFoundationReader.h"
#include "pelorin/platform/ffmpeg/FfmpegLoading.h"

#include <mutex>

namespace pelorin {

bool MediaFoundationFormat::canUnderstand(const std::uint8_t* header, std::size_t count) const
{
    // False turns Core Audio files away even when their signature matches.
    return looksLikeAudioContainer(header, count, false);
}

ReaderResult MediaFoundationFormat::openReader(std::unique_ptr<InputStream> stream) const
{
    return MediaFoundationReader::open(std::move(stream));
}

bool MediaFoundationFormat::available()
{
    const bool loaded = ffmpeg::isAvailable();
    if (!loaded) {
        // The flag is shared by all calls, so the message appears once even when several threads
        // ask together.
        static std::once_flag logged;
        std::call_once(logged, [] {
            Logger::writeToLog("FFmpeg: not available (" + ffmpeg::loadFailure() +
                               "): MPEG-4 and ADTS audio cannot be read");
        });
    }
    return loaded;
}

} // namespace pelorin
