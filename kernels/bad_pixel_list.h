// A bad pixel map held as the list of the pixels it marks, each with the ring
// of neighbours its value comes from. A map marks about a hundred pixels of
// nine million: correcting from the list reads only those and their
// neighbours, where the map itself is scanned whole at every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_identity.h"

namespace kernels {

struct BadPixelList {
    int width = 0;
    int height = 0;
    // Index y * width + x of every marked pixel, ascending.
    std::vector<uint32_t> pixels;
    // For each of them, the radius of the smallest square ring around it that
    // holds an unmarked pixel (1 .. kBadPixelMaxRadius); 0 when none does, so
    // the pixel keeps its value.
    std::vector<uint8_t> radius;
    // One bit per pixel of the plane, set for the unmarked ones.
    std::vector<uint64_t> usable;

    bool isUsable(std::size_t i) const { return (usable[i >> 6] >> (i & 63)) & 1; }
};

// The list of `map` (as for badPixelCorrection). False, with the list empty,
// when there is no memory for it.
bool makeBadPixelList(const uint16_t* map, int width, int height, BadPixelList& list);

// Each listed pixel with a ring becomes the mean, rounded half up, of the
// unmarked pixels on that ring (clipped to the plane): bit for bit what
// badPixelCorrection does with the map the list was made from. The frame has
// the list's width and height.
void badPixelListCorrectionReference(uint16_t* frame, const BadPixelList& list);
// The same on up to `threads` workers (as for workerCount, kernels/parallel.h).
void badPixelListCorrection(uint16_t* frame, const BadPixelList& list, int threads = 0);

// The bad pixel map file at a path, read (as readBadPixelMap reads it) only
// when the file there is not the one read last: a map replaced, rewritten or
// touched is read again at the next call, an unchanged one is not.
class HeldBadPixelMap {
public:
    // The list of the full-frame map at `path` (a host path); nullptr when the
    // file is no usable map or no memory is to be had.
    const BadPixelList* at(const char* path);

private:
    bool m_held = false;
    std::string m_path;
    files::FileIdentity m_identity;
    BadPixelList m_list;
};

} // namespace kernels
