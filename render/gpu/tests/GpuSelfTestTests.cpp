// The availability decision: its self-test, its log lines and its verdict.
#include "render/gpu/AnyCompositor.h"
#include "render/gpu/GpuCompositor.h"
#include "render/gpu/GpuShaders.h"
#include "render/gpu/tests/GpuTestSupport.h"

#include "base/Log.h"
#include "testsupport/ProcessThreads.h"
#include "testsupport/ScratchFolder.h"

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lirvo {
namespace {

// The log's lines that contain `part`, in order.
std::vector<std::string> logLinesWith(const std::string& part)
{
    // The file is opened afresh on each call, so the result holds what had reached it by then.
    // When it cannot be opened, the loop never runs and the list comes back empty.
    std::ifstream in(logFilePath().getPath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// Gives each test a log of its own in a scratch folder, so the exact line counts below see only
// what was logged during that test. Those counts therefore also depend on the self-test running
// while the test's log is open.
class SelfTest : public ::testing::Test {
protected:
    void SetUp() override { initLog(folder.file("Lirvo.log")); }
    // TearDown runs before the fixture is destroyed, so the log is closed while `folder` still
    // exists.
    void TearDown() override { closeLog(); }
    testing::ScratchFolder folder;
};

TEST_F(SelfTest, PassesUnderLlvmpipeWithItsThreeLinesInOrder)
{
    SKIP_WITHOUT_GPU();
    EXPECT_TRUE(GpuCompositor::isAvailable());
    EXPECT_FALSE(GpuCompositor::deviceName().empty());
    EXPECT_EQ(GpuCompositor::deviceName(), pelorin::d3d11::Device::get()->getDescription());
    EXPECT_EQ(GpuCompositor::apiName(), "OpenGL 3.3");
    const std::vector<std::string> lines = logLinesWith("GPU (OpenGL)");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("GPU (OpenGL): 23 shaders compiled in "), std::string::npos) << lines[0];
    const auto at = lines[1].find("GPU (OpenGL) self-test: mean difference ");
    ASSERT_NE(at, std::string::npos) << lines[1];
    // Start values above the limits. If the mean cannot be parsed, the stream stays failed and
    // `largest` keeps 999, which the check against 16 rejects.
    double mean = 99.0;
    int largest = 999;
    // The prefix searched for is 40 characters long; 39 stops at its closing blank, which the
    // first >> skips. Changing the wording of the log line means changing this number too.
    std::istringstream numbers(lines[1].substr(at + 39));
    char comma = 0;
    std::string word;
    // Reads a number, one character, one word and a number: "0.50, max 9 (" would give 0.5 and 9.
    numbers >> mean >> comma >> word >> largest;
    // Both limits are tighter than those of the verdict, which accepts a mean of 3 and a largest
    // difference of 80. A device at mean 2 would pass its self-test and still fail here.
    EXPECT_LE(mean, 1.0) << lines[1];
    EXPECT_LE(largest, 16) << lines[1];
    EXPECT_NE(lines[1].find("(CPU vs GPU, 192x108)"), std::string::npos) << lines[1];
    const std::string enabled = "GPU (OpenGL) on '" + GpuCompositor::deviceName() + "': enabled (";
    EXPECT_NE(lines[2].find(enabled), std::string::npos) << lines[2];
    EXPECT_EQ(lines[2].back(), ')') << "no note after a pass";
}

TEST_F(SelfTest, TwoThreadsFirstCallsRunItOnce)
{
    SKIP_WITHOUT_GPU();
    // A starting gate: each thread counts itself in and then spins until the other has arrived, so
    // that the two calls to isAvailable() overlap. Without it the first thread could finish before
    // the second had started.
    std::atomic<int> waiting{2};
    // Each thread writes its own array element, a separate object, and the elements are read only
    // after both joins, so no lock is needed.
    bool results[2] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            --waiting;
            while (waiting.load() > 0) {
            }
            results[i] = GpuCompositor::isAvailable();
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(results[0], results[1]);
    // One self-test line and one verdict line for two calls: the second caller gets the first
    // one's answer instead of running it again.
    EXPECT_EQ(logLinesWith("GPU (OpenGL) self-test:").size(), 1u);
    EXPECT_EQ(logLinesWith("GPU (OpenGL) on '").size(), 1u);
}

TEST_F(SelfTest, ShadersThatFailToBuildKeepTheGpuOffWithOneLineSayingWhy)
{
    SKIP_WITHOUT_GPU();
    const gpu::GpuShaders broken = gpu::buildShaders("void quadVertex() { this is not GLSL }");
    ASSERT_FALSE(broken.ok);
    ASSERT_FALSE(broken.errorText.empty());
    // runGpuSelfTest() takes the shaders as an argument, which lets a failed build be put through
    // it directly, without going through isAvailable().
    EXPECT_FALSE(runGpuSelfTest(broken));
    const std::vector<std::string> lines = logLinesWith("GPU (OpenGL)");
    ASSERT_EQ(lines.size(), 1u) << "no self-test picture and no verdict line";
    // The compiler's log may run over several lines; the log line starts with its first.
    const std::string text
        = "GPU (OpenGL): shaders failed - CPU rendering: " + broken.errorText.substr(0, broken.errorText.find('\n'));
    // For an error text of a single line, find() gives npos and substr() then keeps the whole
    // text.
    EXPECT_NE(lines[0].find(text), std::string::npos) << lines[0];
}

// A picture of the test's size whose blue, green and red bytes lie `diff(i)` above 0x40, channel i counted
// over the whole picture.
template <typename F>
pelorin::Image offsetPicture(F diff, int width = kSelfTestWidth, std::uint32_t alpha = 0xFF)
{
    pelorin::Image picture(pelorin::Image::ARGB, width, kSelfTestHeight);
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    // Runs on across pixels and rows, three steps per pixel, so `diff` can single out one channel
    // of the picture by its index.
    int channel = 0;
    for (int y = 0; y < kSelfTestHeight; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t v = alpha << 24;
            for (int shift = 0; shift < 24; shift += 8)
                v |= std::uint32_t(0x40 + diff(channel++)) << shift;
            // The bytes are joined without masking, so `diff` must stay within 0 to 191 or it
            // spills into the next channel. In the "largest 80" row the first pixel has the
            // differences 80, 2 and 2 and becomes 0xFF424290.
            pelorin::storeWord(d.getPixelPointer(x, y), v);
        }
    return picture;
}

TEST(SelfTestVerdict, LimitsAreMeanThreeAndLargestEighty)
{
    const pelorin::Image cpu = offsetPicture([](int) { return 0; });
    // The rows sit on either side of each limit. In the first, one channel is 77 above 3 and 77
    // channels are 1 below, so the sum stays 3 x 62208; the second does the same with 78. In the
    // third, 623 channels at 4 add 623 / 62208, just over 0.01. The last changes alpha alone and
    // must count as no difference.
    struct Case {
        const char* what;
        pelorin::Image gpu;
        bool passes;
        int largest;
    };
    // 62208 channels at 3 make a mean of exactly 3.00; raising one channel takes as much from others.
    const Case cases[] = {
        {"largest 80 at mean 3.00", offsetPicture([](int i) { return i == 0 ? 80 : i <= 77 ? 2 : 3; }), true, 80},
        {"largest 81 at mean 3.00", offsetPicture([](int i) { return i == 0 ? 81 : i <= 78 ? 2 : 3; }), false, 81},
        {"mean 3.01", offsetPicture([](int i) { return i < 623 ? 4 : 3; }), false, 4},
        {"alpha alone", offsetPicture([](int) { return 0; }, kSelfTestWidth, 0x40), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SelfTestVerdict v = judgeSelfTestPictures(cpu, c.gpu);
        EXPECT_TRUE(v.compared);
        EXPECT_EQ(v.passed, c.passes);
        EXPECT_EQ(v.largest, c.largest);
        EXPECT_EQ(v.note.empty(), c.passes) << v.note;
    }
    EXPECT_EQ(judgeSelfTestPictures(cpu, cases[1].gpu).note, "GPU picture differs from the CPU (mean 3.00, max 81)");
    EXPECT_EQ(judgeSelfTestPictures(cpu, cases[2].gpu).note, "GPU picture differs from the CPU (mean 3.01, max 4)");
    // A picture one column too narrow and a null image are both refused before any pixel is
    // compared; `compared` tells this apart from a picture that was measured and found too
    // different.
    for (const pelorin::Image& wrong : {offsetPicture([](int) { return 0; }, kSelfTestWidth - 1), pelorin::Image()}) {
        const SelfTestVerdict v = judgeSelfTestPictures(cpu, wrong);
        EXPECT_FALSE(v.passed);
        EXPECT_FALSE(v.compared);
        EXPECT_EQ(v.note, "the GPU returned no picture");
    }
}

// Covers the order of the decision: whether the GPU is usable, then the device's name, and only
// then a timing of both compositors.
TEST(DefaultCompositor, SoftwareRasterisersAndSlowerGpusLeaveFramesToTheCpu)
{
    struct Case {
        const char* device;
        bool usable;
        CompositorTimes times;
        bool gpu;
        bool timed; // the device alone did not decide
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true, {}, false, false},
        {"Mesa SoftPipe", true, {}, false, false},
        {"Software Rasterizer (SWRAST)", true, {}, false, false},
        {"AMD Radeon RX 6600 (radeonsi, navi23)", true, {40.0, 5.0}, true, true},
        {"AMD Radeon RX 6600 (radeonsi, navi23)", true, {4.0, 5.0}, false, true},
        {"Mesa Intel(R) UHD Graphics 620", true, {5.0, 5.0}, true, true},
        {"NVIDIA GeForce RTX 3060", false, {40.0, 5.0}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        bool timed = false;
        // The times come through a callback so that they are measured only when needed; `timed`
        // records whether it was called. The row with equal times of 5.0 shows that a tie goes to
        // the GPU.
        const CompositorChoice choice = chooseDefaultCompositor(c.usable, c.device, [&] {
            timed = true;
            return c.times;
        });
        EXPECT_EQ(choice.gpu, c.gpu);
        EXPECT_EQ(timed, c.timed);
        EXPECT_FALSE(choice.reason.empty());
    }
    // The callback can be left empty because this name settles the choice before any timing.
    EXPECT_EQ(chooseDefaultCompositor(true, "llvmpipe (LLVM 15.0.6, 256 bits)", {}).reason,
              "the OpenGL device 'llvmpipe (LLVM 15.0.6, 256 bits)' is a software rasteriser");
    // 5.25 is exact in binary, so printing it with one decimal is a true tie, which goes to the
    // even digit: 5.2.
    EXPECT_EQ(chooseDefaultCompositor(true, "GPU", [] { return CompositorTimes{4.0, 5.25}; }).reason,
              "the CPU compositor is faster: 4.0 ms on the CPU, 5.2 ms on the GPU for a test frame");
}

TEST_F(SelfTest, OnLlvmpipeTheDefaultIsTheCpuButAskingForTheGpuStillGetsIt)
{
    SKIP_WITHOUT_GPU();
    if (!isSoftwareRasteriser(GpuCompositor::deviceName()))
        GTEST_SKIP() << "a hardware device: " << GpuCompositor::deviceName();
    ASSERT_TRUE(GpuCompositor::isAvailable());
    // A copy taken while the device exists, to compare with the name reported after
    // isDefaultChoice() has let the device go.
    const std::string name = GpuCompositor::deviceName();
    EXPECT_FALSE(GpuCompositor::isDefaultChoice());
    const std::vector<std::string> lines = logLinesWith("Compositor: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Compositor: CPU by default - the OpenGL device '" + GpuCompositor::deviceName()
                            + "' is a software rasteriser"),
              std::string::npos)
        << lines[0];
    // Nobody draws on the GPU now: its context and the driver's threads are gone, its name stays.
    EXPECT_EQ(pelorin::d3d11::Device::get(), nullptr);
    EXPECT_EQ(testing::threadsNamed("llvmpipe-"), 0);
    EXPECT_TRUE(GpuCompositor::isAvailable());
    EXPECT_EQ(GpuCompositor::deviceName(), name);
    // Choosing the CPU must leave the device unmade; the thread count is checked again after this
    // compositor has come and gone.
    MediaPool pool;
    EXPECT_FALSE(AnyCompositor(pool, false).usesGpu());
    EXPECT_EQ(testing::threadsNamed("llvmpipe-"), 0) << "the CPU compositor made the device again";
    {
        // Asking for the GPU makes them again, with shaders of its own, and it draws the self-test's picture.
        const AnyCompositor gpu(pool, true);
        EXPECT_TRUE(gpu.usesGpu());
        EXPECT_GT(testing::threadsNamed("llvmpipe-"), 0);
        EXPECT_TRUE(runGpuSelfTest(gpu::shaderLibrary()));
        // The first line came from isAvailable() above, the second from the shaders built again
        // for the new device.
        EXPECT_EQ(logLinesWith("GPU (OpenGL): 23 shaders compiled in ").size(), 2u);
    }
    // The compositor that asked for the GPU has been destroyed at the end of the block, yet the
    // device remains.
    EXPECT_NE(pelorin::d3d11::Device::get(), nullptr) << "asked for, it stays";
}

} // namespace
} // namespace lirvo
