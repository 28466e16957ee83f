// libFuzzer target: the send queue's reading of a queued file.
//
// The input is a file's bytes as the queue would find them in its folder.
// The check must refuse anything that is not a whole image with a reason,
// without a crash, a read out of bounds or a stack overflow in DCMTK's
// recursive parser (the structure walk runs first and never recurses). What
// it accepts must have passed every check, so a second look agrees.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "archive_io/dicom_file_check.h"
#include "archive_io/dicom_structure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    archive::WholeImageInfo info;
    const archive::Status whole = archive::checkWholeImage(bytes, &info);
    if (whole.ok() && (!archive::checkDicomStructure(bytes).ok() || info.sopInstance.empty()))
        std::abort(); // accepted what the checks refuse
    if (!whole.ok() && whole.message().empty())
        std::abort(); // a refusal must say why
    return 0;
}
