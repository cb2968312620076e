/*
 * Accepts one connection on a loopback port chosen by the system and pours body bytes into it from
 * a background thread until a byte cap, a closed connection or destruction ends the run. The
 * constructor listens before it starts that thread, so a client can connect as soon as the object
 * exists; port() stays 0 if the socket could not be set up. The thread publishes its progress in
 * shared members under a lock, and the test's thread watches them to learn when the client has
 * stopped reading.
 */
#include "stream_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

namespace tavorn::test {

namespace {
// Linux doubles the value set with SO_SNDBUF, so this comes to about 128 KiB in the kernel;
// kernelSlack() allows 256 KiB for it.
constexpr int kSendBuffer = 64 * 1024;
constexpr size_t kChunk = 64 * 1024;
// Bounds how long a waiting loop can overlook stop_, and so how long the destructor's join takes.
constexpr int kPollMs = 20;
} // namespace

StreamServer::StreamServer(int64_t cap) : cap_(cap), lastSend_(std::chrono::steady_clock::now()) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listenFd_ >= 0 && ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(listenFd_, 4) == 0 && ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
}

StreamServer::~StreamServer() {
    stop_ = true;
    // serve() still polls listenFd_, so the thread has to end before the descriptor is closed.
    thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

int64_t StreamServer::kernelSlack() {
    std::ifstream f("/proc/sys/net/ipv4/tcp_rmem");
    // If the file cannot be opened the extractions change nothing, and 6 MiB stands as the largest
    // receive buffer.
    int64_t low = 0, initial = 0, most = 6 * 1024 * 1024;
    f >> low >> initial >> most;
    return most + 4 * int64_t(kSendBuffer);
}

void StreamServer::serve() {
    int fd = -1;
    while (!stop_ && fd < 0) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) > 0) fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (fd < 0) return;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);

    std::string request;
    char buf[4096];
    while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, size_t(n));
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);

    const std::vector<char> chunk(kChunk, 'x');
    while (!stop_ && sent_ < cap_) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        // Cuts the last piece so that sent_ ends exactly on the cap: with a cap of 100000, at most
        // 65536 bytes and then the remaining 34464.
        const size_t want = size_t(std::min<int64_t>(int64_t(kChunk), cap_ - sent_));
        // A writable socket may have room for less than a chunk; a blocking send would then sleep
        // without looking at stop_.
        const ssize_t n = ::send(fd, chunk.data(), want, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
            closed_ = true;
            break;
        }
        {
            // lastSend_ is not atomic and waitUntilHeld() reads it under the same lock.
            std::lock_guard lock(m_);
            sent_ += n;
            lastSend_ = std::chrono::steady_clock::now();
        }
        changed_.notify_all();
    }
    // At the cap: wait for the client to go.
    while (!stop_ && !closed_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        if (::recv(fd, buf, sizeof buf, 0) <= 0) closed_ = true;
    }
    changed_.notify_all();
    ::close(fd);
}

int64_t StreamServer::waitUntilHeld(std::chrono::milliseconds quiet) {
    std::unique_lock lock(m_);
    // Nothing is notified when the quiet time runs out, so the wait wakes every 20 ms to compare
    // the clock. Before the first send, the time counts from construction.
    while (!capReached() && !closed_ && std::chrono::steady_clock::now() - lastSend_ < quiet)
        changed_.wait_for(lock, std::chrono::milliseconds(kPollMs));
    return sent_;
}

} // namespace tavorn::test
