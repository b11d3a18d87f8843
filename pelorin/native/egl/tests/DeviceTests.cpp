/*
 * Puts the OpenGL device, its textures and its shader libraries to work on a real driver and
 * compares pixels, error texts and counts of GL calls. Images go up through Texture and come back
 * through readBack(); half-float pixels are written by hand, as upload() refuses such textures.
 * The device and the call counters are shared by the process, so counts are compared as
 * differences and direct GL calls run inside a ContextScope. One test starts this program again as
 * a child to watch its exit, with state set before main() and read in an exit handler.
 */
#include "pelorin/native/egl/Device.h"
#include "pelorin/native/egl/ShaderLibrary.h"
#include "pelorin/native/egl/Texture.h"
#include "pelorin/native/egl/tests/DeviceTestSupport.h"

#include "testsupport/Process.h"
#include "testsupport/ProcessThreads.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace pelorin::d3d11 {
namespace {

// The child that exits with the device in use. Its report is the last exit handler to run (registered
// before the device was made), where a leak check would stop the world; a texture made before the
// device is released even later.
constexpr const char* kExitChild = "PELORIN_DEVICE_EXIT_CHILD";
// The driver's threads are those whose names came with the device: a sanitizer's thread, started with
// the first other thread, takes the process's name, which was there before.
std::vector<std::string> namesBeforeTheDevice;
// Filled by the child's test body and read in the exit handler. Both lists must stay declared
// above kExitReport: the handler registered there then runs before they are destroyed.
std::vector<std::string> driverThreadNames;
// Counts live threads, not names: a name listed twice still adds one per thread. With A, A, B
// listed and threads A, B, C alive the result is 2.
int driverThreads()
{
    int count = 0;
    for (const std::string& name : lirvo::testing::threadNames())
        count += std::count(driverThreadNames.begin(), driverThreadNames.end(), name) > 0 ? 1 : 0;
    return count;
}
Texture* textureKeptToTheEnd = nullptr;
const DeviceHold* holdKeptToTheEnd = nullptr;
void reportThreadsAtExit()
{
    std::printf("driver threads at exit %d\n", driverThreads());
    // A render still under way reads back and uploads after the device's end: both refuse.
    Image picture(Image::ARGB, 64, 64);
    picture.clear({0, 0, 64, 64}, Colour(0xFF102030));
    std::printf("after the end: read back %d, uploaded %d\n", int(textureKeptToTheEnd->readBack().isValid()),
                int(textureKeptToTheEnd->upload(picture)));
    // Flushed before the deletes, so the parent has both lines even if a delete ends the process.
    std::fflush(stdout);
    delete textureKeptToTheEnd;
    delete holdKeptToTheEnd; // a hold ending after the end finds nothing to release
}
// Runs during static initialisation, before the test environment makes the device. The variable's
// presence alone makes this process the child; its value is read later, in the test body.
const bool kExitReport = [] {
    if (std::getenv(kExitChild) == nullptr)
        return false;
    namesBeforeTheDevice = lirvo::testing::threadNames();
    textureKeptToTheEnd = new Texture();
    std::atexit(reportThreadsAtExit);
    return true;
}();

using Counting = gl::testing::CountingGLFunctions;
using testing::DeviceWatch;

// Tests that need a device derive from this. The count of calls off the lock is never reset, so
// one stray GL call fails the test that made it and the fixture tests after it; the name in the
// message is that of the first.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_DEVICE(); }
    void TearDown() override
    {
        EXPECT_EQ(DeviceWatch::instance().callsOffTheLock.load(), 0)
            << "first GL call without the context lock: " << DeviceWatch::instance().firstCallOffTheLock;
    }

    // Takes no lock itself: open a ContextScope before calling through the table. Device::get()
    // must not be null here, which rules out the time between a release and the next hold.
    static const gl::GLFunctions& gl() { return Device::get()->getDevice(); }
};

// Distinct bytes in every pixel and row, so that a swapped channel, row or stride shows.
Image patterned(int format, int width, int height)
{
    Image image(format, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // RGB has no alpha to carry, so it gets 255. The casts keep the low eight bits, so
            // wide images wrap: at x 20, y 0 alpha comes to 320 and is stored as 64.
            const auto alpha = std::uint8_t(format == Image::RGB ? 255 : 60 + 13 * x + 7 * y);
            image.setPixelAt(x, y, Colour::fromRGBA(std::uint8_t(17 * x + 3 * y), std::uint8_t(5 * x + 29 * y),
                                       std::uint8_t(11 * x * y), alpha));
        }
    return image;
}

