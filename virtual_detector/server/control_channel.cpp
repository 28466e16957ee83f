// control_channel.cpp - the virtual detector's text control commands and their loopback server.
#include "control_channel.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vd {
namespace {

bool parseNumber(const std::string& text, double lo, double hi, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && errno == 0 && value >= lo && value <= hi;
}

} // namespace

std::string executeControlCommand(VirtualDetector& detector, const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return "error: empty command";
    const std::string& command = words[0];
    const std::size_t args = words.size() - 1;

    if (command == "help" && args == 0)
        return "ok commands: scene phantom|empty; dose-rate ADU_PER_MS; fault "
               "none|drop-mid-frame|fail-transfer|malformed|stall [MS]; drop; state; help";
    if (command == "state" && args == 0)
        return "ok " + formatState(detector.state());
    if (command == "drop" && args == 0) {
        detector.dropConnection();
        return "ok";
    }
    if (command == "scene" && args == 1) {
        if (words[1] == "phantom")
            detector.setScene(Scene::Phantom);
        else if (words[1] == "empty")
            detector.setScene(Scene::EmptyBeam);
        else
            return "error: scene is phantom or empty";
        return "ok";
    }
    if (command == "dose-rate" && args == 1) {
        double rate;
        if (!parseNumber(words[1], 0.0, 1000.0, rate))
            return "error: dose-rate is a number from 0 to 1000 (ADU per ms)";
        detector.setDoseRate(rate);
        return "ok";
    }
    if (command == "fault" && (args == 1 || args == 2)) {
        const std::string& name = words[1];
        if (name == "stall") {
            double ms = 0;
            if (args == 2 && !parseNumber(words[2], 0.0, 3600000.0, ms))
                return "error: stall takes milliseconds from 0 to 3600000";
            detector.armFault(Fault::Stall, int(ms));
            return "ok";
        }
        if (args == 2)
            return "error: only stall takes an argument";
        if (name == "none")
            detector.armFault(Fault::None);
        else if (name == "drop-mid-frame")
            detector.armFault(Fault::DropMidFrame);
        else if (name == "fail-transfer")
            detector.armFault(Fault::FailTransfer);
        else if (name == "malformed")
            detector.armFault(Fault::Malformed);
        else
            return "error: unknown fault " + name;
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
    m_stop.reset();
    m_thread = std::thread(&ControlServer::run, this);
    return true;
}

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
    for (int fd; (fd = m_listener.accept(m_stop)) >= 0;) {
        serveClient(fd);
        ::close(fd);
    }
}

void ControlServer::serveClient(int fd)
{
    std::string pending;
    char buffer[512];
    while (!m_stop.raised()) {
        pollfd p[2] = {{fd, POLLIN, 0}, {m_stop.fd(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (m_stop.raised())
            return;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        pending.append(buffer, std::size_t(n));
        for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::string answer = executeControlCommand(m_detector, line) + "\n";
            if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0)
                return;
        }
        if (pending.size() > kMaxLineBytes) {
            const char answer[] = "error: line too long\n";
            ::send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL);
            return;
        }
    }
}

} // namespace vd
