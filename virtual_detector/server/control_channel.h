// control_channel.h - text commands that play the radiographer at the generator.
//
// One command a line (LF or CR LF), one answer line back: "ok ..." or "error: ...".
//   scene phantom | empty | edge | edge-vertical
//                                   what is in the beam
//   dose-rate ADU_PER_MS            open-beam signal per ms of exposure period (0 to 1000)
//   fault none | drop-mid-frame | fail-transfer | malformed | stall [MS]
//         | stall-before-frame [MS]
//                                   arm a fault for the next frame (a stall of 0: until
//                                   the console leaves)
//   drop                            close the console's connection now
//   state                           one line of key=value pairs (formatState())
//   help                            the command list
//   model, kerma, lag, physics      the physical model (physics_commands.h)
// Numbers and words are those of control_protocol.h; PROTOCOL.md has the details.
//
// The server listens on loopback only and serves up to kMaxClients clients at
// once on one thread, with non-blocking sockets: a line is at most
// kMaxLineBytes. A client's answer that the socket cannot take at once waits
// for it, and meanwhile nothing more of what it sends is read or run. A
// client whose answers began to wait and are not all taken (acknowledged by
// its end) within kSendTimeoutMs is closed, however many bytes trickle out
// meanwhile. A client that runs no command for the idle time-out is closed,
// so that clients left open cannot keep a newcomer out for long. So no
// client can stall another or the detector.
#ifndef VD_CONTROL_CHANNEL_H
#define VD_CONTROL_CHANNEL_H

#include "detector_server.h"
#include "listen_socket.h"
#include "stop_signal.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vd {

// Runs one command line against the detector and returns the answer line (no newline).
std::string executeControlCommand(VirtualDetector& detector, const std::string& line);

class ControlServer {
public:
    static constexpr std::size_t kMaxClients = 8;
    static constexpr int kSendTimeoutMs = 5000;
    static constexpr int kIdleTimeoutMs = 30000;

    explicit ControlServer(VirtualDetector& detector, int idleTimeoutMs = kIdleTimeoutMs)
        : m_detector(detector), m_idleTimeoutMs(idleTimeoutMs)
    {
    }
    ~ControlServer() { stop(); }
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // address must be a loopback IPv4 address; port 0 picks a free one.
    bool start(const std::string& address, std::uint16_t port, std::string* error = nullptr);
    // Closes every client and joins the server's thread. Idempotent.
    void stop();
    std::uint16_t port() const { return m_listener.port(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd = -1;
        std::string input;  // received, not yet run
        std::string output; // answers the socket has not taken yet
        // Since answers began to wait for it; cleared only once it has them
        // all (nothing here, nothing unacknowledged in the socket).
        std::optional<Clock::time_point> waiting;
        Clock::time_point lastCommand; // or since it connected
        bool endOfInput = false;       // the client sends no more
        bool finished = false;         // no more commands run; closed once output is sent
    };

    void run();
    void acceptClients();
    // When the client's time is up: its answers have waited too long, or it has been idle.
    Clock::time_point dueTime(const Client& client) const;
    int pollTimeoutMs() const;
    // Each returns false when the client is to be closed now.
    bool readFrom(Client& client);
    bool writeTo(Client& client);
    bool runCommands(Client& client);
    void answer(Client& client, const std::string& line);
    static void noteWaiting(Client& client, Clock::time_point now);

    VirtualDetector& m_detector;
    const int m_idleTimeoutMs;
    ListenSocket m_listener;
    StopSignal m_stop;
    std::thread m_thread;
    std::vector<Client> m_clients; // the server thread's own
};

} // namespace vd

#endif
