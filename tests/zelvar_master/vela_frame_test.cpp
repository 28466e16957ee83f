// vela-frame on the command line: exit status and messages for usage and
// file errors, no output left behind by a failed run, the levels that stats
// prints, and correct running the console's chain. (synth is tested with the
// synthesis' ground truth in quality_test.cpp.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/frame.h"
#include "kernels/median_filter.h"
#include "zelvar_master.h"

namespace fs = std::filesystem;

namespace {

using Frame = std::vector<uint16_t>;

// Each test gets its own fresh folder under /tmp. run() sends the tool's stdout and stderr to
// files in that folder, reads them into out_ and err_, and then deletes them. After that, others()
// sees only the files that the test wrote or that the tool left behind.
class VelaFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array and not a string literal, because mkdtemp rewrites the six X's in place
        // with a unique suffix and creates the folder.
        char name[] = "/tmp/vela_frame_test.XXXXXX";
        dir_ = ::mkdtemp(name);
    }
    // remove_all also deletes whatever a failed test or run left in the folder, so no test sees
    // another's files.
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs vela-frame with the arguments; returns the exit status and keeps
    // what it printed.
    int run(const std::string& args)
    {
        // The whole line goes through the shell, so the arguments are split on spaces and the
        // redirections are applied before the tool starts.
        const std::string cmd = std::string(VELA_FRAME_PATH) + " " + args + " >"
            + path("stdout.txt") + " 2>" + path("stderr.txt");
        // std::system returns a wait status, not the exit code itself.
        const int status = std::system(cmd.c_str());
        out_ = slurp(path("stdout.txt"));
        err_ = slurp(path("stderr.txt"));
        // The capture files are deleted at once so that others() does not report them as leftovers
        // of the run.
        fs::remove(path("stdout.txt"));
        fs::remove(path("stderr.txt"));
        // The exit code 0 to 255 when the tool exited normally; -1 when it ended some other way,
        // such as a signal. No test expects -1, so a crash fails every status check.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Reads the whole file through its stream buffer; a file that cannot be opened yields an empty
    // string.
    static std::string slurp(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The byte count can be smaller than a frame: kFrameBytes - 2 gives the short file used in the
    // file-error cases.
    void writeFrame(const std::string& name, const Frame& f,
                    std::size_t bytes = kernels::kFrameBytes)
    {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(bytes));
    }

    // A file that is missing or short leaves the remaining pixels at zero, so a comparison fails
    // instead of reading past the data.
    Frame readFrame(const std::string& name)
    {
        Frame f(kernels::kFramePixels);
        std::ifstream in(path(name), std::ios::binary);
        in.read(reinterpret_cast<char*>(f.data()), std::streamsize(kernels::kFrameBytes));
        return f;
    }

    // Everything in the folder but the named files: leftovers of a failed run.
    std::vector<std::string> others(const std::vector<std::string>& expected) const
    {
        std::vector<std::string> found;
        // directory_iterator lists only the folder's top level; it does not descend into
        // subfolders.
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            // A name that is not in the expected list is reported. An empty result means the run
            // created nothing else, not even a temporary file.
            if (std::find(expected.begin(), expected.end(), n) == expected.end())
                found.push_back(n);
        }
        return found;
    }

    fs::path dir_;
    std::string out_, err_;
};

