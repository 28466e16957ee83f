// edge_scene.cpp - the covered part of each pixel behind the tilted edge.
#include "edge_scene.h"

#include "frame_synthesis.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vd {
namespace {

// The integral of clamp(u, 0, 1) from 0 to u.
double clampedIntegral(double u)
{
    if (u <= 0)
        return 0;
    if (u >= 1)
        return u - 0.5;
    return 0.5 * u * u;
}

// The covered part of the unit square [0, 1) x [0, 1) when the plate covers
// a > edge(b) with edge(b) = start + b * slope: the mean over b of the covered
// length clamp(1 - edge(b), 0, 1), exactly.
double coveredPart(double start, double slope)
{
    const double u0 = 1.0 - start, u1 = u0 - slope;
    if (std::abs(slope) < 1e-12)
        return std::clamp(u0, 0.0, 1.0);
    return (clampedIntegral(u0) - clampedIntegral(u1)) / (u0 - u1);
}

} // namespace

double edgeTransmission(Scene scene, int x, int y)
{
    assert(isEdgeScene(scene));
    const double slope = std::tan(kEdgeAngleDegrees * M_PI / 180.0);
    const double centre = kFrameWidth / 2.0;
    // Across the edge (a) and along it (b), both in pixels.
    const double across = scene == Scene::EdgeVertical ? x : y;
    const double along = scene == Scene::EdgeVertical ? y : x;
    const double edgeAtPixel = centre + (along - centre) * slope - across;
    return 1.0 - coveredPart(edgeAtPixel, slope) * (1.0 - kEdgeTransmission);
}

void edgeTransmissionRow(Scene scene, int y, float* out, int width)
{
    for (int x = 0; x < width; ++x)
        out[x] = float(edgeTransmission(scene, x, y));
}

} // namespace vd
