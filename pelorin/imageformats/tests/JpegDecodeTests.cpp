/*
 * Holds the JPEG decoder against other programs' reading of the same bytes: djpeg for files from
 * cjpeg, and PIL for CMYK files. An empty result from a tool is treated as a failed run and ends
 * the test. Where another decoder rounds or interpolates differently, the tests bound the
 * difference per channel or the PSNR; where only the entropy coding or the choice of vector code
 * changes, they demand identical output. The vector choice is a switch shared by the code under
 * test, so it has to be put back after use.
 */
#include "pelorin/imageformats/tests/JpegTestSupport.h"

#include "pelorin/imageformats/JpegKernels.h"

#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace jpegtest;

// An empty cjpegArgs means cjpeg's defaults. "-grayscale" has to come first in the list, because
// the djpeg comparison looks only at the first argument to pick its limits.
struct ToolCase {
    std::vector<std::string> cjpegArgs;
    int width;
    int height;
};

std::string describe(const ToolCase& c)
{
    std::string s = std::to_string(c.width) + "x" + std::to_string(c.height);
    for (const std::string& a : c.cjpegArgs)
        s += " " + a;
    return s;
}

// Our decode of cjpeg's file against djpeg's decode of the same bytes, for both kinds of picture.
TEST(JpegDecode, AgreesWithDjpegOnCjpegFiles)
{
    // With the default subsampling 64 x 48 is a whole number of 16 x 16 units, while 17 x 33 and 7
    // x 9 end in partial ones. "-restart 1" places a marker after each row of units, "3B" after
    // every three units.
    const std::vector<ToolCase> cases = {
        {{"-quality", "10"}, 64, 48},
        {{"-quality", "50"}, 64, 48},
        {{"-quality", "75"}, 64, 48},
        {{"-quality", "90"}, 64, 48},
        {{"-quality", "100"}, 64, 48},
        {{"-progressive"}, 64, 48},
        {{"-progressive", "-quality", "100"}, 33, 17},
        {{"-optimize"}, 64, 48},
        {{"-restart", "1"}, 64, 48},
        {{"-restart", "3B"}, 64, 48},
        {{"-sample", "1x1"}, 64, 48},
        {{"-sample", "2x1"}, 64, 48},
        {{"-sample", "1x2"}, 64, 48},
        {{"-sample", "2x2"}, 64, 48},
        {{"-grayscale"}, 64, 48},
        {{"-grayscale", "-progressive"}, 17, 33},
        {{}, 1, 1},
        {{}, 7, 9},
        {{}, 17, 33},
        {{"-sample", "2x1"}, 17, 33},
        {{"-sample", "1x2"}, 7, 9},
        {{}, 4095, 3},
        {{}, 2000, 1501},
    };
    for (const ToolCase& c : cases)
        for (int kind = 0; kind < 2; ++kind) {
            const Image source = kind == 0 ? photo(c.width, c.height) : synthetic(c.width, c.height);
            std::vector<std::string> argv = {"cjpeg"};
            argv.insert(argv.end(), c.cjpegArgs.begin(), c.cjpegArgs.end());
            const std::string file = tool(argv, toPpm(source));
            ASSERT_FALSE(file.empty()) << describe(c);
            const Image theirs = fromPnm(tool({"djpeg"}, file));
            ASSERT_TRUE(theirs.isValid()) << describe(c);
            std::string error;
            const Image ours = decodeOurs(file, &error);
            ASSERT_TRUE(ours.isValid()) << describe(c) << ": " << error;
            ASSERT_EQ(ours.getWidth(), c.width);
            ASSERT_EQ(ours.getHeight(), c.height);
            const Difference d = compare(ours, theirs);
            const bool grey = c.cjpegArgs.size() > 0 && c.cjpegArgs[0] == "-grayscale";
            // djpeg rounds its interpolated chroma to integers before converting; we keep it exact. Over
            // the few dozen pixels of the tiniest pictures that alone moves blue by about half a level on
            // average, so the mean is asked only where there are enough pixels for it to mean something.
            const bool tiny = c.width * c.height < 1000;
            for (int ch = 0; ch < 3; ++ch) {
                // The limit of 1000 pixels skips the mean for 33 x 17 (561 pixels) and smaller,
                // and keeps it for 64 x 48 (3072).
                if (!tiny) {
                    EXPECT_LE(d.meanAbs[ch], 0.5) << describe(c) << " kind " << kind << " channel " << ch;
                }
                // Grey pictures have no chroma to interpolate and no colour conversion, which
                // leaves only the rounding of the inverse transform, hence the tighter limit.
                EXPECT_LE(d.max[ch], grey ? 2 : 6) << describe(c) << " kind " << kind << " channel " << ch;
            }
        }
}