TEST_F(VelaFrame, UsageErrorsExitWithTwo)
{
    writeFrame("in.raw", Frame(kernels::kFramePixels, 0));
    const std::string in = path("in.raw");
    // The frame is 18874368 bytes, or 3072 x 3072 pixels of two bytes, so a region at x 3070 and 5
    // wide would reach column 3074, past the right edge.
    const std::string cases[] = {
        "",
        "frobnicate",
        "stats",
        "stats " + in + " " + in,
        "stats --roi 1,2,3 " + in,
        "stats --roi 1,2,3,4,5 " + in,
        "stats --roi 0,0,0,5 " + in,    // no pixel
        "stats --roi 3070,0,5,5 " + in, // past the right edge
        "stats --roi -1,0,5,5 " + in,
        "stats --roi x,0,5,5 " + in,
        "correct --dark " + in + " " + in, // no output
        "correct --bright " + in + " --dark " + in + " --kind 4 " + in + " out.raw",
        "correct --bright " + in + " --dark " + in + " --rotate x " + in + " out.raw",
        "correct --dark " + in + " " + in + " " + path("out.raw"), // kind 3 needs --bright
        "correct --kind 2 " + in + " " + path("out.raw"),          // kind 2 needs --dark
        "correct --bright",                                        // option without its value
        "synth --seed -1 " + path("out.raw"),
        "synth --colour red " + path("out.raw"),
    };
    for (const std::string& args : cases) {
        // Each case must exit with 2 and print a message that starts with the tool's name.
        EXPECT_EQ(run(args), 2) << args;
        EXPECT_NE(err_.find("vela-frame: "), std::string::npos) << args;
    }
    // No usage error may create the output file, even when its path was well formed.
    EXPECT_FALSE(fs::exists(path("out.raw")));
}

TEST_F(VelaFrame, HelpDescribesTheCommands)
{
    // The general help and the help for correct must both exit with 0 and name every command, the
    // main options and the exit status section.
    for (const std::string args : {"--help", "correct --help"}) {
        ASSERT_EQ(run(args), 0);
        for (const char* word : {"correct", "synth", "stats", "--bright", "--map", "--median",
                                 "--rotate", "Exit status"})
            EXPECT_NE(out_.find(word), std::string::npos) << word;
    }
}

TEST_F(VelaFrame, FileErrorsExitWithOneAndLeaveNoOutput)
{
    const Frame zeros(kernels::kFramePixels, 0);
    writeFrame("in.raw", zeros);
    writeFrame("short.raw", zeros, kernels::kFrameBytes - 2);
    fs::create_directory(path("folder.raw"));
    // Opening a FIFO for reading blocks until a writer appears. The tool therefore has to reject
    // it as not a regular file; a plain open would hang the test.
    ASSERT_EQ(::mkfifo(path("map.fifo").c_str(), 0600), 0); // nobody writes it: must not hang
    const std::string in = path("in.raw"), out = path("out.raw");
    struct Case {
        std::string args, message;
    } const cases[] = {
        {"stats " + path("missing.raw"), "cannot be opened"},
        {"stats " + path("short.raw"), "is 18874366 bytes; a frame is 18874368 bytes"},
        {"stats " + path("folder.raw"), "not a regular file"},
        {"correct --bright " + path("missing.raw") + " --dark " + in + " " + in + " " + out,
         "missing.raw"},
        {"correct --bright " + in + " --dark " + path("short.raw") + " " + in + " " + out,
         "short.raw"},
        {"correct --bright " + in + " --dark " + in + " --map " + path("short.raw") + " " + in + " "
             + out,
         "bad pixel map"},
        {"correct --kind 0 --map " + path("map.fifo") + " " + in + " " + out,
         "map.fifo' is a FIFO, not a regular file"},
        {"correct --kind 0 " + in + " " + path("no/such/folder/out.raw"), "cannot create"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), 1) << c.args;
        EXPECT_NE(err_.find(c.message), std::string::npos) << c.args << "\n" << err_;
        // After every failed run the folder holds only the four inputs: no partial out.raw.
        EXPECT_EQ(others({"in.raw", "short.raw", "folder.raw", "map.fifo"}),
                  std::vector<std::string>{})
            << c.args;
    }
}

