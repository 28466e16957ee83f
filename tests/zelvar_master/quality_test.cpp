// Correction quality against the virtual detector's ground truth: the panel's
// offset and gain maps, its defect list and its noise parameters are known, so
// what each correction leaves behind can be compared with what the noise alone
// would leave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

#include "frame_synthesis.h"
#include "kernels/frame.h"
#include "kernels/frame_averaging.h"
#include "zelvar_master.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSide = kernels::kFrameSide;
constexpr int kMargin = 64; // interior: away from the frame's edges
using Frame = std::vector<uint16_t>;

const vd::FrameSynthesizer& panel()
{
    static const vd::FrameSynthesizer synthesizer(20261213);
    return synthesizer;
}

Frame synthesize(uint32_t frameNumber, bool dark, vd::Scene scene)
{
    vd::FrameRequest request;
    request.frameNumber = frameNumber;
    request.dark = dark;
    request.scene = scene;
    return panel().synthesize(request);
}

uint8_t* bytes(Frame& f)
{
    return reinterpret_cast<uint8_t*>(f.data());
}
std::size_t index(int x, int y)
{
    return std::size_t(y) * kSide + x;
}

// The true defects as a bad pixel map: dead and hot pixels, the defective
// column and the seam rows.
Frame truthMap()
{
    const vd::Defects& d = panel().defects();
    Frame map(kernels::kFramePixels, 0);
    for (const auto& p : d.deadPixels)
        map[index(p.x, p.y)] = 1;
    for (const auto& p : d.hotPixels)
        map[index(p.x, p.y)] = 1;
    for (int y = 0; y < kSide; ++y)
        map[index(d.defectiveColumn, y)] = 1;
    for (int row : d.seamRows)
        for (int x = 0; x < kSide; ++x)
            map[index(x, row)] = 1;
    return map;
}

bool interior(int x, int y)
{
    return x >= kMargin && y >= kMargin && x < kSide - kMargin && y < kSide - kMargin;
}

struct Stats {
    double mean = 0, sd = 0;
};

template <class Take>
Stats statsOver(const Frame& f, Take take)
{
    double sum = 0, sum2 = 0, n = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (take(x, y)) {
                const double v = f[index(x, y)];
                sum += v;
                sum2 += v * v;
                n += 1;
            }
    Stats s;
    s.mean = sum / n;
    s.sd = std::sqrt(std::max(0.0, sum2 / n - s.mean * s.mean));
    return s;
}

// Bright, dark and an empty-beam frame of the same panel, each with its own noise.
struct FlatField {
    Frame bright = synthesize(1, false, vd::Scene::EmptyBeam);
    Frame dark = synthesize(2, true, vd::Scene::EmptyBeam);
    Frame raw = synthesize(3, false, vd::Scene::EmptyBeam);
    Frame map = truthMap();
};

const FlatField& flatField()
{
    static const FlatField f;
    return f;
}

Frame correctedFlatField()
{
    const FlatField& f = flatField();
    Frame frame = f.raw, bright = f.bright, dark = f.dark;
    GainOffsetCorrection(bytes(frame), bytes(bright), bytes(dark), 3);
    return frame;
}

TEST(Quality, OffsetAndGainRemoveTheFixedPattern)
{
    const FlatField& f = flatField();
    const Frame corrected = correctedFlatField();
    auto usable = [&](int x, int y) { return interior(x, y) && f.map[index(x, y)] == 0; };
    const Stats out = statsOver(corrected, usable);

    // Predicted relative variance of (raw - dark) / (bright - dark) for one
    // pixel whose signal above offset is S in both raw and bright:
    //   (var raw + var dark) / S^2 + (var bright + var dark) / S^2 - 2 var dark / S^2
    //   = 2 var raw / S^2,   var raw = read^2 + row^2 + S / photonsPerAdu + 1/12,
    // the last term being the rounding of every stored value. The frame's own
    // relative variance is the mean of that over the pixels, plus the output's
    // rounding, 1/12 / mean^2.
    const vd::NoiseParameters noise = vd::FrameSynthesizer::noise();
    const double signal = vd::FrameSynthesizer::signalForExposure(2500, vd::kDefaultDoseRate);
    const std::vector<float>& gain = panel().gainMap();
    double relativeVariance = 0, n = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (usable(x, y)) {
                const double s = gain[index(x, y)] * signal;
                const double var = noise.readNoiseSigma * noise.readNoiseSigma
                    + noise.rowNoiseSigma * noise.rowNoiseSigma + s / noise.photonsPerAdu
                    + 1.0 / 12;
                relativeVariance += 2 * var / (s * s);
                n += 1;
            }
    const double predicted = std::sqrt(relativeVariance / n + 1.0 / 12 / (out.mean * out.mean));
    const double measured = out.sd / out.mean;
    const Stats before = statsOver(f.raw, usable);
    std::printf("flat field: relative sd raw %.5f, corrected %.5f, predicted from noise %.5f "
                "(ratio %.3f)\n",
                before.sd / before.mean, measured, predicted, measured / predicted);
    EXPECT_LE(measured, 1.1 * predicted);
    EXPECT_GT(before.sd / before.mean, 3 * predicted)
        << "the raw frame should show its fixed pattern";
}

