// The correction thread: the work off the owner's thread, each publish once
// and on the owner's thread, a job never overtaking the one before, and
// nothing run by a report that comes after the worker is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/correction_worker.h"
#include "tests/support/posted_tasks.h"

namespace {

// What ran, in order, and on which thread.
struct Steps {
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<std::thread::id> threads;
    std::function<void()> step(std::string name)
    {
        return [this, name] {
            std::lock_guard lock(mutex);
            names.push_back(name);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

TEST(CorrectionWorker, WorksOnItsThreadAndPublishesOnTheOwnersThreadOnce)
{
    PostedTasks posted;
    Steps steps;
    CorrectionWorker worker(posted.poster());
    ASSERT_TRUE(worker.threaded());
    worker.start(steps.step("work"), steps.step("publish"));
    ASSERT_TRUE(posted.waitFor(1));
    {
        std::lock_guard lock(steps.mutex);
        EXPECT_EQ(steps.names, std::vector<std::string>{"work"}); // not published unasked
        EXPECT_NE(steps.threads[0], std::this_thread::get_id());
    }
    posted.runAll();
    worker.finish(); // published already: nothing more
    EXPECT_EQ(steps.names, (std::vector<std::string>{"work", "publish"}));
    EXPECT_EQ(steps.threads[1], std::this_thread::get_id());
}

TEST(CorrectionWorker, AJobIsPublishedBeforeTheNextStartsAndLateReportsDoNothing)
{
    PostedTasks posted;
    Steps steps;
    {
        CorrectionWorker worker(posted.poster());
        worker.start(steps.step("work 1"), steps.step("publish 1"));
        worker.finish(); // waits for the work and publishes at once
        worker.start(steps.step("work 2"), steps.step("publish 2"));
        worker.start(steps.step("work 3"), steps.step("publish 3")); // finishes job 2 first
        worker.finish();
        ASSERT_TRUE(posted.waitFor(3));
        posted.runAll(); // every job's report comes after its publish: none runs again
        worker.start(steps.step("work 4"), steps.step("publish 4"));
        ASSERT_TRUE(posted.waitFor(1));
    } // gone with job 4 unpublished: the owner finishes first when it needs the frame
    posted.runAll();
    EXPECT_EQ(steps.names,
              (std::vector<std::string>{"work 1", "publish 1", "work 2", "publish 2", "work 3",
                                        "publish 3", "work 4"}));
}

TEST(CorrectionWorker, WithoutAPosterBothRunInsideStart)
{
    Steps steps;
    CorrectionWorker worker;
    EXPECT_FALSE(worker.threaded());
    worker.start(steps.step("work"), steps.step("publish"));
    EXPECT_EQ(steps.names, (std::vector<std::string>{"work", "publish"}));
    EXPECT_EQ(steps.threads, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
    worker.finish();
    EXPECT_EQ(steps.names.size(), 2u);
}

} // namespace
