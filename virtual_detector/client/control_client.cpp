// control_client.cpp - connect, send a line, read a line, each within a time-out.
#include "control_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vd {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, for poll(); 0 once it has passed.
int msLeft(Clock::time_point deadline)
{
    // The gap is cut to whole milliseconds, so a deadline 0.9 ms away already gives 0 and poll()
    // only checks without waiting. A deadline that has passed gives a negative count, which is
    // clamped to 0, because a negative poll() time-out would wait without end.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Longer than any answer the channel gives; beyond it the peer is no control channel.
constexpr std::size_t kMaxAnswerBytes = 4 * kMaxLineBytes;

} // namespace

ControlClient::ControlClient(int timeoutMs) : m_timeoutMs(timeoutMs) { }

bool ControlClient::fail(std::string why)
{
    m_error = std::move(why);
    return false;
}

// This can be called when not connected, because the descriptor is only closed when open. The
// buffered bytes are dropped so that part of an answer on the old connection is not read on the
// next one.
void ControlClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_received.clear();
}

// One deadline covers the socket call and the wait for the connection, so connect() takes at most
// the constructor's time-out. The port is kept so that command() can connect again after the
// channel closes an idle connection.
bool ControlClient::connect(std::uint16_t port)
{
    close();
    m_port = port;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    // The socket is non-blocking, so ::connect returns at once with EINPROGRESS. poll() then waits
    // for the time left, rather than the system's own connect time-out.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return fail(std::string("cannot open a socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int error = 0;
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        // A writable socket means only that the attempt has ended. SO_ERROR then holds 0, or the
        // reason, such as ECONNREFUSED when nothing listens on the port.
        if (error == EINPROGRESS) {
            pollfd p{m_fd, POLLOUT, 0};
            socklen_t length = sizeof error;
            if (::poll(&p, 1, msLeft(deadline)) != 1)
                error = ETIMEDOUT;
            else if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    // This is the one failure exit, and it closes the socket, so a failed connect() leaves
    // isConnected() false.
    if (error != 0) {
        close();
        return fail("cannot reach the control channel on 127.0.0.1:" + std::to_string(port) + ": "
                    + std::strerror(error));
    }
    m_error.clear();
    return true;
}

std::optional<std::string> ControlClient::command(const std::string& line)
{
    // The line is checked before anything is sent. A line of exactly kMaxLineBytes (256) bytes
    // passes, and 257 is refused.
    if (line.find_first_of("\r\n") != std::string::npos || line.size() > kMaxLineBytes) {
        fail("not a single command line");
        return std::nullopt;
    }
    // The channel lets a client go after a while without commands; nothing of
    // this command was sent yet, so connecting again loses nothing.
    if (m_fd >= 0 && closedByChannel() && !connect(m_port))
        return std::nullopt;
    if (m_fd < 0) {
        fail("not connected to the control channel");
        return std::nullopt;
    }
    // One deadline spans the send and the read. readLine only gets what sendLine left of it, so a
    // command with its answer takes at most the time-out.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    if (!sendLine(line, msLeft(deadline)))
        return std::nullopt;
    auto answer = readLine(msLeft(deadline));
    if (!answer)
        close();
    return answer;
}

// A zero-time poll() only asks whether anything is readable. The byte is peeked, not taken, so a
// waiting byte stays for readLine. recv() giving 0, or an error other than would-block or
// interruption, counts as closed.
bool ControlClient::closedByChannel() const
{
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1)
        return false;
    char byte;
    const ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool ControlClient::sendLine(const std::string& line, int timeoutMs)
{
    const std::string text = line + "\n";
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (std::size_t sent = 0; sent < text.size();) {
        // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE. A partial send moves
        // sent forward and loops for the rest.
        ssize_t n = ::send(m_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Only a full send buffer (EAGAIN) is waited out, by polling for writability within the
        // deadline. A send giving 0, any other error, or a time-out closes the connection.
        pollfd p{m_fd, POLLOUT, 0};
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)
            || ::poll(&p, 1, msLeft(deadline)) != 1) {
            close();
            return fail("cannot send to the control channel");
        }
    }
    return true;
}

