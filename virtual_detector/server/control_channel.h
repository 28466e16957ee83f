// control_channel.h - text commands that play the radiographer at the generator.
//
// One command a line (LF or CR LF), one answer line back: "ok ..." or "error: ...".
//   scene phantom | empty | edge | edge-vertical
//                                   what is in the beam
//   dose-rate ADU_PER_MS            open-beam signal per ms of exposure period (0 to 1000)
//   fault none | drop-mid-frame | fail-transfer | malformed | stall [MS]
//                                   arm a fault for the next frame (stall 0: until the
//                                   console leaves)
//   drop                            close the console's connection now
//   state                           one line of key=value pairs (formatState())
//   help                            the command list
//   model, kerma, lag, physics      the physical model (physics_commands.h)
// Numbers and words are those of control_protocol.h; PROTOCOL.md has the details.
//
// The server listens on loopback only and serves up to kMaxClients clients at
// once on one thread, with non-blocking sockets: a line is at most
// kMaxLineBytes, answers wait in a buffer of kMaxPendingOutput for a client
// that reads slowly (meanwhile its further commands wait unread), and a client
// that takes nothing of its answers for kSendTimeoutMs is closed. So no client
// can stall another or the detector.
#ifndef VD_CONTROL_CHANNEL_H
#define VD_CONTROL_CHANNEL_H

#include "detector_server.h"
#include "listen_socket.h"
#include "stop_signal.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vd {

// Runs one command line against the detector and returns the answer line (no newline).
std::string executeControlCommand(VirtualDetector& detector, const std::string& line);

class ControlServer {
public:
    static constexpr std::size_t kMaxClients = 8;
    static constexpr std::size_t kMaxPendingOutput = 16 * 1024;
    static constexpr int kSendTimeoutMs = 5000;

    explicit ControlServer(VirtualDetector& detector) : m_detector(detector) { }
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
        std::string input;         // received, not yet run
        std::string output;        // answers not yet sent
        Clock::time_point waiting; // since output last moved (or became pending)
        bool endOfInput = false;   // the client sends no more
        bool finished = false;     // no more commands run; closed once output is sent
    };

    void run();
    void acceptClients();
    int pollTimeoutMs() const;
    // Each returns false when the client is to be closed now.
    bool readFrom(Client& client);
    bool writeTo(Client& client);
    void runCommands(Client& client);
    void answer(Client& client, const std::string& line);

    VirtualDetector& m_detector;
    ListenSocket m_listener;
    StopSignal m_stop;
    std::thread m_thread;
    std::vector<Client> m_clients; // the server thread's own
};

} // namespace vd

#endif
