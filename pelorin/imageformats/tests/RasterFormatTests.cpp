/*
 * Tests the BMP, GIF and ICO decoders and the BMP encoder, with PIL as the outside reference.
 * Input comes from two sources: fixtures written by a Python script into a scratch folder, and
 * files put together byte by byte by the helpers here, where a test can cut or patch a known
 * offset. Some tests call one decoder directly to pin its message; others go through
 * ImageFileFormat::loadFromMemory, which is handed nothing but the bytes. Expected pixels are
 * mostly written as premultiplied ARGB words, so a fully transparent pixel is 0. Two tests change
 * process-wide limits and therefore need a child process or a reset at the end.
 */
#include "pelorin/imageformats/BmpFormat.h"
#include "pelorin/imageformats/GifFormat.h"
#include "pelorin/imageformats/GifWriter.h"
#include "pelorin/imageformats/IcoFormat.h"
#include "pelorin/imageformats/tests/PngTestSupport.h"

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestIsolation.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

#include <sys/resource.h>

namespace pelorin {
namespace {

using lirvo::testing::inFreshChild;
using lirvo::testing::python3;
using lirvo::testing::runProcess;
using lirvo::testing::ScratchFolder;
using lirvo::testing::splitLines;
using pngtest::Bytes;
using pngtest::readFile;
using pngtest::writeFile;

struct Decoded {
    Image image;
    std::string error;
};

// Calls the given decoder directly, so a message can be pinned to one format. The marker text
// would show up in a comparison if the decoder left the error string alone.
Decoded decodeWith(const ImageFileFormat& format, const Bytes& file)
{
    Decoded d;
    d.error = "<untouched>";
    d.image = format.decodeImage(file, &d.error);
    return d;
}

std::uint32_t word(const Image& image, int x, int y) { return image.getBitmapData().getPixelARGB(x, y); }

// Returns the largest difference among the four bytes, not their sum: 0xFF102030 against
// 0xFF112233 gives 3, from the lowest byte.
int channelDifference(std::uint32_t a, std::uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

// Writes the low byte first, as GIF, BMP and ICO all store their numbers: 300 becomes 0x2C, 0x01.
void putLe16(Bytes& b, int v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void putLe32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

// A GIF around LZW data: screen, optional global table, optional transparency, one image.
Bytes gifFile(int screenW, int screenH, const Bytes& globalTable, int left, int top, int w, int h,
              const Bytes& lzw, int minimum, int transparent = -1, const Bytes& localTable = {}, bool interlaced = false)
{
    // Finds the size field of a colour table, where b stands for 2^(b+1) entries of three bytes.
    // The 12 bytes of greyTable give 1: 6 is too small and 12 fits.
    auto tableBits = [](const Bytes& t) {
        int b = 0;
        while ((3u << (b + 1)) < t.size())
            ++b;
        return b;
    };
    Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
    putLe16(f, screenW);
    putLe16(f, screenH);
    // The top bit announces a global table. Without it the size field means nothing and the image
    // descriptor follows the 13-byte header directly.
    f.push_back(globalTable.empty() ? 0 : std::uint8_t(0x80 | tableBits(globalTable)));
    // Background index and pixel aspect ratio.
    f.insert(f.end(), {0, 0});
    f.insert(f.end(), globalTable.begin(), globalTable.end());
    // A graphic control extension: 4 bytes of data, of which the first, 1, switches transparency
    // on and the last is the transparent index.
    if (transparent >= 0)
        f.insert(f.end(), {0x21, 0xF9, 4, 1, 0, 0, std::uint8_t(transparent), 0});
    f.push_back(0x2C);
    putLe16(f, left);
    putLe16(f, top);
    putLe16(f, w);
    putLe16(f, h);
    // Bit 6 marks interlaced rows and bit 7 a local table, whose size field has the same form as
    // the global one.
    std::uint8_t packed = interlaced ? 0x40 : 0;
    if (!localTable.empty())
        packed |= std::uint8_t(0x80 | tableBits(localTable));
    f.push_back(packed);
    f.insert(f.end(), localTable.begin(), localTable.end());
    f.push_back(std::uint8_t(minimum));
    // A sub-block's length is a single byte, so the data is split at 255: 600 bytes go out as 255,
    // 255 and 90.
    for (std::size_t at = 0; at < lzw.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, lzw.size() - at);
        f.push_back(std::uint8_t(n));
        f.insert(f.end(), lzw.begin() + std::ptrdiff_t(at), lzw.begin() + std::ptrdiff_t(at + n));
    }
    // The empty sub-block ends the image data and 0x3B is the trailer that ends the file.
    f.insert(f.end(), {0, 0x3B});
    return f;
}

// Four colours: index k is grey 60 × k + 10.
Bytes greyTable()
{
    Bytes t;
    for (int k = 0; k < 4; ++k)
        t.insert(t.end(), 3, std::uint8_t(60 * k + 10));
    return t;
}

// What the reference reader saw in one file: the rectangle of the first image, and the words of
// the whole picture row by row, including those outside that rectangle.
struct Fixture {
    std::string name;
    int left, top, width, height;
    std::vector<std::uint32_t> words;
};

// Runs the script, which writes its files into the scratch folder and prints one line for each:
// name, rectangle, then the pixels as one run of hex. The folder must outlive any reading of the
// files, so the caller owns it.
std::vector<Fixture> generateFixtures(const ScratchFolder& scratch)
{
    const auto run = runProcess({python3(), std::string(LIRVO_IMAGEFORMATS_TEST_DIR) + "/raster_fixtures.py",
                                 scratch.path().string()});
    // A non-fatal check, because gtest's ASSERT macros return without a value and cannot stand in
    // a function that returns one.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<Fixture> fixtures;
    for (const std::string& line : splitLines(run.out)) {
        std::istringstream fields(line);
        Fixture f;
        std::string hex;
        fields >> f.name >> f.left >> f.top >> f.width >> f.height >> hex;
        // Eight hex digits make one word, so "ff0000ff00000000" gives an opaque blue pixel and a
        // transparent one. A remainder shorter than eight digits is not read.
        for (std::size_t at = 0; at + 8 <= hex.size(); at += 8)
            f.words.push_back(std::uint32_t(std::stoul(hex.substr(at, 8), nullptr, 16)));
        fixtures.push_back(std::move(f));
    }
    return fixtures;
}

// Files from independent writers decode as PIL decodes them: GIFs inside their first image's rectangle
// (transparent outside it), BMPs and icons everywhere (16-bit fields within one step).
TEST(RasterDecode, MatchesTheReferenceDecoderOnOtherWritersFiles)
{
    const ScratchFolder scratch;
    const auto fixtures = generateFixtures(scratch);
    // A floor on the count, so that a script printing little or nothing cannot let the loop below
    // pass without testing.
    ASSERT_GE(fixtures.size(), 20u);
    for (const Fixture& f : fixtures) {
        const Bytes file = readFile(scratch.path() / f.name);
        std::string error;
        const Image image = ImageFileFormat::loadFromMemory(file, &error);
        ASSERT_TRUE(image.isValid()) << f.name << ": " << error;
        const int width = image.getWidth(), height = image.getHeight();
        ASSERT_EQ(std::size_t(width) * std::size_t(height), f.words.size()) << f.name;
        // Widening a 5-bit or 6-bit field to 8 bits can be rounded in more than one way, so files
        // with 565 in their name may differ by one per channel. Others must match exactly.
        const int tolerance = f.name.find("565") != std::string::npos ? 1 : 0;
        // Reporting stops after five wrong pixels, since a decoder fault would otherwise fill the
        // log with one message per pixel.
        int faults = 0;
        for (int y = 0; y < height && faults < 5; ++y)
            for (int x = 0; x < width && faults < 5; ++x) {
                // The right and bottom edges are exclusive. Outside the rectangle the word must be
                // 0, whatever the reference holds there.
                const bool inside = x >= f.left && x < f.left + f.width && y >= f.top && y < f.top + f.height;
                const std::uint32_t expected = inside ? f.words[std::size_t(y) * std::size_t(width) + std::size_t(x)] : 0;
                if (channelDifference(word(image, x, y), expected) > tolerance) {
                    ADD_FAILURE() << f.name << " at " << x << "," << y << ": " << std::hex << word(image, x, y)
                                  << " expected " << expected;
                    ++faults;
                }
            }
    }
}

// Every cut and thousands of seeded mutations give a picture or a message, never a crash or a hang.
TEST(RasterDecode, HostileInputGivesAPictureOrAMessage)
{
    const ScratchFolder scratch;
    // The returned words are not needed here, just the files the script leaves in the folder.
    generateFixtures(scratch);
    // The fixed seed makes each mutation repeatable from the name and round printed on failure.
    std::mt19937 rng(12345);
    for (const char* name : {"pil.gif", "interlaced.gif", "anim.gif", "core24.bmp", "rle8.bmp", "rle4.bmp",
                             "v5_32.bmp", "rgb565.bmp", "small.ico", "icon.ico"}) {
        const Bytes original = readFile(scratch.path() / name);
        // Files below 800 bytes are cut at each length from 0 up; larger ones are sampled, a
        // 4,000-byte file at every tenth byte.
        const std::size_t step = std::max<std::size_t>(1, original.size() / 400);
        for (std::size_t cut = 0; cut < original.size(); cut += step) {
            std::string error;
            const Image image = ImageFileFormat::loadFromMemory(std::span(original).first(cut), &error);
            EXPECT_TRUE(image.isValid() || !error.empty()) << name << " cut at " << cut;
        }
        for (int round = 0; round < 1500; ++round) {
            Bytes mutated = original;
            // One to four random bytes are overwritten, which leaves most of the file intact, so
            // that the damage also reaches code behind the header checks.
            const int changes = 1 + int(rng() % 4);
            for (int c = 0; c < changes; ++c)
                mutated[rng() % mutated.size()] = std::uint8_t(rng());
            std::string error;
            const Image image = ImageFileFormat::loadFromMemory(mutated, &error);
            // Either outcome is accepted, but not a failure without a message.
            EXPECT_TRUE(image.isValid() || !error.empty()) << name << " round " << round;
        }
    }
}

TEST(GifDecode, FailuresGiveTheirMessages)
{
    const Bytes pixels = gifLzwEncode(Bytes{1, 2, 3, 0}, 2);
    // A valid 2 x 2 file from which most cases below are cut or patched. Its header takes bytes 0
    // to 12, the table 13 to 24, the descriptor 25 to 34, and byte 35 is the LZW size.
    const Bytes good = gifFile(2, 2, greyTable(), 0, 0, 2, 2, pixels, 2);
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    const Bytes header(good.begin(), good.begin() + 13);
    const std::size_t descriptor = 13 + 12;
    // Cases follow the order in which the file is laid out, so each cut or patch leaves the
    // earlier parts valid. The file with the cut local table has no global one: its descriptor
    // starts at 13, the table at 23, and five of its twelve bytes remain. LZW sizes 1 and 12 lie
    // on the two sides of the accepted range.
    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"short", Bytes(good.begin(), good.begin() + 12), "not a GIF"},
        {"wrong signature", with(4, '8'), "not a GIF"},
        {"global table cut", Bytes(good.begin(), good.begin() + 20), "truncated GIF"},
        {"ends after the table", Bytes(good.begin(), good.begin() + std::ptrdiff_t(descriptor)), "GIF has no image"},
        {"trailer first", [&] { Bytes b(good.begin(), good.begin() + std::ptrdiff_t(descriptor)); b.push_back(0x3B); return b; }(), "GIF has no image"},
        {"unknown block", with(descriptor, 0x99), "bad GIF block"},
        {"descriptor cut", Bytes(good.begin(), good.begin() + std::ptrdiff_t(descriptor + 5)), "truncated GIF"},
        {"zero-size screen and image", gifFile(0, 0, greyTable(), 0, 0, 0, 0, pixels, 2), "GIF too large"},
        {"local table cut", [&] { Bytes b = gifFile(2, 2, {}, 0, 0, 2, 2, pixels, 2, -1, greyTable()); b.resize(13 + 10 + 5); return b; }(), "truncated GIF"},
        {"no LZW size byte", Bytes(good.begin(), good.begin() + std::ptrdiff_t(descriptor + 10)), "truncated GIF"},
        {"LZW size 1", with(descriptor + 10, 1), "bad GIF LZW size"},
        {"LZW size 12", with(descriptor + 10, 12), "bad GIF LZW size"},
    };
    const GifFormat gif;
    for (const auto& c : cases) {
        const Decoded d = decodeWith(gif, c.file);
        EXPECT_FALSE(d.image.isValid()) << c.what;
        EXPECT_EQ(d.error, c.message) << c.what;
    }
}

TEST(GifDecode, HandBuiltLayouts)
{
    const GifFormat gif;
    // As a 3 x 2 picture this is row 0, 1, 2 above row 3, 3, 2.
    const Bytes indices = {0, 1, 2, 3, 3, 2};
    const Bytes lzw = gifLzwEncode(indices, 2);
    // The opaque word of entry k of greyTable: k = 2 gives 130 in each colour channel.
    auto grey = [](int k) { return 0xFF000000u | 0x010101u * std::uint32_t(60 * k + 10); };

    // A zero-size screen takes the image's size.
    Decoded d = decodeWith(gif, gifFile(0, 0, greyTable(), 0, 0, 3, 2, lzw, 2));
    ASSERT_TRUE(d.image.isValid()) << d.error;
    EXPECT_EQ(d.image.getWidth(), 3);
    EXPECT_EQ(word(d.image, 2, 1), grey(2));

    // An image larger than the screen is cut at its edges; the position is respected.
    d = decodeWith(gif, gifFile(3, 2, greyTable(), 1, 1, 3, 2, lzw, 2));
    ASSERT_TRUE(d.image.isValid()) << d.error;
    // The image starts at (1, 1) on a 3 x 2 screen, so just the first two pixels of its top row
    // fit, indices 0 and 1. The rest of the screen stays transparent.
    EXPECT_EQ(word(d.image, 0, 0), 0u);
    EXPECT_EQ(word(d.image, 1, 1), grey(0));
    EXPECT_EQ(word(d.image, 2, 1), grey(1));

    // No colour table at all: fully transparent. A local table replaces the global one.
    d = decodeWith(gif, gifFile(3, 2, {}, 0, 0, 3, 2, lzw, 2));
    ASSERT_TRUE(d.image.isValid()) << d.error;
    EXPECT_EQ(word(d.image, 1, 0), 0u);
    Bytes local = greyTable();
    // Byte 3 is the red of entry 1, which turns grey 70 into (200, 70, 70), or 0xFFC84646. With
    // the global table the pixel would be 0xFF464646.
    local[3] = 200;
    d = decodeWith(gif, gifFile(3, 2, greyTable(), 0, 0, 3, 2, lzw, 2, -1, local));
    EXPECT_EQ(word(d.image, 1, 0), 0xFFC84646u);

    // Transparency index 0 leaves index 0 transparent.
    d = decodeWith(gif, gifFile(3, 2, greyTable(), 0, 0, 3, 2, lzw, 2, 0));
    EXPECT_EQ(word(d.image, 0, 0), 0u);
    EXPECT_EQ(word(d.image, 1, 0), grey(1));

    // Interlaced: the third decoded row lands on row 16 (rows 0, 8, 16, 4, ...).
    Bytes rows(20 * 1);
    for (int i = 0; i < 20; ++i)
        rows[std::size_t(i)] = std::uint8_t(i % 4);
    d = decodeWith(gif, gifFile(1, 20, greyTable(), 0, 0, 1, 20, gifLzwEncode(rows, 2), 2, -1, {}, true));
    ASSERT_TRUE(d.image.isValid()) << d.error;
    EXPECT_EQ(word(d.image, 0, 16), grey(2));
    EXPECT_EQ(word(d.image, 0, 4), grey(3));
    EXPECT_EQ(word(d.image, 0, 1), grey(int(std::size_t(10) % 4)));

    // Cut LZW data: what was decoded is drawn, the rest stays transparent.
    Bytes many(400, 0);
    // The pattern is varied so that the LZW data is spread over the picture, and half of it cannot
    // reach the last pixel.
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = std::uint8_t((i * 7 / 3) % 4);
    Bytes cut = gifLzwEncode(many, 2);
    cut.resize(cut.size() / 2);
    d = decodeWith(gif, gifFile(20, 20, greyTable(), 0, 0, 20, 20, cut, 2));
    // A picture is still returned, although the stream has neither all its pixels nor an end code.
    ASSERT_TRUE(d.image.isValid()) << d.error;
    EXPECT_EQ(word(d.image, 0, 0), grey(0));
    EXPECT_EQ(word(d.image, 19, 19), 0u);
}

// An encoder that fills the table to 4,095 and goes on in 12-bit codes without a clear.
TEST(GifDecode, FullTableWithoutClearMatchesAnIndependentEncoder)
{
    const ScratchFolder scratch;
    // The script carries its own LZW encoder. It adds entries until 4,095 is taken, then keeps
    // emitting 12-bit codes from the full table and sends no second clear code. Its own checks
    // demand that the table really filled up and that PIL reads the same indices back, so a
    // failure further down points at the decoder here.
    const char* script = R"(
import random, sys
from PIL import Image
rng = random.Random(3)
w, h = 300, 200
idx = [rng.randrange(4) if rng.random() < 0.7 else 0 for _ in range(w * h)]
mn = 2; clear = 1 << mn; end = clear + 1
codes = []; table = {}; nxt = clear + 2; size = mn + 1
out = bytearray(); acc = 0; n = 0
def put(c, s):
    global acc, n
    acc |= c << n; n += s
    while n >= 8:
        out.append(acc & 255); acc >>= 8; n -= 8
put(clear, size)
p = (idx[0],)
for v in idx[1:]:
    q = p + (v,)
    if q in table or len(q) == 1:
        p = q; continue
    put(table[p] if len(p) > 1 else p[0], size)
    if nxt <= 4095:
        table[q] = nxt
        if nxt >= (1 << size) and size < 12: size += 1
        nxt += 1
    p = (v,)
put(table[p] if len(p) > 1 else p[0], size); put(end, size)
if n: out.append(acc & 255)
assert nxt == 4096
hdr = b'GIF89a' + w.to_bytes(2,'little') + h.to_bytes(2,'little') + bytes([0x81,0,0])
hdr += bytes([0,0,0, 85,85,85, 170,170,170, 255,255,255])
body = b'\x2c' + bytes(4) + w.to_bytes(2,'little') + h.to_bytes(2,'little') + b'\x00' + bytes([mn])
for i in range(0, len(out), 255):
    body += bytes([len(out[i:i+255])]) + out[i:i+255]
open(sys.argv[1] + '/full.gif', 'wb').write(hdr + body + b'\x00\x3b')
open(sys.argv[1] + '/full.idx', 'wb').write(bytes(idx))
assert list(Image.open(sys.argv[1] + '/full.gif').getdata()) == idx
)";
    const auto run = runProcess({python3(), "-c", script, scratch.path().string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Bytes file = readFile(scratch.path() / "full.gif");
    // One byte per pixel, the plain index before encoding.
    const Bytes expected = readFile(scratch.path() / "full.idx");
    const Decoded d = decodeWith(GifFormat(), file);
    ASSERT_TRUE(d.image.isValid()) << d.error;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The script's table holds 0, 85, 170 and 255, that is 0x55 times the index, so index 2
        // gives 0xFFAAAAAA.
        const std::uint32_t want = 0xFF000000u | 0x555555u * expected[i];
        // The picture is 300 wide: i = 301 is pixel (1, 1).
        ASSERT_EQ(word(d.image, int(i % 300), int(i / 300)), want) << i;
    }
}

// A 40-byte file claiming a huge screen must not clear a gigabyte canvas when its image is tiny, and
// the decoders stay within 1 GiB on files that claim the largest sizes.
TEST(RasterDecode, MemoryBombsStayWithinAGigabyte)
{
    // The address-space limit set below holds for the whole process, and an unprivileged process
    // cannot raise a lowered hard limit again, so the body runs just where inFreshChild returns
    // true.
    if (lirvo::testing::kUnderThreadSanitizer || !inFreshChild("RASTER_BOMB_CHILD"))
        return;
    // The limit counts address space and not memory in use, so what the process has mapped already
    // is added to the 1 GiB allowance. VmSize comes in KiB.
    const rlim_t cap = rlim_t(lirvo::testing::statusKiB("VmSize")) * 1024 + (rlim_t(1) << 30);
    const rlimit limit{cap, cap};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    const Bytes lzw = gifLzwEncode(Bytes{1}, 2);
    // Canvas 65,535 × 4,096 is within the pixel limit but 1 GiB of ARGB.
    Decoded d = decodeWith(GifFormat(), gifFile(65535, 4096, greyTable(), 0, 0, 1, 1, lzw, 2));
    // Both outcomes are allowed: 65,535 x 4,096 pixels of four bytes come to 16 KiB less than 1
    // GiB, so a decoder may refuse the file or return a picture of some size. Running out of
    // memory is what must not happen.
    EXPECT_TRUE(d.image.isValid() || d.error == "GIF too large") << d.error;
    d = decodeWith(GifFormat(), gifFile(16, 16, greyTable(), 0, 0, 16384, 16384, lzw, 2));
    EXPECT_TRUE(d.image.isValid()) << d.error; // the index buffer follows the data, not the claimed size

    // The fields in order: signature, file size, reserved, data offset, header size 40, width,
    // height, one plane, 8 bits, compression.
    Bytes bmp = {'B', 'M'};
    putLe32(bmp, 0);
    putLe32(bmp, 0);
    putLe32(bmp, 0);
    putLe32(bmp, 40);
    putLe32(bmp, 16384);
    putLe32(bmp, 16384);
    putLe16(bmp, 1);
    putLe16(bmp, 8);
    putLe32(bmp, 1); // RLE8: no size check on the data
    // Zeros fill the rest of the header, a palette of 256 four-byte entries and four bytes of
    // data. The count of colours used is thus 0, which BMP defines as a full palette.
    bmp.resize(14 + 40 + 1024 + 4, 0);
    d = decodeWith(BmpFormat(), bmp);
    EXPECT_TRUE(d.image.isValid() || d.error == "bad BMP size") << d.error;
}

// Writes the 14-byte file header and an info header, with nothing after them; callers append
// masks, palette and pixels. A negative height is kept as its 32-bit pattern and means rows stored
// from the top. Size, resolution and important-colour fields are left 0.
Bytes bmpHeader(int headerSize, std::int32_t width, std::int32_t height, int bits, int compression, int coloursUsed,
                std::uint32_t dataOffset)
{
    Bytes b = {'B', 'M'};
    putLe32(b, 0);
    putLe32(b, 0);
    putLe32(b, dataOffset);
    putLe32(b, std::uint32_t(headerSize));
    putLe32(b, std::uint32_t(width));
    putLe32(b, std::uint32_t(height));
    putLe16(b, 1);
    putLe16(b, bits);
    putLe32(b, std::uint32_t(compression));
    putLe32(b, 0);
    putLe32(b, 0);
    putLe32(b, 0);
    putLe32(b, std::uint32_t(coloursUsed));
    putLe32(b, 0);
    // The fields above fill 54 bytes, exactly a 40-byte info header. A size of 56 adds 16 zero
    // bytes, which hold the four channel masks.
    b.resize(14 + std::size_t(headerSize), 0);
    return b;
}

TEST(BmpDecode, FailuresGiveTheirMessages)
{
    Bytes good = bmpHeader(40, 2, 2, 24, 0, 0, 0);
    // Two pixels of three bytes are padded to 8 bytes a row, so two rows need 16 and the file has
    // 70 bytes.
    good.resize(good.size() + 16, 0x40);
    // Overwrites a little-endian 32-bit field in a copy, lengthening it if the field lies beyond
    // the end. Taking the bytes by value lets calls be nested to change two fields.
    auto with = [&](Bytes b, std::size_t at, std::uint32_t v) {
        b.resize(std::max(b.size(), at + 4));
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
        return b;
    };
    // Offsets used by the cases: 14 is the header size, 18 the width, 22 the height and 28 the
    // bits per pixel. Height -2^31 is special because its absolute value does not fit in 32 signed
    // bits. Setting 8 bits makes a palette necessary, and the 16 bytes behind the header are too
    // few for it.
    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"too short", Bytes(good.begin(), good.begin() + 25), "not a BMP"},
        {"header size 8", with(good, 14, 8), "bad BMP header size"},
        {"header beyond the data", with(good, 14, 4000), "bad BMP header size"},
        {"info header cut", with(Bytes(good.begin(), good.begin() + 40), 14, 20), "truncated BMP"},
        {"height -2^31", with(good, 22, 0x80000000u), "bad BMP size"},
        {"width 0", with(good, 18, 0), "bad BMP size"},
        {"width 70000", with(good, 18, 70000), "bad BMP size"},
        {"above 2^28 pixels", with(with(good, 18, 65535), 22, 65535), "bad BMP size"},
        {"2 bits", [&] { Bytes b = good; b[28] = 2; return b; }(), "unsupported BMP depth"},
        {"palette cut", [&] { Bytes b = good; b[28] = 8; return b; }(), "truncated BMP palette"},
        {"pixels cut", Bytes(good.begin(), good.end() - 1), "truncated BMP"},
    };
    for (const auto& c : cases) {
        const Decoded d = decodeWith(BmpFormat(), c.file);
        EXPECT_FALSE(d.image.isValid()) << c.what;
        EXPECT_EQ(d.error, c.message) << c.what;
    }
}

