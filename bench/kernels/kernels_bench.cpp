// Every pixel kernel on the full 3072 x 3072 frame, fast and reference, beside
// OpenCV where it has the same operation and the image library's correction
// chain of a normal acquisition, all as multiples of one frame copy in the same
// run. In-place kernels get a fresh copy of their input before each iteration,
// outside the timed part.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/frame_copy_ratio.h"
#include "correction/correct_frame.h"
#include "kernels/bad_pixel_detection.h"
#include "kernels/bad_pixels.h"
#include "kernels/display_conversion.h"
#include "kernels/doubling.h"
#include "kernels/frame.h"
#include "kernels/frame_averaging.h"
#include "kernels/frame_levels.h"
#include "kernels/gain_offset.h"
#include "kernels/histogram.h"
#include "kernels/median_filter.h"
#include "kernels/nearest_scale.h"
#include "kernels/region_statistics.h"
#include "kernels/rotation.h"
#include "kernels/row_noise.h"
#include "kernels/sigma_filter.h"
#include "kernels/windowed_view.h"
#include "zelvar_master.h"

namespace {

using kernels::kFramePixels;
using kernels::kFrameSide;
using Plane = std::vector<uint16_t>;

// A detector-like plane: a level with Gaussian noise, within 14 bits.
Plane detectorLike(uint32_t seed, double level, double sigma)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(level, sigma);
    Plane p(kFramePixels);
    for (auto& v : p)
        v = uint16_t(std::clamp(noise(rng), 0.0, 16383.0));
    return p;
}

struct Inputs {
    Plane raw = detectorLike(1, 5000, 60);
    Plane bright = detectorLike(2, 9000, 80);
    Plane dark = detectorLike(3, 800, 10);
    Plane map = Plane(kFramePixels, 0);
    Plane work = raw, spare = raw;
    std::vector<uint8_t> display = std::vector<uint8_t>(kFramePixels * 3, 0);
    std::vector<uint8_t> displayCopy = std::vector<uint8_t>(kFramePixels * 3, 1);
    std::vector<uint32_t> picture =
        std::vector<uint32_t>(std::size_t(kPictureWidth) * kPictureHeight);
    std::string mapPath;
    // The running sum of an averaged capture (the values never overflow in
    // the iterations a benchmark runs).
    std::vector<uint32_t> sum = std::vector<uint32_t>(kFramePixels, 0);

    // The image area of the main window is about this many screen pixels.
    static constexpr int kPictureWidth = 569, kPictureHeight = 489;

    Inputs()
    {
        // About 0.1 percent dead and hot pixels, the five seam rows and a column.
        std::mt19937 rng(4);
        for (int k = 0; k < 10000; ++k)
            map[rng() % kFramePixels] = 1;
        for (int row : {512, 1024, 1536, 2048, 2560})
            std::fill_n(map.begin() + std::ptrdiff_t(row) * kFrameSide, kFrameSide, 1);
        for (int y = 0; y < kFrameSide; ++y)
            map[std::size_t(y) * kFrameSide + 1777] = 1;
        char path[] = "/tmp/kernels_bench_map.XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0
            || ::write(fd, map.data(), kernels::kFrameBytes) != ssize_t(kernels::kFrameBytes))
            std::abort();
        ::close(fd);
        mapPath = path;
    }
    ~Inputs() { std::remove(mapPath.c_str()); }
};

Inputs& in()
{
    static Inputs inputs;
    return inputs;
}

uint16_t* work()
{
    return in().work.data();
}

uint8_t* workBytes()
{
    return reinterpret_cast<uint8_t*>(in().work.data());
}

void freshRaw()
{
    std::memcpy(in().work.data(), in().raw.data(), kernels::kFrameBytes);
}

// A kernel and its reference twin on a fresh copy of the raw frame; the
// reference is slow, so it runs a few iterations only.
void addPair(const std::string& name, std::function<void()> fast, std::function<void()> reference)
{
    bench::addTimed(name, std::move(fast), freshRaw);
    bench::addTimed(name + " (reference)", std::move(reference), freshRaw)->Iterations(3);
}

