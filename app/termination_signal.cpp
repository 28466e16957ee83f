/*
 * Turns SIGTERM into a call of `quit` on the GUI thread through a pipe. The signal handler only
 * writes one byte to the pipe's write end. A QSocketNotifier on the read end then wakes the GUI
 * thread, which empties the pipe and calls `quit`. The constructor sets up the pipe and the
 * notifier before it installs the handler, and the destructor undoes these steps.
 */
#include "app/termination_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onTerminate(int)
{
    // A write in the handler can change errno under the code the signal interrupted, so errno is
    // put back.
    const int saved = errno;
    const char byte = 1;
    const ssize_t ignored = ::write(g_pipe[1], &byte, 1); // full pipe: a stop is pending anyway
    (void)ignored;
    errno = saved;
}

} // namespace

TerminationSignal::TerminationSignal(std::function<void()> quit) : m_quit(std::move(quit))
{
    // With O_NONBLOCK the handler never blocks on a full pipe, and the read loop ends once the
    // pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "vela: SIGTERM stops without QUIT: %s\n", std::strerror(errno));
        return;
    }
    m_pNotifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // All pending bytes are taken, so several signals give one `quit`.
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) { }
        m_quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

TerminationSignal::~TerminationSignal()
{
    // A null notifier means the pipe failed and no handler was installed, so there is nothing to
    // undo.
    if (m_pNotifier == nullptr)
        return;
    ::signal(SIGTERM, SIG_DFL);
    delete m_pNotifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}
