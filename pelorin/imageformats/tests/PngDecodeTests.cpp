/*
 * Tests the PNG decoder against pixels reported by independent programs, against small files built
 * chunk by chunk, and against damaged or oversized input. Pictures are compared as strings of hex
 * words from pixelWords, the same form that the Python scripts print and the tables spell out. A
 * failed decode is judged by its exact error text, so those texts are part of what is tested. The
 * tests build their own input in memory or in a scratch folder and need python3, PIL, pngcheck and
 * ImageMagick's convert. The last test changes limits of the whole process and therefore does its
 * work in a child.
 */
#include "pelorin/imageformats/tests/PngTestSupport.h"

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestIsolation.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace pelorin {
namespace {

using lirvo::testing::python3;
using lirvo::testing::runProcess;
using lirvo::testing::ScratchFolder;
using lirvo::testing::inFreshChild;
using lirvo::testing::kUnderThreadSanitizer;
using lirvo::testing::splitLines;
using lirvo::testing::statusKiB;
using pngtest::Bytes;
using pngtest::decode;
using pngtest::PngBuilder;

// Every pixel as its raw 32-bit word, row by row, in hex as the python scripts print them.
std::string pixelWords(const Image& image)
{
    const BitmapData bd = image.getBitmapData();
    std::string out;
    // Eight hex digits and the terminating zero.
    char word[9];
    for (int y = 0; y < bd.height; ++y)
        for (int x = 0; x < bd.width; ++x) {
            std::snprintf(word, sizeof word, "%08x", bd.getPixelARGB(x, y));
            out += word;
        }
    return out;
}

const char* formatName(const Image& image)
{
    return image.getFormat() == Image::ARGB ? "ARGB" : image.getFormat() == Image::RGB ? "RGB" : "other";
}

std::string fixtureScript(const char* name)
{
    return std::string(LIRVO_IMAGEFORMATS_TEST_DIR) + "/" + name;
}

// Files of every colour type and depth from an independent writer, with the pixels it says they hold.
TEST(PngDecode, EveryColourTypeAndDepthFromTheGenerator)
{
    const ScratchFolder scratch;
    const auto generated = runProcess({python3(), fixtureScript("png_fixtures.py"), scratch.path().string()});
    ASSERT_EQ(generated.exitCode, 0) << generated.err;
    const auto lines = splitLines(generated.out);
    // A generator that printed next to nothing would let the loop below pass without testing much.
    ASSERT_GE(lines.size(), 300u);

    std::vector<std::string> legal = {"pngcheck", "-q"};
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::string name, format, words;
        int isLegal = 0, width = 0, height = 0;
        // One line per file with six fields split at whitespace, so the pixel words must form one
        // unbroken string.
        fields >> name >> isLegal >> format >> width >> height >> words;
        const auto path = scratch.path() / name;
        // The decoder has to read the other files too, but pngcheck would reject them, so they
        // stay out of its list.
        if (isLegal != 0)
            legal.push_back(path.string());
        const auto d = decode(pngtest::readFile(path));
        ASSERT_TRUE(d.image.isValid()) << name << ": " << d.error;
        // Success must not put a failure text into the error string.
        EXPECT_EQ(d.error, "<untouched>") << name;
        EXPECT_EQ(formatName(d.image), format) << name;
        EXPECT_EQ(d.image.getWidth(), width) << name;
        EXPECT_EQ(d.image.getHeight(), height) << name;
        EXPECT_EQ(pixelWords(d.image), words) << name;
    }
    // Checks the fixtures themselves, in one run over the collected paths, so that the generator
    // and the decoder cannot agree on a malformed file unnoticed.
    const auto check = runProcess(legal);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

// PIL's reading, as premultiplied words, of files that PIL and ImageMagick wrote.
TEST(PngDecode, FilesOfOtherWritersMatchTheirReading)
{
    const ScratchFolder scratch;
    const std::string dir = scratch.path().string();
    // The fixed seed makes the noise repeatable. The palette picture has 256 colours but 100 alpha
    // values, so indices from 100 up have no alpha entry and count as opaque.
    const auto made = runProcess(
        {python3(), "-c",
         "import sys, random\n"
         "from PIL import Image\n"
         "d = sys.argv[1]\n"
         "rng = random.Random(7)\n"
         "def noise(mode, w, h, n):\n"
         "    return Image.frombytes(mode, (w, h), bytes(rng.randrange(256) for _ in range(w * h * n)))\n"
         "noise('RGB', 61, 37, 3).save(d + '/pil-rgb.png')\n"
         "noise('RGBA', 61, 37, 4).save(d + '/pil-rgba.png')\n"
         "noise('L', 40, 9, 1).save(d + '/pil-l.png')\n"
         "noise('LA', 40, 9, 2).save(d + '/pil-la.png')\n"
         "noise('1', 19, 5, 1).save(d + '/pil-1.png')\n"
         "p = noise('P', 30, 30, 1); p.putpalette(bytes(rng.randrange(256) for _ in range(768)))\n"
         "p.save(d + '/pil-p.png', transparency=bytes(rng.randrange(256) for _ in range(100)))\n"
         "noise('RGB', 100, 80, 3).save(d + '/pil-rgb-interlaced.png', optimize=False)\n"
         "grad = Image.linear_gradient('L').resize((64, 48)).convert('RGB')\n"
         "grad.save(d + '/gradient.png')\n",
         dir});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // One conversion of pil-rgba.png; the options go between the input and the output name. A
    // prefix such as "PNG8:" in the target selects the kind of PNG to write.
    struct Magick {
        const char* target;
        std::vector<std::string> options;
    };
    const Magick magick[] = {
        {"im-interlaced.png", {"-interlace", "PNG"}},
        {"PNG8:im-png8.png", {}},
        {"PNG48:im-png48.png", {}},
        {"PNG64:im-png64.png", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "60%", "+channel"}},
        {"PNG24:im-png24.png", {}},
    };
    std::vector<std::string> files = {"pil-rgb.png", "pil-rgba.png", "pil-l.png",         "pil-la.png",
                                      "pil-1.png",   "pil-p.png",    "pil-rgb-interlaced.png"};
    for (const Magick& m : magick) {
        std::vector<std::string> argv = {"convert", dir + "/pil-rgba.png"};
        argv.insert(argv.end(), m.options.begin(), m.options.end());
        const std::string target = m.target;
        // The folder has to go behind the prefix: "PNG8:im-png8.png" becomes "PNG8:" + dir +
        // "/im-png8.png". With the folder in front, the prefix would be read as part of the path.
        // The list of files gets the bare name.
        const std::size_t colon = target.find(':');
        argv.push_back(colon == std::string::npos ? dir + "/" + target : target.substr(0, colon + 1) + dir + "/" + target.substr(colon + 1));
        const auto converted = runProcess(argv);
        ASSERT_EQ(converted.exitCode, 0) << converted.err;
        files.push_back(colon == std::string::npos ? target : target.substr(colon + 1));
    }

    // The script splits its input at whitespace, so the scratch path must not contain any.
    std::string list;
    for (const auto& f : files)
        list += dir + "/" + f + "\n";
    // Prints the interlace flag, a space and the words of one file per line. pm multiplies colour
    // by alpha with rounding, in integers: 200 at alpha 128 gives t = 25728, then (25728 + 100) >>
    // 8 = 100.
    const auto read = runProcess({python3(), "-c",
                                  "import sys\n"
                                  "from PIL import Image\n"
                                  "def pm(x, a):\n"
                                  "    t = x * a + 128\n"
                                  "    return (t + (t >> 8)) >> 8\n"
                                  "for p in sys.stdin.read().split():\n"
                                  "    im = Image.open(p)\n"
                                  "    print(im.info.get('interlace', 0), ''.join('%08x' % ((a << 24) | (pm(r, a) << 16) | (pm(g, a) << 8) | pm(b, a))\n"
                                  "                  for r, g, b, a in im.convert('RGBA').getdata()))\n"},
                                 list);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const auto lines = splitLines(read.out);
    // Results are paired with files by position, which needs exactly one line per file.
    ASSERT_EQ(lines.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto d = decode(pngtest::readFile(scratch.path() / files[i]));
        ASSERT_TRUE(d.image.isValid()) << files[i] << ": " << d.error;
        // The reference was read as RGBA for each file, so the decoded picture is brought to ARGB
        // whatever format it came in. The format itself is not checked in this test.
        const Image argb = d.image.convertedToFormat(Image::ARGB);
        EXPECT_EQ("x " + pixelWords(argb), "x " + lines[i].substr(lines[i].find(' ') + 1)) << files[i];
        // Without this, a convert that ignored the option would leave the test passing with no
        // interlaced file in it.
        if (files[i] == "im-interlaced.png") {
            EXPECT_EQ(lines[i].substr(0, 1), "1") << "ImageMagick wrote it interlaced";
        }
    }
}

struct DecodeCase {
    const char* what;
    Bytes file;
    const char* pixels; // the words, spaces ignored
    int format;
};

// Scanlines before compression: each row starts with its filter type, so {0, 0x80} is one
// unfiltered row with a single grey sample.
Bytes rowsOf(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); }

