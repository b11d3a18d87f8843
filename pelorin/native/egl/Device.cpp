#include "pelorin/native/egl/Device.h"

#include "pelorin/core/Logger.h"
#include "pelorin/platform/egl/EglContext.h"

#include <fmt/format.h>

namespace pelorin::d3d11 {

// The EGL error reported when a context came up without the entry points a 3.3 core context must offer.
constexpr unsigned long kMissingEntryPointsError = 0x3001; // EGL_NOT_INITIALIZED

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
    // Never destroyed: textures released at exit still find their context.
    static Device* const device = create();
    return device;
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
    return device;
}

unsigned int Device::readingFramebuffer()
{
    if (readingFramebuffer_ == 0)
        gl_.glGenFramebuffers(1, &readingFramebuffer_);
    return readingFramebuffer_;
}

} // namespace pelorin::d3d11
