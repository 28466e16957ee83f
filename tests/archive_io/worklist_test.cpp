// The modality worklist: worklist item files read (and refused) as the
// export takes them, and queries against two real providers on loopback,
// Orthanc's worklist plugin (the shared fixture's Orthanc) and DCMTK's
// wlmscpfs, both serving files the test writes with dump2dcm. Then the
// procedure carried into an image: vela-frame worklist and export
// --worklist, and an image made from a query's answer stored in Orthanc in
// the order's study.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

#include <dcmtk/dcmdata/dcdeftag.h>

#include "archive_io/archive_settings.h"
#include "archive_io/dicom_export.h"
#include "archive_io/pacs_client.h"
#include "archive_io/raw_frame.h"
#include "archive_io/worklist_query.h"
#include "fixture_state.h"
#include "http_get.h"
#include "orthanc_server.h"
#include "test_support.h"
#include "worklist_files.h"

using namespace archive_test;
using namespace std::chrono_literals;

namespace {

// Writes `dump` as a DICOM file with dump2dcm.
void writeDump(const fs::path& file, const std::string& dump)
{
    // A failed ASSERT here returns only from this helper. The calling test goes on, with the
    // failure recorded.
    std::string error;
    ASSERT_TRUE(archive_test::writeDump(file, dump, error)) << error;
}

// DCMTK's worklist provider on a loopback port, serving the .wl files of
// its folder; ends with the test.
class Wlmscpfs {
public:
    // The item files go in a subfolder named after the AE title the provider is called by. The
    // process is given the parent folder as its data path.
    explicit Wlmscpfs(const fs::path& database) : m_folder(database / kAeTitle)
    {
        fs::create_directories(m_folder);
        std::ofstream(m_folder / "lockfile"); // wlmscpfs reads only a folder that has one
        // closedPort gives a port that was free a moment ago; the child binds it only after the
        // fork.
        m_port = closedPort();
        const std::string port = std::to_string(m_port);
        // The child asks to get SIGTERM when the test process dies, so no provider outlives a
        // crashed test. If execl fails, it leaves with status 127 through _exit, skipping the
        // parent's exit handlers.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execl(WLMSCPFS_PATH, WLMSCPFS_PATH, "--data-files-path", database.c_str(),
                    "--log-level", "error", port.c_str(), nullptr);
            ::_exit(127);
        }
    }
    // The provider is stopped with SIGTERM and then reaped, so no zombie remains.
    ~Wlmscpfs()
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    Wlmscpfs(const Wlmscpfs&) = delete;
    Wlmscpfs& operator=(const Wlmscpfs&) = delete;

    // Whether it answers a C-ECHO within 10 s.
    bool answers() const
    {
        // The sleep sits in the loop's increment, so it follows each failed try: 100 tries 100 ms
        // apart give the 10 s.
        for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(100ms))
            if (archive::echoPacs(connection()).ok)
                return true;
        return false;
    }
    archive::PacsConnection connection() const { return connectionTo(m_port, kAeTitle); }
    const fs::path& folder() const { return m_folder; }

    static constexpr const char* kAeTitle = "WLPROVIDER";

private:
    fs::path m_folder;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
};

