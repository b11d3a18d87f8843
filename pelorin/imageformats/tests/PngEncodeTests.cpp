/*
 * Tests the PNG encoder in three ways: exact bytes for tiny pictures, a round trip through the
 * project's own decoder, and a reading by pngcheck and PIL. Seeded pictures serve as sources for
 * the last two. For PIL, each picture is also turned into hex text in the form the Python script
 * prints, so the two can be compared line by line. The byte offsets used here rely on the
 * encoder's layout: signature, IHDR, then one IDAT holding all filtered rows.
 */
#include "pelorin/imageformats/tests/PngTestSupport.h"

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using lirvo::testing::python3;
using lirvo::testing::runProcess;
using lirvo::testing::ScratchFolder;
using lirvo::testing::splitLines;
using pngtest::Bytes;
using pngtest::decode;

// A picture of noise, flat areas and ramps, so that every filter wins on some rows.
Image randomPicture(int format, int width, int height, std::uint32_t seed)
{
    // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same noise on each
    // platform and a failure can be repeated.
    std::mt19937 engine(seed);
    const Image image(format, width, height);
    const BitmapData bd = image.getBitmapDataForWriting();
    // Kind 0 has no branch below and keeps the raw noise, so four consecutive seeds cover noise,
    // both ramps and planes.
    const int kind = int(seed % 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t r = engine(), g = engine(), b = engine(), a = engine() & 0xFF;
            if (kind == 1) { // horizontal ramps: sub wins
                r = std::uint32_t(x * 3);
                g = std::uint32_t(x * 5 + y);
                b = 7;
            } else if (kind == 2) { // vertical ramps: up wins
                r = std::uint32_t(y * 11);
                g = std::uint32_t(y * 3 + (x & 1));
                b = std::uint32_t(y);
            } else if (kind == 3) { // planes: average and Paeth
                r = std::uint32_t(x * 2 + y * 3);
                g = std::uint32_t(x + y * 5);
                b = std::uint32_t(x * 7 + y);
                a = 255;
            }
            // The casts keep the low eight bits, so ramps wrap: in a horizontal ramp x = 100 gives
            // red 300, stored as 44. Neighbours still differ by 3 modulo 256, which is how PNG
            // filters subtract.
            bd.setPixelColour(x, y, Colour::fromRGBA(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)));
        }
    return image;
}

// What a reader must find in our file: unpremultiplied RGBA for ARGB, the stored bytes otherwise.
std::string storedValues(const Image& image)
{
    const BitmapData bd = image.getBitmapData();
    std::string out;
    // Room for eight hex digits and the terminating zero.
    char text[9];
    for (int y = 0; y < bd.height; ++y)
        for (int x = 0; x < bd.width; ++x) {
            const std::uint8_t* p = bd.getPixelPointer(x, y);
            if (bd.format == Image::ARGB) {
                const Colour c = bd.getPixelColour(x, y);
                std::snprintf(text, sizeof text, "%02x%02x%02x%02x", c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha());
            } else if (bd.format == Image::RGB) {
                std::snprintf(text, sizeof text, "%02x%02x%02x", p[0], p[1], p[2]);
            } else {
                std::snprintf(text, sizeof text, "%02x", p[0]);
            }
            out += text;
        }
    return out;
}

// The filter byte of every row of one of our files (a single IDAT after the IHDR).
std::vector<int> filtersOf(const Bytes& file, std::size_t rowBytes)
{
    // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13, CRC 4.
    const std::size_t at = 8 + 25;
    const std::size_t length = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 | std::size_t(file[at + 2]) << 8 | file[at + 3];
    // The span starts after the chunk's length and type and ends before its CRC.
    const auto rows = zlibDecompress(std::span(file).subspan(at + 8, length), 0, ~std::uint64_t(0));
    std::vector<int> filters;
    // A row is one filter byte followed by rowBytes of data: for five RGB pixels the filter bytes
    // stand at 0, 16, 32 and so on. If decompression fails, the list stays empty.
    for (std::size_t r = 0; rows && r < rows->size(); r += 1 + rowBytes)
        filters.push_back((*rows)[r]);
    return filters;
}

