// Frame transfer throughput over loopback.
//
// BM_PlainSocket: one frame's 18,874,368 bytes sent in 1 MiB pieces through a
// loopback TCP connection and received into a frame buffer; the floor the
// module cannot beat. BM_ModuleFrame: the same bytes as a frame of the
// virtual detector, received by the real module into the console's buffer,
// timed from the first report of the frame to the complete report (so the
// detector's frame synthesis before the first byte is not counted). Both
// report bytes_per_second and, in the table, their time as a multiple of a
// frame copy and the module against the socket; the goal is the module at
// 80 % of the socket's speed or more (module / socket at most 1.25).
// "frame synthesis": the virtual detector's frame synthesis, for scale.
// BM_SimulatorBackToBack: the virtual detector alone as the module receives
// it, frame after frame, timed from the ready command to the complete report
// (so its synthesis counts, where it is not made ahead); frames_per_s is
// its rate, the goal at least 30.
#include "detector_server.h"
#include "zelvar_module.h"

#include "bench/support/frame_copy_ratio.h"
#include "bench/support/module_frames.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFrameBytes = ZELVAR_FRAME_BYTES;
constexpr std::size_t kPiece = 1u << 20;

void BM_PlainSocket(benchmark::State& state)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listener, 1);
    socklen_t length = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length);
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        state.SkipWithError("cannot connect over loopback");
        return;
    }
    int server = ::accept(listener, nullptr, nullptr);
    int one = 1;
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    std::vector<std::uint8_t> source(kFrameBytes, 0x3C);
    std::vector<std::uint8_t> frame(ZELVAR_IMAGE_BUFFER_BYTES);
    for (auto _ : state) {
        Clock::time_point start;
        std::thread sender([&] {
            for (std::size_t off = 0; off < kFrameBytes;) {
                ssize_t n = ::send(server, source.data() + off, std::min(kPiece, kFrameBytes - off),
                                   MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                off += std::size_t(n);
            }
        });
        for (std::size_t got = 0; got < kFrameBytes;) {
            ssize_t n = ::recv(client, frame.data() + got, kFrameBytes - got, 0);
            if (n <= 0)
                break;
            // Timed from the first bytes in, as the module's frames are
            // timed from their first report.
            if (got == 0)
                start = Clock::now();
            got += std::size_t(n);
        }
        sender.join();
        bench::recordIteration(state, "plain socket",
                               std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFrameBytes));
    ::close(client);
    ::close(server);
    ::close(listener);
}

// The detector on a port of its own, received by the module alone.
void receiveFrames(benchmark::State& state, const vd::ServerOptions& options,
                   const std::string& name, bool fromReady)
{
    vd::VirtualDetector detector(options);
    if (!detector.start()) {
        state.SkipWithError("cannot start the virtual detector");
        return;
    }
    detector.synthesizer(); // its panel made before the clock starts, as for the console
    bench::receiveModuleFrames(state, detector.port(), name, fromReady);
}

void BM_ModuleFrame(benchmark::State& state)
{
    receiveFrames(state, {}, "module frame", false);
}

// The simulator alone, as the module receives it back to back: every frame
// of its own noise (made ahead), or a cycle of two made once.
void BM_SimulatorBackToBack(benchmark::State& state)
{
    vd::ServerOptions options;
    options.noiseCycle = std::uint32_t(state.range(0));
    receiveFrames(state, options,
                  options.noiseCycle > 0 ? "simulator, noise cycle 2" : "simulator, frames ahead",
                  true);
}

} // namespace

BENCHMARK(BM_PlainSocket)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ModuleFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SimulatorBackToBack)
    ->Arg(0)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

int main(int argc, char** argv)
{
    // What the virtual detector spends on a frame before its first byte goes out.
    vd::FrameSynthesizer synth(1);
    std::vector<std::uint16_t> frame(vd::kFramePixels);
    vd::FrameRequest request;
    bench::addTimed("frame synthesis", [&] {
        synth.synthesize(request, frame.data());
        ++request.frameNumber;
        benchmark::DoNotOptimize(frame.data());
    });
    bench::addComparison("module frame", "plain socket");
    return bench::runMain(argc, argv);
}
