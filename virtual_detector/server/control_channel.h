// control_channel.h - text commands that play the radiographer at the generator.
//
// One command a line, one answer line back: "ok ..." or "error: ...".
//   scene phantom | scene empty     what is in the beam
//   dose-rate ADU_PER_MS            open-beam signal per ms of exposure period (0..1000)
//   fault none | drop-mid-frame | fail-transfer | malformed | stall [MS]
//                                   arm a fault for the next frame (stall 0: until the console
//                                   leaves)
//   drop                            close the console's connection now
//   state                           one line: port, console, frames, scene, dose rate, fault,
//   registers help                            the command list
// The channel listens on loopback only and serves one client at a time.
#ifndef VD_CONTROL_CHANNEL_H
#define VD_CONTROL_CHANNEL_H

#include "detector_server.h"
#include "listen_socket.h"
#include "stop_signal.h"

#include <cstdint>
#include <string>
#include <thread>

namespace vd {

// Runs one command line against the detector and returns the answer line (no newline).
std::string executeControlCommand(VirtualDetector& detector, const std::string& line);

class ControlServer {
public:
    explicit ControlServer(VirtualDetector& detector) : m_detector(detector) { }
    ~ControlServer() { stop(); }
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // address must be a loopback IPv4 address; port 0 picks a free one.
    bool start(const std::string& address, std::uint16_t port, std::string* error = nullptr);
    void stop();
    std::uint16_t port() const { return m_listener.port(); }

private:
    void run();
    void serveClient(int fd);

    VirtualDetector& m_detector;
    ListenSocket m_listener;
    StopSignal m_stop;
    std::thread m_thread;
};

} // namespace vd

#endif
