#pragma once

#include "pelorin/platform/x11/GlxContext.h"

#include <memory>

namespace pelorin::native {

// A window's GLX context, made on first use. A display without GLX answers the same every time, so a
// failed creation is not tried again.
class WindowGlxContext {
public:
    explicit WindowGlxContext(unsigned long window) : window_(window) {}

    // Makes the context current, creating it first; false without one.
    bool makeCurrent()
    {
        if (window_ == 0)
            return false;
        if (context_ == nullptr) {
            if (failed_)
                return false;
            context_ = x11::GlxContext::create(window_);
            if (context_ == nullptr) {
                failed_ = true;
                return false;
            }
        }
        return context_->makeCurrent();
    }
    // Null until makeCurrent made the context.
    const x11::GlxContext* get() const { return context_.get(); }
    void reset() { context_.reset(); }

private:
    unsigned long window_;
    std::unique_ptr<x11::GlxContext> context_;
    bool failed_ = false;
};

} // namespace pelorin::native