TEST(WorklistItemFile, ReadsTheOrderAndRefusesWhatAnImageCannotCarry)
{
    ScratchFolder folder;
    // Latin-1 as many RIS still send it: the item's texts come out as UTF-8.
    Step latin;
    latin.patientName = "M\xFC"
                        "ller^Hans";
    // ISO_IR 100 is Latin-1, so dump2dcm stores the single byte 0xFC.
    writeDump(folder / "latin.wl", "(0008,0005) CS [ISO_IR 100]\n" + dumpOf(latin));
    archive::WorklistItem item;
    ASSERT_TRUE(archive::readWorklistItemFile(folder / "latin.wl", item).ok());
    // ü comes back as its UTF-8 bytes C3 BC.
    EXPECT_EQ(item.patientName, "M\xC3\xBCller^Hans");
    EXPECT_EQ(item.patientId, "PID001");
    EXPECT_EQ(item.patientBirthDate, "19700101");
    EXPECT_EQ(item.patientSex, "F");
    EXPECT_EQ(item.accessionNumber, "ACC0001");
    EXPECT_EQ(item.studyInstanceUid, "1.2.826.0.1.3680043.2.1125.77.1");
    EXPECT_EQ(item.referringPhysicianName, "Referring^Rita");
    EXPECT_EQ(item.requestedProcedureId, "RP001");
    EXPECT_EQ(item.requestedProcedureDescription, "Chest PA");
    EXPECT_EQ(item.scheduledStepId, "SPS001");
    EXPECT_EQ(item.scheduledStepDescription, "Chest PA standing");
    EXPECT_EQ(item.scheduledStationAeTitle, "VELA_ROOM1");
    EXPECT_EQ(item.modality, "DX");
    EXPECT_EQ(item.scheduledTime, "093000");

    // Builds the dump of a default Step with one field changed by the given lambda.
    const auto with = [](auto change) {
        Step step;
        change(step);
        return dumpOf(step);
    };
    const struct {
        const char* name;
        std::string dump; // empty: no DICOM file at all
        const char* said;
    } refused[] = {
        {"a study UID that is no UID", with([](Step& s) { s.studyUid = "1.2.abc"; }),
         "study instance UID"},
        {"a patient name too long",
         with([](Step& s) { s.patientName = std::string(70, 'A') + "^B"; }), "patient name"},
        {"a birth date that is no date", with([](Step& s) { s.birthDate = "19701301"; }),
         "birth date"},
        {"an accession number too long", with([](Step& s) { s.accession = std::string(17, '7'); }),
         "accession number"},
        {"texts in an unknown character set", "(0008,0005) CS [ISO_IR 999]\n" + dumpOf(latin),
         "cannot be read"},
        {"not a DICOM file", "", "cannot read the worklist item"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / "bad.wl";
        // An empty dump means the file gets plain text bytes, with no DICOM structure.
        if (c.dump.empty())
            writeBytes(file, {'n', 'o', 't', ' ', 'D', 'I', 'C', 'O', 'M'});
        else
            writeDump(file, c.dump);
        // The output starts as the good item and must keep its patient name after each refusal, so
        // a failed read changes nothing.
        archive::WorklistItem kept = item;
        const archive::Status read = archive::readWorklistItemFile(file, kept);
        ASSERT_FALSE(read.ok());
        EXPECT_NE(read.message().find(c.said), std::string::npos) << read.message();
        // Every refusal must also name the file it read.
        EXPECT_NE(read.message().find(file.string()), std::string::npos) << read.message();
        EXPECT_EQ(kept.patientName, item.patientName); // left as it was
    }
}

TEST(WorklistSettings, KeptBesideTheArchivesAndReadBackTheSame)
{
    ScratchFolder folder;
    const fs::path file = folder / "Archive.ini";
    archive::ArchiveSettings written;
    // The fields are in the order host, port, called AE, calling AE and time-out, as the read-back
    // checks below show for the worklist.
    written.pacs = {"pacs.example", 104, "MAIN_PACS", "WARD7", 30};
    written.worklist.provider = {"ris.example", 11112, "RIS", "ROOM_1", 12};
    written.worklist.modality = "DX";
    ASSERT_TRUE(archive::writeArchiveSettings(file, written).ok());
    archive::ArchiveSettings read;
    std::vector<std::string> warnings;
    ASSERT_TRUE(archive::readArchiveSettings(file, read, warnings).ok());
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(read.pacs.host, "pacs.example"); // the archive's own keys stay its own
    EXPECT_EQ(read.pacs.callingAeTitle, "WARD7");
    EXPECT_EQ(read.worklist.provider.host, "ris.example");
    EXPECT_EQ(read.worklist.provider.port, 11112);
    EXPECT_EQ(read.worklist.provider.calledAeTitle, "RIS");
    EXPECT_EQ(read.worklist.provider.callingAeTitle, "ROOM_1");
    EXPECT_EQ(read.worklist.provider.timeoutSeconds, 12);

    // Odd values keep their defaults, each with a warning naming its line.
    std::ofstream(file) << "[Worklist]\nHost=ris example\nPort=0\nStationAETitle=\\bad\n"
                           "Modality=d x\nTimeoutSeconds=500\nColour=blue\n";
    archive::ArchiveSettings odd;
    warnings.clear();
    ASSERT_TRUE(archive::readArchiveSettings(file, odd, warnings).ok());
    ASSERT_EQ(warnings.size(), 6u);
    EXPECT_NE(warnings[0].find("line 2"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[5].find("unknown key 'Colour'"), std::string::npos) << warnings[5];
    EXPECT_TRUE(odd.worklist.provider.host.empty());
    EXPECT_EQ(odd.worklist.provider.port, 104);
    EXPECT_EQ(odd.worklist.provider.callingAeTitle, "ZELVAR_MASTER");
    EXPECT_EQ(odd.worklist.modality, "DX");
    EXPECT_EQ(odd.worklist.provider.timeoutSeconds, 30);

    // Writing checks the modality too, so an invalid code is refused before it reaches the file.
    written.worklist.modality = "not a code";
    EXPECT_FALSE(archive::writeArchiveSettings(file, written).ok());
}

// Orthanc is shared by all tests, and so is its worklist folder. Each test writes files under
// names and stations of its own and removes them at the end.
class PacsWorklist : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!orthanc_test::sharedOrthanc(ports, why))
            FAIL() << why;
        orthancItems = orthanc_test::worklistFolder(orthanc_test::sharedOrthancFolder());
    }
    archive::PacsConnection orthanc() const { return connectionTo(ports.dicom, "ORTHANC"); }

    orthanc_test::OrthancPorts ports;
    fs::path orthancItems; // the shared Orthanc's worklist files
    ScratchFolder folder;
};

