#pragma once

#include "pelorin/native/gl/GLFunctions.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pelorin::egl {
class EglContext;
}

namespace pelorin::d3d11 {

// Guards the device's one GL context. Recursive, because the compositor holds it for a whole frame
// while uploads and read-backs take it again. The outermost holder makes the context current on its
// thread and releases it at its last unlock, so any thread may draw in turn.
class ContextLock {
public:
    void lock();
    void unlock();
    bool isHeldByThisThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    friend class Device;
    explicit ContextLock(const egl::EglContext& context) : context_(context) {}

    const egl::EglContext& context_;
    std::recursive_mutex mutex_;
    int depth_ = 0; // only touched by the holder
    std::atomic<std::thread::id> owner_{};
};

// The process-wide GPU device: one OpenGL 3.3 core context on EGL with no window, its entry points, and
// the lock every GL call on it runs under. Made on first use and kept until the process exits, when its
// context and the driver's threads end (before a leak check stops the world, which the driver's threads
// can make fail); from then on there is no device.
class Device {
public:
    // The device, or null when none could be made (logged once) or the process is exiting. Safe against
    // concurrent first calls.
    static Device* get();
    static bool isAvailable() { return get() != nullptr; }

    // The GL entry points of the device's context; call them only while holding contextLock.
    const gl::GLFunctions& getDevice() const { return gl_; }
    // The EGLContext handle.
    void* getContext() const;
    // The GL renderer's name.
    std::string getDescription() const { return description_; }

    ContextLock contextLock;

    // Lets a test wrap the entry points (before other threads use the device).
    gl::GLFunctions& functionsForTesting() { return gl_; }

    // A frame buffer kept for reading textures that have none of their own (under contextLock).
    unsigned int readingFramebuffer();

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

private:
    explicit Device(std::unique_ptr<egl::EglContext> context);
    static Device* create();
    static void endAtExit();

    std::unique_ptr<egl::EglContext> context_;
    gl::GLFunctions gl_;
    std::string description_;
    unsigned int readingFramebuffer_ = 0;
};

// Holds the device's context lock for a scope.
using ContextScope = std::lock_guard<ContextLock>;

} // namespace pelorin::d3d11
