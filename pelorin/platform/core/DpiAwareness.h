#pragma once

namespace pelorin::platform {

// Makes the process aware of each monitor's pixel density before any window exists. Reports nothing
// and never fails visibly.
void enableDpiAwareness();

} // namespace pelorin::platform
