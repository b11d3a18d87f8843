/*
 * Makes glibc's allocator give unused heap pages to the kernel.
 */
#include "pelorin/platform/net/FreedMemory.h"

#include <malloc.h>

namespace pelorin::platform {

void returnFreedMemory() { ::malloc_trim(0); }

} // namespace pelorin::platform