TEST_F(VelaFrame, AnOutputThatExistsIsReplacedWholeAndKeepsItsMode)
{
    writeFrame("in.raw", Frame(kernels::kFramePixels, 0));
    // The temporary stream closes at the end of the statement, so the file exists and is complete
    // before chmod.
    std::ofstream(path("out.raw")) << "an older, private result";
    ASSERT_EQ(::chmod(path("out.raw").c_str(), 0600), 0);
    ASSERT_EQ(run("correct --kind 0 " + path("in.raw") + " " + path("out.raw")), 0) << err_;
    // The old 24-byte text is replaced by the full frame, and mode 0600 is kept rather than reset.
    EXPECT_EQ(fs::file_size(path("out.raw")), kernels::kFrameBytes);
    EXPECT_EQ(fs::status(path("out.raw")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(others({"in.raw", "out.raw"}), std::vector<std::string>{});
}

TEST_F(VelaFrame, StatsPrintsTheConsolesLevels)
{
    struct Case {
        const char* name;
        Frame frame;
        std::vector<std::string> lines;
    } const cases[] = {
        {"black",
         Frame(kernels::kFramePixels, 0),
         {"min: 0\n", "max: 0\n", "mean: 0.000\n", "std: 0.000\n", "snr: 0.000\n", "p0.5: 0\n",
          "p99.5: 0\n", "median: 0 (bright capture; name BRIGHT_00000.raw)",
          "level90: 0 (normal acquisition)"}},
        // Every pixel at 16383 or more: the 90th percentile counts them as
        // 16363; the median finds no level below 16383 and gives 0.
        {"saturated",
         Frame(kernels::kFramePixels, 20000),
         {"min: 20000\n", "max: 20000\n", "median: 0 (bright capture; name BRIGHT_00000.raw)",
          "level90: 16363"}},
        {"flat",
         Frame(kernels::kFramePixels, 1234),
         {"std: 0.000\n", "p50: 1234\n", "median: 1234 (bright capture; name BRIGHT_01234.raw)",
          "level90: 1234"}},
    };
    // f.raw is rewritten for each case. Each expected line is searched for as a fragment of the
    // whole output, so the order of lines is not checked.
    for (const Case& c : cases) {
        writeFrame("f.raw", c.frame);
        ASSERT_EQ(run("stats " + path("f.raw")), 0) << c.name;
        EXPECT_NE(out_.find("size: 18874368 bytes"), std::string::npos);
        for (const std::string& line : c.lines)
            EXPECT_NE(out_.find(line), std::string::npos) << c.name << ": " << line;
    }
}

TEST_F(VelaFrame, StatsOfARegion)
{
    // A frame of 5000 with the values 0 .. 199 in a 10 x 20 block at (100, 200).
    // Over the block: mean 99.5; sample variance 200 x 201 / 12 = 3350, so the
    // deviation is 57.879 and the SNR 99.5 / 57.879 = 1.719; the nearest-rank
    // percentiles are the values at ranks ceil(p x 2): 1 -> 0, 2 -> 1,
    // 50 -> 49, 100 -> 99, 199 -> 198.
    Frame frame(kernels::kFramePixels, 5000);
    // k / 10 picks the row and k % 10 the column, so the values fill 20 rows of 10 in row order.
    // For example, k = 37 lands at row 203, column 107.
    for (int k = 0; k < 200; ++k)
        frame[std::size_t(200 + k / 10) * kernels::kFrameSide + std::size_t(100 + k % 10)] =
            uint16_t(k);
    writeFrame("f.raw", frame);
    ASSERT_EQ(run("stats --roi 100,200,10,20 " + path("f.raw")), 0) << err_;
    for (const std::string line : {"region: x 100, y 200, 10 x 20 (200 pixels)\n", "min: 0\n",
                                   "max: 199\n", "mean: 99.500\n", "std: 57.879\n", "snr: 1.719\n",
                                   "p0.5: 0\n", "p1: 1\n", "p25: 49\n", "p50: 99\n", "p99.5: 198\n",
                                   // The console's levels stay those of the whole frame.
                                   "median: 5000 (bright capture; name BRIGHT_05000.raw)"})
        EXPECT_NE(out_.find(line), std::string::npos) << line << "\n" << out_;
    // Without --roi: the whole frame, whose many 5000s outweigh the block.
    ASSERT_EQ(run("stats " + path("f.raw")), 0);
    // Only 200 of the 9437184 pixels lie below 5000, so the first percentile is 5000, while the
    // minimum still finds the block's 0.
    EXPECT_NE(out_.find("p1: 5000\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("min: 0\n"), std::string::npos) << out_;
    // The region line is printed only with --roi.
    EXPECT_EQ(out_.find("region:"), std::string::npos);
}

// correct runs the console's chain through the library: its output equals
// the same calls made in-process, for each combination of options.
TEST_F(VelaFrame, CorrectRunsTheConsolesChain)
{
    // A fixed seed, so the frames, and therefore the expected outputs, are the same on every run.
    std::mt19937 rng(3);
    auto noise = [](std::mt19937& r) {
        // r() % 41 lies in 0 to 40, so the noise is an integer from -20 to 20.
        return int(r() % 41) - 20;
    }; // cheap enough for sanitizer builds
    Frame raw(kernels::kFramePixels), bright(kernels::kFramePixels), dark(kernels::kFramePixels),
        map(kernels::kFramePixels, 0);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Runs from 8000 at column 0 down to 4929 at column 3071.
        const int vignetting = 8000 - int(i % kernels::kFrameSide); // in 1/8000
        dark[i] = uint16_t(1000 + noise(rng));
        // At column 0, bright is 1000 + 9000 = 10000. Raw alternates in bands of 250 rows between
        // 3/8 and 6/8 of the vignetting, which gives 4000 or 7000 above dark at column 0.
        bright[i] = uint16_t(1000 + 9 * vignetting / 8 + noise(rng));
        raw[i] = uint16_t(1000 + ((i / kernels::kFrameSide) % 500 < 250 ? 3 : 6) * vignetting / 8
                          + noise(rng));
    }
    // Positions are drawn with replacement, so at most 500 pixels are marked.
    for (int k = 0; k < 500; ++k)
        map[rng() % map.size()] = 1;
    writeFrame("raw.raw", raw);
    writeFrame("bright.raw", bright);
    writeFrame("dark.raw", dark);
    writeFrame("map.raw", map);
    const std::string refs = "--bright " + path("bright.raw") + " --dark " + path("dark.raw") + " ";
    // kind goes to GainOffsetCorrection and rotation to MY_Rotate. map and median say whether the
    // bad pixel map and the 3 x 3 median run in the in-process chain.
    struct Case {
        std::string options;
        int kind;
        bool map, median;
        int rotation;
    } const cases[] = {
        {refs, 3, false, false, 0},
        {refs + "--map " + path("map.raw") + " --median --rotate 1", 3, true, true, 1},
        {"--dark " + path("dark.raw") + " --kind 2 --rotate 3 --map " + path("map.raw"), 2, true,
         false, 3},
        {"--kind 0 --median", 0, false, true, 0},
    };
    for (const Case& c : cases) {
        // The tool's output for each option set is compared with the same chain run in-process on
        // copies of the same inputs.
        ASSERT_EQ(run("correct " + c.options + " " + path("raw.raw") + " " + path("out.raw")), 0)
            << c.options << err_;
        // Fresh copies for each case, so each in-process run starts from the same bytes that the
        // tool read from its files.
        Frame want = raw, b = bright, d = dark;
        auto* w = reinterpret_cast<uint8_t*>(want.data());
        GainOffsetCorrection(w, reinterpret_cast<uint8_t*>(b.data()),
                             reinterpret_cast<uint8_t*>(d.data()), c.kind);
        if (c.map)
            Implement_BPM(w, path("map.raw").c_str());
        if (c.median)
            kernels::medianFilter3x3(want.data(), kernels::kFrameSide, kernels::kFrameSide, 1);
        // These steps run in every case, after the optional map and median and before the
        // rotation, matching the order of the tool's chain.
        ran_no(w, 2);
        sh_val(w);
        AV(w);
        MY_Rotate(w, c.rotation);
        EXPECT_TRUE(readFrame("out.raw") == want) << c.options;
    }
    // After all cases, the folder holds only the four inputs and the last output.
    EXPECT_EQ(others({"raw.raw", "bright.raw", "dark.raw", "map.raw", "out.raw"}),
              std::vector<std::string>{});
}

} // namespace