// Goes row by row through getPixelARGB(), so stride, row padding and the pixel format drop out of
// a comparison. The vector's length is compared too, so a wrong pixel count fails as well.
std::vector<std::uint32_t> wordsOf(const Image& image)
{
    std::vector<std::uint32_t> words;
    const BitmapData bitmap = image.getBitmapData();
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            words.push_back(bitmap.getPixelARGB(x, y));
    return words;
}

// Writes half-float RGBA pixels into a format-1 texture through the device's own table.
void writeHalves(const Texture& texture, const std::vector<std::uint16_t>& rgba)
{
    // The vector must hold four values per pixel, width x height x 4 in all, in rows without gaps;
    // GL reads that many whatever the vector's size.
    Device* device = Device::get();
    ContextScope scope(device->contextLock);
    const gl::GLFunctions& gl = device->getDevice();
    gl.glBindTexture(GL_TEXTURE_2D, texture.getTexture());
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture.getWidth(), texture.getHeight(), GL_RGBA, GL_HALF_FLOAT,
        rgba.data());
    // Back to GL's default, since the context is shared and the next upload would inherit the
    // change.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(DeviceTest, LogsItsRendererAndVersionOnce)
{
    Device* device = Device::get();
    EXPECT_FALSE(device->getDescription().empty());
    EXPECT_NE(device->getContext(), nullptr);
    const auto& log = DeviceWatch::instance().creationLog;
    ASSERT_EQ(log.size(), 1u);
    const std::string prefix = "EGL: device '" + device->getDescription() + "', OpenGL ";
    // rfind() with position 0 matches only at the start, so this is a prefix test that doesn't
    // search the rest.
    ASSERT_EQ(log[0].rfind(prefix, 0), 0u) << log[0];
    const std::string version = log[0].substr(prefix.size());
    int major = 0, minor = 0;
    const char* end = version.data() + version.size();
    auto parsed = std::from_chars(version.data(), end, major);
    ASSERT_TRUE(parsed.ptr != end && *parsed.ptr == '.') << version;
    // Parsing must stop exactly at the end, so nothing may follow the minor number. "4.6" gives 4
    // and 6, compared below as 46 against 33.
    parsed = std::from_chars(parsed.ptr + 1, end, minor);
    EXPECT_EQ(parsed.ptr, end) << version;
    EXPECT_GE(major * 10 + minor, 33) << version;
}

// The driver's threads are gone by the end of the exit, and a texture used or released after that is
// harmless: with the device in use, released, or made again by a hold that is still alive.
TEST_F(DeviceTest, TheDriversThreadsEndBeforeTheProcessExits)
{
    // The child's half of the test: the parent below starts this same test with the variable set.
    // It leaves its findings in globals and on stdout, and returning lets the process run into its
    // exit handlers.
    if (kExitReport) {
        Image image(Image::ARGB, 64, 64);
        image.clear({0, 0, 64, 64}, Colour(0xFF336699));
        *textureKeptToTheEnd = Texture::fromImage(image, Texture::kRenderTarget);
        // Reading a pixel back shows that the device has done real work before its threads are
        // listed.
        ASSERT_EQ(textureKeptToTheEnd->readBack().getPixelAt(3, 3).getARGB(), 0xFF336699u);
        for (const std::string& name : lirvo::testing::threadNames())
            if (std::count(namesBeforeTheDevice.begin(), namesBeforeTheDevice.end(), name) == 0)
                driverThreadNames.push_back(name);
        std::printf("driver threads with the device %d\n", driverThreads());
        // Cannot be null: kExitReport is true only when the variable was set.
        const std::string how = std::getenv(kExitChild);
        if (how != "in use")
            Device::releaseWhenUnused();
        if (how == "made again") {
            // The hold makes a new device after the release above. The texture is then filled
            // again, so that the exit finds a live context, a live texture and a live hold
            // together.
            holdKeptToTheEnd = new DeviceHold; // never ended: the exit finds it alive
            *textureKeptToTheEnd = Texture::fromImage(image, Texture::kRenderTarget);
            ASSERT_FALSE(textureKeptToTheEnd->isEmpty());
        }
        return;
    }
    for (const char* how : {"in use", "released", "made again"}) {
        SCOPED_TRACE(how);
        // /proc/self/exe is the running test program itself, so the child has the same code
        // whatever the path or working directory. The filter keeps it to this one test.
        const auto child = lirvo::testing::runProcess(
            {"/proc/self/exe", "--gtest_filter=DeviceTest.TheDriversThreadsEndBeforeTheProcessExits"}, {},
            {std::string(kExitChild) + "=" + how});
        // A failed assertion in the child's branch and a crash in its exit handlers both show up
        // here as a non-zero code.
        EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
        std::smatch with, atExit;
        ASSERT_TRUE(std::regex_search(child.out, with, std::regex(R"(driver threads with the device (\d+))")))
            << child.out;
        ASSERT_TRUE(std::regex_search(child.out, atExit, std::regex(R"(driver threads at exit (\d+))"))) << child.out;
        EXPECT_GT(std::stoi(with[1]), 0) << "the driver started no threads: nothing is shown";
        // The whole number is compared as text, so "10" doesn't pass for "0".
        EXPECT_EQ(atExit[1], "0");
        EXPECT_NE(child.out.find("after the end: read back 0, uploaded 0"), std::string::npos) << child.out;
    }
}

