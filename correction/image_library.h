// The calls of the image-processing library (libzelvar_master, see
// zelvar_master.h) as the correction chain makes them (correct_frame.h): each
// works in place on the frame. The console uses the library itself; a test
// may put functions of its own in their place to see the calls, their order
// and their arguments, and vela-frame puts in a bad pixel correction over the
// map it has read already.
#pragma once

#include <cstdint>
#include <functional>

struct ImageLibrary {
    std::function<void(uint8_t* frame, const uint8_t* bright, const uint8_t* dark, int32_t kind)>
        GainOffsetCorrection;
    std::function<void(uint8_t* frame, const char* mapPath)> Implement_BPM;
    std::function<void(uint8_t* frame, int32_t rows)> ran_no;
    std::function<void(uint8_t* frame)> sh_val;
    std::function<void(uint8_t* frame)> AV;
    std::function<void(uint8_t* frame, int32_t code)> MY_Rotate;
};

// libzelvar_master's six functions.
const ImageLibrary& zelvarMasterLibrary();
