#pragma once

#include "pelorin/native/gl/GLFunctions.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>

namespace pelorin::gl::testing {

// Wraps every entry of a real table: each call is counted by name and passed to a check (say, that the
// calling thread holds the context) before it reaches the real function. One set of wrappers per
// process, so one wrapped table at a time.
class CountingGLFunctions {
public:
    using Check = std::function<void(const char* name)>;

    // Installs the wrappers into `table` (once; a second call only replaces the check).
    static void install(GLFunctions& table, Check check)
    {
        checkSlot() = std::move(check);
#define PELORIN_GL_WRAP(name, type)                                                                   \
    if (table.name != &Wrap<k_##name, type>::call) {                                                  \
        originals()[k_##name] = reinterpret_cast<void*>(table.name);                                  \
        table.name = &Wrap<k_##name, type>::call;                                                     \
    }
        PELORIN_GL_FUNCTIONS(PELORIN_GL_WRAP)
#undef PELORIN_GL_WRAP
    }

    static std::size_t count(const char* name)
    {
        for (std::size_t i = 0; i < kGLFunctionCount; ++i)
            if (std::strcmp(names()[i], name) == 0)
                return counts()[i].load();
        return 0;
    }

    static void reset()
    {
        for (std::size_t i = 0; i < kGLFunctionCount; ++i)
            counts()[i].store(0);
    }

private:
    enum Index : std::size_t {
#define PELORIN_GL_INDEX(name, type) k_##name,
        PELORIN_GL_FUNCTIONS(PELORIN_GL_INDEX)
#undef PELORIN_GL_INDEX
    };

    static const char* const* names()
    {
        static const char* const list[] = {
#define PELORIN_GL_NAME(name, type) #name,
            PELORIN_GL_FUNCTIONS(PELORIN_GL_NAME)
#undef PELORIN_GL_NAME
        };
        return list;
    }
    static void** originals()
    {
        static void* list[kGLFunctionCount] = {};
        return list;
    }
    static std::atomic<std::size_t>* counts()
    {
        static std::atomic<std::size_t> list[kGLFunctionCount] = {};
        return list;
    }
    static Check& checkSlot()
    {
        static Check check;
        return check;
    }

    template <std::size_t I, typename F>
    struct Wrap;
    template <std::size_t I, typename R, typename... A>
    struct Wrap<I, R (*)(A...)> {
        static R call(A... arguments)
        {
            counts()[I].fetch_add(1);
            if (checkSlot())
                checkSlot()(names()[I]);
            return reinterpret_cast<R (*)(A...)>(originals()[I])(arguments...);
        }
    };
};

} // namespace pelorin::gl::testing
