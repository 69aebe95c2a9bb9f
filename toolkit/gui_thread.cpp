#include "toolkit/gui_thread.h"

#include "toolkit/errors.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>

void runOnGuiThread(const std::function<void()>& work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) error("The toolkit's windows need its start-up to have run");
    if (QThread::currentThread() == application->thread()) {
        work();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        application,
        [&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}