TEST_F(DeviceTest, SizesBelowOneGiveEmptyTexturesWithoutTouchingTheGpu)
{
    struct Case {
        int width, height;
    };
    // The unchanged count shows that the size is refused before a texture name is asked for, not
    // after a failed allocation.
    const std::size_t before = Counting::count("glGenTextures");
    for (const Case c : {Case{0, 10}, Case{10, 0}, Case{-3, 4}}) {
        const Texture t(c.width, c.height, Texture::kRenderTarget, Texture::BGRA8);
        EXPECT_TRUE(t.isEmpty()) << c.width << "x" << c.height;
        EXPECT_EQ(t.getTexture(), 0u);
        EXPECT_TRUE(t.readBack().getFormat() == Image::NoFormat);
    }
    EXPECT_EQ(Counting::count("glGenTextures"), before);
    EXPECT_TRUE(Texture::fromImage(Image(), 0).isEmpty());
}

TEST_F(DeviceTest, ASizeTheGpuRefusesGivesAnEmptyTexture)
{
    GLint largest = 0;
    {
        ContextScope scope(Device::get()->contextLock);
        gl().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    }
    // One texel over the limit in width and one row high: with a limit of 16384 that is 16385 x 4
    // bytes, about 64 KB. The size is refused for its width, not for want of memory.
    const Texture t(largest + 1, 1, 0, Texture::BGRA8);
    EXPECT_TRUE(t.isEmpty());
    // The failure leaves nothing behind that a later texture trips over.
    EXPECT_FALSE(Texture(8, 8, 0, Texture::BGRA8).isEmpty());
}

TEST_F(DeviceTest, OnlyRenderTargetsHaveAFramebuffer)
{
    struct Case {
        int usage, format;
        bool framebuffer;
    };
    // Usage 1 has a framebuffer in either format; usages 0 and 2 have none.
    for (const Case c : {Case{0, 0, false}, Case{1, 0, true}, Case{2, 0, false}, Case{1, 1, true}, Case{0, 1, false}}) {
        const Texture t(16, 9, c.usage, c.format);
        ASSERT_FALSE(t.isEmpty());
        EXPECT_NE(t.getTexture(), 0u);
        // The shader view is the texture's own GL name, not a second object to be released.
        EXPECT_EQ(t.getShaderResourceView(), t.getTexture());
        EXPECT_EQ(t.getRenderTargetView() != 0, c.framebuffer) << "usage " << c.usage;
        EXPECT_EQ(t.getFormat(), c.format);
        EXPECT_EQ(t.getWidth(), 16);
        EXPECT_EQ(t.getHeight(), 9);
    }
}

