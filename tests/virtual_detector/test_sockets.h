// Raw loopback sockets for the virtual detector's tests: a console that speaks
// bytes, and a line client for the control channel.
#pragma once

#include "wire.h"

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vdtest {

using Bytes = std::vector<std::uint8_t>;

inline int connectLoopback(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(std::uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A loopback port that nothing listens on right now.
inline int freePort()
{
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t length = sizeof sa;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&sa), &length);
    ::close(probe);
    return ntohs(sa.sin_port);
}

// A connected socket that waits at most 5 s for anything.
class RawClient {
public:
    explicit RawClient(int port) : m_fd(connectLoopback(port)) { }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool ok() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void send(const Bytes& bytes) { ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void send(const std::string& text) { ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL); }

    // One message of the detector link; nothing when the peer closed the link
    // or stayed silent.
    std::optional<Bytes> receive()
    {
        using namespace zelvar::wire;
        Bytes message(kHeaderBytes);
        if (!readExact(message.data(), message.size()))
            return std::nullopt;
        Header h = parseHeader(message.data());
        if (!headerValid(h, false))
            return std::nullopt;
        message.resize(kHeaderBytes + h.length);
        if (!readExact(message.data() + kHeaderBytes, h.length))
            return std::nullopt;
        return message;
    }
    // One line of the control channel, without its newline.
    std::optional<std::string> receiveLine()
    {
        std::string line;
        for (char c; readExact(reinterpret_cast<std::uint8_t*>(&c), 1);) {
            if (c == '\n')
                return line;
            line += c;
        }
        return std::nullopt;
    }
    // True when the peer closes the connection (reading away what it sent first).
    bool closedByPeer()
    {
        std::uint8_t buffer[4096];
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                return false;
            if (::recv(m_fd, buffer, sizeof buffer, 0) <= 0)
                return true;
        }
    }

private:
    bool readExact(std::uint8_t* to, std::size_t n)
    {
        while (n > 0) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                return false;
            ssize_t got = ::recv(m_fd, to, n, 0);
            if (got <= 0)
                return false;
            to += got;
            n -= std::size_t(got);
        }
        return true;
    }
    int m_fd;
};

inline std::uint32_t typeOf(const Bytes& m)
{
    return zelvar::wire::getU32(m.data() + 4);
}

inline std::int32_t wordOf(const Bytes& m, std::size_t i)
{
    return zelvar::wire::getI32(m.data() + zelvar::wire::kHeaderBytes + 4 * i);
}

} // namespace vdtest
