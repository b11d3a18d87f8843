/*
 * Checks the parts of VideoReader that need no real media file: rate snapping, size fitting and
 * the answer to an empty path. It also checks the memory layout that packInBytes gives a YuvFrame.
 * The size tests go through a stub reader that carries dimensions alone.
 */
#include "pelorin/video/VideoReader.h"
#include "pelorin/platform/ffmpeg/MovieEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelorin {
namespace {

// Writes the width and height inherited from VideoReader and returns empty images, so fitSize can
// be tried on sizes no file has to supply.
class SizedReader final : public VideoReader {
public:
    SizedReader(int w, int h)
    {
        width = w;
        height = h;
    }
    Image frameAt(double, std::int32_t, std::int32_t) override { return {}; }
    Image frameAtExact(double, std::int32_t, std::int32_t) override { return {}; }
};

TEST(VideoReader, SnapsRatesToWholeAndNtscRates)
{
    // 29.97 differs from 30000/1001 by about 0.00003, enough for EXPECT_DOUBLE_EQ to reject a rate
    // passed through unchanged. Negative and NaN rates must both give 0.
    const struct {
        double rate, expected;
    } cases[] = {
        {29.97, 30000.0 / 1001.0}, {23.976, 24000.0 / 1001.0}, {59.94, 60000.0 / 1001.0}, {25.001, 25.0},
        {12.5, 12.5},              {0.0, 0.0},                 {-24.0, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},        {30.0, 30.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(snapFrameRate(c.rate), c.expected) << c.rate;
}

TEST(VideoReader, FitsIntoTheMaximaWithoutEnlarging)
{
    const SizedReader hd(1920, 1080);
    EXPECT_EQ(hd.fitSize(960, 540), (VideoReader::Size{960, 540}));
    EXPECT_EQ(hd.fitSize(4000, 4000), (VideoReader::Size{1920, 1080}));
    // The width binds here: 1080 * 100 / 1920 is 56.25, which comes out as 56.
    EXPECT_EQ(hd.fitSize(100, 1000), (VideoReader::Size{100, 56}));
    EXPECT_EQ(hd.fitSize(0, 0), (VideoReader::Size{1, 1}));
    EXPECT_EQ(SizedReader(0, 0).fitSize(640, 480), (VideoReader::Size{1, 1}));
    EXPECT_EQ(SizedReader(4000, 1).fitSize(100, 100), (VideoReader::Size{100, 1}));
}

TEST(VideoReader, EmptyPathIsNoFile)
{
    // Starts non-empty so that the test proves the old text is replaced.
    std::string error = "earlier";
    EXPECT_EQ(VideoReader::openFile("", error), nullptr);
    EXPECT_EQ(error, "No file");
}

// Planes rearranged into the frame's own bytes are laid out as the codec libraries that read them ask: rows
// rounded up to whole vectors, the planes apart, and the lent padding past the last row of the last.
TEST(VideoReader, PackedPlanesCarryAlignedRowsAndTheLentPadding)
{
    for (const auto& [width, height] : {std::pair{1, 1}, {6, 4}, {33, 25}, {64, 48}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        YuvFrame frame;
        frame.width = width;
        frame.height = height;
        frame.packInBytes();
        const int widths[3] = {width, frame.chromaWidth(), frame.chromaWidth()};
        const int rows[3] = {height, frame.chromaHeight(), frame.chromaHeight()};
        const std::uint8_t* end = frame.bytes.data();
        for (int plane = 0; plane < 3; ++plane) {
            EXPECT_GE(frame.strides[plane], widths[plane]);
            EXPECT_EQ(frame.strides[plane] % 32, 0);
            EXPECT_GE(frame.planes[plane], end) << plane;
            // The last row counts only its used width, not its full stride.
            end = frame.planes[plane] + frame.strides[plane] * (rows[plane] - 1) + widths[plane];
        }
        EXPECT_GE(frame.bytes.data() + frame.bytes.size(), end + ffmpeg::kLentPadding);
    }
}

} // namespace
} // namespace pelorin
