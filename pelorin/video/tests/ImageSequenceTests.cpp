/*
 * Checks how a numbered run of image files is served as a video: splitting a file stem into prefix
 * and number, finding the sibling frames, refusing bad input, and mapping a time to a frame fitted
 * to a requested size. Most tests use a fixture that registers a scripted loader, so that small
 * text files stand in for pictures and decodes can be counted. One test has ffmpeg write real
 * pictures and registers the real decoder instead. The loader is set through one global call, so
 * it must be registered before a reader is opened and cleared afterwards.
 */
#include "pelorin/video/ImageSequenceReader.h"

#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/video/tests/MovieFixtures.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

using lirvo::testing::ScratchFolder;

// Tests compare bare file names, so the expected lists do not depend on where the scratch folder
// lies.
std::string nameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Pictures "decoded" from their file's text: "W H RGB" gives a W x H picture of that colour; anything else
// fails with a loader message. Counts the loads so that the cache can be seen.
std::atomic<int> loads{0};
Image scriptedLoad(const std::string& path, std::string& error)
{
    // Counted before parsing, so a failed load counts too. The counter is atomic because the
    // threaded test has several readers calling this loader at once.
    ++loads;
    const std::string text = lirvo::testing::readText(File(path));
    int w = 0, h = 0;
    unsigned rgb = 0;
    if (std::sscanf(text.c_str(), "%d %d %x", &w, &h, &rgb) != 3) {
        error = "scripted: not a picture";
        return {};
    }
    Image image(Image::RGB, w, h);
    const BitmapData data = image.getBitmapDataForWriting();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = data.getPixelPointer(x, y);
            // The six hex digits are split from the top: "00ff00" gives the bytes 0, 255, 0.
            p[0] = std::uint8_t(rgb >> 16), p[1] = std::uint8_t(rgb >> 8), p[2] = std::uint8_t(rgb);
        }
    return image;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own scratch
// folder. Clearing the loader in TearDown keeps the scripted one from reaching tests that run
// later.
class ImageSequence : public ::testing::Test {
protected:
    void SetUp() override { setImageFileLoader(scriptedLoad); }
    void TearDown() override { setImageFileLoader({}); }
    ScratchFolder folder;
};

