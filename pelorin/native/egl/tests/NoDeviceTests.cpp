/*
 * Checks what the device, textures, shader libraries and holds answer when EGL can't start: null,
 * empty or zero results and a named error, without a crash. The environment variable is set during
 * static initialisation, before the test environment first asks for the device, and it holds for
 * the whole process, so tests that need a device can't share this program.
 */
#include "pelorin/native/egl/Device.h"
#include "pelorin/native/egl/ShaderLibrary.h"
#include "pelorin/native/egl/Texture.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Points the GL dispatcher at no vendor before anything opens EGL, as on a machine without a driver.
static const bool kNoVendor = setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/no-vendor.json", 1) == 0;

#include "pelorin/native/egl/tests/DeviceTestSupport.h"

namespace pelorin::d3d11 {
namespace {

using testing::DeviceWatch;

TEST(NoDevice, IsLoggedOnceAsNoHardwareDevice)
{
    // If the variable could not be set, a real driver might answer and the checks below would mean
    // nothing.
    ASSERT_TRUE(kNoVendor);
    EXPECT_FALSE(Device::isAvailable());
    EXPECT_EQ(Device::get(), nullptr);
    const auto& log = DeviceWatch::instance().creationLog;
    ASSERT_EQ(log.size(), 1u);
    // No vendor library: EGL cannot start, and the error is named.
    EXPECT_EQ(log[0], "EGL: no hardware device (EGL_NOT_INITIALIZED 0x3001)");
}

TEST(NoDevice, TexturesAreEmptyAndRefuseWork)
{
    Image image(Image::ARGB, 4, 4);
    image.clear({0, 0, 4, 4}, Colour(0xFF336699));
    const Texture made(4, 4, Texture::kRenderTarget, Texture::BGRA8);
    const Texture fromImage = Texture::fromImage(image, 0);
    // The loop goes over copies, so copying an empty texture is exercised as well.
    for (const Texture& t : {made, fromImage}) {
        EXPECT_TRUE(t.isEmpty());
        EXPECT_EQ(t.getTexture(), 0u);
        EXPECT_EQ(t.getRenderTargetView(), 0u);
        EXPECT_FALSE(t.upload(image));
        EXPECT_FALSE(t.readBack().isValid());
    }
}

TEST(NoDevice, ShaderLibrariesCannotBeMade)
{
    std::string error = "an earlier text";
    const ShaderLibrary library = ShaderLibrary::create("void f() {}", &error);
    EXPECT_TRUE(library.isNull());
    EXPECT_EQ(error, "no OpenGL device");
    // The source does define f, so the 0 comes from the null library and not from a wrong name.
    EXPECT_EQ(library.getPixelShader("f", &error), 0u);
    EXPECT_EQ(library.getProgram("f", "f", &error), 0u);
}

TEST(NoDevice, HoldsAndReleasesFindNothing)
{
    Device::releaseWhenUnused();
    // With nothing to make, the hold is still built and ended normally; callers must check
    // device() for null.
    const DeviceHold hold;
    EXPECT_EQ(hold.device(), nullptr);
    EXPECT_EQ(Device::name(), "");
}

} // namespace
} // namespace pelorin::d3d11
