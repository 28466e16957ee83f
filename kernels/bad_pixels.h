// Bad pixel correction: replaces the pixels a bad pixel map marks (dead, hot,
// the panel's seam rows, a defective column) from their usable neighbours.
#pragma once

#include <cstdint>

#include "platform/file_identity.h"

namespace kernels {

// map: same shape as the plane, any value other than 0 marks a defective pixel.
// Each marked pixel becomes the mean, rounded half up, of the unmarked pixels
// in the smallest square window of radius r = 1, 2, ... kBadPixelMaxRadius
// around it (clipped to the plane) that holds any; with r = 1 those are its 8
// neighbours. Only unmarked pixels are read and only marked ones written, so
// the result does not depend on the order of work. A marked pixel with no
// unmarked pixel within kBadPixelMaxRadius keeps its value.
constexpr int kBadPixelMaxRadius = 4;
void badPixelCorrectionReference(uint16_t* frame, const uint16_t* map, int width, int height);

// The same, skipping the unmarked stretches of the map a vector at a time, on
// up to `threads` workers (as for workerCount, kernels/parallel.h).
void badPixelCorrection(uint16_t* frame, const uint16_t* map, int width, int height,
                        int threads = 0);

// Reads a bad pixel map file of one full frame (kernels/frame.h) into `map`
// (kFramePixels values). False, with `map` in an unspecified state, when the
// file is missing, unreadable, a symbolic link, not a regular file or not
// exactly kFrameBytes long. With `identity`, that of the file read.
bool readBadPixelMap(const char* path, uint16_t* map, files::FileIdentity* identity = nullptr);

} // namespace kernels
