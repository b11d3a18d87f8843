/*
 * Drives the socket class over real loopback connections. Several cases start from one connected
 * pair built in a single thread; a second thread appears where something must happen during a
 * blocking call, such as a late client, pieces sent with pauses or a cancel flag. Raw sockets
 * stand in where the class offers no means, namely a full backlog and a reset. Waits that should
 * time out are checked against a lower bound just under the time-out and a generous upper one.
 */
#include "pelorin/platform/net/TcpSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelorin {
namespace {

using Clock = std::chrono::steady_clock;

int elapsedMs(Clock::time_point since)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A wait ends no sooner than its time-out; how much later depends on the machine's load, so the upper
// bounds here only tell a wait that ended from one that hung or took its time-out for seconds.
constexpr int kHangGuardFactor = 20;
// A call that must not wait at all, on a machine busy enough to leave a thread unscheduled for a while.
constexpr int kNoWaitMs = 2000;

// A listening socket, a client connected to it and the accepted end.
struct ConnectedPair {
    // One thread is enough: the kernel completes the handshake from the backlog, so connect
    // returns before accept is called. Fatal assertions cannot be used in a constructor, which is
    // why the tests check server again.
    ConnectedPair()
    {
        EXPECT_TRUE(listener.listen(0, "127.0.0.1"));
        EXPECT_TRUE(client.connect("127.0.0.1", listener.localPort(), 10000));
        server = listener.accept(10000);
        EXPECT_NE(server, nullptr);
    }
    TcpSocket listener;
    TcpSocket client;
    std::unique_ptr<TcpSocket> server;
};

TEST(TcpSocket, ListenOnAnyPortAcceptsAConnection)
{
    ConnectedPair pair;
    ASSERT_NE(pair.server, nullptr);
    EXPECT_GT(pair.listener.localPort(), 0);
    EXPECT_LE(pair.listener.localPort(), 65535);
    EXPECT_TRUE(pair.listener.isListening());
    EXPECT_TRUE(pair.server->isConnected());
    EXPECT_EQ(pair.server->getAddress(), "127.0.0.1");
    EXPECT_EQ(pair.client.getAddress(), "127.0.0.1");
    EXPECT_TRUE(pair.server->setNoDelay(true));

    const std::string hello = "hello";
    EXPECT_EQ(pair.client.write(hello.data(), 5), 5);
    char got[5];
    EXPECT_EQ(pair.server->read(got, 5, true), 5);
    EXPECT_EQ(std::string(got, 5), hello);
    EXPECT_EQ(pair.server->write("head", "body"), 8);
    char both[8];
    EXPECT_EQ(pair.client.read(both, 8, true), 8);
    EXPECT_EQ(std::string(both, 8), "headbody");
}

TEST(TcpSocket, PortsOutsideTheirRangeFailRatherThanWrap)
{
    // The resolver reads a port modulo 65536: 99999 would become 34463, 65536 would become 0.
    for (int port : {-1, 65536, 99999, 131072}) {
        TcpSocket socket;
        EXPECT_FALSE(socket.listen(port, "127.0.0.1")) << port;
        EXPECT_FALSE(socket.isListening());
    }
    TcpSocket listener;
    ASSERT_TRUE(listener.listen(0, "127.0.0.1"));
    // The last port would wrap to the one that listens here, so a missing range check would show
    // as a successful connect.
    for (int port : {0, -1, 65536, listener.localPort() + 65536}) {
        TcpSocket socket;
        EXPECT_FALSE(socket.connect("127.0.0.1", port, 200)) << port;
    }
}

TEST(TcpSocket, ConnectFailures)
{
    TcpSocket free;
    ASSERT_TRUE(free.listen(0, "127.0.0.1"));
    const int port = free.localPort();
    free.close();
    TcpSocket socket;
    auto start = Clock::now();
    EXPECT_FALSE(socket.connect("127.0.0.1", port, 60000));
    EXPECT_LT(elapsedMs(start), 20000) << "a refused connection fails at once, not at its time-out";
    EXPECT_FALSE(socket.isConnected());

    // A listener with a full backlog never answers a further connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // Keeps the earlier clients open so that they go on filling the queue.
    std::vector<std::unique_ptr<TcpSocket>> queued;
    bool timedOut = false;
    // How many connections fit beyond a backlog of 0 is up to the kernel, so clients are added
    // until one times out.
    for (int i = 0; i < 8 && !timedOut; ++i) {
        queued.push_back(std::make_unique<TcpSocket>());
        // Restarted for each client, so the bounds below measure only the one that timed out.
        start = Clock::now();
        timedOut = !queued.back()->connect("127.0.0.1", ntohs(address.sin_port), 500);
    }
    ::close(fd);
    ASSERT_TRUE(timedOut);
    EXPECT_GE(elapsedMs(start), 450);
    EXPECT_LT(elapsedMs(start), 500 * kHangGuardFactor);
}

TEST(TcpSocket, AcceptWaitsItsTimeOut)
{
    TcpSocket listener;
    ASSERT_TRUE(listener.listen(0, "127.0.0.1"));
    const auto start = Clock::now();
    EXPECT_EQ(listener.accept(100), nullptr);
    EXPECT_GE(elapsedMs(start), 90);
    EXPECT_LT(elapsedMs(start), 100 * kHangGuardFactor);
    TcpSocket notListening;
    EXPECT_EQ(notListening.accept(0), nullptr);

    // Without a limit it waits for the client, although the listener itself never blocks.
    std::thread late([&] {
        // The pause lets accept start waiting first. The client closes as soon as the thread ends,
        // but its connection stays queued and can still be accepted.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        TcpSocket client;
        client.connect("127.0.0.1", listener.localPort(), 10000);
    });
    EXPECT_NE(listener.accept(-1), nullptr);
    late.join();
}

TEST(TcpSocket, PeerCloseAndClosedSockets)
{
    ConnectedPair pair;
    ASSERT_NE(pair.server, nullptr);
    pair.client.close();
    EXPECT_EQ(pair.server->waitUntilReady(true, 10000), 1) << "a hang-up counts as ready";
    char byte;
    // The first read meets the end and clears the flag; the second is refused by the flag without
    // touching the handle, hence -1 instead of another 0.
    EXPECT_EQ(pair.server->read(&byte, 1, false), 0);
    EXPECT_FALSE(pair.server->isConnected());
    EXPECT_EQ(pair.server->read(&byte, 1, false), -1);

    EXPECT_EQ(pair.client.write("x", 1), -1);
    pair.client.close();
    EXPECT_EQ(pair.client.getAddress(), "127.0.0.1");
    EXPECT_EQ(pair.client.localPort(), -1);
    EXPECT_EQ(pair.client.waitUntilReady(true, 10), -1);
}

TEST(TcpSocket, ReadUntilFullGathersPiecesAndStopsAtTheEnd)
{
    ConnectedPair pair;
    ASSERT_NE(pair.server, nullptr);
    std::thread writer([&] {
        // The pauses make the pieces likely to arrive in separate recv calls, which read has to
        // join.
        for (const std::string piece : {"ab", "cd", "e"}) {
            pair.client.write(piece.data(), static_cast<int>(piece.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        // Only this close lets the read return, since 10 bytes were asked for and 5 are sent.
        pair.client.close();
    });
    char got[10];
    EXPECT_EQ(pair.server->read(got, 10, true), 5);
    EXPECT_EQ(std::string(got, 5), "abcde");
    writer.join();
}

TEST(TcpSocket, ReadWithinATimeOut)
{
    ConnectedPair pair;
    ASSERT_NE(pair.server, nullptr);
    char got[8];
    auto start = Clock::now();
    EXPECT_EQ(pair.server->readWithin(got, sizeof got, 0), TcpSocket::kTimedOut) << "no time: no wait";
    EXPECT_LT(elapsedMs(start), kNoWaitMs);
    start = Clock::now();
    EXPECT_EQ(pair.server->readWithin(got, sizeof got, 100), TcpSocket::kTimedOut);
    EXPECT_GE(elapsedMs(start), 90);
    EXPECT_LT(elapsedMs(start), 100 * kHangGuardFactor);
    pair.client.write("abc", 3);
    // The limit changes from 100 to 10000 here, so the handle's time-out is set anew; the call
    // still returns as soon as bytes arrive.
    EXPECT_EQ(pair.server->readWithin(got, sizeof got, 10000), 3);
    pair.client.write("de", 2);
    // Zero never waits, so the loop asks again until the result is a count; that last call has put
    // the bytes into got.
    while (pair.server->readWithin(got, sizeof got, 0) == TcpSocket::kTimedOut) // until the bytes land
        std::this_thread::yield();
    EXPECT_EQ(std::string(got, 2), "de");
    pair.client.close();
    EXPECT_EQ(pair.server->readWithin(got, sizeof got, 10000), 0);
    EXPECT_FALSE(pair.server->isConnected());
    EXPECT_EQ(pair.server->readWithin(got, sizeof got, 10000), -1);
}

TEST(TcpSocket, AWriteToAPeerThatStopsReadingGivesUp)
{
    ConnectedPair pair;
    ASSERT_NE(pair.server, nullptr);
    // 64 MiB is more than the send and receive buffers are expected to hold together, so the write
    // fills them and then stalls with part of it sent.
    const std::string big(64 << 20, 'x');
    auto start = Clock::now();
    const int sent = pair.server->write(big.data(), static_cast<int>(big.size()), nullptr, 300);
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<int>(big.size()));
    EXPECT_GE(elapsedMs(start), 250);
    EXPECT_LT(elapsedMs(start), 300 * kHangGuardFactor);

    std::atomic<bool> cancel {false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    start = Clock::now();
    // Nobody has read since, so the buffers are still full and no byte goes out: the result is -1,
    // not a partial count. The flag is looked at about every 100 ms, well before the 60000 ms
    // limit.
    EXPECT_EQ(pair.server->write(big.data(), 1 << 20, &cancel, 60000), -1);
    EXPECT_GE(elapsedMs(start), 90);
    EXPECT_LT(elapsedMs(start), 20000) << "the flag ends the write, not its stall limit";
    canceller.join();
}

TEST(TcpSocket, WritingToAResetPeerFailsWithoutASignal)
{
    TcpSocket listener;
    ASSERT_TRUE(listener.listen(0, "127.0.0.1"));
    // A raw client, since resetting a connection is nothing the socket layer offers.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(listener.localPort()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto peer = listener.accept(10000);
    ASSERT_NE(peer, nullptr);
    // Lingering on with zero seconds makes close send a reset instead of an orderly end.
    const linger reset {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string big(1 << 20, 'x');
    int result = 0;
    // An early write might still be partly accepted, so up to three are tried and the loop ends at
    // the first -1.
    for (int i = 0; i < 3 && result >= 0; ++i)
        result = peer->write(big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(result, -1); // and the process is still here: no SIGPIPE
}

TEST(TcpSocket, IPv6AndDualStack)
{
    TcpSocket v6;
    // Without IPv6 loopback the rest, dual stack included, cannot be tested, so the case is
    // skipped rather than failed.
    if (!v6.listen(0, "::1"))
        GTEST_SKIP() << "no ::1";
    TcpSocket client;
    ASSERT_TRUE(client.connect("::1", v6.localPort(), 10000));
    auto accepted = v6.accept(10000);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->getAddress(), "::1");

    TcpSocket any;
    ASSERT_TRUE(any.listen(0, ""));
    // One listener with an empty host must take both families; the IPv4 client reaches it through
    // the IPv6 socket.
    for (const char* host : {"127.0.0.1", "::1"}) {
        TcpSocket c;
        EXPECT_TRUE(c.connect(host, any.localPort(), 10000)) << host;
        EXPECT_NE(any.accept(10000), nullptr) << host;
    }
}

} // namespace
} // namespace pelorin
