// scripted_detector.h - a detector that the test plays itself, for the
// misbehaviour the virtual detector has no fault for. It listens on a free
// loopback port; the test accepts the console's connection and speaks the
// wire protocol on it step by step, from its own thread.
#ifndef ZELVAR_TESTS_SCRIPTED_DETECTOR_H
#define ZELVAR_TESTS_SCRIPTED_DETECTOR_H

#include "wire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The detector's end of one console connection.
class DetectorPeer {
public:
    using Clock = std::chrono::steady_clock;
    struct Request {
        uint32_t type;
        std::vector<uint8_t> payload;
    };

    explicit DetectorPeer(int fd) : m_fd(fd) { }
    DetectorPeer(DetectorPeer&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }
    DetectorPeer& operator=(DetectorPeer&& other) noexcept
    {
        if (this != &other) {
            close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~DetectorPeer() { close(); }
    bool connected() const { return m_fd >= 0; }

    // The console's next request; nothing when it left, sent garbage or kept silent.
    std::optional<Request> readRequest(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        using namespace zelvar::wire;
        const auto deadline = Clock::now() + timeout;
        uint8_t head[kHeaderBytes];
        if (!readExact(head, sizeof head, deadline))
            return std::nullopt;
        Header h = parseHeader(head);
        if (!headerValid(h, true))
            return std::nullopt;
        Request request{h.type, std::vector<uint8_t>(h.length)};
        if (h.length > 0 && !readExact(request.payload.data(), h.length, deadline))
            return std::nullopt;
        return request;
    }

    // Reads the console's Hello and accepts it.
    bool greet()
    {
        auto hello = readRequest();
        return hello && hello->type == zelvar::wire::kHello
            && send(zelvar::wire::makeHelloAck(zelvar::wire::kHelloAccepted));
    }

    bool send(const std::vector<uint8_t>& bytes) { return send(bytes.data(), bytes.size()); }
    bool send(const uint8_t* data, std::size_t length)
    {
        while (length > 0) {
            ssize_t n = ::send(m_fd, data, length, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            length -= std::size_t(n);
        }
        return true;
    }

    // Drops the connection without a FIN or a reset, as a detector that loses
    // its power or its cable: the console hears nothing more. False where the
    // system does not allow it (TCP_REPAIR needs CAP_NET_ADMIN).
    bool vanish()
    {
        int on = 1;
        if (::setsockopt(m_fd, IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0)
            return false;
        close();
        return true;
    }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    bool readExact(uint8_t* to, std::size_t length, Clock::time_point deadline)
    {
        while (length > 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) != 1)
                return false;
            ssize_t n = ::recv(m_fd, to, length, 0);
            if (n <= 0)
                return false;
            to += n;
            length -= std::size_t(n);
        }
        return true;
    }

    int m_fd;
};

class ScriptedDetector {
public:
    // A small receive buffer lets a detector that stops reading fill up at once.
    explicit ScriptedDetector(int receiveBufferBytes = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBufferBytes > 0) // inherited by the accepted connection
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes,
                         sizeof receiveBufferBytes);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_EQ(::listen(m_fd, 8), 0);
        socklen_t length = sizeof sa;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &length);
        m_port = ntohs(sa.sin_port);
    }
    ~ScriptedDetector() { ::close(m_fd); }
    ScriptedDetector(const ScriptedDetector&) = delete;
    ScriptedDetector& operator=(const ScriptedDetector&) = delete;

    int port() const { return m_port; }

    // The next console connection (the kernel takes it even before this call).
    DetectorPeer accept(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) != 1)
            return DetectorPeer(-1);
        return DetectorPeer(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

#endif