TEST_F(PacsWorklist, BothProvidersAnswerTodaysStepsOfThisStationAndModality)
{
    Wlmscpfs wlmscpfs(folder / "wlmscpfs");
    ASSERT_TRUE(wlmscpfs.answers());
    const std::string today = archive::todayDate();
    // Stations of their own, so that other tests' files in the shared
    // Orthanc never match.
    Step wanted, otherStation, tomorrow, otherModality, secondToday;
    wanted.station = secondToday.station = tomorrow.station = otherModality.station = "ROOM_BOTH";
    otherStation.station = "ROOM_ELSEWHERE";
    tomorrow.date = nextDay(today);
    tomorrow.accession = "ACC_TOMORROW";
    otherModality.modality = "CT";
    secondToday.accession = "ACC0002";
    secondToday.patientId = "PID002";
    secondToday.stepId = "SPS002";
    // An answer no image could carry is left out with the reason; the rest stand.
    Step badDate = wanted;
    badDate.accession = "ACC_BAD_DATE";
    badDate.birthDate = "19701301";
    const struct {
        const char* name;
        fs::path items;
        archive::PacsConnection connection;
    } providers[] = {
        {"Orthanc", orthancItems, orthanc()},
        {"wlmscpfs", wlmscpfs.folder(), wlmscpfs.connection()},
    };
    for (const auto& provider : providers) {
        SCOPED_TRACE(provider.name);
        int n = 0;
        // The six files are named both1.wl to both6.wl, and n ends at 6 for the removal loop.
        for (const Step* step :
             {&wanted, &otherStation, &tomorrow, &otherModality, &secondToday, &badDate})
            writeDump(provider.items / ("both" + std::to_string(++n) + ".wl"), dumpOf(*step));

        archive::WorklistQuery query;
        query.stationAeTitle = "ROOM_BOTH";
        query.date = today;
        // Only station and date are set. Wanted and secondToday must answer, and badDate is
        // skipped. The other station, tomorrow's date and the CT step must not come back.
        archive::WorklistAnswer answer = archive::queryWorklist(provider.connection, query);
        ASSERT_TRUE(answer.status.ok()) << answer.status.message();
        ASSERT_EQ(answer.skipped.size(), 1u);
        EXPECT_NE(answer.skipped[0].find("birth date"), std::string::npos) << answer.skipped[0];
        std::vector<std::string> accessions;
        for (const auto& item : answer.items)
            accessions.push_back(item.accessionNumber);
        // Sorted because neither provider's answer order is relied on.
        std::sort(accessions.begin(), accessions.end());
        EXPECT_EQ(accessions, (std::vector<std::string>{"ACC0001", "ACC0002"}));
        for (const auto& item : answer.items)
            if (item.accessionNumber == "ACC0001") {
                EXPECT_EQ(item.patientName, "Doe^Jane");
                EXPECT_EQ(item.studyInstanceUid, wanted.studyUid);
                EXPECT_EQ(item.requestedProcedureId, "RP001");
                EXPECT_EQ(item.scheduledStepId, "SPS001");
                EXPECT_EQ(item.scheduledStepDescription, "Chest PA standing");
                EXPECT_EQ(item.referringPhysicianName, "Referring^Rita");
            }

        // Adding the patient ID narrows the same query to secondToday alone.
        query.patientId = "PID002";
        answer = archive::queryWorklist(provider.connection, query);
        ASSERT_TRUE(answer.status.ok()) << answer.status.message();
        ASSERT_EQ(answer.items.size(), 1u);
        EXPECT_EQ(answer.items[0].accessionNumber, "ACC0002");

        // No step matches: a query that succeeded all the same.
        query.patientId = "NOBODY";
        answer = archive::queryWorklist(provider.connection, query);
        EXPECT_TRUE(answer.status.ok()) << answer.status.message();
        EXPECT_TRUE(answer.items.empty());
        // Every file of this round is removed, so no later query meets them.
        for (int i = 1; i <= n; ++i)
            fs::remove(provider.items / ("both" + std::to_string(i) + ".wl"));
    }
}