TEST_F(DeviceTest, ImagesOfEveryFormatGoOverAsTheirArgbBytes)
{
    for (const int format : {Image::ARGB, Image::RGB, Image::SingleChannel}) {
        // Textures without a render target have no framebuffer of their own, yet must read back
        // the same bytes.
        for (const int usage : {0, Texture::kRenderTarget}) {
            // An odd width, so rows of RGB and single-channel images are padded.
            const Image source = patterned(format, 7, 5);
            const Texture t = Texture::fromImage(source, usage);
            ASSERT_FALSE(t.isEmpty());
            EXPECT_EQ(t.getFormat(), Texture::BGRA8);
            const Image back = t.readBack();
            ASSERT_EQ(back.getFormat(), Image::ARGB);
            // The expected words come from the image's own conversion to ARGB, so the texture path
            // is held to the same result for RGB and single-channel sources.
            EXPECT_EQ(wordsOf(back), wordsOf(source.convertedToFormat(Image::ARGB)))
                << "format " << format << " usage " << usage;
        }
    }
}

TEST_F(DeviceTest, TextureRowZeroIsImageRowZero)
{
    const Image source = patterned(Image::ARGB, 4, 3);
    const Texture t = Texture::fromImage(source, Texture::kRenderTarget);
    std::uint8_t bgra[4] = {};
    {
        ContextScope scope(Device::get()->contextLock);
        // Reads the framebuffer by hand, because readBack() could hide a flip by undoing one made
        // at upload. GL's pixel (0, 0) is the first row in the texture's storage. In the pattern,
        // alpha is 60 in row 0 and 74 in row 2, so a flipped image would differ.
        gl().glBindFramebuffer(GL_READ_FRAMEBUFFER, t.getRenderTargetView());
        gl().glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
        gl().glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    std::uint32_t word = 0;
    // On a little-endian machine the bytes B, G, R, A form the word 0xAARRGGBB, the order
    // getPixelARGB() gives.
    std::memcpy(&word, bgra, 4);
    EXPECT_EQ(word, source.getBitmapData().getPixelARGB(0, 0));
}

TEST_F(DeviceTest, UploadRefusesOtherSizesFormatsAndNoImage)
{
    // Each target differs from the 100 x 50 image in one respect: one row too many, then the
    // half-float format. The third fits and is refused only for the null image.
    const Texture target(100, 51, 0, Texture::BGRA8);
    const Texture half(100, 50, 0, Texture::RGBA16F);
    const Texture right(100, 50, 0, Texture::BGRA8);
    const Image image = patterned(Image::ARGB, 100, 50);
    EXPECT_FALSE(target.upload(image));
    EXPECT_FALSE(half.upload(image));
    EXPECT_FALSE(right.upload(Image()));
    EXPECT_FALSE(Texture().upload(image));

    // The texture that has just refused a null image still takes a good one.
    ASSERT_TRUE(right.upload(image));
    EXPECT_EQ(wordsOf(right.readBack()), wordsOf(image));
    // An RGB image of the right size is converted, as at creation.
    const Image rgb = patterned(Image::RGB, 100, 50);
    ASSERT_TRUE(right.upload(rgb));
    EXPECT_EQ(wordsOf(right.readBack()), wordsOf(rgb.convertedToFormat(Image::ARGB)));
}

TEST_F(DeviceTest, CopiesShareTheGpuObjectsAndTheLastOneReleasesThem)
{
    const std::size_t texturesBefore = Counting::count("glDeleteTextures");
    const std::size_t framebuffersBefore = Counting::count("glDeleteFramebuffers");
    {
        const Texture first(8, 8, Texture::kRenderTarget, Texture::BGRA8);
        {
            const Texture copy = first; // NOLINT(performance-unnecessary-copy-initialization)
            EXPECT_EQ(copy.getTexture(), first.getTexture());
        }
        // The copy has gone out of scope by now, but the first texture still owns the objects, so
        // nothing may be deleted yet.
        EXPECT_EQ(Counting::count("glDeleteTextures"), texturesBefore);
    }
    // Exactly one more: none would be a leak, two a double release.
    EXPECT_EQ(Counting::count("glDeleteTextures"), texturesBefore + 1);
    EXPECT_EQ(Counting::count("glDeleteFramebuffers"), framebuffersBefore + 1);
}

// Looks the value up by exact comparison. A value outside the table fails the test and gives 0, so
// a new value in a test case needs its bit pattern added here. For example 0x3400 has exponent
// field 13, which is 2^(13 - 15) = 0.25.
std::uint16_t halfOf(float value)
{
    // Exact for the few values the table uses.
    struct Known {
        float value;
        std::uint16_t bits;
    };
    for (const Known k : {Known{0.0f, 0x0000}, Known{0.25f, 0x3400}, Known{0.5f, 0x3800}, Known{1.0f, 0x3C00},
             Known{2.0f, 0x4000}, Known{-1.0f, 0xBC00}})
        if (k.value == value)
            return k.bits;
    ADD_FAILURE() << "no half for " << value;
    return 0;
}

// All exponent bits set marks a special value: a non-zero fraction is NaN, a zero fraction
// infinity, with the top bit as its sign.
constexpr std::uint16_t kHalfNaN = 0x7E00;
constexpr std::uint16_t kHalfInfinity = 0x7C00;
constexpr std::uint16_t kHalfMinusInfinity = 0xFC00;

TEST_F(DeviceTest, HalfFloatReadBackLimitsColourToAlphaAndReadsNaNAsZero)
{
    // Inputs stand in RGBA order as they are written to the texture, wanted bytes in BGRA order as
    // they lie in the image.
    struct Case {
        const char* what;
        std::uint16_t r, g, b, a;
        std::uint8_t wantB, wantG, wantR, wantA;
    };
    // Colour is limited to 0..alpha and then scaled. In the first case alpha 0.25 gives 63.75,
    // rounded to 64; red 2.0 and green 0.5 are cut to that same 64, and blue -1.0 becomes 0. A NaN
    // or negative alpha counts as 0 and takes the colour down with it.
    const Case cases[] = {
        {"colour above alpha", halfOf(2.0f), halfOf(0.5f), halfOf(-1.0f), halfOf(0.25f), 0, 64, 64, 64},
        {"NaN colour (0/0 in a shader)", kHalfNaN, halfOf(0.5f), kHalfNaN, halfOf(1.0f), 0, 128, 0, 255},
        {"NaN alpha", halfOf(1.0f), halfOf(1.0f), halfOf(1.0f), kHalfNaN, 0, 0, 0, 0},
        {"infinities", kHalfInfinity, kHalfMinusInfinity, halfOf(0.0f), kHalfInfinity, 0, 0, 255, 255},
        {"negative alpha", halfOf(1.0f), halfOf(0.5f), halfOf(0.25f), halfOf(-1.0f), 0, 0, 0, 0},
    };
    // One pixel per case in a single row, so the x position is the case's index.
    const int count = int(std::size(cases));
    const Texture t(count, 1, Texture::kRenderTarget, Texture::RGBA16F);
    ASSERT_FALSE(t.isEmpty());
    std::vector<std::uint16_t> rgba;
    for (const Case& c : cases)
        rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    writeHalves(t, rgba);
    const Image back = t.readBack();
    ASSERT_EQ(back.getFormat(), Image::ARGB);
    const BitmapData bitmap = back.getBitmapData();
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = bitmap.getPixelPointer(i, 0);
        const Case& c = cases[i];
        // Compared as int vectors, so a failure prints four numbers and not characters.
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{c.wantB, c.wantG, c.wantR, c.wantA}))
            << c.what;
    }
}

