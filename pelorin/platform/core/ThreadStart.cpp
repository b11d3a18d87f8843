/*
 * Keeps one process-wide hook in an atomic, so threads may read it while another sets it.
 */
#include "pelorin/platform/core/ThreadStart.h"

#include <atomic>

namespace pelorin {

namespace {
std::atomic<ThreadStartHook> threadStartHook{nullptr};
} // namespace

void setThreadStartHook(ThreadStartHook hook) { threadStartHook.store(hook); }

void runThreadStartHook()
{
    if (const ThreadStartHook hook = threadStartHook.load())
        hook();
}

} // namespace pelorin
