// The Worklist window and the worklist settings against a real provider, the
// worklist plugin of the archive tests' shared Orthanc: refresh fills a
// sortable table with today's steps of this station, select makes a step the
// session's procedure (audited by accession number and study, never by
// name), and every image exported next carries the order in one study and
// series; a patient typed over it is a manual entry, marked so. The settings
// dialog saves the [Worklist] section, refuses what the file cannot hold and
// tests the provider with a query. End to end: a picked step, "Send to PACS",
// and the image in Orthanc in the order's study, through the send queue.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "archive_console/worklist_settings_dlg.h"
#include "archive_console/worklist_window.h"
#include "archive_io/dicom_export.h"
#include "archive_io/uid.h"
#include "export_test_support.h"
#include "fixture_state.h"
#include "http_get.h"
#include "orthanc_server.h"
#include "tests/detector/link_test_support.h"
#include "worklist_files.h"

using namespace export_test;
using namespace std::chrono_literals;
using archive_test::textOf;

namespace {

// What the export side records, in memory.
class RecordedTrail : public audit::Trail {
public:
    void record(std::string_view event, std::string_view object, std::string_view) override
    {
        lines.push_back(std::string(event) + " " + std::string(object));
    }
    void setUser(std::string_view, std::string_view) override { }
    std::string role() const override { return "operator"; }
    std::vector<std::string> lines;
};

class PacsWorklistWindow : public ViewerExportFixture {
protected:
    void SetUp() override
    {
        if (!orthanc_test::sharedOrthanc(ports, why))
            FAIL() << why;
        items = orthanc_test::worklistFolder(orthanc_test::sharedOrthancFolder());
        // A station and files of each test's own: ctest runs the tests side
        // by side against the one archive and its worklist folder.
        const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        station = "RW_" + std::to_string(std::hash<std::string>{}(test) % 100000);
        console.setAuditTrail(trail);
        archive::ArchiveSettings settings = console.archive().settings();
        settings.worklist.provider = {"127.0.0.1", ports.dicom, "ORTHANC", station, 10};
        ASSERT_TRUE(console.archive().SaveSettings(settings).ok());
    }
    void TearDown() override
    {
        for (int n = 1; n <= 3; ++n)
            std::filesystem::remove(items / file(n));
    }
    std::string file(int n) const { return station + "_" + std::to_string(n) + ".wl"; }
    void schedule(const std::string& name, const archive_test::Step& step)
    {
        ASSERT_TRUE(archive_test::writeDump(items / name, archive_test::dumpOf(step), why)) << why;
    }
    // The rows' texts in `column`, top to bottom.
    static QStringList column(const QTableWidget& table, int column)
    {
        QStringList texts;
        for (int row = 0; row < table.rowCount(); ++row)
            texts << table.item(row, column)->text();
        return texts;
    }
    // "Export DICOM..." confirmed in the patient dialog; the file read back.
    bool exportDicom(const std::string& name, DcmFileFormat& file)
    {
        PatientDriver driver({[](CPatientDlg& d) { d.SendCommand(patient_dlg_ids::kIdOk); }});
        services.files().queueSaveAnswer(QString::fromStdString((folder / name).string()));
        entry("Export &DICOM...")->trigger();
        return file.loadFile((folder / name).c_str()).good();
    }

