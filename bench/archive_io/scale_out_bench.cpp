// Many consoles, one archive: C-STORE with storage commitment from one
// sender and from N senders into Orthanc with its index in PostgreSQL, each
// beside DCMTK's storescu sending as many images of the same size in the
// same run; then N senders with the archive restarted mid-run, where every
// SOP Instance UID must arrive exactly once, committed. Run it under
// scripts/in-loopback-netns.sh:
//
//   scale_out_bench [--senders N] [--images M] [--side S] [--folder PATH]
//
// N senders (default 4) of M images each (default 8) of S x S pixels
// (default 3072). Exit status 1 when an image was lost, held twice or left
// uncommitted.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/support/bench_folder.h"
#include "scale_out.h"

namespace {

int numberAfter(int& i, int argc, char** argv, int fallback)
{
    int value = fallback;
    if (i + 1 < argc) {
        const std::string_view text = argv[++i];
        std::from_chars(text.data(), text.data() + text.size(), value);
    }
    return value > 0 ? value : fallback;
}

bool report(const char* name, const orthanc_test::ScaleOutRun& run)
{
    if (!run.error.empty()) {
        std::printf("%-34s could not run: %s\n", name, run.error.c_str());
        return false;
    }
    const double mb = double(run.bytes) / 1e6;
    std::printf("%-34s %4zu images %8.1f MB %7.2f s %7.2f images/s %7.1f MB/s", name, run.images,
                mb, run.seconds, run.images / run.seconds, mb / run.seconds);
    if (run.storescuSeconds > 0)
        std::printf("   storescu %7.2f images/s, ratio %.2f", run.images / run.storescuSeconds,
                    run.storescuSeconds / run.seconds);
    std::printf("\n");
    const bool whole = run.lost.empty() && run.duplicated.empty() && run.leftInQueues == 0
        && run.committed == run.images;
    if (!whole)
        std::printf("  FAULT: %zu lost, %zu held twice, %zu left queued, %zu of %zu committed\n",
                    run.lost.size(), run.duplicated.size(), run.leftInQueues, run.committed,
                    run.images);
    return whole;
}

} // namespace

int main(int argc, char** argv)
{
    const auto parent = bench::takeFolderOption(argc, argv);
    int senders = 4, images = 8, side = 3072;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--senders")
            senders = numberAfter(i, argc, argv, senders);
        else if (word == "--images")
            images = numberAfter(i, argc, argv, images);
        else if (word == "--side")
            side = numberAfter(i, argc, argv, side);
        else {
            std::fprintf(stderr,
                         "usage: scale_out_bench [--senders N] [--images M] [--side S] "
                         "[--folder PATH]\n");
            return 2;
        }
    }
    const std::filesystem::path folder = bench::benchFolder("scale_out", parent);
    std::printf("Folder %s; images %d x %d; ratio = the sender's images/s over storescu's\n",
                bench::describeFolder(folder).c_str(), side, side);
    bool whole = true;
    const auto once = [&](const std::string& name, int count, bool restart) {
        orthanc_test::ScaleOutPlan plan;
        plan.folder = folder / (restart ? "restart" : std::to_string(count));
        plan.senders = count;
        plan.imagesPerSender = images;
        plan.side = side;
        plan.restartArchive = restart;
        plan.compareStorescu = !restart;
        whole = report(name.c_str(), orthanc_test::runScaleOut(plan)) && whole;
        std::error_code ignored;
        std::filesystem::remove_all(plan.folder, ignored);
    };
    once("1 sender", 1, false);
    once(std::to_string(senders) + " senders", senders, false);
    once(std::to_string(senders) + " senders, archive restarted", senders, true);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return whole ? 0 : 1;
}