// numpy's float16 judges every half pattern, once as colour under full alpha and once as alpha.
TEST_F(DeviceTest, EveryHalfPatternReadsBackAsNumpyConvertsIt)
{
    constexpr int kSide = 256; // 65,536 pixels, one per pattern
    const Texture t(kSide, kSide, 0, Texture::RGBA16F);
    ASSERT_FALSE(t.isEmpty());
    std::string bytes;
    // Colour first, alpha second: the script stacks its expected values in that order. Full alpha
    // (0x3C00 is 1.0) keeps the limit to alpha from cutting colours below 1.
    for (const bool asAlpha : {false, true}) {
        std::vector<std::uint16_t> rgba;
        for (int pattern = 0; pattern < kSide * kSide; ++pattern) {
            const auto h = std::uint16_t(pattern);
            if (asAlpha)
                rgba.insert(rgba.end(), {0, 0, 0, h});
            else
                rgba.insert(rgba.end(), {h, h, h, 0x3C00});
        }
        writeHalves(t, rgba);
        const Image back = t.readBack();
        ASSERT_EQ(back.getWidth(), kSide);
        const BitmapData bitmap = back.getBitmapData();
        // Copies 1024 bytes from each row, leaving out any padding. Both passes together make 2 x
        // 65,536 x 4 = 524,288 bytes, the size the script's reshape insists on.
        for (int y = 0; y < kSide; ++y)
            bytes.append(reinterpret_cast<const char*>(bitmap.getLinePointer(y)), std::size_t(kSide) * 4);
    }
    const auto judged = lirvo::testing::runPython(R"(
import sys, numpy as np
got = np.frombuffer(sys.stdin.buffer.read(), dtype=np.uint8).reshape(2, 65536, 4)
v = np.arange(65536, dtype=np.uint16).view(np.float16).astype(np.float64)
def byte(x):
    x = np.where(np.isnan(x), 0.0, x)
    return np.floor(np.clip(x, 0.0, 1.0) * 255.0 + 0.5).astype(np.uint8)
b = byte(v)
zero = np.zeros(65536, np.uint8)
want = np.stack([np.stack([b, b, b, np.full(65536, 255, np.uint8)], 1), np.stack([zero, zero, zero, b], 1)])
bad = np.argwhere(got != want)
print(len(bad), *(list(bad[0]) + [got[tuple(bad[0])], want[tuple(bad[0])]] if len(bad) else []))
)",
        bytes);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    // The newline is part of the comparison, so only a count of exactly 0 passes.
    EXPECT_EQ(judged.out.substr(0, 2), "0\n") << "mismatches (count, case, pattern, channel, got, want): " << judged.out;
}

