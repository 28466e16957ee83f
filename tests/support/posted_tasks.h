// Tasks that a worker thread posts "to the owner's thread", kept until the
// test runs them: the poster of the raw file writer and the correction
// thread, with the owner's event loop in the test's hands.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct PostedTasks {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;

    std::function<void(std::function<void()>)> poster()
    {
        return [this](std::function<void()> task) {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        };
    }
    // Waits (at most 10 s) until `count` tasks are posted.
    bool waitFor(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (tasks.size() >= count)
                    return true;
            }
            std::this_thread::yield();
        }
        return false;
    }
    void runAll()
    {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard lock(mutex);
            now.swap(tasks);
        }
        for (auto& task : now)
            task();
    }
};
