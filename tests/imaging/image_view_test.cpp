// The image view in a main window: conversion from the page's controls and the
// Calibration page's adjustments, bands, the time stamp, drawing into the image
// area and the pointer readout.
#include <gtest/gtest.h>

#include <QTest>

#include <cstring>

#include "imaging/image_area.h"
#include "imaging/image_view.h"
#include "platform/local_time.h"
#include "resources/acquisition_ids.h"
#include "resources/main_window_ids.h"
#include "tests/support/main_window_fixture.h"

using namespace acquisition_ids;

namespace {

constexpr int kSide = 3072;
constexpr size_t kDisplayBytes = size_t(kSide) * kSide * 3;

class ImageView : public ::testing::Test {
protected:
    MainWindowFixture f;
    CVelaDlg& w = f.window();
    CAcquisition& page = w.acquisitionPage();

    ~ImageView() override { platform::setLocalTimeSource({}); }

    uint16_t* frame() { return reinterpret_cast<uint16_t*>(page.frames().image()); }
    void setPixel(int row, int column, uint16_t value)
    {
        frame()[size_t(row) * kSide + size_t(column)] = value;
    }
    const uint8_t* displayPixel(int row, int column)
    {
        return page.frames().display() + (size_t(row) * kSide + size_t(column)) * 3;
    }
    QWidget* area() { return w.GetDlgItem(main_window_ids::kIdImageArea); }
    QString readout() { return w.GetDlgItemText(main_window_ids::kIdPixelReadout); }
};

// The conversion takes s, B and C from the display settings (list 1006 shows
// s, the Calibration page sets B and C).
TEST_F(ImageView, ConversionReadsItsAdjustments)
{
    struct Case {
        const char* name;
        int shift, brightness, contrast;
        uint16_t value;
        uint8_t expected;
    } cases[] = {
        {"s 7: 40000 / 128 = 312, low byte 56", 7, 0, 0, 40000, 56},
        {"s 0: low byte of 300", 0, 0, 0, 300, 44},
        {"B 1 clamps 65535 to 16383, / 128 = 127", 7, 1, 0, 65535, 127},
        {"C 100, s 0: 200 + 72 -> 255", 0, 0, 100, 200, 255},
        {"C -100 is mid grey", 3, 0, -100, 12345, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.displaySettings().setShift(c.shift);
        w.displaySettings().brightness = c.brightness;
        w.displaySettings().contrast = c.contrast;
        setPixel(1234, 567, c.value);
        w.imageView().ConvertForDisplay(255, 0);
        const uint8_t* pixel = displayPixel(1234, 567);
        EXPECT_EQ(pixel[0], c.expected);
        EXPECT_EQ(pixel[1], c.expected);
        EXPECT_EQ(pixel[2], c.expected);
    }
}

TEST_F(ImageView, BandFiveChangesOnlyItsRows)
{
    std::memset(page.frames().display(), 0xAA, kDisplayBytes);
    w.displaySettings().setShift(0);
    for (size_t i = 0; i < size_t(kSide) * kSide; ++i)
        frame()[i] = 7;
    w.imageView().ConvertForDisplay(5, 0);
    const size_t bandStart = size_t(2560) * kSide * 3;
    for (size_t i = 0; i < kDisplayBytes; ++i) {
        const uint8_t expected = i < bandStart ? 0xAA : 7;
        ASSERT_EQ(page.frames().display()[i], expected)
            << "byte " << i << " row " << i / (kSide * 3);
    }
}

TEST_F(ImageView, StampOnlyForFlagOne)
{
    platform::setLocalTimeSource([] { return platform::LocalTime{2009, 3, 7, 14, 5, 9}; });
    w.imageView().ConvertForDisplay(255, 0);
    w.imageView().ConvertForDisplay(255, 2);
    EXPECT_EQ(page.GetDlgItemText(kIdTimeLabel), QStringLiteral("00/00/0000 00:00:00"));
    w.imageView().ConvertForDisplay(3, 1);
    EXPECT_EQ(page.GetDlgItemText(kIdTimeLabel), QStringLiteral("03/07/2009 14:05:09"));
    // A clock that cannot be read leaves the last stamp.
    platform::setLocalTimeSource([] { return std::optional<platform::LocalTime>{}; });
    w.imageView().ConvertForDisplay(255, 1);
    EXPECT_EQ(page.GetDlgItemText(kIdTimeLabel), QStringLiteral("03/07/2009 14:05:09"));
}

TEST_F(ImageView, DrawShowsTheCropScaledByNearestSamples)
{
    // Display pixel (r, c) gets blue = c & 0xff, green = r & 0xff, red = (r + c) & 0xff,
    // so every sample tells where it came from.
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            uint8_t* p = page.frames().display() + (size_t(r) * kSide + size_t(c)) * 3;
            p[0] = uint8_t(c), p[1] = uint8_t(r), p[2] = uint8_t(r + c);
        }
    w.imageView().DrawImage();
    auto* view = area()->findChild<ImageArea*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(view->geometry(), area()->rect());
    const QImage& picture = view->picture();
    ASSERT_EQ(picture.size(), area()->size());
    // The frame is square, the area wider than high: the picture is the
    // area's height square, centred, the background on either side.
    ASSERT_GT(picture.width(), picture.height());
    const QRect square = ImageArea::pictureRect(picture.size());
    const int side = picture.height();
    EXPECT_EQ(square, QRect((picture.width() - side) / 2, 0, side, side));
    auto expect = [&](int i, int j) {
        const int r = 36 + i * 3036 / side, c = 36 + j * 3036 / side;
        EXPECT_EQ(picture.pixel(square.left() + j, i), qRgb((r + c) & 0xff, r & 0xff, c & 0xff))
            << i << "," << j;
    };
    expect(0, 0); // the picture's top-left shows display pixel (36, 36)
    expect(side - 1, side - 1);
    expect(side / 2, side / 3);
    const QRgb background = view->palette().color(QPalette::Window).rgb();
    for (const int y : {0, side / 2, side - 1}) {
        EXPECT_EQ(picture.pixel(0, y), background);
        EXPECT_EQ(picture.pixel(square.left() - 1, y), background);
        EXPECT_EQ(picture.pixel(square.right() + 1, y), background);
        EXPECT_EQ(picture.pixel(picture.width() - 1, y), background);
    }
    // A second draw reuses the same widget.
    w.imageView().DrawImage();
    EXPECT_EQ(area()->findChildren<ImageArea*>().size(), 1);
}

// "Normalization" shows the current frame again with the shift the
// administrator picked.
TEST_F(ImageView, NormalizationConvertsAndDraws)
{
    setPixel(100, 100, 1000);
    page.SetCurSel(kIdDisplayShift, 2);
    page.SendCommand(kIdDisplayShift);
    page.SendCommand(kIdNormalization);
    EXPECT_EQ(displayPixel(100, 100)[0], 250);
    ASSERT_NE(area()->findChild<ImageArea*>(), nullptr);
    EXPECT_EQ(page.GetDlgItemText(kIdTimeLabel), QStringLiteral("00/00/0000 00:00:00"));
}

TEST(ImageViewBeforeStart, DrawImageDoesNothingBeforeThePageIsReady)
{
    MainWindowFixture::Options options;
    options.initialise = false;
    MainWindowFixture f(options);
    f.window().imageView().DrawImage();
    f.window().imageView().ConvertForDisplay(255, 1);
    QWidget* area = f.window().GetDlgItem(main_window_ids::kIdImageArea);
    if (area != nullptr) {
        EXPECT_EQ(area->findChild<ImageArea*>(), nullptr);
    }
}

// Before any frame the image area shows the page's black working frame,
// not the window's background.
TEST(ImageViewStart, FirstPaintShowsABlackPicture)
{
    MainWindowFixture::Options options;
    options.show = true;
    MainWindowFixture f(options);
    QWidget* area = f.window().GetDlgItem(main_window_ids::kIdImageArea);
    const QImage painted =
        f.window().grab(QRect(area->mapTo(&f.window(), QPoint(0, 0)), area->size())).toImage();
    ASSERT_EQ(painted.size(), area->size());
    const QRect square = ImageArea::pictureRect(area->size());
    for (int y = square.top(); y <= square.bottom(); y += 7)
        for (int x = square.left(); x <= square.right(); x += 7)
            ASSERT_EQ(painted.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
}

TEST_F(ImageView, ReadoutWithoutConnectionIsZero)
{
    w.link().m_nUnitID = -1;
    setPixel(0, 0, 4321);
    const QString zero = QStringLiteral("Device Position : (0 , 0)          Pixel Value : 0 ");
    const QPoint topLeft = area()->mapTo(&w, QPoint(0, 0));
    for (const QPoint p :
         {topLeft, topLeft + QPoint(100, 50), QPoint(w.width() - 2, w.height() - 2)}) {
        w.SetDlgItemText(main_window_ids::kIdPixelReadout, QString());
        w.imageView().PointerReadout(p);
        EXPECT_EQ(readout(), zero);
    }
}

// The readout names the frame pixel drawn under the pointer, crop included,
// and says nothing beside the picture.
TEST_F(ImageView, ReadoutNamesThePixelDrawnUnderThePointer)
{
    w.link().m_nUnitID = 0;
    // The display image tells each pixel's row and column, as in the drawing test.
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            uint8_t* p = page.frames().display() + (size_t(r) * kSide + size_t(c)) * 3;
            p[0] = uint8_t(c), p[1] = uint8_t(r), p[2] = uint8_t(r + c);
        }
    w.imageView().DrawImage();
    const QImage& picture = area()->findChild<ImageArea*>()->picture();
    const QRect square = ImageArea::pictureRect(area()->size());
    const QPoint origin = area()->mapTo(&w, square.topLeft());
    const int side = square.width();
    for (const QPoint at : {QPoint(0, 0), QPoint(side - 1, side - 1), QPoint(side / 3, side / 2)}) {
        SCOPED_TRACE(at.x() * 10000 + at.y());
        const int column = 36 + at.x() * 3036 / side, row = 36 + at.y() * 3036 / side;
        setPixel(row, column, uint16_t(1000 + at.x()));
        w.imageView().PointerReadout(origin + at);
        EXPECT_EQ(readout(),
                  QStringLiteral("Device Position : (%1 , %2)          Pixel Value : %3 ")
                      .arg(column)
                      .arg(row)
                      .arg(1000 + at.x()));
        // The very pixel the picture shows there.
        EXPECT_EQ(picture.pixel(square.topLeft() + at),
                  qRgb((row + column) & 0xff, row & 0xff, column & 0xff));
    }
    const QString last = readout();

    // Beside the picture, inside the area or not, the last readout stays.
    for (const QPoint beside : {origin - QPoint(1, 0), origin + QPoint(side, 0),
                                origin + QPoint(0, side), origin - QPoint(0, 1)}) {
        w.imageView().PointerReadout(beside);
        EXPECT_EQ(readout(), last);
    }
}

// A real pointer movement over the drawn picture reaches the main window
// through the image widget.
TEST(ImageViewPointer, MovementOverThePictureReachesTheReadout)
{
    MainWindowFixture::Options options;
    options.show = true;
    MainWindowFixture f(options);
    CVelaDlg& w = f.window();
    w.link().m_nUnitID = 0;
    // The picture's top-left shows frame pixel (36, 36).
    reinterpret_cast<uint16_t*>(w.acquisitionPage().frames().image())[36 * kSide + 36] = 777;
    w.imageView().DrawImage();
    QWidget* area = w.GetDlgItem(main_window_ids::kIdImageArea);
    const QPoint corner = area->mapTo(&w, ImageArea::pictureRect(area->size()).topLeft());
    QTest::mouseMove(&w, corner);
    QTest::mouseMove(&w, corner);
    EXPECT_EQ(w.GetDlgItemText(main_window_ids::kIdPixelReadout),
              QStringLiteral("Device Position : (36 , 36)          Pixel Value : 777 "));
}

} // namespace
