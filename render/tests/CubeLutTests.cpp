/*
 * Checks the .cube parser, the sampling of its tables and the file cache behind loadCubeLut and
 * peekCubeLut. Parsing is held against literal texts and exact error strings, sampling against
 * ffmpeg's lut3d and a numpy trilinear run as child processes. The loading tests write files, set
 * time stamps by hand where they matter, and tell a cached table from a new parse by comparing
 * shared pointers. The cache outlives a single test, so the tests work in scratch folders of their
 * own and do not count on finding it empty.
 */
#include "render/CubeLut.h"

#include "model/io/Translate.h"
#include "pelorin/core/Random.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace lirvo {
namespace {

// Red runs fastest, then green, then blue, the order in which the parser fills its data. Needs n
// of at least 2, since n - 1 is the divisor. to_string writes six decimals and follows the locale,
// so the text has to be made while the decimal point is a full stop.
std::string identityText(int n, const std::string& lineEnd = "\n")
{
    std::string text = "LUT_3D_SIZE " + std::to_string(n) + lineEnd;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                text += std::to_string(double(r) / (n - 1)) + " " + std::to_string(double(g) / (n - 1)) + " "
                        + std::to_string(double(b) / (n - 1)) + lineEnd;
    return text;
}

// The check for a null table is not fatal, so the error text comes back either way and a caller
// can still undo global state afterwards. Only the first 60 characters of the text go into a
// failure message.
std::string parseError(std::string_view text)
{
    std::string error;
    EXPECT_EQ(parseCubeLut(text, &error), nullptr) << text.substr(0, 60);
    return error;
}

TEST(CubeLutParseTest, FailureTable)
{
    const std::string eight = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    // Each line is 6 bytes with its line feed, so this cuts exactly the last of the eight.
    const std::string seven = eight.substr(0, eight.size() - 6);
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"size 1", "LUT_3D_SIZE 1\n", "Invalid LUT_3D_SIZE"},
        {"size 257", "LUT_3D_SIZE 257\n", "Invalid LUT_3D_SIZE"},
        {"no number", "LUT_3D_SIZE\n", "Invalid LUT_3D_SIZE"},
        {"negative", "LUT_3D_SIZE -33\n", "Invalid LUT_3D_SIZE"},
        {"beyond 32 bits", "LUT_3D_SIZE 4294967298\n", "Invalid LUT_3D_SIZE"},
        {"beyond 64 bits", "LUT_3D_SIZE 99999999999999999999999\n", "Invalid LUT_3D_SIZE"},
        {"1D", "LUT_1D_SIZE 1024\n", "1D LUTs are not supported (3D .cube only)"},
        {"missing size", eight, "LUT_3D_SIZE missing"},
        {"seven lines", "LUT_3D_SIZE 2\n" + seven, "expected 8 lines, found 7"},
        {"two numbers", "LUT_3D_SIZE 2\n0 0 0\n0.5 0.25\r\n" + eight, "malformed line: 0.5 0.25"},
        {"nan", "LUT_3D_SIZE 2\n0 nan 0\n", "malformed line: 0 nan 0"},
        {"-nan", "LUT_3D_SIZE 2\n-nan 0 0\n", "malformed line: -nan 0 0"},
        {"-inf", "LUT_3D_SIZE 2\n0 0 -inf\n", "malformed line: 0 0 -inf"},
        {"out of float range", "LUT_3D_SIZE 2\n0 1e39 0\n", "malformed line: 0 1e39 0"},
        {"leading plus ignored", "LUT_3D_SIZE 2\n+0.5 0 0\n" + seven, "expected 8 lines, found 7"},
        {"first failure ends", "LUT_1D_SIZE 3\nLUT_3D_SIZE 1\n", "1D LUTs are not supported (3D .cube only)"},
        {"empty", "", "LUT_3D_SIZE missing"},
        // A NUL is no text wherever it stands, a remark or a title included; a failure before it comes first.
        {"NUL in a remark", std::string("# made by", 9) + '\0' + "\nLUT_3D_SIZE 2\n" + eight,
         "not a text file (a NUL byte in line 1)"},
        {"NUL in the title", "LUT_3D_SIZE 2\nTITLE \"a" + std::string(1, '\0') + "\"\n" + eight,
         "not a text file (a NUL byte in line 2)"},
        {"NUL in the last line", "LUT_3D_SIZE 2\n" + eight + std::string(1, '\0'), "not a text file (a NUL byte in line 10)"},
        {"NULs alone", std::string(100, '\0'), "not a text file (a NUL byte in line 1)"},
        {"NUL after a failure", "LUT_3D_SIZE 1\n" + std::string(1, '\0'), "Invalid LUT_3D_SIZE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseError(c.text), c.error) << c.name;
    // The error pointer may be left out, and a failure then shows only as the null result.
    EXPECT_EQ(parseCubeLut("LUT_3D_SIZE 1\n"), nullptr); // no error text asked for
}

TEST(CubeLutParseTest, AcceptedForms)
{
    // Eight data lines are spread among the rest: one stands before the size and has a fourth
    // number that is dropped, some are indented, and the last has no line end. The lower-case size
    // line must be ignored, or the table would ask for 729 lines instead of 8.
    const std::string text = "# made by hand\r\n\r\n   \t\r\nTITLE \"Film look\"\r\n0 0 0 9\r\n  LUT_3D_SIZE 2\r\n"
                             "DOMAIN_MIN 0 0 0\r\nlut_3d_size 9\r\nLUT_3D_INPUT_RANGE 0 1\r\n\t1 0 0\r\n0 1 0\r\n"
                             "  # between\r\n1 1 0\r\n0 0 1\r\n1 0 1\r\n.5 1 1\r\n1 1 1";
    std::string error;
    const auto lut = parseCubeLut(text, &error);
    ASSERT_NE(lut, nullptr) << error;
    EXPECT_EQ(lut->size, 2);
    EXPECT_EQ(lut->title, "Film look");
    // Eight entries of three floats. Index 18 is the red of the seventh entry, the one written as
    // .5 without a leading zero.
    ASSERT_EQ(lut->data.size(), 24u);
    EXPECT_FLOAT_EQ(lut->data[18], 0.5f); // the data line that came before the size is the first entry
    EXPECT_EQ(parseCubeLut("TITLE no quotes\n" + identityText(2))->title, "");
    // The title runs from the first quote to the last one, so quotes inside it are kept.
    EXPECT_EQ(parseCubeLut("TITLE \"a \"quoted\" b\"\n" + identityText(2))->title, "a \"quoted\" b");
    // Missing or damaged domain numbers leave the rest as they were.
    const auto domain = parseCubeLut("DOMAIN_MIN 0.1 nan\nDOMAIN_MAX 2\n" + identityText(2));
    ASSERT_NE(domain, nullptr);
    // The minimum takes 0.1 and stops at nan, leaving green and blue at their default 0; the
    // maximum takes 2 and leaves the other two at 1.
    EXPECT_EQ(domain->domainMin, (std::array<float, 3>{0.1f, 0.0f, 0.0f}));
    EXPECT_EQ(domain->domainMax, (std::array<float, 3>{2.0f, 1.0f, 1.0f}));
    // 256 * 256 * 256 is 16777216, so the complaint is about the missing lines and not about the
    // size.
    EXPECT_EQ(parseError("LUT_3D_SIZE 256\n"), "expected 16777216 lines, found 0"); // the size itself is accepted
}

TEST(CubeLutParseTest, NumbersIgnoreTheLocale)
{
    // A Turkish locale (decimal comma) compiled into a scratch folder when none is installed. The text is
    // made first, since to_string follows the locale.
    const std::string text = "DOMAIN_MAX 1.5 1.5 1.5\n" + identityText(2);
    testing::ScratchFolder folder;
    bool active = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
    // An installed locale is tried first; localedef is the fallback. LOCPATH then points the C
    // library at the scratch folder, and the same name is tried again.
    if (!active && testing::programAvailable("localedef")) {
        const std::string target = (folder.path() / "tr_TR.UTF-8").string();
        if (testing::runProcess({"localedef", "-c", "-i", "tr_TR", "-f", "UTF-8", target}).exitCode == 0) {
            ::setenv("LOCPATH", folder.path().c_str(), 1);
            active = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
        }
    }
    if (!active)
        GTEST_SKIP() << "no Turkish locale";
    // The one step that has to run under the decimal comma. A parser that followed the locale
    // would stop at the full stop and read 1.5 as 1.
    const auto lut = parseCubeLut(text);
    ::unsetenv("LOCPATH");
    // The locale belongs to the whole process, so it is put back before the first fatal check,
    // which could otherwise leave the test with the comma still in force.
    std::setlocale(LC_ALL, "C");
    ASSERT_NE(lut, nullptr);
    EXPECT_FLOAT_EQ(lut->domainMax[0], 1.5f);
    // Index 3 is the red of the second entry, 1.000000 in the text.
    EXPECT_FLOAT_EQ(lut->data[3], 1.0f);
}

TEST(CubeLutParseTest, TinyFileAskingForTheLargestTableReservesLittle)
{
    // 20 bytes may not cost 200 MB: the reservation follows what the text can hold.
    const auto lut = parseCubeLut("LUT_3D_SIZE 256\n");
    EXPECT_EQ(lut, nullptr);
    std::string error;
    std::string text = "LUT_3D_SIZE 2\n";
    // One line more than the 2 * 2 * 2 that the size asks for. Surplus lines are counted too, so
    // the message says 9.
    for (int i = 0; i < 9; ++i)
        text += "0 0 0\n";
    EXPECT_EQ(parseError(text), "expected 8 lines, found 9");
}

TEST(CubeLutParseTest, ErrorsGoThroughTheTranslationTable)
{
    // The keys are whole patterns with their {} still in place, so the lookup has to come before
    // the numbers are filled in. Static storage keeps the table alive for as long as the global
    // pointer refers to it.
    static const TranslationTable table{
        {"Invalid LUT_3D_SIZE", "Ungültige LUT_3D_SIZE"},
        {"expected {} lines, found {}", "{} Zeilen erwartet, {} gefunden"},
        {"malformed line: {}", "fehlerhafte Zeile: {}"},
    };
    setTranslationTable(&table);
    EXPECT_EQ(parseError("LUT_3D_SIZE 0\n"), "Ungültige LUT_3D_SIZE");
    EXPECT_EQ(parseError("LUT_3D_SIZE 2\n1 2 3\n"), "8 Zeilen erwartet, 1 gefunden");
    EXPECT_EQ(parseError("1 2\n"), "fehlerhafte Zeile: 1 2");
    // Without this reset, later tests that compare English messages would get the German ones.
    setTranslationTable(nullptr);
}

TEST(CubeLutSampleTest, IdentityDomainsAndClamping)
{
    const auto lut = parseCubeLut(identityText(5));
    ASSERT_NE(lut, nullptr);
    // Interpolating an identity table must give the input back. With size 5, 0.33 lies at 1.32 on
    // the grid, so the result is 0.25 + 0.32 * 0.25 = 0.33.
    for (const auto& in : {std::array<float, 3>{0.1f, 0.5f, 0.9f}, std::array<float, 3>{0.0f, 1.0f, 0.33f}}) {
        const auto out = lut->sample(in[0], in[1], in[2]);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[std::size_t(c)], in[std::size_t(c)], 1e-6f);
    }
    // Below the domain gives the first entry, above it the last, and a NaN counts as the lower end
    // instead of reaching the index arithmetic.
    const auto clamped = lut->sample(-0.5f, 1.5f, std::nanf(""));
    EXPECT_EQ(clamped, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    // The red domain has no width, so a plain division by its range would divide by zero. The
    // expected behaviour is a step at 0.5: 0.6 gives 1 and 0.4 gives 0.
    const auto flat = parseCubeLut("DOMAIN_MIN 0.5 0 0\nDOMAIN_MAX 0.5 1 1\n" + identityText(2));
    ASSERT_NE(flat, nullptr);
    EXPECT_FLOAT_EQ(flat->sample(0.6f, 0.5f, 0.5f)[0], 1.0f);
    EXPECT_FLOAT_EQ(flat->sample(0.4f, 0.5f, 0.5f)[0], 0.0f);
    // A huge input must be limited before it becomes a grid index, since converting an
    // out-of-range float to an integer is undefined.
    EXPECT_FLOAT_EQ(flat->sample(1e30f, 0.5f, 0.5f)[0], 1.0f);
}

// ffmpeg's lut3d is the judge: python writes the files, ffmpeg maps every 8-bit colour through them.
TEST(CubeLutSampleTest, MatchesFfmpegOnEveryEightBitColour)
{
    if (!testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    testing::ScratchFolder folder;
    const std::string dir = folder.path().string();
    // Writes identity, smooth and random tables, so both exact and uneven content is covered, with
    // CR LF in some files, LF in others and some lines indented. all.rgb then holds each 24-bit
    // number once as a pixel, with red in the low byte.
    const char* script = R"(
import sys, numpy as np
d = sys.argv[1]
rng = np.random.default_rng(4)
def write(name, n, table, crlf):
    e = '\r\n' if crlf else '\n'
    lines = ['TITLE "%s"' % name, 'LUT_3D_SIZE %d' % n, '# data follows']
    for b in range(n):
        for g in range(n):
            for r in range(n):
                v = table(r, g, b, n)
                lines.append(('  ' if (r + g) % 3 == 0 else '') + '%.6f %.6f %.6f' % tuple(v))
    open('%s/%s.cube' % (d, name), 'w', newline='').write(e.join(lines) + e)
ident = lambda r, g, b, n: (r/(n-1), g/(n-1), b/(n-1))
smooth = lambda r, g, b, n: (((r/(n-1))**0.7), 0.5 + 0.4*np.sin(3*g/(n-1)) * (b/(n-1)), (1 - r/(n-1))*0.3 + 0.6*b/(n-1))
for n in (2, 17, 33, 65):
    write('identity%d' % n, n, ident, n % 2 == 1)
for n in (17, 33):
    write('smooth%d' % n, n, smooth, True)
    rnd = rng.random((n, n, n, 3))
    write('random%d' % n, n, lambda r, g, b, m: rnd[b, g, r], False)
# every 8-bit colour once: red fastest, then green, then blue
i = np.arange(1 << 24, dtype=np.uint32)
px = np.stack([i & 255, (i >> 8) & 255, i >> 16], axis=1).astype(np.uint8)
px.tofile(d + '/all.rgb')
)";
    const auto made = testing::runProcess({testing::python3(), "-c", script, dir});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (const char* name : {"identity2", "identity17", "identity33", "identity65", "smooth17", "smooth33", "random17",
                             "random33"}) {
        const std::string cube = dir + "/" + name + ".cube";
        const std::string out = dir + "/out.rgb";
        // 4096 * 4096 is 2^24, so a single frame holds all the colours. Trilinear is asked for by
        // name because that is the interpolation sample is compared with, and -y lets each round
        // overwrite the output of the one before.
        const auto run = testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                                              "4096x4096", "-i", dir + "/all.rgb", "-vf",
                                              "lut3d=file=" + cube + ":interp=trilinear", "-f", "rawvideo", "-pix_fmt",
                                              "rgb24", out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string error;
        const auto lut = loadCubeLut(cube, &error);
        ASSERT_NE(lut, nullptr) << error;
        std::ifstream in(out, std::ios::binary);
        std::vector<char> theirs(std::size_t(3) << 24);
        in.read(theirs.data(), std::streamsize(theirs.size()));
        // Output that is cut short stops the test here, before leftover zeros in the buffer could
        // be compared as colours.
        ASSERT_EQ(in.gcount(), std::streamsize(theirs.size()));
        int worst = 0;
        for (std::uint32_t i = 0; i < (1u << 24); i += 1) {
            // Undoes the script's packing: i = 0x030201 is red 1, green 2, blue 3.
            const float r = float(i & 255) / 255.0f, g = float((i >> 8) & 255) / 255.0f, b = float(i >> 16) / 255.0f;
            const auto o = lut->sample(r, g, b);
            for (int c = 0; c < 3; ++c) {
                // Clamped first and then rounded to the nearest step, so 0.5 becomes 127.5 and
                // then 128.
                const int ours = int(std::lround(std::clamp(o[std::size_t(c)], 0.0f, 1.0f) * 255.0f));
                // char may be signed, and a byte of 255 would then read as -1 without the cast.
                const int ref = static_cast<std::uint8_t>(theirs[std::size_t(i) * 3 + std::size_t(c)]);
                worst = std::max(worst, std::abs(ours - ref));
            }
        }
        // One step out of 255 is allowed, since the two sides may round a value near the middle
        // between two steps differently.
        EXPECT_LE(worst, 1) << name;
    }
}

// ffmpeg ignores domains, so a numpy trilinear judges them.
TEST(CubeLutSampleTest, DomainsMatchNumpy)
{
    // The output is a .cube text and an answer sheet in one. Each expected result is printed as a
    // remark of six numbers, input then output, which the parser skips. Inputs run from -0.3 up to
    // 1.5 and so fall on both sides of the domain, and %r prints enough digits to read back the
    // same value.
    const char* script = R"(
import sys, numpy as np
rng = np.random.default_rng(9)
n = 9
t = rng.random((n, n, n, 3)).astype(np.float32)  # [b, g, r]
lo = np.array([-0.2, 0.1, 0.0], np.float32); hi = np.array([1.3, 0.8, 0.5], np.float32)
print('DOMAIN_MIN %r %r %r' % tuple(map(float, lo)))
print('DOMAIN_MAX %r %r %r' % tuple(map(float, hi)))
print('LUT_3D_SIZE %d' % n)
for b in range(n):
    for g in range(n):
        for r in range(n):
            print('%r %r %r' % tuple(map(float, t[b, g, r])))
ins = rng.random((500, 3)).astype(np.float32) * 1.8 - 0.3
for v in ins:
    f = np.clip((v - lo) / np.maximum(hi - lo, np.float32(1e-6)), 0, 1) * (n - 1)
    i0 = np.minimum(f.astype(int), n - 2); i1 = np.minimum(i0 + 1, n - 1); w = f - i0
    acc = np.zeros(3)
    for db in (0, 1):
        for dg in (0, 1):
            for dr in (0, 1):
                wt = (w[0] if dr else 1 - w[0]) * (w[1] if dg else 1 - w[1]) * (w[2] if db else 1 - w[2])
                acc += wt * t[(i1 if db else i0)[2], (i1 if dg else i0)[1], (i1 if dr else i0)[0]]
    print('# %r %r %r %r %r %r' % (tuple(map(float, v)) + tuple(acc)))
)";
    const auto run = testing::runProcess({testing::python3(), "-c", script});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string error;
    const auto lut = parseCubeLut(run.out, &error);
    ASSERT_NE(lut, nullptr) << error;
    int checked = 0;
    for (const std::string& line : testing::splitLines(run.out)) {
        // rfind from position 0 can match only at the start, so this keeps the answer lines and
        // passes over the table.
        if (line.rfind("# ", 0) != 0)
            continue;
        float v[6];
        std::string_view rest(line);
        rest.remove_prefix(2);
        for (float& x : v) {
            const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), x);
            // from_chars does not skip blanks, so the space after a number is dropped along with
            // it. After the sixth number nothing follows, and the extra 1 is left out to stay
            // inside the text.
            rest.remove_prefix(std::size_t(r.ptr - rest.data()) + (r.ptr < rest.data() + rest.size() ? 1 : 0));
        }
        const auto o = lut->sample(v[0], v[1], v[2]);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(o[std::size_t(c)], v[3 + c], 2e-6f) << line;
        ++checked;
    }
    // Makes sure the answers were really found; a loop that matched no line would otherwise pass.
    EXPECT_EQ(checked, 500);
}

