#pragma once

#include <cstddef>
#include <cstdlib>

namespace pelorin {

// glibc's allocator sets small freed blocks aside and merges them with their free neighbours only when a
// larger block is next asked for. Freeing a large tree would otherwise leave hundreds of thousands of them
// to be merged at once, long after they have left the cache, which takes longer than building the tree
// did. With any other allocator these cost one small allocation now and then.

// Asks for such a larger block (and frees it), so that the blocks set aside so far are merged now.
inline void mergeFreedBlocks() noexcept
{
    // Above the sizes set aside; glibc merges before it serves a request of 1024 bytes or more.
    constexpr std::size_t kMergeRequestBytes = 1100;
    void* volatile block = std::malloc(kMergeRequestBytes);
    std::free(block);
}

// Called as each node of a tree is freed: merges the blocks set aside every so many nodes, while they are
// still in cache.
void paceTreeFreeing() noexcept;

} // namespace pelorin
