#include "pelorin/imageformats/tests/JpegTestSupport.h"
#include "testsupport/TestIsolation.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace pelorin {
namespace {

using namespace jpegtest;

// Files built segment by segment.
class JpegBuilder {
public:
    JpegBuilder& segment(int code, const Bytes& payload)
    {
        const std::size_t length = payload.size() + 2;
        bytes_.insert(bytes_.end(), {0xFF, std::uint8_t(code), std::uint8_t(length >> 8), std::uint8_t(length)});
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
        return *this;
    }
    JpegBuilder& raw(const Bytes& b)
    {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    // Components as {id, sampling, table}.
    JpegBuilder& frame(int code, int width, int height, const std::vector<std::array<int, 3>>& components,
                       int precision = 8)
    {
        Bytes p = {std::uint8_t(precision), std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8),
                   std::uint8_t(width), std::uint8_t(components.size())};
        for (const auto& c : components)
            p.insert(p.end(), {std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2])});
        return segment(code, p);
    }
    JpegBuilder& quant(int idByte, int value)
    {
        Bytes p = {std::uint8_t(idByte)};
        for (int k = 0; k < 64; ++k) {
            if (idByte > 15)
                p.push_back(std::uint8_t(value >> 8));
            p.push_back(std::uint8_t(value));
        }
        return segment(0xDB, p);
    }
    // One table: the counts of lengths 1 to 16 and the symbols.
    JpegBuilder& huffman(int classAndId, const std::vector<int>& counts, const Bytes& symbols)
    {
        Bytes p = {std::uint8_t(classAndId)};
        for (int i = 0; i < 16; ++i)
            p.push_back(std::uint8_t(i < int(counts.size()) ? counts[std::size_t(i)] : 0));
        p.insert(p.end(), symbols.begin(), symbols.end());
        return segment(0xC4, p);
    }
    // Components as {id, selector}.
    JpegBuilder& scan(const std::vector<std::array<int, 2>>& components, int ss = 0, int se = 63, int ahal = 0)
    {
        Bytes p = {std::uint8_t(components.size())};
        for (const auto& c : components)
            p.insert(p.end(), {std::uint8_t(c[0]), std::uint8_t(c[1])});
        p.insert(p.end(), {std::uint8_t(ss), std::uint8_t(se), std::uint8_t(ahal)});
        return segment(0xDA, p);
    }
    Bytes bytes() const { return bytes_; }

private:
    Bytes bytes_{0xFF, 0xD8};
};

const std::vector<std::array<int, 3>> kGrey = {{1, 0x11, 0}};

std::string errorOf(const Bytes& file)
{
    std::string error;
    const Image image = JpegFormat(90, true).decodeImage(file, &error);
    return image.isValid() ? std::string("<decoded>") : error;
}

