#include "pelorin/platform/x11/GlxContext.h"

#include "pelorin/platform/x11/X11Connection.h"

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>

#include <dlfcn.h>

#include <string_view>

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
    decltype(&glXQueryExtensionsString) queryExtensionsString = nullptr;
    PFNGLXCREATECONTEXTATTRIBSARBPROC createContextAttribs = nullptr;
    PFNGLXCOPYSUBBUFFERMESAPROC copySubBuffer = nullptr;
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
        resolve(handle, "glXQueryExtensionsString", g.queryExtensionsString);
        g.loaded = g.queryExtension && g.getFBConfigs && g.getFBConfigAttrib && g.makeCurrent && g.destroyContext
            && g.swapBuffers && g.getCurrentContext && g.getProcAddress;
        if (g.loaded) {
            g.createContextAttribs = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
                g.getProcAddress(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
            g.flush = reinterpret_cast<void (*)()>(g.getProcAddress(reinterpret_cast<const GLubyte*>("glFlush")));
            g.copySubBuffer = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(
                g.getProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
        }
        return g;
    }();
    return table;
}

// How well a frame-buffer configuration suits a window; configurations that cannot draw RGBA into a
// window rank nothing. Both the choice made before a window exists and the context made for it later
// use this order, so the context gets the configuration the window was made for.
struct Rank {
    bool usable = false;
    int visualDepth = 0;
    bool doubleBuffered = false;
    long score = 0; // larger is better among usable ones
};

Rank rankConfig(Display* display, GLXFBConfig config, bool transparent)
{
    const Glx& g = glx();
    const auto attribute = [&](int name) {
        int value = 0;
        g.getFBConfigAttrib(display, config, name, &value);
        return value;
    };
    Rank rank;
    if (!(attribute(GLX_RENDER_TYPE) & GLX_RGBA_BIT) || !(attribute(GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT)
        || attribute(GLX_VISUAL_ID) == 0 || attribute(GLX_X_VISUAL_TYPE) != GLX_TRUE_COLOR
        || attribute(GLX_RED_SIZE) != 8 || attribute(GLX_GREEN_SIZE) != 8 || attribute(GLX_BLUE_SIZE) != 8)
        return rank;
    XVisualInfo wanted {};
    wanted.visualid = VisualID(attribute(GLX_VISUAL_ID));
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
    if (info == nullptr)
        return rank;
    rank.visualDepth = info->depth;
    XFree(info);
    // A see-through window needs the alpha channel to reach the compositor: 8 bits in a 32-bit visual.
    if (transparent && (rank.visualDepth != 32 || attribute(GLX_ALPHA_SIZE) != 8))
        return rank;
    rank.usable = true;
    rank.doubleBuffered = attribute(GLX_DOUBLEBUFFER) != 0;
    // Double buffering first (no tearing), then no caveat; the renderers draw into their own frame
    // buffers, so depth, stencil and samples in the window only cost memory.
    rank.score = (rank.doubleBuffered ? 1L << 20 : 0) + (attribute(GLX_CONFIG_CAVEAT) == GLX_NONE ? 1L << 19 : 0)
                 + (attribute(GLX_SAMPLES) == 0 ? 1L << 18 : 0)
                 - (attribute(GLX_DEPTH_SIZE) + attribute(GLX_STENCIL_SIZE) + attribute(GLX_ACCUM_RED_SIZE));
    if (!transparent) {
        // The default visual needs no colormap of its own; an opaque window has no use for alpha.
        if (wanted.visualid == XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display))))
            rank.score += 1L << 17;
        if (rank.visualDepth != 32)
            rank.score += 1L << 16;
    }
    return rank;
}

