#include "pelorin/imageformats/tests/JpegTestSupport.h"

#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace jpegtest;

// Everything before the entropy-coded data.
Bytes headerOf(const Bytes& file)
{
    for (std::size_t at = 2; at + 4 <= file.size();) {
        const std::size_t length = std::size_t(file[at + 2]) * 256 + file[at + 3];
        if (file[at + 1] == 0xDA)
            return Bytes(file.begin(), file.begin() + std::ptrdiff_t(at + 2 + length));
        at += 2 + length;
    }
    return {};
}

Image greyPicture(int width, int height)
{
    const Image colour = photo(width, height);
    const Image grey(Image::SingleChannel, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *grey.getBitmapDataForWriting().getPixelPointer(x, y) = colour.getBitmapData().getPixelPointer(x, y)[1];
    return grey;
}

// Identical headers prove the standard tables, their order and the quality scaling.
TEST(JpegEncode, HeadersMatchCjpegBaseline)
{
    const Image colour = photo(37, 21);
    for (const int q : {1, 10, 25, 50, 75, 90, 100}) {
        const Bytes ours = JpegFormat(q, true).encodeImage(colour);
        const Bytes theirs = bytes(tool({"cjpeg", "-baseline", "-quality", std::to_string(q)}, toPpm(colour)));
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(headerOf(ours), headerOf(theirs)) << "colour q " << q;
        const Bytes oursGrey = JpegFormat(q, true).encodeImage(greyPicture(37, 21));
        const Bytes theirsGrey
            = bytes(tool({"cjpeg", "-baseline", "-grayscale", "-quality", std::to_string(q)}, toPpm(colour)));
        EXPECT_EQ(headerOf(oursGrey), headerOf(theirsGrey)) << "grey q " << q;
    }
    // Out-of-range qualities act as the nearest end.
    EXPECT_EQ(headerOf(JpegFormat(0, true).encodeImage(colour)), headerOf(JpegFormat(1, true).encodeImage(colour)));
    EXPECT_EQ(headerOf(JpegFormat(101, true).encodeImage(colour)), headerOf(JpegFormat(100, true).encodeImage(colour)));
}

// Quality and size against cjpeg's float DCT at the same settings, and readable by djpeg and PIL.
TEST(JpegEncode, OutputHoldsUpAgainstCjpeg)
{
    lirvo::testing::ScratchFolder folder;
    for (int kind = 0; kind < 2; ++kind) {
        const Image source = kind == 0 ? photo(320, 240) : synthetic(157, 83);
        const Bytes ours = JpegFormat(90, true).encodeImage(source);
        const std::string theirs = tool({"cjpeg", "-dct", "float", "-quality", "90"}, toPpm(source));
        ASSERT_FALSE(theirs.empty());
        std::string err;
        const Image djpegOfOurs = fromPnm(tool({"djpeg"}, text(ours), &err));
        ASSERT_TRUE(djpegOfOurs.isValid()) << kind;
        EXPECT_EQ(err, "") << kind;
        const double ourPsnr = compare(djpegOfOurs, source).psnr;
        const double theirPsnr = compare(fromPnm(tool({"djpeg"}, theirs)), source).psnr;
        EXPECT_GE(ourPsnr, theirPsnr - 0.3) << kind;
        EXPECT_LE(double(ours.size()), 1.05 * double(theirs.size())) << kind;

        const Image decoded = decodeOurs(text(ours));
        ASSERT_TRUE(decoded.isValid());
        const Difference d = compare(decoded, djpegOfOurs);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_LE(d.meanAbs[ch], 0.5) << kind << " channel " << ch;
            EXPECT_LE(d.max[ch], 6) << kind << " channel " << ch;
        }

        folder.write("ours.jpg", text(ours));
        const auto pil = lirvo::testing::runProcess(
            {lirvo::testing::python3(), "-c",
             "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\nprint(im.mode, im.size)",
             folder.path().string() + "/ours.jpg"});
        EXPECT_EQ(pil.exitCode, 0) << pil.err;
        EXPECT_EQ(pil.out, "RGB (" + std::to_string(source.getWidth()) + ", " + std::to_string(source.getHeight()) + ")\n");
    }
}

TEST(JpegEncode, PictureKinds)
{
    const JpegFormat format(90, true);
    // Transparent pixels are flattened onto white; opaque ones keep their colour.
    const Image argb(Image::ARGB, 16, 16);
    argb.clear({0, 0, 8, 16}, Colour(0xFF204080u));
    const Image fromArgb = decodeOurs(text(format.encodeImage(argb)));
    ASSERT_TRUE(fromArgb.isValid());
    EXPECT_GE(fromArgb.getPixelAt(13, 8).getRed(), 250);
    EXPECT_GE(fromArgb.getPixelAt(13, 8).getBlue(), 250);
    EXPECT_LE(fromArgb.getPixelAt(2, 8).getRed(), 0x20 + 6);

    // A single-channel picture is a one-component file; 1x1 and odd sizes decode at their size.
    const Bytes grey = format.encodeImage(greyPicture(5, 3));
    EXPECT_EQ(grey[headerOf(grey).size() - 10 + 4], 1); // SOS component count
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{17, 9}, std::pair{8, 40}}) {
        for (const bool subsample : {true, false}) {
            const Image source = photo(w, h);
            const Image back = decodeOurs(text(JpegFormat(100, subsample).encodeImage(source)));
            ASSERT_TRUE(back.isValid()) << w << "x" << h;
            EXPECT_EQ(back.getWidth(), w);
            EXPECT_GE(compare(back, source).psnr, subsample ? 25.0 : 40.0) << w << "x" << h;
        }
    }

    EXPECT_TRUE(format.encodeImage(Image()).empty());
    // The frame header holds 16-bit sizes, so a larger picture is refused instead of written corrupt.
    EXPECT_TRUE(format.encodeImage(Image(Image::SingleChannel, 65536, 1)).empty());
    EXPECT_TRUE(format.encodeImage(Image(Image::SingleChannel, 1, 65536)).empty());
    EXPECT_FALSE(format.encodeImage(Image(Image::SingleChannel, 65535, 1)).empty());
}

// Encoding reads the pixels: a picture that a monitor is showing must not look changed.
TEST(JpegEncode, EncodingDoesNotMoveTheVersion)
{
    const Image picture = photo(24, 24);
    const std::int64_t before = picture.getVersion();
    EXPECT_FALSE(JpegFormat(90, true).encodeImage(picture).empty());
    EXPECT_EQ(picture.getVersion(), before);
}

// The scan's byte stuffing and padding: every FF in the data is followed by 00 and the data ends with 1 bits.
TEST(JpegEncode, ScanBytesAreStuffedAndPadded)
{
    for (const int q : {1, 50, 100}) {
        const Bytes file = JpegFormat(q, true).encodeImage(synthetic(64, 64));
        const std::size_t start = headerOf(file).size();
        ASSERT_GE(file.size(), start + 3);
        ASSERT_EQ(file[file.size() - 2], 0xFF);
        ASSERT_EQ(file[file.size() - 1], 0xD9);
        for (std::size_t at = start; at + 2 < file.size(); ++at) {
            if (file[at] == 0xFF) {
                ASSERT_EQ(file[at + 1], 0x00) << q << " at " << at;
            }
        }
    }
}

} // namespace
} // namespace pelorin
