// Quarter turns of a square plane, in place.
#pragma once

#include <cstdint>

namespace kernels {

// Clockwise by code x 90 degrees: for code 1 the pixel at row r, column c moves
// to row c, column side-1-r (top left to top right); code 2 is a half turn,
// code 3 a quarter turn counter-clockwise. Codes outside 1..3 leave the plane
// unchanged.
void rotateReference(uint16_t* frame, int side, int code);

// The same, turning 64 x 64 tiles in cache so that the plane is only walked
// along its rows, on up to `threads` workers (as for workerCount,
// kernels/parallel.h). 32 kB of tiles per worker, on its stack.
void rotate(uint16_t* frame, int side, int code, int threads = 0);

} // namespace kernels
