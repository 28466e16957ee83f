// listen_socket.cpp - bind, listen and accept for the virtual detector's servers.
#include "listen_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vd {
namespace {

// Room for a few consoles and control clients arriving at once.
constexpr int kBacklog = 16;
// After a failed accept (no descriptors left, say), before the next try.
constexpr int kAcceptRetryMs = 50;

} // namespace

bool ListenSocket::open(const std::string& address, std::uint16_t port, bool allowRemote,
                        std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        close();
        return false;
    };
    close();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
        return fail("not an IPv4 address: " + address);
    if ((ntohl(sa.sin_addr.s_addr) >> 24) != 127 && !allowRemote)
        return fail("refusing to listen on non-loopback address " + address);

    // Non-blocking, so that a connection that went away between poll() and
    // accept() cannot block the server; accepted sockets block as usual.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return fail("cannot open a socket");
    // A restart takes the same port again while old connections linger.
    int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t length = sizeof sa;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0
        || ::listen(m_fd, kBacklog) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
        return fail("cannot listen on " + address + ":" + std::to_string(port));
    m_port = ntohs(sa.sin_port);
    return true;
}

void ListenSocket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int ListenSocket::accept(const StopSignal& stop)
{
    while (!stop.raised()) {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return -1;
        if (stop.raised())
            return -1;
        if (!(p[0].revents & POLLIN))
            continue;
        int fd = acceptWaiting();
        if (fd >= 0)
            return fd;
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            pollfd wait{stop.fd(), POLLIN, 0};
            ::poll(&wait, 1, kAcceptRetryMs);
        }
    }
    return -1;
}

int ListenSocket::acceptWaiting()
{
    return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

} // namespace vd
