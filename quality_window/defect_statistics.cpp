/*
 * Classifies the marks of a bad pixel map. A first pass counts marks per row and column and finds
 * the defective lines. A second pass splits each remaining mark into dead or hot by comparing its
 * flat value with the flat's median.
 */
#include "quality_window/defect_statistics.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

namespace quality {

namespace {

std::uint16_t medianOf(std::vector<std::uint16_t> values)
{
    // Works on its own copy, since nth_element reorders. For an even count it takes the upper of
    // the two middle values.
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

DefectCounts countDefects(const std::vector<std::uint16_t>& map,
                          const std::vector<std::uint16_t>& flat, int width, int height)
{
    assert(width > 0 && height > 0);
    assert(map.size() == std::size_t(width) * std::size_t(height) && flat.size() == map.size());
    std::vector<int> perRow(static_cast<std::size_t>(height), 0);
    std::vector<int> perColumn(static_cast<std::size_t>(width), 0);
    DefectCounts counts;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (map[std::size_t(y) * std::size_t(width) + std::size_t(x)] != 0) {
                ++perRow[std::size_t(y)];
                ++perColumn[std::size_t(x)];
                ++counts.markedPixels;
            }
    std::vector<bool> lineRow(static_cast<std::size_t>(height), false);
    std::vector<bool> lineColumn(static_cast<std::size_t>(width), false);
    for (int y = 0; y < height; ++y)
        if (2 * perRow[std::size_t(y)] > width) {
            lineRow[std::size_t(y)] = true;
            ++counts.rows;
        }
    for (int x = 0; x < width; ++x)
        if (2 * perColumn[std::size_t(x)] > height) {
            lineColumn[std::size_t(x)] = true;
            ++counts.columns;
        }
    // Without marks there is no need for the median, which copies and partly sorts the whole flat.
    if (counts.markedPixels == 0)
        return counts;
    const std::uint16_t median = medianOf(flat);
    for (int y = 0; y < height; ++y) {
        // Rows that are lines are counted once as a row, and rows without marks are skipped whole.
        if (lineRow[std::size_t(y)] || perRow[std::size_t(y)] == 0)
            continue;
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            // A mark in a defective column is counted only with that column.
            if (map[i] == 0 || lineColumn[std::size_t(x)])
                continue;
            if (flat[i] < median)
                ++counts.deadPixels;
            else
                ++counts.hotPixels;
        }
    }
    return counts;
}

} // namespace quality