TEST(PngEncode, FileLayoutAndFilterChoice)
{
    // A null picture has nothing to encode and gives no bytes at all, not even a signature.
    EXPECT_TRUE(PngFormat(6).encodeImage(Image()).empty());

    // A 2x2 black grey picture: every filter costs 0, and ties keep filter 0.
    const Image grey(Image::SingleChannel, 2, 2);
    const BitmapData bd = grey.getBitmapDataForWriting();
    bd.getLinePointer(0)[0] = 0;
    bd.getLinePointer(0)[1] = 0;
    bd.getLinePointer(1)[0] = 0;
    bd.getLinePointer(1)[1] = 0;
    const Bytes file = PngFormat(6).encodeImage(grey);
    // After the signature come IHDR's length 13, its type, width 2, height 2, depth 8, colour type
    // 0 (grey) and zeros for compression, filter method and interlace. The CRC that follows is not
    // compared.
    const Bytes expectedHead = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 0, 2, 0, 0, 0, 2, 8, 0, 0, 0, 0};
    // A fatal check, because the iterator arithmetic below would leave a shorter vector.
    ASSERT_GT(file.size(), expectedHead.size() + 12);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + std::ptrdiff_t(expectedHead.size())), expectedHead);
    // IEND carries no data, so its twelve bytes, CRC included, are the same in any PNG.
    EXPECT_EQ(Bytes(file.end() - 12, file.end()), (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));

    // The one IDAT holds zlibCompress of the filtered rows.
    const std::size_t idat = 8 + 25;
    // The low two of the four length bytes are enough, since such a small stream stays far below
    // 65,536 bytes.
    const std::size_t length = std::size_t(file[idat + 2]) << 8 | file[idat + 3];
    const Bytes stream(file.begin() + std::ptrdiff_t(idat + 8), file.begin() + std::ptrdiff_t(idat + 8 + length));
    EXPECT_EQ(stream, zlibCompress(Bytes{0, 0, 0, 0, 0, 0}, 6));

    const Image rgb(Image::RGB, 3, 2);
    const BitmapData rb = rgb.getBitmapDataForWriting();
    for (int x = 0; x < 3; ++x) {
        // Only red changes along x, so sub leaves 100, 50, 200 and then 1, 0, 0 for each further
        // pixel. The second row is the first plus one in each channel.
        rb.setPixelColour(x, 0, Colour::fromRGBA(std::uint8_t(100 + x), 50, 200, 255));
        rb.setPixelColour(x, 1, Colour::fromRGBA(std::uint8_t(101 + x), 51, 201, 255));
    }
    const Bytes rgbFile = PngFormat(6).encodeImage(rgb);
    const std::size_t rgbLength = std::size_t(rgbFile[idat + 2]) << 8 | rgbFile[idat + 3];
    const auto rows = zlibDecompress(std::span(rgbFile).subspan(idat + 8, rgbLength), 0, 1000);
    ASSERT_TRUE(rows);
    // Row 0: sub beats none on the ramp, and Paeth only ties with it; row 1: Paeth (five ones) beats
    // up (nine).
    EXPECT_EQ(*rows, (Bytes{1, 100, 50, 200, 1, 0, 0, 1, 0, 0, 4, 1, 1, 1, 1, 0, 0, 1, 0, 0}));
}

