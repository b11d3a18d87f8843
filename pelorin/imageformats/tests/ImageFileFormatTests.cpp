/*
 * Checks how a picture format is chosen and then used: by leading bytes when loading, by file name
 * extension when saving. The tests encode small pictures and compare what ImageFileFormat's static
 * calls make of the bytes in a scratch folder. A failing call is judged by its result and also by
 * what it leaves behind, such as its error text or the files on disk. The last tests cover the
 * format registry under sixteen racing threads and the reading of a picture's size from its file.
 */
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/imageformats/tests/PngTestSupport.h"

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestIsolation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

using lirvo::testing::ScratchFolder;
using pngtest::Bytes;

namespace fs = std::filesystem;

Image smallPicture()
{
    const Image image(Image::RGB, 3, 2);
    image.clear({0, 0, 3, 2}, Colour(0xFF336699));
    return image;
}

TEST(ImageFileFormat, FindsFormatsByHeaderAndExtension)
{
    const Bytes png = PngFormat(6).encodeImage(smallPicture());
    const ImageFileFormat* byHeader = ImageFileFormat::findForHeader(png);
    ASSERT_NE(byHeader, nullptr);
    EXPECT_EQ(byHeader->getFormatName(), "PNG");
    EXPECT_EQ(ImageFileFormat::findForHeader(std::span(png).first(7)), nullptr) << "the signature needs 8 bytes";
    EXPECT_EQ(ImageFileFormat::findForHeader({}), nullptr);

    struct Case {
        const char* extension;
        bool png;
    };
    // Spellings all in lower or all in upper case match, mixed ones do not, and at most one
    // leading dot is tolerated: ".png" is found, "..png" is not.
    for (const Case c : {Case{"png", true}, Case{".png", true}, Case{"PNG", true}, Case{".PNG", true}, Case{"Png", false},
                         Case{"pNG", false}, Case{"", false}, Case{".", false}, Case{"..png", false}, Case{"txt", false}}) {
        const ImageFileFormat* format = ImageFileFormat::findForExtension(c.extension);
        EXPECT_EQ(format != nullptr && format->getFormatName() == "PNG", c.png) << c.extension;
    }
}

TEST(ImageFileFormat, FileNameExtensions)
{
    struct Case {
        const char* name;
        const char* extension;
    };
    // The last dot starts the extension, unless it is the name's first character or the name is
    // "..". So ".png" has none, "..png" has its last dot at index 1 and gives ".png", and
    // "trailing." gives the bare dot.
    for (const Case c : {Case{"a.png", ".png"}, Case{"frame.0001.png", ".png"}, Case{".png", ""}, Case{".", ""},
                         Case{"..", ""}, Case{"noext", ""}, Case{"trailing.", "."}, Case{"..png", ".png"}})
        EXPECT_EQ(fileNameExtension(c.name), c.extension) << c.name;
}

