/*
 * Allocates five buffers on 64-byte boundaries when the store is built and the receive buffer
 * later on request, and frees all six when the store is destroyed. A failed allocation aborts the
 * process, so none of the five buffers made at construction is ever null.
 */
#include "core/frame_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/frame_geometry.h"

namespace {

// Both sizes are multiples of 64, so the buffers can start on a cache line.
constexpr size_t kBufferAlignment = 64;
// std::aligned_alloc needs the size to be a multiple of the alignment: 19,000,000 is 64 x 296,875
// and 28,311,552 is 64 x 442,368.
static_assert(frame::kBufferBytes % kBufferAlignment == 0
              && frame::kDisplayBytes % kBufferAlignment == 0);

uint8_t* allocateBuffer(size_t bytes)
{
    auto* buffer = static_cast<uint8_t*>(std::aligned_alloc(kBufferAlignment, bytes));
    if (buffer == nullptr) {
        std::fprintf(stderr, "frame store: cannot allocate %zu bytes for a frame buffer\n", bytes);
        std::abort();
    }
    return buffer;
}

} // namespace

FrameStore::FrameStore()
    : m_image(allocateBuffer(frame::kBufferBytes)), m_display(allocateBuffer(frame::kDisplayBytes)),
      m_bright(allocateBuffer(frame::kBufferBytes)), m_dark(allocateBuffer(frame::kBufferBytes)),
      m_correcting(allocateBuffer(frame::kBufferBytes))
{
    clearPicture();
}

FrameStore::~FrameStore()
{
    std::free(m_image);
    std::free(m_display);
    std::free(m_bright);
    std::free(m_dark);
    std::free(m_correcting);
    // m_receive is still null when allocateReceive never ran, and free(nullptr) does nothing.
    std::free(m_receive);
}

void FrameStore::allocateReceive()
{
    if (m_receive != nullptr)
        return;
    m_receive = allocateBuffer(frame::kBufferBytes);
    std::memset(m_receive, 0, frame::kBufferBytes);
}

void FrameStore::clearPicture()
{
    std::memset(m_image, 0, frame::kBufferBytes);
    std::memset(m_display, 0, frame::kDisplayBytes);
}