// Steps from chunk to chunk: 4 bytes of length, 4 of type, the data, 4 of CRC. After the 8-byte
// signature, an IHDR with 13 data bytes has its CRC at 8 + 8 + 13 = 29, and the next chunk starts
// at 33. The file must be well formed, as the lengths are used as they stand.
Bytes withBrokenCrcs(Bytes file)
{
    // Every chunk's CRC flipped.
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::size_t length = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 | std::size_t(file[at + 2]) << 8 | file[at + 3];
        file[at + 8 + length] ^= 0xFF;
        at += 12 + length;
    }
    return file;
}

// The failure table, one small fixture per line.
TEST(PngDecode, FailuresGiveTheirTexts)
{
    const Bytes oneGreyRow = rowsOf({0, 0x80});
    // The CRC cases below index into this file. IHDR fills bytes 8 to 32, with its CRC from 8 + 21
    // = 29; the IDAT data starts at 8 + 25 + 8 = 41 and is ten bytes long, so + 2 hits compressed
    // data and + 10 the first CRC byte. Changing the picture or its compression moves these
    // places.
    const Bytes good = PngBuilder().header(1, 1, 8, 0).rows(oneGreyRow).end().bytes();
    Bytes badSignature = good;
    badSignature[1] = 'Q';
    // One row of 100 RGBA pixels with its filter byte in front, matching the 100 x 1 header used
    // with it.
    Bytes ramp(1 + 100 * 4);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = std::uint8_t(i % 251);
    ramp[0] = 0;
    Bytes cutStream = zlibCompress(ramp, 6);
    // The last four bytes of a zlib stream are its checksum; taking six also cuts into the
    // compressed data, so the final block never ends.
    cutStream.erase(cutStream.end() - 6, cutStream.end());
    const Bytes tooMuch = zlibCompress(rowsOf({0, 1, 0, 2}), 6); // two rows for a 1x1 picture

    struct FailureCase {
        const char* what;
        Bytes file;
        const char* error;
    };
    // Several cases fix which error wins. 65536 x 1 has few pixels, so it fails on its side
    // length. 16384 x 16384 is 2^28 pixels and is refused, while 11585 x 11585, just under 2^27,
    // gets as far as its missing rows. A stream that breaks off is "corrupt PNG data"; a complete
    // stream with too few rows is "truncated PNG". A bad filter in a row that is present is
    // reported ahead of the rows that are missing.
    const FailureCase cases[] = {
        {"empty file", {}, "not a PNG"},
        {"seven bytes of signature", Bytes(good.begin(), good.begin() + 7), "not a PNG"},
        {"wrong signature byte", badSignature, "not a PNG"},
        {"no IHDR", PngBuilder().rows(oneGreyRow).end().bytes(), "bad PNG header"},
        {"IHDR shorter than 13 bytes is skipped", PngBuilder().chunk("IHDR", Bytes(12, 1)).rows(oneGreyRow).bytes(), "bad PNG header"},
        {"width 0", PngBuilder().header(0, 1, 8, 0).rows(oneGreyRow).bytes(), "bad PNG header"},
        {"negative height", PngBuilder().header(1, 0x80000000u, 8, 0).rows(oneGreyRow).bytes(), "bad PNG header"},
        {"65536 x 1", PngBuilder().header(65536, 1, 8, 0).rows(oneGreyRow).bytes(), "PNG too large"},
        {"16385 x 16385", PngBuilder().header(16385, 16385, 8, 0).rows(oneGreyRow).bytes(), "PNG too large"},
        {"16384 x 16384 is above the pixel limit", PngBuilder().header(16384, 16384, 8, 0).rows(oneGreyRow).bytes(), "PNG too large"},
        {"11585 x 11585 passes the size check", PngBuilder().header(11585, 11585, 8, 0).rows(oneGreyRow).bytes(), "truncated PNG"},
        {"colour type 5", PngBuilder().header(1, 1, 8, 5).rows(oneGreyRow).bytes(), "unsupported PNG format"},
        {"depth 3", PngBuilder().header(1, 1, 3, 0).rows(oneGreyRow).bytes(), "unsupported PNG format"},
        {"depth 32", PngBuilder().header(1, 1, 32, 6).rows(oneGreyRow).bytes(), "unsupported PNG format"},
        {"no IDAT", PngBuilder().header(1, 1, 8, 0).end().bytes(), "corrupt PNG data"},
        {"not a zlib stream", PngBuilder().header(1, 1, 8, 0).chunk("IDAT", Bytes(20, 0x55)).bytes(), "corrupt PNG data"},
        {"stream cut before its final block", PngBuilder().header(100, 1, 8, 6).chunk("IDAT", cutStream).bytes(), "corrupt PNG data"},
        {"more data than the picture needs", PngBuilder().header(1, 1, 8, 0).chunk("IDAT", tooMuch).bytes(), "corrupt PNG data"},
        {"fewer rows than the header promises", PngBuilder().header(1, 3, 8, 0).rows(rowsOf({0, 1, 0, 2})).bytes(), "truncated PNG"},
        {"filter type 5", PngBuilder().header(1, 2, 8, 0).rows(rowsOf({0, 1, 5, 2})).bytes(), "bad PNG filter"},
        {"bad filter before short data", PngBuilder().header(1, 3, 8, 0).rows(rowsOf({9, 1})).bytes(), "bad PNG filter"},
        {"wrong CRCs", withBrokenCrcs(good), "bad PNG chunk CRC"},
        {"wrong IHDR CRC", [&] { Bytes b = good; b[8 + 21] ^= 0x10; return b; }(), "bad PNG chunk CRC"},
        {"wrong IDAT CRC", [&] { Bytes b = good; b[8 + 25 + 8 + 10] ^= 0x01; return b; }(), "bad PNG chunk CRC"},
        {"IDAT data changed under its CRC", [&] { Bytes b = good; b[8 + 25 + 8 + 2] ^= 0x01; return b; }(), "bad PNG chunk CRC"},
    };
    for (const FailureCase& c : cases) {
        const auto d = decode(c.file);
        EXPECT_FALSE(d.image.isValid()) << c.what;
        EXPECT_EQ(d.error, c.error) << c.what;
    }
    EXPECT_FALSE(PngFormat(6).decodeImage(badSignature, nullptr).isValid()) << "no error text is fine";
}

