// A worklist query off the GUI thread: the Worklist window's refresh and the
// worklist settings' "Test connection". One query at a time; its answer
// comes back to the GUI thread. Destroying the task cuts a query under way
// short and waits for its thread. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <thread>

#include "archive_io/send_stop.h"
#include "archive_io/worklist_query.h"

class WorklistTask : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const archive::WorklistAnswer&)>;

    ~WorklistTask() override;

    // Runs the query on a thread of its own; `done` runs on the GUI thread
    // with the answer unless `context` is gone by then. False (and nothing
    // started) while another query runs.
    bool Start(const archive::PacsConnection& provider, const archive::WorklistQuery& query,
               QObject* context, Done done);
    bool IsRunning() const { return m_bRunning; }

private:
    std::atomic<bool> m_bRunning{false};
    archive::SendStop m_stop;
    std::thread m_thread;
};
