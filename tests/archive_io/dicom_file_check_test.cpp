// The check every image passes before it is queued or sent: hostile and
// damaged files are told apart from whole images without a crash or a hang,
// and the reason says what is wrong.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "archive_io/dicom_file_check.h"
#include "archive_io/dicom_structure.h"
#include "test_support.h"

using namespace archive_test;
using archive::FileFault;

namespace {

// Takes `bytes` by value, so the caller's copy is untouched. Only shorter lengths are used here.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

// An image with nested sequences, cut just after its innermost item's end.
std::vector<std::uint8_t> cutInsideNesting()
{
    const std::vector<std::uint8_t> nested = nestedImage(3);
    // The Item Delimitation tag (FFFE,E00D) in little-endian order. The first one found closes the
    // innermost item, because inner items end before outer ones.
    const std::uint8_t itemEnd[] = {0xFE, 0xFF, 0x0D, 0xE0};
    const auto found =
        std::search(nested.begin(), nested.end(), std::begin(itemEnd), std::end(itemEnd));
    EXPECT_NE(found, nested.end());
    // The delimiter is 8 bytes (tag plus zero length), so this keeps it whole and cuts with the
    // outer sequences still open.
    return cut(nested, std::size_t(found - nested.begin()) + 8);
}

// The image with one attribute of its dataset changed, encoded again.
std::vector<std::uint8_t> edited(const std::vector<std::uint8_t>& bytes, const DcmTagKey& tag,
                                 const char* value)
{
    // The edit goes through a file on disk, because DcmFileFormat is loaded from a path here.
    const fs::path scratch = fs::temp_directory_path() / "vela_edited.dcm";
    writeBytes(scratch, bytes);
    DcmFileFormat format;
    EXPECT_TRUE(format.loadFile(scratch.c_str()).good());
    // An empty value leaves the attribute present but blank, which the "no SOP instance" case
    // relies on.
    EXPECT_TRUE(format.getDataset()->putAndInsertString(tag, value).good());
    // The meta header stays as it was.
    EXPECT_TRUE(format
                    .saveFile(scratch.c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength,
                              EGL_recalcGL, EPD_noChange, 0, 0, EWM_dontUpdateMeta)
                    .good());
    std::vector<std::uint8_t> changed = readBytes(scratch);
    fs::remove(scratch);
    return changed;
}

// An empty reason means the bytes must pass. find("") is always 0, so the message check holds for
// those cases trivially.
TEST(DicomFileCheck, OnlyWholeImagesPass)
{
    const std::vector<std::uint8_t> good = wholeImage(16);
    // A 16 x 16 image of 2-byte pixels ends in 512 bytes of pixel data. Cutting at pixelsStart - 2
    // ends inside the pixel data element's header.
    const std::size_t pixelsStart = good.size() - 16 * 16 * 2;
    std::vector<std::uint8_t> notDicom = good;
    // Byte 128 starts the "DICM" marker after the 128-byte preamble, so the file is no longer
    // recognised as DICOM. A cut at 132 keeps just preamble and marker; "pixel data short of its
    // rows" claims 17 x 16 x 2 = 544 bytes against 512.
    notDicom[128] = 'X';
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason; // empty: a whole image
    } cases[] = {
        {"whole", good, ""},
        {"nested 20,000 deep", nestedImage(20000), "nested more than 32 deep"},
        {"UN nested 20,000 deep", nestedImage(20000, true), "nested more than 32 deep"},
        {"nested as deep as allowed", nestedImage(archive::kDeepestNesting), ""},
        {"cut in the pixel data", cut(good, good.size() - 100), "ends early"},
        {"cut before the pixel data's value", cut(good, pixelsStart - 2), "ends early"},
        {"cut in the meta header", cut(good, 150), "ends early"},
        {"cut inside a nested sequence", cutInsideNesting(), "ends early"},
        {"preamble only", cut(good, 132), "no transfer syntax"},
        {"not DICOM", notDicom, "not a DICOM file"},
        {"pixel data short of its rows", edited(good, DCM_Rows, "17"), "pixel data has 512 bytes"},
        {"no SOP instance", edited(good, DCM_SOPInstanceUID, ""), "no SOP class or instance"},
        {"another SOP instance than the meta header's", edited(good, DCM_SOPInstanceUID, "1.2.3.4"),
         "another SOP class or instance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const archive::Status checked = archive::checkWholeImage(c.bytes);
        EXPECT_EQ(checked.ok(), std::string(c.reason).empty()) << checked.message();
        EXPECT_NE(checked.message().find(c.reason), std::string::npos) << checked.message();
    }
    // One level past kDeepestNesting already fails the structure check on its own.
    EXPECT_FALSE(archive::checkDicomStructure(nestedImage(archive::kDeepestNesting + 1)).ok());
}

TEST(DicomFileCheck, OnlyRegularFilesAreOpenedAndNoneWaits)
{
    ScratchFolder folder;
    archive::DicomImageInfo info;
    writeBytes(folder / "good.dcm", wholeImage(16, 7, &info));
    writeBytes(folder / "cut.dcm", cut(wholeImage(16), 300));
    // A FIFO opened for reading would block until a writer came; the check must refuse it without
    // waiting.
    ASSERT_EQ(::mkfifo((folder / "fifo.dcm").c_str(), 0600), 0);
    // A link is refused even though its target is a whole image.
    fs::create_symlink(folder / "good.dcm", folder / "link.dcm");
    fs::create_directory(folder / "folder.dcm");
    const struct {
        const char* name;
        FileFault fault;
        const char* reason;
    } cases[] = {
        {"good.dcm", FileFault::None, ""},
        {"cut.dcm", FileFault::Damaged, "ends early"},
        {"fifo.dcm", FileFault::NotAFile, "FIFO"},
        {"link.dcm", FileFault::NotAFile, "symbolic link"},
        {"folder.dcm", FileFault::NotAFile, "folder"},
        {"missing.dcm", FileFault::NotAFile, "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const archive::DicomFileCheck check = archive::checkDicomFile(folder / c.name);
        EXPECT_EQ(check.fault, c.fault) << check.reason;
        EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
    }
    // The good file's details come back too: its own SOP instance and the Explicit VR Little
    // Endian transfer syntax.
    const archive::DicomFileCheck good = archive::checkDicomFile(folder / "good.dcm");
    EXPECT_EQ(good.info.sopInstance, info.sopInstanceUid);
    EXPECT_EQ(good.info.transferSyntax, "1.2.840.10008.1.2.1");
}

} // namespace
