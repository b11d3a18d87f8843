#pragma once

#include <memory>
#include <string>

namespace pelorin::egl {

// An EGL error code as the log shows it: its EGL name and its value ("EGL_BAD_DISPLAY 0x3008"), or the value
// alone for a code EGL does not define.
std::string errorText(unsigned long code);

// An OpenGL 3.3 core context without a window or a surface, made through EGL on the surfaceless platform
// (else the device platform), never the X11 one: it needs no display connection and may be made current
// on any thread. libEGL ("libEGL.so.1", or $PELORIN_EGL_LIBRARY when set) is opened at run time, so a
// machine without it only lacks the context.
class EglContext {
public:
    // The context, or null with the EGL error code (or EGL_NOT_INITIALIZED when libEGL, its platform
    // or a GL 3.3 core context is missing) in `errorCode`. Nothing is logged here.
    static std::unique_ptr<EglContext> create(unsigned long* errorCode);

    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;
    // Destroys this context and takes `other`'s in its place (`other` then binds nothing), so that
    // whoever refers to this object binds the new one.
    EglContext& operator=(EglContext&& other) noexcept;

    // Binds the context to the calling thread with no draw or read surface; frame buffers are the target.
    // False once the context was destroyed.
    bool makeCurrent() const;
    // Unbinds whatever context the calling thread has.
    void releaseCurrent() const;
    bool isCurrentOnThisThread() const;

    // Destroys the context while keeping the object, which then binds nothing: another thread that still
    // holds a pointer to it draws nowhere instead of into freed memory. Must be current on no other thread.
    void destroy();

    // An entry point of the GL that this context runs on, null when it has none.
    void* getProcAddress(const char* name) const;

    // The EGLContext and EGLDisplay handles, for code that draws with them.
    void* getNativeContext() const { return context_; }
    void* getNativeDisplay() const { return display_; }

    // Ends the process's EGL display, which stops the threads the driver keeps for it; destroy every
    // context first. The next `create` initialises it again.
    static void releaseDisplay();
    // As `releaseDisplay`, for the end of the process: no context can be made afterwards.
    static void terminateDisplay();

private:
    EglContext(void* display, void* context) : display_(display), context_(context) {}

    void* display_;
    void* context_;
};

} // namespace pelorin::egl
