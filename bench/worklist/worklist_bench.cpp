// worklist_bench - how long the Worklist window waits for its table: the
// console's worklist query (archive::queryWorklist) for a day of 1,000
// scheduled steps, and for one patient among them, against Orthanc's
// worklist plugin and DCMTK's wlmscpfs on loopback, beside DCMTK's findscu
// asking the same in the same run (a process per query, its answers
// written nowhere). Each figure is the median of --repeat queries; the
// ratio is the console's time over findscu's.
//
// It starts both providers itself, so run it in a namespace with only
// loopback: scripts/in-loopback-netns.sh build/bin/worklist_bench
//   [--steps N] [--repeat R]
// Exit status 1 when a query fails or misses a step.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "archive_io/pacs_client.h"
#include "archive_io/uid.h"
#include "archive_io/worklist_query.h"
#include "orthanc_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Station AE title written into every scheduled step and used as the match key in both the
// console's query and findscu's, so every step written for today matches the "all steps" query.
constexpr const char* kStation = "BENCH_ROOM";
// Names both the wlmscpfs folder that holds the steps and the AE title the console calls on
// wlmscpfs, so calls to that title reach the files written there.
constexpr const char* kProviderAe = "WLPROVIDER";

// One scheduled step a file, as a RIS fills a provider's folder.
bool writeSteps(const fs::path& folder, int steps, const std::string& date)
{
    // Step i gets keys ending in i, so the keys differ from step to step. The one-patient query
    // relies on this: it looks for PID(steps/2), which is unique.
    for (int i = 0; i < steps; ++i) {
        DcmFileFormat file;
        DcmDataset& d = *file.getDataset();
        const std::string n = std::to_string(i);
        char time[8];
        // The time is HHMM00, with hours 07 to 18 and minutes 00 to 59. For example, i = 25 gives
        // "082500". The pattern repeats every 60 steps, so steps 0 and 60 both get "070000". Six
        // characters plus the terminator fit in the 8-byte buffer.
        std::snprintf(time, sizeof time, "%02d%02d00", 7 + i % 12, i % 60);
        d.putAndInsertString(DCM_AccessionNumber, ("ACC" + n).c_str());
        d.putAndInsertString(DCM_PatientName, ("Patient" + n + "^Bench").c_str());
        d.putAndInsertString(DCM_PatientID, ("PID" + n).c_str());
        d.putAndInsertString(DCM_PatientBirthDate, "19700101");
        d.putAndInsertString(DCM_PatientSex, i % 2 ? "F" : "M");
        d.putAndInsertString(DCM_ReferringPhysicianName, "Referring^Rita");
        d.putAndInsertString(DCM_StudyInstanceUID,
                             archive::generateUid(archive::kDefaultUidRoot).c_str());
        d.putAndInsertString(DCM_RequestedProcedureID, ("RP" + n).c_str());
        d.putAndInsertString(DCM_RequestedProcedureDescription, "Chest PA");
        DcmItem* step = nullptr;
        // Position -2 makes DCMTK append a new item to the sequence. The step keys below go into
        // that item, not into the top-level dataset.
        d.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, -2);
        step->putAndInsertString(DCM_Modality, "DX");
        step->putAndInsertString(DCM_ScheduledStationAETitle, kStation);
        step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, date.c_str());
        step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, time);
        step->putAndInsertString(DCM_ScheduledProcedureStepID, ("SPS" + n).c_str());
        step->putAndInsertString(DCM_ScheduledProcedureStepDescription, "Chest PA standing");
        // Each step is saved as its own "stepN.wl" file in explicit little endian. A failed save
        // stops the loop at once, and the caller then exits with status 1.
        if (file.saveFile((folder / ("step" + n + ".wl")).c_str(), EXS_LittleEndianExplicit).bad())
            return false;
    }
    return true;
}

