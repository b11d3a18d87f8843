/*
 * Counts freed nodes per thread and merges freed blocks on every 1024th call.
 */
#include "pelorin/core/FreePacing.h"

namespace pelorin {

void paceTreeFreeing() noexcept
{
    constexpr int kNodesPerMerge = 1024;
    thread_local int freed = 0;
    if (++freed < kNodesPerMerge)
        return;
    freed = 0;
    mergeFreedBlocks();
}

} // namespace pelorin