    orthanc_test::OrthancPorts ports;
    std::filesystem::path items;
    std::string station;
    std::string why;
    RecordedTrail trail;
};

TEST_F(PacsWorklistWindow, APickedStepGoesIntoEveryImageInOneStudyAndSeries)
{
    archive_test::Step first, second, elsewhere;
    first.station = second.station = station;
    second.accession = "ACC0002";
    second.patientName = "Adams^Zoe";
    second.patientId = "PID002";
    second.time = "080000"; // earlier, though its file comes second
    second.studyUid = "1.2.826.0.1.3680043.2.1125.77.2";
    elsewhere.station = "ROOM_OTHER";
    elsewhere.accession = "ACC_ELSEWHERE";
    schedule(file(1), first);
    schedule(file(2), second);
    schedule(file(3), elsewhere);

    // Opened from the viewer's File menu, it asks at once.
    entry("&Worklist...")->trigger();
    WorklistWindow* window = console.worklistWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !window->IsQuerying(); }, 15s));
    const QTableWidget& table = *window->table();
    ASSERT_EQ(table.rowCount(), 2) << window->statusLine()->text().toStdString();
    // By scheduled time first; a click on a header sorts by that column.
    EXPECT_EQ(column(table, WorklistWindow::kAccessionNumber), (QStringList{"ACC0002", "ACC0001"}));
    EXPECT_EQ(column(table, WorklistWindow::kPatientName),
              (QStringList{"Adams, Zoe", "Doe, Jane"}));
    EXPECT_EQ(table.item(0, WorklistWindow::kBirthDate)->text(), "1970-01-01");
    window->table()->sortByColumn(WorklistWindow::kPatientName, Qt::DescendingOrder);
    EXPECT_EQ(column(table, WorklistWindow::kAccessionNumber), (QStringList{"ACC0001", "ACC0002"}));
    // Any station: the other room's step too.
    window->thisStationBox()->setChecked(false);
    ASSERT_TRUE(window->OnRefresh());
    ASSERT_TRUE(pumpUntil([&] { return !window->IsQuerying(); }, 15s));
    EXPECT_GE(table.rowCount(), 3);
    window->thisStationBox()->setChecked(true);
    window->patientIdEdit()->setText("PID001");
    ASSERT_TRUE(window->OnRefresh());
    ASSERT_TRUE(pumpUntil([&] { return !window->IsQuerying(); }, 15s));
    ASSERT_EQ(table.rowCount(), 1);

    EXPECT_FALSE(window->OnSelect()) << "no row chosen yet";
    window->table()->setCurrentCell(0, 0);
    ASSERT_TRUE(window->OnSelect());
    ASSERT_FALSE(trail.lines.empty());
    EXPECT_EQ(trail.lines.back(),
              "procedure.selected accession ACC0001 study 1.2.826.0.1.3680043.2.1125.77.1");

    DcmFileFormat a, b;
    ASSERT_TRUE(exportDicom("a.dcm", a));
    ASSERT_TRUE(exportDicom("b.dcm", b));
    for (DcmFileFormat* file : {&a, &b}) {
        DcmDataset& d = *file->getDataset();
        EXPECT_EQ(textOf(d, DCM_AccessionNumber), "ACC0001");
        EXPECT_EQ(textOf(d, DCM_StudyInstanceUID), first.studyUid);
        EXPECT_EQ(textOf(d, DCM_PatientName), "Doe^Jane");
        EXPECT_EQ(textOf(d, DCM_ImageComments), "");
        DcmItem* request = nullptr;
        ASSERT_TRUE(d.findAndGetSequenceItem(DCM_RequestAttributesSequence, request, 0).good());
        EXPECT_EQ(textOf(*request, DCM_ScheduledProcedureStepID), "SPS001");
    }
    EXPECT_EQ(textOf(*a.getDataset(), DCM_SeriesInstanceUID),
              textOf(*b.getDataset(), DCM_SeriesInstanceUID));
    EXPECT_NE(textOf(*a.getDataset(), DCM_SOPInstanceUID),
              textOf(*b.getDataset(), DCM_SOPInstanceUID));
    EXPECT_EQ(textOf(*a.getDataset(), DCM_InstanceNumber), "1");
    EXPECT_EQ(textOf(*b.getDataset(), DCM_InstanceNumber), "2");

    // An emergency: a patient typed over the picked one is a manual entry.
    PatientDriver typed({[](CPatientDlg& d) {
        d.SetDlgItemText(patient_dlg_ids::kIdPatientName, "Roe^Richard");
        d.SendCommand(patient_dlg_ids::kIdOk);
    }});
    services.files().queueSaveAnswer(QString::fromStdString((folder / "c.dcm").string()));
    entry("Export &DICOM...")->trigger();
    DcmFileFormat c;
    ASSERT_TRUE(c.loadFile((folder / "c.dcm").c_str()).good());
    EXPECT_EQ(textOf(*c.getDataset(), DCM_AccessionNumber), "");
    EXPECT_NE(textOf(*c.getDataset(), DCM_StudyInstanceUID), first.studyUid);
    EXPECT_EQ(textOf(*c.getDataset(), DCM_ImageComments), archive::kManualEntryComment);

    // No patient's name or id in the event log or the audit records.
    for (const QString& line : logTexts(log))
        EXPECT_FALSE(line.contains("Doe") || line.contains("PID00")) << line.toStdString();
    for (const std::string& line : trail.lines)
        EXPECT_EQ(line.find("Doe"), std::string::npos) << line;
}

