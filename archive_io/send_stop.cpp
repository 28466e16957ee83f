/*
 * Keeps the stop and cut flags and the attached sockets under one mutex, so cutNow, attach and
 * detach never interleave: a socket attached after a cut is shut down on the spot, and a detached
 * one is no longer touched.
 */
#include "archive_io/send_stop.h"

#include <algorithm>

#include <sys/socket.h>

namespace archive {

void SendStop::requestStop()
{
    std::lock_guard lock(m_mutex);
    m_bStop = true;
}

void SendStop::cutNow()
{
    std::lock_guard lock(m_mutex);
    m_bStop = m_bCut = true;
    for (const int socket : m_sockets)
        ::shutdown(socket, SHUT_RDWR);
}

bool SendStop::stopRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_bStop;
}

bool SendStop::attach(int socket)
{
    std::lock_guard lock(m_mutex);
    if (m_bCut) {
        ::shutdown(socket, SHUT_RDWR);
        return false;
    }
    m_sockets.push_back(socket);
    return true;
}

void SendStop::detach(int socket)
{
    std::lock_guard lock(m_mutex);
    m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), socket), m_sockets.end());
}

} // namespace archive