TEST_F(PacsWorklist, AFailedQuerySaysWhyAndGivesNoSteps)
{
    archive::WorklistQuery badDate;
    // Four digits cannot be YYYYMMDD, so the query must be refused before any answer.
    badDate.date = "2024";
    const struct {
        const char* name;
        archive::PacsConnection connection;
        archive::WorklistQuery query;
        const char* said;
    } cases[] = {
        {"a wrong AE title", connectionTo(ports.dicom, "NOT_ORTHANC"), {}, "no association"},
        {"nobody listening", connectionTo(closedPort(), "ORTHANC"), {}, "no association"},
        {"no provider set", connectionTo(ports.dicom, ""), {}, "cannot query"},
        {"a date that is no date", orthanc(), badDate, "YYYYMMDD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const archive::WorklistAnswer answer = archive::queryWorklist(c.connection, c.query);
        EXPECT_FALSE(answer.status.ok());
        EXPECT_NE(answer.status.message().find(c.said), std::string::npos)
            << answer.status.message();
        EXPECT_TRUE(answer.items.empty());
    }
}

TEST_F(PacsWorklist, CommandLinePrintsOneStepALineTabSeparated)
{
    Step step;
    step.station = "ROOM_CLI";
    step.accession = "ACC_CLI";
    step.patientId = "PID_CLI";
    step.patientName = "Roe^Richard";
    writeDump(orthancItems / "cli.wl", dumpOf(step));
    Step tomorrow = step;
    tomorrow.accession = "ACC_CLI_2";
    tomorrow.date = nextDay(archive::todayDate());
    writeDump(orthancItems / "cli2.wl", dumpOf(tomorrow));
    // --from takes AET@HOST:PORT; without --date the command asks for today.
    const std::string vela = std::string(VELA_FRAME_PATH) + " worklist --from ORTHANC@127.0.0.1:"
        + std::to_string(ports.dicom) + " --station ROOM_CLI";

    CommandResult result = run(vela);
    EXPECT_EQ(result.status, 0) << result.err;
    // One line per step, fields in this order: accession, patient ID, name, study UID, requested
    // procedure ID, step ID. Tomorrow's file is dated away from today, so it is absent.
    EXPECT_EQ(result.out,
              "ACC_CLI\tPID_CLI\tRoe^Richard\t1.2.826.0.1.3680043.2.1125.77.1\tRP001\tSPS001\n");

    result = run(vela + " --date " + tomorrow.date + " --patient-id PID_CLI");
    EXPECT_EQ(result.status, 0) << result.err;
    // "ACC_CLI_2" is 9 characters, so the first 10 must be it followed by the tab that ends the
    // field.
    EXPECT_EQ(result.out.substr(0, 10), "ACC_CLI_2\t");

    result = run(vela + " --patient-id NOBODY");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");

    result = run(std::string(VELA_FRAME_PATH)
                 + " worklist --from NOT_ORTHANC@127.0.0.1:" + std::to_string(ports.dicom));
    // A rejected association exits with 1 and prints no steps. A bad --date below is a usage error
    // and exits with 2.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Association Rejected"), std::string::npos) << result.err;

    result = run(vela + " --date tomorrow");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("YYYYMMDD"), std::string::npos) << result.err;
    fs::remove(orthancItems / "cli.wl");
    fs::remove(orthancItems / "cli2.wl");
}

