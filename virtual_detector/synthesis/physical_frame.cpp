// physical_frame.cpp - frames of the physical model (physical_panel.h has the steps).
#include "edge_scene.h"
#include "frame_synthesis.h"
#include "noise_source.h"
#include "physical_panel.h"

#include <algorithm>
#include <cmath>

namespace vd {

// Writes the kFrameWidth transmissions of row y: the phantom map's row, the computed edge row, or
// 1 for any other scene.
void FrameSynthesizer::transmissionRow(Scene scene, int y, float* out) const
{
    if (scene == Scene::Phantom)
        std::copy_n(m_phantom.data() + std::size_t(y) * kFrameWidth, kFrameWidth, out);
    else if (isEdgeScene(scene))
        edgeTransmissionRow(scene, y, out, kFrameWidth);
    else
        std::fill_n(out, kFrameWidth, 1.0f);
}

// Pass one turns each row's noisy absorbed quanta into ADU and blurs them along the row into
// spread. Pass two blurs down the columns and adds the read-out. Pass two reads rows from other
// threads' blocks, so it relies on forRowBlocks joining every thread before it returns.
void FrameSynthesizer::synthesizePhysical(const FrameRequest& request, std::uint16_t* frame) const
{
    const NormalTable& normal = normalTable();
    const double kerma =
        request.dark ? 0.0 : kermaForExposure(request.exposurePeriodMs, request.doseRate);
    // The lag share is clamped to 0..kMaxLagFraction, then multiplied by the previous frame's
    // kerma.
    const double lagKerma =
        std::clamp(request.lagFraction, 0.0, kMaxLagFraction) * request.previousKermaUGy;
    const float quanta = float(quantaPerPixelPerUGy() * kerma);
    const float lagQuanta = float(quantaPerPixelPerUGy() * lagKerma);
    // Converts quanta back to ADU, so the mean signal is kConversionGain per µGy of kerma.
    const float aduPerQuantum = float(kConversionGain / quantaPerPixelPerUGy());
    std::array<float, 2 * kBlurRadius + 1> taps{};
    const auto exactTaps = blurTaps();
    std::copy(exactTaps.begin(), exactTaps.end(), taps.begin());

    // Absorbed quanta with their noise, then the blur along the rows.
    std::vector<float> spread(kFramePixels);
    forRowBlocks(kFrameHeight, [&](int rowBegin, int rowEnd) {
        std::vector<float> transmission(kFrameWidth), previous(kFrameWidth);
        std::vector<float> padded(kFrameWidth + 2 * kBlurRadius);
        // light[-kBlurRadius] to light[kFrameWidth + kBlurRadius - 1] stay inside padded, so the
        // taps never leave the buffer.
        float* light = padded.data() + kBlurRadius;
        for (int y = rowBegin; y < rowEnd; ++y) {
            transmissionRow(request.scene, y, transmission.data());
            // The previous scene is only computed when there is lag to lay on it.
            if (lagQuanta > 0)
                transmissionRow(request.previousScene, y, previous.data());
            std::uint64_t state =
                rowState(m_seed, kStreamQuanta, request.frameNumber, std::uint64_t(y));
            for (int x = 0; x < kFrameWidth; x += 4) {
                const std::uint64_t bits = splitMix(state);
                for (int k = 0; k < 4; ++k) {
                    const float mean = quanta * transmission[x + k];
                    // A normal approximation of Poisson counting, with variance equal to the mean.
                    // The lag is added without noise of its own.
                    float absorbed =
                        mean + std::sqrt(mean) * normal[std::uint32_t(bits >> (16 * k))];
                    if (lagQuanta > 0)
                        absorbed += lagQuanta * previous[x + k];
                    light[x + k] = aduPerQuantum * absorbed;
                }
            }
            // The light at the panel's border stays in the border pixels.
            std::fill(padded.begin(), padded.begin() + kBlurRadius, light[0]);
            // Repeats the border values, the same clamp the column pass applies through std::clamp
            // on from.
            std::fill(padded.end() - kBlurRadius, padded.end(), light[kFrameWidth - 1]);
            float* out = spread.data() + std::size_t(y) * kFrameWidth;
            // padded[x + t] is light[x + t - kBlurRadius], so the kernel is centred on x.
            for (int x = 0; x < kFrameWidth; ++x) {
                float sum = 0;
                for (int t = 0; t <= 2 * kBlurRadius; ++t)
                    sum += taps[std::size_t(t)] * padded[std::size_t(x + t)];
                out[x] = sum;
            }
        }
    });

    // The blur down the columns, then the read-out.
    forRowBlocks(kFrameHeight, [&](int rowBegin, int rowEnd) {
        std::vector<float> sum(kFrameWidth);
        for (int y = rowBegin; y < rowEnd; ++y) {
            std::fill(sum.begin(), sum.end(), 0.0f);
            for (int t = 0; t <= 2 * kBlurRadius; ++t) {
                // Rows beyond the edges read the border rows, matching the padding of the row
                // pass.
                const int from = std::clamp(y + t - kBlurRadius, 0, kFrameHeight - 1);
                const float* in = spread.data() + std::size_t(from) * kFrameWidth;
                const float tap = taps[std::size_t(t)];
                for (int x = 0; x < kFrameWidth; ++x)
                    sum[std::size_t(x)] += tap * in[x];
            }
            // A separate stream keeps the read-out noise from reusing the numbers of the quantum
            // noise.
            std::uint64_t state =
                rowState(m_seed, kStreamElectronic, request.frameNumber, std::uint64_t(y));
            std::uint16_t* out = frame + std::size_t(y) * kFrameWidth;
            for (int x = 0; x < kFrameWidth; x += 4) {
                const std::uint64_t bits = splitMix(state);
                for (int k = 0; k < 4; ++k) {
                    const float noise =
                        float(kElectronicNoiseAdu) * normal[std::uint32_t(bits >> (16 * k))];
                    // Uses the constant kNominalOffset, not the offset map; this model applies no
                    // gain map, defects or row noise.
                    const float v = float(kNominalOffset) + sum[std::size_t(x + k)] + noise;
                    // The 0.5 rounds to the nearest value, and the clamp keeps the cast within
                    // 0..16383.
                    out[x + k] = std::uint16_t(std::clamp(v + 0.5f, 0.0f, float(kMaxValue)));
                }
            }
        }
    });
}

} // namespace vd
