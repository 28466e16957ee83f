// Ending sends early from another thread, for a console that is closing.
// `requestStop` lets the image under way finish and sends no further one;
// `cutNow` also shuts down the socket of each association under way, so a
// blocked connect's successor, write or read returns at once and the images
// stay queued. Both may be called from any thread, any number of times.
#pragma once

#include <mutex>
#include <vector>

namespace archive {

class SendStop {
public:
    void requestStop();
    void cutNow();
    bool stopRequested() const;

    // For the C-STORE: a connected socket of an association under way.
    // `attach` shuts it down at once (and returns false) after cutNow.
    bool attach(int socket);
    // Before the socket is closed, so that cutNow never meets a reused number.
    void detach(int socket);

private:
    mutable std::mutex m_mutex;
    bool m_bStop = false;
    bool m_bCut = false;
    std::vector<int> m_sockets;
};

} // namespace archive
