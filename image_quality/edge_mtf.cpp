// edge_mtf.cpp - edge position, oversampled ESF, LSF and its transform.
#include "edge_mtf.h"

#include "linearised_region.h"
#include "measurement_setup.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace image_quality {
namespace {

struct Line {
    double at0 = 0;   // edge position (pixels across) at the first row's centre
    double slope = 0; // pixels across per row along
};

// Transposes a square plane so that a horizontal edge can be treated as a vertical one.
void transpose(std::vector<float>& plane, int side)
{
    for (int y = 0; y < side; ++y)
        for (int x = y + 1; x < side; ++x)
            std::swap(plane[std::size_t(y) * side + std::size_t(x)],
                      plane[std::size_t(x) * side + std::size_t(y)]);
}

// Sum of the absolute differences across the rows (dx) and down the columns (dy).
bool edgeRunsDownColumns(const std::vector<float>& plane, int side)
{
    double dx = 0, dy = 0;
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const std::size_t i = std::size_t(y) * side + std::size_t(x);
            dx += std::abs(plane[i + 1] - plane[i]);
            dy += std::abs(plane[i + std::size_t(side)] - plane[i]);
        }
    return dx >= dy;
}

// The edge's position in one row, in pixel coordinates (a pixel x spans x..x+1):
// the centroid of the differences within `half` of the largest 9-pixel step.
std::optional<double> edgeInRow(const float* row, int side, int half)
{
    int best = -1;
    double bestStep = 0;
    for (int x = 4; x + 5 < side; ++x) {
        const double step = std::abs(double(row[x + 5]) - row[x - 4]);
        if (step > bestStep) {
            bestStep = step;
            best = x;
        }
    }
    if (best < 0)
        return std::nullopt;
    const double sign = row[best + 5] > row[best - 4] ? 1.0 : -1.0;
    double weight = 0, moment = 0;
    for (int x = std::max(0, best - half); x < std::min(side - 1, best + half); ++x) {
        const double d = sign * (double(row[x + 1]) - row[x]); // the step between x and x + 1
        weight += d;
        moment += d * (x + 1);
    }
    if (!(weight > 0))
        return std::nullopt;
    return moment / weight;
}

// Least-squares line through (row centre, position), then again without the
// rows more than two pixels off the first line.
std::optional<Line> fitEdge(const std::vector<std::optional<double>>& positions)
{
    std::optional<Line> line;
    for (int pass = 0; pass < 2; ++pass) {
        double n = 0, sy = 0, sx = 0, syy = 0, sxy = 0;
        for (std::size_t y = 0; y < positions.size(); ++y) {
            if (!positions[y])
                continue;
            const double r = double(y) + 0.5, p = *positions[y];
            if (line && std::abs(p - (line->at0 + line->slope * r)) > 2.0)
                continue;
            n += 1;
            sy += r;
            sx += p;
            syy += r * r;
            sxy += r * p;
        }
        const double d = n * syy - sy * sy;
        if (n < 16 || !(d > 0))
            return std::nullopt;
        Line next;
        next.slope = (n * sxy - sy * sx) / d;
        next.at0 = (sx - next.slope * sy) / n;
        line = next;
    }
    return line;
}

double sinc(double x)
{
    return std::abs(x) < 1e-12 ? 1.0 : std::sin(x) / x;
}

} // namespace

