// Many consoles into one archive: the short run of the scale-out benchmark
// (bench/archive_io/scale_out_bench.cpp), four senders with storage commitment
// into Orthanc on PostgreSQL, the archive restarted once mid-run.
#include <gtest/gtest.h>

#include "scale_out.h"
#include "test_support.h"

using namespace archive_test;

namespace {

TEST(PacsScaleOut, ManySendersIntoOnePostgreSqlArchiveLoseNothingAcrossARestart)
{
    ScratchFolder folder;
    orthanc_test::ScaleOutPlan plan;
    plan.folder = folder.path();
    plan.senders = 4;
    plan.imagesPerSender = 3;
    plan.side = 1024;
    plan.compareStorescu = false;
    plan.boundSeconds = 120;
    const orthanc_test::ScaleOutRun run = orthanc_test::runScaleOut(plan);
    ASSERT_EQ(run.error, "");
    EXPECT_TRUE(run.restarted);
    EXPECT_EQ(run.images, 12u);
    EXPECT_EQ(run.leftInQueues, 0u) << run.log;
    EXPECT_EQ(run.committed, 12u) << run.log;
    EXPECT_TRUE(run.lost.empty()) << run.lost.size() << " lost\n" << run.log;
    EXPECT_TRUE(run.duplicated.empty()) << run.duplicated.size() << " duplicated";
}

} // namespace