TEST(ImageFileFormat, LoadsByContentAndReportsFailures)
{
    const ScratchFolder dir;
    const Bytes png = PngFormat(6).encodeImage(smallPicture());
    pngtest::writeFile(dir.path() / "really-a-png.jpg", png);
    // The marker text shows that a successful load leaves the caller's error string as it was, so
    // callers must test the image and not the string.
    std::string error = "<untouched>";
    const Image loaded = ImageFileFormat::loadFile(dir.file("really-a-png.jpg"), &error);
    ASSERT_TRUE(loaded.isValid());
    EXPECT_EQ(error, "<untouched>");
    EXPECT_EQ(loaded.getPixelAt(2, 1).getARGB(), 0xFF336699u);

    struct Case {
        const char* name;
        std::string content; // empty name: no file at all
        const char* error;
    };
    // The 40 bytes of cut.png hold the 8-byte signature, the 25-byte IHDR chunk and 7 bytes of the
    // next chunk. The signature is enough to select PNG, so this failure comes from decoding and
    // not from the lookup.
    const Case cases[] = {
        {"missing.png", "", "cannot open file"},
        {"empty.png", "-", "unknown image format"},
        {"notes.png", "just some text\n", "unknown image format"},
        {"cut.png", std::string(png.begin(), png.begin() + 40), "corrupt PNG data"},
    };
    for (const Case& c : cases) {
        // "-" stands for a file of zero bytes, since an empty content string already means that no
        // file is written.
        if (!c.content.empty())
            pngtest::writeFile(dir.path() / c.name, c.content == "-" ? Bytes() : Bytes(c.content.begin(), c.content.end()));
        error.clear();
        EXPECT_FALSE(ImageFileFormat::loadFile(dir.file(c.name), &error).isValid()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_FALSE(ImageFileFormat::loadFile(dir.file(c.name), nullptr).isValid()) << c.name;
    }
    error.clear();
    EXPECT_FALSE(ImageFileFormat::loadFromMemory(Bytes{'G', 'I', 'F', '8', '9'}, &error).isValid());
    EXPECT_EQ(error, "unknown image format");
    EXPECT_TRUE(ImageFileFormat::loadFromMemory(png, nullptr).isValid());
}

TEST(ImageFileFormat, SavesByExtensionAndLeavesOtherTargetsAlone)
{
    const ScratchFolder dir;
    const Image picture = smallPicture();
    ASSERT_TRUE(ImageFileFormat::saveFile(picture, dir.file("out.png")));
    EXPECT_EQ(pngtest::readFile(dir.path() / "out.png"), PngFormat(6).encodeImage(picture));
    ASSERT_TRUE(ImageFileFormat::saveFile(picture, dir.file("OUT.PNG")));

    // None of these names selects a format for saving: ".png" counts as a name without extension,
    // and "mixed.Png" fails on its case. A refused save must not leave even an empty file.
    for (const char* name : {"mixed.Png", "picture.gif", "icon.ico", "noext", ".png"}) {
        EXPECT_FALSE(ImageFileFormat::saveFile(picture, dir.file(name))) << name;
        EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    }
    pngtest::writeFile(dir.path() / "keep.gif", Bytes{'o', 'l', 'd'});
    EXPECT_FALSE(ImageFileFormat::saveFile(picture, dir.file("keep.gif")));
    EXPECT_EQ(pngtest::readFile(dir.path() / "keep.gif"), (Bytes{'o', 'l', 'd'}));

    EXPECT_FALSE(ImageFileFormat::saveFile(Image(), dir.file("null.png"))) << "nothing to encode";
    EXPECT_FALSE(fs::exists(dir.path() / "null.png"));
    EXPECT_FALSE(ImageFileFormat::saveFile(picture, dir.file("out.png/inside.png"))) << "under a file";
}

// A write that fails for want of space must leave the good picture whole, and say so.
TEST(ImageFileFormat, SaveOnAFullDiskKeepsTheOldFile)
{
    ScratchFolder dir;
    const fs::path mountPoint = dir.path() / "small";
    // Declared after dir and so destroyed before it, because the mount point lies inside that
    // folder.
    const lirvo::testing::SmallTmpfs tmpfs(mountPoint, "64k");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here";

    const File target(mountPoint.string() + "/frame.png");
    ASSERT_TRUE(ImageFileFormat::saveFile(smallPicture(), target));
    const Bytes good = pngtest::readFile(target.getPath());

    // Noise does not compress: far more than 64 KiB.
    const Image big(Image::RGB, 300, 300);
    const BitmapData bd = big.getBitmapDataForWriting();
    // The fixed seed makes each run write the same noise. The top byte of the state is taken
    // because the low bits of such a generator repeat after short periods. 300 rows of 900 bytes
    // are about 263 KiB, four times what the disk holds.
    std::uint32_t state = 1;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 900; ++x) {
            state = state * 1664525u + 1013904223u;
            bd.getLinePointer(y)[x] = std::uint8_t(state >> 24);
        }
    EXPECT_FALSE(ImageFileFormat::saveFile(big, target));
    EXPECT_EQ(pngtest::readFile(target.getPath()), good);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(mountPoint))
        left.push_back(entry.path().filename().string());
    // A temporary file left over from the failed save would show up here as a second entry.
    EXPECT_EQ(left, std::vector<std::string>{"frame.png"});
}

