/*
 * Writes GIFs with the animated writer and checks them from outside: gifsicle and PIL read files
 * back, fixed byte offsets pin down headers and tables, and a plain reference encoder is compared
 * byte for byte with the fast LZW stage. Pictures come mainly from flatFrame, whose few colours
 * must survive exactly, and photoFrame, whose many colours can only be approximated. A writer goes
 * through open, addFrame and then finish or abandon, and some tests also make calls outside that
 * order. Tests that write files each use their own scratch folder, so they share no output.
 */
#include "pelorin/imageformats/GifFormat.h"
#include "pelorin/imageformats/GifWriter.h"
#include "pelorin/imageformats/tests/PngTestSupport.h"

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestIsolation.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <sstream>

namespace pelorin {
namespace {

using lirvo::testing::python3;
using lirvo::testing::runProcess;
using lirvo::testing::ScratchFolder;
using lirvo::testing::splitLines;
using pngtest::Bytes;
using pngtest::readFile;

// Paints 4 x 4 tiles whose colour steps along both axes. With four colours, pixel (39, 0) lies in
// tile 9 and takes entry 9 % 4 = 1. The list must not be empty, because its size is the divisor.
Image flatFrame(int w, int h, const std::vector<Colour>& colours)
{
    Image image(Image::ARGB, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt(x, y, colours[std::size_t((x / 4 + y / 4) % int(colours.size()))]);
    return image;
}

// A smooth picture with detail, as a camera frame would be.
Image photoFrame(int w, int h)
{
    Image image(Image::ARGB, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Both u and v stay below 1, so blue stays below 255, and the waves span 7 to 247. The
            // casts to a byte therefore need no clamp.
            const double u = double(x) / w, v = double(y) / h;
            image.setPixelAt(x, y, Colour::fromRGBA(std::uint8_t(127 + 120 * std::sin(6 * u + 2 * v)),
                                                    std::uint8_t(127 + 120 * std::cos(5 * v - u)),
                                                    std::uint8_t(255 * u * v), 255));
        }
    return image;
}

// PIL's view of a file: per frame the size, the transparency, and the RGBA pixels in hex.
std::vector<std::string> pilFrames(const std::filesystem::path& file)
{
    // Prints one line per frame with eight hex digits per pixel, row by row, so pixel i starts at
    // character 8 * i and its alpha at 8 * i + 6.
    const auto run = runProcess({python3(), "-c",
                                 "import sys\nfrom PIL import Image, ImageSequence\n"
                                 "for f in ImageSequence.Iterator(Image.open(sys.argv[1])):\n"
                                 "    print(''.join('%02x%02x%02x%02x' % p for p in f.convert('RGBA').getdata()))",
                                 file.string()});
    // A failed run is recorded but does not end the caller's test, which is why callers assert the
    // number of frames before indexing into them.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return splitLines(run.out);
}

TEST(GifWriter, OtherToolsReadFramesDelaysLoopingAndTransparency)
{
    const ScratchFolder scratch;
    const auto path = scratch.path() / "out.gif";
    const std::vector<Colour> flat = {Colour::fromRGBA(0, 0, 0, 255), Colour::fromRGBA(200, 64, 0, 255),
                                      Colour::fromRGBA(0, 128, 255, 255), Colour::fromRGBA(255, 255, 128, 255)};
    Image transparentHalf = flatFrame(40, 30, flat);
    // Alpha 100 is below half of 255, so the left 20 columns should become transparent, while the
    // right 20 keep their flat colours.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            transparentHalf.setPixelAt(x, y, Colour::fromRGBA(255, 0, 0, 100));
    const Image photo = photoFrame(120, 90);

    GifWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path, 40, 30, 0, &error)) << error;
    EXPECT_TRUE(writer.addFrame(transparentHalf, 5));
    EXPECT_TRUE(writer.addFrame(flatFrame(40, 30, flat), 12));
    EXPECT_TRUE(writer.addFrame(photo.rescaled(40, 30, 3), -5));
    ASSERT_TRUE(writer.finish());
    // After finish the writer is closed: another frame and a second finish must both be refused.
    EXPECT_FALSE(writer.addFrame(photo, 1));
    EXPECT_FALSE(writer.finish());