TEST(BmpDecode, HandBuiltLayouts)
{
    // Top-down twin of a bottom-up 24-bit file.
    Bytes up = bmpHeader(40, 1, 2, 24, 0, 0, 0);
    // Each row is one pixel as blue, green, red and a padding byte. The bottom row comes first, so
    // 4, 5, 6 is the top pixel and reads as 0xFF060504.
    up.insert(up.end(), {1, 2, 3, 0, 4, 5, 6, 0});
    Bytes down = bmpHeader(40, 1, -2, 24, 0, 0, 0);
    down.insert(down.end(), {4, 5, 6, 0, 1, 2, 3, 0});
    const Decoded a = decodeWith(BmpFormat(), up), b = decodeWith(BmpFormat(), down);
    ASSERT_TRUE(a.image.isValid() && b.image.isValid()) << a.error << b.error;
    EXPECT_EQ(word(a.image, 0, 0), 0xFF060504u);
    EXPECT_EQ(word(b.image, 0, 0), 0xFF060504u);
    EXPECT_EQ(word(b.image, 0, 1), 0xFF030201u);

    // 32-bit BI_RGB: fourth bytes all 0 decode opaque; one non-zero byte makes them alpha.
    Bytes zero = bmpHeader(40, 2, 1, 32, 0, 0, 0);
    zero.insert(zero.end(), {10, 20, 30, 0, 40, 50, 60, 0});
    EXPECT_EQ(word(decodeWith(BmpFormat(), zero).image, 0, 0), 0xFF1E140Au);
    Bytes some = zero;
    // The last byte is the second pixel's alpha. Once it is non-zero the first pixel's 0 counts as
    // alpha too, and its premultiplied word becomes 0.
    some[some.size() - 1] = 255;
    EXPECT_EQ(word(decodeWith(BmpFormat(), some).image, 0, 0), 0u);
    EXPECT_EQ(word(decodeWith(BmpFormat(), some).image, 1, 0), 0xFF3C3228u);

    // 16 bits without masks is 5-5-5; hand masks at 16 and 32 bits, a full-word mask included.
    Bytes five = bmpHeader(40, 1, 1, 16, 0, 0, 0);
    // The low half is the pixel, and the high half pads the row to four bytes.
    putLe32(five, 0x7C00); // red full, as 5-5-5
    EXPECT_EQ(word(decodeWith(BmpFormat(), five).image, 0, 0), 0xFFFF0000u);
    Bytes m16 = bmpHeader(40, 1, 1, 16, 3, 0, 0);
    // With a 40-byte header the three masks follow it directly. 0x07E0 is then all of green and no
    // bit of red or blue.
    for (std::uint32_t m : {0xF800u, 0x07E0u, 0x001Fu})
        putLe32(m16, m);
    putLe32(m16, 0x07E0);
    EXPECT_EQ(word(decodeWith(BmpFormat(), m16).image, 0, 0), 0xFF00FF00u);
    Bytes m32 = bmpHeader(56, 1, 1, 32, 3, 0, 0);
    // A 56-byte header has its masks inside, from byte 40 of the info header, so they are patched
    // in place instead of appended.
    for (std::size_t i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            m32[14 + 40 + 4 * i + std::size_t(k)] = std::uint8_t((std::array<std::uint32_t, 4>{0xFFFFFFFFu, 0, 0xFF, 0}[i] >> (8 * k)));
    // Red's mask covers the whole word, and 0x80000000 is half of that range: 127.5 of 255, which
    // has to come out as 0x7F. Scaling such a field needs more than 32 bits.
    putLe32(m32, 0x80000000u);
    EXPECT_EQ(word(decodeWith(BmpFormat(), m32).image, 0, 0), 0xFF7FFF00u);

    // Colours used 300 means a full table; colours used 16 makes index 16 opaque black.
    for (int used : {300, 16}) {
        Bytes p = bmpHeader(40, 1, 1, 8, 0, used, 0);
        // Eight bits can address 256 entries, so a count of 300 is cut to that, and the pixels are
        // expected right after entry 255.
        const int entries = used == 300 ? 256 : 16;
        for (int k = 0; k < entries; ++k)
            p.insert(p.end(), {std::uint8_t(k), std::uint8_t(k), std::uint8_t(k), 0});
        // The pixel is index 20 with three padding bytes. With 256 entries it is grey 20, or 0x14;
        // with 16 entries it lies beyond the table.
        p.insert(p.end(), {20, 0, 0, 0});
        const Decoded d = decodeWith(BmpFormat(), p);
        ASSERT_TRUE(d.image.isValid()) << used << d.error;
        EXPECT_EQ(word(d.image, 0, 0), used == 300 ? 0xFF141414u : 0xFF000000u) << used;
    }

    // RLE8 without an end marker, and a delta past the picture that draws nothing more.
    Bytes rle = bmpHeader(40, 4, -2, 8, 1, 2, 0);
    rle.insert(rle.end(), {0, 0, 200, 0, 255, 255, 255, 0});
    // A run of two pixels of index 1, then a delta of 9 to the right and 0 down, then a run of
    // three that starts at x = 11 in a picture 4 wide. The data stops there, and pixels it never
    // reached stay transparent.
    rle.insert(rle.end(), {2, 1, 0, 2, 9, 0, 3, 1});
    const Decoded r = decodeWith(BmpFormat(), rle);
    ASSERT_TRUE(r.image.isValid()) << r.error;
    EXPECT_EQ(word(r.image, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(word(r.image, 2, 0), 0u);
    EXPECT_EQ(word(r.image, 0, 1), 0u);
}

// Ours written, PIL read back: the unpremultiplied source; single-channel pictures become white.
// Our files read back the same in PIL and in our own reader, a wholly transparent picture included.
TEST(BmpEncode, ReadsBackInTheReferenceDecoder)
{
    const ScratchFolder scratch;
    Image gradient(Image::ARGB, 7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            gradient.setPixelAt(x, y, Colour::fromRGBA(std::uint8_t(x * 30), std::uint8_t(y * 50), 77, std::uint8_t(255 - x * 20)));
    Image transparent(Image::ARGB, 7, 5);
    transparent.clear({0, 0, 7, 5}, Colour(0));
    // Builds the same text as the Python line below: unpremultiplied red, green, blue and alpha of
    // each pixel, row by row.
    const auto words = [](const Image& image) {
        std::string all;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x) {
                const Colour c = image.getPixelAt(x, y);
                char hex[9];
                std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha());
                all += hex;
            }
        return all;
    };
    for (const Image* picture : {&gradient, &transparent}) {
        const Bytes file = BmpFormat().encodeImage(*picture);
        // The pixels start at byte 122, and 7 x 5 of them take four bytes each. Rows of 28 bytes
        // need no padding.
        ASSERT_EQ(file.size(), 122u + 4 * 35);
        writeFile(scratch.path() / "ours.bmp", file);
        const auto run = runProcess({python3(), "-c",
                                     "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
                                     "print(''.join('%02x%02x%02x%02x' % p for p in im.getdata()))",
                                     (scratch.path() / "ours.bmp").string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(splitLines(run.out).at(0), words(*picture));
        const Decoded back = decodeWith(BmpFormat(), file);
        ASSERT_TRUE(back.image.isValid()) << back.error;
        // The transparent picture is the hard case: in a plain 32-bit file, fourth bytes that are
        // all 0 decode as opaque, so the written header has to say that they are alpha.
        EXPECT_EQ(words(back.image), words(*picture));
    }

    Image mask(Image::SingleChannel, 2, 1);
    mask.setPixelAt(0, 0, Colour::fromRGBA(0, 0, 0, 128));
    const Bytes m = BmpFormat().encodeImage(mask);
    // The channel's value 128 lands in alpha, and the colour is written as white.
    EXPECT_EQ(Bytes(m.begin() + 122, m.begin() + 126), (Bytes{255, 255, 255, 128}));
    EXPECT_TRUE(BmpFormat().encodeImage(Image()).empty());
}

// Lays out a 6-byte header, one 16-byte directory record per size, then the entries' data in the
// same order. Each size needs an entry of the same index. Records state 32 bits per pixel whatever
// the entry really holds.
Bytes icoFile(const std::vector<std::array<int, 2>>& sizes, const std::vector<Bytes>& entries, int claimed = -1)
{
    Bytes f = {0, 0, 1, 0};
    putLe16(f, claimed < 0 ? int(sizes.size()) : claimed);
    // Data starts behind all the records: with two entries the first lies at 6 + 32 = 38, and the
    // next follows at 38 plus the first one's length.
    std::uint32_t offset = std::uint32_t(6 + 16 * sizes.size());
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        // Width and height have one byte each, in which ICO uses 0 for 256.
        f.insert(f.end(), {std::uint8_t(sizes[k][0]), std::uint8_t(sizes[k][1]), 0, 0, 1, 0, 32, 0});
        putLe32(f, std::uint32_t(entries[k].size()));
        putLe32(f, offset);
        offset += std::uint32_t(entries[k].size());
    }
    for (const Bytes& e : entries)
        f.insert(f.end(), e.begin(), e.end());
    return f;
}

// A bitmap entry: w × w, 4 or 32 bits, all pixels palette entry 1 (red) or the given word, with an AND
// mask whose left half is set.
Bytes iconBitmap(int w, int bits)
{
    // An icon's bitmap states twice its height, because the AND mask is stored as a second set of
    // rows below the colours.
    Bytes b = bmpHeader(40, w, 2 * w, bits, 0, 0, 0);
    // Icon entries start at the info header, so the 14-byte file header is dropped.
    b.erase(b.begin(), b.begin() + 14);
    if (bits == 4) {
        for (int k = 0; k < 16; ++k)
            b.insert(b.end(), {0, 0, std::uint8_t(k == 1 ? 255 : 0), 0});
        // One byte holds two pixels of index 1. At widths 16 and 32 a row is 8 or 16 bytes and
        // needs no padding.
        for (int i = 0; i < w * w / 2; ++i)
            b.push_back(0x11);
    } else {
        for (int i = 0; i < w * w; ++i)
            b.insert(b.end(), {0, 255, 0, 200});
    }
    // The mask has one bit per pixel, padded to four bytes a row. At width 32 the first two of
    // four bytes are set, at width 16 the first one, which is the left half in both cases.
    for (int y = 0; y < w; ++y)
        for (int i = 0; i < (w + 31) / 32 * 4; ++i)
            b.push_back(i < w / 16 ? 0xFF : 0);
    return b;
}

TEST(IcoDecode, ChoosesTheLargestEntryAndAppliesTheMask)
{
    const IcoFormat ico;
    // The two 32 x 32 entries look different, green with alpha 200 against red, so a pixel shows
    // which one was chosen.
    const Bytes small = iconBitmap(16, 4), mid = iconBitmap(32, 4), big = iconBitmap(32, 32);
    // A 4-bit entry with the left half of its mask set: left transparent, right opaque red.
    Decoded d = decodeWith(ico, icoFile({{16, 16}, {32, 32}}, {small, mid}));
    ASSERT_TRUE(d.image.isValid()) << d.error;
    EXPECT_EQ(d.image.getWidth(), 32);
    EXPECT_EQ(word(d.image, 3, 5), 0u);
    EXPECT_EQ(word(d.image, 20, 5), 0xFFFF0000u);
    // A 32-bit entry keeps its alpha whatever its mask says; equal areas: the first wins.
    d = decodeWith(ico, icoFile({{32, 32}, {32, 32}}, {big, mid}));
    ASSERT_TRUE(d.image.isValid()) << d.error;
    EXPECT_EQ(d.image.getBitmapData().getPixelColour(3, 5).getARGB(), Colour::fromRGBA(0, 255, 0, 200).getARGB());
    // A directory claiming 3 entries with only 1 whole uses that one (its data here is the file's own
    // first 6 bytes, so the bitmap decoder's message shows it was chosen); with none, "empty ICO".
    Bytes partial = {0, 0, 1, 0, 3, 0, 16, 16, 0, 0, 1, 0, 32, 0, 6, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(decodeWith(ico, partial).error, "truncated BMP");
    // Ten of the sixteen record bytes are left, so no record can be read.
    partial.resize(6 + 10);
    EXPECT_EQ(decodeWith(ico, partial).error, "empty ICO");

    // In a file with one entry, byte 2 is the type and bytes 18 to 21 the data offset. An offset
    // of 0xFFFFFFFF plus the entry's size would wrap round to a small number in 32 bits and look
    // as if it were inside the file. A null message means that the error must be the PNG decoder's
    // own.
    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"cursor", [] { Bytes b = icoFile({{16, 16}}, {iconBitmap(16, 4)}); b[2] = 2; return b; }(), "not an ICO"},
        {"no entries", Bytes{0, 0, 1, 0, 0, 0}, "not an ICO"},
        {"data beyond the file", [] { Bytes b = icoFile({{16, 16}}, {iconBitmap(16, 4)}); b.resize(b.size() - 1); return b; }(), "truncated ICO"},
        {"offset wraps 32 bits", [] { Bytes b = icoFile({{16, 16}}, {iconBitmap(16, 4)}); for (int i = 0; i < 4; ++i) b[18 + std::size_t(i)] = 0xFF; return b; }(), "truncated ICO"},
        {"corrupt PNG entry", [] {
             Bytes png = PngFormat(6).encodeImage(Image(Image::ARGB, 4, 4));
             // The file ends with 12 bytes of IEND and before them 4 of the IDAT's CRC, so this
             // byte lies in the compressed data, and changing it breaks that CRC.
             png[png.size() - 20] ^= 0xFF;
             return icoFile({{4, 4}}, {png}); }(), nullptr},
    };
    for (const auto& c : cases) {
        const Decoded e = decodeWith(ico, c.file);
        EXPECT_FALSE(e.image.isValid()) << c.what;
        if (c.message != nullptr)
            EXPECT_EQ(e.error, c.message) << c.what;
        else
            EXPECT_EQ(e.error, decodeWith(PngFormat(6), Bytes(c.file.begin() + 22, c.file.end())).error) << c.what;
    }
}

// Small files whose headers promise huge pictures: each is refused with its text before the picture is
// allocated, or gives a picture sized by what the file holds.
TEST(RasterDecode, HeaderBombsAreRefusedOrSizedByTheirData)
{
    // Makes an RLE8 bitmap with a two-colour palette and six bytes of data, whatever size it
    // claims. For an icon it doubles the height and drops the file header, as iconBitmap does.
    const auto rle8 = [](std::int32_t width, std::int32_t height, bool icon) {
        Bytes b = bmpHeader(40, width, icon ? 2 * height : height, 8, 1, 2, 0);
        if (icon)
            b.erase(b.begin(), b.begin() + 14);
        b.insert(b.end(), {0, 0, 0, 0, 255, 255, 255, 0});
        b.insert(b.end(), {4, 1, 0, 0, 0, 1}); // four white pixels, end of line, end of bitmap
        return b;
    };
    const Bytes lzw = gifLzwEncode(Bytes{1}, 2);
    // 8192 x 16384 is 2^27 pixels, a size that passes the limit check, so that refusal must come
    // from the missing data. In the GIF cases a screen above the limit shrinks to reach just as
    // far as its frames: one pixel at (30, 20) leaves 31 x 21. A frame larger than its screen does
    // not widen it.
    const struct {
        const char* what;
        Bytes file;
        const char* error; // null: decodes
        int width, height;
    } cases[] = {
        {"RLE BMP of 2^27 pixels in 6 bytes", rle8(8192, 16384, false), "truncated BMP", 0, 0},
        {"RLE BMP above the pixel limit", rle8(65535, 4096, false), "bad BMP size", 0, 0},
        {"RLE BMP whose data covers its rows", rle8(4, 2, false), nullptr, 4, 2},
        {"ICO with an RLE entry of 2^27 pixels", icoFile({{0, 0}}, {rle8(8192, 16384, true)}), "truncated BMP", 0, 0},
        {"GIF screen of 65535 x 4096 round a 1 x 1 frame", gifFile(65535, 4096, greyTable(), 0, 0, 1, 1, lzw, 2), nullptr, 1, 1},
        {"GIF frame placed far into a large screen", gifFile(65535, 65535, greyTable(), 30, 20, 1, 1, lzw, 2), nullptr, 31, 21},
        {"GIF screen smaller than its frame", gifFile(4, 3, greyTable(), 0, 0, 16, 16, lzw, 2), nullptr, 4, 3},
        {"GIF frame of 65535 x 65535 in a 10 x 10 screen", gifFile(10, 10, greyTable(), 0, 0, 65535, 65535, lzw, 2), nullptr, 10, 10},
        {"GIF frame above the pixel limit", gifFile(0, 0, greyTable(), 0, 0, 65535, 4096, lzw, 2), "GIF too large", 0, 0},
        {"GIF screen of 4096 x 4096 is kept round a small frame", gifFile(4096, 4096, greyTable(), 0, 0, 1, 1, lzw, 2), nullptr, 4096, 4096},
        {"GIF screen cut to all its frames", [&] {
             Bytes two = gifFile(65535, 4096, greyTable(), 0, 0, 1, 1, lzw, 2);
             // Only the part from the image descriptor on is used; its own header, 13 bytes, and
             // its table are skipped. The frame covers 2 x 2 pixels at (40, 50), so both frames
             // together reach 42 x 52.
             const Bytes second = gifFile(1, 1, greyTable(), 40, 50, 2, 2, gifLzwEncode(Bytes(4, 1), 2), 2);
             two.pop_back(); // the trailer; the second image follows the first
             two.insert(two.end(), second.begin() + 13 + std::ptrdiff_t(greyTable().size()), second.end());
             return two; }(), nullptr, 42, 52},
    };
    for (const auto& c : cases) {
        // Adds the name of the case to any failure in this pass of the loop.
        SCOPED_TRACE(c.what);
        std::string error = "<untouched>";
        const Image image = ImageFileFormat::loadFromMemory(c.file, &error);
        if (c.error != nullptr) {
            EXPECT_FALSE(image.isValid());
            EXPECT_EQ(error, c.error);
        } else {
            ASSERT_TRUE(image.isValid()) << error;
            EXPECT_EQ(image.getWidth(), c.width);
            EXPECT_EQ(image.getHeight(), c.height);
        }
    }
}

// The limit is the registry's, for every format; a caller may lower or raise it.
TEST(RasterDecode, ThePixelLimitCanBeSet)
{
    const Bytes bmp = [] {
        Bytes b = bmpHeader(40, 11, 10, 24, 0, 0, 0);
        // Eleven pixels of three bytes make 33, padded to 36 for each of ten rows.
        b.resize(b.size() + 10 * 36, 0x40);
        return b;
    }();
    // The zero-size screen takes the frame's 11 x 10, so the GIF has 110 pixels like the BMP.
    const Bytes gif = gifFile(0, 0, greyTable(), 0, 0, 11, 10, gifLzwEncode(Bytes(110, 1), 2), 2);
    // A picture of exactly the limit is accepted; one pixel less in the limit refuses both
    // formats.
    ImageFileFormat::setPixelLimit(110);
    EXPECT_TRUE(ImageFileFormat::loadFromMemory(bmp, nullptr).isValid());
    EXPECT_TRUE(ImageFileFormat::loadFromMemory(gif, nullptr).isValid());
    ImageFileFormat::setPixelLimit(109);
    EXPECT_FALSE(ImageFileFormat::loadFromMemory(bmp, nullptr).isValid());
    EXPECT_FALSE(ImageFileFormat::loadFromMemory(gif, nullptr).isValid());
    // The setting is shared by the whole process, so tests that run later would inherit 109. The
    // checks above are non-fatal, and a failure among them still reaches this line.
    ImageFileFormat::setPixelLimit(ImageFileFormat::defaultPixelLimit);
    EXPECT_TRUE(ImageFileFormat::loadFromMemory(bmp, nullptr).isValid());
}

} // namespace
} // namespace pelorin
