/*
 * Decides whether a DICOM file holds a whole image fit for the archive. readDicomFileBytes reads a
 * regular file whole and sorts failures into not a file, damaged or unreadable. parseDicomBytes
 * runs the non-recursive structure walk before DCMTK parses the bytes. parseWholeImage then
 * compares the dataset's SOP class and instance with the meta header's and, except for a Key
 * Object Selection document, checks the native pixel data length. checkWholeImage and
 * checkDicomFile wrap these for callers that want only the verdict and the identifying UIDs.
 */
#include "archive_io/dicom_file_check.h"

#include <sys/stat.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "archive_io/dicom_file_parse.h"
#include "archive_io/dicom_structure.h"
#include "platform/regular_file.h"

namespace archive {

namespace {

std::string textOf(DcmItem& item, const DcmTagKey& tag)
{
    OFString value;
    return item.findAndGetOFString(tag, value).good() ? std::string(value.c_str()) : std::string();
}

// The value is read as US first, then as text, since Number of Frames is an IS; the fallback is
// used when the tag is absent or empty.
long numberOf(DcmItem& item, const DcmTagKey& tag, long fallback)
{
    Uint16 small = 0;
    if (item.findAndGetUint16(tag, small).good())
        return small;
    OFString text; // Number of Frames is an IS
    if (item.findAndGetOFString(tag, text).good() && !text.empty())
        return std::atol(text.c_str());
    return fallback;
}

// Native pixel data must hold rows x columns x samples x frames values of
// bits allocated each (padded to an even length).
Status checkPixelData(DcmDataset& dataset, E_TransferSyntax syntax)
{
    DcmElement* pixels = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, pixels).bad() || pixels == nullptr)
        return Status::failure("it holds no pixel data");
    if (DcmXfer(syntax).isEncapsulated())
        return Status::success(); // compressed: the parse has checked its fragments
    // Samples and frames default to 1 when absent, while rows, columns and bits allocated default
    // to 0, so their absence fails below.
    const long rows = numberOf(dataset, DCM_Rows, 0), columns = numberOf(dataset, DCM_Columns, 0);
    const long samples = numberOf(dataset, DCM_SamplesPerPixel, 1);
    const long bits = numberOf(dataset, DCM_BitsAllocated, 0);
    const long frames = numberOf(dataset, DCM_NumberOfFrames, 1);
    if (rows <= 0 || columns <= 0 || samples <= 0 || bits <= 0 || frames <= 0)
        return Status::failure("its rows, columns, samples, bits allocated or frames are missing");
    // The bit count is rounded up to whole bytes: 3072 x 3072 x 1 x 1 x 16 bits gives 18874368
    // bytes.
    const unsigned long long expected =
        (static_cast<unsigned long long>(rows) * columns * samples * frames * bits + 7) / 8;
    const unsigned long long length = pixels->getLength();
    // Both the exact length and the length padded to even pass: a 3 x 3 image at 8 bits needs 9
    // bytes and is accepted at 9 or 10.
    if (length != expected + expected % 2 && length != expected)
        return Status::failure("its pixel data has " + std::to_string(length)
                               + " bytes where its image needs " + std::to_string(expected));
    return Status::success();
}

} // namespace

FileFault readDicomFileBytes(const std::filesystem::path& file, std::string& bytes,
                             std::string& reason)
{
    files::RegularFileRead read =
        files::readRegularFile(file.string(), kLargestDicomFile, files::Symlinks::Refuse);
    if (read.ok) {
        bytes = std::move(read.content);
        return FileFault::None;
    }
    // The error names the file; the caller names it too.
    const std::string quoted = "'" + file.string() + "' ";
    // A leading "'path' " is stripped, so the reason reads without the file's name.
    reason = read.error.rfind(quoted, 0) == 0 ? read.error.substr(quoted.size()) : read.error;
    struct stat status = {};
    // lstat does not follow a link, so a symbolic link, FIFO, device or folder at the name counts
    // as not a file.
    if (read.missing || ::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return FileFault::NotAFile;
    // A regular file over kLargestDicomFile is counted as damaged, since it cannot be an image of
    // this console; any other read failure may pass later.
    return std::size_t(status.st_size) > kLargestDicomFile ? FileFault::Damaged
                                                           : FileFault::Unreadable;
}

Status parseDicomBytes(std::span<const std::uint8_t> bytes, DcmFileFormat& format)
{
    // First without recursion: DCMTK's parser must never meet a file that
    // would run it off the stack.
    if (Status structure = checkDicomStructure(bytes); !structure.ok())
        return structure;
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.data(), offile_off_t(bytes.size()));
    // setEos tells DCMTK the buffer holds the whole file, so it does not wait for more data.
    stream.setEos();
    format.transferInit();
    // EXS_Unknown lets DCMTK detect the transfer syntax itself.
    const OFCondition read = format.read(stream, EXS_Unknown, EGL_noChange, 0xFFFFFFFE);
    format.transferEnd();
    if (read.bad())
        return Status::failure(std::string("DICOM cannot read it: ") + read.text());
    return Status::success();
}

Status parseWholeImage(std::span<const std::uint8_t> bytes, DcmFileFormat& format,
                       WholeImageInfo& info)
{
    if (Status parsed = parseDicomBytes(bytes, format); !parsed.ok())
        return parsed;
    DcmDataset& dataset = *format.getDataset();
    DcmMetaInfo& meta = *format.getMetaInfo();
    info.sopClass = textOf(dataset, DCM_SOPClassUID);
    info.sopInstance = textOf(dataset, DCM_SOPInstanceUID);
    info.transferSyntax = textOf(meta, DCM_TransferSyntaxUID);
    if (info.sopClass.empty() || info.sopInstance.empty())
        return Status::failure("it names no SOP class or instance");
    if (info.sopClass != textOf(meta, DCM_MediaStorageSOPClassUID)
        || info.sopInstance != textOf(meta, DCM_MediaStorageSOPInstanceUID))
        return Status::failure("its meta header names another SOP class or instance");
    // A rejection note goes the images' way to the archive, but holds no pixels.
    if (info.sopClass == UID_KeyObjectSelectionDocumentStorage)
        return Status::success();
    return checkPixelData(dataset, dataset.getOriginalXfer());
}

Status checkWholeImage(std::span<const std::uint8_t> bytes, WholeImageInfo* info)
{
    DcmFileFormat format;
    WholeImageInfo read;
    Status parsed = parseWholeImage(bytes, format, read);
    // info is written only when the whole check passes, so a failure leaves the caller's copy as
    // it was.
    if (parsed.ok() && info != nullptr)
        *info = std::move(read);
    return parsed;
}

DicomFileCheck checkDicomFile(const std::filesystem::path& file)
{
    DicomFileCheck check;
    std::string bytes;
    check.fault = readDicomFileBytes(file, bytes, check.reason);
    if (check.fault != FileFault::None)
        return check;
    const Status whole = checkWholeImage(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), &check.info);
    if (!whole.ok()) {
        // Any parse or consistency failure counts as Damaged; the reason carries the checker's
        // message, without the file name.
        check.fault = FileFault::Damaged;
        check.reason = whole.message();
    }
    return check;
}

} // namespace archive