Outcome<EdgeMtf> measureEdgeMtf(const std::vector<FrameView>& edges, const SignalTransfer* stp,
                                const EdgeSettings& s)
{
    using Result = Outcome<EdgeMtf>;
    const int side = s.analysisSide;
    if (auto problem = analysisAreaProblem(edges, side, "MTF", "edge"))
        return Result::failure(*problem);
    std::vector<float> plane = linearisedRegion(edges, centredRegion(edges[0], side, side), stp);

    EdgeMtf result;
    result.orientation =
        edgeRunsDownColumns(plane, side) ? EdgeOrientation::Vertical : EdgeOrientation::Horizontal;
    if (result.orientation == EdgeOrientation::Horizontal)
        transpose(plane, side);

    std::vector<std::optional<double>> positions(static_cast<std::size_t>(side));
    for (int y = 0; y < side; ++y)
        positions[std::size_t(y)] = edgeInRow(plane.data() + std::size_t(y) * side, side, 8);
    const auto line = fitEdge(positions);
    if (!line)
        return Result::failure("no straight edge found in the frames' central area");
    const double angle = std::atan(line->slope);
    result.angleDegrees = angle * 180.0 / M_PI;
    if (std::abs(result.angleDegrees) < s.minimumAngleDegrees
        || std::abs(result.angleDegrees) > s.maximumAngleDegrees)
        return Result::failure("the edge is at " + std::to_string(result.angleDegrees)
                               + " degrees; it must be tilted by "
                               + std::to_string(s.minimumAngleDegrees) + " to "
                               + std::to_string(s.maximumAngleDegrees) + " degrees");

    // The oversampled ESF: bin b holds distances [b / oversampling - halfWidth, ...).
    const int bins = 2 * s.halfWidth * s.oversampling;
    std::vector<double> sum(std::size_t(bins), 0.0);
    std::vector<int> count(std::size_t(bins), 0);
    const double cosine = std::cos(angle);
    for (int y = 0; y < side; ++y) {
        const double centre = line->at0 + line->slope * (y + 0.5);
        const int first = std::max(0, int(std::floor(centre)) - s.halfWidth - 2);
        const int last = std::min(side - 1, int(std::floor(centre)) + s.halfWidth + 2);
        const float* row = plane.data() + std::size_t(y) * side;
        for (int x = first; x <= last; ++x) {
            const double distance = (x + 0.5 - centre) * cosine;
            const long b = std::lround(std::floor((distance + s.halfWidth) * s.oversampling));
            if (b < 0 || b >= bins)
                continue;
            sum[std::size_t(b)] += row[x];
            ++count[std::size_t(b)];
        }
    }
    std::vector<double> esf(static_cast<std::size_t>(bins));
    for (int b = 0; b < bins; ++b) {
        if (count[std::size_t(b)] == 0)
            return Result::failure("the edge spread function has an empty bin; the edge is too "
                                   "short or too little tilted");
        esf[std::size_t(b)] = sum[std::size_t(b)] / count[std::size_t(b)];
    }

    // LSF sample i lies between bins i and i + 1, at distance x_i (pixels).
    const double binPx = 1.0 / s.oversampling;
    std::vector<double> lsf, where;
    for (int i = 0; i + 1 < bins; ++i) {
        const double x = (i + 1) * binPx - s.halfWidth;
        const double window = 0.5 * (1.0 + std::cos(M_PI * x / s.halfWidth));
        lsf.push_back((esf[std::size_t(i) + 1] - esf[std::size_t(i)]) * window);
        where.push_back(x * s.pixelPitchMm);
    }
    double area = 0;
    for (double v : lsf)
        area += v;
    if (std::abs(area) <= 0)
        return Result::failure("the edge has no contrast");
    const double binMm = binPx * s.pixelPitchMm;
    result.mtf.frequencyPerMm = curveFrequencies();
    for (double f : result.mtf.frequencyPerMm) {
        double re = 0, im = 0;
        for (std::size_t i = 0; i < lsf.size(); ++i) {
            re += lsf[i] * std::cos(2.0 * M_PI * f * where[i]);
            im -= lsf[i] * std::sin(2.0 * M_PI * f * where[i]);
        }
        const double binTransfer =
            sinc(M_PI * f * binMm); // of the bins, and again of the difference
        result.mtf.value.push_back(std::hypot(re, im) / std::abs(area)
                                   / (binTransfer * binTransfer));
    }
    return result;
}

} // namespace image_quality
