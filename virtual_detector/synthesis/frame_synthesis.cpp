// frame_synthesis.cpp - the panel model behind FrameSynthesizer (see the header for the formula).
#include "frame_synthesis.h"

#include "edge_scene.h"
#include "noise_source.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vd {
namespace {

// noise() returns these; synthesizeRows squares readNoiseSigma and inverts photonsPerAdu once per
// call instead of once per pixel.
constexpr NoiseParameters kNoise{
    6.0, // read noise: a few ADU, as a 14-bit panel with a good ROIC shows
    2.5, // row noise: small, but it is what the line noise suppression removes
    4.0, // 4 photons per ADU: about 45 ADU of quantum noise at 8000 ADU
};
// pickPixels keeps drawing until the lists reach these sizes, so they are the exact counts of dead
// and hot pixels.
constexpr int kDeadPixelCount = 48;
constexpr int kHotPixelCount = 32;

// The factors multiply, so overlapping features compound; at the cylinder's axis (1536, 1480)
// alone t = exp(-0.8) ≈ 0.45.
double phantomAt(int x, int y)
{
    double t = 1.0;
    // A water-like cylinder seen from its end: thicker, so darker, in the middle.
    const double cx = 1536.0, cy = 1480.0, radius = 1150.0;
    double dx = x - cx, dy = y - cy;
    // r2 is the squared distance from the axis in units of the radius; sqrt(1 - r2) is the chord
    // profile, so the thickness falls to 0 at the rim.
    double r2 = (dx * dx + dy * dy) / (radius * radius);
    if (r2 < 1.0)
        t *= std::exp(-0.8 * std::sqrt(1.0 - r2));
    // Four bone-like inserts of rising density.
    static constexpr double inserts[4][3] = {
        {1100, 1100, 0.75}, {1972, 1100, 0.6}, {1100, 1860, 0.45}, {1972, 1860, 0.3}};
    for (const auto& ins : inserts) {
        double ix = x - ins[0], iy = y - ins[1];
        // Each insert is a disc of radius 130 pixels.
        if (ix * ix + iy * iy < 130.0 * 130.0)
            t *= ins[2];
    }
    // Line pairs: bars of 2, 4, 8 and 16 pixels, four of each, in a lead-like strip.
    if (y >= 300 && y < 460) {
        int x0 = 900;
        for (int width : {2, 4, 8, 16}) {
            for (int k = 0; k < 4; ++k) {
                // Bar k of a group starts 2k·width from the group's start, so each gap is as wide
                // as its bars.
                int left = x0 + 2 * k * width;
                if (x >= left && x < left + width)
                    t *= 0.15;
            }
            // Skips the group's 8·width pixels plus 40, so the groups start at x = 900, 956, 1028
            // and 1132.
            x0 += 8 * width + 40;
        }
    }
    // An eight-step wedge near the bottom, from 90 % down to 20 % transmission.
    if (y >= 2700 && y < 2950 && x >= 400 && x < 2672) {
        // 8 · 284 = 2272 = 2672 - 400, so step runs 0..7 and the transmission runs 0.9 down to
        // 0.2.
        int step = (x - 400) / 284;
        t *= 0.9 - 0.1 * step;
    }
    return t;
}

} // namespace

// The maps are built once here; every later call only reads them, which is what lets synthesize()
// run on several threads.
FrameSynthesizer::FrameSynthesizer(std::uint64_t seed) : m_seed(seed)
{
    buildMaps();
}

NoiseParameters FrameSynthesizer::noise()
{
    return kNoise;
}

// With the defaults, 3.2 · 2500 ms gives 8000 ADU.
double FrameSynthesizer::signalForExposure(std::int32_t exposurePeriodMs, double doseRate)
{
    return exposurePeriodMs > 0 ? doseRate * exposurePeriodMs : 0.0;
}