// Where djpeg replicates chroma instead of interpolating, only closeness can be asked (and on a soft
// picture: on busy chroma our interpolation lands nearer the source than djpeg's copies, not nearer djpeg).
TEST(JpegDecode, UnusualSubsamplingIsClose)
{
    for (const char* sample : {"4x1", "3x2"}) {
        const std::string file = tool({"cjpeg", "-sample", sample}, toPpm(photo(640, 480, 7, true)));
        ASSERT_FALSE(file.empty()) << sample;
        const Image ours = decodeOurs(file);
        ASSERT_TRUE(ours.isValid()) << sample;
        // With a peak of 255, 40 dB is a mean squared error of about 6.5, or roughly 2.5 levels
        // per sample.
        EXPECT_GE(compare(ours, fromPnm(tool({"djpeg"}, file))).psnr, 40.0) << sample;
    }
}

// Transcodes keep the coefficients, so they must decode to exactly the same picture.
TEST(JpegDecode, CoefficientPreservingTranscodesAreBitIdentical)
{
    lirvo::testing::ScratchFolder folder;
    const std::string scans = folder.path().string() + "/scans.txt";
    // A line names components, then the first and last coefficient, then the previous and the new
    // lowest bit position. DC values first come without their three lowest bits (0 3); the passes
    // 3 2, 2 1 and 1 0 add one bit each, and each must start where the one before it stopped. AC
    // scans name a single component, as progressive JPEG requires.
    folder.write("scans.txt",
                 "0 1 2: 0 0 0 3;\n"
                 "0: 1 5 0 3;\n"
                 "0: 6 63 0 3;\n"
                 "1: 1 9 0 0;\n"
                 "1: 10 63 0 0;\n"
                 "2: 1 63 0 1;\n"
                 "0 1 2: 0 0 3 2;\n"
                 "0: 1 63 3 2;\n"
                 "0: 1 63 2 1;\n"
                 "0 1 2: 0 0 2 1;\n"
                 "0: 1 63 1 0;\n"
                 "2: 1 63 1 0;\n"
                 "0 1 2: 0 0 1 0;\n");
    // Flat areas give long runs of empty bands in the high-frequency scans.
    folder.write("eob.txt",
                 "0 1 2: 0 0 0 0;\n"
                 "0: 1 2 0 0;\n"
                 "0: 3 63 0 1;\n"
                 "0: 3 63 1 0;\n"
                 "1: 1 63 0 0;\n"
                 "2: 1 63 0 0;\n");
    const std::string eob = folder.path().string() + "/eob.txt";
    // Sequential, one scan per component.
    folder.write("separate.txt", "0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n");
    const std::string separate = folder.path().string() + "/separate.txt";
    for (int kind = 0; kind < 2; ++kind) {
        const Image picture = kind == 0 ? photo(203, 141) : synthetic(203, 141);
        const Image flat(Image::RGB, 400, 400);
        flat.clear({0, 0, 200, 400}, Colour(0xFF808080u));
        for (const std::string& source :
             {tool({"cjpeg", "-quality", "85"}, toPpm(picture)), tool({"cjpeg", "-quality", "30"}, toPpm(flat))}) {
            ASSERT_FALSE(source.empty());
            // The reference is our own decode of the untouched file, not djpeg's, so rounding is
            // the same on both sides and an exact match can be asked; 99.0 is the PSNR taken for
            // that.
            const Image reference = decodeOurs(source);
            ASSERT_TRUE(reference.isValid());
            const std::vector<std::vector<std::string>> transcodes = {
                {"jpegtran", "-progressive"}, {"jpegtran", "-optimize"},  {"jpegtran", "-restart", "1"},
                {"jpegtran", "-restart", "5B"}, {"jpegtran", "-scans", scans}, {"jpegtran", "-scans", eob},
                {"jpegtran", "-progressive", "-restart", "2"}, {"jpegtran", "-scans", separate},
            };
            for (const auto& argv : transcodes) {
                const std::string file = tool(argv, source);
                ASSERT_FALSE(file.empty()) << argv[1];
                std::string error;
                const Image out = decodeOurs(file, &error);
                ASSERT_TRUE(out.isValid()) << argv[1] << ": " << error;
                EXPECT_EQ(compare(out, reference).psnr, 99.0) << argv[1] << " kind " << kind;
            }
        }
    }
}

