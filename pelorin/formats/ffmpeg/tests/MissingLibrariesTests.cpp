// A process whose FFmpeg libraries cannot be loaded: the container format is left out of the manager,
// which is said once, and the reader opened directly refuses at its first step.

#include "pelorin/core/Logger.h"
#include "pelorin/formats/AudioFormatManager.h"
#include "pelorin/formats/ffmpeg/MediaFoundationReader.h"
#include "pelorin/platform/ffmpeg/FfmpegLoading.h"

#include "pelorin/formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace pelorin;

namespace {

class Capture final : public Logger {
public:
    // The view is copied into a string, so the lines remain valid after the caller's text is gone.
    void logMessage(std::string_view message) override { lines.emplace_back(message); }
    std::vector<std::string> lines;
};

TEST(ContainerAudioWithoutLibraries, IsNotRegisteredAndSaysSoOnce)
{
    // Comes before the first manager is set up, so that no attempt to load the real libraries can
    // come first.
    ffmpeg::useLibrariesForTesting("", {"libavutil-missing.so.0"});
    Capture capture;
    // The logger is handed over by address, so it is reset to null before the test ends and the
    // local object goes.
    Logger::setCurrentLogger(&capture);
    AudioFormatManager first;
    first.addDefaultFormats();
    AudioFormatManager second;
    second.addDefaultFormats();
    Logger::setCurrentLogger(nullptr);

    EXPECT_EQ(first.findFormatForExtension("m4a"), nullptr);
    EXPECT_EQ(second.findFormatForExtension("aac"), nullptr);
    EXPECT_EQ(first.findFormatForExtension("mp3")->name(), "MP3") << "the other formats are there";
    // The count runs over the messages from both managers, so a notice for each would give 2. Only
    // the beginning is compared, which leaves the loader's own reason open.
    const auto said = std::count_if(capture.lines.begin(), capture.lines.end(), [](const std::string& line) {
        return line.rfind("FFmpeg: not available (libavutil-missing.so.0", 0) == 0;
    });
    EXPECT_EQ(said, 1) << (capture.lines.empty() ? std::string() : capture.lines.front());

    // The bytes begin like an M4A file, yet the error is about loading: the libraries are needed
    // before the content matters.
    const std::vector<std::uint8_t> m4a = {0, 0, 0, 0x14, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 0, 0};
    auto result = MediaFoundationReader::open(testfiles::inputOf(m4a));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "FFmpeg: loading the libraries failed 0xffffffda"); // AVERROR(ENOSYS)
}

} // namespace
