// Every fast kernel against its reference twin, bit for bit, from one table:
// random planes of small and odd sizes with plenty of 0 and 65535 in them,
// worked in place (or into a separate output where the kernel has one), with
// one, two and three threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "kernels/bad_pixel_detection.h"
#include "kernels/bad_pixel_list.h"
#include "kernels/bad_pixels.h"
#include "kernels/display_conversion.h"
#include "kernels/doubling.h"
#include "kernels/frame_averaging.h"
#include "kernels/gain_offset.h"
#include "kernels/histogram.h"
#include "kernels/median_filter.h"
#include "kernels/region_statistics.h"
#include "kernels/rotation.h"
#include "kernels/row_noise.h"
#include "kernels/sigma_filter.h"
#include "kernels/small_divisor.h"
#include "kernels/windowed_view.h"
#include "tests/support/test_frames.h"

using namespace testframes;

namespace {

using Bytes = std::vector<uint8_t>;

// What a kernel is given: the plane it works on and, where it needs them, the
// bright and dark reference planes and the bad pixel map, all of one size.
struct Inputs {
    Size size;
    Plane plane, bright, dark, map;
    int width() const { return size.width; }
    int height() const { return size.height; }
    std::size_t pixels() const { return plane.size(); }
};

// Runs a kernel on a copy of the inputs and returns what it wrote.
using Run = std::function<Bytes(const Inputs&, int threads)>;

struct KernelCase {
    std::string name;
    Run reference, fast;
    // Fills bright, dark and map for the size (planes of the same seed each time).
    std::function<void(Inputs&, uint32_t seed)> references = {};
    bool squareOnly = false;
};

Bytes bytesOf(const Plane& p)
{
    Bytes b(p.size() * 2);
    if (!p.empty())
        std::memcpy(b.data(), p.data(), b.size());
    return b;
}

// An in-place kernel, threads ignored: the reference versions.
Run inPlace(std::function<void(Plane&, const Inputs&)> kernel)
{
    return [kernel](const Inputs& in, int) {
        Plane p = in.plane;
        kernel(p, in);
        return bytesOf(p);
    };
}

Run inPlaceThreaded(std::function<void(Plane&, const Inputs&, int)> kernel)
{
    return [kernel](const Inputs& in, int threads) {
        Plane p = in.plane;
        kernel(p, in, threads);
        return bytesOf(p);
    };
}

// A realistic pair (bright above dark nearly everywhere) or a random one (half
// the flat-field denominators not positive).
void realisticReferences(Inputs& in, uint32_t seed)
{
    in.bright = noisy(in.pixels(), seed + 1, 9000, 300);
    in.dark = noisy(in.pixels(), seed + 2, 800, 30);
}

void randomReferences(Inputs& in, uint32_t seed)
{
    in.bright = fullRange(in.pixels(), seed + 3);
    in.dark = fullRange(in.pixels(), seed + 4);
}

// Bad pixel maps: sparse defects marked with values other than 1; whole marked
// rows and a column; a marked block wider than the search reach; all marked.
enum class MapKind { Sparse, RowsAndColumn, Cluster, All };

std::function<void(Inputs&, uint32_t)> badPixelMap(MapKind kind)
{
    return [kind](Inputs& in, uint32_t seed) {
        std::mt19937 rng(seed);
        in.map.assign(in.pixels(), 0);
        for (int y = 0; y < in.height(); ++y)
            for (int x = 0; x < in.width(); ++x) {
                uint16_t& m = in.map[std::size_t(y) * in.width() + x];
                switch (kind) {
                case MapKind::Sparse:
                    m = rng() % 10 == 0 ? uint16_t(1 + rng() % 3 * 32767) : 0;
                    break;
                case MapKind::RowsAndColumn:
                    m = y % 5 == 2 || x == in.width() / 2 || rng() % 20 == 0;
                    break;
                case MapKind::Cluster:
                    m = (x < 20 && y < 20) || rng() % 7 == 0;
                    break;
                case MapKind::All:
                    m = 1;
                    break;
                }
            }
    };
}

template <class T>
Bytes bytesOfValues(const std::vector<T>& values)
{
    Bytes b(values.size() * sizeof(T));
    if (!values.empty())
        std::memcpy(b.data(), values.data(), b.size());
    return b;
}

Bytes bytesOfSums(const kernels::RegionSums& s)
{
    return bytesOfValues(std::vector<uint64_t>{s.count, s.sum, s.sumOfSquares, s.min, s.max});
}

// The viewer's kernels: the windowed picture for samplings that pan, zoom in
// and out and leave the plane, through windows at the ends of the range;
// histograms and region sums of regions inside, across and outside the plane.
void addViewerCases(std::vector<KernelCase>& cases)
{
    constexpr int kPictureWidth = 41, kPictureHeight = 29;
    constexpr int64_t kOne = kernels::ViewSampling::kOne;
    struct Sampling {
        const char* name;
        // Origin in whole pixels, given as a fraction of the plane's size plus
        // an offset in fixed point; the step in fixed point.
        double originX, originY;
        int64_t offsetX, offsetY, stepX, stepY;
    } const samplings[] = {
        {"1:1 at the corner", 0, 0, 0, 0, kOne, kOne},
        {"1:1 panned over the top left edge", 0, 0, -5 * kOne - kOne / 2, -3 * kOne, kOne, kOne},
        {"zoomed in 3.7 times", 0.33, 0.25, 12345, -777, int64_t(kOne / 3.7), int64_t(kOne / 3.7)},
        {"zoomed out, fractional step", -0.2, 0.1, 0, 0, kOne * 5 / 2 + 7, kOne * 5 / 2 + 7},
        {"stretched rows", 0.5, -0.1, 0, 0, kOne * 3, kOne / 5},
        {"wholly outside", 1.5, 0, 0, 0, kOne, kOne},
    };
    const kernels::GreyWindow windows[] = {
        {0, 65536, false}, {1000, 1, false},    {-300, 1000, true},
        {65535, 1, false}, {32768, 256, false}, {3000, 200, true},
    };
    int w = 0;
    for (const Sampling& s : samplings)
        for (int pick = 0; pick < 2; ++pick) {
            const kernels::GreyWindow window = windows[std::size_t(w++) % std::size(windows)];
            const auto sampling = [s](const Inputs& in) {
                kernels::ViewSampling v;
                v.originX = int64_t(s.originX * in.width()) * kOne + s.offsetX;
                v.originY = int64_t(s.originY * in.height()) * kOne + s.offsetY;
                v.stepX = s.stepX;
                v.stepY = s.stepY;
                return v;
            };
            const auto render = [=](bool fast) {
                return [=](const Inputs& in, int threads) {
                    std::vector<uint32_t> pixels(std::size_t(kPictureWidth + 3) * kPictureHeight,
                                                 0x12345678u);
                    const kernels::Picture picture{pixels.data(), kPictureWidth + 3, kPictureWidth,
                                                   kPictureHeight};
                    if (fast)
                        kernels::renderWindowed(in.plane.data(), in.width(), in.height(),
                                                sampling(in), window, 0xff203040u, picture,
                                                threads);
                    else
                        kernels::renderWindowedReference(in.plane.data(), in.width(), in.height(),
                                                         sampling(in), window, 0xff203040u,
                                                         picture);
                    return bytesOfValues(pixels);
                };
            };
            cases.push_back({std::string("windowed view, ") + s.name + ", low "
                                 + std::to_string(window.low) + " width "
                                 + std::to_string(window.width)
                                 + (window.invert ? " inverted" : ""),
                             render(false), render(true)});
        }

    struct Region {
        const char* name;
        // As fractions of the plane's size, plus whole pixels.
        double x, y, width, height;
        int dx, dy, dw, dh;
    } const regions[] = {
        {"whole plane", 0, 0, 1, 1, 0, 0, 0, 0},
        {"inner region", 0.25, 0.3, 0.5, 0.4, 0, 0, 1, 1},
        {"one pixel", 0.5, 0.5, 0, 0, 0, 0, 1, 1},
        {"across the bottom right edge", 0.6, 0.7, 1, 1, 0, 0, 0, 0},
        {"outside", 1, 0, 0.5, 0.5, 2, 0, 1, 1},
    };
    for (const Region& r : regions) {
        const auto region = [r](const Inputs& in) {
            return kernels::PlaneRegion{int(r.x * in.width()) + r.dx, int(r.y * in.height()) + r.dy,
                                        int(r.width * in.width()) + r.dw,
                                        int(r.height * in.height()) + r.dh};
        };
        cases.push_back({std::string("histogram, ") + r.name,
                         [=](const Inputs& in, int) {
                             std::vector<uint32_t> counts(kernels::kHistogramBins, 7);
                             kernels::histogramReference(in.plane.data(), in.width(), in.height(),
                                                         region(in), counts.data());
                             return bytesOfValues(counts);
                         },
                         [=](const Inputs& in, int threads) {
                             std::vector<uint32_t> counts(kernels::kHistogramBins, 7);
                             kernels::histogram(in.plane.data(), in.width(), in.height(),
                                                region(in), counts.data(), threads);
                             return bytesOfValues(counts);
                         }});
        cases.push_back({std::string("region sums, ") + r.name,
                         [=](const Inputs& in, int) {
                             return bytesOfSums(kernels::regionSumsReference(
                                 in.plane.data(), in.width(), in.height(), region(in)));
                         },
                         [=](const Inputs& in, int threads) {
                             return bytesOfSums(kernels::regionSums(
                                 in.plane.data(), in.width(), in.height(), region(in), threads));
                         }});
    }
}

// Bad pixel detection on a small plane laid out like the panel: the plane is
// the bright frame, a seam row every fourth row, the window median from row
// and column 3 on, the frame median in the margin around them.
kernels::BadPixelLayout smallPanel(const Inputs& in)
{
    return {in.width(), in.height(), 4, 3, std::min(in.width(), in.height()) - 3};
}

Run detection(bool fast, const kernels::BadPixelThresholds& t)
{
    return [fast, t](const Inputs& in, int threads) {
        Plane map(in.pixels(), fast ? 7 : 9); // every pixel must be written
        if (fast)
            EXPECT_TRUE(kernels::detectBadPixels(in.plane.data(), in.dark.data(), map.data(),
                                                 smallPanel(in), t, threads));
        else
            kernels::detectBadPixelsReference(in.plane.data(), in.dark.data(), map.data(),
                                              smallPanel(in), t);
        return bytesOf(map);
    };
}

std::vector<KernelCase> kernelCases()
{
    std::vector<KernelCase> cases;
    for (int kind : {-1, 0, 1, 2, 3, 4})
        for (bool realistic : {true, false})
            cases.push_back({"gain/offset kind " + std::to_string(kind)
                                 + (realistic ? " realistic" : " random") + " references",
                             inPlace([kind](Plane& p, const Inputs& in) {
                                 kernels::gainOffsetCorrectionReference(p.data(), in.bright.data(),
                                                                        in.dark.data(), in.width(),
                                                                        in.height(), kind);
                             }),
                             inPlaceThreaded([kind](Plane& p, const Inputs& in, int threads) {
                                 kernels::gainOffsetCorrection(p.data(), in.bright.data(),
                                                               in.dark.data(), in.width(),
                                                               in.height(), kind, threads);
                             }),
                             realistic ? realisticReferences : randomReferences});
    const std::pair<MapKind, const char*> maps[] = {{MapKind::Sparse, "sparse"},
                                                    {MapKind::RowsAndColumn, "rows and column"},
                                                    {MapKind::Cluster, "cluster"},
                                                    {MapKind::All, "all marked"}};
    for (const auto& [kind, name] : maps)
        cases.push_back({std::string("bad pixels, ") + name + " map",
                         inPlace([](Plane& p, const Inputs& in) {
                             kernels::badPixelCorrectionReference(p.data(), in.map.data(),
                                                                  in.width(), in.height());
                         }),
                         inPlaceThreaded([](Plane& p, const Inputs& in, int threads) {
                             kernels::badPixelCorrection(p.data(), in.map.data(), in.width(),
                                                         in.height(), threads);
                         }),
                         badPixelMap(kind)});
    // The map held as its list, both twins, against what the map itself gives.
    const auto fromList = [](Plane& p, const Inputs& in, int threads) {
        kernels::BadPixelList list;
        ASSERT_TRUE(kernels::makeBadPixelList(in.map.data(), in.width(), in.height(), list));
        if (threads == 0)
            kernels::badPixelListCorrectionReference(p.data(), list);
        else
            kernels::badPixelListCorrection(p.data(), list, threads);
    };
    for (const auto& [kind, name] : maps)
        for (const bool fast : {false, true})
            cases.push_back(
                {std::string("bad pixel list") + (fast ? "" : " reference") + ", " + name + " map",
                 inPlace([](Plane& p, const Inputs& in) {
                     kernels::badPixelCorrectionReference(p.data(), in.map.data(), in.width(),
                                                          in.height());
                 }),
                 inPlaceThreaded([=](Plane& p, const Inputs& in, int threads) {
                     fromList(p, in, fast ? threads : 0);
                 }),
                 badPixelMap(kind)});
    for (int n : {-1, 0, 1, 2, 3, 7, 40})
        cases.push_back(
            {"row noise, reach " + std::to_string(n), inPlace([n](Plane& p, const Inputs& in) {
                 kernels::rowNoiseSuppressionReference(p.data(), in.width(), in.height(), n);
             }),
             inPlaceThreaded([n](Plane& p, const Inputs& in, int threads) {
                 EXPECT_TRUE(
                     kernels::rowNoiseSuppression(p.data(), in.width(), in.height(), n, threads));
             })});
    // The correction chain's row noise and doubling in one pass, against the two references.
    for (int n : {0, 1, 2, 5})
        cases.push_back({"row noise then doubling, reach " + std::to_string(n),
                         inPlace([n](Plane& p, const Inputs& in) {
                             kernels::rowNoiseSuppressionReference(p.data(), in.width(),
                                                                   in.height(), n);
                             kernels::doubleValuesReference(p.data(), p.size());
                         }),
                         inPlaceThreaded([n](Plane& p, const Inputs& in, int threads) {
                             EXPECT_TRUE(kernels::rowNoiseSuppressionThenDoubling(
                                 p.data(), in.width(), in.height(), n, threads));
                         })});
    // One more frame onto the running sum of an averaged capture that holds
    // up to 99 frames already.
    const auto accumulation = [](bool fast) -> Run {
        return [fast](const Inputs& in, int threads) {
            std::vector<uint32_t> sum(in.pixels());
            for (std::size_t i = 0; i < sum.size(); ++i)
                sum[i] = uint32_t(in.bright[i]) * 99u + in.dark[i];
            if (fast)
                kernels::accumulateFrame(sum.data(), in.plane.data(), in.pixels(), threads);
            else
                kernels::accumulateFrameReference(sum.data(), in.plane.data(), in.pixels());
            Bytes b(sum.size() * 4);
            if (!sum.empty())
                std::memcpy(b.data(), sum.data(), b.size());
            return b;
        };
    };
    cases.push_back(
        {"frame accumulation", accumulation(false), accumulation(true), randomReferences});
    cases.push_back({"doubling", inPlace([](Plane& p, const Inputs&) {
                         kernels::doubleValuesReference(p.data(), p.size());
                     }),
                     inPlaceThreaded([](Plane& p, const Inputs&, int threads) {
                         kernels::doubleValues(p.data(), p.size(), threads);
                     })});
    cases.push_back({"sigma filter", inPlace([](Plane& p, const Inputs& in) {
                         kernels::sigmaFilterReference(p.data(), in.width(), in.height());
                     }),
                     inPlaceThreaded([](Plane& p, const Inputs& in, int threads) {
                         EXPECT_TRUE(
                             kernels::sigmaFilter(p.data(), in.width(), in.height(), threads));
                     })});
    cases.push_back(
        {"median 3 x 3", inPlace([](Plane& p, const Inputs& in) {
             EXPECT_TRUE(kernels::medianFilterReference(p.data(), in.width(), in.height(), 1));
         }),
         inPlaceThreaded([](Plane& p, const Inputs& in, int threads) {
             EXPECT_TRUE(kernels::medianFilter3x3(p.data(), in.width(), in.height(), threads));
         })});
    for (int code : {-1, 0, 1, 2, 3, 4})
        cases.push_back({"rotation code " + std::to_string(code),
                         inPlace([code](Plane& p, const Inputs& in) {
                             kernels::rotateReference(p.data(), in.width(), code);
                         }),
                         inPlaceThreaded([code](Plane& p, const Inputs& in, int threads) {
                             kernels::rotate(p.data(), in.width(), code, threads);
                         }),
                         {},
                         true});
    // Display shift, brightness, contrast: each of the four vector loops, and
    // the clamps at both ends.
    const int displaySettings[][3] = {{7, 0, 0},      {0, 0, 0},        {3, 900, 0},
                                      {8, -16383, 0}, {0, 0, 100},      {5, 0, -63},
                                      {7, -200, 50},  {0, 16383, -100}, {2, -77, 1}};
    for (const auto& s : displaySettings) {
        const int shift = s[0], brightness = s[1], contrast = s[2];
        cases.push_back(
            {"display s " + std::to_string(shift) + " B " + std::to_string(brightness) + " C "
                 + std::to_string(contrast),
             [=](const Inputs& in, int) {
                 Bytes display(3 * in.pixels());
                 kernels::convertForDisplayReference(in.plane.data(), display.data(), in.pixels(),
                                                     shift, brightness, contrast);
                 return display;
             },
             [=](const Inputs& in, int threads) {
                 Bytes display(3 * in.pixels());
                 kernels::convertForDisplay(in.plane.data(), display.data(), in.pixels(), shift,
                                            brightness, contrast, threads);
                 return display;
             }});
    }
    addViewerCases(cases);
    // Percent high and low, dark counts high and low: the page's defaults,
    // tight ones that put many values on their bounds, the widest the page
    // accepts, none at all, and ones the page refuses.
    const std::pair<const char*, kernels::BadPixelThresholds> detectionThresholds[] = {
        {"defaults", {25, 25, 900, 900}},
        {"tight", {1.5f, 0.75f, 20, 3}},
        {"widest", {100, 100, 65535, 65535}},
        {"none", {0, 0, 0, 0}},
        {"beyond the page's range", {150, -20, 5, 70000}},
        {"NaN", {std::numeric_limits<float>::quiet_NaN(), 12.5f, 7, 7}},
    };
    for (const auto& [name, thresholds] : detectionThresholds)
        for (bool realistic : {true, false})
            cases.push_back({std::string("bad pixel detection, ") + name + " thresholds, "
                                 + (realistic ? "realistic" : "random") + " dark",
                             detection(false, thresholds), detection(true, thresholds),
                             realistic ? realisticReferences : randomReferences});
    return cases;
}

// A plane that puts the sigma filter at the edge of its 16-bit sums: the
// sampled rows (every 16th) step by `step` from pixel to pixel, which makes
// the threshold T = floor((2097 step + 500) / 1000); elsewhere pixels of 20000
// sit among neighbours of 20000 + T, so all nine are taken and their
// distances from the low end of the range add up to 17 T. A step of 1838
// gives T = 3854, the largest for 16-bit sums (17 T + 4 = 65522); 1839 gives
// T = 3856, whose sums carry out of 16 bits (65556).
Plane sigmaEdge(const Size& size, int step)
{
    const int t = (2097 * step + 500) / 1000;
    Plane p(std::size_t(size.width) * size.height);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            p[std::size_t(y) * size.width + x] =
                uint16_t(y % 16 == 0                    ? (x % 2) * step
                             : x % 3 == 1 && y % 3 == 1 ? 20000
                                                        : 20000 + t);
    return p;
}

// Squares around the vector width and the 64-pixel rotation tiles.
const std::vector<Size>& squareSizes()
{
    static const std::vector<Size> sizes = {
        {1, 1},   {2, 2},     {3, 3},     {4, 4},     {5, 5},     {63, 63},  {64, 64},
        {65, 65}, {127, 127}, {128, 128}, {130, 130}, {131, 131}, {200, 200}};
    return sizes;
}

TEST(FastEqualsReference, EveryKernelOnSmallOddPlanes)
{
    for (const KernelCase& k : kernelCases()) {
        SCOPED_TRACE(k.name);
        uint32_t seed = 1;
        for (const Size& size : k.squareOnly ? squareSizes() : planeSizes()) {
            const std::size_t n = std::size_t(size.width) * size.height;
            // Full range, detector-like noise on a level, and the sigma
            // filter's two edge cases.
            for (Plane plane : {fullRange(n, seed += 7), noisy(n, seed + 1, 3000.0, 40.0),
                                sigmaEdge(size, 1838), sigmaEdge(size, 1839)}) {
                Inputs in{size, std::move(plane), {}, {}, {}};
                if (k.references)
                    k.references(in, seed);
                const Bytes want = k.reference(in, 1);
                for (int threads : {1, 2, 3})
                    ASSERT_EQ(k.fast(in, threads), want)
                        << name(size) << ", " << threads << " threads";
            }
        }
    }
}

// The sigma filter's division by the count of taken values: exact for every
// count and every rounded sum of up to nine 16-bit values.
TEST(FastEqualsReference, DivisionBySmallCountsIsExact)
{
    for (uint32_t count = 1; count <= 9; ++count)
        for (uint32_t n = 0; n <= 9 * 65535 + 4; ++n)
            ASSERT_EQ(kernels::divideBySmall(n, count), n / count) << n << " / " << count;
}

} // namespace