// CMYK as PIL writes it and YCCK as ImageMagick writes it, with the Adobe segment and with it removed.
// PIL inverts the stored values whether or not the segment is there, so what it reports is 255 - stored.
TEST(JpegDecode, CmykFilesMatchPilInks)
{
    lirvo::testing::ScratchFolder folder;
    folder.write("in.ppm", toPpm(photo(45, 37)));
    const std::string in = folder.path().string() + "/in.ppm";
    const std::string pilFile = folder.path().string() + "/pil.jpg";
    const std::string magickFile = folder.path().string() + "/magick.jpg";
    ASSERT_EQ(lirvo::testing::runProcess({lirvo::testing::python3(), "-c",
                                          "import sys\nfrom PIL import Image\n"
                                          "Image.open(sys.argv[1]).convert('CMYK').save(sys.argv[2], quality=92)",
                                          in, pilFile})
                  .exitCode,
              0);
    ASSERT_EQ(lirvo::testing::runProcess({"convert", in, "-colorspace", "CMYK", "-quality", "92", magickFile}).exitCode,
              0);
    // Walks the segments from just after the start marker. The length field counts its own two
    // bytes but not the marker, so an Adobe segment of length 14 takes 16 bytes out. The walk has
    // to stop at the scan (DA), since coded data carries no length fields. The string is taken by
    // value, so the caller's stays whole.
    const auto stripAdobe = [](std::string file) {
        for (std::size_t at = 2; at + 4 < file.size();) {
            const auto code = std::uint8_t(file[at + 1]);
            const std::size_t length = std::size_t(std::uint8_t(file[at + 2])) * 256 + std::uint8_t(file[at + 3]);
            if (code == 0xDA)
                break;
            if (code == 0xEE)
                return file.erase(at, 2 + length);
            at += 2 + length;
        }
        return file;
    };
    for (const std::string& path : {pilFile, magickFile}) {
        const std::string original = lirvo::testing::readText(pelorin::File(path));
        const std::string stripped = stripAdobe(original);
        // Beyond proving that something was removed, this keeps the two strings different, which
        // the choice of formula by file == original relies on.
        ASSERT_LT(stripped.size(), original.size()) << path << " has no Adobe segment";
        // Without the segment nothing marks ImageMagick's file as YCCK, so both decoders take its
        // four planes as plain CMYK; the colours change but must still agree.
        for (const std::string& file : {original, stripped}) {
            folder.write("case.jpg", file);
            const lirvo::testing::ProcessResult pil = lirvo::testing::runProcess(
                {lirvo::testing::python3(), "-c",
                 "import sys\nfrom PIL import Image\n"
                 "im = Image.open(sys.argv[1])\nassert im.mode == 'CMYK'\n"
                 "sys.stdout.buffer.write(im.tobytes())",
                 folder.path().string() + "/case.jpg"});
            ASSERT_EQ(pil.exitCode, 0) << pil.err;
            const Image ours = decodeOurs(file);
            ASSERT_TRUE(ours.isValid());
            ASSERT_EQ(pil.out.size(), std::size_t(45 * 37 * 4));
            const Image expected(Image::RGB, 45, 37);
            const BitmapData bd = expected.getBitmapDataForWriting();
            for (int i = 0; i < 45 * 37; ++i) {
                const auto ink = [&](int c) { return float(std::uint8_t(pil.out[std::size_t(i * 4 + c)])); };
                std::uint8_t* p = bd.getPixelPointer(i % 45, i / 45);
                // With the segment PIL's values are inks: C 55 and K 0 give 200 * 255 / 255 = 200.
                // Without it the stored values are the inks, so what PIL reports is already 255 -
                // ink and is multiplied as it stands: 200 and 255 give 200.
                for (int c = 0; c < 3; ++c)
                    p[c] = std::uint8_t(std::lround(file == original ? (255.0f - ink(c)) * (255.0f - ink(3)) / 255.0f
                                                                     : ink(c) * ink(3) / 255.0f));
            }
            const Difference d = compare(ours, expected);
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_LE(d.meanAbs[ch], 0.5) << path << (file == original ? "" : " stripped");
                EXPECT_LE(d.max[ch], 6) << path << (file == original ? "" : " stripped");
            }
        }
    }
}

