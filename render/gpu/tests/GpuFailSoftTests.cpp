// Without EGL (CTest runs this with no vendor, and again with a library name that does not load) every
// caller still gets the CPU's pictures.
#include "render/gpu/AnyCompositor.h"
#include "render/gpu/GpuCompositor.h"

#include "base/Log.h"
#include "pelorin/native/egl/Device.h"
#include "render/tests/CompositorFixture.h"

#include <cstdlib>
#include <fstream>

namespace lirvo {
namespace {

using testing::pixel;

// Either variable counts as soon as it holds text; one that is set but empty is treated like one
// that is not set.
bool eglIsTakenAway()
{
    const char* vendors = std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES");
    const char* library = std::getenv("PELORIN_EGL_LIBRARY");
    return (vendors != nullptr && *vendors != '\0') || (library != nullptr && *library != '\0');
}

class WithoutEgl : public testing::CompositorTest {
protected:
    void SetUp() override
    {
        // With a working device the expectations below would be wrong, so an ordinary run skips
        // them.
        if (!eglIsTakenAway())
            GTEST_SKIP() << "run by CTest without EGL";
        // The log is opened before a test body asks for the GPU, so the message about it lands in
        // this file.
        initLog(folder.file("Lirvo.log"));
    }
    // GoogleTest calls this after a skipped SetUp too, so closeLog also runs when no log was
    // opened here.
    void TearDown() override { closeLog(); }
};

TEST_F(WithoutEgl, TheGpuIsUnavailableAndSaysSoOnce)
{
    EXPECT_FALSE(GpuCompositor::isAvailable());
    // Asked twice on purpose: the second call must not add a second line to the log.
    EXPECT_FALSE(GpuCompositor::isAvailable());
    EXPECT_EQ(GpuCompositor::deviceName(), "");
    EXPECT_EQ(GpuCompositor::apiName(), "OpenGL 3.3");
    std::ifstream in(logFilePath().getPath());
    std::vector<std::string> gpuLines;
    for (std::string line; std::getline(in, line);)
        if (line.find("GPU (OpenGL)") != std::string::npos)
            gpuLines.push_back(line);
    ASSERT_EQ(gpuLines.size(), 1u);
    const std::string text = "GPU (OpenGL): no OpenGL hardware device - CPU rendering";
    // Compares the end of the line, so whatever the log puts in front does not matter. The min
    // keeps the start position from wrapping below 0 when the line is shorter than the text.
    EXPECT_EQ(gpuLines[0].substr(gpuLines[0].size() - std::min(gpuLines[0].size(), text.size())), text);
}

TEST_F(WithoutEgl, APreferenceForTheGpuDrawsTheCpusPictures)
{
    const int movie = addMovie("/m/a.mp4", testing::PaintedMovie{});
    const Sequence s = testing::sequenceFromText(
        R"("id": 1, "width": 192, "height": 108, "fps": 25)",
        testing::trackJson(1, R"({"id": 1, "kind": "video", "dur": 100, "media": )" + std::to_string(movie) + "}") + ","
            + testing::trackJson(2, R"({"id": 2, "kind": "color", "dur": 100, "colour": 2164195328, "effects": [{"type": "Gaussian Blur", "params": [{"v": 12}]}]})"));
    AnyCompositor preferring(pool, true);
    EXPECT_FALSE(preferring.usesGpu());
    CpuCompositor reference(pool);
    for (const std::int64_t frame : {0, 7}) {
        const pelorin::Image picture = preferring.render(s, frame, 96, 54, {});
        ASSERT_TRUE(picture.isValid());
        // Byte equality can be asked for because both pictures are drawn by the CPU.
        EXPECT_EQ(testing::packedBytes(picture), testing::packedBytes(reference.render(s, frame, 96, 54, {})));
    }
    // Built anyway, the GPU compositor draws nothing and says so with an empty picture.
    GpuCompositor direct(pool);
    EXPECT_FALSE(direct.render(s, 0, 96, 54).isValid());
    EXPECT_EQ(direct.statsText(), "");
}

} // namespace
} // namespace lirvo
