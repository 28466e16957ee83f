// TIFF, PNG and DICOM export: what a reader of each format gets back, the
// attributes of the DICOM file and its validity, and what a failed write
// leaves behind.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csetjmp>
#include <csignal>
#include <functional>
#include <random>

#include <QImage>
#include <png.h>
#include <tiffio.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "archive_io/dicom_export.h"
#include "archive_io/png_export.h"
#include "archive_io/tiff_export.h"
#include "test_support.h"

using namespace archive_test;

namespace {

struct Size {
    int width;
    int height;
};

// Sizes that catch stride and strip faults: one pixel, odd sizes, a row wider
// than a strip, and the full frame (74 strips, the last one short).
const Size kSizes[] = {{1, 1}, {5, 3}, {3, 7}, {140000, 2}, {3072, 3072}};

// Stays zeroed when the file will not open. pixels is cleared when a row fails, so the comparison
// with the source fails.
struct TiffContent {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, photometric = 0, compression = 0, format = 0;
    std::vector<std::uint16_t> pixels;
};

// Reads one scanline per row straight into a width x height buffer of 16-bit values, matching one
// 16-bit sample per pixel.
TiffContent readTiff(const fs::path& path)
{
    TiffContent content;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return content;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &content.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &content.height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &content.bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &content.samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &content.photometric);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &content.compression);
    // Defaulted, so a file without a SampleFormat tag reads as TIFF's default, unsigned integer.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &content.format);
    // The multiply is done in size_t: 3072 x 3072 = 9437184 values.
    content.pixels.resize(std::size_t(content.width) * content.height);
    for (std::uint32_t row = 0; row < content.height; ++row)
        if (TIFFReadScanline(tiff, content.pixels.data() + std::size_t(row) * content.width, row)
            < 0)
            content.pixels.clear();
    TIFFClose(tiff);
    return content;
}

// colourType stays -1 when nothing was read.
struct PngContent {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = -1;
    std::vector<std::uint8_t> rowBytes; // as stored, no transformation
};

// Reads the rows exactly as the file stores them, so that the test and not
// libpng decides the byte order.
bool readPngRows(png_structp png, png_infop info, FILE* file, PngContent& content)
{
    // libpng jumps back here on any read error, making the function return false. The jump stays
    // within this function.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_read_info(png, info);
    content.width = png_get_image_width(png, info);
    content.height = png_get_image_height(png, info);
    content.depth = png_get_bit_depth(png, info);
    content.colourType = png_get_color_type(png, info);
    // Bytes per row as stored: 16-bit grey takes 2 per pixel, so a width of 5 gives 10.
    const std::size_t stride = png_get_rowbytes(png, info);
    content.rowBytes.resize(stride * content.height);
    for (png_uint_32 row = 0; row < content.height; ++row)
        png_read_row(png, content.rowBytes.data() + row * stride, nullptr);
    png_read_end(png, nullptr);
    return true;
}

PngContent readPng(const fs::path& path)
{
    PngContent content;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return content;
    // Created without custom error handlers, so libpng errors reach the setjmp in readPngRows.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A failed read leaves no rows, so the size assertion in the test fails.
    if (!readPngRows(png, info, file, content))
        content.rowBytes.clear();
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return content;
}

// Each test gets a fresh scratch folder.
class Export : public ::testing::Test {
protected:
    ScratchFolder folder;
};

TEST_F(Export, TiffGivesBackEveryValueAsA16BitGreyImage)
{
    for (const Size size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const auto pixels = testPixels(size.width, size.height);
        ASSERT_TRUE(archive::exportTiff({pixels, size.width, size.height}, folder / "a.tiff").ok());
        const TiffContent tiff = readTiff(folder / "a.tiff");
        EXPECT_EQ(tiff.width, std::uint32_t(size.width));
        EXPECT_EQ(tiff.height, std::uint32_t(size.height));
        EXPECT_EQ(tiff.bits, 16);
        EXPECT_EQ(tiff.samples, 1);
        EXPECT_EQ(tiff.photometric, PHOTOMETRIC_MINISBLACK);
        EXPECT_EQ(tiff.compression, COMPRESSION_NONE);
        EXPECT_EQ(tiff.format, SAMPLEFORMAT_UINT);
        EXPECT_TRUE(tiff.pixels == pixels);
    }
}

