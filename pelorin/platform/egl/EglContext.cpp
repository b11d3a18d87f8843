#include "pelorin/platform/egl/EglContext.h"
#include "pelorin/platform/core/ResidentPages.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include <string_view>
#include <utility>
#include <vector>

namespace pelorin::egl {

std::string errorText(unsigned long code)
{
    static constexpr const char* names[] = {
        "EGL_SUCCESS", "EGL_NOT_INITIALIZED", "EGL_BAD_ACCESS", "EGL_BAD_ALLOC", "EGL_BAD_ATTRIBUTE",
        "EGL_BAD_CONFIG", "EGL_BAD_CONTEXT", "EGL_BAD_CURRENT_SURFACE", "EGL_BAD_DISPLAY", "EGL_BAD_MATCH",
        "EGL_BAD_NATIVE_PIXMAP", "EGL_BAD_NATIVE_WINDOW", "EGL_BAD_PARAMETER", "EGL_BAD_SURFACE", "EGL_CONTEXT_LOST"};
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%04lX", code);
    if (code >= EGL_SUCCESS && code - EGL_SUCCESS < std::size(names))
        return std::string(names[code - EGL_SUCCESS]) + " " + hex;
    return hex;
}

namespace {

// The EGL 1.4 calls we need, plus the platform-display entry, resolved from libEGL at run time.
struct Library {
    PFNEGLGETPROCADDRESSPROC getProcAddress = nullptr;
    PFNEGLGETERRORPROC getError = nullptr;
    PFNEGLQUERYSTRINGPROC queryString = nullptr;
    PFNEGLINITIALIZEPROC initialize = nullptr;
    PFNEGLBINDAPIPROC bindAPI = nullptr;
    PFNEGLCHOOSECONFIGPROC chooseConfig = nullptr;
    PFNEGLCREATECONTEXTPROC createContext = nullptr;
    PFNEGLDESTROYCONTEXTPROC destroyContext = nullptr;
    PFNEGLMAKECURRENTPROC makeCurrent = nullptr;
    PFNEGLGETCURRENTCONTEXTPROC getCurrentContext = nullptr;
    PFNEGLTERMINATEPROC terminate = nullptr;
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay = nullptr;
    PFNEGLQUERYDEVICESEXTPROC queryDevices = nullptr;
    bool loaded = false;
};

template <typename T>
void resolve(void* handle, const char* name, T& slot)
{
    slot = reinterpret_cast<T>(dlsym(handle, name));
}

bool hasExtension(const char* list, std::string_view name)
{
    if (list == nullptr)
        return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto end = rest.find(' ');
        if (rest.substr(0, end) == name)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// Opened once and never closed: contexts and the entry points they hand out live for the process.
const Library& library()
{
    static const Library lib = [] {
        Library l;
        // A driver installed under another name can be named; a name that does not load leaves no device.
        const char* named = std::getenv("PELORIN_EGL_LIBRARY");
        void* handle = dlopen(named != nullptr && *named != '\0' ? named : "libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return l;
        resolve(handle, "eglGetProcAddress", l.getProcAddress);
        resolve(handle, "eglGetError", l.getError);
        resolve(handle, "eglQueryString", l.queryString);
        resolve(handle, "eglInitialize", l.initialize);
        resolve(handle, "eglBindAPI", l.bindAPI);
        resolve(handle, "eglChooseConfig", l.chooseConfig);
        resolve(handle, "eglCreateContext", l.createContext);
        resolve(handle, "eglDestroyContext", l.destroyContext);
        resolve(handle, "eglMakeCurrent", l.makeCurrent);
        resolve(handle, "eglGetCurrentContext", l.getCurrentContext);
        resolve(handle, "eglTerminate", l.terminate);
        l.loaded = l.getProcAddress && l.getError && l.queryString && l.initialize && l.bindAPI && l.chooseConfig
            && l.createContext && l.destroyContext && l.makeCurrent && l.getCurrentContext && l.terminate;
        if (l.loaded) {
            l.getPlatformDisplay
                = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(l.getProcAddress("eglGetPlatformDisplayEXT"));
            l.queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(l.getProcAddress("eglQueryDevicesEXT"));
        }
        return l;
    }();
    return lib;
}

std::vector<std::string> loadedLibraries()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* list) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*>(list)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// Keeps the libraries that initialising the display loaded (the driver and what it needs) for the rest of
// the process. Terminating the display would unload them, and with their data go the only pointers to
// blocks the driver never frees, which the exit's leak check would then report.
// Returns their names.
std::vector<std::string> keepLibrariesLoadedSince(const std::vector<std::string>& before)
{
    std::vector<std::string> added;
    // Opened again outside the walk, which holds the loader's lock. The handles are never closed.
    for (const std::string& name : loadedLibraries())
        if (std::find(before.begin(), before.end(), name) == before.end()) {
            dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            added.push_back(name);
        }
    return added;
}

// Set once the display was terminated for the end of the process: EGL would initialise it again for the
// next context, and with it the driver's threads.
std::atomic<bool> displayTerminated{false};

EGLint lastError(const Library& lib)
{
    const EGLint e = lib.getError();
    return e == EGL_SUCCESS ? EGL_NOT_INITIALIZED : e;
}

// One display for the process: EGL does not count initialisations, so terminating it for one context
// would end every other one. Found once; initialised for the first context and again after a release.
struct Display {
    std::mutex mutex;
    bool found = false;
    EGLDisplay display = EGL_NO_DISPLAY;
    bool initialised = false;
    EGLint error = EGL_NOT_INITIALIZED; // why the last initialisation failed
    // The libraries the first initialisation loaded, which stay loaded.
    std::vector<std::string> driverLibraries;
};

Display& sharedDisplay()
{
    static Display* const shared = new Display; // used by exit handlers, so never destroyed
    return *shared;
}

EGLDisplay findDisplay(const Library& lib, EGLint* error)
{
    const char* clientExtensions = lib.queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay candidate = EGL_NO_DISPLAY;
    if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
        candidate = lib.getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (candidate == EGL_NO_DISPLAY && lib.queryDevices != nullptr
        && hasExtension(clientExtensions, "EGL_EXT_platform_device")) {
        EGLDeviceEXT device = nullptr;
        EGLint count = 0;
        if (lib.queryDevices(1, &device, &count) && count > 0)
            candidate = lib.getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
    }
    if (candidate == EGL_NO_DISPLAY)
        *error = lastError(lib);
    return candidate;
}

// The initialised display, or EGL_NO_DISPLAY with the reason in `error`. Under the display's mutex.
EGLDisplay initialisedDisplay(Display& d, EGLint* error)
{
    const Library& lib = library();
    if (!lib.loaded || lib.getPlatformDisplay == nullptr) {
        *error = EGL_NOT_INITIALIZED;
        return EGL_NO_DISPLAY;
    }
    if (!d.found) {
        d.found = true;
        d.display = findDisplay(lib, &d.error);
    }
    if (d.display == EGL_NO_DISPLAY) {
        *error = d.error;
        return EGL_NO_DISPLAY;
    }
    if (!d.initialised) {
        EGLint major = 0, minor = 0;
        const std::vector<std::string> before = loadedLibraries();
        d.initialised = lib.initialize(d.display, &major, &minor);
        for (std::string& name : keepLibrariesLoadedSince(before))
            d.driverLibraries.push_back(std::move(name));
        if (!d.initialised) {
            *error = lastError(lib);
            return EGL_NO_DISPLAY;
        }
    }
    return d.display;
}

} // namespace

std::unique_ptr<EglContext> EglContext::create(unsigned long* errorCode)
{
    const auto fail = [&](EGLint code) {
        if (errorCode != nullptr)
            *errorCode = static_cast<unsigned long>(code);
        return std::unique_ptr<EglContext>();
    };
    Display& d = sharedDisplay();
    std::lock_guard<std::mutex> guard(d.mutex);
    if (displayTerminated.load())
        return fail(EGL_NOT_INITIALIZED);
    EGLint displayError = EGL_NOT_INITIALIZED;
    const EGLDisplay display = initialisedDisplay(d, &displayError);
    if (display == EGL_NO_DISPLAY)
        return fail(displayError);
    const Library& lib = library();
    if (!lib.bindAPI(EGL_OPENGL_API))
        return fail(lastError(lib));
    // Frame buffers are every target, so any config that renders OpenGL will do.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    if (!lib.chooseConfig(display, configAttributes, &config, 1, &configCount) || configCount < 1)
        return fail(lastError(lib));
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = lib.createContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
        return fail(lastError(lib));
    if (errorCode != nullptr)
        *errorCode = EGL_SUCCESS;
    return std::unique_ptr<EglContext>(new EglContext(display, context));
}

EglContext::~EglContext() { destroy(); }

EglContext& EglContext::operator=(EglContext&& other) noexcept
{
    if (this != &other) {
        destroy();
        display_ = other.display_;
        context_ = std::exchange(other.context_, nullptr);
    }
    return *this;
}

void EglContext::destroy()
{
    if (context_ == nullptr)
        return;
    if (isCurrentOnThisThread())
        releaseCurrent();
    library().destroyContext(display_, context_);
    context_ = nullptr;
}

void EglContext::releaseDisplay()
{
    Display& d = sharedDisplay();
    std::lock_guard<std::mutex> guard(d.mutex);
    if (!d.initialised)
        return;
    library().terminate(d.display);
    d.initialised = false;
    // The driver's code stays mapped but is not run until the next context: a software rasteriser's
    // compiler alone keeps some 60 MB of it resident, which the program would otherwise carry through
    // every export. Run again, it is read back from the page cache.
    platform::releaseUnchangedFilePages(d.driverLibraries);
}

void EglContext::terminateDisplay()
{
    if (displayTerminated.exchange(true))
        return;
    releaseDisplay();
}

bool EglContext::makeCurrent() const
{
    return context_ != nullptr
        && library().makeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void EglContext::releaseCurrent() const
{
    library().makeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool EglContext::isCurrentOnThisThread() const
{
    return context_ != nullptr && library().getCurrentContext() == context_;
}

void* EglContext::getProcAddress(const char* name) const
{
    return reinterpret_cast<void*>(library().getProcAddress(name));
}

} // namespace pelorin::egl
