#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelorin::platform {

// Lets go of the resident pages of this process's mappings of `files` that hold nothing but the files'
// own bytes: mapped without write access and without a page changed in this process (a library's code
// and read-only data, not its relocated tables). Code that is no longer run then stops counting towards
// the process's memory, and runs as before when it is run again: its pages are read back from the file.
// Returns the bytes let go; 0 where the system does not say which pages are the process's own.
std::size_t releaseUnchangedFilePages(const std::vector<std::string>& files);

// From now on the allocator hands blocks of kPromptlyReturnedBytes and more straight back to the system
// when they are freed, and it gives back now the pages it still holds of memory freed earlier. Left to
// itself it raises that threshold to the largest block freed so far (a frame of video), after which every
// thread's arena keeps frames' worth of freed memory for the rest of the process.
void returnFreedMemoryPromptly();
// As large as the buffers that come straight from the system: smaller blocks made and dropped every
// frame (the encoders' packets) stay in the arenas, where they cost no page faults.
constexpr std::size_t kPromptlyReturnedBytes = std::size_t(4) << 20;

} // namespace pelorin::platform