// Mean of the unmarked pixels at distance exactly 2 (the 5 x 5 ring), which
// the correction of the pixel itself never reads.
double ringMean(const Frame& f, const Frame& map, int x, int y)
{
    double sum = 0;
    int n = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            if (std::max(std::abs(dx), std::abs(dy)) != 2)
                continue;
            const int xx = x + dx, yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= kSide || yy >= kSide || map[index(xx, yy)])
                continue;
            sum += f[index(xx, yy)];
            ++n;
        }
    return n ? sum / n : -1e9;
}

TEST(Quality, TrueDefectListAsMapFillsEveryDefect)
{
    const FlatField& f = flatField();
    Frame frame = correctedFlatField();
    const vd::Defects& d = panel().defects();
    auto usable = [&](int x, int y) { return interior(x, y) && f.map[index(x, y)] == 0; };
    const double sigma = statsOver(frame, usable).sd;

    const fs::path mapPath =
        fs::temp_directory_path() / ("zelvar_master_truth_map_" + std::to_string(::getpid()));
    {
        std::ofstream out(mapPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.map.data()),
                  std::streamsize(kernels::kFrameBytes));
    }
    Implement_BPM(bytes(frame), mapPath.c_str());
    fs::remove(mapPath);

    int checked = 0;
    double worst = 0;
    auto expectNearNeighbours = [&](int x, int y, const char* what) {
        const double deviation = std::abs(frame[index(x, y)] - ringMean(frame, f.map, x, y));
        worst = std::max(worst, deviation / sigma);
        ++checked;
        EXPECT_LE(deviation, 3 * sigma) << what << " at x " << x << " y " << y;
    };
    for (const auto& p : d.deadPixels)
        expectNearNeighbours(p.x, p.y, "dead pixel");
    for (const auto& p : d.hotPixels)
        expectNearNeighbours(p.x, p.y, "hot pixel");
    for (int y = 0; y < kSide; ++y)
        expectNearNeighbours(d.defectiveColumn, y, "defective column");
    for (int row : d.seamRows)
        for (int x = 0; x < kSide; ++x)
            expectNearNeighbours(x, row, "seam row");
    std::printf("defects: %d pixels within %.2f sigma of their neighbours (sigma %.1f)\n", checked,
                worst, sigma);

    // Each seam pixel is interpolated from the rows above and below: six
    // independent noisy values, so the row is quieter than a normal row,
    // and its level is that of its neighbours.
    for (int row : d.seamRows) {
        const Stats seam = statsOver(frame, [&](int x, int y) {
            return y == row && interior(x, kMargin) && x != d.defectiveColumn;
        });
        const Stats above =
            statsOver(frame, [&](int x, int y) { return y == row - 1 && usable(x, kMargin); });
        EXPECT_LT(seam.sd, 0.6 * above.sd) << "seam row " << row;
        EXPECT_NEAR(seam.mean, above.mean, 0.1 * sigma) << "seam row " << row;
    }
}

// Row noise of a frame: for each row, the mean over its columns of the frame
// minus the true offset; the row-to-row noise is the standard deviation of
// the difference of neighbouring rows' means over sqrt(2), which a slow trend
// down the frame does not affect.
struct RowNoise {
    double rowToRow, rowMeans;
};