void addCorrections()
{
    for (int kind : {1, 2, 3})
        addPair(
            "gain/offset kind " + std::to_string(kind),
            [kind] {
                kernels::gainOffsetCorrection(work(), in().bright.data(), in().dark.data(),
                                              kFrameSide, kFrameSide, kind);
            },
            [kind] {
                kernels::gainOffsetCorrectionReference(work(), in().bright.data(), in().dark.data(),
                                                       kFrameSide, kFrameSide, kind);
            });
    bench::addTimed("bad pixel map read",
                    [] { kernels::readBadPixelMap(in().mapPath.c_str(), in().spare.data()); });
    addPair(
        "bad pixels",
        [] { kernels::badPixelCorrection(work(), in().map.data(), kFrameSide, kFrameSide); },
        [] {
            kernels::badPixelCorrectionReference(work(), in().map.data(), kFrameSide, kFrameSide);
        });
    // The bad pixel map of "BPM Generate", into the spare plane.
    addPair(
        "bad pixel detection",
        [] {
            kernels::detectBadPixels(in().bright.data(), in().dark.data(), in().spare.data(), {},
                                     {});
        },
        [] {
            kernels::detectBadPixelsReference(in().bright.data(), in().dark.data(),
                                              in().spare.data(), {}, {});
        });
    addPair(
        "row noise n 2", [] { kernels::rowNoiseSuppression(work(), kFrameSide, kFrameSide, 2); },
        [] { kernels::rowNoiseSuppressionReference(work(), kFrameSide, kFrameSide, 2); });
    // One frame of an averaged capture onto its running sum.
    addPair(
        "frame accumulation",
        [] { kernels::accumulateFrame(in().sum.data(), in().raw.data(), kFramePixels); },
        [] { kernels::accumulateFrameReference(in().sum.data(), in().raw.data(), kFramePixels); });
    addPair(
        "doubling", [] { kernels::doubleValues(work(), kFramePixels); },
        [] { kernels::doubleValuesReference(work(), kFramePixels); });
    addPair(
        "sigma filter", [] { kernels::sigmaFilter(work(), kFrameSide, kFrameSide); },
        [] { kernels::sigmaFilterReference(work(), kFrameSide, kFrameSide); });
    // The corrections of a normal acquisition as the console runs them (the
    // correction chain over libzelvar_master.so), without G-Filter and rotation.
    bench::addTimed(
        "correction chain (library)",
        [] {
            correction::correctFrame({.medianFilter = false, .rotation = 0}, workBytes(),
                                     {.bright = reinterpret_cast<uint8_t*>(in().bright.data()),
                                      .dark = reinterpret_cast<uint8_t*>(in().dark.data()),
                                      .badPixelMap = in().mapPath});
        },
        freshRaw);
}

void addGeometry()
{
    for (int code : {1, 2, 3})
        addPair(
            "rotation " + std::to_string(code),
            [code] { kernels::rotate(work(), kFrameSide, code); },
            [code] { kernels::rotateReference(work(), kFrameSide, code); });
    bench::addTimed("OpenCV rotate 90", [] {
        const cv::Mat source(kFrameSide, kFrameSide, CV_16UC1, in().raw.data());
        cv::Mat target(kFrameSide, kFrameSide, CV_16UC1, in().spare.data());
        cv::rotate(source, target, cv::ROTATE_90_CLOCKWISE);
    });
    bench::addComparison("rotation 1", "OpenCV rotate 90");

    addPair(
        "median 3x3", [] { kernels::medianFilter3x3(work(), kFrameSide, kFrameSide); },
        [] { kernels::medianFilterReference(work(), kFrameSide, kFrameSide, 1); });
    bench::addTimed("OpenCV medianBlur 3", [] {
        const cv::Mat source(kFrameSide, kFrameSide, CV_16UC1, in().raw.data());
        cv::Mat target(kFrameSide, kFrameSide, CV_16UC1, in().spare.data());
        cv::medianBlur(source, target, 3);
    });
    bench::addComparison("median 3x3", "OpenCV medianBlur 3");
}