// The entries are named functions: the text has no #version line and no main(), and relies on the
// library for the stage macros. Vertex indices 0, 1, 2 give the corners (-1, -1), (3, -1), (-1,
// 3), which cover the target. The name pass exists in both stages on purpose.
constexpr const char* kShaders = R"(
#ifdef VERTEX_STAGE
layout(location = 0) in vec2 position;
out vec2 uv;
void fullScreen()
{
    // One triangle over the whole target, from the vertex index alone.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
void pass() { gl_Position = vec4(0.0); }
#endif
#ifdef FRAGMENT_STAGE
in vec2 uv;
out vec4 colour;
void solid() { colour = vec4(0.25, 0.5, 1.0, 1.0); }
void pass() { colour = vec4(uv, 0.0, 1.0); }
#endif
)";

TEST_F(DeviceTest, AShaderIsCompiledOncePerEntryAndStage)
{
    std::string error;
    const ShaderLibrary library = ShaderLibrary::create(kShaders, &error);
    ASSERT_TRUE(library) << error;
    const std::size_t before = Counting::count("glCompileShader");
    const unsigned first = library.getVertexShader("fullScreen", &error);
    ASSERT_NE(first, 0u) << error;
    // Asked again without an error string: the same name comes back, and the count below shows
    // that no compile took place.
    EXPECT_EQ(library.getVertexShader("fullScreen"), first);
    EXPECT_EQ(Counting::count("glCompileShader"), before + 1);
    // One name, two stages: two shaders.
    const unsigned vertexPass = library.getVertexShader("pass", &error);
    const unsigned pixelPass = library.getPixelShader("pass", &error);
    EXPECT_NE(vertexPass, 0u);
    EXPECT_NE(pixelPass, 0u);
    EXPECT_NE(vertexPass, pixelPass);
    // Copies share the cache.
    const ShaderLibrary copy = library;
    EXPECT_EQ(copy.getPixelShader("pass"), pixelPass);
    // Three in all: fullScreen, pass as a vertex shader and pass as a pixel shader. The repeat and
    // the copy added none.
    EXPECT_EQ(Counting::count("glCompileShader"), before + 3);
}