// PNG keeps 16-bit samples high byte first: bytes 0x12 0x34 give 0x1234.
TEST_F(Export, PngStoresSamplesBigEndianAndGivesBackEveryValue)
{
    for (const Size size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const auto pixels = testPixels(size.width, size.height);
        ASSERT_TRUE(archive::exportPng({pixels, size.width, size.height}, folder / "a.png").ok());
        const PngContent png = readPng(folder / "a.png");
        ASSERT_EQ(png.width, png_uint_32(size.width));
        ASSERT_EQ(png.height, png_uint_32(size.height));
        EXPECT_EQ(png.depth, 16);
        EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_GRAY);
        ASSERT_EQ(png.rowBytes.size(), pixels.size() * 2);
        std::vector<std::uint16_t> values(pixels.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = std::uint16_t(png.rowBytes[2 * i] << 8 | png.rowBytes[2 * i + 1]);
        EXPECT_TRUE(values == pixels);
    }
}

// QImage's Format_Grayscale16 keeps samples in host order, so its scanlines are read directly as
// uint16_t.
TEST_F(Export, PngReadsBackTheSameInQt)
{
    // A second, independent reader: QImage's 16-bit grey format is in host order.
    const auto pixels = testPixels(6, 4);
    ASSERT_TRUE(archive::exportPng({pixels, 6, 4}, folder / "a.png").ok());
    QImage image(QString::fromStdString((folder / "a.png").string()));
    ASSERT_EQ(image.format(), QImage::Format_Grayscale16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(image.constScanLine(y))[x],
                      pixels[std::size_t(y) * 6 + x])
                << x << ", " << y;
}

struct DicomCase {
    const char* name;
    archive::PresentationIntent intent;
    const char* sopClass;
};

const DicomCase kDicomCases[] = {
    {"for presentation", archive::PresentationIntent::ForPresentation,
     UID_DigitalXRayImageStorageForPresentation},
    {"for processing", archive::PresentationIntent::ForProcessing,
     UID_DigitalXRayImageStorageForProcessing},
};

// A 3072 x 3072 frame with completedInfo's attributes is written once per intent. The DICOM file
// is checked against the info, and its pixels against the source.
TEST_F(Export, DicomGivesBackThePixelsAndTheAttributes)
{
    const auto pixels = correctedFrame();
    for (const DicomCase& c : kDicomCases) {
        SCOPED_TRACE(c.name);
        archive::DicomImageInfo info = completedInfo();
        info.intent = c.intent;
        ASSERT_TRUE(archive::exportDicom({pixels, 3072, 3072}, info, folder / "a.dcm").ok());

        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile((folder / "a.dcm").c_str()).good());
        DcmDataset& d = *file.getDataset();
        EXPECT_EQ(textOf(*file.getMetaInfo(), DCM_TransferSyntaxUID),
                  UID_LittleEndianExplicitTransferSyntax);
        EXPECT_EQ(textOf(*file.getMetaInfo(), DCM_MediaStorageSOPClassUID), c.sopClass);
        EXPECT_EQ(textOf(d, DCM_SOPClassUID), c.sopClass);
        EXPECT_EQ(textOf(d, DCM_SOPInstanceUID), info.sopInstanceUid);
        EXPECT_EQ(textOf(d, DCM_StudyInstanceUID), info.studyInstanceUid);
        EXPECT_EQ(textOf(d, DCM_SeriesInstanceUID), info.seriesInstanceUid);
        EXPECT_EQ(textOf(d, DCM_PatientName), "Doe^Jane");
        EXPECT_EQ(textOf(d, DCM_PatientID), "P-0042");
        EXPECT_EQ(textOf(d, DCM_Modality), "DX");
        EXPECT_EQ(textOf(d, DCM_Manufacturer), "Zelvar");
        EXPECT_EQ(textOf(d, DCM_ManufacturerModelName), "Zelvar Master");
        EXPECT_EQ(textOf(d, DCM_SoftwareVersions), archive::consoleIdentity().softwareVersion);
        EXPECT_EQ(textOf(d, DCM_DetectorID), "ZV-17");
        EXPECT_EQ(textOf(d, DCM_ImagerPixelSpacing), "0.14\\0.14");
        EXPECT_EQ(textOf(d, DCM_FieldOfViewRotation), "90");
        EXPECT_EQ(textOf(d, DCM_PatientOrientation), "H\\L"); // "L\F" turned a quarter clockwise
        EXPECT_EQ(textOf(d, DCM_PhotometricInterpretation), "MONOCHROME2");
        EXPECT_EQ(textOf(d, DCM_Rows), "3072");
        EXPECT_EQ(textOf(d, DCM_Columns), "3072");
        EXPECT_EQ(textOf(d, DCM_BitsAllocated), "16");
        // High bit is bits stored minus one: 15 gives 14.
        EXPECT_EQ(textOf(d, DCM_BitsStored), "15");
        EXPECT_EQ(textOf(d, DCM_HighBit), "14");
        EXPECT_EQ(textOf(d, DCM_PixelRepresentation), "0");
        EXPECT_FALSE(textOf(d, DCM_AcquisitionDate).empty());
        EXPECT_FALSE(textOf(d, DCM_AcquisitionTime).empty());
        const bool presentation = c.intent == archive::PresentationIntent::ForPresentation;
        EXPECT_EQ(textOf(d, DCM_PresentationIntentType),
                  presentation ? "FOR PRESENTATION" : "FOR PROCESSING");
        // A window is written only for presentation; a processing image has none, so the text
        // reads empty.
        EXPECT_EQ(textOf(d, DCM_WindowCenter), presentation ? "12000" : "");
        EXPECT_EQ(textOf(d, DCM_WindowWidth), presentation ? "9000" : "");
        EXPECT_TRUE(pixelsOf(d) == pixels);
    }
}

