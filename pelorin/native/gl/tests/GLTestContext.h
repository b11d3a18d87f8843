#pragma once

#include "pelorin/native/gl/GLFunctions.h"
#include "pelorin/native/gl/tests/CountingGLFunctions.h"
#include "pelorin/platform/egl/EglContext.h"

#include <gtest/gtest.h>

#include <memory>

namespace pelorin::gl::testing {

// One EGL context for the test process, current on the test thread, with a counting table over it.
class GLTestContext {
public:
    static GLTestContext& get()
    {
        static GLTestContext instance;
        return instance;
    }

    bool isAvailable() const { return context_ != nullptr && table_.allLoaded; }
    GLFunctions& table() { return table_; }

private:
    GLTestContext()
    {
        unsigned long error = 0;
        context_ = egl::EglContext::create(&error);
        if (context_ == nullptr || !context_->makeCurrent()) {
            context_.reset();
            return;
        }
        const egl::EglContext& egl = *context_;
        loadGLFunctions(table_, [&egl](const char* name) { return egl.getProcAddress(name); }, nullptr);
        CountingGLFunctions::install(table_, nullptr);
    }

    std::unique_ptr<egl::EglContext> context_;
    GLFunctions table_;
};

// Skips when EGL gives no context, and starts every test with the counts at 0.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GLTestContext::get().isAvailable())
            GTEST_SKIP() << "EGL gives no OpenGL 3.3 context here";
        CountingGLFunctions::reset();
    }

    static GLFunctions& table() { return GLTestContext::get().table(); }
};

} // namespace pelorin::gl::testing