TEST_F(DeviceTest, FailedEntriesReportTheCompilerEveryTime)
{
    const ShaderLibrary library = ShaderLibrary::create(kShaders);
    ASSERT_TRUE(library);
    struct Case {
        const char* entry;
        bool vertex;
        const char* prefix;
        bool compiles; // whether the compiler is asked at all
    };
    // The first two reach the compiler, which finds no such function in that stage. The last two
    // aren't function names and are turned away before it, so code can't be slipped in through the
    // entry name.
    const Case cases[] = {
        {"fullScren", true, "GLSL fullScren: ", true},
        {"solid", true, "GLSL solid: ", true}, // a fragment entry asked for as a vertex shader
        {"solid(); discard", false, "GLSL solid(); discard: not a function name", false},
        {"", false, "GLSL : not a function name", false},
    };
    for (const Case& c : cases) {
        // The second attempt must fail with the same full message and, where the compiler is
        // asked, cost a compile again: a failure isn't remembered as a bare 0.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Stale text, to show that the message replaces what was there and isn't appended to
            // it.
            std::string error = "left over";
            const std::size_t before = Counting::count("glCompileShader");
            const unsigned shader
                = c.vertex ? library.getVertexShader(c.entry, &error) : library.getPixelShader(c.entry, &error);
            EXPECT_EQ(shader, 0u);
            EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
            if (c.compiles) {
                EXPECT_GT(error.size(), std::strlen(c.prefix)) << "the compiler's log is missing";
            }
            EXPECT_EQ(Counting::count("glCompileShader"), before + (c.compiles ? 1 : 0)) << c.entry;
        }
    }
    EXPECT_EQ(ShaderLibrary().getVertexShader("fullScreen"), 0u);
    EXPECT_EQ(ShaderLibrary().getProgram("fullScreen", "solid"), 0u);
}

TEST_F(DeviceTest, AProgramIsLinkedOnceAndDrawsIntoARenderTarget)
{
    std::string error;
    const ShaderLibrary library = ShaderLibrary::create(kShaders, &error);
    const std::size_t linksBefore = Counting::count("glLinkProgram");
    const unsigned program = library.getProgram("fullScreen", "solid", &error);
    ASSERT_NE(program, 0u) << error;
    EXPECT_EQ(library.getProgram("fullScreen", "solid"), program);
    EXPECT_EQ(Counting::count("glLinkProgram"), linksBefore + 1);

    const Texture target(5, 3, Texture::kRenderTarget, Texture::BGRA8);
    {
        ContextScope scope(Device::get()->contextLock);
        // The triangle needs no vertex data, but an OpenGL core profile refuses to draw without a
        // vertex array bound.
        GLuint vertexArray = 0;
        gl().glGenVertexArrays(1, &vertexArray);
        gl().glBindVertexArray(vertexArray);
        gl().glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.getRenderTargetView());
        gl().glViewport(0, 0, 5, 3);
        gl().glUseProgram(program);
        gl().glDrawArrays(GL_TRIANGLES, 0, 3);
        // The context is shared with the device's own code, so the bindings go back to 0 before
        // the lock is let go.
        gl().glUseProgram(0);
        gl().glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        gl().glBindVertexArray(0);
        gl().glDeleteVertexArrays(1, &vertexArray);
    }
    const Image back = target.readBack();
    // All 15 pixels are checked, so a part of the target left undrawn shows. For red, 0.25 x 255 =
    // 63.75 rounds to 64, which is 0x40.
    for (const std::uint32_t word : wordsOf(back))
        EXPECT_EQ(word, 0xFF4080FFu); // A 255, R 64, G 128, B 255
}

TEST_F(DeviceTest, ALinkFailureNamesBothEntries)
{
    std::string error;
    // A varying whose type differs between the stages: each compiles, the pair cannot link.
    const ShaderLibrary clash = ShaderLibrary::create(R"(
#ifdef VERTEX_STAGE
out vec3 shade;
void v() { shade = vec3(1.0); gl_Position = vec4(0.0); }
#endif
#ifdef FRAGMENT_STAGE
in vec2 shade;
out vec4 colour;
void f() { colour = vec4(shade, 0.0, 1.0); }
#endif
)");
    error.clear();
    EXPECT_EQ(clash.getProgram("v", "f", &error), 0u);
    EXPECT_EQ(error.rfind("GLSL v+f: ", 0), 0u) << error;
    // Text beyond the prefix shows that the linker's own log is passed on.
    EXPECT_GT(error.size(), std::strlen("GLSL v+f: "));
}

