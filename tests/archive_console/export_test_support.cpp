/*
 * Reads exported 16-bit TIFF and PNG images back into pixel vectors, lists the event log's
 * messages, and sets up the viewer export fixture. The fixture's constructor attaches the log,
 * prepares drive C and the frame record, and hooks the viewer to the export console.
 */
#include "export_test_support.h"

#include <QImage>

#include <tiffio.h>

namespace export_test {

std::vector<uint16_t> readTiff(const std::filesystem::path& path, int& width, int& height)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return {};
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, samples = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    // The defaulted getter supplies 1 when a file has no SamplesPerPixel tag.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    std::vector<uint16_t> pixels;
    // Anything other than single-sample 16-bit data returns empty pixels, while width and height
    // are still reported.
    if (bits == 16 && samples == 1) {
        pixels.resize(std::size_t(w) * h);
        for (uint32_t row = 0; row < h; ++row)
            if (TIFFReadScanline(tiff, pixels.data() + std::size_t(row) * w, row) < 0)
                pixels.clear();
    }
    TIFFClose(tiff);
    width = int(w);
    height = int(h);
    return pixels;
}

std::vector<uint16_t> readPng(const std::filesystem::path& path, int& width, int& height)
{
    const QImage image(QString::fromStdString(path.string()), "PNG");
    width = image.width();
    height = image.height();
    // Only 16-bit greyscale PNGs are accepted; other formats return empty.
    if (image.format() != QImage::Format_Grayscale16)
        return {};
    std::vector<uint16_t> pixels;
    for (int row = 0; row < height; ++row) {
        const auto* line = reinterpret_cast<const uint16_t*>(image.constScanLine(row));
        // Copying exactly width values per row drops any padding at the end of QImage scanlines.
        pixels.insert(pixels.end(), line, line + width);
    }
    return pixels;
}

QStringList logTexts(const EventLogList& log)
{
    QStringList texts;
    const QTableWidget* list = log.list();
    for (int row = 0; row < list->rowCount(); ++row)
        texts << (list->item(row, 1) ? list->item(row, 1)->text() : QString());
    return texts;
}

ViewerExportFixture::ViewerExportFixture()
{
    log.Attach(&logList);
    std::filesystem::create_directories(drive.path()
                                        / "DR_DATA"); // the viewer keeps its settings there
    record.complete = true;
    record.corrected = true;
    record.rotationDegrees = 90;
    record.rawFilePath = "C:\\out\\knee.raw";
    console.AttachViewer(viewer);
}

QAction* ViewerExportFixture::entry(const QString& text) const
{
    for (QAction* action : viewer.fileMenu()->actions())
        if (action->text() == text)
            return action;
    // ADD_FAILURE does not stop the test, so callers get a null action when the entry is missing.
    ADD_FAILURE() << "no File menu entry " << text.toStdString();
    return nullptr;
}

} // namespace export_test
