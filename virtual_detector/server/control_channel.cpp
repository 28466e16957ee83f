// control_channel.cpp - the virtual detector's text control commands and their loopback server.
#include "control_channel.h"

#include "physics_commands.h"

#include <algorithm>
#include <cerrno>
#include <linux/sockios.h>
#include <poll.h>
#include <sstream>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vd {

// Matches the first word together with the count of the rest, so a known command with the wrong
// number of words, such as "drop now", gets the unknown-command answer.
std::string executeControlCommand(VirtualDetector& detector, const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    // Runs of blanks count as one separator, so a line of only blanks gives no words.
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return "error: empty command";
    const std::string& command = words[0];
    const std::size_t args = words.size() - 1;

    if (command == "help" && args == 0)
        return "ok commands: scene phantom|empty|edge|edge-vertical; dose-rate ADU_PER_MS; fault "
               "none|drop-mid-frame|fail-transfer|malformed|stall [MS]|stall-before-frame [MS]; "
               "drop; state; help; model panel|physical; kerma UGY; lag FRACTION; physics";
    // A command this answers never reaches the built-in commands below.
    if (auto answer = executePhysicsCommand(detector, words))
        return *answer;
    if (command == "state" && args == 0)
        return "ok " + formatState(detector.state());
    if (command == "drop" && args == 0) {
        detector.dropConnection();
        return "ok";
    }
    if (command == "scene" && args == 1) {
        auto scene = parseScene(words[1]);
        if (!scene)
            return "error: scene is phantom, empty, edge or edge-vertical";
        detector.setScene(*scene);
        return "ok";
    }
    if (command == "dose-rate" && args == 1) {
        auto rate = parseDoseRate(words[1]);
        if (!rate)
            return "error: dose-rate is a decimal number from 0 to 1000 (ADU per ms) with at "
                   "most 6 places";
        detector.setDoseRate(*rate);
        return "ok";
    }
    if (command == "fault" && (args == 1 || args == 2)) {
        auto fault = parseFault(words[1]);
        if (!fault)
            return "error: fault is none, drop-mid-frame, fail-transfer, malformed, stall or "
                   "stall-before-frame";
        int stallMs = 0;
        if (args == 2) {
            // A number after any other fault is refused, and nothing is armed.
            if (!takesStallTime(*fault))
                return "error: only stall and stall-before-frame take an argument";
            auto ms = parseStallMs(words[2]);
            if (!ms)
                return "error: stall takes whole milliseconds from 0 to 3600000";
            stallMs = *ms;
        }
        detector.armFault(*fault, stallMs);
        return "ok";
    }
    return "error: unknown command (try help)";
}

bool ControlServer::start(const std::string& address, std::uint16_t port, std::string* error)
{
    if (!m_stop.valid()) {
        if (error)
            *error = "cannot create an event descriptor";
        return false;
    }
    if (!m_listener.open(address, port, false, error)) {
        if (error)
            *error = "control channel: " + *error;
        return false;
    }
    // Clears a signal left by an earlier stop(), or run() would end at once.
    m_stop.reset();
    m_thread = std::thread(&ControlServer::run, this);
    return true;
}

// Raising the event wakes run() out of poll(). The listener is closed only after the join, so
// run() never polls a closed descriptor.
void ControlServer::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop.raise();
    m_thread.join();
    m_listener.close();
}

