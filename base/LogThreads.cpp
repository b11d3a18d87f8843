#include "base/LogThreads.h"

#include <mutex>
#include <thread>
#include <unordered_map>

namespace lirvo {
namespace {

struct ThreadTable {
    std::mutex lock;
    std::unordered_map<std::thread::id, int> numbers;
};

ThreadTable& table()
{
    static ThreadTable* const instance = new ThreadTable; // outlives every thread that may still log
    return *instance;
}

// Set on the thread's first line; a fresh thread that inherits an old id finds the old number again.
thread_local int cachedNumber = -1;

} // namespace

int logThreadNumber()
{
    if (cachedNumber >= 0)
        return cachedNumber;
    ThreadTable& threads = table();
    const std::lock_guard lock(threads.lock);
    const auto entry = threads.numbers.try_emplace(std::this_thread::get_id(), static_cast<int>(threads.numbers.size()));
    cachedNumber = entry.first->second;
    return cachedNumber;
}

int knownLogThreadNumber() { return cachedNumber; }

std::size_t logThreadTableSize()
{
    ThreadTable& threads = table();
    const std::lock_guard lock(threads.lock);
    return threads.numbers.size();
}

} // namespace lirvo
