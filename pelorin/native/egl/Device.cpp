#include "pelorin/native/egl/Device.h"

#include "pelorin/core/Logger.h"
#include "pelorin/platform/egl/EglContext.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace pelorin::d3d11 {

namespace {

// The EGL error reported when a context came up without the entry points a 3.3 core context must offer.
constexpr unsigned long kMissingEntryPointsError = 0x3001; // EGL_NOT_INITIALIZED

// How long the end at exit waits for a frame another thread is drawing; a thread stuck with the context
// leaves the device as it is rather than hanging the exit.
constexpr auto kEndWait = std::chrono::seconds(5);

std::atomic<bool> deviceEnded{false};

} // namespace

void ContextLock::lock()
{
    mutex_.lock();
    if (++depth_ == 1) {
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        context_.makeCurrent();
    }
}

void ContextLock::unlock()
{
    if (--depth_ == 0) {
        context_.releaseCurrent();
        owner_.store(std::thread::id(), std::memory_order_relaxed);
    }
    mutex_.unlock();
}

Device::Device(std::unique_ptr<egl::EglContext> context)
    : contextLock(*context), context_(std::move(context))
{
}

void* Device::getContext() const { return context_->getNativeContext(); }

Device* Device::get()
{
    // The object is never destroyed: a thread that still holds it after the end binds nothing, and
    // textures released after the end skip their GL calls.
    static Device* const device = create();
    return deviceEnded.load(std::memory_order_acquire) ? nullptr : device;
}

void Device::endAtExit()
{
    Device* device = get();
    if (device == nullptr)
        return;
    std::unique_lock hold(device->contextLock.mutex_, std::defer_lock);
    const auto deadline = std::chrono::steady_clock::now() + kEndWait;
    while (!hold.try_lock()) {
        if (std::chrono::steady_clock::now() > deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    deviceEnded.store(true, std::memory_order_release);
    device->context_->destroy();
    egl::EglContext::terminateDisplay();
}

Device* Device::create()
{
    unsigned long error = 0;
    std::unique_ptr<egl::EglContext> context = egl::EglContext::create(&error);
    if (context == nullptr) {
        Logger::writeToLog(fmt::format("EGL: no hardware device ({})", egl::errorText(error)));
        return nullptr;
    }
    auto* device = new Device(std::move(context));
    std::string missing;
    int major = 0, minor = 0;
    {
        ContextScope scope(device->contextLock);
        const egl::EglContext& egl = *device->context_;
        gl::loadGLFunctions(device->gl_, [&egl](const char* name) { return egl.getProcAddress(name); }, &missing);
        if (device->gl_.allLoaded) {
            const gl::GLFunctions& gl = device->gl_;
            if (const auto* renderer = reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER)))
                device->description_ = renderer;
            gl.glGetIntegerv(GL_MAJOR_VERSION, &major);
            gl.glGetIntegerv(GL_MINOR_VERSION, &minor);
        }
    }
    if (!device->gl_.allLoaded) {
        Logger::writeToLog(fmt::format("EGL: no hardware device ({})", egl::errorText(kMissingEntryPointsError)));
        delete device;
        return nullptr;
    }
    Logger::writeToLog(fmt::format("EGL: device '{}', OpenGL {}.{}", device->description_, major, minor));
    // Exit handlers run in reverse: what was made on the device is released before its end, what was made
    // before it afterwards (its releases then find no device and skip their GL calls).
    std::atexit(endAtExit);
    return device;
}

unsigned int Device::readingFramebuffer()
{
    if (readingFramebuffer_ == 0)
        gl_.glGenFramebuffers(1, &readingFramebuffer_);
    return readingFramebuffer_;
}

} // namespace pelorin::d3d11
