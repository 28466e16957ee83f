// edge_mtf.h - the presampling MTF from frames of a slightly tilted edge.
//
// As the DQE standard describes: the frames' central analysis area is
// linearised (through the STP) and averaged; the edge's position is found in
// every line across it (the centroid of the line's differences around their
// largest step) and a straight line is fitted through the positions, which
// gives the edge's angle. Every pixel is then placed at its distance from the
// edge, and the pixels within the settings' halfWidth of it are averaged in bins of a
// quarter pixel: the oversampled edge spread function (ESF). Its differences
// are the line spread function (LSF); under a Hann window its Fourier
// transform, normalized at zero frequency, is the MTF, divided by the
// transfer of the quarter-pixel bins and of the difference (each a sinc) so
// that neither lowers it.
//
// One orientation a call, found from the frames: an edge running down the
// columns (nearly vertical) gives the MTF along the rows, one running along
// the rows the MTF along the columns.
#pragma once

#include "frame_view.h"
#include "frequency_curve.h"
#include "measurement_setup.h"
#include "outcome.h"
#include "signal_transfer.h"

#include <vector>

namespace image_quality {

enum class EdgeOrientation {
    Vertical,   // the edge runs down the columns; MTF along the rows
    Horizontal, // the edge runs along the rows; MTF along the columns
};

struct EdgeSettings {
    int analysisSide = 1536; // centred square holding the edge, in pixels
    int halfWidth = 32;      // pixels each side of the edge in the ESF
    int oversampling = 4;    // ESF bins per pixel
    double pixelPitchMm = kPixelPitchMm;
    double minimumAngleDegrees = 0.5; // below it the bins cannot all be filled
    double maximumAngleDegrees = 10.0;
};

struct EdgeMtf {
    FrequencyCurve mtf; // on curveFrequencies(), 1 at zero frequency
    EdgeOrientation orientation = EdgeOrientation::Vertical;
    double angleDegrees = 0; // of the edge against its nearest axis
};

// Frames of one size showing the same edge; with stp null their values are
// taken as linear. Fails with a reason when there is no frame, they differ in
// size or are smaller than the analysis area, no edge is found, or its angle
// is outside the settings' range.
Outcome<EdgeMtf> measureEdgeMtf(const std::vector<FrameView>& edges, const SignalTransfer* stp,
                                const EdgeSettings& settings = {});

} // namespace image_quality