TEST(FrameNumbers, SplitsTrailingDigits)
{
    const struct {
        const char* stem;
        bool ok;
        const char* prefix;
        // Twelve digits are accepted and thirteen refused, which stays far inside the range of
        // int64. "clip.b0011" shows that only the digits at the very end count and that the prefix
        // may hold dots.
        std::int64_t number;
    } cases[] = {
        {"shot_0012", true, "shot_", 12}, {"0001", true, "", 1}, {"clip.b0011", true, "clip.b", 11},
        {"999999999999", true, "", 999999999999}, {"x1234567890123", false, "", 0}, {"shot", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        // Both outputs start with marker values because a refusal must leave them as they were,
        // not clear them.
        std::string prefix = "untouched";
        std::int64_t number = -5;
        EXPECT_EQ(splitFrameNumber(c.stem, prefix, number), c.ok) << c.stem;
        EXPECT_EQ(prefix, c.ok ? c.prefix : "untouched") << c.stem;
        EXPECT_EQ(number, c.ok ? c.number : -5) << c.stem;
    }
}

TEST_F(ImageSequence, ListsSiblingsWithPrefixAndExtension)
{
    // Only three of these belong with clip.0007.png. The extension matches in any case (.PNG), the
    // prefix does not (Clip.), "clip.b" is a different prefix, and .jpg is a different extension.
    for (const char* name : {"clip.0007.png", "clip.0008.png", "clip.0010.PNG", "clip.0009.jpg", "clip.b0011.png",
                             "Clip.0012.png", "0001.png", "0002.png", "x0003.png"})
        folder.write(name, "4 4 ff0000");
    // Both names fit the sequence, but a folder is not a frame, and neither is a symbolic link,
    // even one that points to a listed picture.
    std::filesystem::create_directories(folder.path() / "clip.0013.png");
    std::filesystem::create_symlink(folder.path() / "clip.0007.png", folder.path() / "clip.0014.png");

    std::vector<std::string> names;
    for (const auto& p : ImageSequenceReader::listFrames(folder.file("clip.0007.png").getPath()))
        names.push_back(nameOf(p));
    EXPECT_EQ(names, (std::vector<std::string>{"clip.0007.png", "clip.0008.png", "clip.0010.PNG"}));

    names.clear();
    // Digits alone form a sequence with an empty prefix, so x0003.png stays out.
    for (const auto& p : ImageSequenceReader::listFrames(folder.file("0002.png").getPath()))
        names.push_back(nameOf(p));
    EXPECT_EQ(names, (std::vector<std::string>{"0001.png", "0002.png"}));

    std::string error;
    // Opened from its second file, the sequence still covers all its frames: 3 frames / 25 per
    // second = 0.12 seconds.
    const auto reader = ImageSequenceReader::open(folder.file("clip.0008.png").getPath(), 25.0, error);
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_DOUBLE_EQ(reader->duration, 0.12);
    EXPECT_EQ(reader->codec, "imgseq");
    EXPECT_EQ(reader->width, 4);
    EXPECT_FALSE(reader->hasAudio);
    EXPECT_EQ(reader->statsText(), "");
    EXPECT_EQ(reader->textureAt(0.0), nullptr);
}

TEST_F(ImageSequence, PathWithoutFolderListsTheWorkingFolder)
{
    folder.write("f01.png", "2 2 000000");
    folder.write("f02.png", "2 2 000000");
    const auto previous = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is put back before the check. The
    // listing has to run in between, since a bare file name has no parent folder to search.
    std::filesystem::current_path(folder.path());
    const auto frames = ImageSequenceReader::listFrames("f02.png");
    std::filesystem::current_path(previous);
    EXPECT_EQ(frames.size(), 2u);
}

TEST_F(ImageSequence, OpeningRefusals)
{
    folder.write("a0001.png", "2 2 000000");
    folder.write("b0001.png", "garbage");
    folder.write("c0001.tif", "2 2 000000");
    folder.write("d.png", "2 2 000000");
    folder.write("e1234567890123.png", "2 2 000000");
    const struct {
        const char* file;
        double rate;
        const char* error;
    } cases[] = {
        {"a0001.png", 0.0, "Invalid frame rate"},
        {"a0001.png", -1.0, "Invalid frame rate"},
        {"a0001.png", std::numeric_limits<double>::quiet_NaN(), "Invalid frame rate"},
        {"missing0001.jpeg", 0.0, "Invalid frame rate"},
        {"c0001.tif", 24.0, "Not a numbered image"},
        {"d.png", 24.0, "Not a numbered image"},
        {"e1234567890123.png", 24.0, "Not a numbered image"},
        {"missing0001.png", 24.0, "Not a numbered image"},
        {"b0001.png", 24.0, "scripted: not a picture"},
    };
    for (const auto& c : cases) {
        // Filled beforehand to show that each refusal replaces an old message.
        std::string error = "earlier";
        EXPECT_EQ(ImageSequenceReader::open(folder.file(c.file).getPath(), c.rate, error), nullptr) << c.file;
        EXPECT_EQ(error, c.error) << c.file;
    }
    // Without a registered loader no picture can be read, and the reason is the generic one.
    setImageFileLoader({});
    std::string error;
    EXPECT_EQ(ImageSequenceReader::open(folder.file("a0001.png").getPath(), 24.0, error), nullptr);
    EXPECT_EQ(error, "Unreadable image");
}

TEST_F(ImageSequence, ServesFramesByTimeWithOneFrameCache)
{
    folder.write("s1.png", "8 4 ff0000");
    folder.write("s2.png", "8 4 00ff00");
    folder.write("s5.png", "16 16 0000ff"); // a gap, and another size than the first file
    folder.write("s6.png", "broken");
    std::string error;
    auto reader = ImageSequenceReader::open(folder.file("s1.png").getPath(), 24.0, error);
    ASSERT_NE(reader, nullptr) << error;
    // The broken s6.png counts as a frame, as opening does not decode every file. The gap between
    // 2 and 5 adds no time: four files last 4/24 seconds.
    ASSERT_EQ(reader->paths.size(), 4u);
    EXPECT_DOUBLE_EQ(reader->duration, 4.0 / 24.0);

    // Reset here because opening has already called the loader.
    loads = 0;
    // Red in frame 0, green in frame 1: the bias before flooring decides between them.
    EXPECT_EQ(reader->frameAt(1.0 / 24 - 0.00000002, 100, 100).getPixelAt(0, 0).getGreen(), 255);
    EXPECT_EQ(reader->frameAt(1.0 / 24 - 0.0000001, 100, 100).getPixelAt(0, 0).getRed(), 255);

    // The end is exclusive: a time equal to the duration has no frame. None of these requests may
    // load a file, which the count of 2 below confirms.
    for (double t : {-0.001, reader->duration, 10.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(reader->frameAt(t, 100, 100).isValid()) << t;

    const Image full = reader->frameAt(0.0, 100, 100);
    // The scripted loader makes RGB pictures, so ARGB here shows that the reader converts them.
    EXPECT_EQ(full.getFormat(), Image::ARGB);
    EXPECT_EQ(reader->frameAt(0.01, 8, 4), full); // the decoded file itself, not a copy
    // An 8 x 4 picture fitted into 4 x 4 keeps its shape and becomes 4 x 2. A 100 x 100 request
    // does not enlarge it. The scaled picture is kept too, so the same request returns the same
    // image.
    const Image half = reader->frameAt(0.0, 4, 4);
    EXPECT_EQ(half.getWidth(), 4);
    EXPECT_EQ(half.getHeight(), 2);
    EXPECT_EQ(reader->frameAt(0.0, 4, 4), half);
    EXPECT_EQ(loads, 2); // frames 1 and 0, each once


    // Frame 2 is s5.png at 16 x 16: fitted from the first file's size, not its own.
    const Image third = reader->frameAt(2.0 / 24, 100, 100);
    EXPECT_EQ(third.getWidth(), 8);
    EXPECT_EQ(third.getHeight(), 4);
    EXPECT_EQ(third.getPixelAt(3, 2).getBlue(), 255);

    // An unreadable file is remembered as empty for its index.
    loads = 0;
    EXPECT_FALSE(reader->frameAt(3.0 / 24, 100, 100).isValid());
    // 3.5 / 24 still falls in frame 3, so the second request must be answered without another
    // load.
    EXPECT_FALSE(reader->frameAt(3.5 / 24, 100, 100).isValid());
    EXPECT_EQ(loads, 1);
}

TEST(ImageSequenceFiles, PicturesFfmpegWroteServeTheirFramesInNumberOrder)
{
    if (!lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    // This test does not use the fixture, so it registers the real decoder itself.
    setImageFileLoader([](const std::string& path, std::string& error) {
        return ImageFileFormat::loadFile(File(path), &error);
    });
    const struct {
        const char* prefix;
        int digits; // 0: unpadded
        const char* extension;
        int start;
        std::vector<std::string> args;
    } cases[] = {
        {"shot_", 4, ".png", 7, {}},
        // Unpadded numbers from 998 on: in name order 1000 would come before 998.
        {"take", 0, ".jpg", 998, {"-q:v", "2"}},
    };
    for (const auto& c : cases) {
        // Gives "shot_%04d.png" for four digits and "take%d.jpg" for none.
        const std::string pattern =
            c.prefix + std::string(c.digits ? "%0" + std::to_string(c.digits) + "d" : "%d") + c.extension;
        SCOPED_TRACE(pattern);
        ScratchFolder folder;
        // 0.4 seconds at 25 frames per second makes ten pictures, numbered upward from the start
        // number.
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                      testing::source("160x120", "25", 0.4, "yuv420p"), "-start_number",
                                      std::to_string(c.start)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back((folder.path() / pattern).string());
        ASSERT_EQ(lirvo::testing::runProcess(argv).exitCode, 0);
        // Rebuilds the name ffmpeg gave a picture: start 7 and index 5 give 12, padded to "0012".
        // The max with 0 keeps the padding from going negative when the number is longer than the
        // digits asked for.
        const auto name = [&](int index) {
            std::string number = std::to_string(c.start + index);
            number.insert(0, std::size_t(std::max(0, c.digits - int(number.size()))), '0');
            return c.prefix + number + c.extension;
        };
        // A gap: the fourth picture is gone, and the frames after it move up.
        std::filesystem::remove(folder.path() / name(3));
        // Picture index by frame position: after the gap, frame 3 shows picture 4.
        const std::vector<int> shown{0, 1, 2, 4, 5, 6, 7, 8, 9};

        std::string error;
        auto reader = ImageSequenceReader::open((folder.path() / name(5)).string(), 25.0, error);
        ASSERT_NE(reader, nullptr) << error;
        ASSERT_EQ(reader->paths.size(), shown.size());
        EXPECT_EQ(nameOf(reader->paths.front()), name(0));
        EXPECT_EQ(nameOf(reader->paths.back()), name(9));
        EXPECT_DOUBLE_EQ(reader->duration, 9.0 / 25);
        EXPECT_EQ(reader->width, 160);
        EXPECT_EQ(reader->height, 120);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // The middle of each frame's time span, so that rounding at a boundary cannot pick a
            // neighbour.
            const double t = (double(i) + 0.5) / 25;
            EXPECT_EQ(testing::shownIndex(reader->frameAt(t, 160, 120)), shown[i]) << i;
            const Image small = reader->frameAt(t, 80, 80);
            EXPECT_EQ(small.getWidth(), 80);
            EXPECT_EQ(small.getHeight(), 60);
            EXPECT_EQ(testing::shownIndex(small), shown[i]) << i;
        }
        EXPECT_FALSE(reader->frameAt(reader->duration, 160, 120).isValid());

        // Eight readers on eight threads, each decoding the pictures itself.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                std::string threadError;
                // Threads open the sequence from one of its first three files, and each must get
                // the same nine frames.
                auto own = ImageSequenceReader::open((folder.path() / name(t % 3)).string(), 25.0, threadError);
                for (std::size_t i = 0; i < shown.size(); ++i) {
                    // Each thread starts at a different frame and wraps around: thread 3 asks for
                    // 3, 4 and so on to 8, then 0, 1, 2. The widths differ as well, from 160 down
                    // to 104.
                    const std::size_t k = (i + std::size_t(t)) % shown.size();
                    if (!own || testing::shownIndex(own->frameAt((double(k) + 0.5) / 25, 160 - 8 * t, 120)) != shown[k])
                        ++wrong;
                }
            });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(wrong, 0);
    }
    setImageFileLoader({});
}

TEST_F(ImageSequence, ReadersOnSeveralThreads)
{
    for (int i = 0; i < 10; ++i)
        folder.write("t" + std::to_string(i) + ".png", std::to_string(6 + i) + " 6 " + std::to_string(i));
    std::vector<std::thread> threads;
    std::atomic<int> served{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::string error;
            auto reader = ImageSequenceReader::open(folder.file("t3.png").getPath(), 30.0, error);
            if (!reader)
                return;
            for (int i = 0; i < 40; ++i)
                if (reader->frameAt(((i * 7 + t) % 10) / 30.0, 4 + t, 4).isValid())
                    ++served;
        });
    for (auto& thread : threads)
        thread.join();
    // A reader that fails to open adds nothing, so the total of 320 also proves that all eight
    // opened.
    EXPECT_EQ(served, 8 * 40);
}

} // namespace
} // namespace pelorin
