/*
 * Runs one worklist query at a time on a std::thread of its own. The answer is posted back with
 * QMetaObject::invokeMethod, and m_stop lets the destructor cut a query short before joining.
 */
#include "archive_console/worklist_task.h"

WorklistTask::~WorklistTask()
{
    m_stop.cutNow();
    if (m_thread.joinable())
        m_thread.join();
}

bool WorklistTask::Start(const archive::PacsConnection& provider,
                         const archive::WorklistQuery& query, QObject* context, Done done)
{
    if (m_bRunning)
        return false;
    if (m_thread.joinable())
        m_thread.join(); // the last one has posted its answer and is ending
    m_bRunning = true;
    m_thread = std::thread(
        [this, provider, query, guard = QPointer<QObject>(context), done = std::move(done)] {
            archive::WorklistAnswer answer = archive::queryWorklist(provider, query, &m_stop);
            // m_bRunning is cleared before done runs, so done may start the next query at once.
            // That Start joins this finishing thread first.
            QMetaObject::invokeMethod(this, [this, answer = std::move(answer), guard, done] {
                m_bRunning = false;
                if (guard != nullptr && done)
                    done(answer);
            });
        });
    return true;
}
