// Raw output files written on a thread of their own, from buffers of their
// own, so the next exposure is received and shown while a frame's file goes
// to disk with its sync. What happened to each write is told back on the
// owner's thread, in the order the frames were given; the frame as written
// is handed along so that whoever sends it on never reads a working buffer
// that a later frame has since filled.
//
// Memory stays bounded: with every buffer in flight, `write` waits for the
// oldest write and tells it itself (the owner's thread may be the one its
// report is posted to, so it never waits for that report to run). Only when
// every buffer is held by a report still running on the owner's thread (a
// message box's loop took the next frame) does it add a buffer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/status.h"

namespace frame_files {

class RawFrameWriter {
public:
    // Runs a task on the owner's thread later (a queued call). A task
    // dropped unrun loses no file: the next write, `tellWritten` or
    // `finish` tells what it would have.
    using Poster = std::function<void(std::function<void()>)>;
    // A failure's message is for the engineer.
    using WriteFunction =
        std::function<platform::Status(const std::string& path, const uint8_t* frame)>;
    // `frame` is the frame as written, valid during the call only.
    using Completion = std::function<void(const platform::Status& written, const uint8_t* frame)>;

    // `frameBytes` per buffer; `buffers` frames in flight at most (1 or more).
    RawFrameWriter(Poster post, std::size_t frameBytes, std::size_t buffers = 2,
                   WriteFunction write = {});
    // Finishes every write given (nothing queued is lost), without telling.
    ~RawFrameWriter();
    RawFrameWriter(const RawFrameWriter&) = delete;
    RawFrameWriter& operator=(const RawFrameWriter&) = delete;

    // Owner's thread. Copies `frame` and queues its write to `path`; `done`
    // is told once it is on disk or has failed.
    void write(const std::string& path, const uint8_t* frame, Completion done);
    // Owner's thread. Tells every write finished so far, oldest first.
    void tellWritten();
    // Owner's thread. Waits until every write given is on disk (or failed)
    // and tells them all.
    void finish();
    // Writes given and not yet told.
    std::size_t pending() const;

private:
    struct Job {
        std::string path;
        uint8_t* frame = nullptr;
        Completion done;
        platform::Status written = platform::Status::success();
    };

    void run();
    // Waits, lock held, until no write is queued or under way.
    void waitIdle(std::unique_lock<std::mutex>& lock);

    Poster m_post;
    WriteFunction m_write;
    std::size_t m_frameBytes;
    std::vector<std::unique_ptr<uint8_t[]>> m_buffers;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint8_t*> m_free;
    std::deque<Job> m_queued;  // to write, oldest first
    std::deque<Job> m_written; // written, to be told, oldest first
    bool m_writing = false;
    bool m_stop = false;
    // Posted tasks hold it weakly: one that runs after the writer is gone
    // does nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::thread m_thread;
};

} // namespace frame_files
