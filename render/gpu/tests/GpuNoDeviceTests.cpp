// Without any EGL vendor the pass state says why and every call leaves its input alone.
#include <cstdlib>

// Points the GL dispatcher at no vendor before anything opens EGL, as on a machine without a driver.
static const bool kNoVendor = setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/no-vendor.json", 1) == 0;

#include "render/gpu/GpuEffectChain.h"
#include "render/gpu/GpuShaders.h"

#include "model/catalogue/EffectCatalogue.h"

#include <gtest/gtest.h>

namespace lirvo::gpu {
namespace {

TEST(GpuNoDevice, StateSaysWhyAndPassesDrawNothing)
{
    ASSERT_TRUE(kNoVendor);
    ASSERT_FALSE(pelorin::d3d11::Device::isAvailable());
    EXPECT_FALSE(shaderLibrary().ok);
    EXPECT_EQ(shaderLibrary().errorText, "no OpenGL device");
    GpuCompositorState state;
    EXPECT_FALSE(state.isUsable());
    EXPECT_EQ(state.errorText(), "OpenGL (EGL) not available");
    EXPECT_TRUE(state.acquireTarget(16, 16, Texture::BGRA8).isEmpty());
    state.runPass("solidColour", {}, {}, {}, nullptr, 0, false); // no target: nothing happens
    Clip clip;
    clip.effects = {makeEffect(EffectType::invert)};
    EXPECT_TRUE(applyEffects(state, {}, clip, 0, 1.0).isEmpty());
    state.endFrame();
    EXPECT_EQ(state.heldBytes(), 0u);
}

} // namespace
} // namespace lirvo::gpu