void ControlServer::run()
{
    std::vector<pollfd> polls;
    while (!m_stop.raised()) {
        // Index 0 is the stop event, index 1 the listener, and client i is at index i + 2. Clients
        // are added and removed only after the loop below, so this layout holds for the whole
        // round.
        polls.assign({{m_stop.fd(), POLLIN, 0}, {m_listener.fd(), POLLIN, 0}});
        for (const Client& client : m_clients) {
            // While an answer waits, nothing more is read: the client's own
            // commands cannot pile up answers, nor run, while it takes none.
            short events = POLLIN;
            // Clients with nothing to read are still polled with no events, so the POLLHUP and
            // POLLERR that poll always reports still reach them.
            if (!client.output.empty())
                events = POLLOUT;
            else if (client.endOfInput || client.finished)
                events = 0;
            polls.push_back({client.fd, events, 0});
        }
        // Any failure but EINTR ends the loop and so closes every client.
        if (::poll(polls.data(), polls.size(), pollTimeoutMs()) < 0 && errno != EINTR)
            break;
        if (m_stop.raised())
            break;
        for (std::size_t i = 0; i < m_clients.size(); ++i) {
            Client& client = m_clients[i];
            const short events = polls[i + 2].revents;
            bool keep = !(events & (POLLERR | POLLNVAL));
            if (keep && (events & POLLIN))
                keep = readFrom(client);
            if (events & POLLHUP)
                client.endOfInput = true; // gone both ways: nothing more to read
            // Tried whether or not POLLOUT came. A send the socket cannot take leaves output as it
            // was.
            if (keep && !client.output.empty())
                keep = writeTo(client);
            if (keep)
                keep = runCommands(client);
            const auto now = Clock::now();
            // Called before the time check, so the send time-out starts in the round an answer is
            // left over: output left at t makes the client due at t + 5000 ms.
            noteWaiting(client, now);
            bool abort = false;
            if (keep && now >= dueTime(client)) {
                // Answers not taken in time: let it go, and what waits for it
                // with it. Idle: a plain close.
                abort = client.waiting.has_value();
                keep = false;
            }
            if (client.finished && client.output.empty())
                keep = false;
            if (!keep) {
                if (abort) {
                    // Linger on with a time of zero makes close() reset the connection and drop
                    // any queued bytes, rather than hold them for a client that takes none.
                    const linger reset{1, 0};
                    ::setsockopt(client.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                }
                ::close(client.fd);
                client.fd = -1;
            }
        }
        std::erase_if(m_clients, [](const Client& client) { return client.fd < 0; });
        // Accepting comes after the erase, so freed places count. A new client is polled from the
        // next round.
        if (polls[1].revents & POLLIN)
            acceptClients();
    }
    for (const Client& client : m_clients)
        ::close(client.fd);
    m_clients.clear();
}

// Past kMaxClients a newcomer gets one non-blocking error line and has its write side shut, so it
// reads the end; then it is closed. The sizeof - 1 leaves out the terminating NUL.
void ControlServer::acceptClients()
{
    for (int fd; (fd = m_listener.acceptWaiting()) >= 0;) {
        if (m_clients.size() >= kMaxClients) {
            const char refusal[] = "error: too many control clients\n";
            ::send(fd, refusal, sizeof refusal - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
            continue;
        }
        Client client;
        client.fd = fd;
        client.lastCommand = Clock::now();
        m_clients.push_back(std::move(client));
    }
}

// Keeps the first time output was left over through any partial sends. SIOCOUTQ gives what the
// socket still holds unacknowledged by the peer; only zero clears waiting, and a failed ioctl
// leaves it set.
void ControlServer::noteWaiting(Client& client, Clock::time_point now)
{
    if (!client.output.empty()) {
        if (!client.waiting)
            client.waiting = now;
        return;
    }
    // The socket took them; only when the client's end has acknowledged every
    // byte has it caught up. Bytes let through now and then by a client that
    // reads nothing do not count.
    int unacknowledged = 0;
    if (client.waiting && ::ioctl(client.fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0)
        client.waiting.reset();
}

ControlServer::Clock::time_point ControlServer::dueTime(const Client& client) const
{
    if (client.waiting)
        return *client.waiting + std::chrono::milliseconds(kSendTimeoutMs);
    return client.lastCommand + std::chrono::milliseconds(m_idleTimeoutMs);
}

// Returns -1, meaning no limit, when there are no clients. duration_cast truncates, so 1 is added
// to wake just after the due time rather than just before it: 1234.7 ms left gives 1235. A
// past-due client gives 0, and the upper bound keeps the value within int.
int ControlServer::pollTimeoutMs() const
{
    // Wake for the first client whose time is up.
    int timeoutMs = -1;
    const auto now = Clock::now();
    for (const Client& client : m_clients) {
        const auto due =
            std::chrono::duration_cast<std::chrono::milliseconds>(dueTime(client) - now).count();
        const int ms = int(
            std::clamp<std::int64_t>(due + 1, 0, std::max(kSendTimeoutMs, m_idleTimeoutMs) + 1));
        timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
    }
    return timeoutMs;
}

// One recv of up to 1024 bytes per round; whatever is left keeps POLLIN set for the following
// rounds. Errors other than would-block and EINTR close the client.
bool ControlServer::readFrom(Client& client)
{
    char buffer[1024];
    ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) {
        // It sends no more but may still read: answer what has come.
        client.endOfInput = true;
        return true;
    }
    client.input.append(buffer, std::size_t(n));
    return true;
}

bool ControlServer::writeTo(Client& client)
{
    // Bytes taken do not restart the client's time: only all of them taken does.
    ssize_t n =
        ::send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    // A partial send drops only what the socket took; the rest waits for a later round.
    client.output.erase(0, std::size_t(n));
    return true;
}

// Goes on to the next line only while each answer is taken whole. An answer left in output ends
// the loop, and reading stays off until that answer is gone.
bool ControlServer::runCommands(Client& client)
{
    // One command at a time, each answer handed to the socket before the next runs.
    while (!client.finished && client.output.empty()) {
        const auto eol = client.input.find('\n');
        std::string_view line(client.input.data(),
                              eol == std::string::npos ? client.input.size() : eol);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Checked before the newline is found, so an overlong line is refused as soon as that much
        // has come, without waiting for its end.
        if (line.size() > kMaxLineBytes) {
            answer(client, "error: line too long");
            client.finished = true;
            return writeTo(client);
        }
        // No whole line yet: wait for more, unless the client sends no more.
        if (eol == std::string::npos) {
            // A last line without its newline is not run.
            client.finished = client.endOfInput;
            return true;
        }
        // Copied before the erase, since line points into input.
        const std::string command(line);
        client.input.erase(0, eol + 1);
        client.lastCommand = Clock::now();
        answer(client, executeControlCommand(m_detector, command));
        if (!writeTo(client))
            return false;
    }
    return true;
}

void ControlServer::answer(Client& client, const std::string& line)
{
    client.output += line;
    client.output += '\n';
}

} // namespace vd