std::optional<std::string> ControlClient::readLine(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // A line already buffered is returned before reading more, and bytes after its newline
        // stay for the next call. For example, a buffer "ok\nerr" gives "ok" and keeps "err".
        if (auto eol = m_received.find('\n'); eol != std::string::npos) {
            std::string line = m_received.substr(0, eol);
            m_received.erase(0, eol + 1);
            return line;
        }
        // When more than 4 × 256 = 1024 bytes arrive without a newline, reading stops rather than
        // buffering without limit.
        if (m_received.size() > kMaxAnswerBytes) {
            fail("the control channel's answer has no end");
            return std::nullopt;
        }
        pollfd p{m_fd, POLLIN, 0};
        int ready = ::poll(&p, 1, msLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            fail("no answer from the control channel within " + std::to_string(m_timeoutMs)
                 + " ms");
            return std::nullopt;
        }
        char buffer[512];
        ssize_t n = ready < 0 ? -1 : ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            fail("the control channel closed the connection");
            return std::nullopt;
        }
        m_received.append(buffer, std::size_t(n));
    }
}

// Any answer other than exactly "ok" becomes lastError(), so the channel's "error: ..." text
// reaches the caller unchanged.
bool ControlClient::runOk(const std::string& line)
{
    auto answer = command(line);
    if (!answer)
        return false;
    if (*answer != "ok")
        return fail(*answer);
    m_error.clear();
    return true;
}

bool ControlClient::setScene(Scene scene)
{
    return runOk(std::string("scene ") + sceneName(scene));
}

bool ControlClient::setDoseRate(double aduPerMs)
{
    // The range is tested in negated form so that NaN, for which every comparison is false, is
    // refused too.
    if (!(aduPerMs >= 0 && aduPerMs <= kMaxDoseRate))
        return fail("the dose rate is 0 to 1000 ADU per ms");
    // The value is rounded to kDoseRatePlaces decimals before formatting, so 3.2000004 is sent as
    // "3.2".
    return runOk("dose-rate " + formatDoseRate(roundDoseRate(aduPerMs)));
}

bool ControlClient::setModel(PanelModel model)
{
    return runOk(std::string("model ") + panelModelName(model));
}

bool ControlClient::setKerma(double kermaUGy)
{
    if (!(kermaUGy >= 0 && kermaUGy <= kMaxKermaUGy))
        return fail("the kerma is 0 to 1000 µGy");
    return runOk("kerma " + formatDoseRate(roundDoseRate(kermaUGy)));
}

bool ControlClient::setLagFraction(double fraction)
{
    if (!(fraction >= 0 && fraction <= kMaxLagFraction))
        return fail("the lag is 0 to 0.2");
    return runOk("lag " + formatDoseRate(roundDoseRate(fraction)));
}

bool ControlClient::armFault(Fault fault, int stallMs)
{
    // A fault without a stall time is sent as its bare name, and stallMs is not looked at. Only
    // the stall faults carry the number, as in "fault stall 500".
    if (!takesStallTime(fault))
        return runOk(std::string("fault ") + faultName(fault));
    if (stallMs < 0 || stallMs > kMaxStallMs)
        return fail("a stall lasts 0 to 3600000 ms");
    return runOk(std::string("fault ") + faultName(fault) + " " + std::to_string(stallMs));
}

bool ControlClient::dropConsole()
{
    return runOk("drop");
}

std::optional<DetectorState> ControlClient::state()
{
    auto answer = command("state");
    if (!answer)
        return std::nullopt;
    std::optional<DetectorState> state;
    // The three characters "ok " are cut off before parseState reads the key=value pairs.
    if (answer->starts_with("ok "))
        state = parseState(std::string_view(*answer).substr(3));
    // An "error: ..." answer is passed on as it is. Anything else, including an "ok" line that
    // parseState refuses, is reported with the answer quoted.
    if (!state)
        fail(answer->starts_with("error: ") ? *answer : "unreadable state: " + *answer);
    else
        m_error.clear();
    return state;
}

} // namespace vd
