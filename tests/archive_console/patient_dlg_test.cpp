// The patient dialog before a DICOM export: typed values reach the file,
// "Anonymous" gives a generated id, the entry is proposed again for the
// session, what a file cannot hold is refused, Cancel writes nothing, and no
// patient data reaches the event log.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "archive_console/patient_dlg.h"
#include "export_test_support.h"
#include "resources/patient_dlg_ids.h"

using namespace export_test;
using namespace patient_dlg_ids;
using archive_test::textOf;

namespace {

PatientDriver::Step typing(const QString& name, const QString& id)
{
    return [=](CPatientDlg& d) {
        if (d.IsChecked(kIdAnonymous))
            d.SendCommand(kIdAnonymous);
        d.SetDlgItemText(kIdPatientName, name);
        d.SetDlgItemText(kIdPatientId, id);
        d.SendCommand(kIdOk);
    };
}

class PatientDialog : public ViewerExportFixture {
protected:
    // "Export DICOM..." into `name`; the file's patient name and id.
    std::pair<std::string, std::string> exportDicom(const std::string& name)
    {
        const std::filesystem::path target = folder / name;
        services.files().queueSaveAnswer(QString::fromStdString(target.string()));
        entry("Export &DICOM...")->trigger();
        DcmFileFormat file;
        if (!file.loadFile(target.c_str()).good())
            return {};
        return {textOf(*file.getDataset(), DCM_PatientName),
                textOf(*file.getDataset(), DCM_PatientID)};
    }
};

TEST_F(PatientDialog, TypedValuesReachTheFileAndAreProposedAgainForTheSession)
{
    PatientDriver driver({typing(" Doe^Jane ", "P-0042"),
                          [](CPatientDlg& d) { d.SendCommand(kIdOk); },
                          [](CPatientDlg& d) {
                              d.SendCommand(kIdAnonymous);
                              d.SendCommand(kIdOk);
                          }});
    EXPECT_EQ(exportDicom("a.dcm"), std::make_pair(std::string("Doe^Jane"), std::string("P-0042")));
    EXPECT_EQ(exportDicom("b.dcm"), std::make_pair(std::string("Doe^Jane"), std::string("P-0042")));
    const auto anonymous = exportDicom("c.dcm");
    EXPECT_EQ(anonymous.first, "Anonymous");
    EXPECT_EQ(anonymous.second.rfind("ANON-", 0), 0u) << anonymous.second;

    ASSERT_EQ(driver.shown.size(), 3u);
    // First anonymous (the session starts so), then the entry typed before.
    EXPECT_TRUE(driver.shown[0].anonymous);
    EXPECT_FALSE(driver.shown[0].nameEnabled);
    EXPECT_EQ(driver.shown[1].name, "Doe^Jane");
    EXPECT_EQ(driver.shown[1].id, "P-0042");
    EXPECT_FALSE(driver.shown[1].anonymous);
    EXPECT_TRUE(driver.shown[1].nameEnabled);

    // Patient data stays out of the event log.
    for (const QString& line : logTexts(log))
        EXPECT_FALSE(line.contains("Doe") || line.contains("P-0042")) << line.toStdString();
}

TEST_F(PatientDialog, WhatAFileCannotHoldIsRefusedAndCancelWritesNothing)
{
    const struct {
        const char* name;
        QString patientName, patientId;
        const char* said;
    } cases[] = {
        {"no name", "", "P-1", "Enter the patient's name and ID"},
        {"no id", "Doe^Jane", " ", "Enter the patient's name and ID"},
        {"a backslash", "Doe\\Jane", "P-1", "the patient name"},
        {"an id over 64 characters", "Doe^Jane", QString(65, 'x'), "the patient id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.boxes().clear();
        PatientDriver driver({typing(c.patientName, c.patientId)});
        EXPECT_FALSE(console.frameExport().OnExport(ExportFormat::Dicom, viewer));
        ASSERT_EQ(services.boxes().texts().size(), 1);
        EXPECT_TRUE(services.boxes().texts()[0].contains(c.said))
            << services.boxes().texts()[0].toStdString();
    }
    // Refused, then cancelled: no file dialog was asked for, nothing written.
    EXPECT_TRUE(services.files().saveRequests().empty());
    EXPECT_TRUE(folder.names().empty());
    EXPECT_TRUE(console.patient().current().anonymous);
}

} // namespace
