// detector_server.h - the virtual detector: the detector's side of the link over TCP.
//
// It speaks the protocol of PROTOCOL.md to one console at a time, keeps the
// registers in memory, answers every request, and sends a synthetic frame
// (frame_synthesis.h) for every ready command whose start bit is set. The
// scene, dose rate and injected faults are set by the methods below, which the
// control channel (control_channel.h) offers as text commands.
//
// Usable in-process: start() on port 0 picks a free port, and all work runs on
// the server's own threads until stop() (or the destructor) joins them.
// Every method is thread-safe.
#ifndef VD_DETECTOR_SERVER_H
#define VD_DETECTOR_SERVER_H

#include "frame_synthesis.h"
#include "register_store.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vd {

enum class Fault {
    None,
    DropMidFrame, // next frame: close the connection halfway through band 4
    FailTransfer, // next frame: end it with a failed status after bands 5 and 4
    Malformed,    // next frame: send a message with a bad magic after band 5
    Stall,        // next frame: fall silent after band 5 for stallMs (0: until the console leaves)
};

struct ServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0; // 0: any free port (see VirtualDetector::port())
    std::uint64_t seed = 1;
    bool paceGbit = false;    // send frames no faster than a 1 Gbit/s link
    bool allowRemote = false; // listen on a non-loopback address
    bool verbose = false;     // protocol diagnostics on stderr
};

class VirtualDetector {
public:
    explicit VirtualDetector(ServerOptions options = {});
    ~VirtualDetector();
    VirtualDetector(const VirtualDetector&) = delete;
    VirtualDetector& operator=(const VirtualDetector&) = delete;

    // Opens the listening socket and starts serving; false with a reason when
    // the address is not an IPv4 address, not loopback (without allowRemote)
    // or cannot be bound.
    bool start(std::string* error = nullptr);
    // Closes every connection and joins every thread. Idempotent.
    void stop();
    std::uint16_t port() const { return m_port; }

    void setScene(Scene scene);
    void setDoseRate(double aduPerMs);
    void armFault(Fault fault, int stallMs = 0);
    // Closes the console's connection at once (the detector "goes away").
    void dropConnection();
    std::string stateText() const;

    // For tests: the panel model, the registers, and what the last frame was made of.
    const FrameSynthesizer& synthesizer();
    RegisterStore registers() const;
    std::optional<FrameRequest> lastFrame() const;
    std::uint32_t framesSent() const { return m_framesSent.load(); }
    bool consoleConnected() const { return m_sessionActive.load(); }

private:
    void acceptLoop();
    void session(int fd);
    void refuseBusy(int fd);
    bool readExact(int fd, std::uint8_t* data, std::size_t length, int timeoutMs = -1);
    bool sendAll(int fd, const std::uint8_t* data, std::size_t length);
    bool sendMessage(int fd, const std::vector<std::uint8_t>& message)
    {
        return sendAll(fd, message.data(), message.size());
    }
    bool handleRequest(int fd, std::uint32_t type, const std::uint8_t* payload);
    bool sendFrame(int fd);
    bool waitStall(int fd, int stallMs);
    void log(const char* format, ...) const;

    ServerOptions m_options;
    std::uint16_t m_port = 0;
    int m_listenFd = -1;
    int m_wakeFd = -1; // eventfd: wakes every wait when stop() runs
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    std::thread m_sessionThread;
    std::atomic<bool> m_sessionActive{false};

    mutable std::mutex m_mutex; // guards everything below
    int m_sessionFd = -1;
    RegisterStore m_registers;
    Scene m_scene = Scene::Phantom;
    double m_doseRate = kDefaultDoseRate;
    Fault m_fault = Fault::None;
    int m_stallMs = 0;
    std::optional<FrameRequest> m_lastFrame;
    std::uint32_t m_frameCounter = 0;

    std::once_flag m_synthOnce;
    std::unique_ptr<FrameSynthesizer> m_synth;
    std::vector<std::uint16_t> m_frame; // session thread only
    std::atomic<std::uint32_t> m_framesSent{0};
};

const char* faultName(Fault fault);

} // namespace vd

#endif
