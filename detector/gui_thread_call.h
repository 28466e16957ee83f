// Carrying a call from a module thread over to the GUI thread and waiting for
// its result there, without the deadlock of a plain blocking queued call; or
// posting it there without waiting at all.
//
// The console's GUI thread shuts the detector module down by joining its
// receive threads. A receive thread blocked on a queued call that the GUI
// thread will never run again would then hang both. So the waiting thread
// waits in short slices and gives up as soon as `closing` is set: the call
// then answers 0, and the work, should it still come to run, does nothing.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>

// Runs `work` on `context`'s thread and returns its result. From that thread
// itself, runs it at once. From any other thread, posts it there and blocks
// until it has run, or returns 0 as soon as `closing` is set (checked at least
// every 20 ms). Work that reaches the GUI thread after it was given up, or
// once `closing` is set, does not run. Should `context` be destroyed first, Qt
// drops the posted work; `closing` must then be set for the waiting thread to
// return. `closing` must live as long as `context`.
// `work` owns whatever it needs: it may run after this call has returned.
int32_t callOnGuiThread(QObject* context, const std::atomic<bool>& closing,
                        std::function<int32_t()> work);

// Runs `work` on `context`'s thread without waiting for it: from that thread
// itself at once, from any other thread posted there. Posted work and the
// work of callOnGuiThread share one queue, so each runs after everything
// carried over to `context` before it. Work that reaches the GUI thread once
// `closing` is set does not run; Qt drops it should `context` go first.
// `closing` must live as long as `context`; `work` owns what it needs.
void postToGuiThread(QObject* context, const std::atomic<bool>& closing,
                     std::function<void()> work);

// How many threads wait in callOnGuiThread now, their work posted and not
// yet answered: what a test waits for before it closes under a waiting call.
int callsWaitingOnGuiThread();

// From inside work that callOnGuiThread carried over from another thread:
// hands `result` to the waiting thread now, so that it goes on while the work
// carries on (into a modal box that waits for the operator, say); what the
// work returns later is dropped. Does nothing for work that runs on its
// caller's own thread or that has answered already. GUI thread only.
void answerCallerNow(int32_t result);
