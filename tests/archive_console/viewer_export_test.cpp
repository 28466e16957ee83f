// Export from the image viewer's File menu: each format read back equal to
// the working frame, the DICOM file with the viewer's window and the bits
// stored that the pipeline's work calls for, files proposed after the raw
// file, and a target that cannot be written named in a box with no file left.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "archive_console/dicom_frame.h"
#include "export_test_support.h"

using namespace export_test;
using archive_test::pixelsOf;
using archive_test::textOf;

namespace {

struct FormatCase {
    const char* entry;
    ExportFormat format;
    const char* extension;
};

const FormatCase kFormats[] = {
    {"Export &TIFF...", ExportFormat::Tiff, ".tif"},
    {"Export P&NG...", ExportFormat::Png, ".png"},
    {"Export &DICOM...", ExportFormat::Dicom, ".dcm"},
};

class ViewerExport : public ViewerExportFixture { };

TEST_F(ViewerExport, EachFormatHoldsTheWorkingFrame)
{
    // Lowest 4000, highest 6000: the DICOM window is centre 5000.5, width 2001.
    viewer.setWindowLevel({5000, 2001, false});
    PatientDriver anonymous({[](CPatientDlg& d) { d.SendCommand(patient_dlg_ids::kIdOk); }});
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.entry);
        const std::filesystem::path target = folder / (std::string("knee") + c.extension);
        services.files().queueSaveAnswer(QString::fromStdString(target.string()));
        entry(c.entry)->trigger();

        // The raw file's folder is gone: the export folder under the data
        // folder at first, then the folder exported to last.
        ASSERT_FALSE(services.files().saveRequests().empty());
        const std::filesystem::path proposedFolder = services.files().saveRequests().size() == 1
            ? drive.path() / "DR_DATA" / "Export"
            : folder.path();
        EXPECT_EQ(services.files().saveRequests().back().proposedPath.toStdString(),
                  (proposedFolder / (std::string("knee") + c.extension)).string());
        EXPECT_TRUE(services.boxes().shown().empty())
            << services.boxes().texts().join(" | ").toStdString();
        int width = 0, height = 0;
        std::vector<uint16_t> back;
        if (c.format == ExportFormat::Tiff)
            back = readTiff(target, width, height);
        else if (c.format == ExportFormat::Png)
            back = readPng(target, width, height);
        if (c.format != ExportFormat::Dicom) {
            EXPECT_EQ(width, kWidth);
            EXPECT_EQ(height, kHeight);
            EXPECT_TRUE(back == pixels);
            continue;
        }
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(target.c_str()).good());
        DcmDataset& d = *file.getDataset();
        EXPECT_TRUE(pixelsOf(d) == pixels);
        EXPECT_EQ(textOf(d, DCM_Columns), "40");
        EXPECT_DOUBLE_EQ(std::stod(textOf(d, DCM_WindowCenter)), 5000.5);
        EXPECT_DOUBLE_EQ(std::stod(textOf(d, DCM_WindowWidth)), 2001);
        EXPECT_EQ(textOf(d, DCM_BitsStored), "15");
        EXPECT_EQ(textOf(d, DCM_FieldOfViewRotation), "90");
        EXPECT_EQ(textOf(d, DCM_PatientName), "Anonymous");
        EXPECT_EQ(textOf(d, DCM_PatientID).rfind("ANON-", 0), 0u);
    }
    EXPECT_EQ(logTexts(log).front().toStdString(),
              "DICOM exported: " + (folder / "knee.dcm").string());
}