    // Delays are given in hundredths of a second, so 5 and 12 must show up as 0.05s and 0.12s. The
    // loop count of 0 passed to open must read as looping forever.
    const auto info = runProcess({"gifsicle", "--info", path.string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // gifsicle reports malformed input as warnings on its error stream, possibly with exit code 0,
    // so the stream has to be empty as well.
    EXPECT_EQ(info.err, "");
    EXPECT_NE(info.out.find("3 images"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("loop forever"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("delay 0.05s"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("delay 0.12s"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("image #0 40x30 transparent"), std::string::npos) << info.out;
    // The second frame is wholly opaque and must not inherit transparency from the first.
    EXPECT_EQ(info.out.find("image #1 40x30 transparent"), std::string::npos) << info.out;

    const auto frames = pilFrames(path);
    ASSERT_EQ(frames.size(), 3u);
    // Less than half opaque lands on the transparent index; the other half is exact.
    EXPECT_EQ(frames[0].substr(6, 2), "00");
    EXPECT_EQ(frames[0].substr(std::size_t(39) * 8, 8), "c84000ff"); // (39, 0) holds the second colour
    // Flat, well-separated colours come back exactly.
    const Image source = flatFrame(40, 30, flat);
    for (int i = 0; i < 40 * 30; ++i) {
        const Colour c = source.getPixelAt(i % 40, i / 40);
        // Eight digits and the terminating zero.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%02x%02x%02xff", c.getRed(), c.getGreen(), c.getBlue());
        ASSERT_EQ(frames[1].substr(std::size_t(i) * 8, 8), hex) << i;
    }

    // The first frame through our own decoder too.
    std::string decodeError;
    const Image back = GifFormat().decodeImage(readFile(path), &decodeError);
    ASSERT_TRUE(back.isValid()) << decodeError;
    // A transparent pixel must decode to zero in all four channels, not just in alpha.
    EXPECT_EQ(back.getPixelAt(5, 5).getARGB(), 0u);
    EXPECT_EQ(back.getPixelAt(39, 0).getARGB(), source.getPixelAt(39, 0).getARGB());
}

// A photo-like frame has to be squeezed into at most 256 colours, so this measures the error
// instead of asking for equality.
TEST(GifWriter, AnImageFrameKeepsItsLikenessToTheSource)
{
    const ScratchFolder scratch;
    const auto path = scratch.path() / "photo.gif";
    const Image photo = photoFrame(160, 120);
    GifWriter writer;
    ASSERT_TRUE(writer.open(path, 160, 120, 3, nullptr));
    ASSERT_TRUE(writer.addFrame(photo, 4));
    ASSERT_TRUE(writer.finish());
    const auto frames = pilFrames(path);
    ASSERT_EQ(frames.size(), 1u);
    double squares = 0;
    for (int i = 0; i < 160 * 120; ++i) {
        const Colour c = photo.getPixelAt(i % 160, i / 160);
        const int got[3] = {std::stoi(frames[0].substr(std::size_t(i) * 8, 2), nullptr, 16),
                            std::stoi(frames[0].substr(std::size_t(i) * 8 + 2, 2), nullptr, 16),
                            std::stoi(frames[0].substr(std::size_t(i) * 8 + 4, 2), nullptr, 16)};
        const int want[3] = {c.getRed(), c.getGreen(), c.getBlue()};
        for (int k = 0; k < 3; ++k)
            squares += double(got[k] - want[k]) * (got[k] - want[k]);
    }
    // The mean is taken over 160 * 120 * 3 = 57,600 channel values. The limit of 25 dB allows a
    // mean squared error of about 205, or roughly 14 levels per channel. A perfect match would
    // divide by zero and give infinity, which still passes.
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (160 * 120 * 3)));
    EXPECT_GE(psnr, 25.0);
}

// The bytes the writer puts down for the screen, looping, tables and delays.
TEST(GifWriter, LimitsAndSmallTables)
{
    const ScratchFolder scratch;
    const auto path = scratch.path() / "edge.gif";
    GifWriter writer;
    // Both the width of 0 and the loop count of 70000 lie outside what the format can usefully
    // hold, so the writer has to bring them into range.
    ASSERT_TRUE(writer.open(path, 0, 2, 70000, nullptr));
    Image clear(Image::ARGB, 1, 2);
    ASSERT_TRUE(writer.addFrame(clear, -5));
    Image flat(Image::ARGB, 1, 2);
    flat.clear({0, 0, 1, 2}, Colour::fromRGBA(10, 20, 30, 255));
    ASSERT_TRUE(writer.addFrame(flat, 70000));
    ASSERT_TRUE(writer.finish());
    const Bytes f = readFile(path);
    ASSERT_GT(f.size(), 50u);
    EXPECT_EQ(f[6] | f[7] << 8, 1);                     // width 0 became 1
    // The header and screen descriptor take 13 bytes with no global colour table after them. The
    // looping extension follows with 19 bytes, its count at offsets 16 and 17, low byte first.
    EXPECT_EQ(f[13 + 16] | f[13 + 17] << 8, 65535);     // loop count limited
    const std::size_t frame1 = 13 + 19;
    // Each frame opens with an 8-byte graphic control block: flags at offset 3, delay at 4 and 5,
    // transparent index at 6. Here 0x05 is disposal method 1 shifted left by two, plus the
    // transparency bit.
    EXPECT_EQ(f[frame1 + 3], 0x05);                     // leave in place, transparent
    EXPECT_EQ(f[frame1 + 4] | f[frame1 + 5] << 8, 0);   // delay -5 became 0
    EXPECT_EQ(f[frame1 + 6], 1);                        // the transparent entry follows black
    // The 10-byte image descriptor comes next, with its flags last. 0x80 announces a local table,
    // and its zero size field means 2 entries, or 6 bytes.
    EXPECT_EQ(f[frame1 + 8 + 9], 0x80);                 // 2-entry table
    // Two entries would need only one bit, but GIF allows no minimum code size below 2.
    EXPECT_EQ(f[frame1 + 8 + 10 + 6], 2);               // minimum code size 2
    // Steps over the control block, descriptor, table, code size byte, length byte, data and
    // closing zero. This holds only while the data fits one sub-block, as it does for two pixels.
    const std::size_t frame2 = frame1 + 8 + 10 + 6 + 1 + 1 + f[frame1 + 8 + 10 + 6 + 1] + 1;
    ASSERT_EQ(f[frame2], 0x21);
    EXPECT_EQ(f[frame2 + 3], 0x04);
    EXPECT_EQ(f[frame2 + 4] | f[frame2 + 5] << 8, 65535);
    // The local table starts 8 + 10 = 18 bytes into the frame, so its first entry must be the only
    // colour in the picture.
    EXPECT_EQ(Bytes(f.begin() + std::ptrdiff_t(frame2 + 18), f.begin() + std::ptrdiff_t(frame2 + 21)), (Bytes{10, 20, 30}));
    EXPECT_EQ(f.back(), 0x3B);
}

// 300 distinct opaque colours fill 256 entries; one less-than-half-opaque pixel makes it 255 plus transparent.
TEST(GifWriter, ManyColoursFillTheTable)
{
    const ScratchFolder scratch;
    for (const bool withTransparent : {false, true}) {
        Image image(Image::ARGB, 300, 1);
        // Pixels x and x + 256 share their red value, but their green values differ by 128, so all
        // 300 colours are distinct.
        for (int x = 0; x < 300; ++x)
            image.setPixelAt(x, 0, Colour::fromRGBA(std::uint8_t(x % 256), std::uint8_t(x / 2), std::uint8_t(x * 7), 255));
        if (withTransparent)
            image.setPixelAt(150, 0, Colour::fromRGBA(1, 2, 3, 100));
        const auto path = scratch.path() / "many.gif";
        GifWriter writer;
        ASSERT_TRUE(writer.open(path, 300, 1, 0, nullptr));
        ASSERT_TRUE(writer.addFrame(image, 1));
        ASSERT_TRUE(writer.finish());
        const Bytes f = readFile(path);
        const std::size_t frame = 13 + 19;
        // The low three bits hold 7, which means 2^(7 + 1) = 256 entries.
        EXPECT_EQ(f[frame + 8 + 9], 0x87) << withTransparent;
        // With transparency, 255 colours take entries 0 to 254 and the transparent one comes last.
        // Otherwise the field is unused and stays 0.
        EXPECT_EQ(f[frame + 6], withTransparent ? 255 : 0);
    }
}

// Random index pictures wrapped in a GIF come back exactly through PIL, over many dictionary resets.
TEST(GifWriter, LzwOutputDecodesExactlyElsewhere)
{
    const ScratchFolder scratch;
    std::mt19937 rng(99);
    for (int minimum = 2; minimum <= 8; ++minimum) {
        // The smallest and largest code sizes get 1,000,000 indices, the others 40,000, so the
        // number of resets is high at both ends of the range.
        const int side = minimum == 8 || minimum == 2 ? 1000 : 200;
        Bytes indices(std::size_t(side) * std::size_t(side));
        int run = 0, value = 0;
        for (auto& v : indices) {
            // The counter is tested before it is lowered, so a drawn run of r covers r + 1
            // positions, from 1 to 8. About a third of the positions are then replaced with noise.
            if (run-- <= 0) { // runs and noise, so both long strings and resets occur
                run = int(rng() % 8);
                value = int(rng() % (1u << minimum));
            }
            v = std::uint8_t(rng() % 3 == 0 ? rng() % (1u << minimum) : unsigned(value));
        }
        // The encoder returns the bare code stream. The code size byte, sub-block lengths and
        // terminator are added below.
        const Bytes lzw = gifLzwEncode(indices, minimum);
        // Sizes are stored low byte first, so 1000 becomes 0xE8, 0x03. The flags announce a global
        // table of 2^minimum entries, which the image descriptor relies on by declaring no local
        // one.
        Bytes f = {'G', 'I', 'F', '8', '9', 'a', std::uint8_t(side), std::uint8_t(side >> 8), std::uint8_t(side),
                   std::uint8_t(side >> 8), std::uint8_t(0x80 | (minimum - 1)), 0, 0};
        for (int k = 0; k < (1 << minimum); ++k)
            f.insert(f.end(), {std::uint8_t(k), 0, std::uint8_t(255 - k)}); // not grey, so PIL keeps 'P'
        f.insert(f.end(), {0x2C, 0, 0, 0, 0, std::uint8_t(side), std::uint8_t(side >> 8), std::uint8_t(side),
                           std::uint8_t(side >> 8), 0, std::uint8_t(minimum)});
        // A sub-block's length is a single byte, so the stream is cut into pieces of at most 255
        // bytes.
        for (std::size_t at = 0; at < lzw.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, lzw.size() - at);
            f.push_back(std::uint8_t(n));
            f.insert(f.end(), lzw.begin() + std::ptrdiff_t(at), lzw.begin() + std::ptrdiff_t(at + n));
        }
        f.insert(f.end(), {0, 0x3B});
        const auto gif = scratch.path() / "lzw.gif";
        const auto idx = scratch.path() / "lzw.idx";
        pngtest::writeFile(gif, f);
        pngtest::writeFile(idx, indices);
        // In mode 'P' tobytes gives one palette index per pixel, so the comparison is with the
        // indices themselves and not with colours.
        const auto check = runProcess({python3(), "-c",
                                       "import sys\nfrom PIL import Image\n"
                                       "im = Image.open(sys.argv[1]); assert im.mode == 'P'\n"
                                       "print('same' if im.tobytes() == open(sys.argv[2], 'rb').read() else 'differ')",
                                       gif.string(), idx.string()});
        ASSERT_EQ(check.exitCode, 0) << check.err;
        EXPECT_EQ(check.out, "same\n") << minimum;
        // Our own decoder takes the bare stream, without sub-block lengths, and must agree as
        // well.
        EXPECT_EQ(gifLzwDecode(lzw, minimum, indices.size()), indices) << minimum;
    }
}

// The plainest greedy encoder: the longest known string each time, a clear once code 4,095 is taken.
// Any lookup the fast dictionary misses still decodes, but gives other bytes; this catches that.
Bytes plainLzw(const Bytes& indices, int minimum)
{
    Bytes out;
    std::uint32_t bits = 0;
    int count = 0;
    // Packs codes from the lowest bit up. At most 7 bits wait between calls and a code has at most
    // 12, so 32 bits are enough. For example, code 256 in 9 bits puts out 0x00 and leaves a single
    // 1 bit waiting.
    auto put = [&](int code, int size) {
        bits |= std::uint32_t(code) << count;
        for (count += size; count >= 8; count -= 8, bits >>= 8)
            out.push_back(std::uint8_t(bits));
    };
    // For minimum 8, clear is 256, the end code is 257 and the first free code is 258.
    const int clear = 1 << minimum;
    int size = minimum + 1, next = clear + 2;
    // Maps a known string's code and the index after it to the code of the longer string.
    std::map<std::pair<int, int>, int> known;
    put(clear, size);
    int prefix = -1;
    for (const std::uint8_t v : indices) {
        if (prefix < 0) {
            prefix = v;
            continue;
        }
        if (const auto at = known.find({prefix, v}); at != known.end()) {
            prefix = at->second;
            continue;
        }
        put(prefix, size);
        // The clear code still goes out at the old width, because the decoder changes width only
        // after reading it. The string that has just failed to match is not recorded; its last
        // index starts the next one.
        if (next == 4096) {
            put(clear, size);
            known.clear();
            size = minimum + 1;
            next = clear + 2;
        } else {
            known[{prefix, v}] = next;
            // Compared before next is raised, because the decoder is one entry behind. At 9 bits,
            // adding entry 511 changes nothing; adding 512 makes the following code 10 bits wide.
            if (next == (1 << size) && size < 12)
                ++size;
            ++next;
        }
        prefix = v;
    }
    // Empty input leaves prefix at -1, so the output holds just the clear and end codes.
    if (prefix >= 0)
        put(prefix, size);
    put(clear + 1, size);
    // The last partial byte goes out with its upper bits zero.
    if (count > 0)
        out.push_back(std::uint8_t(bits));
    return out;
}

TEST(GifWriter, LzwTakesTheLongestKnownStringEveryTime)
{
    // All the random cases draw from this one generator in list order, so adding or moving one
    // changes the input of those after it.
    std::mt19937 rng(7);
    struct Case {
        const char* name;
        int minimum;
        std::size_t size;
        // Called once per position in rising order; the random cases depend on that to give the
        // same input every run.
        std::function<std::uint8_t(std::size_t)> index;
    };
    // Values must stay below 2^minimum: the gradient gives 639 / 5 = 127 at most for 7 bits. In
    // the long run each code covers one index more than the code before, so 3,000,000 equal
    // indices build strings about 2,450 long.
    const std::vector<Case> cases = {
        {"empty", 8, 0, [](std::size_t) { return std::uint8_t(0); }},
        {"one index", 2, 1, [](std::size_t) { return std::uint8_t(3); }},
        {"noise: a reset every few thousand codes", 8, 1'000'000, [&](std::size_t) { return std::uint8_t(rng()); }},
        {"narrow noise", 2, 300'000, [&](std::size_t) { return std::uint8_t(rng() % 4); }},
        {"one long run: strings thousands deep", 8, 3'000'000, [](std::size_t) { return std::uint8_t(255); }},
        {"gradient rows", 7, 400'000, [](std::size_t i) { return std::uint8_t((i % 640) / 5); }},
        {"runs and noise", 5, 500'000,
         [&](std::size_t i) { return std::uint8_t(rng() % 4 == 0 ? rng() % 32 : (i / 9) % 32); }},
    };
    for (const Case& c : cases) {
        Bytes indices(c.size);
        for (std::size_t i = 0; i < c.size; ++i)
            indices[i] = c.index(i);
        // Equal bytes also pin the moments when the width grows, the resets and the final padding,
        // which a round trip alone would not tell apart.
        EXPECT_EQ(gifLzwEncode(indices, c.minimum), plainLzw(indices, c.minimum)) << c.name;
    }
}

// A failed or unfinished write never destroys a GIF already at the path.
TEST(GifWriter, AnEarlierFileSurvivesFailure)
{
    const ScratchFolder scratch;
    const auto path = scratch.path() / "keep.gif";
    pngtest::writeFile(path, Bytes{'o', 'l', 'd'});
    {
        GifWriter writer;
        ASSERT_TRUE(writer.open(path, 8, 8, 0, nullptr));
        EXPECT_EQ(readFile(path), (Bytes{'o', 'l', 'd'})); // open does not truncate the target
        writer.abandon();
    }
    EXPECT_EQ(readFile(path), (Bytes{'o', 'l', 'd'}));
    // The old file must be the only entry, so abandon has also removed whatever the writer had
    // created beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 1);

    std::string error;
    GifWriter nowhere;
    // The parent folder does not exist. The writer must report that, not create it, and then
    // refuse frames and finish as if never opened.
    EXPECT_FALSE(nowhere.open(scratch.path() / "missing" / "x.gif", 8, 8, 0, &error));
    EXPECT_EQ(error, "cannot create " + (scratch.path() / "missing" / "x.gif").string());
    EXPECT_FALSE(nowhere.addFrame(Image(Image::ARGB, 8, 8), 1));
    EXPECT_FALSE(nowhere.finish());

    // A full disk: the writes fail, finish answers false, the temporary file goes and the old file stays.
    const lirvo::testing::SmallTmpfs disk(scratch.path() / "small", "64k");
    // Skipping returns from the test here, after the checks above have already run.
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    const auto onDisk = scratch.path() / "small" / "keep.gif";
    pngtest::writeFile(onDisk, Bytes{'o', 'l', 'd'});
    // Declared after disk, so it is destroyed first and no longer has a file open there when the
    // disk goes away.
    GifWriter writer;
    ASSERT_TRUE(writer.open(onDisk, 400, 400, 0, nullptr));
    // Twenty frames of 160,000 indices each are meant to overrun 64k. The results are ignored
    // because buffering may decide which call first notices the full disk; the verdict comes from
    // finish.
    for (int i = 0; i < 20; ++i)
        writer.addFrame(photoFrame(400, 400), 1);
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(readFile(onDisk), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path() / "small"), {}), 1);
}

} // namespace
} // namespace pelorin