// Forks and execs words[0] with words as its argv. execv does not search PATH, so words[0] must be
// a full path.
pid_t spawn(const std::vector<std::string>& words, bool quiet)
{
    const pid_t pid = ::fork();
    // Child side. PR_SET_PDEATHSIG sends the child SIGTERM if this process dies, so a provider or
    // findscu does not outlive the bench.
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (quiet) {
            std::FILE* null = std::fopen("/dev/null", "w");
            ::dup2(::fileno(null), 1);
            ::dup2(::fileno(null), 2);
        }
        // The pointers borrow the strings in words. The child execs or exits before the strings
        // could go away.
        std::vector<char*> argv;
        for (const std::string& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        // If execv returns, the child exits with 127. In measure, waitpid then sees a nonzero
        // status and the run is counted as a failed findscu.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

double median(std::vector<double> values)
{
    // This takes the upper middle value. With 4 values it returns the third smallest. The vector
    // is never empty, because repeat is at least 1.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One result row: median milliseconds for each client. ok turns false as soon as any repetition
// fails or returns the wrong number of steps.
struct Figure {
    double consoleMs = 0;
    double findscuMs = 0;
    bool ok = true;
};

// The console's query and findscu's for the same keys, --repeat times each.
Figure measure(const archive::PacsConnection& provider, const archive::WorklistQuery& query,
               std::size_t expected, int repeat)
{
    Figure figure;
    std::vector<double> console, findscu;
    // The console query and findscu take turns in each repetition, so a change in machine load
    // affects both series alike.
    for (int i = 0; i < repeat; ++i) {
        const auto t0 = Clock::now();
        const archive::WorklistAnswer answer = archive::queryWorklist(provider, query);
        console.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        // A wrong answer is reported but still timed, so the table stays complete while the exit
        // status records the failure.
        if (!answer.status.ok() || answer.items.size() != expected) {
            std::fprintf(stderr, "worklist_bench: %s: %zu of %zu steps\n",
                         answer.status.message().c_str(), answer.items.size(), expected);
            figure.ok = false;
        }
        // A key given without a value asks for that attribute back. A key with a value is a match
        // condition. For the all-steps query, patientId is empty, so "PatientID=" matches any
        // patient.
        std::vector<std::string> words = {FINDSCU_PATH,
                                          "-W",
                                          "-aet",
                                          provider.callingAeTitle,
                                          "-aec",
                                          provider.calledAeTitle,
                                          "-k",
                                          "PatientName",
                                          "-k",
                                          "PatientID=" + query.patientId,
                                          "-k",
                                          "AccessionNumber",
                                          "-k",
                                          "StudyInstanceUID",
                                          "-k",
                                          "RequestedProcedureID",
                                          "-k",
                                          "ScheduledProcedureStepSequence[0].Modality=DX",
                                          "-k",
                                          std::string("ScheduledProcedureStepSequence[0]."
                                                      "ScheduledStationAETitle=")
                                              + kStation,
                                          "-k",
                                          "ScheduledProcedureStepSequence[0]."
                                          "ScheduledProcedureStepStartDate="
                                              + query.date,
                                          "-k",
                                          "ScheduledProcedureStepSequence[0]."
                                          "ScheduledProcedureStepID",
                                          provider.host,
                                          std::to_string(provider.port)};
        // findscu's time includes its process start and association setup, because each query runs
        // as a fresh process.
        const auto t1 = Clock::now();
        int status = 0;
        ::waitpid(spawn(words, true), &status, 0);
        findscu.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "worklist_bench: findscu failed\n");
            figure.ok = false;
        }
    }
    figure.consoleMs = median(console);
    figure.findscuMs = median(findscu);
    return figure;
}

// Returns the 1-minute load average, the first field of /proc/loadavg. It stays 0 if the file
// cannot be read.
double loadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

} // namespace