// The reading rules at their edges: each fixture with the words it must give.
TEST(PngDecode, ReadingRules)
{
    // Two colours, 0a141e and 28323c in hex. The row below uses indices 0, 1 and 2, so its last
    // pixel points past the palette.
    const Bytes palette = {10, 20, 30, 40, 50, 60};
    const Bytes paletteRows = rowsOf({0, 0, 1, 2});
    const Bytes rgbRows = rowsOf({0, 1, 2, 3, 4, 5, 6, 1, 2, 3});
    // The transparent colour as three 16-bit big-endian values, 1, 2 and 3. It equals the first
    // and third pixel of rgbRows, not the second.
    const Bytes rgbKey = {0, 1, 0, 2, 0, 3};
    Bytes runsPastEnd = PngBuilder().header(1, 1, 8, 0).rows(rowsOf({0, 0x42})).bytes();
    // Declares 0x1000 = 4096 bytes of data but brings two. The picture before it is complete, so
    // the file must still decode.
    const Bytes trailingChunk = {0, 0, 0x10, 0, 't', 'E', 'X', 't', 1, 2};
    runsPastEnd.insert(runsPastEnd.end(), trailingChunk.begin(), trailingChunk.end());

    // Some words worked out: 0x1B holds the 2-bit samples 0, 1, 2, 3, each scaled by 85. Alpha
    // 0x80 turns the colour 10, 20, 30 into 05, 0a, 0f, and the second palette entry, having no
    // alpha, stays opaque. The 16-bit key 0x1234 leaves 0x1235 visible although both have the high
    // byte 12. The format is ARGB where transparency was applied and RGB otherwise.
    const DecodeCase cases[] = {
        {"16-bit grey keeps the high byte", PngBuilder().header(1, 1, 16, 0).rows(rowsOf({0, 0x12, 0xFF})).bytes(), "ff121212", Image::RGB},
        {"2-bit grey scales 2 to 170", PngBuilder().header(4, 1, 2, 0).rows(rowsOf({0, 0x1B})).bytes(), "ff000000ff555555ffaaaaaaffffffff", Image::RGB},
        {"1-bit grey", PngBuilder().header(3, 1, 1, 0).rows(rowsOf({0, 0xA0})).bytes(), "ffffffffff000000ffffffff", Image::RGB},
        {"palette without PLTE is opaque black", PngBuilder().header(3, 1, 8, 3).rows(paletteRows).bytes(), "ff000000ff000000ff000000", Image::RGB},
        {"index beyond the palette is black", PngBuilder().header(3, 1, 8, 3).chunk("PLTE", palette).rows(paletteRows).bytes(), "ff0a141eff28323cff000000", Image::RGB},
        {"tRNS shorter than the palette", PngBuilder().header(3, 1, 8, 3).chunk("PLTE", palette).chunk("tRNS", {0x80}).rows(paletteRows).bytes(), "80050a0fff28323cff000000", Image::ARGB},
        {"RGB key: exactly the equal pixels are transparent", PngBuilder().header(3, 1, 8, 2).chunk("tRNS", rgbKey).rows(rgbRows).bytes(), "00000000ff04050600000000", Image::ARGB},
        {"16-bit grey key compares all 16 bits", PngBuilder().header(2, 1, 16, 0).chunk("tRNS", {0x12, 0x34}).rows(rowsOf({0, 0x12, 0x34, 0x12, 0x35})).bytes(), "00000000ff121212", Image::ARGB},
        {"colour type 2 at depth 4 reads as grey", PngBuilder().header(2, 1, 4, 2).rows(rowsOf({0, 0xF3, 0x00, 0x00})).bytes(), "ffffffffff333333", Image::RGB},
        {"interlaced 1x1 has the first pass only", PngBuilder().header(1, 1, 8, 0, 1).rows(rowsOf({0, 0x77})).bytes(), "ff777777", Image::RGB},
        {"grey with alpha premultiplies with rounding", PngBuilder().header(2, 1, 8, 4).rows(rowsOf({0, 200, 128, 255, 1})).bytes(), "80646464 01010101", Image::ARGB},
        {"an ancillary chunk with a wrong CRC is skipped", [&] {
             // Signature, IHDR, the tRNS length and type, and six data bytes lead to the first
             // byte of the tRNS CRC. The key is then dropped and the picture comes out opaque,
             // whereas a wrong CRC on IHDR or IDAT fails the file.
             Bytes file = PngBuilder().header(3, 1, 8, 2).chunk("tRNS", rgbKey).rows(rgbRows).bytes();
             file[8 + 25 + 8 + 6] ^= 1;
             return file; }(), "ff010203ff040506ff010203", Image::RGB},
        {"PLTE after the image data", PngBuilder().header(1, 1, 8, 3).rows(rowsOf({0, 1})).chunk("PLTE", palette).end().bytes(), "ff28323c", Image::RGB},
        {"a chunk past the end ends the walk", runsPastEnd, "ff424242", Image::RGB},
        {"the last IHDR counts", PngBuilder().header(5, 5, 8, 0).header(1, 1, 8, 0).rows(rowsOf({0, 9})).bytes(), "ff090909", Image::RGB},
        {"IDAT split across chunks, sub and average rows", [] {
             // The first row uses filter 1, adding the pixel to the left: 200 + 10 = 210 = d2. The
             // second uses filter 3, adding the mean of left and above, rounded down: its first
             // red is 7 + (0 + 10) / 2 = 12 = 0c, its second 7 + (12 + 210) / 2 = 118 = 76. The
             // cut after five bytes falls inside the zlib stream, so the chunks must be joined
             // before inflating.
             const Bytes stream = zlibCompress(rowsOf({1, 10, 5, 4, 200, 100, 50, 3, 7, 7, 7, 7, 7, 7}), 6);
             return PngBuilder().header(2, 2, 8, 2).chunk("IDAT", Bytes(stream.begin(), stream.begin() + 5))
                 .chunk("IDAT", Bytes(stream.begin() + 5, stream.end())).end().bytes();
         }(), "ff0a0504ffd26936ff0c0909ff764026", Image::RGB},
    };
    for (const DecodeCase& c : cases) {
        const auto d = decode(c.file);
        ASSERT_TRUE(d.image.isValid()) << c.what << ": " << d.error;
        EXPECT_EQ(d.image.getFormat(), c.format) << c.what;
        std::string expected = c.pixels;
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        EXPECT_EQ(pixelWords(d.image), expected) << c.what;
    }
}

