// listen_socket.h - the listening TCP socket of a virtual detector server.
//
// Both servers of the virtual detector (the detector link and the control
// channel) listen through this: an IPv4 address, loopback unless the caller
// allows others, port 0 for any free port, and an accept that a StopSignal
// interrupts.
#ifndef VD_LISTEN_SOCKET_H
#define VD_LISTEN_SOCKET_H

#include "stop_signal.h"

#include <cstdint>
#include <string>

namespace vd {

class ListenSocket {
public:
    ListenSocket() = default;
    ~ListenSocket() { close(); }
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    // Binds and listens; false with a reason when the address is not a dotted
    // IPv4 address, is not loopback (127.0.0.0/8) and allowRemote is false, or
    // cannot be bound. port() then tells the port, also when 0 was asked for.
    bool open(const std::string& address, std::uint16_t port, bool allowRemote, std::string* error);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    std::uint16_t port() const { return m_port; } // also after close()

    // Waits for the next connection and returns its socket (close-on-exec,
    // blocking); -1 once stop is raised.
    int accept(const StopSignal& stop);
    // For a caller that polls fd() itself: the next waiting connection, or -1
    // when there is none.
    int acceptWaiting();

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

} // namespace vd

#endif