void addDisplay()
{
    const struct {
        const char* name;
        int shift, brightness, contrast;
    } settings[] = {{"display s 7", 7, 0, 0}, {"display s 5 B -1200 C 35", 5, -1200, 35}};
    for (const auto& s : settings)
        addPair(
            s.name,
            [s] {
                kernels::convertForDisplay(in().raw.data(), in().display.data(), kFramePixels,
                                           s.shift, s.brightness, s.contrast);
            },
            [s] {
                kernels::convertForDisplayReference(in().raw.data(), in().display.data(),
                                                    kFramePixels, s.shift, s.brightness,
                                                    s.contrast);
            });
    // The display image is 1.5 frames: its own copy is the floor of the conversion.
    bench::addTimed("memcpy display", [] {
        std::memcpy(in().displayCopy.data(), in().display.data(), in().display.size());
    });
    bench::addComparison("display s 7", "memcpy display");
    // The 3036 x 3036 crop the image area shows, sampled onto the screen.
    bench::addTimed("nearest scale to the image area", [] {
        kernels::scaleNearestBgr24ToXrgb32(in().display.data(), std::size_t(kFrameSide) * 3, 18, 18,
                                           3036, 3036, in().picture.data(), Inputs::kPictureWidth,
                                           Inputs::kPictureWidth, Inputs::kPictureHeight);
    });
    addPair(
        "normal level", [] { benchmark::DoNotOptimize(kernels::normalLevel(work())); },
        [] { benchmark::DoNotOptimize(kernels::normalLevelReference(work())); });
    addPair(
        "bright level", [] { benchmark::DoNotOptimize(kernels::brightLevel(work())); },
        [] { benchmark::DoNotOptimize(kernels::brightLevelReference(work())); });
}

// The viewer's kernels on the whole frame: the windowed picture at 1:1 (every
// frame pixel drawn once), fitted into a full-HD screen and zoomed in 4
// times there; the histogram and the region statistics of the whole frame.
void addViewer()
{
    static std::vector<uint32_t> picture(kFramePixels);
    static std::vector<uint32_t> counts(kernels::kHistogramBins);
    constexpr int64_t kOne = kernels::ViewSampling::kOne;
    const struct {
        const char* name;
        int width, height;
        kernels::ViewSampling sampling;
    } views[] = {
        {"view: window, whole frame 1:1", kFrameSide, kFrameSide, {}},
        // 3072 rows into 1080: the step rounded up so that the last row fits.
        {"view: window, fitted to 1920 x 1080",
         1920,
         1080,
         {-(1920 - 1080) * kOne * 3072 / 1080 / 2, 0, kOne * 3072 / 1080 + 1,
          kOne * 3072 / 1080 + 1}},
        {"view: window, 4x zoom on 1920 x 1080",
         1920,
         1080,
         {1000 * kOne, 1000 * kOne, kOne / 4, kOne / 4}},
    };
    const kernels::GreyWindow window{4200, 1900, false};
    for (const auto& v : views) {
        const kernels::Picture target{picture.data(), std::size_t(v.width), v.width, v.height};
        addPair(
            v.name,
            [v, target, window] {
                kernels::renderWindowed(in().raw.data(), kFrameSide, kFrameSide, v.sampling, window,
                                        0xff202020u, target);
            },
            [v, target, window] {
                kernels::renderWindowedReference(in().raw.data(), kFrameSide, kFrameSide,
                                                 v.sampling, window, 0xff202020u, target);
            });
    }
    const kernels::PlaneRegion all{0, 0, kFrameSide, kFrameSide};
    addPair(
        "histogram, whole frame",
        [all] { kernels::histogram(in().raw.data(), kFrameSide, kFrameSide, all, counts.data()); },
        [all] {
            kernels::histogramReference(in().raw.data(), kFrameSide, kFrameSide, all,
                                        counts.data());
        });
    static const Plane flat(kFramePixels, 8000);
    bench::addTimed("histogram, whole flat frame", [all] {
        kernels::histogram(flat.data(), kFrameSide, kFrameSide, all, counts.data());
    });
    addPair(
        "region statistics, whole frame",
        [all] {
            benchmark::DoNotOptimize(
                kernels::regionSums(in().raw.data(), kFrameSide, kFrameSide, all));
        },
        [all] {
            benchmark::DoNotOptimize(
                kernels::regionSumsReference(in().raw.data(), kFrameSide, kFrameSide, all));
        });
}

} // namespace

int main(int argc, char** argv)
{
    addCorrections();
    addGeometry();
    addDisplay();
    addViewer();
    return bench::runMain(argc, argv);
}