TEST(PngEncode, RoundTripsThroughOurDecoder)
{
    for (const int format : {Image::ARGB, Image::RGB, Image::SingleChannel})
        for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {5, 3}, {64, 33}, {1000, 7}}) {
            const Image original = randomPicture(format, w, h, std::uint32_t(w * 31 + h + format));
            const auto d = decode(PngFormat(6).encodeImage(original));
            ASSERT_TRUE(d.image.isValid()) << d.error;
            if (format == Image::SingleChannel) {
                // Comes back as grey RGB.
                ASSERT_EQ(d.image.getFormat(), Image::RGB);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const std::uint8_t v = original.getBitmapData().getPixelPointer(x, y)[0];
                        // Multiplying by 0x010101 copies v into the three colour bytes: 0x2A
                        // becomes 0x2A2A2A.
                        ASSERT_EQ(d.image.getPixelAt(x, y).getARGB(), 0xFF000000u | v * 0x010101u) << x << "," << y;
                    }
            } else {
                // Premultiplied pixels survive unpremultiplying and premultiplying again.
                EXPECT_EQ(d.image.getFormat(), format);
                // The premultiplied words are compared, because the file's unpremultiplied colours
                // cannot restore what premultiplying lost: at alpha 0 any colour is stored as 0.
                const BitmapData a = original.getBitmapData(), b = d.image.getBitmapData();
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(b.getPixelARGB(x, y), a.getPixelARGB(x, y)) << w << "x" << h << " at " << x << "," << y;
            }
        }
}

// pngcheck accepts every file and PIL reads back exactly what was stored.
TEST(PngEncode, OtherReadersAcceptOurFiles)
{
    const ScratchFolder scratch;
    // The loop appends the path of each file, so that one pngcheck run covers them all.
    std::vector<std::string> check = {"pngcheck", "-v"};
    std::string list;
    std::string expected;
    std::mt19937 engine(99);
    std::set<int> filters;
    int index = 0;
    for (const int format : {Image::ARGB, Image::RGB, Image::SingleChannel})
        for (int i = 0; i < 12; ++i, ++index) {
            // Each format gets one single-pixel picture and one of 1000 x 7; the other ten have
            // random sizes up to 300 x 40.
            const int w = i == 0 ? 1 : i == 1 ? 1000 : 1 + int(engine() % 300);
            const int h = i == 0 ? 1 : i == 1 ? 7 : 1 + int(engine() % 40);
            // The running index is the seed, so the twelve pictures of a format contain each kind
            // three times.
            const Image picture = randomPicture(format, w, h, std::uint32_t(index));
            const auto path = scratch.path() / ("p" + std::to_string(index) + ".png");
            const Bytes file = PngFormat(6).encodeImage(picture);
            pngtest::writeFile(path, file);
            const std::size_t rowBytes = std::size_t(w) * std::size_t(format == Image::ARGB ? 4 : format == Image::RGB ? 3 : 1);
            for (const int f : filtersOf(file, rowBytes))
                filters.insert(f);
            check.push_back(path.string());
            list += path.string() + "\n";
            expected += storedValues(picture) + "\n";
        }
    // Guards the test itself: without a row for each filter, the readers below would not have
    // tried them all.
    EXPECT_EQ(filters, (std::set<int>{0, 1, 2, 3, 4})) << "every filter wins some row";

    const auto checked = runProcess(check);
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    EXPECT_EQ(checked.out.find("ERROR"), std::string::npos) << checked.out;

    // The script prints one line of hex per path, in the order of the list, which is also the
    // order in which expected was built.
    const auto read = runProcess({python3(), "-c",
                                  "import sys\n"
                                  "from PIL import Image\n"
                                  "for p in sys.stdin.read().split():\n"
                                  "    im = Image.open(p)\n"
                                  "    im.load()\n"
                                  "    print(im.tobytes().hex())\n"},
                                 list);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const auto got = splitLines(read.out);
    const auto want = splitLines(expected);
    ASSERT_EQ(got.size(), want.size());
    // Comparing inside EXPECT_TRUE keeps a failure short: it names the file instead of printing up
    // to thousands of hex digits.
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(got[i] == want[i]) << "file p" << i << ".png";
}

} // namespace
} // namespace pelorin
