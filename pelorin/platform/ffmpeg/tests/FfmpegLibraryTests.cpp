/*
 * Checks the run-time loading of the FFmpeg libraries, then a decoder built on them. The loader
 * tests start from the process-wide table, go on to loadFrom with changed names or folders, where
 * a refusal has to name the library at fault, and end with the test program's own dependency list.
 * The decoder test has the ffmpeg tool make a short movie and takes it through open, seek and
 * readFrame.
 */
#include "pelorin/platform/ffmpeg/FfmpegLibrary.h"
#include "pelorin/platform/ffmpeg/VideoDecoder.h"

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

namespace pelorin::ffmpeg {
namespace {

TEST(FfmpegLibrary, LoadsTheInstalledLibrariesByName)
{
    const Api* table = api();
    ASSERT_NE(table, nullptr) << loadFailure();
    EXPECT_EQ(loadFailure(), "");
    EXPECT_EQ(api(), table); // once per process
    // The structs compiled in from the headers fit the library only within one major version.
    EXPECT_EQ(AV_VERSION_MAJOR(table->avcodec_version()), unsigned(LIBAVCODEC_VERSION_MAJOR));
    EXPECT_NE(table->avcodec_find_decoder(AV_CODEC_ID_H264), nullptr);
    EXPECT_EQ(errorText(AVERROR_EOF), "End of file");
}

TEST(FfmpegLibrary, RefusalsNameTheLibrary)
{
    lirvo::testing::ScratchFolder folder;
    auto names = libraryNames();
    ASSERT_EQ(names.size(), 5u);

    // Only this one name is wrong, so the failure has to single it out of the five.
    names[2] = "libswscale.so.0-none";
    LoadResult missing = loadFrom("", names);
    EXPECT_FALSE(missing.loaded);
    EXPECT_NE(missing.failure.find("libswscale.so.0-none not found"), std::string::npos) << missing.failure;

    // A file beside the program is taken by its full path, with no fallback when it is not a library.
    std::ofstream(folder.path() / libraryNames()[0]) << "not a library";
    LoadResult broken = loadFrom(folder.path().string(), libraryNames());
    EXPECT_FALSE(broken.loaded);
    EXPECT_NE(broken.failure.find(libraryNames()[0]), std::string::npos) << broken.failure;

    // A library of another major version is refused by its version, before anything else is bound.
    const std::filesystem::path other(OTHER_MAJOR_AVUTIL);
    names = libraryNames();
    names[0] = other.filename().string();
    const LoadResult older = loadFrom(other.parent_path().string(), names);
    EXPECT_FALSE(older.loaded);
    // A version packs as major << 16 | minor << 8 | micro, so 3688036 shifted right by 16 gives
    // 56.
    EXPECT_EQ(older.failure, names[0] + " has version 56, expected " + std::to_string(LIBAVUTIL_VERSION_MAJOR));
}

TEST(FfmpegLibrary, ProgramDoesNotLinkTheLibraries)
{
    if (!lirvo::testing::programAvailable("readelf"))
        GTEST_SKIP() << "no readelf";
    // Resolved here because /proc/self inside readelf would be readelf's own process.
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto result = lirvo::testing::runProcess({"readelf", "-d", self});
    ASSERT_EQ(result.exitCode, 0);
    // Without this, empty output would pass the absence checks below.
    EXPECT_NE(result.out.find("NEEDED"), std::string::npos);
    for (const char* lib : {"libavutil", "libavcodec", "libavformat", "libswscale", "libswresample"})
        EXPECT_EQ(result.out.find(lib), std::string::npos) << lib;
}

TEST(VideoDecoder, SeekTargetsFromTheFileAreBoundedBeforeBecomingTicks)
{
    if (!lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    lirvo::testing::ScratchFolder folder;
    const std::string movie = (folder.path() / "m.mp4").string();
    ASSERT_EQ(lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                          "testsrc=size=64x48:rate=10:duration=1", "-c:v", "libx264", movie})
                  .exitCode,
              0);
    std::string error;
    auto decoder = VideoDecoder::open(movie, 2, error);
    ASSERT_NE(decoder, nullptr) << error;
    // Under the undefined-behaviour checks an unbounded conversion to an integer would stop the test.
    for (double t : {1.0e300, -1.0e300, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()})
        decoder->seek(t, error);
    // The results of the wild seeks are not checked, but the decoder has to stay usable after
    // them.
    ASSERT_TRUE(decoder->seek(0.0, error)) << error;
    // Starts off target, so a readFrame that left it unset would fail the check below.
    double time = -1;
    EXPECT_EQ(decoder->readFrame(time, error), VideoDecoder::Read::frame);
    EXPECT_NEAR(time, 0.0, 1e-9);
}

} // namespace
} // namespace pelorin::ffmpeg