TEST(JpegHeaders, FailuresGiveTheirTexts)
{
    const auto greyFrame = [] { return JpegBuilder().frame(0xC0, 8, 8, kGrey); };
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"three bytes", {0xFF, 0xD8, 0xFF}, "not a JPEG"},
        {"no SOI", {0xFF, 0xD9, 0xFF, 0xE0, 0, 0}, "not a JPEG"},
        {"four bytes", {0xFF, 0xD8, 0xFF, 0xD9}, "no JPEG frame"},
        {"five bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0}, "no JPEG frame"},
        {"only APP0", JpegBuilder().segment(0xE0, {1, 2, 3}).raw({0xFF, 0xD9}).bytes(), "no JPEG frame"},
        {"segment past the end", JpegBuilder().raw({0xFF, 0xE0, 0x00, 0x40, 1, 2}).bytes(), "truncated JPEG"},
        {"length below 2", JpegBuilder().raw({0xFF, 0xE0, 0x00, 0x01, 1, 2}).bytes(), "truncated JPEG"},
        {"SOF3", JpegBuilder().frame(0xC3, 8, 8, kGrey).bytes(), "unsupported JPEG (lossless/arithmetic)"},
        {"SOF9", JpegBuilder().frame(0xC9, 8, 8, kGrey).bytes(), "unsupported JPEG (lossless/arithmetic)"},
        {"12-bit", JpegBuilder().frame(0xC1, 8, 8, kGrey, 12).bytes(), "only 8-bit JPEG supported"},
        {"width 0", JpegBuilder().frame(0xC0, 0, 8, kGrey).bytes(), "bad JPEG frame"},
        {"five components",
         JpegBuilder().frame(0xC0, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {4, 0x11, 0}, {5, 0x11, 0}}).bytes(),
         "bad JPEG frame"},
        {"2^28 + 1 pixels", JpegBuilder().frame(0xC0, 16385, 16384, kGrey).bytes(), "JPEG too large"},
        {"sampling 5", JpegBuilder().frame(0xC0, 8, 8, {{1, 0x51, 0}}).bytes(), "bad JPEG sampling factors"},
        {"sampling 0", JpegBuilder().frame(0xC0, 8, 8, {{1, 0x10, 0}}).bytes(), "bad JPEG sampling factors"},
        {"two frames", greyFrame().frame(0xC0, 8, 8, kGrey).bytes(), "multiple JPEG frames"},
        {"scan first", JpegBuilder().scan({{1, 0}}).frame(0xC0, 8, 8, kGrey).bytes(), "JPEG scan before frame"},
        {"DQT id 4", greyFrame().quant(4, 1).bytes(), "bad JPEG quant table"},
        {"DHT id 4", greyFrame().huffman(0x04, {1}, {0}).bytes(), "bad JPEG Huffman table"},
        {"DHT class 2", greyFrame().huffman(0x20, {1}, {0}).bytes(), "bad JPEG Huffman table"},
        {"DHT 257 values", greyFrame().huffman(0x00, {0, 0, 0, 0, 0, 0, 0, 0, 0, 257 - 255, 255}, Bytes(257, 0)).bytes(),
         "bad JPEG Huffman table"},
        {"DHT three codes of length 1", greyFrame().huffman(0x00, {3}, {0, 1, 2}).bytes(), "bad JPEG Huffman table"},
        {"DHT values past the segment", greyFrame().raw({0xFF, 0xC4, 0x00, 0x13, 0x00, 2}).raw(Bytes(15, 0)).bytes(),
         "bad JPEG Huffman table"},
        {"scan of 0 components", greyFrame().scan({}).bytes(), "bad JPEG scan"},
        {"scan of 5 components", greyFrame().scan({{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}).bytes(), "bad JPEG scan"},
        {"unknown component", greyFrame().scan({{9, 0}}).bytes(), "bad JPEG scan component"},
        {"DC table 4", greyFrame().scan({{1, 0x40}}).bytes(), "bad JPEG table index"},
        {"AC table 4", greyFrame().scan({{1, 0x04}}).bytes(), "bad JPEG table index"},
        {"progressive AC over two components",
         JpegBuilder().frame(0xC2, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}}).scan({{1, 0}, {2, 0}}, 1, 63, 0).bytes(),
         "bad JPEG progressive scan parameters"},
        {"progressive Ah 2 Al 0", JpegBuilder().frame(0xC2, 8, 8, kGrey).scan({{1, 0}}, 0, 0, 0x20).bytes(),
         "bad JPEG progressive scan parameters"},
        {"progressive DC with Se", JpegBuilder().frame(0xC2, 8, 8, kGrey).scan({{1, 0}}, 0, 5, 0).bytes(),
         "bad JPEG progressive scan parameters"},
        {"progressive Se 64", JpegBuilder().frame(0xC2, 8, 8, kGrey).scan({{1, 0}}, 1, 64, 0).bytes(),
         "bad JPEG progressive scan parameters"},
        // The same values are not looked at in a sequential frame, nor are odd codes and a lone code.
        {"sequential ignores scan parameters",
         JpegBuilder().frame(0xC0, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}}).scan({{1, 0}, {2, 0}}, 1, 63, 0x20).bytes(),
         "<decoded>"},
        {"single code of length 1", greyFrame().huffman(0x00, {1}, {0}).scan({{1, 0}}).raw({0xFF, 0xD9}).bytes(), "<decoded>"},
        {"quant selector 5 uses table 1", JpegBuilder().frame(0xC0, 8, 8, {{1, 0x11, 5}}).scan({{1, 0}}).bytes(), "<decoded>"},
        {"undefined tables decode as zeros", greyFrame().scan({{1, 0x33}}).raw({0x12, 0x34, 0xFF, 0xD9}).bytes(),
         "<decoded>"},
        {"fill bytes and a stray RST",
         JpegBuilder().raw({0xFF, 0xFF, 0xFF, 0xD0}).frame(0xC0, 8, 8, kGrey).raw({0xFF, 0xFF}).scan({{1, 0}}).bytes(), "<decoded>"},
        {"11585 x 11585 passes the pixel limit and reaches the next check", JpegBuilder().frame(0xC0, 11585, 11585, {{1, 0x11, 0}, {2, 0x51, 0}}).bytes(),
         "bad JPEG sampling factors"},
        {"11586 x 11586 is above the pixel limit", JpegBuilder().frame(0xC0, 11586, 11586, kGrey).bytes(), "JPEG too large"},
        {"16384 x 16384 with a tiny scan", JpegBuilder().frame(0xC0, 16384, 16384, kGrey).raw({0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12}).bytes(),
         "JPEG too large"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.file), c.message) << c.name;
}

