// Many consoles into one archive: N senders, each with its own send queue,
// worker and commitment listener (as a console has), storing DICOM images
// concurrently into Orthanc with its index in PostgreSQL, optionally with the
// archive restarted once mid-run; then every SOP Instance UID is looked up
// in the archive. Beside it, DCMTK's storescu sends a set of its own in the
// same run, one process per sender. Shared by the scale-out test (a short
// run) and the benchmark (full runs). Run under scripts/in-loopback-netns.sh.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace orthanc_test {

struct ScaleOutPlan {
    std::filesystem::path folder; // scratch: files, queues, archive, cluster
    int senders = 4;
    int imagesPerSender = 4;
    int side = 3072; // images of side x side 16-bit pixels
    bool restartArchive = true;
    bool compareStorescu = true;
    int boundSeconds = 600; // the longest the senders may take
};

struct ScaleOutRun {
    std::string error; // empty when the run could be made
    std::size_t images = 0;
    std::size_t bytes = 0; // of the DICOM files sent
    double seconds = 0;    // the senders: start to the last commitment
    std::size_t committed = 0;
    std::vector<std::string> lost;       // SOP Instance UIDs the archive lacks
    std::vector<std::string> duplicated; // held more than once
    std::size_t leftInQueues = 0;
    bool restarted = false;
    double storescuSeconds = 0; // the same number of images, 0 when not compared
    std::string log;            // the senders' event lines, for a failure
};

ScaleOutRun runScaleOut(const ScaleOutPlan& plan);

} // namespace orthanc_test