RowNoise rowNoise(const Frame& f)
{
    const std::vector<float>& offset = panel().offsetMap();
    const vd::Defects& d = panel().defects();
    std::vector<double> means;
    for (int y = kMargin; y < kSide - kMargin; ++y) {
        double sum = 0;
        int n = 0;
        for (int x = kMargin; x < kSide - kMargin; ++x)
            if (x != d.defectiveColumn) {
                sum += f[index(x, y)] - offset[index(x, y)];
                ++n;
            }
        means.push_back(sum / n);
    }
    double d2 = 0, m = 0, m2 = 0;
    for (std::size_t i = 0; i < means.size(); ++i) {
        m += means[i];
        m2 += means[i] * means[i];
        if (i + 1 < means.size())
            d2 += (means[i + 1] - means[i]) * (means[i + 1] - means[i]);
    }
    const double count = double(means.size());
    return {std::sqrt(d2 / (count - 1) / 2), std::sqrt(m2 / count - (m / count) * (m / count))};
}

TEST(Quality, RowNoiseSuppressionHalvesTheRowNoise)
{
    // A dark frame: the row noise is what is left to see where the signal is low.
    Frame frame = synthesize(7, true, vd::Scene::EmptyBeam);
    const RowNoise before = rowNoise(frame);
    ran_no(bytes(frame), 2);
    const RowNoise after = rowNoise(frame);
    std::printf("row noise (sigma %.2f): row to row %.3f -> %.3f, row means %.3f -> %.3f\n",
                vd::FrameSynthesizer::noise().rowNoiseSigma, before.rowToRow, after.rowToRow,
                before.rowMeans, after.rowMeans);
    EXPECT_NEAR(before.rowToRow, vd::FrameSynthesizer::noise().rowNoiseSigma, 0.3);
    EXPECT_LE(after.rowToRow, 0.5 * before.rowToRow);
    // Against five rows a slow variation of the offsets cannot be told from
    // the image: it stays, so the plain spread of the row means only drops
    // towards 1/sqrt(5) of the row noise.
    EXPECT_LE(after.rowMeans, 0.6 * before.rowMeans);
}

TEST(Quality, RowNoiseSuppressionKeepsAnObjectEdge)
{
    // A horizontal edge across a third of the frame (an object in the beam)
    // must not move the rows it crosses.
    Frame frame(kernels::kFramePixels);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 6);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            frame[index(x, y)] =
                uint16_t(std::lround((y >= 1500 && x < 1024 ? 3000 : 6000) + noise(rng)));
    const Frame before = frame;
    ran_no(bytes(frame), 2);
    for (int y = 1490; y < 1510; ++y) {
        double shift = 0;
        for (int x = 1024; x < kSide; ++x)
            shift += double(frame[index(x, y)]) - before[index(x, y)];
        EXPECT_LT(std::abs(shift / (kSide - 1024)), 0.5) << "row " << y;
    }
}

TEST(Quality, SigmaFilterKeepsAStepSharpAndQuietensFlatRegions)
{
    // Two flat halves, 8000 and 16000 (a corrected, doubled frame), with
    // Gaussian noise of 60; the step between columns 1535 and 1536.
    Frame frame(kernels::kFramePixels);
    std::mt19937 rng(6);
    std::normal_distribution<double> noise(0, 60);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            frame[index(x, y)] = uint16_t(std::lround((x < 1536 ? 8000 : 16000) + noise(rng)));
    const Frame before = frame;
    AV(bytes(frame));
    auto column = [](const Frame& f, int x) {
        return statsOver(f, [x](int xx, int y) { return xx == x && interior(64, y); });
    };
    auto flat = [](const Frame& f) {
        return statsOver(f, [](int x, int y) { return interior(x, y) && x < 1400; });
    };
    std::printf(
        "sigma filter: flat sd %.1f -> %.1f; columns at the step %.1f, %.1f -> %.1f, %.1f\n",
        flat(before).sd, flat(frame).sd, column(before, 1535).mean, column(before, 1536).mean,
        column(frame, 1535).mean, column(frame, 1536).mean);
    EXPECT_LT(flat(frame).sd, 0.7 * flat(before).sd);
    // The columns either side of the step keep their level: the step is not
    // spread over them (a 3 x 3 mean would move each by a third of it).
    EXPECT_NEAR(column(frame, 1535).mean, 8000, 5);
    EXPECT_NEAR(column(frame, 1536).mean, 16000, 5);
    EXPECT_NEAR(flat(frame).mean, flat(before).mean, 1);
}