// A frame without any scan holds no picture (it would read as flat grey), whatever the colour model.
TEST(JpegHeaders, FrameWithoutScanIsRefused)
{
    const std::vector<std::vector<std::array<int, 3>>> models = {
        kGrey, {{1, 0x22, 0}, {2, 0x11, 1}, {3, 0x11, 1}}, {{'R', 0x11, 0}, {'G', 0x11, 0}, {'B', 0x11, 0}}};
    for (const auto& components : models) {
        for (const int code : {0xC0, 0xC2}) {
            std::string error;
            const Image image = JpegFormat(90, true).decodeImage(JpegBuilder().frame(code, 13, 7, components).bytes(), &error);
            EXPECT_FALSE(image.isValid());
            EXPECT_EQ(error, "JPEG has no scan") << components.size();
        }
    }
}

TEST(JpegHeaders, HeaderAndExtensionTests)
{
    const JpegFormat format(90, true);
    EXPECT_TRUE(format.canUnderstand(Bytes{0xFF, 0xD8, 0xFF}));
    EXPECT_FALSE(format.canUnderstand(Bytes{0xFF, 0xD8}));
    EXPECT_FALSE(format.canUnderstand(Bytes{0xFF, 0xD8, 0x00, 0x00}));
    for (const char* ext : {"jpg", "JPG", "jpe", "Jpeg", "jfif"})
        EXPECT_TRUE(format.usesFileExtension(ext)) << ext;
    for (const char* ext : {"png", "jp", ".jpg", "jpgx"})
        EXPECT_FALSE(format.usesFileExtension(ext)) << ext;
    EXPECT_EQ(ImageFileFormat::findForExtension(".jpeg")->getFormatName(), "JPEG");
    EXPECT_EQ(ImageFileFormat::findForHeader(Bytes{0xFF, 0xD8, 0xFF, 0xE0})->getFormatName(), "JPEG");
}

// Extreme but well-formed data: 16-bit quantisation values of 65535 and the largest DC difference in
// every one of 33792 blocks, sequentially and as a progressive first DC pass with Al = 13. The sums
// and the DC predictor leave the range of int; the sanitizers watch the arithmetic.
TEST(JpegHeaders, ExtremeTablesAndDcStayDefined)
{
    const int width = 1024, height = 2112;
    for (const int marker : {0xC0, 0xC2}) {
        // Per block: DC code "0" and sixteen 1 bits (difference 65535); sequential blocks end with the
        // AC code "0" (end of block), a progressive DC scan has none.
        Bytes data;
        std::uint32_t acc = 0;
        int count = 0;
        const auto put = [&](std::uint32_t v, int n) {
            acc = (acc << n) | v;
            count += n;
            while (count >= 8) {
                const auto b = std::uint8_t(acc >> (count - 8));
                data.push_back(b);
                if (b == 0xFF)
                    data.push_back(0);
                count -= 8;
            }
        };
        for (int i = 0; i < (width / 8) * (height / 8); ++i) {
            put(0, 1);
            put(0xFFFF, 16);
            if (marker == 0xC0)
                put(0, 1);
        }
        if (count > 0)
            put(0x7F >> (count - 1), 8 - count);
        JpegBuilder b;
        b.frame(marker, width, height, kGrey).quant(0x10, 65535).huffman(0x00, {1}, {16}).huffman(0x10, {1}, {0});
        if (marker == 0xC0)
            b.scan({{1, 0}});
        else
            b.scan({{1, 0}}, 0, 0, 13);
        b.raw(data).raw({0xFF, 0xD9});
        EXPECT_EQ(errorOf(b.bytes()), "<decoded>") << marker;
    }
}

Bytes cjpeg(const std::vector<std::string>& args, const Image& picture)
{
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), args.begin(), args.end());
    return bytes(tool(argv, toPpm(picture)));
}