// A release waits for the last hold, then ends the context and the driver's threads while the device's
// name stays; what was made before binds nothing afterwards, not even in the context a hold makes again,
// which then draws as the first did and stays.
TEST_F(DeviceTest, ReleasedWhenUnusedAndMadeAgainByAHold)
{
    using lirvo::testing::threadsNamed;
    const std::string name = Device::name();
    ASSERT_EQ(name, Device::get()->getDescription());
    // Mesa's software renderer gives its worker threads recognisable names; with another driver
    // the thread checks are left out.
    const bool llvmpipe = name.find("llvmpipe") != std::string::npos;
    const std::uint64_t first = Device::get()->generation();
    const ShaderLibrary before = ShaderLibrary::create(kShaders);
    ASSERT_NE(before.getProgram("fullScreen", "solid"), 0u);
    const Image image = patterned(Image::ARGB, 7, 5);
    // Held by pointer so that it can be destroyed at a chosen moment, after the second context
    // exists.
    auto kept = std::make_unique<Texture>(Texture::fromImage(image, Texture::kRenderTarget));
    const std::size_t threadsWithIt = lirvo::testing::threadNames().size();
    if (llvmpipe) {
        ASSERT_GT(threadsNamed("llvmpipe-"), 0) << "no driver threads to see end";
    }

    {
        const DeviceHold hold;
        // Only a request while the hold lives: the device and the texture must go on working until
        // the end of this block.
        Device::releaseWhenUnused();
        EXPECT_NE(Device::get(), nullptr) << "released under a hold";
        EXPECT_EQ(wordsOf(kept->readBack()), wordsOf(image));
    }
    EXPECT_EQ(Device::get(), nullptr) << "kept after the last hold ended";
    EXPECT_TRUE(Device::isAvailable());
    EXPECT_EQ(Device::name(), name);
    if (llvmpipe) {
        EXPECT_LT(lirvo::testing::threadNames().size(), threadsWithIt);
        EXPECT_EQ(threadsNamed("llvmpipe-"), 0);
    }
    // Making a texture doesn't bring the device back; that takes a hold.
    EXPECT_TRUE(Texture(4, 4, Texture::kRenderTarget, Texture::BGRA8).isEmpty());
    EXPECT_FALSE(kept->readBack().isValid());
    EXPECT_FALSE(kept->upload(image));
    std::string error;
    // This pair was never linked before, so the library can't answer from its cache and has to
    // report the missing device.
    EXPECT_EQ(before.getProgram("fullScreen", "pass", &error), 0u);
    EXPECT_EQ(error, "no OpenGL device");
    EXPECT_TRUE(ShaderLibrary::create(kShaders).isNull());
    // A release with no device must leave no request pending, or the device made below would end
    // with its hold, against the last check of this test.
    Device::releaseWhenUnused();

    {
        const DeviceHold hold;
        ASSERT_NE(hold.device(), nullptr);
        EXPECT_EQ(hold.device(), Device::get());
        const std::uint64_t second = hold.device()->generation();
        // The generation tells one context from the next, since GL names alone can repeat between
        // them.
        EXPECT_EQ(second, first + 1);
        if (llvmpipe) {
            EXPECT_GT(threadsNamed("llvmpipe-"), 0);
        }
        EXPECT_EQ(before.getProgram("fullScreen", "solid", &error), 0u) << "a program of the released context";
        const ShaderLibrary after = ShaderLibrary::create(kShaders);
        ASSERT_NE(after.getProgram("fullScreen", "solid", &error), 0u) << error;
        const Texture fresh = Texture::fromImage(image, Texture::kRenderTarget);
        EXPECT_EQ(wordsOf(fresh.readBack()), wordsOf(image));
        // The new context hands out names afresh: the old texture's may now be another's.
        const std::size_t deletes = Counting::count("glDeleteTextures");
        kept.reset();
        EXPECT_EQ(Counting::count("glDeleteTextures"), deletes) << "deleted a name of the new context";
        // The new texture's pixels survive the end of the old one, even if both had the same GL
        // name.
        EXPECT_EQ(wordsOf(fresh.readBack()), wordsOf(image));
        const DeviceHold another;
        EXPECT_EQ(another.device()->generation(), second) << "one context for every hold";
    }
    // The holds have ended, but nobody asked for a release this time. Tests that run later in this
    // process rely on finding the device here.
    EXPECT_NE(Device::get(), nullptr) << "asked for again, it stays";
}

} // namespace
} // namespace pelorin::d3d11
