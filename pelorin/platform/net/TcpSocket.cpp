/*
 * Runs blocking-style TCP over plain descriptors while keeping most waits under its own control.
 * Connecting, accepting and a write that finds no room go through one poll helper, which keeps its
 * deadline across signals; reads block in the kernel instead, bounded only when a receive time-out
 * has been set on the handle. The handle and its flags are the shared state: connect, listen and
 * accept set them, a read that meets the peer's end clears the connected flag, and close resets
 * them. Connect and listen close first, so one object can be used again.
 */
#include "pelorin/platform/net/TcpSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

namespace pelorin {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for connections while the accept thread is busy; room for a client that opens many at once.
constexpr int kListenBacklog = 128;
constexpr int kDefaultConnectTimeoutMs = 30000;
// The longest numeric address text we keep (IPv6 with scope fits well within it).
constexpr std::size_t kMaxAddressText = 64;

int elapsedMs(Clock::time_point since)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// poll() on one descriptor, retried after a signal with the time that is left. Returns poll's result and
// the events it reported.
int pollOne(int fd, short events, int timeoutMs, short& revents)
{
    const auto start = Clock::now();
    pollfd entry {fd, events, 0};
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs > 0)
            wait = timeoutMs - elapsedMs(start);
        // A late wake-up can leave less than nothing: 100 ms with 130 gone gives -30, which poll
        // would take as no limit at all.
        if (timeoutMs > 0 && wait < 0)
            wait = 0;
        const int result = ::poll(&entry, 1, wait);
        if (result < 0 && errno == EINTR)
            continue;
        revents = entry.revents;
        return result;
    }
}

void closeHandle(int fd)
{
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    ::close(fd);
}

bool setBlocking(int fd, bool blocking)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    return ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// Owns getaddrinfo's list, so that the early returns in connect and listen free it as well.
struct AddressList {
    addrinfo* head = nullptr;
    ~AddressList()
    {
        if (head)
            ::freeaddrinfo(head);
    }
};

// getaddrinfo would read "99999" as a 16-bit port modulo 65536, so the range is checked here first.
bool resolve(const char* host, int port, int family, int flags, AddressList& out)
{
    addrinfo hints {};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    const std::string service = std::to_string(port);
    return ::getaddrinfo(host, service.c_str(), &hints, &out.head) == 0;
}

std::string numericAddress(const sockaddr_storage& address)
{
    char text[kMaxAddressText] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    }
    return text;
}

} // namespace

TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket() { close(); }

void TcpSocket::close()
{
    if (handle_ >= 0)
        closeHandle(handle_);
    handle_ = -1;
    connected_ = false;
    listening_ = false;
    // A new handle starts without a receive time-out. If the old value stayed, readWithin with the
    // same time-out would skip setsockopt and could then wait forever.
    receiveTimeoutMs_ = 0;
}

bool TcpSocket::connect(const std::string& host, int port, int timeoutMs)
{
    close();
    address_ = host;
    if (port < 1 || port > 65535)
        return false;
    AddressList addresses;
    if (!resolve(host.c_str(), port, AF_UNSPEC, 0, addresses))
        return false;
    // The limit applies to each address by itself: two silent addresses at 10000 ms can take 20
    // seconds. Name resolution comes before it and is not counted.
    const int limit = timeoutMs < 0 ? kDefaultConnectTimeoutMs : timeoutMs;
    for (addrinfo* a = addresses.head; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        // A non-blocking connect normally reports EINPROGRESS; after EINTR the attempt goes on in
        // the background too, so both wait for the outcome.
        if (!ok && (errno == EINPROGRESS || errno == EINTR)) {
            short revents = 0;
            if (pollOne(fd, POLLOUT, limit, revents) > 0 && !(revents & (POLLERR | POLLNVAL))) {
                // Becoming writable only says the attempt has ended. SO_ERROR tells how: 0 means
                // connected.
                int error = 0;
                socklen_t length = sizeof error;
                ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            }
        }
        // Back to blocking, because read relies on recv waiting for bytes; left non-blocking it
        // would return -1 whenever none had arrived.
        if (ok && setBlocking(fd, true)) {
            handle_ = fd;
            connected_ = true;
            return true;
        }
        closeHandle(fd);
    }
    return false;
}