int main(int argc, char** argv)
{
    int steps = 1000, repeat = 5;
    // Options are read in name/value pairs. An unknown name is skipped together with its value,
    // and a trailing lone argument is ignored. A non-numeric value parses to 0 and is raised to 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--steps")
            steps = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--repeat")
            repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    // mkdtemp replaces the XXXXXX in place. scratch holds both providers' data and is removed at
    // the end.
    char name[] = "/tmp/worklist_bench.XXXXXX";
    const fs::path scratch = ::mkdtemp(name);
    const std::string today = archive::todayDate();

    std::string error;
    // Orthanc is started before any step files are written. The steps then go into
    // orthanc_test::worklistFolder for that same directory.
    auto orthanc = orthanc_test::OrthancServer::start(scratch / "orthanc", {}, false, error);
    if (!orthanc) {
        std::fprintf(stderr, "worklist_bench: %s\n", error.c_str());
        return 1;
    }
    const fs::path database = scratch / "wlmscpfs";
    // wlmscpfs looks up worklists in a subfolder named after the called AE title, and that
    // subfolder must contain a file called "lockfile".
    fs::create_directories(database / kProviderAe);
    std::ofstream(database / kProviderAe / "lockfile");
    // Both providers receive identical step sets, so their figures can be compared row by row.
    if (!writeSteps(orthanc_test::worklistFolder(scratch / "orthanc"), steps, today)
        || !writeSteps(database / kProviderAe, steps, today)) {
        std::fprintf(stderr, "worklist_bench: cannot write the worklist files\n");
        return 1;
    }
    // wlmscpfs listens on a free loopback port. It is started quietly, so its output does not mix
    // with the table.
    const std::uint16_t wlmscpfsPort = orthanc_test::freeLoopbackPort();
    const pid_t wlmscpfs = spawn({WLMSCPFS_PATH, "--data-files-path", database.string(),
                                  "--log-level", "fatal", std::to_string(wlmscpfsPort)},
                                 true);

    archive::PacsConnection viaOrthanc{"127.0.0.1", orthanc->ports().dicom, orthanc_test::kAeTitle,
                                       "BENCH", 60};
    archive::PacsConnection viaWlmscpfs{"127.0.0.1", wlmscpfsPort, kProviderAe, "BENCH", 60};
    // Polls with C-ECHO every 100 ms, up to 100 times (about 10 s), until wlmscpfs answers. After
    // the last try it continues either way.
    for (int i = 0; i < 100 && !archive::echoPacs(viaWlmscpfs).ok; ++i)
        std::this_thread::sleep_for(100ms);

    std::printf("Worklist query latency: %d scheduled steps of station %s today, median of %d "
                "queries, load average %.1f at start.\n",
                steps, kStation, repeat, loadAverage());
    std::printf("%-10s %-22s %12s %12s %8s\n", "provider", "query", "console ms", "findscu ms",
                "ratio");
    bool ok = true;
    archive::WorklistQuery all;
    all.stationAeTitle = kStation;
    all.date = today;
    archive::WorklistQuery one = all;
    // With the default of 1000 steps this is "PID500", a step that writeSteps created. With
    // --steps 1 it is "PID0".
    one.patientId = "PID" + std::to_string(steps / 2);
    const struct {
        const char* name;
        archive::PacsConnection provider;
    } providers[] = {{"Orthanc", viaOrthanc}, {"wlmscpfs", viaWlmscpfs}};
    // Runs 2 providers x 2 queries, giving four rows. A ratio below 1.00 means the console was
    // faster than findscu.
    for (const auto& p : providers)
        for (const auto& [label, query, expected] :
             {std::tuple{"all steps of the day", all, std::size_t(steps)},
              std::tuple{"one patient's step", one, std::size_t(1)}}) {
            const Figure f = measure(p.provider, query, expected, repeat);
            ok = ok && f.ok;
            std::printf("%-10s %-22s %12.1f %12.1f %8.2f\n", p.name, label, f.consoleMs,
                        f.findscuMs, f.consoleMs / f.findscuMs);
        }
    std::printf("load average %.1f at end\n", loadAverage());

    ::kill(wlmscpfs, SIGTERM);
    ::waitpid(wlmscpfs, nullptr, 0);
    // wlmscpfs has already been stopped and reaped above. Once Orthanc stops, scratch can be
    // removed, and any error during removal is ignored.
    orthanc->stop();
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return ok ? 0 : 1;
}
