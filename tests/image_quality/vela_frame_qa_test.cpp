// "vela-frame synth --scene ... --kerma ..." and "vela-frame qa ..." on the
// command line: the whole chain from synthesised frames to CSV files and EI,
// and the exit status and message of each kind of bad call, with no output
// left behind by a failed one. (The figures' accuracy is held in
// truth_agreement_test.cpp; here one frame each is enough.)
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The exit code of a normal exit, or −1 when the program did not exit normally.
struct RunResult {
    int status = -1;
    std::string out, err;
};

class VelaFrameQa : public ::testing::Test {
protected:
    // The frames every test reads, made once: flats at 1 and 4 µGy, an edge
    // at 2.5 µGy, and a frame of zeros.
    static void SetUpTestSuite()
    {
        // mkdtemp replaces the XXXXXX in place, so the name must be a writable array.
        char name[] = "/tmp/vela_frame_qa_test.XXXXXX";
        s_dir = ::mkdtemp(name);
        // The tool itself synthesises the frames; each gets its own --frame number, and the 4 µGy
        // flat also its own seed.
        for (const char* args : {"synth --scene flat --kerma 1 --frame 1 flat1.raw",
                                 "synth --scene flat --kerma 4 --seed 3 --frame 2 flat4.raw",
                                 "synth --scene edge-vertical --kerma 2.5 --frame 3 edge.raw"})
            ASSERT_EQ(run(args).status, 0) << args;
        // 3072 × 3072 pixels of two bytes each, all zero, for the calls that need a frame with no
        // signal.
        std::ofstream(s_dir / "zeros.raw", std::ios::binary)
            << std::string(std::size_t(3072) * 3072 * 2, '\0');
    }
    // Removes the folder together with every file the tests wrote into it.
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    // Runs vela-frame in the test folder.
    static RunResult run(const std::string& args)
    {
        // cd makes every relative name in args resolve inside s_dir, and both streams go to files
        // that each run overwrites, so slurp reads only this run's output.
        const std::string cmd = "cd " + s_dir.string() + " && " + VELA_FRAME_PATH + " " + args
            + " >stdout.txt 2>stderr.txt";
        RunResult r;
        const int status = std::system(cmd.c_str());
        // std::system returns a wait status; a run ended by a signal gives −1, which matches no
        // expected status.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp("stdout.txt");
        r.err = slurp("stderr.txt");
        return r;
    }
    // A missing file gives an empty string, since nothing is copied from a stream that failed to
    // open.
    static std::string slurp(const std::string& name)
    {
        std::ifstream in(s_dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool exists(const std::string& name) { return fs::exists(s_dir / name); }
    static void write(const std::string& name, const std::string& text)
    {
        std::ofstream(s_dir / name, std::ios::binary) << text;
    }

    // Set once per suite and shared by every test; it is defined after the class.
    static fs::path s_dir;
};

fs::path VelaFrameQa::s_dir;

TEST_F(VelaFrameQa, FramesToFiguresOnTheCommandLine)
{
    // "gain 10" matches any printed gain that starts with those digits, near 1000 ADU per µGy.
    RunResult r = run("qa stp flat1.raw flat4.raw --kerma 1,4 --csv stp.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp("stp.csv").rfind("kerma_ugy,mean_adu\n1,", 0), 0u) << slurp("stp.csv");
    EXPECT_NE(r.out.find("gain 10"), std::string::npos) << r.out; // 1000 ADU per µGy, about

    // The flat at 4 µGy: EI 400 within 5 %.
    r = run("qa ei --calibration stp.csv flat4.raw");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.rfind("EI ", 0), 0u) << r.out;
    // The text after "EI " is read as the number; 400 ± 20 is the 5 % bound.
    EXPECT_NEAR(std::stod(r.out.substr(3)), 400.0, 20.0) << r.out;

    r = run("qa mtf edge.raw --stp stp.csv --csv mtf.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("vertical"), std::string::npos) << r.out;
    r = run("qa nnps flat1.raw --kerma 1 --stp stp.csv --csv nnps.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    r = run("qa dqe --mtf mtf.csv --nnps nnps.csv --kerma 1 --csv dqe.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    // The truth at 1 µGy matches the kerma the NNPS and DQE were measured at.
    r = run("qa truth --kerma 1 --csv truth.csv");
    ASSERT_EQ(r.status, 0) << r.err;

    // Every curve on the same frequencies, under the names the files promise;
    // at 1 cycle/mm each near the truth (one frame: loose bounds).
    const struct {
        const char* file;
        const char* header;
        int truthColumn;
        double tolerance; // relative
    } curves[] = {
        {"mtf.csv", "frequency_mm,mtf\n", 1, 0.03},
        {"nnps.csv", "frequency_mm,nnps_mm2\n", 2, 0.15},
        {"dqe.csv", "frequency_mm,dqe\n", 3, 0.2},
    };
    const std::string truth = slurp("truth.csv");
    ASSERT_EQ(truth.rfind("frequency_mm,mtf,nnps_mm2,dqe\n", 0), 0u) << truth.substr(0, 80);
    // The stream starts at the newline before the row whose frequency is exactly 1, so the first
    // getline reads an empty string; then the first `column` comma-separated fields are dropped.
    auto valueAtOne = [](const std::string& csv, int column) {
        std::istringstream in(csv.substr(csv.find("\n1,")));
        std::string line;
        std::getline(in, line); // the empty rest of the line before
        std::getline(in, line);
        for (int c = 0; c < column; ++c)
            line = line.substr(line.find(',') + 1);
        return std::stod(line);
    };
    for (const auto& c : curves) {
        const std::string csv = slurp(c.file);
        ASSERT_EQ(csv.rfind(c.header, 0), 0u) << c.file;
        // An equal count of lines means that each curve has as many frequency rows as the truth.
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'),
                  std::count(truth.begin(), truth.end(), '\n'))
            << c.file;
        const double expected = valueAtOne(truth, c.truthColumn);
        // Each measured value sits in column 1 of its own file and is compared with its own column
        // of truth.csv.
        EXPECT_NEAR(valueAtOne(csv, 1), expected, c.tolerance * expected) << c.file;
    }
}

// Usage errors exit with 2; frames and files that cannot give a figure with 1.
TEST_F(VelaFrameQa, BadCallsExitWithTheirStatusAndNameTheProblem)
{
    // falling.csv falls with kerma; calibration.csv is offset 1000 and gain 1000, so zeros.raw
    // lies below the offset; columns.csv lacks the mtf column, and nnps_ok.csv is valid.
    write("falling.csv", "kerma_ugy,mean_adu\n1,3000\n2,2000\n");
    write("calibration.csv", "kerma_ugy,mean_adu\n0,1000\n1,2000\n");
    write("columns.csv", "frequency_mm,modulation\n0.5,0.9\n");
    write("nnps_ok.csv", "frequency_mm,nnps_mm2\n0.5,1e-5\n");
    const struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"qa", 2, "qa needs a figure"},
        {"qa psf x.raw --csv out.csv", 2, "no figure 'psf'"},
        {"qa stp flat1.raw --kerma 1,4 --csv out.csv", 2, "2 values for 1 frames"},
        {"qa stp flat1.raw --kerma x --csv out.csv", 2, "--kerma wants"},
        {"qa stp flat1.raw --kerma 1 --kerma 2 --csv out.csv", 2, "given twice"},
        {"qa stp flat1.raw --kerma 1", 2, "needs FLAT frames, --kerma"},
        {"qa mtf --csv out.csv", 2, "needs EDGE frames"},
        {"qa mtf edge.raw --calibration stp.csv --csv out.csv", 2, "unknown option --calibration"},
        {"qa nnps flat1.raw --kerma -1 --csv out.csv", 2, "--kerma wants"},
        {"qa dqe --mtf a.csv --nnps b.csv --kerma 0 --csv out.csv", 2, "above 0"},
        {"qa dqe --mtf a.csv --nnps b.csv --kerma 1 flat1.raw --csv out.csv", 2, "no frames"},
        {"qa ei flat1.raw", 2, "--calibration"},
        {"qa truth --kerma 1e3 --csv out.csv", 2, "--kerma wants"},
        {"qa truth --csv", 2, "needs a value"},
        {"synth --scene water --kerma 1 out.csv", 2, "--scene is flat"},
        {"synth --scene flat --kerma 1001 out.csv", 2, "0 to 1000"},
        {"synth --scene flat --kerma 1 --frame 4294967296 out.csv", 2, "--frame wants"},
        {"synth --scene flat --kerma 1 --dark out.csv", 2, "unknown option --dark"},
        {"synth --kerma 1 out.csv", 2, "needs --scene"},
        {"qa mtf missing.raw --csv out.csv", 1, "missing.raw"},
        {"qa mtf flat1.raw --csv out.csv", 1, "no straight edge"},
        {"qa mtf edge.raw --stp falling.csv --csv out.csv", 1, "does not rise"},
        {"qa nnps flat1.raw --stp nowhere.csv --csv out.csv", 1, "nowhere.csv"},
        {"qa nnps zeros.raw --stp calibration.csv --csv out.csv", 1, "not above zero"},
        {"qa stp flat1.raw flat4.raw --kerma 2,2 --csv out.csv", 1, "two different kerma"},
        {"qa ei --calibration calibration.csv zeros.raw", 1, "no exposure"},
        {"qa dqe --mtf columns.csv --nnps nnps_ok.csv --kerma 1 --csv out.csv", 1, "mtf columns"},
        {"qa stp flat1.raw flat4.raw --kerma 1,4 --csv nofolder/out.csv", 1, "nofolder"},
    };
    // Every case names the same out.csv, so a single check after the loop covers all of them.
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
    // Each call fails, even those that got as far as reading frames, and none may leave its output
    // file behind.
    EXPECT_FALSE(exists("out.csv"));
}

} // namespace
