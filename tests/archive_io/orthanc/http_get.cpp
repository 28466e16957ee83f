#include "http_get.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orthanc_test {

namespace {

// Owns one TCP socket and closes it when it goes out of scope, so every early return in
// httpRequest releases the descriptor. It cannot be copied, which rules out a double close.
class Socket {
public:
    Socket() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) { }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

HttpReply httpRequest(std::uint16_t port, const std::string& method, const std::string& path,
                      const std::string& body, int timeoutMs)
{
    Socket socket;
    if (socket.fd() < 0)
        return {};
    // Splits the millisecond time-out into seconds and microseconds for both send and receive, for
    // example 1500 ms becomes {1, 500000}.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return {};
    // Content-Length is always sent, as "0" for a request with no body.
    const std::string request = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n"
        + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // A single send may write only part of the request, so this repeats until every byte is out.
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n =
            ::send(socket.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return {};
        sent += std::size_t(n);
    }
    std::string reply;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        // A receive interrupted by a signal is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        reply.append(buffer, std::size_t(n));
    }
    // "HTTP/1.x NNN ..." then headers, a blank line and the body (the server
    // closes the connection after a 1.0 request, so the body runs to the end).
    const std::size_t headerEnd = reply.find("\r\n\r\n");
    if (reply.compare(0, 5, "HTTP/") != 0 || headerEnd == std::string::npos)
        return {};
    const std::size_t space = reply.find(' ');
    // The status is the number after the first space, so "HTTP/1.1 200 OK" gives 200. The body
    // starts after the four bytes "\r\n\r\n".
    return {std::atoi(reply.c_str() + space + 1), reply.substr(headerEnd + 4)};
}

} // namespace orthanc_test