// The whole correction chain of a normal acquisition on a phantom frame: in
// blocks where the phantom is smooth, the corrected frame is the phantom's
// true transmission times one common level, to within a fraction of a
// percent, seam rows, the defective column and dead and hot pixels included;
// the raw frame, divided by the same transmission, still shows the panel's
// gain and offset pattern.
TEST(Quality, CorrectionChainGivesTheTransmissionOfThePhantom)
{
    const FlatField& f = flatField();
    Frame frame = synthesize(4, false, vd::Scene::Phantom), bright = f.bright, dark = f.dark;
    const Frame raw = frame;
    const fs::path mapPath =
        fs::temp_directory_path() / ("zelvar_master_chain_map_" + std::to_string(::getpid()));
    {
        std::ofstream out(mapPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.map.data()),
                  std::streamsize(kernels::kFrameBytes));
    }
    GainOffsetCorrection(bytes(frame), bytes(bright), bytes(dark), 3);
    Implement_BPM(bytes(frame), mapPath.c_str());
    ran_no(bytes(frame), 2);
    sh_val(bytes(frame));
    AV(bytes(frame));
    fs::remove(mapPath);

    // Level of an open pixel: twice the mean of bright - dark (sh_val doubles).
    double level = 0;
    for (std::size_t i = 0; i < kernels::kFramePixels; ++i)
        level += double(bright[i]) - double(dark[i]);
    level = 2 * level / double(kernels::kFramePixels);

    const std::vector<float>& t = panel().phantomTransmission();
    constexpr int kBlock = 32;
    double worst = 0, rawLow = 1e9, rawHigh = 0;
    int blocks = 0;
    for (int by = kMargin; by + kBlock <= kSide - kMargin; by += kBlock)
        for (int bx = kMargin; bx + kBlock <= kSide - kMargin; bx += kBlock) {
            double tSum = 0, outSum = 0, rawSum = 0, tMin = 1, tMax = 0;
            for (int y = by; y < by + kBlock; ++y)
                for (int x = bx; x < bx + kBlock; ++x) {
                    const double ti = t[index(x, y)];
                    tSum += ti;
                    tMin = std::min(tMin, ti);
                    tMax = std::max(tMax, ti);
                    outSum += frame[index(x, y)];
                    rawSum += raw[index(x, y)] - panel().offsetMap()[index(x, y)];
                }
            if (tMax > 1.02 * tMin || tMin < 0.1)
                continue; // an edge, or too little signal to judge
            ++blocks;
            worst = std::max(worst, std::abs(outSum / (level * tSum) - 1));
            rawLow = std::min(rawLow, rawSum / tSum);
            rawHigh = std::max(rawHigh, rawSum / tSum);
        }
    std::printf("phantom: %d smooth blocks, corrected within %.4f of level x transmission; raw / "
                "transmission "
                "spans %.3f of its mean\n",
                blocks, worst, (rawHigh - rawLow) / (0.5 * (rawHigh + rawLow)));
    EXPECT_GT(blocks, 4000);
    EXPECT_LT(worst, 0.01);
    EXPECT_GT(rawHigh - rawLow, 0.05 * 0.5 * (rawHigh + rawLow));
}