TEST_F(PacsWorklistWindow, ASentImageOfThePickedStepArrivesInTheOrdersStudy)
{
    archive_test::Step step;
    step.station = station;
    step.accession = "ACC_SENT";
    step.studyUid = archive::generateUid(archive::kDefaultUidRoot);
    schedule(file(1), step);
    archive::ArchiveSettings settings = console.archive().settings();
    settings.pacs = {"127.0.0.1", ports.dicom, "ORTHANC", station, 10};
    ASSERT_TRUE(console.archive().SaveSettings(settings).ok());

    // Worklist query, select, then the image to the archive through the queue.
    console.OnWorklist(nullptr);
    WorklistWindow* window = console.worklistWindow();
    ASSERT_TRUE(pumpUntil([&] { return !window->IsQuerying(); }, 15s));
    ASSERT_EQ(window->table()->rowCount(), 1) << window->statusLine()->text().toStdString();
    window->table()->setCurrentCell(0, 0);
    ASSERT_TRUE(window->OnSelect());
    PatientDriver confirm({[](CPatientDlg& d) { d.SendCommand(patient_dlg_ids::kIdOk); }});
    entry("Send to &PACS")->trigger();
    ASSERT_NE(console.archive().queue(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return console.archive().queue()->pending().empty(); }, 30s));

    const auto lookup =
        orthanc_test::httpRequest(ports.http, "POST", "/tools/lookup", step.studyUid);
    ASSERT_NE(lookup.body.find("\"Study\""), std::string::npos) << lookup.body;
    const std::size_t id = lookup.body.find("\"ID\"");
    ASSERT_NE(id, std::string::npos);
    const std::size_t start = lookup.body.find('"', lookup.body.find(':', id)) + 1;
    const std::string study = lookup.body.substr(start, lookup.body.find('"', start) - start);
    const auto tags = orthanc_test::httpRequest(ports.http, "GET", "/studies/" + study);
    EXPECT_NE(tags.body.find("\"ACC_SENT\""), std::string::npos) << tags.body;
}

TEST_F(PacsWorklistWindow, SettingsAreSavedBesideTheArchivesAndTestedWithAQuery)
{
    archive_test::Step step;
    step.station = station;
    schedule(file(1), step);
    WorklistSettingsDlg dialog(console.archive(), log);
    EXPECT_EQ(dialog.hostEdit()->text(), "127.0.0.1");
    EXPECT_EQ(dialog.stationEdit()->text(), QString::fromStdString(station));

    dialog.portEdit()->setText("0");
    EXPECT_FALSE(dialog.OnSave());
    ASSERT_EQ(services.boxes().texts().size(), 1);
    EXPECT_TRUE(services.boxes().texts()[0].contains("from 1 to 65535"));
    dialog.portEdit()->setText(QString::number(ports.dicom));

    ASSERT_TRUE(dialog.OnTestConnection());
    EXPECT_FALSE(dialog.testButton()->isEnabled()); // while it runs
    ASSERT_TRUE(pumpUntil([&] { return dialog.testButton()->isEnabled(); }, 15s));
    EXPECT_TRUE(logTexts(log).front().contains("answers: 1 step(s)"))
        << logTexts(log).front().toStdString();

    dialog.stationEdit()->setText("ROOM_SAVED");
    ASSERT_TRUE(dialog.OnSave());
    EXPECT_EQ(console.archive().settings().worklist.provider.callingAeTitle, "ROOM_SAVED");
    archive::ArchiveSettings read;
    std::vector<std::string> warnings;
    ASSERT_TRUE(archive::readArchiveSettings(paths::toHostPath(archive::kArchiveSettingsPath), read,
                                             warnings)
                    .ok());
    EXPECT_EQ(read.worklist.provider.callingAeTitle, "ROOM_SAVED");
    EXPECT_EQ(read.worklist.provider.port, ports.dicom);
}

} // namespace
