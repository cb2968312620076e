#pragma once
// An HTTP server on the loopback address in a thread of its own, so that it
// sends as fast as the client takes the bytes whatever the test's thread is
// doing. It answers one request with 200, no Content-Length and bytes without
// end, and counts what left it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tavorn::test {

class StreamServer {
public:
    // Sends no more than `cap` bytes of body in all.
    explicit StreamServer(int64_t cap);
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    uint16_t port() const { return port_; }
    int64_t sent() const { return sent_.load(); }
    bool capReached() const { return sent_.load() >= cap_; }
    bool closedByClient() const { return closed_.load(); }

    // Blocks the calling thread, serving no events, until the client takes no
    // more bytes (none could be sent for `quiet`), the cap is reached or the
    // client closed. Returns sent().
    int64_t waitUntilHeld(std::chrono::milliseconds quiet);

    // The most the kernel may hold for a reader that takes nothing: its
    // largest receive buffer (tcp_rmem) and this server's send buffer.
    static int64_t kernelSlack();

private:
    void serve();

    int64_t cap_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<int64_t> sent_{0};
    std::atomic<bool> closed_{false}, stop_{false};
    std::mutex m_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point lastSend_;
    std::thread thread_;
};

} // namespace tavorn::test
