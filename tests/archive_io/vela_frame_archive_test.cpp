// vela-frame export on the command line: each format from a raw frame, the
// DICOM defaults it picks, and its errors. (send and echo need an archive:
// pacs_test.cpp.)
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "archive_io/raw_frame.h"
#include "archive_io/tiff_export.h"
#include "test_support.h"

using namespace archive_test;

namespace {

// Each test starts with a fresh scratch folder that holds only in.raw, the corrected frame's
// bytes. The tests then list the folder's names to see exactly which files a command left behind.
class VelaFrameExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The vector's storage is written as it lies in memory, in host byte order, for
        // kFrameBytes bytes, so correctedFrame() must hold at least a whole frame.
        const auto& bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
        writeBytes(folder / "in.raw", {bytes, bytes + archive::kFrameBytes});
    }
    CommandResult exportFrame(const std::string& arguments)
    {
        // The arguments are pasted after "export" and go to the shell as they are, so every path
        // in them must come from path(), which quotes it.
        return run(std::string(VELA_FRAME_PATH) + " export " + arguments);
    }
    // Quoting keeps a scratch path with spaces or shell characters in one argument.
    std::string path(const std::string& name) const { return quoted((folder / name).string()); }

    ScratchFolder folder;
    const std::vector<std::uint16_t> frame = correctedFrame();
};

TEST_F(VelaFrameExport, WritesEachFormatFromARawFrame)
{
    // Every format writes to the same "out". After each run the folder must hold just in.raw and
    // out, so an export that leaves a second or partial file fails here.
    for (const char* format : {"tiff", "png", "dicom"}) {
        SCOPED_TRACE(format);
        const CommandResult result = exportFrame(std::string("--format ") + format + " "
                                                 + path("in.raw") + " " + path("out"));
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.raw", "out"}));
    }
    // The DICOM file, exported last: the frame whole, with the bits its values
    // need (a corrected frame reaches 32767: 15) and a window over all of them.
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile((folder / "out").c_str()).good());
    DcmDataset& d = *file.getDataset();
    // Comparing every value with the frame catches a byte swap, row flip or stride slip in the
    // DICOM path.
    EXPECT_TRUE(pixelsOf(d) == frame);
    EXPECT_EQ(textOf(d, DCM_BitsStored), "15");
    // 15 bits give 32768 values, 0 to 32767. A window over all of them is 32768 wide, centred at
    // 32768 / 2 = 16384.
    EXPECT_EQ(textOf(d, DCM_WindowCenter), "16384");
    EXPECT_EQ(textOf(d, DCM_WindowWidth), "32768");
    EXPECT_EQ(textOf(d, DCM_PatientName), "Anonymous");
    // rfind with position 0 only matches at the start, so this checks the prefix of a generated ID
    // whose rest varies.
    EXPECT_EQ(textOf(d, DCM_PatientID).rfind("ANON-", 0), 0u);

    // The second export overwrites out with every option given. The file is then loaded again and
    // read through the same dataset.
    const CommandResult options =
        exportFrame("--format dicom --for-processing --patient-name 'Roe^Richard' --patient-id R7 "
                    "--rotation 270 "
                    "--pixel-spacing 0.15 --bits-stored 16 --detector-id D1 "
                    + path("in.raw") + " " + path("out"));
    ASSERT_EQ(options.status, 0) << options.err;
    ASSERT_TRUE(file.loadFile((folder / "out").c_str()).good());
    EXPECT_EQ(textOf(d, DCM_PresentationIntentType), "FOR PROCESSING");
    EXPECT_EQ(textOf(d, DCM_PatientName), "Roe^Richard");
    EXPECT_EQ(textOf(d, DCM_FieldOfViewRotation), "270");
    // A single spacing value is written as both row and column spacing, joined by a backslash.
    EXPECT_EQ(textOf(d, DCM_ImagerPixelSpacing), "0.15\\0.15");
    // 16 bits are accepted because the frame's largest value, 32767, fits. The same frame with 14
    // bits is refused in the errors test.
    EXPECT_EQ(textOf(d, DCM_BitsStored), "16");
}

// Status 2 is expected for a wrong command line and 1 for input or output that cannot be used.
// After every case, in.raw and short.raw must still be the only files.
TEST_F(VelaFrameExport, ErrorsSayWhatIsWrongAndLeaveNoFile)
{
    // 1000 bytes is less than a frame, so the size check has to refuse this file and name its
    // length.
    writeBytes(folder / "short.raw", std::vector<std::uint8_t>(1000, 0));
    const std::string in = path("in.raw"), out = path("out");
    const struct {
        std::string arguments;
        int status;
        const char* said;
    } cases[] = {
        {in + " " + out, 2, "--format"},
        {"--format bmp " + in + " " + out, 2, "tiff, png or dicom"},
        {"--format tiff " + in, 2, "INPUT.raw and OUTPUT"},
        {"--format tiff --rotation 90 " + in + " " + out, 2, "--format dicom only"},
        {"--format dicom --rotation 45 " + in + " " + out, 2, "rotation"},
        {"--format dicom --window 100 " + in + " " + out, 2, "CENTER,WIDTH"},
        {"--format dicom --bits-stored 14 " + in + " " + out, 1, "does not fit in 14"},
        {"--format dicom --uid-root 1.2.3.4.5.6.7.8.9.10.11.12 " + in + " " + out, 2, "UID root"},
        {"--format png --colour red " + in + " " + out, 2, "unknown option --colour"},
        {"--format png " + path("missing.raw") + " " + out, 1, "missing.raw"},
        {"--format png " + path("short.raw") + " " + out, 1, "short.raw' is 1000 bytes"},
        {"--format png " + in + " " + path("no/such/folder.png"), 1, "no/such/folder.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandResult result = exportFrame(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        // The expected text must appear in what the program wrote to standard error, not to
        // standard output.
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.raw", "short.raw"}));
    }
}

TEST(VelaFrameHelp, ListsTheArchiveCommands)
{
    // Help goes to standard output with status 0, unlike the errors above.
    const CommandResult help = run(std::string(VELA_FRAME_PATH) + " --help");
    EXPECT_EQ(help.status, 0);
    for (const char* command :
         {"export --format tiff|png|dicom", "send --to AET@HOST:PORT", "echo --to AET@HOST:PORT"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

} // namespace
