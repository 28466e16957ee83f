#include "correction/image_library.h"

#include "zelvar_master.h"

const ImageLibrary& zelvarMasterLibrary()
{
    static const ImageLibrary library{
        .GainOffsetCorrection = ::GainOffsetCorrection,
        .Implement_BPM = ::Implement_BPM,
        .ran_no = ::ran_no,
        .sh_val = ::sh_val,
        .AV = ::AV,
        .MY_Rotate = ::MY_Rotate,
    };
    return library;
}