// "Key" : "value" in Orthanc's JSON.
std::string jsonValue(const std::string& json, const std::string& key)
{
    std::smatch match;
    // The key sits between literal quotes, so "ID" cannot match the end of a longer key. The key
    // is inserted unescaped, so it must hold no regex characters. The first match wins, and a
    // missing key or a non-string value gives "".
    const std::regex pattern("\"" + key + "\"\\s*:\\s*\"([^\"]*)\"");
    return std::regex_search(json, match, pattern) ? match[1].str() : std::string();
}

TEST_F(PacsWorklist, TheImageOfAPickedStepLandsInTheOrdersStudy)
{
    Step step;
    step.station = "ROOM_STORE";
    step.accession = "ACC_STORE";
    // A fresh study UID makes the lookup find only this test's study in the shared Orthanc.
    step.studyUid = archive::generateUid(archive::kDefaultUidRoot);
    writeDump(orthancItems / "store.wl", dumpOf(step));

    // Picked from the answer, as the Worklist window does.
    archive::WorklistQuery query;
    query.stationAeTitle = "ROOM_STORE";
    query.date = archive::todayDate();
    const archive::WorklistAnswer answer = archive::queryWorklist(orthanc(), query);
    ASSERT_TRUE(answer.status.ok()) << answer.status.message();
    ASSERT_EQ(answer.items.size(), 1u);
    archive::DicomImageInfo info;
    // The picked item is copied into the info first; completeDicomImageInfo then fills the rest,
    // since the export needs complete info.
    archive::applyWorklistItem(answer.items[0], info);
    ASSERT_TRUE(archive::completeDicomImageInfo(info).ok());
    const auto pixels = testPixels(64, 64, 15);
    ASSERT_TRUE(archive::exportDicom({pixels, 64, 64}, info, folder / "image.dcm").ok());
    const auto stored = archive::storeToPacs(orthanc(), {folder / "image.dcm"});
    ASSERT_EQ(stored[0].outcome, archive::StoreOutcome::Accepted) << stored[0].text;

    // Orthanc's /tools/lookup takes a UID as its body and answers with the Type and Orthanc ID of
    // what carries it.
    const auto lookup =
        orthanc_test::httpRequest(ports.http, "POST", "/tools/lookup", step.studyUid);
    const std::string study = jsonValue(lookup.body, "ID");
    ASSERT_EQ(jsonValue(lookup.body, "Type"), "Study") << lookup.body;
    const auto tags = orthanc_test::httpRequest(ports.http, "GET", "/studies/" + study);
    EXPECT_EQ(jsonValue(tags.body, "AccessionNumber"), "ACC_STORE") << tags.body;
    EXPECT_EQ(jsonValue(tags.body, "PatientID"), "PID001") << tags.body;
    fs::remove(orthancItems / "store.wl");
}

