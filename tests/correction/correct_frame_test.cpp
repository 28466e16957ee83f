// The correction chain: for a table of settings it gives, bit for bit, what
// the image library's steps give when called by hand in the console's order;
// the G-Filter is the 3 x 3 median.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "correction/correct_frame.h"
#include "kernels/frame.h"
#include "kernels/median_filter.h"
#include "zelvar_master.h"

namespace {

using correction::CorrectionRecord;
using correction::CorrectionSettings;
using kernels::kFramePixels;
using kernels::kFrameSide;
using Frame = std::vector<uint16_t>;

uint8_t* bytes(Frame& f)
{
    return reinterpret_cast<uint8_t*>(f.data());
}
const uint8_t* bytes(const Frame& f)
{
    return reinterpret_cast<const uint8_t*>(f.data());
}

// A frame with structure in rows and columns, a bright and a dark frame, and
// a map marking a pixel, a short row and a dead pixel of the bright frame.
struct Calibration {
    Frame raw = Frame(kFramePixels), bright = Frame(kFramePixels), dark = Frame(kFramePixels);
    std::string map;

    Calibration()
    {
        for (std::size_t i = 0; i < kFramePixels; ++i) {
            const std::size_t x = i % kFrameSide, y = i / kFrameSide;
            dark[i] = uint16_t(90 + (x * 7 + y * 3) % 40);
            bright[i] = uint16_t(dark[i] + 6000 + (x * 13 + y * 29) % 900);
            raw[i] = uint16_t(dark[i] + 2500 + (x / 64 % 2) * 700 + (y % 11) * 5
                              + (i * 2654435761u >> 27));
        }
        bright[500 * kFrameSide + 700] = dark[500 * kFrameSide + 700]; // no response
        raw[1200 * kFrameSide + 40] = 16000;                           // a hot pixel
        Frame marks(kFramePixels, 0);
        marks[500 * kFrameSide + 700] = 1;
        for (int x = 100; x < 160; ++x)
            marks[2000 * kFrameSide + x] = 1;
        map = (std::filesystem::temp_directory_path()
               / ("correct_frame_test_" + std::to_string(::getpid()) + ".raw"))
                  .string();
        std::ofstream(map, std::ios::binary)
            .write(reinterpret_cast<const char*>(marks.data()),
                   std::streamsize(kernels::kFrameBytes));
    }
    ~Calibration() { std::filesystem::remove(map); }
};

// The console's steps, one by one.
Frame byHand(const Calibration& c, const CorrectionSettings& s)
{
    Frame frame = c.raw;
    if (s.corrections) {
        GainOffsetCorrection(bytes(frame), bytes(c.bright), bytes(c.dark),
                             (s.gain ? 1 : 0) + (s.offset ? 2 : 0));
        if (s.badPixelMap)
            Implement_BPM(bytes(frame), c.map.c_str());
        if (s.medianFilter)
            kernels::medianFilter3x3(frame.data(), kFrameSide, kFrameSide);
        ran_no(bytes(frame), 2);
        sh_val(bytes(frame));
        AV(bytes(frame));
    }
    MY_Rotate(bytes(frame), s.rotation);
    return frame;
}

TEST(CorrectFrame, GivesWhatTheStepsByHandGiveForEachSetting)
{
    const Calibration c;
    const struct {
        CorrectionSettings settings;
        CorrectionRecord record;
    } cases[] = {
        {{.gain = true, .offset = true, .badPixelMap = true, .medianFilter = true, .rotation = 1},
         {.corrected = true,
          .gainOffsetKind = 3,
          .badPixels = true,
          .medianFiltered = true,
          .rotation = 1}},
        {{.gain = true, .offset = true, .badPixelMap = true, .medianFilter = false, .rotation = 0},
         {.corrected = true, .gainOffsetKind = 3, .badPixels = true}},
        {{.gain = true, .offset = false, .badPixelMap = false, .medianFilter = true, .rotation = 2},
         {.corrected = true, .gainOffsetKind = 1, .medianFiltered = true, .rotation = 2}},
        {{.gain = false, .offset = true, .badPixelMap = true, .medianFilter = false, .rotation = 3},
         {.corrected = true, .gainOffsetKind = 2, .badPixels = true, .rotation = 3}},
        {{.gain = false,
          .offset = false,
          .badPixelMap = false,
          .medianFilter = false,
          .rotation = 0},
         {.corrected = true, .gainOffsetKind = 0}},
        // A test pattern: only rotated, whatever the boxes say.
        {{.gain = true,
          .offset = true,
          .badPixelMap = true,
          .medianFilter = true,
          .corrections = false,
          .rotation = 1},
         {.corrected = false, .rotation = 1}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << t.record.gainOffsetKind << " map " << t.settings.badPixelMap
                     << " median " << t.settings.medianFilter << " corrections "
                     << t.settings.corrections << " rotation " << t.settings.rotation);
        Frame frame = c.raw;
        const CorrectionRecord record = correction::correctFrame(
            t.settings, bytes(frame),
            {.bright = bytes(c.bright), .dark = bytes(c.dark), .badPixelMap = c.map});
        EXPECT_EQ(record, t.record);
        EXPECT_TRUE(frame == byHand(c, t.settings));
    }
}

// The references are only read, and a frame with no map named skips the map
// even when the box asks for it (the console names the map it found).
TEST(CorrectFrame, LeavesTheReferencesAloneAndSkipsAMapNotNamed)
{
    const Calibration c;
    const Frame bright = c.bright, dark = c.dark;
    Frame frame = c.raw;
    const CorrectionSettings settings{.badPixelMap = true};
    const CorrectionRecord record = correction::correctFrame(
        settings, bytes(frame), {.bright = bytes(c.bright), .dark = bytes(c.dark)});
    EXPECT_FALSE(record.badPixels);
    EXPECT_TRUE(c.bright == bright && c.dark == dark);
    CorrectionSettings withoutMap = settings;
    withoutMap.badPixelMap = false;
    EXPECT_TRUE(frame == byHand(c, withoutMap));
}

// The G-Filter alone (the library's steps put aside): a lone hot pixel goes,
// the frame's edge keeps its values.
TEST(CorrectFrame, GFilterRemovesALoneHotPixelAndKeepsTheEdges)
{
    const auto nothing = [](uint8_t*) {};
    const ImageLibrary still{
        .GainOffsetCorrection = [](uint8_t*, const uint8_t*, const uint8_t*, int32_t) {},
        .Implement_BPM = [](uint8_t*, const char*) {},
        .ran_no = [](uint8_t*, int32_t) {},
        .sh_val = nothing,
        .AV = nothing,
        .MY_Rotate = [](uint8_t*, int32_t) {},
    };
    Frame frame(kFramePixels, 500);
    frame[1000 * kFrameSide + 2000] = 65535;
    frame[0] = 9; // an edge pixel with no equal
    const CorrectionRecord record =
        correction::correctFrame({.medianFilter = true}, bytes(frame), {}, still);
    EXPECT_TRUE(record.medianFiltered);
    EXPECT_EQ(frame[1000 * kFrameSide + 2000], 500);
    EXPECT_EQ(frame[0], 9);
}

} // namespace