void FrameSynthesizer::buildMaps()
{
    const NormalTable& normal = normalTable();
    m_offset.assign(kFramePixels, 0.0f);
    m_gain.assign(kFramePixels, 0.0f);
    m_phantom.assign(kFramePixels, 1.0f);
    m_hot.assign(kFramePixels, 0);

    // Column structure: every column has an offset of its own, and the columns
    // of each 256-wide read-out chip share a step.
    std::vector<float> columnOffset(kFrameWidth);
    {
        // Row 1 << 20 lies past the 3072 real rows, so the column draws never share numbers with
        // the per-row offset generators below.
        std::uint64_t state = rowState(m_seed, kStreamOffset, 0, 1u << 20);
        float chip = 0.0f;
        for (int x = 0; x < kFrameWidth; ++x) {
            // Every 256th column draws a new chip step before its own term. The draw order fixes
            // every following value, so reordering it changes all column offsets.
            if (x % 256 == 0)
                chip = 25.0f * normal[std::uint32_t(splitMix(state))];
            columnOffset[std::size_t(x)] = chip + 8.0f * normal[std::uint32_t(splitMix(state))];
        }
    }

    // Defects first, so the maps can include them.
    std::uint64_t state = rowState(m_seed, kStreamDefects, 0, 0);
    // 64 + (0..2943) keeps the bad column at least 64 columns away from either border.
    m_defects.defectiveColumn = 64 + int(splitMix(state) % std::uint64_t(kFrameWidth - 128));
    // A point defect is never placed on the bad column or on a seam row.
    auto usable = [&](int x, int y) {
        if (x == m_defects.defectiveColumn)
            return false;
        for (int seam : kSeamRows)
            if (y == seam)
                return false;
        return true;
    };
    // Positions already in either list are rejected, so no pixel is both dead and hot. The state
    // runs sequentially here, before the parallel part, so the lists depend on the seed alone.
    auto pickPixels = [&](int count, std::vector<PixelPosition>& out) {
        while (int(out.size()) < count) {
            int x = int(splitMix(state) % kFrameWidth);
            int y = int(splitMix(state) % kFrameHeight);
            bool taken = false;
            for (const auto& p : m_defects.deadPixels)
                taken = taken || (p.x == x && p.y == y);
            for (const auto& p : m_defects.hotPixels)
                taken = taken || (p.x == x && p.y == y);
            if (usable(x, y) && !taken)
                out.push_back({x, y});
        }
    };
    // Dead pixels come first; swapping the calls would give different positions for both lists.
    pickPixels(kDeadPixelCount, m_defects.deadPixels);
    pickPixels(kHotPixelCount, m_defects.hotPixels);

    // The centre is 1535.5. corner2 is the squared distance to a corner, so the vignette falls
    // from 1 at the centre to 0.7 at the corners.
    const double cx = (kFrameWidth - 1) / 2.0, cy = (kFrameHeight - 1) / 2.0;
    const double corner2 = cx * cx + cy * cy;
    // Each row seeds its own generators and writes only its own slice of the maps, so the maps do
    // not depend on how the rows are split.
    forRowBlocks(kFrameHeight, [&](int rowBegin, int rowEnd) {
        for (int y = rowBegin; y < rowEnd; ++y) {
            std::uint64_t offState = rowState(m_seed, kStreamOffset, 0, std::uint64_t(y));
            std::uint64_t gainState = rowState(m_seed, kStreamGain, 0, std::uint64_t(y));
            // The ramp runs from 0 at the top row to just under 40 ADU at the bottom (40 · 3071 /
            // 3072).
            float rowRamp = float(40.0 * y / kFrameHeight);
            bool seam = std::find(kSeamRows.begin(), kSeamRows.end(), y) != kSeamRows.end();
            std::size_t base = std::size_t(y) * kFrameWidth;
            for (int x = 0; x < kFrameWidth; ++x) {
                float fixedPattern = 12.0f * normal[std::uint32_t(splitMix(offState))];
                m_offset[base + std::size_t(x)] =
                    float(kNominalOffset) + rowRamp + columnOffset[std::size_t(x)] + fixedPattern;
                double dx = x - cx, dy = y - cy;
                double vignette = 1.0 - 0.3 * (dx * dx + dy * dy) / corner2;
                // The random part gives a 2 % standard deviation of gain on top of the vignette.
                double g = vignette * (1.0 + 0.02 * normal[std::uint32_t(splitMix(gainState))]);
                if (seam)
                    g *= kSeamRowGain;
                if (x == m_defects.defectiveColumn)
                    g *= kDefectiveColumnGain;
                m_gain[base + std::size_t(x)] = float(g);
                m_phantom[base + std::size_t(x)] = float(phantomAt(x, y));
            }
        }
    });
    // Applied after the parallel loop, so a zero gain overrides the seam and column factors, and
    // expectedValue gives the offset alone there.
    for (const auto& p : m_defects.deadPixels)
        m_gain[std::size_t(p.y) * kFrameWidth + std::size_t(p.x)] = 0.0f;
    for (const auto& p : m_defects.hotPixels)
        m_hot[std::size_t(p.y) * kFrameWidth + std::size_t(p.x)] = 1;
}