std::size_t scanStart(const Bytes& file)
{
    for (std::size_t at = 2; at + 4 <= file.size();) {
        const std::size_t length = std::size_t(file[at + 2]) * 256 + file[at + 3];
        if (file[at + 1] == 0xDA)
            return at + 2 + length;
        at += 2 + length;
    }
    return file.size();
}

// Cut at every offset of the scan: each cut decodes, and every MCU row whose restart marker lies before
// the cut, but the last of them (its chroma is interpolated with the row after), equals the whole file's.
TEST(JpegDamage, CutFilesKeepTheRowsBeforeTheCut)
{
    const Bytes file = cjpeg({"-restart", "1", "-quality", "80"}, photo(40, 160));
    ASSERT_FALSE(file.empty());
    const JpegFormat format(90, true);
    const Image whole = format.decodeImage(file, nullptr);
    ASSERT_TRUE(whole.isValid());
    const std::size_t start = scanStart(file);
    for (std::size_t cut = start; cut < file.size(); ++cut) {
        const Bytes part(file.begin(), file.begin() + std::ptrdiff_t(cut));
        std::string error;
        const Image image = format.decodeImage(part, &error);
        ASSERT_TRUE(image.isValid()) << cut << ": " << error;
        int restarts = 0;
        for (std::size_t at = start; at + 1 < cut; ++at)
            if (part[at] == 0xFF && part[at + 1] >= 0xD0 && part[at + 1] <= 0xD7)
                ++restarts;
        const int sameRows = std::max(0, restarts - 1) * 16;
        for (int y = 0; y < sameRows; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(image.getBitmapData().getPixelARGB(x, y), whole.getBitmapData().getPixelARGB(x, y))
                    << "cut " << cut << " row " << y;
    }
}

Bytes inserted(Bytes file, std::size_t at, const Bytes& what)
{
    file.insert(file.begin() + std::ptrdiff_t(at), what.begin(), what.end());
    return file;
}

// Offset of the first marker with this code, in a file from cjpeg.
std::size_t markerAt(const Bytes& file, int code)
{
    for (std::size_t at = 2; at + 1 < file.size(); ++at)
        if (file[at] == 0xFF && file[at + 1] == code)
            return at;
    return file.size();
}

// Where the coded data of the first scan ends: the first marker after it other than a restart.
std::size_t firstScanEnd(const Bytes& file)
{
    for (std::size_t at = scanStart(file); at + 1 < file.size(); ++at)
        if (file[at] == 0xFF && file[at + 1] != 0 && (file[at + 1] < 0xD0 || file[at + 1] > 0xD7))
            return at;
    return file.size();
}

// Coded data that the scan does not need, with a stuffed FF 00 in it, between the scan and the next marker: the
// walk goes on at that marker rather than reading the pair as a segment, whose made-up length would lose the
// rest of the file.
TEST(JpegDamage, LeftoverScanDataIsNotTakenForASegment)
{
    Bytes leftover(64, 0x00);
    leftover.insert(leftover.end(), {0xFF, 0x00, 0x12, 0x34});
    leftover.insert(leftover.end(), 64, 0x00);
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-progressive"}}) {
        const Bytes file = cjpeg(args, photo(48, 40));
        ASSERT_FALSE(file.empty());
        const Image clean = JpegFormat(90, true).decodeImage(file, nullptr);
        ASSERT_TRUE(clean.isValid());
        std::string error;
        const Image padded = JpegFormat(90, true).decodeImage(inserted(file, firstScanEnd(file), leftover), &error);
        ASSERT_TRUE(padded.isValid()) << args.size() << ": " << error;
        EXPECT_EQ(compare(padded, clean).psnr, 99.0) << args.size();
    }
}

// A sequential file is turned into the picture while its scan is decoded; tables and an Adobe segment that come
// after the scan must still count as they do when they come before it.
TEST(JpegHeaders, SegmentsAfterTheScanStillCount)
{
    const Bytes file = cjpeg({"-quality", "60"}, photo(40, 24));
    ASSERT_FALSE(file.empty());
    Bytes table = {0xFF, 0xDB, 0x00, 0x43, 0x00};
    table.insert(table.end(), 64, 3);
    const Bytes adobe = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0};
    const Image plain = JpegFormat(90, true).decodeImage(file, nullptr);
    for (const Bytes& segment : {table, adobe}) {
        const Image before = JpegFormat(90, true).decodeImage(inserted(file, markerAt(file, 0xDA), segment), nullptr);
        const Image after = JpegFormat(90, true).decodeImage(inserted(file, file.size() - 2, segment), nullptr);
        ASSERT_TRUE(before.isValid() && after.isValid());
        EXPECT_LT(compare(before, plain).psnr, 40.0) << "the segment changes the picture";
        EXPECT_EQ(compare(after, before).psnr, 99.0);
    }
}

