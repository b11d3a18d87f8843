#include "pelorin/platform/x11/GlxContext.h"

#include "pelorin/platform/x11/X11Connection.h"

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>

#include <dlfcn.h>

namespace pelorin::x11 {
namespace {

// The GLX calls we need, resolved from libGL at run time.
struct Glx {
    decltype(&glXQueryExtension) queryExtension = nullptr;
    decltype(&glXGetFBConfigs) getFBConfigs = nullptr;
    decltype(&glXGetFBConfigAttrib) getFBConfigAttrib = nullptr;
    decltype(&glXMakeCurrent) makeCurrent = nullptr;
    decltype(&glXDestroyContext) destroyContext = nullptr;
    decltype(&glXSwapBuffers) swapBuffers = nullptr;
    decltype(&glXGetCurrentContext) getCurrentContext = nullptr;
    decltype(&glXGetProcAddressARB) getProcAddress = nullptr;
    PFNGLXCREATECONTEXTATTRIBSARBPROC createContextAttribs = nullptr;
    void (*flush)() = nullptr;
    bool loaded = false;
};

template <typename T>
void resolve(void* handle, const char* name, T& slot)
{
    slot = reinterpret_cast<T>(dlsym(handle, name));
}

// Opened once and kept: entry points handed out stay valid for the process.
const Glx& glx()
{
    static const Glx table = [] {
        Glx g;
        void* handle = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return g;
        resolve(handle, "glXQueryExtension", g.queryExtension);
        resolve(handle, "glXGetFBConfigs", g.getFBConfigs);
        resolve(handle, "glXGetFBConfigAttrib", g.getFBConfigAttrib);
        resolve(handle, "glXMakeCurrent", g.makeCurrent);
        resolve(handle, "glXDestroyContext", g.destroyContext);
        resolve(handle, "glXSwapBuffers", g.swapBuffers);
        resolve(handle, "glXGetCurrentContext", g.getCurrentContext);
        resolve(handle, "glXGetProcAddressARB", g.getProcAddress);
        g.loaded = g.queryExtension && g.getFBConfigs && g.getFBConfigAttrib && g.makeCurrent && g.destroyContext
            && g.swapBuffers && g.getCurrentContext && g.getProcAddress;
        if (g.loaded) {
            g.createContextAttribs = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
                g.getProcAddress(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
            g.flush = reinterpret_cast<void (*)()>(g.getProcAddress(reinterpret_cast<const GLubyte*>("glFlush")));
        }
        return g;
    }();
    return table;
}

// A configuration of the window's own visual that renders RGBA into a window, double-buffered if any is.
GLXFBConfig configForVisual(Display* display, VisualID visual, bool& doubleBuffered)
{
    const Glx& g = glx();
    int count = 0;
    GLXFBConfig* configs = g.getFBConfigs(display, DefaultScreen(display), &count);
    GLXFBConfig chosen = nullptr;
    for (int i = 0; configs != nullptr && i < count; ++i) {
        int id = 0, renderType = 0, drawable = 0, isDouble = 0;
        g.getFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id);
        g.getFBConfigAttrib(display, configs[i], GLX_RENDER_TYPE, &renderType);
        g.getFBConfigAttrib(display, configs[i], GLX_DRAWABLE_TYPE, &drawable);
        g.getFBConfigAttrib(display, configs[i], GLX_DOUBLEBUFFER, &isDouble);
        if (VisualID(id) != visual || !(renderType & GLX_RGBA_BIT) || !(drawable & GLX_WINDOW_BIT))
            continue;
        if (chosen == nullptr || (isDouble && !doubleBuffered)) {
            chosen = configs[i];
            doubleBuffered = isDouble != 0;
        }
    }
    if (configs != nullptr)
        XFree(configs);
    return chosen;
}

} // namespace

std::unique_ptr<GlxContext> GlxContext::create(unsigned long window)
{
    X11Connection* connection = X11Connection::existing();
    const Glx& g = glx();
    if (connection == nullptr || window == 0 || !g.loaded || g.createContextAttribs == nullptr)
        return nullptr;
    Display* display = connection->display();
    int errorBase = 0, eventBase = 0;
    if (!g.queryExtension(display, &errorBase, &eventBase))
        return nullptr;
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(display, ::Window(window), &attributes) == 0 || attributes.visual == nullptr)
        return nullptr;
    bool doubleBuffered = false;
    GLXFBConfig config = configForVisual(display, XVisualIDFromVisual(attributes.visual), doubleBuffered);
    if (config == nullptr)
        return nullptr;
    const int contextAttributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
        GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    // A refusal arrives as an X error, which the connection's handler logs instead of ending the program.
    GLXContext context = g.createContextAttribs(display, config, nullptr, True, contextAttributes);
    XSync(display, False);
    if (context == nullptr)
        return nullptr;
    std::unique_ptr<GlxContext> made(new GlxContext());
    made->display_ = display;
    made->window_ = window;
    made->context_ = context;
    made->doubleBuffered_ = doubleBuffered;
    return made;
}

GlxContext::~GlxContext()
{
    const Glx& g = glx();
    auto* display = static_cast<Display*>(display_);
    if (g.getCurrentContext() == static_cast<GLXContext>(context_))
        g.makeCurrent(display, None, nullptr);
    g.destroyContext(display, static_cast<GLXContext>(context_));
}

bool GlxContext::makeCurrent() const
{
    return glx().makeCurrent(static_cast<Display*>(display_), ::Window(window_), static_cast<GLXContext>(context_))
        == True;
}

void GlxContext::releaseCurrent() const { glx().makeCurrent(static_cast<Display*>(display_), None, nullptr); }

void GlxContext::swapBuffers() const
{
    const Glx& g = glx();
    if (doubleBuffered_)
        g.swapBuffers(static_cast<Display*>(display_), ::Window(window_));
    else if (g.flush != nullptr)
        g.flush();
}

void* GlxContext::getProcAddress(const char* name) const
{
    return reinterpret_cast<void*>(glx().getProcAddress(reinterpret_cast<const GLubyte*>(name)));
}

} // namespace pelorin::x11