// Cut files and seeded mutations give a picture or one of the texts, never a crash.
TEST(PngDecode, TruncationsAndMutationsAreSafe)
{
    const ScratchFolder scratch;
    ASSERT_EQ(runProcess({python3(), fixtureScript("png_fixtures.py"), scratch.path().string()}).exitCode, 0);
    std::vector<Bytes> files;
    // Directory order is unspecified, but with one match per prefix the files stand in the order
    // of this list. The seeded rounds below rely on that to pick the same file each time.
    for (const std::string prefix : {"ct3-d4-i1-33x17", "ct6-d16-i1-9x13", "ct2-d8-i0-33x17", "ct0-d1-i0-33x17", "ct4-d8-i1-7x5"})
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                files.push_back(pngtest::readFile(entry.path()));
    ASSERT_EQ(files.size(), 5u);
    // The same eight texts as in the failure table; a new one in the decoder has to be added here
    // as well.
    const std::vector<std::string> texts = {"not a PNG", "bad PNG header", "PNG too large", "unsupported PNG format",
                                            "corrupt PNG data", "truncated PNG", "bad PNG filter", "bad PNG chunk CRC"};
    // Either outcome is accepted, as an edit may leave a readable file. What fails is a picture
    // together with an error text, or no picture with an unknown text.
    const auto check = [&](const Bytes& file, const std::string& what) {
        const auto d = decode(file);
        if (d.image.isValid())
            EXPECT_EQ(d.error, "<untouched>") << what;
        else
            EXPECT_NE(std::find(texts.begin(), texts.end(), d.error), texts.end()) << what << ": " << d.error;
    };
    // Tries each length from zero to one byte short of the whole file.
    for (const Bytes& file : files)
        for (std::size_t cut = 0; cut < file.size(); ++cut)
            check(Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut)), "cut at " + std::to_string(cut));

    // One engine runs through the 4000 rounds, 800 per file, so repeating a single round means
    // replaying the draws before it.
    std::mt19937 engine(31);
    for (int round = 0; round < 4000; ++round) {
        Bytes file = files[std::size_t(round) % files.size()];
        const int edits = 1 + int(engine() % 6);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = engine() % file.size();
            // A flipped bit, a random byte, or one of the extremes 0x00 and 0xFF, which readily
            // turn lengths and sizes into huge or zero values.
            switch (engine() % 3) {
            case 0: file[at] ^= std::uint8_t(1u << (engine() % 8)); break;
            case 1: file[at] = std::uint8_t(engine()); break;
            default: file[at] = std::uint8_t(engine() % 2 ? 0xFF : 0x00); break;
            }
        }
        check(file, "mutation round " + std::to_string(round));
    }
}

