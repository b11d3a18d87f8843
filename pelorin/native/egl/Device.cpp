#include "pelorin/native/egl/Device.h"

#include "pelorin/core/Logger.h"
#include "pelorin/platform/egl/EglContext.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace pelorin::d3d11 {

namespace {

// The EGL error reported when a context came up without the entry points a 3.3 core context must offer.
constexpr unsigned long kMissingEntryPointsError = 0x3001; // EGL_NOT_INITIALIZED

// How long the end at exit (or a release) waits for a frame another thread is drawing; a thread stuck
// with the context leaves the device as it is rather than hanging.
constexpr auto kEndWait = std::chrono::seconds(5);

std::atomic<bool> deviceEnded{false};

// The device's life: the holds alive and whether a release waits for the last of them. Its mutex also
// orders releasing, making again and the end; it is taken before the context lock, never inside it.
struct Life {
    std::mutex mutex;
    int holds = 0;
    bool releasePending = false;
};

Life& life()
{
    static Life* const shared = new Life; // used by the exit handler, so never destroyed
    return *shared;
}

// Takes the context lock's mutex, or gives up after kEndWait.
bool waitForContext(std::recursive_mutex& mutex)
{
    const auto deadline = std::chrono::steady_clock::now() + kEndWait;
    while (!mutex.try_lock()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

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

Device* Device::instance()
{
    // The object is never destroyed: a thread that still holds it after a release or the end binds
    // nothing, and GL objects released afterwards skip their GL calls.
    static Device* const device = create();
    return device;
}

Device* Device::get()
{
    Device* device = instance();
    return device != nullptr && device->generation() != 0 ? device : nullptr;
}

bool Device::isAvailable() { return instance() != nullptr && !deviceEnded.load(std::memory_order_acquire); }

std::string Device::name() { return isAvailable() ? instance()->description_ : std::string(); }

void Device::releaseWhenUnused()
{
    Device* device = instance();
    if (device == nullptr || device->contextLock.isHeldByThisThread())
        return;
    Life& l = life();
    std::lock_guard<std::mutex> guard(l.mutex);
    if (l.holds > 0)
        l.releasePending = true;
    else
        device->release();
}

bool Device::release()
{
    if (generation() == 0)
        return true;
    if (!waitForContext(contextLock.mutex_))
        return false;
    generation_.store(0, std::memory_order_release);
    readingFramebuffer_ = 0;
    context_->destroy();
    // Ending the display is what stops the driver's threads; the next context initialises it again.
    egl::EglContext::releaseDisplay();
    contextLock.mutex_.unlock();
    Logger::writeToLog(fmt::format("EGL: device '{}' released until it is asked for", description_));
    return true;
}

bool Device::makeAgain()
{
    if (deviceEnded.load(std::memory_order_acquire))
        return false;
    if (generation() != 0)
        return true;
    unsigned long error = 0;
    std::unique_ptr<egl::EglContext> fresh = egl::EglContext::create(&error);
    if (fresh == nullptr) {
        Logger::writeToLog(fmt::format("EGL: device '{}' could not be made again ({})", description_,
                                       egl::errorText(error)));
        return false;
    }
    // A thread that kept the device from before may be in the lock, binding nothing.
    if (!waitForContext(contextLock.mutex_))
        return false;
    // The same driver: the entry points loaded for the first context serve this one as well.
    *context_ = std::move(*fresh);
    generation_.store(++contextsMade_, std::memory_order_release);
    contextLock.mutex_.unlock();
    Logger::writeToLog(fmt::format("EGL: device '{}' made again", description_));
    return true;
}

DeviceHold::DeviceHold()
{
    Device* device = Device::instance();
    if (device == nullptr)
        return;
    Life& l = life();
    std::lock_guard<std::mutex> guard(l.mutex);
    // Someone asks for the GPU: it stays until a release is asked for again.
    l.releasePending = false;
    if (!device->makeAgain())
        return;
    ++l.holds;
    device_ = device;
}

DeviceHold::~DeviceHold()
{
    if (device_ == nullptr)
        return;
    Life& l = life();
    std::lock_guard<std::mutex> guard(l.mutex);
    if (--l.holds == 0 && l.releasePending && !device_->contextLock.isHeldByThisThread()) {
        l.releasePending = false;
        device_->release();
    }
}

NamesScope::NamesScope(std::uint64_t generation, bool anyContext)
{
    Device* device = Device::get();
    if (device == nullptr)
        return;
    device->contextLock.lock();
    // Asked again under the lock, where no release or new context can come in between.
    const std::uint64_t now = device->generation();
    if (now != 0 && (anyContext || generation == now))
        device_ = device;
    else
        device->contextLock.unlock();
}

NamesScope::~NamesScope()
{
    if (device_ != nullptr)
        device_->contextLock.unlock();
}

void Device::endAtExit()
{
    Device* device = instance();
    std::lock_guard<std::mutex> guard(life().mutex);
    if (device->generation() != 0) {
        if (!waitForContext(device->contextLock.mutex_))
            return;
        device->generation_.store(0, std::memory_order_release);
        device->context_->destroy();
        device->contextLock.mutex_.unlock();
    }
    deviceEnded.store(true, std::memory_order_release);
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
    device->contextsMade_ = 1;
    device->generation_.store(1, std::memory_order_release);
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