// The name must survive the round trip unchanged, with the character set declared as ISO_IR 192
// (UTF-8).
TEST_F(Export, DicomNamesOutsideAsciiAreUtf8)
{
    const auto pixels = testPixels(8, 8, 14);
    archive::DicomImageInfo info = completedInfo();
    // 14 matches testPixels(8, 8, 14), so the values fit.
    info.bitsStored = 14;
    info.patientName = "홍^길동";
    ASSERT_TRUE(archive::exportDicom({pixels, 8, 8}, info, folder / "a.dcm").ok());
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile((folder / "a.dcm").c_str()).good());
    EXPECT_EQ(textOf(*file.getDataset(), DCM_SpecificCharacterSet), "ISO_IR 192");
    EXPECT_EQ(textOf(*file.getDataset(), DCM_PatientName), "홍^길동");
}

#ifdef DCIODVFY_PATH
// Built only when the dciodvfy validator is available. A file passes when the report names the
// expected IOD and contains no "Error".
TEST_F(Export, DicomFilesPassTheValidator)
{
    const auto pixels = correctedFrame();
    const struct {
        const char* name;
        archive::PresentationIntent intent;
        const char* patientName;
        const char* iod;
    } cases[] = {
        {"presentation", archive::PresentationIntent::ForPresentation, "Doe^Jane",
         "DXImageForPresentation"},
        {"processing", archive::PresentationIntent::ForProcessing, "Doe^Jane",
         "DXImageForProcessing"},
        {"UTF-8 name", archive::PresentationIntent::ForPresentation, "Müller^Jürgen",
         "DXImageForPresentation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        archive::DicomImageInfo info = completedInfo();
        info.intent = c.intent;
        info.patientName = c.patientName;
        ASSERT_TRUE(archive::exportDicom({pixels, 3072, 3072}, info, folder / "a.dcm").ok());
        const CommandResult check =
            run(std::string(DCIODVFY_PATH) + " " + quoted((folder / "a.dcm").string()));
        const std::string report = check.out + check.err;
        EXPECT_NE(report.find(c.iod), std::string::npos) << report;
        EXPECT_EQ(report.find("Error"), std::string::npos) << report;
    }
}
#endif

TEST_F(Export, DicomRefusesWhatTheFileCannotHold)
{
    // The largest value, 32767, needs 15 bits, so a bits stored of 14 (at most 16383) is refused.
    const auto pixels = testPixels(4, 4, 15); // largest value 32767
    const struct {
        const char* name;
        std::function<void(archive::DicomImageInfo&)> change;
        const char* message;
    } cases[] = {
        {"value above bits stored", [](auto& i) { i.bitsStored = 14; }, "32767 does not fit in 14"},
        {"bits stored above 16", [](auto& i) { i.bitsStored = 17; }, "bits stored"},
        {"backslash in name", [](auto& i) { i.patientName = "Doe\\Jane"; }, "patient name"},
        {"name too long", [](auto& i) { i.patientName = std::string(65, 'A'); }, "patient name"},
        {"control character in id", [](auto& i) { i.patientId = "P\n1"; }, "patient id"},
        {"not UTF-8", [](auto& i) { i.patientId = "P\xC3"; }, "patient id"},
        {"blank id", [](auto& i) { i.patientId.clear(); }, "blank"},
        {"study id too long", [](auto& i) { i.studyId = std::string(17, '1'); }, "study id"},
        {"bad UID", [](auto& i) { i.seriesInstanceUid = "1.02.3"; }, "series instance UID"},
        {"rotation 45", [](auto& i) { i.rotationDegrees = 45; }, "rotation"},
        {"no window width", [](auto& i) { i.windowWidth = 0; }, "window"},
        {"no pixel spacing", [](auto& i) { i.pixelSpacingMm = 0; }, "pixel spacing"},
        {"orientation on one axis", [](auto& i) { i.panelOrientation = "L\\R"; },
         "panel orientation"},
        {"laterality", [](auto& i) { i.imageLaterality = "X"; }, "laterality"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        archive::DicomImageInfo info = completedInfo();
        c.change(info);
        // Starts non-empty to show that a refused encode leaves the output empty.
        std::vector<std::uint8_t> bytes{1, 2, 3};
        const archive::Status status = archive::encodeDicom({pixels, 4, 4}, info, bytes);
        EXPECT_FALSE(status.ok());
        EXPECT_NE(status.message().find(c.message), std::string::npos) << status.message();
        EXPECT_TRUE(bytes.empty());
    }
}

using ExportFunction = std::function<archive::Status(const archive::FrameImage&, const fs::path&)>;

// The DICOM entry wraps exportDicom with completedInfo to fit the two-argument ExportFunction.
const struct {
    const char* name;
    ExportFunction write;
} kFormats[] = {
    {"tiff", archive::exportTiff},
    {"png", archive::exportPng},
    {"dicom",
     [](const archive::FrameImage& image, const fs::path& path) {
         return archive::exportDicom(image, completedInfo(), path);
     }},
};

// Covers three impossible targets: a missing parent folder, a folder in the file's place, and a
// file in a folder's place. Each must fail, quote the path and leave the folder exactly as it was.
TEST_F(Export, AFailedWriteNamesTheFileAndLeavesNothing)
{
    const auto pixels = testPixels(16, 16, 15);
    fs::create_directory(folder / "taken.out"); // a folder where the file should go
    writeBytes(folder / "plain", {1});          // a file where a folder should be
    const std::vector<std::string> before = folder.names();
    const fs::path targets[] = {folder / "missing" / "a.out", folder / "taken.out",
                                folder / "plain" / "a.out"};
    for (const auto& format : kFormats)
        for (const fs::path& target : targets) {
            SCOPED_TRACE(std::string(format.name) + " to " + target.string());
            const archive::Status status = format.write({pixels, 16, 16}, target);
            EXPECT_FALSE(status.ok());
            EXPECT_NE(status.message().find("'" + target.string() + "'"), std::string::npos)
                << status.message();
            EXPECT_EQ(folder.names(), before);
            EXPECT_TRUE(fs::is_empty(folder / "taken.out"));
        }
}

// Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the process.
// The limit is raised back right after each write, so the test's own file reads and writes are
// unaffected.
TEST_F(Export, ADiskFullMidFileKeepsTheOlderFileWhole)
{
    // A file-size limit makes the write stop part-way, as a full disk does.
    // Noise, so that no format compresses it below the limit.
    std::mt19937 random(7);
    std::vector<std::uint16_t> pixels(1024 * 1024);
    for (auto& value : pixels)
        value = std::uint16_t(random() & 0x7FFF);
    const std::vector<std::uint8_t> older{'o', 'l', 'd'};
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    for (const auto& format : kFormats) {
        SCOPED_TRACE(format.name);
        writeBytes(folder / "a.out", older);
        rlimit small = previous;
        // 512 KiB is a quarter of the 2 MiB raw frame (1024 x 1024 x 2 bytes).
        small.rlim_cur = 512 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
        const archive::Status status = format.write({pixels, 1024, 1024}, folder / "a.out");
        ::setrlimit(RLIMIT_FSIZE, &previous);
        EXPECT_FALSE(status.ok());
        EXPECT_NE(status.message().find("a.out"), std::string::npos) << status.message();
        // The failed write neither damages the older a.out nor leaves another file behind.
        EXPECT_EQ(readBytes(folder / "a.out"), older);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"a.out"});
    }
}

} // namespace
