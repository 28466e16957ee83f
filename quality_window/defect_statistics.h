// Defect statistics of the panel for the QA report, from its bad pixel map
// ("BPM.raw": one 16-bit value a pixel, non-zero where the pixel is marked)
// and a flat frame of the series. Qt-free.
//
// A row or column with more than half of its pixels marked is a defective
// line (the panel's seam rows are whole marked rows); its pixels are not
// counted again as pixels. Any other marked pixel is dead when the flat shows
// it below the flat's median value (it gives little or no signal) and hot
// otherwise.
#pragma once

#include <cstdint>
#include <vector>

namespace quality {

struct DefectCounts {
    int deadPixels = 0;
    int hotPixels = 0;
    int rows = 0;
    int columns = 0;
    int markedPixels = 0; // all the map marks, lines included
};

// map and flat hold width x height values, row-major.
DefectCounts countDefects(const std::vector<std::uint16_t>& map,
                          const std::vector<std::uint16_t>& flat, int width, int height);

} // namespace quality
