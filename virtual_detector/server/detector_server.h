// detector_server.h - the virtual detector: the detector's side of the link over TCP.
//
// It speaks the protocol of PROTOCOL.md to one console at a time, keeps the
// registers in memory, answers every request, and sends a synthetic frame
// (frame_synthesis.h) for every ready command whose start bit is set. The
// scene, dose rate and injected faults are set by the methods below, which the
// control channel (control_channel.h) offers as text commands.
//
// The next frame is made ahead while the current one is sent (frame_ahead.h);
// a frame made ahead under settings since changed is not sent.
//
// Every connection is served on a thread of its own, up to kMaxConnections at
// once: it must greet within the greeting time-out, and the first to greet
// while no console is connected becomes the console; the others are refused
// as busy at once, each on its own, so neither a connection that never greets
// nor a slow refusal keeps a console out. When all are taken, a newcomer
// takes the place of the oldest connection that has sent nothing yet, so
// idle connections that come back as fast as they are closed cannot keep a
// console out either; only when every place holds one that has begun to
// greet (or the console) is the newcomer closed.
//
// Usable in-process: start() on port 0 picks a free port, and all work runs on
// the server's own threads until stop() (or the destructor) joins them.
// Every method is thread-safe.
#ifndef VD_DETECTOR_SERVER_H
#define VD_DETECTOR_SERVER_H

#include "control_protocol.h"
#include "fault_plan.h"
#include "frame_ahead.h"
#include "frame_synthesis.h"
#include "listen_socket.h"
#include "register_store.h"
#include "stop_signal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vd {

struct ServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0; // 0: any free port (see VirtualDetector::port())
    std::uint64_t seed = 1;
    bool paceGbit = false; // send frames no faster than a 1 Gbit/s link
    // Send a frame no sooner than its exposure period (EXPPER) after the
    // ready command that asked for it, as a panel still integrating would.
    bool paceExposure = false;
    bool allowRemote = false; // listen on a non-loopback address
    bool verbose = false;     // protocol diagnostics on stderr
    // A connection must greet (its whole Hello) within this time, or it is
    // closed: an idle connection may not hold the detector.
    int greetingTimeoutMs = 5000;
    // Above 0, frame n is made with the noise of frame n mod noiseCycle, so
    // that a long run can check every frame against a few references made
    // once; 0 gives every frame noise of its own.
    std::uint32_t noiseCycle = 0;
};

class VirtualDetector {
public:
    // Connections served at once: the console, greetings under way and
    // refusals. A connection beyond them is closed at once.
    static constexpr std::size_t kMaxConnections = 16;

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
    std::uint16_t port() const { return m_listener.port(); }

    void setScene(Scene scene);
    // Kept as roundDoseRate() gives it.
    void setDoseRate(double aduPerMs);
    // How frames are made (physical_panel.h), and the physical model's lag,
    // kept within 0 to kMaxLagFraction.
    void setModel(PanelModel model);
    void setLagFraction(double fraction);
    // Arms a fault for the next frame (fault_plan.h); stallMs, for a stall,
    // is kept within 0 to kMaxStallMs.
    void armFault(Fault fault, int stallMs = 0);
    // Closes the console's connection at once (the detector "goes away").
    void dropConnection();
    DetectorState state() const;

    // For tests: the panel model, the registers, and what the last frame was made of.
    const FrameSynthesizer& synthesizer();
    std::size_t framesSynthesized() { return frameAhead().framesMade(); }
    RegisterStore registers() const;
    std::optional<FrameRequest> lastFrame() const;
    std::uint32_t framesSent() const { return m_framesSent.load(); }
    bool consoleConnected() const { return m_sessionActive.load(); }

private:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    // What the accept thread shares with a connection's thread.
    struct ConnectionState {
        explicit ConnectionState(int socket) : fd(socket) { }
        std::mutex mutex;     // guards quiet and evicted
        const int fd;         // closed by the accept thread once the thread is joined
        bool quiet = true;    // nothing received yet: may give way to a newcomer
        bool evicted = false; // shut down to make room
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void reapConnections();
    bool makeRoom();
    void serveConnection(ConnectionState& connection);
    std::optional<std::int32_t> awaitGreeting(ConnectionState& connection);
    bool claimConsole(int fd);
    void releaseConsole();
    void session(int fd);
    bool readExact(int fd, std::uint8_t* data, std::size_t length, Deadline deadline = {});
    bool sendAll(int fd, const std::uint8_t* data, std::size_t length);
    bool sendMessage(int fd, const std::vector<std::uint8_t>& message)
    {
        return sendAll(fd, message.data(), message.size());
    }
    bool handleRequest(int fd, std::uint32_t type, const std::uint8_t* payload);
    bool sendFrame(int fd);
    FrameRequest requestLocked(std::uint32_t sequence) const;
    FrameAhead& frameAhead();
    enum class AfterFault { ContinueFrame, FrameGivenUp, SessionOver };
    AfterFault injectFault(int fd, FaultStep step, const FaultPlan& plan,
                           std::uint32_t frameNumber);
    bool waitStall(int fd, int stallMs);
    void log(const char* format, ...) const;

    ServerOptions m_options;
    ListenSocket m_listener;
    StopSignal m_stop; // wakes every wait when stop() runs
    std::thread m_acceptThread;
    struct Connection {
        std::thread thread;
        std::shared_ptr<ConnectionState> state;
    };
    std::vector<Connection> m_connections; // the accept thread's, and stop()'s once it is joined
    std::atomic<bool> m_sessionActive{false};

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_consoleLeft;
    int m_sessionFd = -1; // the console's connection
    RegisterStore m_registers;
    Scene m_scene = Scene::Phantom;
    double m_doseRate = kDefaultDoseRate;
    PanelModel m_model = PanelModel::Panel;
    double m_lagFraction = 0;
    double m_previousKerma = 0; // of the last frame sent, for the lag
    Scene m_previousScene = Scene::EmptyBeam;
    FaultPlan m_armedFault;
    std::optional<FrameRequest> m_lastFrame;
    std::uint32_t m_frameCounter = 0;

    std::once_flag m_synthOnce;
    std::unique_ptr<FrameSynthesizer> m_synth;
    std::unique_ptr<FrameAhead> m_ahead; // after m_synth: its thread uses it
    std::atomic<std::uint32_t> m_framesSent{0};
};

} // namespace vd

#endif
