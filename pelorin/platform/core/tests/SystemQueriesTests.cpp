#include "pelorin/platform/core/SystemQueries.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>
#include <vector>

namespace pelorin::platform {
namespace {

std::vector<int> coresOfThisThread()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                cores.push_back(c);
    return cores;
}

// The count follows the thread's own affinity (what a server started from it passes on to its threads),
// not the machine's core count.
TEST(SystemQueries, UsableCoreCountFollowsTheThreadsAffinity)
{
    const std::vector<int> cores = coresOfThisThread();
    ASSERT_FALSE(cores.empty());
    EXPECT_EQ(usableCoreCount(), static_cast<int>(cores.size()));
    for (const std::size_t keep : {std::size_t(1), std::size_t(2)}) {
        if (keep > cores.size())
            continue;
        SCOPED_TRACE(keep);
        int seen = 0;
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (std::size_t i = 0; i < keep; ++i)
                CPU_SET(cores[i], &set);
            if (sched_setaffinity(0, sizeof set, &set) == 0)
                seen = usableCoreCount();
        }).join();
        EXPECT_EQ(seen, static_cast<int>(keep));
    }
}

} // namespace
} // namespace pelorin::platform
