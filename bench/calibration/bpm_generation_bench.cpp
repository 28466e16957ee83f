// "BPM Generate" and "Save BMP" as the Calibration page runs them, from and to
// files, and the arithmetic of an averaging run, as multiples of one frame
// copy in the same run. The bright and dark
// frames are the virtual detector's (an empty beam, and a dark frame), written
// once and read before the first iteration, so they come from the page cache
// as they would right after a capture. Goal for the map: at most 25 frame
// copies (a plain nine-value insertion sort per pixel takes about 800).
//
// The files live in a fresh folder of bench::benchFolder ($VELA_BENCH_DIR,
// else the temporary folder).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/support/bench_folder.h"
#include "bench/support/frame_copy_ratio.h"
#include "calibration/averaging_capture.h"
#include "calibration/bad_pixel_map_generation.h"
#include "calibration/display_bmp.h"
#include "frame_synthesis.h"

namespace {

namespace fs = std::filesystem;

void writeFrame(const fs::path& path, const std::vector<uint16_t>& frame)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size() * 2));
}

// Reading a file once brings it into the page cache.
void readOnce(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(1 << 20);
    while (in.read(bytes.data(), std::streamsize(bytes.size())))
        ;
}

struct Files {
    fs::path folder = bench::benchFolder("calibration_bench");
    fs::path bright = folder / "BRIGHT_08000.raw";
    fs::path dark = folder / "DARK.raw";
    fs::path map = folder / "BPM.raw";
    fs::path bmp = folder / "display.bmp";
    std::vector<uint8_t> display = std::vector<uint8_t>(frame::kDisplayBytes, 0x80);

    Files()
    {
        const vd::FrameSynthesizer panel(1);
        vd::FrameRequest brightRequest;
        brightRequest.scene = vd::Scene::EmptyBeam;
        vd::FrameRequest darkRequest;
        darkRequest.dark = true;
        writeFrame(bright, panel.synthesize(brightRequest));
        writeFrame(dark, panel.synthesize(darkRequest));
        readOnce(bright);
        readOnce(dark);
    }
    ~Files()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Files& files()
{
    static Files f;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    files(); // the frames written and cached before anything is timed
    bench::addTimed("BPM generation from files", [] {
        const calibration::BpmGeneration result = calibration::generateBadPixelMapFile(
            files().bright.string(), files().dark.string(), files().map.string(), {});
        if (result.outcome != calibration::BpmOutcome::Generated)
            std::abort();
    });
    bench::addTimed("Save BMP (display image, 1.5 frames)", [] {
        if (!calibration::writeDisplayBmp(files().bmp.string(), files().display.data()).ok())
            std::abort();
    });
    // The page's own work in a run of 20 averaged frames: the sum of each
    // arriving frame and, after the last, the mean (goal: well under the
    // transfer of one frame per frame).
    bench::addTimed("averaging run of 20 frames", [] {
        // The mean of a flat frame is the frame itself, so it stays the input.
        static std::vector<uint16_t> frame(frame::kBytes / 2, 8000);
        AveragingCapture run;
        if (!run.Start(20))
            std::abort();
        while (run.Add(frame.data()) == AveragingCapture::Next::Wait) { }
    });
    return bench::runMain(argc, argv);
}
