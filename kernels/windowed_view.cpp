// A frame through a grey window onto a screen picture: reference and fast versions.
#include "kernels/windowed_view.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/parallel.h"

namespace kernels {

uint8_t windowGrey(uint16_t value, const GreyWindow& window)
{
    assert(window.width >= 1 && window.width <= 65536);
    const int64_t above = int64_t(value) - window.low;
    int64_t grey = 0;
    if (above >= window.width)
        grey = 255;
    else if (above > 0)
        grey = above * 256 / window.width;
    return uint8_t(window.invert ? 255 - grey : grey);
}

namespace {

uint32_t greyPixel(uint8_t grey)
{
    return 0xff000000u | uint32_t(grey) * 0x010101u;
}

// The frame row or column a picture row or column samples. The shift of a
// negative position rounds toward minus infinity, which is the floor wanted.
int64_t sampled(int64_t origin, int64_t step, int index)
{
    return (origin + int64_t(index) * step) >> ViewSampling::kFractionBits;
}

} // namespace

void renderWindowedReference(const uint16_t* frame, int frameWidth, int frameHeight,
                             const ViewSampling& sampling, const GreyWindow& window,
                             uint32_t background, const Picture& picture)
{
    assert(sampling.stepX > 0 && sampling.stepY > 0);
    for (int i = 0; i < picture.height; ++i) {
        const int64_t row = sampled(sampling.originY, sampling.stepY, i);
        uint32_t* out = picture.pixels + std::size_t(i) * picture.stride;
        for (int j = 0; j < picture.width; ++j) {
            const int64_t column = sampled(sampling.originX, sampling.stepX, j);
            if (row < 0 || row >= frameHeight || column < 0 || column >= frameWidth)
                out[j] = background;
            else
                out[j] = greyPixel(windowGrey(
                    frame[std::size_t(row) * std::size_t(frameWidth) + std::size_t(column)],
                    window));
        }
    }
}

namespace {

// The window's greys for a run of values, in vector lanes: the quotient
// (v - low) x 256 / width is taken in single precision. With n = v - low
// limited to 0 .. width, n x 256 (at most 2^24) and width (at most 2^16) are
// exact floats, and the correctly rounded quotient has the exact quotient's
// floor: below 256 the floats lie 2^-16 apart at most, while a quotient that
// is not a whole number lies at least 1 / width >= 2^-16 below the next one,
// more than the half step that rounding could add. (tests/kernels checks the
// first and last value of every grey for every width.) Inversion is 255 - g,
// which for 0 .. 255 is g XOR 255.
VELA_TARGET_CLONES
void greyRun(const uint16_t* __restrict source, int count, int32_t low, int32_t width,
             uint32_t flip, uint32_t* __restrict out)
{
    const float divisor = float(width);
    for (int k = 0; k < count; ++k) {
        int32_t n = int32_t(source[k]) - low;
        n = n < 0 ? 0 : n;
        n = n < width ? n : width;
        int32_t grey = int32_t(float(n * 256) / divisor);
        grey = grey < 255 ? grey : 255;
        out[k] = 0xff000000u | (uint32_t(grey) ^ flip) * 0x010101u;
    }
}

// What every row shares: the columns inside the frame lie in [first, last)
// because steps are positive, and the picture shows them consecutively when
// the step is exactly one frame pixel.
struct RowPlan {
    std::vector<int32_t> columns;
    int first = 0, last = 0;
    bool consecutive = false;
};

RowPlan planColumns(const ViewSampling& sampling, int frameWidth, int pictureWidth)
{
    RowPlan plan;
    plan.columns.resize(std::size_t(pictureWidth));
    int first = pictureWidth, last = pictureWidth;
    for (int j = 0; j < pictureWidth; ++j) {
        const int64_t column = sampled(sampling.originX, sampling.stepX, j);
        plan.columns[std::size_t(j)] = int32_t(std::clamp<int64_t>(column, -1, frameWidth));
        if (column >= 0 && first == pictureWidth)
            first = j;
        if (column >= frameWidth && last == pictureWidth)
            last = j;
    }
    plan.first = std::min(first, last);
    plan.last = last;
    plan.consecutive = sampling.stepX == ViewSampling::kOne;
    return plan;
}

} // namespace

void renderWindowed(const uint16_t* frame, int frameWidth, int frameHeight,
                    const ViewSampling& sampling, const GreyWindow& window, uint32_t background,
                    const Picture& picture, int threads)
{
    assert(sampling.stepX > 0 && sampling.stepY > 0);
    if (picture.width <= 0 || picture.height <= 0)
        return;
    assert(window.width >= 1 && window.width <= 65536);
    const uint32_t flip = window.invert ? 255u : 0u;
    const RowPlan plan = planColumns(sampling, frameWidth, picture.width);
    const std::size_t rowBytes = std::size_t(picture.width) * sizeof(uint32_t);

    // Per worker, the sampled values of one row when the columns are not consecutive.
    const int workers =
        workerCount(threads, std::size_t(picture.height) * std::size_t(picture.width));
    std::vector<uint16_t> gathered(
        plan.consecutive ? 0 : std::size_t(workers) * std::size_t(picture.width));
    const auto renderRows = [&](int worker, std::size_t begin, std::size_t end) {
        int64_t previous = -1; // the frame row of the row above, when this worker drew it
        for (std::size_t i = begin; i < end; ++i) {
            uint32_t* out = picture.pixels + i * picture.stride;
            const int64_t row = sampled(sampling.originY, sampling.stepY, int(i));
            if (row < 0 || row >= frameHeight) {
                std::fill_n(out, picture.width, background);
                previous = -1;
                continue;
            }
            if (row == previous) { // zoomed in: the same frame row again
                std::memcpy(out, out - picture.stride, rowBytes);
                continue;
            }
            previous = row;
            std::fill_n(out, plan.first, background);
            std::fill_n(out + plan.last, picture.width - plan.last, background);
            const uint16_t* source = frame + std::size_t(row) * std::size_t(frameWidth);
            const int count = plan.last - plan.first;
            if (count <= 0)
                continue;
            if (!plan.consecutive) {
                uint16_t* values =
                    gathered.data() + std::size_t(worker) * std::size_t(picture.width);
                for (int k = 0; k < count; ++k)
                    values[k] = source[plan.columns[std::size_t(plan.first + k)]];
                source = values;
            } else {
                source += plan.columns[std::size_t(plan.first)];
            }
            greyRun(source, count, window.low, window.width, flip, out + plan.first);
        }
    };
    const std::size_t rows = std::size_t(picture.height);
    forEachRange(rows, chunkCount(rows, kRowsPerChunk, workers), workers, renderRows);
}

} // namespace kernels