TEST(VelaFrameWorklistExport, TheImageCarriesTheOrderOfTheItemFile)
{
    ScratchFolder folder;
    Step step;
    writeDump(folder / "item.wl", dumpOf(step));
    const std::vector<std::uint16_t> frame = correctedFrame();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
    writeBytes(folder / "in.raw", {bytes, bytes + archive::kFrameBytes});
    const std::string command = std::string(VELA_FRAME_PATH) + " export --format dicom --worklist ";
    const CommandResult result =
        run(command + quoted((folder / "item.wl").string()) + " "
            + quoted((folder / "in.raw").string()) + " " + quoted((folder / "out.dcm").string()));
    ASSERT_EQ(result.status, 0) << result.err;

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile((folder / "out.dcm").c_str()).good());
    DcmDataset& d = *file.getDataset();
    EXPECT_EQ(textOf(d, DCM_AccessionNumber), "ACC0001");
    EXPECT_EQ(textOf(d, DCM_StudyInstanceUID), step.studyUid);
    EXPECT_EQ(textOf(d, DCM_PatientName), "Doe^Jane");
    EXPECT_EQ(textOf(d, DCM_PatientID), "PID001");
    EXPECT_EQ(textOf(d, DCM_PatientBirthDate), "19700101");
    EXPECT_EQ(textOf(d, DCM_PatientSex), "F");
    EXPECT_EQ(textOf(d, DCM_ReferringPhysicianName), "Referring^Rita");
    EXPECT_EQ(textOf(d, DCM_StudyID), "RP001");
    // The start date comes from the export itself, not from the item, so only its presence is
    // checked.
    EXPECT_FALSE(textOf(d, DCM_PerformedProcedureStepStartDate).empty());
    EXPECT_EQ(textOf(d, DCM_ImageComments), ""); // from the worklist, not typed in
    DcmItem* request = nullptr;
    // Index 0 is the first item of the request attributes sequence; the order's IDs and
    // description must be copied into it.
    ASSERT_TRUE(d.findAndGetSequenceItem(DCM_RequestAttributesSequence, request, 0).good());
    EXPECT_EQ(textOf(*request, DCM_RequestedProcedureID), "RP001");
    EXPECT_EQ(textOf(*request, DCM_ScheduledProcedureStepID), "SPS001");
    EXPECT_EQ(textOf(*request, DCM_ScheduledProcedureStepDescription), "Chest PA standing");
    EXPECT_EQ(textOf(*request, DCM_AccessionNumber), "ACC0001");
#ifdef DCIODVFY_PATH
    const CommandResult verified =
        run(std::string(DCIODVFY_PATH) + " " + quoted((folder / "out.dcm").string()));
    EXPECT_EQ(verified.err.find("Error"), std::string::npos) << verified.err;
#endif

    // The item gives the patient; a typed one beside it is a mistake.
    const CommandResult both =
        run(command + quoted((folder / "item.wl").string()) + " --patient-id X "
            + quoted((folder / "in.raw").string()) + " " + quoted((folder / "o2.dcm").string()));
    // --patient-id beside --worklist is a command-line mistake (status 2). A missing item file is
    // an input failure (status 1) and must be named in the message.
    EXPECT_EQ(both.status, 2);
    const CommandResult missing =
        run(command + quoted((folder / "none.wl").string()) + " "
            + quoted((folder / "in.raw").string()) + " " + quoted((folder / "o2.dcm").string()));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.wl"), std::string::npos) << missing.err;
    // Neither refused command may leave o2.dcm behind.
    EXPECT_FALSE(fs::exists(folder / "o2.dcm"));
}

} // namespace
