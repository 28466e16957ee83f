// polynomial_trend.cpp - least-squares quadratic surface, subtracted.
#include "polynomial_trend.h"

#include <array>
#include <cassert>
#include <cmath>
#include <utility>

namespace image_quality {
namespace {

// Six terms: a constant, two linear and three quadratic.
constexpr int kTerms = 6;
using Basis = std::array<double, kTerms>;

// Coordinates scaled to -1..1 keep the normal equations well conditioned.
Basis basisAt(double x, double y)
{
    return {1.0, x, y, x * x, x * y, y * y};
}

// Solves a x = b by elimination with partial pivoting; a is symmetric positive
// definite here, so no pivot is zero.
Basis solve(std::array<Basis, kTerms> a, Basis b)
{
    // Forward elimination; the pivot row and its right-hand entry are swapped together so the
    // system is unchanged.
    for (int col = 0; col < kTerms; ++col) {
        int pivot = col;
        for (int r = col + 1; r < kTerms; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col]))
                pivot = r;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        // Entries left of col in the rows below are already zero, so each row update starts at
        // col.
        for (int r = col + 1; r < kTerms; ++r) {
            const double factor = a[r][col] / a[col][col];
            for (int c = col; c < kTerms; ++c)
                a[r][c] -= factor * a[col][c];
            b[r] -= factor * b[col];
        }
    }
    Basis x{};
    // Back substitution from the last row up, using the x values already found to its right.
    for (int r = kTerms - 1; r >= 0; --r) {
        double s = b[r];
        for (int c = r + 1; c < kTerms; ++c)
            s -= a[r][c] * x[c];
        x[r] = s / a[r][r];
    }
    return x;
}

} // namespace

double removeQuadraticTrend(std::vector<float>& plane, int width, int height)
{
    assert(width >= 3 && height >= 3 && plane.size() == std::size_t(width) * std::size_t(height));
    // Maps pixel 0 to -1 and pixel width - 1 to +1 (width 2048 gives sx = 2/2047); at least 3
    // pixels a side are needed, since with 2 the squares all equal 1 and match the constant term,
    // making the system singular.
    const double sx = 2.0 / (width - 1), sy = 2.0 / (height - 1);
    std::array<Basis, kTerms> normal{};
    Basis right{};
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double v = plane[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            const Basis phi = basisAt(x * sx - 1.0, y * sy - 1.0);
            // Only the upper triangle of the normal matrix is summed here, then mirrored below
            // after the loop.
            for (int r = 0; r < kTerms; ++r) {
                right[r] += phi[r] * v;
                for (int c = r; c < kTerms; ++c)
                    normal[r][c] += phi[r] * phi[c];
            }
            // The raw values are summed as well, for the mean that is returned.
            sum += v;
        }
    for (int r = 0; r < kTerms; ++r)
        for (int c = 0; c < r; ++c)
            normal[r][c] = normal[c][r];
    const Basis k = solve(normal, right);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Basis phi = basisAt(x * sx - 1.0, y * sy - 1.0);
            double trend = 0;
            for (int t = 0; t < kTerms; ++t)
                trend += k[t] * phi[t];
            // After this the plane holds the least-squares residuals, with no constant, linear or
            // quadratic part left.
            plane[std::size_t(y) * std::size_t(width) + std::size_t(x)] -= float(trend);
        }
    // The mean of the values before subtraction, since the plane itself is now centred near zero.
    return sum / (double(width) * height);
}

} // namespace image_quality
