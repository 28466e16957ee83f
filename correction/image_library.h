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
    // ran_no(frame, rows) then sh_val(frame) in one pass over the frame, the
    // same bit for bit; when set, the chain calls it in their place. The
    // library's own sets it; a caller that puts in a ran_no or sh_val of its
    // own must clear it to see them called.
    std::function<void(uint8_t* frame, int32_t rows)> ran_no_then_sh_val;
};

// libzelvar_master's six functions, and ran_no with sh_val from the kernels
// they are made of.
const ImageLibrary& zelvarMasterLibrary();
