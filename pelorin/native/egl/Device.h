#pragma once

#include "pelorin/native/gl/GLFunctions.h"

#include <atomic>
#include <cstdint>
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
// the lock every GL call on it runs under. Made on first use. A process drawing on the CPU releases it
// (`releaseWhenUnused`), which ends its context and the driver's threads; a `DeviceHold` makes it again.
// At the exit its context and the driver's threads end (before a leak check stops the world, which the
// driver's threads can make fail); from then on there is no device.
class Device {
public:
    // The device while its context exists, else null: none could be made (logged once), it is released,
    // or the process is exiting. Makes it on the first call, safe against concurrent first calls; only a
    // `DeviceHold` makes it again after a release.
    static Device* get();
    // Whether the process has a device, released or not, until the exit ends it.
    static bool isAvailable();
    // The GL renderer's name, kept while the device is released; empty without a device.
    static std::string name();
    // Ends the context and the driver's threads once no `DeviceHold` is alive: now, or when the last ends.
    // GL names made on it die with it. Does nothing on a thread that holds the context lock.
    static void releaseWhenUnused();

    // Which context GL names belong to: one number for each context the device made, 0 while it has
    // none. Stable while the context lock or a `DeviceHold` is held; names made under another number are
    // not this context's, and must be neither used nor deleted.
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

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
    friend class DeviceHold;
    explicit Device(std::unique_ptr<egl::EglContext> context);
    static Device* instance();
    static Device* create();
    static void endAtExit();
    // Under the device's life mutex.
    bool release();
    bool makeAgain();

    std::unique_ptr<egl::EglContext> context_; // the one object the lock binds, made again in place
    gl::GLFunctions gl_;
    std::string description_;
    unsigned int readingFramebuffer_ = 0;
    std::uint64_t contextsMade_ = 0; // under the life mutex
    std::atomic<std::uint64_t> generation_{0};
};

// Keeps the device's context for as long as it lives, making it again when it was released: whatever
// draws on the device over time (a compositor) holds one, and a release waits for the last to end.
class DeviceHold {
public:
    DeviceHold();
    ~DeviceHold();
    DeviceHold(const DeviceHold&) = delete;
    DeviceHold& operator=(const DeviceHold&) = delete;

    // The device, null when there is none or it could not be made again.
    Device* device() const { return device_; }

private:
    Device* device_ = nullptr;
};

// Holds the device's context lock for a scope.
using ContextScope = std::lock_guard<ContextLock>;

// Holds the context lock for a scope while the device has the context that GL names of `generation`
// were made under (with no number: whichever context it has now); otherwise holds nothing and is false.
// For GL objects that may outlive a release of the device.
class NamesScope {
public:
    NamesScope() : NamesScope(0, true) {}
    explicit NamesScope(std::uint64_t generation) : NamesScope(generation, false) {}
    ~NamesScope();
    NamesScope(const NamesScope&) = delete;
    NamesScope& operator=(const NamesScope&) = delete;

    explicit operator bool() const { return device_ != nullptr; }
    Device& device() const { return *device_; }
    std::uint64_t generation() const { return device_->generation(); }

private:
    NamesScope(std::uint64_t generation, bool anyContext);

    Device* device_ = nullptr;
};

} // namespace pelorin::d3d11
