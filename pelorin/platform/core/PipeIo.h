#pragma once

#include <cstddef>

namespace pelorin::platform {

// Reads a descriptor (a pipe, a terminal, a file) on a thread that another thread may have to wake,
// for example to end a reader blocked on a client that sends nothing.
class WakeableReader {
public:
    enum class Status { data, end, failed, interrupted, woken };
    struct Result {
        Status status = Status::failed;
        std::size_t count = 0; // bytes read when the status is data
    };

    explicit WakeableReader(int fd);
    ~WakeableReader();
    WakeableReader(const WakeableReader&) = delete;
    WakeableReader& operator=(const WakeableReader&) = delete;

    // Blocks until bytes arrive, the input ends or fails, a signal interrupts, or wake() was called.
    Result read(void* buffer, std::size_t capacity);
    // Any thread. This read and every later one answer woken.
    void wake();

private:
    int fd_;
    int wakeFd_;
};

// A write to a reader that has gone then fails with EPIPE instead of killing the process. Child
// processes started by spawnProcess get the default action back.
void ignoreBrokenPipeSignal();

} // namespace pelorin::platform
