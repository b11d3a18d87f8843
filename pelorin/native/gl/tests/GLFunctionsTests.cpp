/*
 * Runs loadGLFunctions against a fake loader, so no OpenGL context is needed. The loader logs the
 * names it is asked for and can refuse one, and the tests then compare that log, the filled table,
 * its allLoaded flag and the error text. The addresses handed out are made up and may be compared
 * but never called.
 */
#include "pelorin/native/gl/GLFunctions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelorin::gl {
namespace {

// Hands out a distinct fake address per name and records the names asked for.
struct RecordingLoader {
    std::vector<std::string> asked;
    std::string refused;

    GLLoader loader()
    {
        // The lambda holds a pointer to this struct, so the RecordingLoader must outlive the
        // loader it returns.
        return [this](const char* name) -> void* {
            asked.emplace_back(name);
            if (refused == name)
                return nullptr;
            // The name is appended first, so the addresses run 0x1001, 0x1002 and so on, and none
            // is null.
            return reinterpret_cast<void*>(std::uintptr_t(0x1000 + asked.size()));
        };
    }
};

TEST(GLFunctions, LoadsEveryNameInAlphabeticalOrder)
{
    RecordingLoader recording;
    GLFunctions table;
    std::string error;
    EXPECT_TRUE(loadGLFunctions(table, recording.loader(), &error));
    EXPECT_TRUE(table.allLoaded);
    EXPECT_EQ(error, "");
    ASSERT_EQ(recording.asked.size(), kGLFunctionCount);
    EXPECT_EQ(recording.asked.front(), "glActiveTexture");
    EXPECT_EQ(recording.asked.back(), "glViewport");
    // Strictly less, so a name asked for twice fails as well as one out of order.
    for (std::size_t i = 1; i < recording.asked.size(); ++i)
        EXPECT_LT(recording.asked[i - 1], recording.asked[i]);
    EXPECT_NE(table.glBlitFramebuffer, nullptr);
}

TEST(GLFunctions, OneMissingEntryIsNamedAndTheRestStillLoad)
{
    RecordingLoader recording;
    recording.refused = "glBlitFramebuffer";
    GLFunctions table;
    std::string error;
    EXPECT_FALSE(loadGLFunctions(table, recording.loader(), &error));
    EXPECT_FALSE(table.allLoaded);
    EXPECT_EQ(error, "glBlitFramebuffer");
    EXPECT_EQ(recording.asked.size(), kGLFunctionCount);
    EXPECT_EQ(table.glBlitFramebuffer, nullptr);
    EXPECT_NE(table.glBlendFuncSeparate, nullptr);
    EXPECT_NE(table.glViewport, nullptr);

    // A text the caller already filled is left alone; no text at all is fine too.
    std::string earlier = "earlier";
    EXPECT_FALSE(loadGLFunctions(table, recording.loader(), &earlier));
    EXPECT_EQ(earlier, "earlier");
    EXPECT_FALSE(loadGLFunctions(table, recording.loader(), nullptr));
}

TEST(GLFunctions, ASecondLoadAsksForEveryNameAgain)
{
    RecordingLoader recording;
    recording.refused = "glViewport";
    GLFunctions table;
    EXPECT_FALSE(loadGLFunctions(table, recording.loader(), nullptr));
    recording.refused.clear();
    EXPECT_TRUE(loadGLFunctions(table, recording.loader(), nullptr));
    EXPECT_EQ(recording.asked.size(), 2 * kGLFunctionCount);
    EXPECT_TRUE(table.allLoaded);
    EXPECT_NE(table.glViewport, nullptr);
}

TEST(GLFunctions, NoLoaderLoadsNothing)
{
    GLFunctions table;
    std::string error;
    EXPECT_FALSE(loadGLFunctions(table, GLLoader(), &error));
    // With no loader to ask, the first name in the order is the one reported.
    EXPECT_EQ(error, "glActiveTexture");
}

} // namespace
} // namespace pelorin::gl