// The wider vector forms and the baseline ones must give the same bytes, decoding and encoding.
TEST(JpegDecode, VectorFormsGiveTheSameBytes)
{
    std::vector<Bytes> files;
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"-sample", "1x1"}, {"-sample", "2x1"}, {"-sample", "1x2"}, {"-sample", "3x2"}, {"-grayscale"},
             {"-progressive", "-quality", "100"}, {"-quality", "10"}}) {
        std::vector<std::string> argv = {"cjpeg"};
        argv.insert(argv.end(), args.begin(), args.end());
        files.push_back(bytes(tool(argv, toPpm(photo(203, 77)))));
        files.push_back(bytes(tool(argv, toPpm(synthetic(37, 19)))));
        ASSERT_FALSE(files.back().empty());
    }
    // The widths 203, 37 and 45 are not multiples of 8, so rows end in a remainder that does not
    // fill a vector, and the half-transparent area makes the encoder flatten pixels too.
    const Image transparent(Image::ARGB, 45, 21);
    transparent.clear({0, 0, 20, 21}, Colour(0x80204080u));
    const std::vector<Image> sources = {photo(203, 77), synthetic(37, 19), transparent};
    // Results come in the same order in both runs, which lets them be compared by index: 16
    // decoded files first, then 3 sources encoded with and without subsampling, 22 strings in all.
    const auto run = [&](bool baseline) {
        jpeg::useBaselineVectorsOnly(baseline);
        std::vector<std::string> out;
        for (const Bytes& file : files)
            out.push_back(toPpm(JpegFormat(90, true).decodeImage(file, nullptr)));
        for (const Image& source : sources)
            for (const bool subsample : {true, false})
                out.push_back(text(JpegFormat(75, subsample).encodeImage(source)));
        // The switch outlives this lambda, so it goes back to the wide forms for the tests that
        // follow.
        jpeg::useBaselineVectorsOnly(false);
        return out;
    };
    const std::vector<std::string> wide = run(false), baseline = run(true);
    ASSERT_EQ(wide.size(), baseline.size());
    for (std::size_t i = 0; i < wide.size(); ++i)
        EXPECT_TRUE(wide[i] == baseline[i]) << "case " << i;
}

TEST(JpegDecode, ArithmeticCodingIsRefused)
{
    // The test needs a cjpeg that can write arithmetic coding; one that cannot gives no file and
    // fails at the next check.
    const std::string file = tool({"cjpeg", "-arithmetic"}, toPpm(photo(16, 16)));
    ASSERT_FALSE(file.empty());
    std::string error;
    EXPECT_FALSE(decodeOurs(file, &error).isValid());
    EXPECT_EQ(error, "unsupported JPEG (lossless/arithmetic)");
}

} // namespace
} // namespace pelorin