// The best configuration passing the filter, with its rank; null when none does.
template <typename Filter>
GLXFBConfig bestConfig(Display* display, bool transparent, Rank& best, Filter filter)
{
    const Glx& g = glx();
    int count = 0;
    GLXFBConfig* configs = g.getFBConfigs(display, DefaultScreen(display), &count);
    GLXFBConfig chosen = nullptr;
    for (int i = 0; configs != nullptr && i < count; ++i) {
        if (!filter(configs[i]))
            continue;
        const Rank rank = rankConfig(display, configs[i], transparent);
        if (rank.usable && (chosen == nullptr || rank.score > best.score)) {
            chosen = configs[i];
            best = rank;
        }
    }
    if (configs != nullptr)
        XFree(configs);
    return chosen;
}

// Whether the screen offers an extension; the entry points alone say nothing, libGL hands out every
// name it knows.
bool screenHasExtension(Display* display, const char* name)
{
    const Glx& g = glx();
    const char* list = g.queryExtensionsString != nullptr ? g.queryExtensionsString(display, DefaultScreen(display)) : nullptr;
    if (list == nullptr)
        return false;
    const std::string_view all(list), wanted(name);
    for (std::size_t at = all.find(wanted); at != std::string_view::npos; at = all.find(wanted, at + 1)) {
        const std::size_t end = at + wanted.size();
        if ((at == 0 || all[at - 1] == ' ') && (end == all.size() || all[end] == ' '))
            return true;
    }
    return false;
}

bool hasGlx(Display* display)
{
    const Glx& g = glx();
    int errorBase = 0, eventBase = 0;
    return g.loaded && g.createContextAttribs != nullptr && g.queryExtension(display, &errorBase, &eventBase);
}

} // namespace

GlxWindowVisual GlxContext::chooseWindowVisual(bool transparent)
{
    X11Connection* connection = X11Connection::existing();
    if (connection == nullptr || !hasGlx(connection->display()))
        return {};
    Display* display = connection->display();
    Rank rank;
    int id = 0;
    if (GLXFBConfig config = bestConfig(display, transparent, rank, [](GLXFBConfig) { return true; }))
        glx().getFBConfigAttrib(display, config, GLX_VISUAL_ID, &id);
    return id == 0 ? GlxWindowVisual {} : GlxWindowVisual {static_cast<unsigned long>(id), rank.visualDepth};
}

std::unique_ptr<GlxContext> GlxContext::create(unsigned long window)
{
    X11Connection* connection = X11Connection::existing();
    const Glx& g = glx();
    if (connection == nullptr || window == 0 || !hasGlx(connection->display()))
        return nullptr;
    Display* display = connection->display();
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(display, ::Window(window), &attributes) == 0 || attributes.visual == nullptr)
        return nullptr;
    const VisualID visual = XVisualIDFromVisual(attributes.visual);
    const auto ofWindowVisual = [&](GLXFBConfig c) {
        int id = 0;
        g.getFBConfigAttrib(display, c, GLX_VISUAL_ID, &id);
        return VisualID(id) == visual;
    };
    Rank rank;
    // A window made without a choice (a software one turning to OpenGL) still has a configuration of
    // its own visual; a 32-bit one keeps its alpha when one offers it.
    GLXFBConfig config = bestConfig(display, attributes.depth == 32, rank, ofWindowVisual);
    if (config == nullptr && attributes.depth == 32)
        config = bestConfig(display, false, rank, ofWindowVisual);
    if (config == nullptr)
        return nullptr;
    const bool doubleBuffered = rank.doubleBuffered;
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
    made->copiesAreas_ = doubleBuffered && g.copySubBuffer != nullptr
                         && screenHasExtension(display, "GLX_MESA_copy_sub_buffer");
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

void GlxContext::showArea(int x, int y, int width, int height, int windowHeight) const
{
    if (!copiesAreas_)
        return;
    // GLX counts rows from the bottom.
    glx().copySubBuffer(static_cast<Display*>(display_), ::Window(window_), x, windowHeight - y - height, width, height);
}

void* GlxContext::getProcAddress(const char* name) const
{
    return reinterpret_cast<void*>(glx().getProcAddress(reinterpret_cast<const GLubyte*>(name)));
}

} // namespace pelorin::x11