// Seeded mutations of baseline, restart and progressive files: a picture or one of the decoder's texts.
TEST(JpegDamage, MutatedFilesGiveAPictureOrAText)
{
    const std::set<std::string> texts = {
        "not a JPEG", "no JPEG frame", "JPEG has no scan", "truncated JPEG", "unsupported JPEG (lossless/arithmetic)",
        "bad JPEG Huffman table", "bad JPEG quant table", "JPEG scan before frame", "multiple JPEG frames",
        "only 8-bit JPEG supported", "bad JPEG frame", "JPEG too large", "bad JPEG sampling factors", "bad JPEG scan",
        "bad JPEG scan component", "bad JPEG table index", "bad JPEG progressive scan parameters"};
    const Image picture = photo(24, 20);
    const std::vector<Bytes> sources = {cjpeg({}, picture), cjpeg({"-restart", "1", "-sample", "2x1"}, picture),
                                        cjpeg({"-progressive"}, picture), cjpeg({"-grayscale", "-progressive"}, picture)};
    const JpegFormat format(90, true);
    std::mt19937 engine(2024);
    int decoded = 0;
    for (int i = 0; i < 4000; ++i) {
        Bytes file = sources[std::size_t(i) % sources.size()];
        ASSERT_FALSE(file.empty());
        const int edits = 1 + int(engine() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = engine() % file.size();
            switch (engine() % 4) {
            case 0: file[at] = std::uint8_t(engine()); break;
            case 1: file[at] ^= std::uint8_t(1u << (engine() % 8)); break;
            case 2: file[at] = 0xFF; break;
            default: file.resize(std::max<std::size_t>(at, 1)); break;
            }
        }
        std::string error;
        const Image image = format.decodeImage(file, &error);
        if (image.isValid())
            ++decoded;
        else
            ASSERT_TRUE(texts.count(error)) << "mutation " << i << ": \"" << error << "\"";
    }
    EXPECT_GT(decoded, 0);
}

// A 300-byte header asking for 16384 x 16384 pixels of four components, decoded in a child whose memory
// is limited: the allocations fail there, and the decode answers with a text instead of dying. The limit
// leaves the child 256 MiB beyond what it already maps, far below the 768 MiB picture, in a build of any
// size (a fixed limit let an optimised build, which maps less, hold the whole picture).
TEST(JpegDamage, HugeFrameUnderAMemoryLimitAnswersTooLarge)
{
    Bytes file = JpegBuilder()
                     .frame(0xC0, 16384, 16384, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {4, 0x11, 0}})
                     .segment(0xFE, Bytes(260, 'x'))
                     .scan({{1, 0}, {2, 0}, {3, 0}, {4, 0}})
                     .bytes();
    if (std::getenv("LIRVO_JPEG_HUGE_CHILD") != nullptr) {
#if !defined(__SANITIZE_ADDRESS__)
        constexpr std::int64_t kRoomKiB = 256 * 1024;
        const auto room = static_cast<rlim_t>(lirvo::testing::statusKiB("VmSize") + kRoomKiB) * 1024;
        const rlimit limit {room, room};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
#endif
        // Above the default limit, so that the allocations are what fails.
        ImageFileFormat::setPixelLimit(std::int64_t(1) << 28);
        std::string error;
        const Image image = JpegFormat(90, true).decodeImage(file, &error);
        std::printf("result: %s\n", image.isValid() ? "decoded" : error.c_str());
        return;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string run = "'" + self + "' --gtest_filter=JpegDamage.HugeFrameUnderAMemoryLimitAnswersTooLarge";
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves far more address space than any limit allows, so it caps allocations itself.
    const auto result = lirvo::testing::runProcess(
        {"sh", "-c", run}, {},
        {"LIRVO_JPEG_HUGE_CHILD=1", "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=256"});
#else
    const auto result = lirvo::testing::runProcess({"sh", "-c", run}, {}, {"LIRVO_JPEG_HUGE_CHILD=1"});
#endif
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("result: JPEG too large"), std::string::npos) << result.out;
}

} // namespace
} // namespace pelorin
