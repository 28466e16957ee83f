// The exposure index in the DICOM file of a frame: Exposure Index, Target
// Exposure Index and Deviation Index in the queued file when the frame has a
// reading, none of them when it has not.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "export_test_support.h"

using namespace export_test;
using archive_test::textOf;

namespace {

class ExposureIndexDicom : public ViewerExportFixture { };

TEST_F(ExposureIndexDicom, TheQueuedFileHoldsTheReadingAndAFrameWithoutOneNone)
{
    PatientDriver driver({[](CPatientDlg& d) { d.SendCommand(patient_dlg_ids::kIdOk); },
                          [](CPatientDlg& d) { d.SendCommand(patient_dlg_ids::kIdOk); }});
    const std::filesystem::path queue = paths::toHostPath(archive::kSendQueueFolder);
    record.exposure = ExposureReading{412.3, 250, 2.17289, "Chest"};
    entry("Send to &PACS")->trigger();
    record.exposure.reset();
    entry("Send to &PACS")->trigger();
    ASSERT_TRUE(services.boxes().shown().empty())
        << services.boxes().texts().join(" | ").toStdString();

    DcmFileFormat withReading;
    ASSERT_TRUE(withReading.loadFile((queue / "000000000001.dcm").c_str()).good());
    DcmDataset& d = *withReading.getDataset();
    EXPECT_DOUBLE_EQ(std::stod(textOf(d, DCM_ExposureIndex)), 412.3);
    EXPECT_DOUBLE_EQ(std::stod(textOf(d, DCM_TargetExposureIndex)), 250);
    EXPECT_NEAR(std::stod(textOf(d, DCM_DeviationIndex)), 2.17289, 1e-9);

    DcmFileFormat without;
    ASSERT_TRUE(without.loadFile((queue / "000000000002.dcm").c_str()).good());
    for (const DcmTagKey& tag : {DCM_ExposureIndex, DCM_TargetExposureIndex, DCM_DeviationIndex})
        EXPECT_FALSE(without.getDataset()->tagExists(tag)) << tag.toString().c_str();
}

} // namespace
