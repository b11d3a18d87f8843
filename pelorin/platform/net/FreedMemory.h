#pragma once

namespace pelorin::platform {

// Hands memory that is free in the allocator's pools back to the system. Connection threads each get a
// pool of their own, which keeps what their large requests and answers freed until told otherwise.
void returnFreedMemory();

} // namespace pelorin::platform
