#include "pelorin/platform/core/PipeIo.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace pelorin::platform {

WakeableReader::WakeableReader(int fd) : fd_(fd), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeableReader::~WakeableReader()
{
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

WakeableReader::Result WakeableReader::read(void* buffer, std::size_t capacity)
{
    pollfd watches[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // Without an eventfd the reader cannot be woken, but it still reads.
    const nfds_t count = wakeFd_ >= 0 ? 2 : 1;
    if (::poll(watches, count, -1) < 0)
        return {errno == EINTR ? Status::interrupted : Status::failed, 0};
    if (count == 2 && (watches[1].revents & POLLIN))
        return {Status::woken, 0};
    // POLLHUP and POLLERR are left to read(), which tells the end of input from a failure.
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got < 0)
        return {errno == EINTR || errno == EAGAIN ? Status::interrupted : Status::failed, 0};
    if (got == 0)
        return {Status::end, 0};
    return {Status::data, static_cast<std::size_t>(got)};
}

void WakeableReader::wake()
{
    // The counter is never read back, so the readiness stays for every later poll.
    const std::uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void ignoreBrokenPipeSignal()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace pelorin::platform