constexpr const char* kLimitedChild = "LIRVO_PNG_LIMITED_CHILD";

// Small files that declare huge pictures cost no more than their data can fill, within 1 GiB.
TEST(PngLimits, HeaderBombsInOneGiB)
{
    if (kUnderThreadSanitizer)
        GTEST_SKIP() << "memory limits are not measured under ThreadSanitizer";
    // Work goes on just where inFreshChild returns true. The pixel limit and the memory cap set
    // below last as long as the process and would otherwise affect later tests.
    if (!inFreshChild(kLimitedChild))
        return;
    // Above the default limit, so that what is measured is what the data costs.
    ImageFileFormat::setPixelLimit(std::int64_t(1) << 28);
    // All the rows of a 16384 x 16384 grey picture (256 MiB of zeros in 260 KB of zlib), made before
    // the limit.
    const ScratchFolder scratch;
    const auto streamPath = scratch.path() / "rows.z";
    // 16384 rows of 16384 samples plus a filter byte each, hence 16384 * 16385. Child processes
    // inherit the memory cap, another reason to run python before setting it.
    ASSERT_EQ(runProcess({python3(), "-c",
                          "import sys, zlib\n"
                          "open(sys.argv[1], 'wb').write(zlib.compress(bytes(16384 * 16385), 9))\n",
                          streamPath.string()})
                  .exitCode,
              0);
    const Bytes full = PngBuilder().header(16384, 16384, 8, 0).chunk("IDAT", pngtest::readFile(streamPath)).end().bytes();
    ASSERT_LT(full.size(), 400'000u);

    // RLIMIT_AS counts the whole address space, including what is already mapped, so the current
    // size is added to leave 1 GiB of room from here on.
    const rlim_t limit = rlim_t(statusKiB("VmSize")) * 1024 + (rlim_t(1) << 30);
    const rlimit cap{limit, limit};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);

    // 16384 x 16384 RGBA at 16 bits needs 2 GiB of rows; 100 bytes of file cannot fill them.
    const Bytes bomb = PngBuilder().header(16384, 16384, 16, 6).rows(Bytes(1000, 0)).end().bytes();
    EXPECT_LT(bomb.size(), 100u);
    EXPECT_EQ(decode(bomb).error, "truncated PNG");
    // The same with interlacing, where a row of the first pass has 2048 pixels, or 16385 bytes,
    // still more than the data.
    EXPECT_EQ(decode(PngBuilder().header(16384, 16384, 16, 6, 1).rows(Bytes(1000, 0)).bytes()).error, "truncated PNG");
    // Exactly one complete row with an invalid filter type: it must be reported although the other
    // 16383 rows are missing.
    Bytes firstRow(1 + std::size_t(16384) * 8, 0);
    firstRow[0] = 7;
    EXPECT_EQ(decode(PngBuilder().header(16384, 16384, 16, 6).rows(firstRow).bytes()).error, "bad PNG filter");
    // 65535 x 4096 stays just below 2^28 pixels and uses a side one short of the 65536 refused in
    // the failure table.
    EXPECT_EQ(decode(PngBuilder().header(65535, 4096, 16, 6).rows(Bytes(10, 0)).bytes()).error, "truncated PNG");

    // The rows fit, but a 768 MiB RGB picture does not fit beside them: the failed allocation is
    // "PNG too large".
    EXPECT_EQ(decode(full).error, "PNG too large");
}

} // namespace
} // namespace pelorin
