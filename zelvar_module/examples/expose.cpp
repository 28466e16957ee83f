// expose.cpp - a console-independent client of the detector module.
//
//   zelvar_expose [--help] [ADDRESS [PORT [OUTPUT.raw]]]     (default 127.0.0.1 7000)
//
// Connects, programs the default registers, starts one exposure, receives the
// frame into its own buffer and writes it as a raw file (3072 x 3072 16-bit
// little-endian values) when an output name is given. Of the detector link it
// uses only zelvar_module.h and the library, so it shows the whole calling
// sequence the console follows, and the events that come back, on the
// handler's thread; the output goes through the project's durable write.
#include "zelvar_module.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/durable_file.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
int g_connectResult = 1; // 1: no answer yet
bool g_frameDone = false;
int g_frameStatus = 0;
bool g_disconnected = false;
std::vector<uint8_t> g_buffer(ZELVAR_IMAGE_BUFFER_BYTES);

int32_t onEvent(int32_t unit, uint32_t code, const void* payload, uint32_t, uint32_t, uint32_t)
{
    std::lock_guard lock(g_mutex);
    switch (code) {
    case EV_CONNECT:
        g_connectResult = static_cast<const ConnectReport*>(payload)->nResult;
        if (g_connectResult >= 0)
            ZELVAR_SetImageBuffer(unit, g_buffer.data()); // as the console does on EV_CONNECT
        break;
    case EV_IMAGE: {
        const auto* r = static_cast<const ImageReport*>(payload);
        if (r->nStatus == 2)
            std::printf("band received (%d of %d KiB)\n", r->nPartA + r->nPartB, r->nTotal);
        if (r->nStatus == 1 || r->nStatus < 0) {
            g_frameDone = true;
            g_frameStatus = r->nStatus;
        }
        break;
    }
    case EV_DISCONNECT:
        g_disconnected = true;
        break;
    default:
        break;
    }
    g_changed.notify_all();
    return 0;
}

void printUsage(std::FILE* to)
{
    std::fputs("usage: zelvar_expose [--help] [ADDRESS [PORT [OUTPUT.raw]]]\n"
               "Connects to the detector at ADDRESS:PORT (default 127.0.0.1 7000), programs\n"
               "the default registers with an exposure period of 1000 ms, starts one\n"
               "exposure and receives its frame. With OUTPUT.raw it writes the frame there\n"
               "(3072 x 3072 16-bit little-endian values, no header).\n"
               "Exit status: 0 when the frame arrived (and was written), 1 when it did not,\n"
               "2 for an unknown option.\n",
               to);
}

template <typename Pred>
bool waitFor(Pred pred)
{
    std::unique_lock lock(g_mutex);
    return g_changed.wait_for(lock, std::chrono::seconds(20), pred);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "zelvar_expose: unknown option %s\n", argv[i]);
            printUsage(stderr);
            return 2;
        }
        args.push_back(argv[i]);
    }
    const char* address = args.size() > 0 ? args[0] : "127.0.0.1";
    int port = args.size() > 1 ? std::atoi(args[1]) : 7000;
    const char* output = args.size() > 2 ? args[2] : nullptr;

    ZELVAR_Init_Network();
    ZELVAR_NetworkCallback(onEvent);
    int unit = ZELVAR_Connect(address, port, "zelvar", "8529", 0);
    if (unit < 0) {
        std::fprintf(stderr, "cannot reach a detector at %s:%d\n", address, port);
        return 1;
    }
    if (!waitFor([] { return g_connectResult != 1; }) || g_connectResult < 0) {
        std::fprintf(stderr, "the detector refused the connection (%d)\n", g_connectResult);
        ZELVAR_NetworkCallback(nullptr);
        return 1;
    }

    // Program the registers: encode each record (here the defaults, with an
    // exposure period of 1000 ms) and send the seven words with the options.
    GateTimingRecord timing;
    ZELVAR_ChangeToGateTiming(&timing, 0x09C40001);
    timing.exposePeriod = 1000;
    uint32_t gateTiming = ZELVAR_ChangeToGateTiming(&timing, 0xFFFFFFFF);
    ZELVAR_SetConfig(unit, 0x50000067, 0x00A0001E, gateTiming, 0x0FA000C8, 0x800A03E8, 0x0004073C,
                     0x03E80000, 0);
    // LED lower on, normal image mode, start.
    ZELVAR_SetReadyCommand(unit, 1, 0, 0, 0, 0, 1);

    bool done = waitFor([] { return g_frameDone || g_disconnected; });
    int status = g_frameStatus;
    std::printf("frame %s (status %d)\n", status == 1 ? "received" : "failed", status);
    ZELVAR_Disconnect(unit);
    waitFor([] { return g_disconnected; });
    ZELVAR_NetworkCallback(nullptr);

    if (done && status == 1 && output) {
        // Whole or not at all: a failed write leaves no half frame behind.
        const platform::Status written = files::writeFileDurably(
            output,
            std::string_view(reinterpret_cast<const char*>(g_buffer.data()), ZELVAR_FRAME_BYTES));
        if (!written.ok()) {
            std::fprintf(stderr, "%s\n", written.message().c_str());
            return 1;
        }
        std::printf("wrote %s\n", output);
    }
    return done && status == 1 ? 0 : 1;
}