// The registry's first use races from many threads; each sees the same formats.
TEST(ImageFileFormat, FirstUseFromManyThreads)
{
    const Bytes png = PngFormat(6).encodeImage(smallPicture());
    std::atomic<int> ready{0};
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            ++ready;
            // Each thread spins until all 16 have counted themselves, so that the calls below
            // start close together. The number here must equal the number of threads started, or
            // the loop never ends.
            while (ready.load() < 16) {
            }
            const ImageFileFormat* format = ImageFileFormat::findForExtension("png");
            const Image image = ImageFileFormat::loadFromMemory(png, nullptr);
            // The comparison is by address: every thread must get the one PNG object at the front
            // of the shared list, not an equal copy.
            if (format == ImageFileFormat::formats().front().get() && image.isValid()
                && image.getPixelAt(0, 0).getARGB() == 0xFF336699u)
                ++good;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 16);
}

// The size of a picture from the start of its file, as decoding would give it, for every format; a JPEG
// whose frame header lies behind more metadata than the first read holds is still found.
TEST(ImageFileFormat, ReadsTheSizeFromTheHeader)
{
    const ScratchFolder scratch;
    // Width and height differ, which exposes swapped values, and neither is a multiple of 8, which
    // exposes a size rounded up to whole JPEG blocks (40 x 24).
    Image picture(Image::ARGB, 37, 21);
    picture.clear({0, 0, 37, 21}, Colour::fromRGBA(10, 200, 30, 255));
    const auto encoded = [&picture](const char* extension) { return ImageFileFormat::findForExtension(extension)->encodeImage(picture); };
    Bytes behindMetadata = encoded("jpg");
    // A segment is two marker bytes plus 0xFFFF more, as the length field counts itself. Six of
    // them make 6 * 65537 = 393222 bytes, put right after the two-byte start marker and so ahead
    // of the frame header.
    for (int k = 0; k < 6; ++k) {
        Bytes segment = {0xFF, 0xE1, 0xFF, 0xFF};
        segment.resize(2 + 0xFFFF, 'x');
        behindMetadata.insert(behindMetadata.begin() + 2, segment.begin(), segment.end());
    }
    Bytes badHeaderCrc = encoded("png");
    // Offset 29 is the first CRC byte of IHDR, after 8 signature bytes, 4 of length, 4 of type and
    // 13 of data. The size itself stays intact, yet the read must fail.
    badHeaderCrc[29] ^= 1;
    const Bytes tooLarge = pngtest::PngBuilder().header(65535, 65535, 8, 0).rows(Bytes(2, 0)).end().bytes();
    // Dropping everything from the first FF DA keeps the frame header with its size, but such a
    // file cannot be decoded, so reading its size has to fail as well.
    const auto cutBeforeScan = [&] {
        Bytes b = encoded("jpg");
        const Bytes sos = {0xFF, 0xDA};
        b.resize(std::size_t(std::search(b.begin(), b.end(), sos.begin(), sos.end()) - b.begin()));
        return b;
    };
    const struct {
        const char* name;
        Bytes file;
        const char* error; // null: 37 x 21
    } cases[] = {
        {"PNG", encoded("png"), nullptr},
        {"JPEG", encoded("jpg"), nullptr},
        {"BMP", encoded("bmp"), nullptr},
        {"JPEG behind 384 KiB of metadata", behindMetadata, nullptr},
        {"PNG with a damaged header", badHeaderCrc, "bad PNG chunk CRC"},
        {"PNG beyond the pixel limit", tooLarge, "PNG too large"},
        {"JPEG cut before its scan", cutBeforeScan(), "JPEG has no scan"},
        {"JPEG cut in a segment", [&] { Bytes b = encoded("jpg"); b.resize(30); return b; }(), "truncated JPEG"},
        {"not a picture", Bytes(100, 'z'), "unknown image format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const File file((scratch.path() / "picture").string());
        ASSERT_TRUE(file.replaceContents(c.file.data(), c.file.size()));
        int width = 0, height = 0;
        std::string error;
        const bool read = ImageFileFormat::readFileSize(file, width, height, &error);
        if (c.error == nullptr) {
            ASSERT_TRUE(read) << error;
            EXPECT_EQ(width, 37);
            EXPECT_EQ(height, 21);
        } else {
            EXPECT_FALSE(read);
            EXPECT_EQ(error, c.error);
        }
    }
    int width = 0, height = 0;
    std::string error;
    EXPECT_FALSE(ImageFileFormat::readFileSize(File((scratch.path() / "absent").string()), width, height, &error));
    EXPECT_EQ(error, "cannot open file");
}

} // namespace
} // namespace pelorin
