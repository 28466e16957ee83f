// frame_synthesis.h - synthetic frames of the flat-panel detector, with their ground truth.
//
// The virtual detector sends these frames, and the tests and benchmarks of the
// image-processing library use them because they know exactly what went into
// each one. A frame is 3072 x 3072 values of 14 bits (0..16383) built as
//
//   value = clamp(offset(x, y) + rowNoise(frame, y) + gain(x, y) * T(x, y) * S
//                 + sqrt(readSigma^2 + gain(x, y) * T(x, y) * S / photonsPerAdu) * z)
//
// with S the open-beam signal of the exposure (signalForExposure), T the scene's
// transmission (the phantom, the edge plate of edge_scene.h, or 1 for an empty
// beam), z a standard normal
// sample and rowNoise one normal sample per row and frame. Hot pixels are stuck
// at 16383. The "Pattern" image mode replaces all of it by patternValue().
//
// That is the panel model, the default: the panel as it leaves the read-out,
// for the corrections to work on. The physical model (physical_panel.h) is
// the panel in physical units instead, for measuring its image quality.
//
// Everything is a function of the seed given to the constructor and of the
// FrameRequest, including frameNumber: the noise of each row comes from its own
// generator seeded by (seed, frameNumber, row), so the result does not depend
// on how many threads build it. No Qt, no networking.
#ifndef VD_FRAME_SYNTHESIS_H
#define VD_FRAME_SYNTHESIS_H

#include "control_protocol.h" // Scene: what the generator has in its beam

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vd {

inline constexpr int kFrameWidth = 3072;
inline constexpr int kFrameHeight = 3072;
inline constexpr std::size_t kFramePixels = std::size_t(kFrameWidth) * kFrameHeight;
inline constexpr std::uint16_t kMaxValue = 16383; // 14-bit converter
// The panel is read out as six 512-row sections; the first row of each inner
// section (the "seam") collects less charge.
inline constexpr std::array<int, 5> kSeamRows{512, 1024, 1536, 2048, 2560};

inline constexpr double kNominalOffset = 1000.0;    // ADU, mean dark level
inline constexpr double kSeamRowGain = 0.35;        // relative gain of a seam row
inline constexpr double kDefectiveColumnGain = 0.2; // relative gain of the bad column
// Open-beam signal per millisecond of the exposure period at unit gain. With the
// default period of 2500 ms it gives 8000 ADU, about half of the 14-bit range.
inline constexpr double kDefaultDoseRate = 3.2;

struct PixelPosition {
    int x;
    int y;
};

struct NoiseParameters {
    double readNoiseSigma; // ADU, independent per pixel and frame
    double rowNoiseSigma;  // ADU, one common value per row and frame
    double photonsPerAdu;  // quantum noise: a signal of S ADU has variance S / photonsPerAdu
};

// The panel's defects; each is also visible in gainMap()/offsetMap().
struct Defects {
    std::vector<PixelPosition> deadPixels;   // gain 0: they show the offset only
    std::vector<PixelPosition> hotPixels;    // always 16383
    int defectiveColumn = 0;                 // whole column at kDefectiveColumnGain
    std::array<int, 5> seamRows = kSeamRows; // whole rows at kSeamRowGain
};

struct FrameRequest {
    std::uint32_t frameNumber = 0;        // selects this frame's noise
    bool dark = false;                    // option bit F6: no exposure, offset and noise only
    std::int32_t exposurePeriodMs = 2500; // the EXPPER register; 0 or less gives no signal
    double doseRate = kDefaultDoseRate;   // open-beam ADU per ms at unit gain
    Scene scene = Scene::Phantom;         // Phantom: phantomTransmission() in the beam
    bool pattern = false;                 // "Pattern" image mode: patternValue() only
    PanelModel model = PanelModel::Panel; // Physical: physical_panel.h
    // Physical model only: the share of the previous frame's signal this one
    // still holds (0 to kMaxLagFraction), and what that frame was.
    double lagFraction = 0;
    double previousKermaUGy = 0;
    Scene previousScene = Scene::EmptyBeam;

    // Equal requests give equal frames, so a frame made ahead serves an equal request.
    bool operator==(const FrameRequest&) const = default;
};

class FrameSynthesizer {
public:
    // Builds the fixed maps of one panel (about 0.1 s on two cores).
    explicit FrameSynthesizer(std::uint64_t seed);

    std::uint64_t seed() const { return m_seed; }

    // Writes kFramePixels values, row-major, top row first, into frame.
    // Thread-safe: it changes nothing in the synthesizer.
    void synthesize(const FrameRequest& request, std::uint16_t* frame) const;
    std::vector<std::uint16_t> synthesize(const FrameRequest& request) const;

    // Ground truth, each kFramePixels long, row-major.
    const std::vector<float>& offsetMap() const { return m_offset; }            // ADU
    const std::vector<float>& gainMap() const { return m_gain; }                // relative, about 1
    const std::vector<float>& phantomTransmission() const { return m_phantom; } // 0..1
    const Defects& defects() const { return m_defects; }
    static NoiseParameters noise();

    // Mean open-beam signal above the offset at unit gain, in ADU, for the
    // exposure period and dose rate: doseRate * exposurePeriodMs, 0 for a
    // period of 0 or less.
    static double signalForExposure(std::int32_t exposurePeriodMs, double doseRate);
    // The noise-free value of one pixel (before the clamp to 0..16383) for a
    // request of the panel model; hot pixels give 16383, the pattern mode its
    // pattern value.
    double expectedValue(const FrameRequest& request, int x, int y) const;

    // The "Pattern" image mode: pixel (x, y) = (x + 5 * y) mod 16384. Each row
    // is a ramp and every row differs from the rows 512 above and below, so a
    // band written to the wrong place or a byte swap shows at once.
    static std::uint16_t patternValue(int x, int y) { return std::uint16_t((x + 5 * y) & 0x3FFF); }

private:
    void buildMaps();
    void synthesizeRows(const FrameRequest& request, std::uint16_t* frame, int rowBegin,
                        int rowEnd) const;
    // The physical model (physical_frame.cpp).
    void synthesizePhysical(const FrameRequest& request, std::uint16_t* frame) const;
    void transmissionRow(Scene scene, int y, float* out) const;

    std::uint64_t m_seed;
    std::vector<float> m_offset;
    std::vector<float> m_gain;
    std::vector<float> m_phantom;
    std::vector<std::uint8_t> m_hot; // 1 at hot pixels
    Defects m_defects;
};

} // namespace vd

#endif