// This follows synthesizeRows without the noise and rounding. Pattern mode is checked first, then
// hot pixels.
double FrameSynthesizer::expectedValue(const FrameRequest& request, int x, int y) const
{
    assert(x >= 0 && x < kFrameWidth && y >= 0 && y < kFrameHeight);
    if (request.pattern)
        return patternValue(x, y);
    std::size_t i = std::size_t(y) * kFrameWidth + std::size_t(x);
    if (m_hot[i])
        return kMaxValue;
    double signal =
        request.dark ? 0.0 : signalForExposure(request.exposurePeriodMs, request.doseRate);
    // Scenes other than the phantom and the edges get transmission 1.
    double transmission = request.scene == Scene::Phantom ? m_phantom[i]
        : isEdgeScene(request.scene)                      ? edgeTransmission(request.scene, x, y)
                                                          : 1.0;
    return m_offset[i] + m_gain[i] * transmission * signal;
}

void FrameSynthesizer::synthesizeRows(const FrameRequest& request, std::uint16_t* frame,
                                      int rowBegin, int rowEnd) const
{
    const NormalTable& normal = normalTable();
    const float signal =
        float(request.dark ? 0.0 : signalForExposure(request.exposurePeriodMs, request.doseRate));
    const bool uniform = request.scene == Scene::EmptyBeam;
    // Holds a row only for edge scenes; empty() then marks the edge case inside the loop.
    std::vector<float> edgeRow(isEdgeScene(request.scene) ? kFrameWidth : 0);
    const float readVariance = float(kNoise.readNoiseSigma * kNoise.readNoiseSigma);
    const float perPhoton = float(1.0 / kNoise.photonsPerAdu);
    for (int y = rowBegin; y < rowEnd; ++y) {
        std::uint16_t* out = frame + std::size_t(y) * kFrameWidth;
        if (request.pattern) {
            for (int x = 0; x < kFrameWidth; ++x)
                out[x] = patternValue(x, y);
            continue;
        }
        // The row's first draw is its row noise; after that, each group of four pixels takes one
        // 64-bit draw.
        std::uint64_t state = rowState(m_seed, kStreamFrame, request.frameNumber, std::uint64_t(y));
        const float rowNoise = float(kNoise.rowNoiseSigma) * normal[std::uint32_t(splitMix(state))];
        const std::size_t base = std::size_t(y) * kFrameWidth;
        const float* offset = m_offset.data() + base;
        const float* gain = m_gain.data() + base;
        // The phantom row is the default; an edge row replaces it, and for EmptyBeam the uniform
        // flag ignores it.
        const float* transmission = m_phantom.data() + base;
        if (!edgeRow.empty()) {
            edgeTransmissionRow(request.scene, y, edgeRow.data(), kFrameWidth);
            transmission = edgeRow.data();
        }
        // 3072 is a multiple of 4, so the groups never run past the row.
        for (int x = 0; x < kFrameWidth; x += 4) {
            // Pixel k uses bits 16k and up; NormalTable masks the index to its low 16 bits, so
            // each pixel gets its own table entry.
            std::uint64_t bits = splitMix(state);
            for (int k = 0; k < 4; ++k) {
                float s = gain[x + k] * signal * (uniform ? 1.0f : transmission[x + k]);
                // For s = 8000 the variance is 36 + 8000 / 4 = 2036, so sigma ≈ 45 ADU.
                float sigma = std::sqrt(readVariance + s * perPhoton);
                float v =
                    offset[x + k] + rowNoise + s + sigma * normal[std::uint32_t(bits >> (16 * k))];
                // Adding 0.5 before truncation rounds to the nearest value, and the clamp keeps
                // the cast within 0..16383.
                v = std::clamp(v + 0.5f, 0.0f, float(kMaxValue));
                out[x + k] = std::uint16_t(v);
            }
        }
    }
}

void FrameSynthesizer::synthesize(const FrameRequest& request, std::uint16_t* frame) const
{
    assert(frame != nullptr);
    // Pattern mode stays on the shared path for both models.
    if (request.model == PanelModel::Physical && !request.pattern) {
        synthesizePhysical(request, frame);
        return;
    }
    forRowBlocks(kFrameHeight, [&](int rowBegin, int rowEnd) {
        synthesizeRows(request, frame, rowBegin, rowEnd);
    });
    if (request.pattern)
        return;
    // synthesizeRows ignores m_hot, so this loop is what sticks the hot pixels at 16383. The
    // physical model returns before it.
    for (const auto& p : m_defects.hotPixels)
        frame[std::size_t(p.y) * kFrameWidth + std::size_t(p.x)] = kMaxValue;
}

std::vector<std::uint16_t> FrameSynthesizer::synthesize(const FrameRequest& request) const
{
    std::vector<std::uint16_t> frame(kFramePixels);
    synthesize(request, frame.data());
    return frame;
}

} // namespace vd
