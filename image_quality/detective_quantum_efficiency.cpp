// detective_quantum_efficiency.cpp - MTF² over fluence times NNPS.
#include "detective_quantum_efficiency.h"

#include "measurement_setup.h"

#include <cmath>
#include <string>

namespace image_quality {

// Fluence grows linearly with kerma, kRqa5PhotonFluence being photons per mm² per µGy.
double photonFluence(double kermaUGy)
{
    return kRqa5PhotonFluence * kermaUGy;
}

Outcome<FrequencyCurve> detectiveQuantumEfficiency(const FrequencyCurve& mtf,
                                                   const FrequencyCurve& nnps, double kermaUGy)
{
    using Result = Outcome<FrequencyCurve>;
    // Written as !(k > 0), so that NaN is refused as well; isfinite refuses infinity.
    if (!(kermaUGy > 0) || !std::isfinite(kermaUGy))
        return Result::failure("the DQE needs the kerma of the NNPS frames, above 0 µGy");
    const double q = photonFluence(kermaUGy);
    FrequencyCurve dqe;
    // The result takes the NNPS frequencies; an NNPS with no points gives an empty curve, not a
    // failure.
    for (std::size_t i = 0; i < nnps.frequencyPerMm.size(); ++i) {
        const double f = nnps.frequencyPerMm[i];
        const auto m = valueAt(mtf, f);
        if (!m)
            return Result::failure("the MTF has no value at " + std::to_string(f) + " cycles/mm");
        // Also catches zero and NaN before they are divided by.
        if (!(nnps.value[i] > 0))
            return Result::failure("the NNPS is not above 0 at " + std::to_string(f)
                                   + " cycles/mm");
        dqe.frequencyPerMm.push_back(f);
        // With MTF 0.6 and q·NNPS 0.5, DQE is 0.36 / 0.5 = 0.72.
        dqe.value.push_back(*m * *m / (q * nnps.value[i]));
    }
    return dqe;
}

} // namespace image_quality
