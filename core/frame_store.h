// The frame store: the console's frame-sized buffers: the receive buffer the
// module writes frames into, the working frame the pipeline corrects and the
// views read, the 8-bit display image, and the bright and dark frames the
// corrections read. Allocated once, for the console's whole life, on 64-byte
// boundaries (the pixel kernels like whole cache lines); the working frame
// and the display image start zeroed, the receive buffer is made (zeroed) when
// the console starts its link. Qt-free; the buffers are touched on the GUI
// thread only, except the receive buffer, which the module's receive thread
// fills while it is handed over, and the correction buffer (with the bright
// and dark frames it reads), which the correction thread has while it works.
#pragma once

#include <cstdint>

class FrameStore {
public:
    // Without its buffers the console can neither show nor store a frame:
    // a failed allocation ends the process, with the size on stderr.
    FrameStore();
    ~FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    uint8_t* image() const { return m_image; }     // frame::kBufferBytes
    uint8_t* display() const { return m_display; } // frame::kDisplayBytes
    uint8_t* bright() const { return m_bright; }   // frame::kBufferBytes
    uint8_t* dark() const { return m_dark; }       // frame::kBufferBytes
    // A normal frame while it is corrected, before it becomes the working
    // frame; frame::kBufferBytes.
    uint8_t* correcting() const { return m_correcting; }
    // nullptr until allocateReceive(); frame::kBufferBytes.
    uint8_t* receive() const { return m_receive; }

    // Makes the 19,000,000-byte receive buffer, zeroed; once.
    void allocateReceive();

    // A black picture: the working frame and the display image zeroed.
    void clearPicture();

private:
    uint8_t* m_image;
    uint8_t* m_display;
    uint8_t* m_bright;
    uint8_t* m_dark;
    uint8_t* m_correcting;
    uint8_t* m_receive = nullptr;
};
