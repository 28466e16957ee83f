// polynomial_trend.h - removing the slow trend of a flat frame before its noise is measured.
#pragma once

#include <vector>

namespace image_quality {

// Fits a + bx + cy + dx² + exy + fy² to the plane (width x height, row-major)
// by least squares, subtracts it, and returns the plane's mean before.
double removeQuadraticTrend(std::vector<float>& plane, int width, int height);

} // namespace image_quality
