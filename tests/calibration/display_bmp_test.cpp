// "Save BMP": the names, the exact file, and that an ordinary image reader
// shows the display image from it.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "calibration/display_bmp.h"

namespace {

using calibration::bmpFilePath;

TEST(DisplayBmp, TheChosenNameEndsInExactlyOneLowerCaseBmp)
{
    const std::pair<const char*, const char*> cases[] = {
        {"scan", "scan.bmp"},
        {"scan.bmp", "scan.bmp"},
        {"map", "map.bmp"},
        {"scan.BMP", "scan.BMP.bmp"}, // the comparison respects letter case
        {"scan.bmp.bmp", "scan.bmp.bmp"},
        {"/data/x-ray/chest", "/data/x-ray/chest.bmp"},
        {"/data/.bmp", "/data/.bmp"},
    };
    for (const auto& [chosen, written] : cases)
        EXPECT_EQ(bmpFilePath(chosen), written) << chosen;
}

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each pixel a colour of its own place, so that row order and byte order show.
std::vector<uint8_t> patternImage()
{
    std::vector<uint8_t> display(frame::kDisplayBytes);
    for (int y = 0; y < frame::kSide; ++y)
        for (int x = 0; x < frame::kSide; ++x) {
            uint8_t* p = &display[(std::size_t(y) * frame::kSide + std::size_t(x)) * 3];
            p[0] = uint8_t(x);     // blue
            p[1] = uint8_t(y);     // green
            p[2] = uint8_t(x ^ y); // red
        }
    display[0] = 0x11;
    display[1] = 0x22;
    display[2] = 0x33;
    return display;
}

TEST(DisplayBmp, TheFileIsTheHeaderAndTheDisplayImageTopRowFirst)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath("scan.bmp").toStdString();
    const std::vector<uint8_t> display = patternImage();
    ASSERT_TRUE(calibration::writeDisplayBmp(path, display.data()).ok());

    const std::vector<uint8_t> bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 28311606u);
    // Little-endian fields: size 28,311,606 = 0x01B00036, pixels at 54, a
    // 40-byte information header, width 3072 = 0xC00, height -3072 =
    // 0xFFFFF400, 1 plane, 24 bits, and zeros for compression, image size,
    // resolutions and colours.
    const std::vector<uint8_t> header = {
        'B',  'M',  0x36, 0x00, 0xB0, 0x01, 0,    0,    0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0,
        0x00, 0x0C, 0,    0,    0x00, 0xF4, 0xFF, 0xFF, 1, 0, 24,   0, 0, 0, 0,    0, 0, 0,
        0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0,    0, 0, 0, 0,    0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 54), header);
    EXPECT_EQ(bytes[54], 0x11); // the blue byte of the top-left pixel
    EXPECT_TRUE(std::equal(display.begin(), display.end(), bytes.begin() + 54));

    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(path)));
    ASSERT_EQ(image.size(), QSize(3072, 3072));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0x33, 0x22, 0x11));
    for (const auto& [x, y] : {std::pair{1, 0}, {3071, 0}, {0, 3071}, {1234, 567}, {3071, 3071}})
        EXPECT_EQ(image.pixel(x, y), qRgb((x ^ y) & 0xFF, y & 0xFF, x & 0xFF)) << x << ", " << y;
}

TEST(DisplayBmp, AFileThatCannotBeWrittenIsReportedAndNotLeftHalfWritten)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::vector<uint8_t> display(frame::kDisplayBytes, 0x80);
    const std::string missing = folder.filePath("no such folder/scan.bmp").toStdString();
    const platform::Status written = calibration::writeDisplayBmp(missing, display.data());
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.message().find(missing), std::string::npos) << written.message();

    // A folder in the way is refused and stays a folder.
    const std::string taken = folder.filePath("taken.bmp").toStdString();
    std::filesystem::create_directory(taken);
    EXPECT_FALSE(calibration::writeDisplayBmp(taken, display.data()).ok());
    EXPECT_TRUE(std::filesystem::is_directory(taken));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path().toStdString()),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
