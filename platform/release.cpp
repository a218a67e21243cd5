#include "platform/release.h"

#include <QThreadPool>

#include <utility>

namespace {
// Below this, freeing takes well under a millisecond: not worth a hand-over.
constexpr qsizetype FreedHereBelow = 4096;
} // namespace

void ReleaseElsewhere(QStringList&& list)
{
    QStringList gone = std::move(list);
    if (gone.size() < FreedHereBelow || !gone.isDetached())
        return;
    // The strings' reference counts are atomic, so the pool's thread may drop what is shared
    // with lists here; nothing else touches this list any more.
    QThreadPool::globalInstance()->start([gone = std::move(gone)]() mutable { gone = {}; });
}
