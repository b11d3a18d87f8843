#include "pelorin/video/VideoReader.h"

#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

TEST(SnapFrameRate, PutsNearlyWholeAndNtscRatesBack)
{
    const struct {
        double reported;
        double expected;
    } cases[] = {
        {0.0, 0.0},        {-25.0, 0.0},          {25.0, 25.0},           {24.999, 25.0},
        {29.97, 30000.0 / 1001.0}, {23.976, 24000.0 / 1001.0}, {59.94, 60000.0 / 1001.0},
        {29.9, 29.9},      {12.5, 12.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(snapFrameRate(c.reported), c.expected) << c.reported;
}

TEST(ImageSequence, ListsTheNumberedSiblingsInFrameOrder)
{
    lirvo::testing::ScratchFolder folder;
    for (const char* name : {"shot_10.png", "shot_9.png", "shot_0011.PNG", "shot_x.png", "take_3.png", "shot_12.jpg"})
        folder.write(name, "x");
    const auto files = listSequenceFiles(folder.file("shot_9.png").getPath());
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], folder.file("shot_9.png").getPath());
    EXPECT_EQ(files[1], folder.file("shot_10.png").getPath());
    EXPECT_EQ(files[2], folder.file("shot_0011.PNG").getPath());
    EXPECT_TRUE(listSequenceFiles(folder.file("shot_x.png").getPath()).empty());

    std::string error;
    EXPECT_FALSE(ImageSequenceReader::open(files[0], 0.0, error));
    EXPECT_EQ(error, "Invalid frame rate");
    EXPECT_FALSE(ImageSequenceReader::open(folder.file("shot_x.png").getPath(), 24.0, error));
    EXPECT_EQ(error, "Not a numbered image");
    EXPECT_FALSE(ImageSequenceReader::open(files[0], 24.0, error));
    EXPECT_EQ(error, "unknown image format") << "the first picture is read for the size";
    EXPECT_FALSE(VideoReader::openFile("", error));
    EXPECT_EQ(error, "No file");
}

} // namespace
} // namespace pelorin
