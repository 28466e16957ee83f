// Automatic sending against a real archive: an exposure from the virtual
// detector (in-process, on loopback), corrected with calibration data on
// drive C, arrives in Orthanc with the pixels of the raw file; with the
// archive down it waits on disk, and arrives once the archive is back and
// "Test connection" finds it; with storage commitment it stays queued until
// the archive's report confirms it.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>

#include <fstream>
#include <regex>

#include "archive_io/raw_frame.h"
#include "calibration/bright_list.h"
#include "calibration/calibration_files.h"
#include "export_test_support.h"
#include "fixture_state.h"
#include "http_get.h"
#include "orthanc_server.h"
#include "resources/acquisition_ids.h"
#include "tests/detector/virtual_detector_fixture.h"
#include "tests/support/audit_lines.h"

using namespace std::chrono_literals;
using archive_test::pixelsOf;
using archive_test::textOf;
using orthanc_test::httpRequest;
namespace fs = std::filesystem;

namespace {

void writeFrameFile(const fs::path& path, uint16_t value)
{
    const std::vector<uint16_t> values(archive::kFramePixels, value);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * 2));
}

// The ids in a JSON list of Orthanc resources.
std::vector<std::string> idsIn(const std::string& json)
{
    std::vector<std::string> ids;
    const std::regex id("\"([0-9a-f]{8}(-[0-9a-f]{8}){4})\"");
    for (std::sregex_iterator i(json.begin(), json.end(), id), end; i != end; ++i)
        ids.push_back((*i)[1].str());
    return ids;
}

class PacsAutoSend : public VirtualDetectorConsole {
protected:
    void SetUp() override { } // each test starts the console with its archive

    // Writes the archive settings (automatic sending to `dicomPort`, and
    // `more` settings) and a flat calibration (bright 9000, dark 1000) on
    // drive C, then starts.
    void startConsole(std::uint16_t dicomPort, const std::string& more = {})
    {
        const fs::path driveC = fs::path(m_root.path().toStdString()) / "drive_c";
        fs::create_directories(driveC / "DR_DATA" / "Calibration_data");
        std::ofstream(driveC / "DR_DATA" / "Archive.ini")
            << "[Archive]\nHost=127.0.0.1\nPort=" << dicomPort
            << "\nCalledAETitle=ORTHANC\nTimeoutSeconds=5\nAutoSend=1\n"
            << more;
        std::ofstream(driveC / "DR_DATA" / "calibrationsource.txt")
            << calibration::kCalibrationFolder;
        const std::string bright = calibration::BrightFileName(9000).toStdString();
        writeFrameFile(driveC / "DR_DATA" / "Calibration_data" / bright, 9000);
        writeFrameFile(driveC / "DR_DATA" / "Calibration_data" / "DARK.raw", 1000);
        std::ofstream(driveC / "DR_DATA" / "Calibration_data" / "Bright_List.txt")
            << bright << "\n";
        VirtualDetectorConsole::SetUp();
        waitForStartUp();
    }

    ArchiveLink& archive() { return m_window->exportConsole().archive(); }

    // "Acquisition"; waits until the frame is in the send queue.
    void expose()
    {
        const int before = log().count("Recv Image Success");
        const qsizetype savedBefore = log().filter("Saved: ").size();
        m_window->acquisitionPage().SendCommand(acquisition_ids::kIdAcquisition);
        ASSERT_TRUE(pumpUntil([&] { return log().count("Recv Image Success") > before; }))
            << log().join(" | ").toStdString();
        // The raw file is written off the frame handler; its sending follows it.
        ASSERT_TRUE(pumpUntil([&] { return log().filter("Saved: ").size() > savedBefore; }))
            << log().join(" | ").toStdString();
        ASSERT_TRUE(m_services.boxes().shown().empty())
            << m_services.boxes().texts().join(" | ").toStdString();
        const QStringList queued = log().filter("Queued for the archive: ");
        ASSERT_EQ(queued.size(), 1) << log().join(" | ").toStdString();
        EXPECT_EQ(queued[0], "Queued for the archive: 000000000001.dcm");
    }

    bool queueEmpties()
    {
        return pumpUntil([&] { return archive().queue()->pending().empty(); }, 30s);
    }

    // The frame as the pipeline wrote it.
    static std::vector<uint16_t> rawOutput()
    {
        std::vector<uint16_t> pixels;
        EXPECT_TRUE(archive::readRawFrame(paths::findExisting("C:\\newimage.raw"), pixels).ok());
        return pixels;
    }

    // The archive's copy of the instance `id`, read with DCMTK.
    void expectHoldsTheFrame(std::uint16_t httpPort, const std::string& id, const char* patientName)
    {
        const auto content = httpRequest(httpPort, "GET", "/instances/" + id + "/file");
        ASSERT_EQ(content.status, 200);
        archive_test::ScratchFolder folder;
        std::ofstream(folder / "back.dcm", std::ios::binary) << content.body;
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile((folder / "back.dcm").c_str()).good());
        DcmDataset& d = *file.getDataset();
        EXPECT_TRUE(pixelsOf(d) == rawOutput());
        EXPECT_EQ(textOf(d, DCM_BitsStored), "15"); // corrected
        EXPECT_EQ(textOf(d, DCM_PatientName), patientName);
        // Display shift 7, no brightness or contrast: the whole 15 bits.
        EXPECT_EQ(textOf(d, DCM_WindowCenter), "16384");
        EXPECT_EQ(textOf(d, DCM_WindowWidth), "32768");
    }
};