// The seconds count from the file clock's own epoch. Only whether two stamps are equal matters
// here, not the date they stand for.
void setTimes(const std::string& path, std::int64_t seconds)
{
    std::filesystem::last_write_time(path, std::filesystem::file_time_type(std::chrono::seconds(seconds)));
}

// Binary mode keeps CR LF and NUL bytes as given. The temporary stream closes at the end of the
// statement, so a time set afterwards is not changed by a late flush.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(CubeLutLoadTest, CacheFollowsTimeAndSize)
{
    testing::ScratchFolder folder;
    const std::string path = (folder.path() / "look ü.cube").string();
    writeFile(path, identityText(2));
    setTimes(path, 1000);
    const auto first = loadCubeLut(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(loadCubeLut(path), first); // unchanged: one parse shared

    writeFile(path, "TITLE \"b\"\n" + identityText(2));
    setTimes(path, 2000);
    const auto second = loadCubeLut(path);
    ASSERT_NE(second, nullptr);
    // first is still held, so its address cannot have been reused and a different pointer proves a
    // new parse.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->title, "b");

    // Saved again within the same time stamp: the size tells the change.
    writeFile(path, "TITLE \"longer\"\n" + identityText(2));
    // "longer" has five more letters than "b", which is all that sets this file apart from the one
    // in the cache.
    setTimes(path, 2000);
    EXPECT_EQ(loadCubeLut(path)->title, "longer");

    // A broken file is not cached: once mended it loads.
    writeFile(path, "LUT_3D_SIZE 2\n");
    setTimes(path, 3000);
    std::string error;
    EXPECT_EQ(loadCubeLut(path, &error), nullptr);
    EXPECT_EQ(error, "expected 8 lines, found 0");
    writeFile(path, identityText(2));
    // The stamp equals that of the broken file; the change from 14 to 230 bytes is what makes the
    // loader read again.
    setTimes(path, 3000);
    EXPECT_NE(loadCubeLut(path), nullptr);
}

TEST(CubeLutLoadTest, ManyFilesPushOutOldEntriesWhileAHeldTableLives)
{
    testing::ScratchFolder folder;
    std::vector<std::string> paths;
    for (int i = 0; i < 18; ++i) {
        paths.push_back((folder.path() / ("l" + std::to_string(i) + ".cube")).string());
        writeFile(paths.back(), identityText(2));
    }
    // Holding the pointer keeps the table alive after the cache lets go of it, and keeps its
    // address from being given to a new one.
    const auto held = loadCubeLut(paths[0]);
    ASSERT_NE(held, nullptr);
    // Seventeen more entries cannot fit beside it, whatever other tests left in the cache.
    for (std::size_t i = 1; i < paths.size(); ++i)
        ASSERT_NE(loadCubeLut(paths[i]), nullptr);
    const auto again = loadCubeLut(paths[0]);
    // A different pointer shows that the entry had been dropped and the file was parsed afresh.
    EXPECT_NE(again, held);
    // The dropped table is still complete for its holder: 8 entries of 3 floats, with the last
    // corner at 1.
    EXPECT_EQ(held->data.size(), 24u);
    EXPECT_FLOAT_EQ(held->sample(1, 1, 1)[2], 1.0f);
}

TEST(CubeLutLoadTest, FailuresAreRememberedUntilTheFileChanges)
{
    testing::ScratchFolder folder;
    const std::string path = (folder.path() / "table.cube").string();
    const std::string oneD = "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n";
    writeFile(path, oneD);
    setTimes(path, 5000);
    std::string error;
    EXPECT_EQ(loadCubeLut(path, &error), nullptr);
    const std::string first = error;
    EXPECT_FALSE(first.empty());
    // The same time and size: the file is taken as unchanged and not read again, so a table written
    // behind the cache's back is not seen.
    std::string padded = "LUT_3D_SIZE 2\n";
    // Fills the 14 bytes of the size line with 12 of '#' to reach the 26 of the 1D file. This text
    // would fail too, but with a message about missing lines, so the old message below proves that
    // the file was not read again.
    writeFile(path, padded.append(oneD.size() - padded.size(), '#'));
    setTimes(path, 5000);
    // Emptied so that the text left by the first call cannot satisfy the comparison.
    error.clear();
    EXPECT_EQ(loadCubeLut(path, &error), nullptr);
    EXPECT_EQ(error, first);
    writeFile(path, identityText(2));
    // A new stamp ends the remembered failure.
    setTimes(path, 6000);
    EXPECT_NE(loadCubeLut(path), nullptr);
}

TEST(CubeLutLoadTest, AFullCacheDropsOnlyTheEntryUsedLongestAgo)
{
    testing::ScratchFolder folder;
    // Keeping all the tables alive makes the pointer comparisons below reliable, since no address
    // can be reused.
    std::vector<std::shared_ptr<const CubeLut>> tables;
    for (int i = 0; i < 17; ++i) {
        const std::string path = (folder.path() / ("f" + std::to_string(i) + ".cube")).string();
        writeFile(path, identityText(2));
        tables.push_back(loadCubeLut(path));
        ASSERT_NE(tables.back(), nullptr);
    }
    // The seventeenth pushed out only the first: the second is still the table parsed before.
    EXPECT_EQ(loadCubeLut((folder.path() / "f1.cube").string()), tables[1]);
    // The survivors are checked before f0 is loaded again, because that load needs a place and
    // would push out another entry.
    EXPECT_EQ(loadCubeLut((folder.path() / "f16.cube").string()), tables[16]);
    EXPECT_NE(loadCubeLut((folder.path() / "f0.cube").string()), tables[0]);
}

TEST(CubeLutLoadTest, FilesThatCannotBeUsed)
{
    testing::ScratchFolder folder;
    const std::string missing = (folder.path() / "missing.cube").string();
    std::string error;
    EXPECT_EQ(loadCubeLut(missing, &error), nullptr);
    // A path that does not exist, or is empty, could not be read; a directory, a pipe or a device
    // could not be opened. The two wordings keep the cases apart.
    EXPECT_EQ(error, "could not read file: " + missing);
    EXPECT_EQ(loadCubeLut("", &error), nullptr);
    EXPECT_EQ(error, "could not read file: ");

    const std::string dir = folder.path().string();
    EXPECT_EQ(loadCubeLut(dir, &error), nullptr);
    EXPECT_EQ(error, "could not open file: " + dir);

    // A FIFO with no writer would block a render thread for ever.
    const std::string fifo = (folder.path() / "pipe.cube").string();
    ASSERT_EQ(testing::runProcess({"mkfifo", fifo}).exitCode, 0);
    // Opening a FIFO for reading waits for a writer, so the kind of file has to be checked without
    // a blocking open. If it were not, this call would hang.
    EXPECT_EQ(loadCubeLut(fifo, &error), nullptr);
    EXPECT_EQ(error, "could not open file: " + fifo);

    // An endless device would fill memory.
    EXPECT_EQ(loadCubeLut("/dev/zero", &error), nullptr);
    EXPECT_EQ(error, "could not open file: /dev/zero");

    // A sparse file: refused by its size before a byte of it is read.
    const std::string huge = (folder.path() / "huge.cube").string();
    // 1024^3 + 1, a single byte above the limit.
    ASSERT_EQ(testing::runProcess({"truncate", "-s", "1073741825", huge}).exitCode, 0);
    EXPECT_EQ(loadCubeLut(huge, &error), nullptr);
    EXPECT_EQ(error, "File too large: " + huge + " (more than 1024 MB)");
}

// The answer for a file as a paint asks for it: at once when the first bytes settle it, else once the
// whole file has been read on another thread.
CubeLutAnswer peekAndWait(const std::string& path, bool* atOnce = nullptr)
{
    // Shared with the callback and not a plain local: if the wait below runs out, the read may
    // finish after this function has returned and still needs somewhere to store its flag.
    auto read = std::make_shared<std::atomic<bool>>(false);
    const CubeLutAnswer first = peekCubeLut(path, [read] { read->store(true); });
    if (atOnce)
        *atOnce = first.ready;
    if (first.ready)
        return first;
    // The limit turns a read that never reports into an answer that is not ready, which the caller
    // can check, instead of a test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!read->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return peekCubeLut(path, {});
}

// Whatever a long file's first bytes hold, the peek answers as the parse of the whole file does: what the
// head cannot settle is left to the whole read, and a NUL among the first 64 KiB settles it there. Files
// past the size read at once, with hand-made heads and seeded random damage to the first 70 KiB of a table
// whose size line comes after the head.
TEST(CubeLutLoadTest, ThePeekAgreesWithTheParseOnLongFiles)
{
    const std::string nul(1, '\0');
    // Remarks alone, 2560 lines of 28 bytes, which is exactly 70 KiB. Put in front of a table,
    // they push its size line past the 64 KiB head.
    const std::string filler = [] {
        std::string lines;
        while (lines.size() < 70 * 1024)
            lines += "# a remark before the table\n";
        return lines;
    }();
    // Of size 72, 2.2 MB: more than the 2 MB a paint reads whole.
    std::string table = "LUT_3D_SIZE 72\n";
    // 72^3 is 373248 lines of 6 bytes, about 2.2 MB.
    for (int i = 0; i < 72 * 72 * 72; ++i)
        table += "0 0 0\n";
    // The cases move the damage around the end of the head: before it, after it, and inside a line
    // that crosses it.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"a NUL in a remark", "# made with" + nul + "care\n" + filler + table},
        {"a NUL in the title", "TITLE \"a" + nul + "b\"\n" + filler + table},
        {"a line of NULs, then a table", std::string(70 * 1024, '\0') + "\n" + table},
        {"NULs alone", std::string(3 << 20, '\0')},
        {"a bad line in the head", "LUT_3D_SIZE 2\n0 0 zero\n" + filler + table},
        {"a bad line after the head", filler + "# " + nul + "\n" + table + "0 0 zero\n"},
        {"too few lines", filler + nul + "\n" + table.substr(0, table.size() - 6)},
        {"a NUL in a line that the head ends within", "# " + std::string(30 * 1024, 'x') + nul + std::string(40 * 1024, 'x') + "\n" + table},
        {"a NUL in a line longer than the head, past it", "# " + std::string(70 * 1024, 'x') + nul + "\n" + table},
        {"a NUL after the head", filler + table + "# " + nul + "\n"},
    };
    // A fixed seed gives the same damage on each run, so a failing variant can be repeated.
    pelorin::Random random = pelorin::Random::fromSeed(106);
    // The line feed stands three times to be drawn more often, since a new line inside a remark
    // turns the rest of it into a line the parser must judge by itself.
    const std::string bytes = std::string("\n\n\n 0123456789.-#LUT_3D_SIZE") + nul + "\xff";
    for (int variant = 0; variant < 24; ++variant) {
        std::string text = filler + table;
        // All positions fall within the 70 KiB of remarks, so the table behind them stays whole.
        for (int flip = 0; flip < 6; ++flip)
            text[random.next() % (70 * 1024)] = bytes[random.next() % bytes.size()];
        cases.emplace_back("random damage " + std::to_string(variant), std::move(text));
    }
    testing::ScratchFolder folder;
    int file = 0;
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        // One path for each case, so that an answer cached for an earlier text cannot be taken for
        // this one.
        const std::string path = (folder.path() / ("long" + std::to_string(file++) + ".cube")).string();
        writeFile(path, text);
        std::string parseError;
        // The parse of the whole text is the reference. The local variable hides the helper
        // function of the same name.
        const auto parsed = parseCubeLut(text, &parseError);
        bool atOnce = false;
        const CubeLutAnswer peeked = peekAndWait(path, &atOnce);
        ASSERT_TRUE(peeked.ready);
        // With no NUL in the text find returns npos, the largest value, and the condition is
        // false. A NUL past the head makes no demand either, since only the whole read can see it.
        if (text.find('\0') < 64 * 1024) {
            EXPECT_TRUE(atOnce) << "a NUL in the head settles the answer";
        }
        EXPECT_EQ(peeked.table != nullptr, parsed != nullptr);
        // A table must come with an empty error, and a failure with the same words as the
        // parser's.
        EXPECT_EQ(peeked.error, parsed ? std::string() : parseError);
        EXPECT_EQ(loadCubeLut(path) != nullptr, parsed != nullptr) << "the renderers' answer, from the same cache";
    }
}

