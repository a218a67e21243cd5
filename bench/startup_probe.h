#pragma once

// Reports, on standard output, the moment the first window has been exposed and painted
// (CLOCK_MONOTONIC, in ns) and the peak resident memory so far, then ends the process; only when
// STARTUP_REPORT is set (by startup_runner), so that the same program watched from outside runs
// on as it would for a user.
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

class FirstExposeReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_done && event->type() == QEvent::Expose) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed()) {
                m_done = true;
                // Runs once the expose has been handled: the window painted and flushed.
                QMetaObject::invokeMethod(this, &FirstExposeReporter::report, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void report()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("shown_ns=%lld maxrss_kb=%ld\n",
                    static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                    usage.ru_maxrss);
        std::fflush(stdout);
        // Leave at once: no teardown, and nothing of the program's own runs after this.
        std::_Exit(0);
    }

    bool m_done = false;
};

inline void ReportFirstExposeIfAsked(QCoreApplication* app)
{
    if (qEnvironmentVariableIsSet("STARTUP_REPORT"))
        app->installEventFilter(new FirstExposeReporter(app));
}
