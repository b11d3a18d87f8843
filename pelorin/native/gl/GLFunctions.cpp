/*
 * Fills every slot of the function table through the loader, storing null for a name it cannot
 * find and carrying on to the next.
 */
#include "pelorin/native/gl/GLFunctions.h"

#include <type_traits>

namespace pelorin::gl {

bool loadGLFunctions(GLFunctions& table, const GLLoader& loader, std::string* errorText)
{
    bool all = true;
    const auto load = [&](const char* name, auto& slot) {
        // Calling an empty std::function throws, so without a loader every name simply counts as
        // missing.
        void* address = loader ? loader(name) : nullptr;
        // Function and object pointers share a representation on every platform with GL.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
        if (address == nullptr) {
            if (errorText != nullptr && errorText->empty())
                *errorText = name;
            all = false;
        }
    };
#define PELORIN_GL_LOAD(name, type) load(#name, table.name);
    PELORIN_GL_FUNCTIONS(PELORIN_GL_LOAD)
#undef PELORIN_GL_LOAD
    table.allLoaded = all;
    return all;
}

} // namespace pelorin::gl