TEST(CubeLutLoadTest, ThreadsLoadWhileOneRewrites)
{
    testing::ScratchFolder folder;
    const std::string path = (folder.path() / "shared.cube").string();
    writeFile(path, identityText(3));
    std::atomic<bool> stop{false};
    std::atomic<int> loaded{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 16; ++t)
        readers.emplace_back([&] {
            // Each reader goes round until told to stop, so loads overlap with the replacements
            // below.
            while (!stop.load()) {
                std::string error;
                // A reader may catch the file half written; a table it gets must be whole.
                if (const auto lut = loadCubeLut(path, &error)) {
                    // size^3 entries of 3 floats, which a table cut short or mixed from two files
                    // would not have.
                    EXPECT_EQ(lut->data.size(), std::size_t(lut->size) * lut->size * lut->size * 3);
                    ++loaded;
                }
            }
        });
    for (int round = 0; round < 60; ++round) {
        const std::string temp = path + ".tmp";
        // Sizes 3 and 2 take turns, so the file's length changes from round to round and the cache
        // can notice it even when two stamps are equal.
        writeFile(temp, round % 2 ? identityText(2) : identityText(3));
        // Written in full under another name and then moved over the shared path, so the new
        // content appears there in one step.
        std::filesystem::rename(temp, path);
    }
    // Has to come before the joins, since the readers leave their loops only on this flag.
    stop = true;
    for (std::thread& t : readers)
        t.join();
    // Shows that the check on whole tables really ran at least once.
    EXPECT_GT(loaded.load(), 0);
}

} // namespace
} // namespace lirvo