TEST_F(ViewerExport, BitsStoredFollowWhatThePipelineDid)
{
    const struct {
        const char* name;
        bool corrected;
        uint16_t largest;
        int bits;
    } cases[] = {
        {"corrected", true, 32767, 15},
        {"as the detector sent it", false, 16383, 14},
        {"uncorrected with a value over 14 bits", false, 20000, 15},
        {"a full 16-bit pattern", false, 65535, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        record.corrected = c.corrected;
        pixels = archive_test::testPixels(kWidth, kHeight, 14);
        pixels.back() = c.largest;
        EXPECT_EQ(bitsStoredForFrame(exported()), c.bits);
    }
}

TEST_F(ViewerExport, ProposesAnUnnamedFrameWithoutARawFileAndCancelWritesNothing)
{
    record.rawFilePath.clear();
    services.files().queueSaveAnswer(std::nullopt);
    entry("Export &TIFF...")->trigger();
    ASSERT_EQ(services.files().saveRequests().size(), 1u);
    EXPECT_EQ(services.files().saveRequests()[0].proposedPath.toStdString(),
              (drive.path() / "DR_DATA" / "Export" / "Frame.tif").string());
    EXPECT_EQ(services.files().saveRequests()[0].title, "Export TIFF");
    EXPECT_TRUE(services.boxes().shown().empty());
    EXPECT_TRUE(folder.names().empty());

    // Beside a raw file whose folder is there, named after it.
    record.rawFilePath = "C:\\out\\knee.raw";
    std::filesystem::create_directories(drive.path() / "out");
    entry("Export P&NG...")->trigger();
    EXPECT_EQ(services.files().saveRequests().back().proposedPath.toStdString(),
              (drive.path() / "out" / "knee.png").string());
}

TEST_F(ViewerExport, AnUnwritableTargetIsNamedAndLeavesNoFile)
{
    for (const FormatCase& c : kFormats) {
        // A folder where the file should go, and a folder that does not exist.
        const std::filesystem::path inTheWay = folder / (std::string("in_the_way") + c.extension);
        std::filesystem::create_directory(inTheWay);
        for (const std::filesystem::path& target :
             {inTheWay, folder / "missing" / (std::string("frame") + c.extension)}) {
            SCOPED_TRACE(std::string(c.entry) + " " + target.string());
            const auto before = folder.names();
            services.boxes().clear();
            const QString path = QString::fromStdString(target.string());
            EXPECT_FALSE(console.frameExport().ExportTo(c.format, path, {16384, 32768}, &viewer));
            ASSERT_EQ(services.boxes().shown().size(), 1u);
            EXPECT_TRUE(services.boxes().texts()[0].contains(path))
                << services.boxes().texts()[0].toStdString();
            EXPECT_EQ(services.boxes().shown()[0].title, applicationTitle());
            EXPECT_TRUE(logTexts(log).front().contains(path));
            EXPECT_EQ(folder.names(), before); // nothing new, not even a temporary file
        }
    }
}

TEST_F(ViewerExport, SendToPacsPutsTheDicomFileInTheQueue)
{
    viewer.setWindowLevel({3000, 1000, false}); // lowest 2500, highest 3499: centre 3000
    PatientDriver driver({[](CPatientDlg& d) { d.SendCommand(patient_dlg_ids::kIdCancel); },
                          [](CPatientDlg& d) { d.SendCommand(patient_dlg_ids::kIdOk); }});
    const std::filesystem::path queue = paths::toHostPath(archive::kSendQueueFolder);
    entry("Send to &PACS")->trigger(); // cancelled at the patient
    EXPECT_FALSE(std::filesystem::exists(queue));
    entry("Send to &PACS")->trigger();
    EXPECT_TRUE(services.boxes().shown().empty())
        << services.boxes().texts().join(" | ").toStdString();
    // No archive is set: the image waits on disk.
    EXPECT_EQ(logTexts(log).mid(0, 2),
              (QStringList{"Queued for the archive: 000000000001.dcm",
                           "No archive is set: the image waits in the send queue."}));
    EXPECT_FALSE(console.archive().IsSending());
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile((queue / "000000000001.dcm").c_str()).good());
    EXPECT_TRUE(pixelsOf(*file.getDataset()) == pixels);
    EXPECT_EQ(textOf(*file.getDataset(), DCM_WindowCenter), "3000");
    EXPECT_EQ(textOf(*file.getDataset(), DCM_WindowWidth), "1000");
}

} // namespace
