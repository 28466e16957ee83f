// The C interface's contracts on the full frame, and the worked cases of
// each operation's arithmetic.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "kernels/frame.h"
#include "kernels/frame_levels.h"
#include "kernels/gain_offset.h"
#include "kernels/median_filter.h"
#include "tests/support/test_frames.h"
#include "zelvar_master.h"

using namespace testframes;
namespace fs = std::filesystem;

namespace {

constexpr int kSide = kernels::kFrameSide;

uint8_t* bytes(Plane& p)
{
    return reinterpret_cast<uint8_t*>(p.data());
}
uint16_t& at(Plane& p, int row, int col)
{
    return p[std::size_t(row) * kSide + col];
}
uint16_t at(const Plane& p, int row, int col)
{
    return p[std::size_t(row) * kSide + col];
}

class TempDir {
public:
    TempDir()
    {
        char name[] = "/tmp/zelvar_master_test.XXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path_); }
    fs::path operator/(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

void writeFile(const fs::path& path, const void* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

TEST(Library, RotateFourQuarterTurnsGiveTheFrameBack)
{
    const Plane original = fullRange(kernels::kFramePixels, 7);
    Plane frame = original;
    at(frame, 0, 0) = 4242;
    at(frame, 0, 1) = 4343;
    Plane marked = frame;
    MY_Rotate(bytes(frame), 1);
    // Clockwise: top-left goes to top-right; its right neighbour goes below it.
    EXPECT_EQ(at(frame, 0, kSide - 1), 4242);
    EXPECT_EQ(at(frame, 1, kSide - 1), 4343);
    for (int turn = 0; turn < 3; ++turn)
        MY_Rotate(bytes(frame), 1);
    EXPECT_EQ(frame, marked);
    MY_Rotate(bytes(frame), 2);
    EXPECT_EQ(at(frame, kSide - 1, kSide - 1), 4242);
    MY_Rotate(bytes(frame), 3); // five quarter turns in all: top right
    EXPECT_EQ(at(frame, 0, kSide - 1), 4242);
    MY_Rotate(bytes(frame), 3);
    EXPECT_EQ(frame, marked);
}

TEST(Library, RotateWithCodeOutsideZeroToThreeLeavesTheFrame)
{
    Plane frame = fullRange(kernels::kFramePixels, 8);
    const Plane before = frame;
    for (int code : {0, -1, 4, 90, -2147483647 - 1}) {
        MY_Rotate(bytes(frame), code);
        ASSERT_EQ(frame, before) << code;
    }
}

TEST(Library, DoublingSaturatesAt32767)
{
    struct Case {
        uint16_t in, out;
    } const cases[] = {{0, 0},         {1, 2},         {8191, 16382}, {16383, 32766},
                       {16384, 32767}, {40000, 32767}, {65535, 32767}};
    Plane frame(kernels::kFramePixels, 0);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        frame[i * 1000 + 5] = cases[i].in;
    sh_val(bytes(frame));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(frame[i * 1000 + 5], cases[i].out) << cases[i].in;
}

// Worked values on a 4 x 1 plane: bright 1000, 3000, 100, 2000; dark 100 everywhere.
TEST(Library, GainOffsetArithmetic)
{
    const Plane bright = {1000, 3000, 100, 2000}, dark = {100, 100, 100, 100};
    struct Case {
        int kind;
        Plane raw, want;
    } const cases[] = {
        // Offset only: raw - dark, clamped at 0 and 16383.
        {2, {50, 1100, 30000, 100}, {0, 1000, 16383, 0}},
        // Gain only: raw x mean(bright) / bright, mean = 6100 / 4 = 1525;
        // 1000 x 1525 / 1000 = 1525; 1000 x 1525 / 3000 = 508.33 -> 508;
        // 999 x 1525 / 100 = 15234.75 -> 15235; 1 x 1525 / 2000 = 0.76 -> 1.
        {1, {1000, 1000, 999, 1}, {1525, 508, 15235, 1}},
        // Both: (raw - dark) x M / (bright - dark), M = mean(900, 2900, 0, 1900) = 1425;
        // 1000: 900 x 1425 / 900 = 1425; 1550: 1450 x 1425 / 2900 = 712.5 -> 713;
        // bright = dark: denominator 0, left as 0 for the bad pixel map;
        // raw below dark -> 0.
        {3, {1000, 1550, 5000, 50}, {1425, 713, 0, 0}},
        {0, {1, 2, 3, 65535}, {1, 2, 3, 65535}},
    };
    for (const Case& c : cases) {
        Plane ref = c.raw, fast = c.raw;
        kernels::gainOffsetCorrectionReference(ref.data(), bright.data(), dark.data(), 4, 1,
                                               c.kind);
        kernels::gainOffsetCorrection(fast.data(), bright.data(), dark.data(), 4, 1, c.kind, 1);
        EXPECT_EQ(ref, c.want) << "kind " << c.kind;
        EXPECT_EQ(fast, c.want) << "kind " << c.kind;
    }
}

TEST(Library, GainOffsetOnTheFullFrame)
{
    Plane frame(kernels::kFramePixels, 2100), bright(kernels::kFramePixels, 4100),
        dark(kernels::kFramePixels, 100);
    at(bright, 10, 10) = 4100 + 4000; // twice as sensitive: half the signal after correction
    GainOffsetCorrection(bytes(frame), bytes(bright), bytes(dark), 3);
    // Mean gain: 4000 + 4000 / 9437184 -> 4000.000423..., float 4000.0004.
    EXPECT_EQ(at(frame, 0, 0), 2000);
    EXPECT_EQ(at(frame, 10, 10), 1000);
    Plane unchanged = frame;
    GainOffsetCorrection(bytes(frame), nullptr, nullptr, 3);
    GainOffsetCorrection(bytes(frame), bytes(bright), bytes(dark), 7);
    EXPECT_EQ(frame, unchanged);
}

TEST(Library, BadPixelMapReplacesMarkedPixelsFromUsableNeighbours)
{
    TempDir dir;
    Plane map(kernels::kFramePixels, 0), frame(kernels::kFramePixels, 0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            at(frame, y, x) = uint16_t((y * 7 + x * 3) % 1000 + 1000);
    const Plane clean = frame;
    // A hot pixel marked with a value other than 1; a seam row; a 3 x 3
    // cluster whose centre has no usable neighbour; the top-left corner.
    at(map, 100, 200) = 7;
    at(frame, 100, 200) = 16383;
    for (int x = 0; x < kSide; ++x)
        at(map, 512, x) = 1;
    for (int y = 310; y < 313; ++y)
        for (int x = 310; x < 313; ++x)
            at(map, y, x) = 1;
    at(map, 0, 0) = 1;
    writeFile(dir / "BPM.raw", map.data(), kernels::kFrameBytes);

    Implement_BPM(bytes(frame), (dir / "BPM.raw").c_str());
    // The plane is linear in x and y away from the wrap of the modulo, so the
    // neighbour mean is the pixel's own clean value.
    EXPECT_EQ(at(frame, 100, 200), at(clean, 100, 200));
    EXPECT_EQ(at(frame, 512, 1000), at(clean, 512, 1000));
    // Corner: mean of (0,1), (1,0), (1,1) = (1003 + 1007 + 1010 + 1) / 3 = 1006.67 -> 1007.
    EXPECT_EQ(at(frame, 0, 0), 1007);
    // Cluster centre: the ring of radius 2 holds its 16 usable pixels.
    EXPECT_EQ(at(frame, 311, 311), at(clean, 311, 311));
    EXPECT_EQ(at(frame, 5, 5), at(clean, 5, 5));
}

TEST(Library, BadPixelMapThatCannotBeUsedLeavesTheFrame)
{
    TempDir dir;
    const Plane map(kernels::kFramePixels, 1);
    writeFile(dir / "short.raw", map.data(), kernels::kFrameBytes - 1);
    writeFile(dir / "long.raw", map.data(), kernels::kFrameBytes);
    {
        std::ofstream(dir / "long.raw", std::ios::app) << 'x';
    }
    writeFile(dir / "empty.raw", map.data(), 0);
    fs::create_directory(dir / "folder.raw");
    // A whole map that marks one pixel, but reached through a link: not followed.
    Plane onePixel(kernels::kFramePixels, 0);
    onePixel[100 * kernels::kFrameSide + 100] = 1;
    writeFile(dir / "whole.map", onePixel.data(), kernels::kFrameBytes);
    fs::create_symlink(dir / "whole.map", dir / "link.raw");
    ASSERT_EQ(::mkfifo((dir / "fifo.raw").c_str(), 0600), 0); // nobody writes it: must not hang
    Plane frame = fullRange(kernels::kFramePixels, 9);
    const Plane before = frame;
    for (const char* name : {"missing.raw", "short.raw", "long.raw", "empty.raw", "folder.raw",
                             "link.raw", "fifo.raw"}) {
        Implement_BPM(bytes(frame), (dir / name).c_str());
        ASSERT_EQ(frame, before) << name;
    }
    Implement_BPM(bytes(frame), nullptr);
    Implement_BPM(bytes(frame), "");
    EXPECT_EQ(frame, before);
}

// The map is held between calls and read again only when the file at the
// path is another one (replaced), or was rewritten (its size or time).
TEST(Library, BadPixelMapIsReadAgainOnlyWhenTheFileChanges)
{
    TempDir dir;
    const fs::path path = dir / "BPM.raw";
    const auto mapMarking = [](int row) {
        Plane map(kernels::kFramePixels, 0);
        at(map, row, 100) = 1;
        return map;
    };
    // Which of the probe rows the call corrected: a marked pixel of a flat
    // frame takes its neighbours' value.
    const auto correctedRows = [&] {
        Plane frame(kernels::kFramePixels, 500);
        for (int row : {10, 20, 30})
            at(frame, row, 100) = 9000;
        Implement_BPM(bytes(frame), path.c_str());
        std::vector<int> rows;
        for (int row : {10, 20, 30})
            if (at(frame, row, 100) == 500)
                rows.push_back(row);
        return rows;
    };
    const auto modified = [&] {
        struct stat status = {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0);
        return status.st_mtim;
    };
    const auto setModified = [&](timespec when) {
        const timespec times[2] = {{0, UTIME_OMIT}, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };

    writeFile(path, mapMarking(10).data(), kernels::kFrameBytes);
    EXPECT_EQ(correctedRows(), std::vector<int>{10});

    // Rewritten in place with its size and time kept: the same file as far
    // as anyone can tell, so the map held is used, not read again.
    const timespec first = modified();
    {
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        const Plane map = mapMarking(20);
        out.write(reinterpret_cast<const char*>(map.data()), std::streamsize(kernels::kFrameBytes));
    }
    setModified(first);
    EXPECT_EQ(correctedRows(), std::vector<int>{10});
    // Its time moved by a nanosecond: read again.
    setModified({first.tv_sec, first.tv_nsec == 999999999 ? 0 : first.tv_nsec + 1});
    EXPECT_EQ(correctedRows(), std::vector<int>{20});

    // Another file put in its place (as every durable write does), with the
    // same size and time: read again.
    const timespec second = modified();
    const fs::path next = dir / "next.raw";
    writeFile(next, mapMarking(30).data(), kernels::kFrameBytes);
    fs::rename(next, path);
    setModified(second);
    EXPECT_EQ(correctedRows(), std::vector<int>{30});

    // Gone, or no map any more: nothing held is used.
    fs::remove(path);
    EXPECT_EQ(correctedRows(), std::vector<int>{});
    writeFile(dir / "whole.map", mapMarking(30).data(), kernels::kFrameBytes);
    fs::create_symlink(dir / "whole.map", path);
    EXPECT_EQ(correctedRows(), std::vector<int>{});
}

TEST(Library, RowNoiseReachZeroOrNegativeLeavesTheFrame)
{
    Plane frame = fullRange(kernels::kFramePixels, 10);
    const Plane before = frame;
    ran_no(bytes(frame), 0);
    ran_no(bytes(frame), -3);
    EXPECT_EQ(frame, before);
}

TEST(Library, NullFrameIsIgnored)
{
    GainOffsetCorrection(nullptr, nullptr, nullptr, 3);
    Implement_BPM(nullptr, "/nonexistent");
    ran_no(nullptr, 2);
    sh_val(nullptr);
    AV(nullptr);
    MY_Rotate(nullptr, 1);
}

TEST(Library, FrameLevelsAsTheConsoleComputesThem)
{
    Plane frame(kernels::kFramePixels, 0);
    EXPECT_EQ(kernels::normalLevel(frame.data()), 0);
    EXPECT_EQ(kernels::brightLevel(frame.data()), 0);
    std::fill(frame.begin(), frame.end(), 16383);
    EXPECT_EQ(kernels::normalLevel(frame.data()), 16363);
    EXPECT_EQ(kernels::brightLevel(frame.data()), 0);
    // Pixel i gets i % 10000: levels 0 .. 7183 occur 944 times, the rest 943.
    // Running sum at level L >= 7184: 944 x 7184 + 943 x (L - 7183), which
    // first reaches 8,493,465 at L = 8999; at L < 7184: 944 x (L + 1), which
    // first reaches 4,718,592 at L = 4998 (4,718,856).
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint16_t(i % 10000);
    EXPECT_EQ(kernels::normalLevel(frame.data()), 8999);
    EXPECT_EQ(kernels::brightLevel(frame.data()), 4998);
}

TEST(Library, MedianFilterRemovesAnImpulseAndKeepsBorders)
{
    Plane p(5 * 5, 100);
    p[12] = 65535; // centre
    p[0] = 0;      // corner stays: borders are not filtered
    kernels::medianFilter3x3(p.data(), 5, 5, 1);
    EXPECT_EQ(p[12], 100);
    EXPECT_EQ(p[0], 0);
}

} // namespace
