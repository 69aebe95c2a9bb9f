// Reaching the GUI thread: work is posted to the Qt application object, which lives there; the
// waiting way then spins briefly and sleeps until the work is done, and the GUI thread stays
// awake a moment after such a call for the next one.
#include "toolkit/gui_thread.h"

#include "toolkit/errors.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

namespace {

// The GUI thread usually runs a call within microseconds; sleeping at once would add two
// wake-ups to each call, which is what a window of many small objects is made of.
constexpr std::chrono::microseconds spinLimit{200};

// What the two threads share for one call; it outlives whichever of them lets go last.
struct Call {
    std::exception_ptr failure;
    std::atomic<bool> done = false;
};

void waitUntilDone(std::atomic<bool>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + spinLimit;
    while (!done.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() > giveUp) {
            done.wait(false, std::memory_order_acquire);
            return;
        }
    }
}

// Calls posted by runOnGuiThread that the GUI thread has not started yet.
std::atomic<int> callsPosted = 0;

// After a waited call the program thread usually posts the next one within microseconds (a
// window of many small objects is a run of them); staying awake that long spares the GUI thread a
// sleep and a wake-up per call.
void awaitNextCall() {
    const auto giveUp = std::chrono::steady_clock::now() + spinLimit;
    while (callsPosted.load(std::memory_order_acquire) == 0 &&
           std::chrono::steady_clock::now() < giveUp) {}
}

QCoreApplication& guiApplication() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) error("The toolkit's windows need its start-up to have run");
    return *application;
}

}  // namespace

void runOnGuiThread(const std::function<void()>& work) {
    QCoreApplication& application = guiApplication();
    if (QThread::currentThread() == application.thread()) {
        work();
        return;
    }
    auto call = std::make_shared<Call>();
    callsPosted.fetch_add(1, std::memory_order_release);
    postToGuiThread([call, &work] {
        callsPosted.fetch_sub(1, std::memory_order_acq_rel);
        try {
            work();
        } catch (...) {
            call->failure = std::current_exception();
        }
        call->done.store(true, std::memory_order_release);
        call->done.notify_one();
        awaitNextCall();
    });
    waitUntilDone(call->done);
    if (call->failure) std::rethrow_exception(call->failure);
}

void postToGuiThread(std::function<void()> work) {
    QMetaObject::invokeMethod(&guiApplication(), std::move(work), Qt::QueuedConnection);
}