TEST_F(PacsAutoSend, ACorrectedExposureArrivesWithThePixelsOfItsRawFile)
{
    orthanc_test::OrthancPorts ports;
    std::string why;
    ASSERT_TRUE(orthanc_test::sharedOrthanc(ports, why)) << why;
    startConsole(ports.dicom);
    // A patient entered in this session is the one sent.
    const std::string patientId =
        "AUTO-" + std::to_string(::getpid()) + "-" + std::to_string(ports.dicom);
    m_window->exportConsole().patient().set({false, "Auto^Send", patientId});

    expose();
    ASSERT_TRUE(queueEmpties()) << log().join(" | ").toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !log().filter(" stored 000000000001.dcm").isEmpty(); }))
        << log().join(" | ").toStdString();
    const auto found =
        httpRequest(ports.http, "POST", "/tools/find",
                    R"({"Level":"Instance","Query":{"PatientID":")" + patientId + R"("}})");
    const std::vector<std::string> ids = idsIn(found.body);
    ASSERT_EQ(ids.size(), 1u) << found.body;
    expectHoldsTheFrame(ports.http, ids[0], "Auto^Send");
    // The worker's record of the archive's answer; the patient in no record.
    EXPECT_EQ(drive_files::countAudited("image.sent", "000000000001.dcm"), 1);
    const std::string audit = drive_files::readText("C:\\DR_DATA\\Audit\\audit.log");
    EXPECT_EQ(audit.find("Auto^Send"), std::string::npos) << audit;
    EXPECT_EQ(audit.find(patientId), std::string::npos) << audit;
    for (const QString& line : log())
        EXPECT_FALSE(line.contains("Auto^Send") || line.contains(QString::fromStdString(patientId)))
            << line.toStdString();
}

TEST_F(PacsAutoSend, AFrameWaitsOnDiskWhileTheArchiveIsDownAndArrivesWhenItIsBack)
{
    archive_test::ScratchFolder folder;
    std::string error;
    auto orthanc = orthanc_test::OrthancServer::start(folder / "orthanc", {}, false, error);
    ASSERT_TRUE(orthanc) << error;
    const orthanc_test::OrthancPorts ports = orthanc->ports();
    orthanc->stop();
    startConsole(ports.dicom);

    expose();
    // The worker tried and kept it.
    ASSERT_TRUE(pumpUntil([&] { return !log().filter("kept in the queue").isEmpty(); }))
        << log().join(" | ").toStdString();
    const fs::path queue = paths::toHostPath(archive::kSendQueueFolder);
    EXPECT_EQ(archive_test::namesIn(queue),
              (std::vector<std::string>{"000000000001.dcm", "queue.lock"}));

    orthanc = orthanc_test::OrthancServer::start(folder / "orthanc", ports, false, error);
    ASSERT_TRUE(orthanc) << error;
    archive::PacsConnection connection = archive().settings().pacs;
    ASSERT_TRUE(archive().TestConnection(connection, nullptr, {}));
    ASSERT_TRUE(queueEmpties()) << log().join(" | ").toStdString();
    EXPECT_EQ(archive_test::namesIn(queue), std::vector<std::string>{"queue.lock"});
    const std::vector<std::string> ids = idsIn(httpRequest(ports.http, "GET", "/instances").body);
    ASSERT_EQ(ids.size(), 1u);
    expectHoldsTheFrame(ports.http, ids[0], "Anonymous");
}

// With storage commitment the image leaves the queue only once the
// archive's report, taken on the console's listening port, confirms it.
TEST_F(PacsAutoSend, WithCommitmentAnImageLeavesTheQueueOnlyOnceTheArchiveCommittedIt)
{
    archive_test::ScratchFolder folder;
    const std::uint16_t listenPort = archive_test::closedPort();
    orthanc_test::OrthancOptions options;
    options.modalities.push_back({archive::kDefaultCallingAeTitle, listenPort});
    std::string error;
    auto orthanc =
        orthanc_test::OrthancServer::start(folder / "orthanc", {}, false, error, options);
    ASSERT_TRUE(orthanc) << error;
    startConsole(orthanc->ports().dicom, "CommitmentPort=" + std::to_string(listenPort) + "\n");
    ASSERT_TRUE(archive().IsListening()) << log().join(" | ").toStdString();

    expose();
    ASSERT_TRUE(queueEmpties()) << log().join(" | ").toStdString();
    // Stored first, kept awaiting the report, then committed and forgotten.
    ASSERT_TRUE(pumpUntil([&] { return !log().filter("1 committed").isEmpty(); }))
        << log().join(" | ").toStdString();
    const QStringList lines = log();
    const auto at = [&](const QString& text) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return i;
        return -1;
    };
    EXPECT_LT(at("stored 000000000001.dcm"), at("000000000001.dcm committed by the archive"));
    EXPECT_NE(at("awaiting its storage commitment"), -1);
    EXPECT_EQ(archive_test::namesIn(paths::toHostPath(archive::kSendQueueFolder)),
              std::vector<std::string>{"queue.lock"});
    EXPECT_EQ(drive_files::countAudited("image.committed", ""), 1);
}

} // namespace
