#include "phrases/release.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <deque>
#include <utility>

namespace {
// Below this, freeing takes well under a millisecond: not worth deferring.
constexpr qsizetype FreedHereBelow = 4096;
// Strings freed per turn of the event loop: a fraction of a millisecond.
constexpr qsizetype Slice = 2048;

std::deque<QStringList>& pending()
{
    static std::deque<QStringList> lists;
    return lists;
}

void releaseSlice()
{
    std::deque<QStringList>& lists = pending();
    if (lists.empty())
        return;
    QStringList& list = lists.front();
    list.resize(std::max<qsizetype>(0, list.size() - Slice));
    if (list.isEmpty())
        lists.pop_front();
    if (!lists.empty())
        QTimer::singleShot(0, QCoreApplication::instance(), releaseSlice);
}
} // namespace

void ReleaseInSlices(QStringList&& list)
{
    QStringList gone = std::move(list);
    QCoreApplication* app = QCoreApplication::instance();
    if (gone.size() < FreedHereBelow || !gone.isDetached() || !app ||
        QThread::currentThread() != app->thread())
        return;
    // On this thread, not a pool's: a thread freeing the window's strings beside it contended
    // with the window for the allocator's and the event queue's locks.
    const bool idle = pending().empty();
    pending().push_back(std::move(gone));
    if (idle)
        QTimer::singleShot(0, app, releaseSlice);
}