// vela-frame synth writes the virtual detector's frames and true defect map.
TEST(Quality, VelaFrameSynthWritesTheSynthesisFrames)
{
    char name[] = "/tmp/vela_frame_synth.XXXXXX";
    const fs::path dir = ::mkdtemp(name);
    auto read = [](const fs::path& p) {
        Frame frame(kernels::kFramePixels);
        std::ifstream in(p, std::ios::binary);
        in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(kernels::kFrameBytes));
        EXPECT_EQ(fs::file_size(p), kernels::kFrameBytes);
        return frame;
    };
    const std::string tool = VELA_FRAME_PATH;
    const std::string seed = std::to_string(panel().seed());
    ASSERT_EQ(std::system((tool + " synth --seed " + seed + " --frame 3 --empty "
                           + (dir / "flat.raw").string())
                              .c_str()),
              0);
    ASSERT_EQ(std::system((tool + " synth --seed " + seed + " --frame 2 --dark "
                           + (dir / "dark.raw").string())
                              .c_str()),
              0);
    ASSERT_EQ(std::system((tool + " synth --seed " + seed + " --frame 9 --dose 4000 "
                           + (dir / "half.raw").string())
                              .c_str()),
              0);
    ASSERT_EQ(
        std::system((tool + " synth --seed " + seed + " --truth-map " + (dir / "map.raw").string())
                        .c_str()),
        0);
    EXPECT_TRUE(read(dir / "flat.raw") == flatField().raw);
    EXPECT_TRUE(read(dir / "dark.raw") == flatField().dark);
    vd::FrameRequest half;
    half.frameNumber = 9;
    half.doseRate = 4000.0 / 2500;
    EXPECT_TRUE(read(dir / "half.raw") == panel().synthesize(half));
    EXPECT_TRUE(read(dir / "map.raw") == flatField().map);
    fs::remove_all(dir);
}

// The mean of `count` frames of one kind, as an averaged capture stores it.
Frame averaged(uint32_t firstFrame, uint32_t count, bool dark)
{
    std::vector<uint32_t> sum(kernels::kFramePixels, 0);
    for (uint32_t i = 0; i < count; ++i)
        kernels::accumulateFrame(
            sum.data(), synthesize(firstFrame + i, dark, vd::Scene::EmptyBeam).data(), sum.size());
    Frame mean(kernels::kFramePixels);
    kernels::meanOfSum(sum.data(), count, mean.data(), mean.size());
    return mean;
}

// The corrected empty beam's pixel noise as a multiple of the raw frame's own
// temporal noise, with references averaged over 1 and over 20 frames.
//
// A pixel of signal s reads raw = o + s + n_r, bright = o + s + n_b and dark
// = o + n_d, and is corrected to c = M (raw - dark) / (bright - dark)
// ~ M (1 + (n_r - n_b) / s): to first order the dark frame's noise cancels
// (raw and bright hold the same signal) and the bright frame's adds to the
// frame's own. Every frame's noise has the variance v = read^2 + row^2 +
// s / photonsPerAdu (about 36 + 6 + 1700 at s = 6800), a mean of N frames
// v / N, so the pixel noise over the flat field is
//   M / s sqrt(v + v / N),
// while the frame's own temporal noise, seen in the difference of two
// exposures corrected alike, is M / s sqrt(v). Their ratio is sqrt(1 + 1/N):
// 1.414 with single references, 1.025 with 20 (the output's rounding, 1/12
// against some 40^2, changes the third decimal at most).
TEST(Quality, AveragedReferencesBringTheNoiseDownToTheFramesOwn)
{
    const Frame& map = flatField().map;
    const Frame raw1 = synthesize(3, false, vd::Scene::EmptyBeam);
    const Frame raw2 = synthesize(4, false, vd::Scene::EmptyBeam);
    auto usable = [&](int x, int y) { return interior(x, y) && map[index(x, y)] == 0; };

    const auto noiseRatio = [&](uint32_t references) {
        Frame bright = averaged(100, references, false);
        Frame dark = averaged(300, references, true);
        Frame c1 = raw1, c2 = raw2;
        GainOffsetCorrection(bytes(c1), bytes(bright), bytes(dark), 3);
        GainOffsetCorrection(bytes(c2), bytes(bright), bytes(dark), 3);
        Frame difference(c1.size());
        for (std::size_t i = 0; i < c1.size(); ++i)
            difference[i] = uint16_t(32768 + int(c1[i]) - int(c2[i]));
        const double pixelNoise = statsOver(c1, usable).sd;
        const double temporalNoise = statsOver(difference, usable).sd / std::sqrt(2.0);
        std::printf("references of %2u frames: pixel noise %.2f, temporal noise %.2f, ratio %.3f\n",
                    references, pixelNoise, temporalNoise, pixelNoise / temporalNoise);
        return pixelNoise / temporalNoise;
    };
    const double single = noiseRatio(1);
    EXPECT_NEAR(single, std::sqrt(2.0), 0.03);
    const double twenty = noiseRatio(20);
    EXPECT_NEAR(twenty, std::sqrt(1.05), 0.01);
    EXPECT_LE(twenty, 1.05);
}

} // namespace
