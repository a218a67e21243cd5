#include "settings/mergequeue.h"

#include "settings/merge.h"

#include "phrases/findphrase.h"
#include "phrases/release.h"
#include "system/background.h"

#include <QThreadPool>

#include <algorithm>
#include <utility>

TMergeQueue::TMergeQueue(std::function<LoadedSettings()> contents,
                         std::function<void(const Job&, const TSettingsSync::Outcome&)> finished,
                         QObject* parent)
    : QObject(parent), m_contents(std::move(contents)), m_finished(std::move(finished)),
      m_pool(new QThreadPool(this))
{
    m_pool->setMaxThreadCount(1);
}

TMergeQueue::~TMergeQueue()
{
    m_pool->waitForDone(); // nothing may call back into a queue that is going
}

void TMergeQueue::Incorporate(const TSettingsVersion& version)
{
    if (m_sync.Newer(version))
        m_jobs.push_back(Job{version, std::nullopt});
    runNext();
}

void TMergeQueue::MergeCopy(const TConflictCopy& copy)
{
    m_jobs.push_back(Job{std::nullopt, copy});
    runNext();
}

void TMergeQueue::Saved(const TSettingsVersion& written, const QStringList& copiesDone)
{
    m_sync.Saved(written);
    m_mergedCopies.removeIf([&](const auto& copy) { return copiesDone.contains(copy.first); });
}

void TMergeQueue::runNext()
{
    while (!m_running && !m_jobs.empty()) {
        const Job& job = m_jobs.front();
        if (job.version) {
            // A newer version waiting behind this one takes the user's changes instead.
            const bool newerWaits =
                std::any_of(m_jobs.begin() + 1, m_jobs.end(),
                            [](const Job& later) { return later.version.has_value(); });
            if (newerWaits || !m_sync.Newer(*job.version)) {
                m_jobs.pop_front();
                continue;
            }
        }
        LoadedSettings mine = m_contents();
        const bool follow = !m_inPlace && m_followWanted && m_followWanted();
        const bool unchanged = job.version && mine == m_sync.Base();
        if (m_inPlace || (unchanged && !follow)) {
            // Nothing of the user's to merge (the version is shown as it is), or no thread to
            // merge on: at once.
            const TSettingsSync::Outcome outcome =
                !job.version ? TSettingsSync::MergeCopy(mine, *job.copy)
                : unchanged  ? TSettingsSync::Unchanged(mine, job.version->settings)
                             : TSettingsSync::Merge(m_sync.Base(), mine, job.version->settings);
            const Job taken = job;
            m_jobs.pop_front();
            finish(taken, outcome);
            // What the window held before may be the last reference to its pages now.
            for (QStringList& page : mine.pages)
                ReleaseInSlices(std::move(page));
            continue;
        }
        m_running = true;
        LoadedSettings before = std::exchange(m_mine, mine);
        for (QStringList& page : before.pages)
            ReleaseInSlices(std::move(page));
        const quint64 ticket = ++m_ticket;
        m_pool->start([this, ticket, mine, job, follow, base = m_sync.Base()] {
            YieldToTheWindow();
            TSettingsSync::Outcome outcome =
                job.version ? TSettingsSync::Merge(base, mine, job.version->settings)
                            : TSettingsSync::MergeCopy(mine, *job.copy);
            std::array<std::vector<int>, PageCount> same;
            for (int page = 0; page < PageCount; ++page) {
                QStringList& shown = outcome.show.pages[page];
                // A page the merge left as the window holds it is handed back as the window's
                // own array: the window then knows it unchanged without a walk of its own.
                if (SamePhraseList(mine.pages[page], shown))
                    shown = mine.pages[page];
                else if (follow)
                    same[page] = SamePhrases(mine.pages[page], shown);
            }
            if (follow)
                outcome.samePhrases = std::move(same);
            QMetaObject::invokeMethod(this, [this, ticket, outcome] { done(ticket, outcome); });
        });
    }
}

void TMergeQueue::done(quint64 ticket, const TSettingsSync::Outcome& outcome)
{
    if (ticket != m_ticket || !m_running)
        return; // done at once by the close meanwhile
    m_running = false;
    // The user changed something while it ran: merged again with what the window holds now.
    if (m_contents() == m_mine) {
        const Job job = m_jobs.front();
        m_jobs.pop_front();
        finish(job, outcome);
    }
    runNext();
}

void TMergeQueue::finish(const Job& job, const TSettingsSync::Outcome& outcome)
{
    if (job.version)
        m_sync.Took(*job.version, outcome);
    else
        m_mergedCopies.append({job.copy->path, job.copy->fingerprint});
    m_finished(job, outcome);
}

void TMergeQueue::FinishNow()
{
    m_running = false;
    ++m_ticket; // a merge still running is not waited for: it is done here again
    while (!m_jobs.empty()) {
        const Job job = m_jobs.front();
        m_jobs.pop_front();
        if (job.version && !m_sync.Newer(*job.version))
            continue;
        const LoadedSettings mine = m_contents();
        finish(job, job.version ? TSettingsSync::Merge(m_sync.Base(), mine, job.version->settings)
                                : TSettingsSync::MergeCopy(mine, *job.copy));
    }
}
