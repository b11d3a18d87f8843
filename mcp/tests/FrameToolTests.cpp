// render_frame: sizes, picture formats, the caption and the content order; pictures judged by PIL and ffprobe.

#include "ToolFixture.h"

#include "mcp/FrameRendering.h"
#include "pelorin/core/Base64.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>

namespace lirvo::test {
namespace {

using pelorin::Var;
using FrameToolTest = ToolTest;

TEST(FrameSize, FollowsTheSequenceShapeWithinTheLimits)
{
    // Each row gives the sequence's size, the width asked for and the size expected.
    struct Case {
        int sequenceWidth, sequenceHeight, requested, width, height;
    };
    // The width is held to 64..3840 and the height follows the shape, rounded to the nearest: 1001
    // * 1080 / 1920 = 563.06 gives 563. No side falls below 2, so 8192x1 at 960 gives 2 where the
    // shape alone gives 0.12. If the height would pass 3840, it becomes 3840 and the width is
    // worked out again, even below 64: 1x1080 ends at 3.56, rounded to 4.
    const Case cases[] = {
        {1920, 1080, 960, 960, 540},   {1920, 1080, 10, 64, 36},     {1920, 1080, 5000, 3840, 2160},
        {1920, 1080, 1001, 1001, 563}, {1080, 1920, 960, 960, 1707}, {8192, 16, 960, 960, 2},
        {8192, 1, 960, 960, 2},        {1, 1080, 64, 4, 3840},  {0, 0, 960, 960, 2},
        // A tall sequence: the height is the longer side and keeps the limit, the shape stays.
        {16, 8192, 3840, 8, 3840},     {1080, 1920, 3840, 2160, 3840}, {2, 8192, 960, 2, 3840},
    };
    for (const Case& c : cases) {
        const mcp::FrameSize size = mcp::frameSize(c.sequenceWidth, c.sequenceHeight, c.requested);
        EXPECT_EQ(size.width, c.width) << c.sequenceWidth << "x" << c.sequenceHeight << " at " << c.requested;
        EXPECT_EQ(size.height, c.height) << c.sequenceWidth << "x" << c.sequenceHeight << " at " << c.requested;
    }
}

// Data that is not valid base64 gives an empty vector, so the failure shows in the caller's checks
// on the bytes.
std::vector<std::uint8_t> imageBytes(const Var& item)
{
    return pelorin::base64Decode(item.get("data").toString()).value_or(std::vector<std::uint8_t>{});
}

TEST_F(FrameToolTest, ReturnsThePictureThenTheCaptionInTheAskedFormat)
{
    addClip(0, 0, 90);
    // The quotes in the name must survive the JSON reply and stand unescaped in the caption.
    editor->sequence.name = "Main \"cut\"";
    // A call without "frame" renders the playhead's frame, which is why the captions below say 12.
    editor->setPlayhead(12);
    struct Case {
        std::string arguments;
        std::string mime;
        std::string format; // of the bytes
        int width, height;
        // Empty means the caption is not compared for this case.
        std::string caption;
    };
    // Values are read leniently: "PNG" in capitals, a width given as a string and even "1e10" are
    // taken, the last one limited to 3840. The timecode 00:00:01:00 is frame 30 at the sequence's
    // 30 frames per second.
    const Case cases[] = {
        {"{}", "image/jpeg", "JPEG", 960, 540, "Frame 12 (00:00:00:12) of \"Main \"cut\"\", 960x540"},
        {R"({"format":"png","width":64})", "image/png", "PNG", 64, 36, ""},
        {R"({"format":"PNG","width":"64"})", "image/png", "PNG", 64, 36, ""},
        {R"({"format":"jpeg","frame":"00:00:01:00"})", "image/jpeg", "JPEG", 960, 540,
         "Frame 30 (00:00:01:00) of \"Main \"cut\"\", 960x540"},
        {R"({"width":3840,"frame":2000})", "image/jpeg", "JPEG", 3840, 2160, ""},
        // Widths out of range are limited, not refused, and the caption says the size rendered.
        {R"({"format":"png","width":10})", "image/png", "PNG", 64, 36, "Frame 12 (00:00:00:12) of \"Main \"cut\"\", 64x36"},
        {R"({"format":"png","width":"1e10"})", "image/png", "PNG", 3840, 2160, ""},
    };
    for (const Case& c : cases) {
        const Var result = callTool("render_frame", c.arguments);
        ASSERT_FALSE(result.get("isError").toBool()) << c.arguments << ": " << textOf(result);
        const Var content = result.get("content");
        // Asserted, since the checks below index both entries.
        ASSERT_EQ(content.size(), 2u);
        EXPECT_EQ(content.at(0).get("type").toString(), "image");
        EXPECT_EQ(content.at(0).get("mimeType").toString(), c.mime) << c.arguments;
        EXPECT_EQ(content.at(1).get("type").toString(), "text");
        if (!c.caption.empty()) {
            EXPECT_EQ(content.at(1).get("text").toString(), c.caption);
        }
        const std::vector<std::uint8_t> bytes = imageBytes(content.at(0));
        // The format is found from the bytes themselves, so a picture that disagrees with its
        // declared MIME type is noticed.
        const pelorin::ImageFileFormat* format = pelorin::ImageFileFormat::findForHeader(bytes);
        ASSERT_NE(format, nullptr) << c.arguments;
        EXPECT_EQ(format->getFormatName(), c.format) << c.arguments;
        const pelorin::Image picture = pelorin::ImageFileFormat::loadFromMemory(bytes, nullptr);
        EXPECT_EQ(picture.getWidth(), c.width) << c.arguments;
        EXPECT_EQ(picture.getHeight(), c.height) << c.arguments;
    }
}

TEST_F(FrameToolTest, RefusesFormatsItCannotWriteAndFramesItCannotRead)
{
    EXPECT_EQ(fails("render_frame", R"({"format":"bmp"})"), R"(format: expected one of "png", "jpeg", got "bmp")");
    // "jpg" is no alias for "jpeg" here.
    EXPECT_EQ(fails("render_frame", R"({"format":"jpg"})"), R"(format: expected one of "png", "jpeg", got "jpg")");
    // A fraction is refused, while a whole number out of range is limited as in the test above.
    EXPECT_EQ(fails("render_frame", R"({"width":100.5})"), "width: expected an integer (limited to 64 to 3840), got 100.5");
    EXPECT_EQ(fails("render_frame", R"({"frame":"abc"})"), frameRefusal("frame", R"("abc")"));
    // A refused call leaves no undo step behind and does not mark the project as changed.
    EXPECT_TRUE(editor->undoStack.empty());
    EXPECT_FALSE(editor->modified);
}

TEST_F(FrameToolTest, PilAndFfprobeReadThePicturesAtTheirSizes)
{
    // Skips the whole test, the PIL half included.
    if (!lirvo::testing::programAvailable("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    // A tall sequence at the default width of 960 gives 960 * 1920 / 1080 = 1706.67, so both
    // programs must report an odd height of 1707.
    editor->sequence.width = 1080;
    editor->sequence.height = 1920;
    addClip(0, 0, 30);
    for (const std::string format : {"png", "jpeg"}) {
        const Var result = callTool("render_frame", R"({"format":")" + format + "\"}");
        const std::vector<std::uint8_t> bytes = imageBytes(result.get("content").at(0));
        const std::string path = folder.file("frame." + format).getPath();
        // The stream is a temporary, closed at the end of this statement. The file is therefore
        // complete before another process opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        // With -c, sys.argv[0] is "-c" itself and the path arrives as sys.argv[1].
        const auto pil = lirvo::testing::runProcess(
            {lirvo::testing::python3(), "-c",
             "import sys; from PIL import Image; i=Image.open(sys.argv[1]); print(i.format, i.size[0], i.size[1])", path});
        EXPECT_EQ(pil.out, (format == "png" ? "PNG" : "JPEG") + std::string(" 960 1707\n")) << pil.err;
        // csv=p=0 drops the section name, which leaves just "960,1707" on the line.
        const auto probe = lirvo::testing::runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                       "stream=width,height", "-of", "csv=p=0", path});
        EXPECT_EQ(probe.out, "960,1707\n") << probe.err;
    }
}

} // namespace
} // namespace lirvo::test
