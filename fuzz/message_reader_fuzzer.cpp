// libFuzzer target: the module's reader of the detector's byte stream.
//
// The input is what a detector might send after the greeting request. The
// reader must reject anything malformed without ever asking for frame bytes
// outside the 18,874,368-byte frame; the frame here is exactly that long, so
// AddressSanitizer catches any write past it. The first input byte picks the
// largest piece handed to the reader at once, so that the fuzzer also
// explores messages split at every point.
#include "message_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::vector<std::uint8_t> frame(zelvar::wire::kFrameBytes);
    if (size == 0)
        return 0;
    const std::uint32_t maxPiece = data[0] == 0 ? 0xFFFFFFFFu : data[0];
    ++data;
    --size;

    zelvar::MessageReader reader;
    std::size_t pos = 0;
    while (pos < size) {
        zelvar::MessageReader::Need need = reader.need();
        std::uint32_t n = need.length;
        if (n > maxPiece)
            n = maxPiece;
        if (n > size - pos)
            n = std::uint32_t(size - pos);
        if (need.toFrame) {
            if (std::uint64_t(need.frameOffset) + n > frame.size())
                std::abort(); // the reader promised never to do this
            std::memcpy(frame.data() + need.frameOffset, data + pos, n);
        } else {
            std::memcpy(need.scratch, data + pos, n);
        }
        pos += n;
        if (reader.advance(n).kind == zelvar::MessageReader::Kind::Error)
            break;
    }
    return 0;
}