bool TcpSocket::listen(int port, std::string_view host)
{
    close();
    if (port < 0 || port > 65535)
        return false;
    const std::string hostText(host);
    // A null name together with AI_PASSIVE makes getaddrinfo give the wildcard address.
    const char* hostName = host.empty() ? nullptr : hostText.c_str();
    AddressList addresses;
    if (!resolve(hostName, port, host.empty() ? AF_INET6 : AF_UNSPEC, AI_PASSIVE, addresses)
        && !resolve(hostName, port, AF_INET, AI_PASSIVE, addresses))
        return false;
    for (addrinfo* a = addresses.head; a; a = a->ai_next) {
        // Non-blocking, so a connection that is gone between poll and accept cannot block the accept thread.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        const int one = 1;
        const int zero = 0;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Clearing V6ONLY lets an IPv6 wildcard socket take IPv4 clients as well; it has to happen
        // before bind.
        if (a->ai_family == AF_INET6)
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, kListenBacklog) == 0) {
            handle_ = fd;
            listening_ = true;
            return true;
        }
        closeHandle(fd);
    }
    return false;
}

std::unique_ptr<TcpSocket> TcpSocket::accept(int timeoutMs)
{
    if (!listening_)
        return nullptr;
    // The listener does not block, so even "without limit" waits here rather than in accept.
    short revents = 0;
    if (pollOne(handle_, POLLIN, timeoutMs < 0 ? -1 : timeoutMs, revents) <= 0 || (revents & (POLLERR | POLLNVAL)))
        return nullptr;
    sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    int fd = -1;
    // On Linux an accepted socket does not inherit O_NONBLOCK from the listener, so this one
    // blocks, as read expects.
    do
        fd = ::accept4(handle_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    auto accepted = std::make_unique<TcpSocket>();
    accepted->handle_ = fd;
    accepted->connected_ = true;
    accepted->address_ = numericAddress(peer);
    return accepted;
}

// Asks the kernel rather than remembering the request, so after listen with port 0 it gives the
// port really chosen.
int TcpSocket::localPort() const
{
    if (handle_ < 0)
        return -1;
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

int TcpSocket::waitUntilReady(bool forReading, int timeoutMs)
{
    if (handle_ < 0)
        return -1;
    short revents = 0;
    const int result = pollOne(handle_, forReading ? POLLIN : POLLOUT, timeoutMs, revents);
    if (result < 0)
        return -1;
    if (result == 0)
        return 0;
    return (revents & (POLLERR | POLLNVAL)) ? -1 : 1;
}

int TcpSocket::read(void* buffer, int size, bool untilFull)
{
    if (!connected_)
        return -1;
    if (size <= 0)
        return 0;
    auto* bytes = static_cast<char*>(buffer);
    int total = 0;
    for (;;) {
        const ssize_t got = ::recv(handle_, bytes + total, static_cast<std::size_t>(size - total), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            connected_ = false;
        // Bytes already gathered win over the end or an error. With 10 wanted, 5 received and then
        // a close, this returns 5 with the connected flag cleared, and the next call returns -1.
        if (got <= 0)
            return total > 0 ? total : (got == 0 ? 0 : -1);
        total += static_cast<int>(got);
        if (!untilFull || total == size)
            return total;
    }
}

int TcpSocket::readWithin(void* buffer, int size, int timeoutMs)
{
    if (!connected_)
        return -1;
    if (size <= 0)
        return 0;
    // A receive time-out on the handle instead of a poll before each read: one call per read.
    const int wanted = std::max(1, timeoutMs);
    // A zero timeval would mean no limit, so only positive time-outs are set, and only when they
    // differ from the last one, which spares a system call per read. 1500 ms becomes 1 s and
    // 500000 us.
    if (timeoutMs > 0 && wanted != receiveTimeoutMs_) {
        const timeval limit {wanted / 1000, (wanted % 1000) * 1000};
        if (::setsockopt(handle_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
            return -1;
        receiveTimeoutMs_ = wanted;
    }
    ssize_t got = 0;
    // Zero or less uses MSG_DONTWAIT, whatever time-out the handle still carries from earlier.
    do
        got = ::recv(handle_, buffer, static_cast<std::size_t>(size), timeoutMs > 0 ? 0 : MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? kTimedOut : -1;
    if (got == 0)
        connected_ = false;
    return static_cast<int>(got);
}

int TcpSocket::write(const void* data, int size, const std::atomic<bool>* cancel, int stallTimeoutMs)
{
    if (size < 0)
        return -1;
    return write(std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size)), {}, cancel,
                 stallTimeoutMs);
}

int TcpSocket::write(std::string_view first, std::string_view second, const std::atomic<bool>* cancel,
                     int stallTimeoutMs)
{
    if (!connected_ || first.size() + second.size() > static_cast<std::size_t>(INT_MAX))
        return -1;
    const std::size_t size = first.size() + second.size();
    std::size_t sent = 0;
    int stalledMs = 0;
    // Waits in short steps so a set `cancel` is noticed quickly.
    constexpr int kWaitStepMs = 100;
    while (sent < size) {
        // Rebuilt on each pass from the count sent. For "head" and "body" with 6 sent, the first
        // piece is done, intoSecond is 2 and only "dy" remains.
        iovec pieces[2];
        int count = 0;
        if (sent < first.size())
            pieces[count++] = {const_cast<char*>(first.data() + sent), first.size() - sent};
        const std::size_t intoSecond = sent > first.size() ? sent - first.size() : 0;
        if (intoSecond < second.size())
            pieces[count++] = {const_cast<char*>(second.data() + intoSecond), second.size() - intoSecond};
        msghdr message {};
        message.msg_iov = pieces;
        message.msg_iovlen = static_cast<std::size_t>(count);
        // MSG_DONTWAIT keeps the wait out of the kernel call, where neither the flag nor the stall
        // limit would be seen, as the handle itself blocks. MSG_NOSIGNAL turns a broken connection
        // into an error instead of a SIGPIPE, which ends the process by default.
        const ssize_t put = ::sendmsg(handle_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            sent += static_cast<std::size_t>(put);
            // Progress restarts the limit, so it bounds silence and not the whole write: a slow
            // peer that keeps taking bytes is not cut off by it.
            stalledMs = 0;
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        // What fits goes out even when cancelled; only the wait for room is given up.
        if (put == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || stalledMs >= stallTimeoutMs
            || (cancel && cancel->load()))
            break;
        const auto start = Clock::now();
        short revents = 0;
        // With 250 ms allowed, the steps are about 100, 100 and 50. A step that times out simply
        // leads to another send attempt.
        const int ready = pollOne(handle_, POLLOUT, std::min(kWaitStepMs, stallTimeoutMs - stalledMs), revents);
        if (ready < 0 || (ready > 0 && (revents & (POLLERR | POLLNVAL))))
            break;
        // Counts at least 1 ms, so polls that return at once still use up the limit and the loop
        // ends.
        stalledMs += std::max(1, elapsedMs(start));
    }
    if (sent == size)
        return static_cast<int>(size);
    return sent > 0 ? static_cast<int>(sent) : -1;
}

// Leaves the flags and the receiving direction alone, so the peer's answer can still be read.
bool TcpSocket::shutdownWrite() { return handle_ >= 0 && ::shutdown(handle_, SHUT_WR) == 0; }

bool TcpSocket::setNoDelay(bool on)
{
    const int value = on ? 1 : 0;
    return handle_ >= 0 && ::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

} // namespace pelorin
