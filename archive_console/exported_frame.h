// The frame that export takes out of the console: the working frame as the
// raw file holds it (read in place, never changed) and what the pipeline did
// to it. GUI thread only; the pixels are valid until the next frame arrives.
#pragma once

#include <cstdint>
#include <functional>

#include "archive_io/frame_image.h"
#include "core/working_frame.h"

struct ExportedFrame {
    const uint16_t* pixels = nullptr; // row-major, top row first, no padding
    int width = 0;
    int height = 0;
    WorkingFrameRecord record;

    bool valid() const { return pixels != nullptr && width > 0 && height > 0; }
    archive::FrameImage image() const
    {
        return {{pixels, std::size_t(width) * std::size_t(height)}, width, height};
    }
};

// Asked afresh at each export: the buffers are allocated once the
// Acquisition page is up, and the record changes with every frame.
using ExportedFrameSource = std::function<ExportedFrame()>;
