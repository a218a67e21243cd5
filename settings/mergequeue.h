#pragma once

#include "settings/sync.h"

#include <QObject>

#include <deque>
#include <functional>
#include <optional>

class QThreadPool;

// The window's merges of outside versions and conflict copies with what it holds: one at a
// time, off the window's thread when they hold changes of the user's (or at once, for a caller
// without an event loop), and again when the window changed while one ran. A version with a
// newer one waiting behind it is passed over: the newer takes the user's changes instead. The
// queue keeps the window's base (TSettingsSync) and the conflict copies merged but not yet
// removed.
class TMergeQueue : public QObject {
    Q_OBJECT
public:
    struct Job {
        std::optional<TSettingsVersion> version;
        std::optional<TConflictCopy> copy;
    };
    // contents: what the window holds now. finished: the window shows the outcome of the job
    // (the base and the merged copies are already up to date).
    TMergeQueue(std::function<LoadedSettings()> contents,
                std::function<void(const Job&, const TSettingsSync::Outcome&)> finished,
                QObject* parent = nullptr);
    ~TMergeQueue() override;

    // Merges run on the caller's thread, at once (a simulation without an event loop).
    void RunInPlace() { m_inPlace = true; }
    // While `wanted` says so, each merge also finds where the window's phrases stand in its
    // outcome (Outcome::samePhrases), on the merge's thread: with a page of 100,000 phrases
    // that takes longer than the window may wait. A version that would be shown at once then
    // takes the merge's thread too.
    void FollowPages(std::function<bool()> wanted) { m_followWanted = std::move(wanted); }

    TSettingsSync& Sync() { return m_sync; }
    const QList<QPair<QString, QByteArray>>& MergedCopies() const { return m_mergedCopies; }

    void Incorporate(const TSettingsVersion& version);
    void MergeCopy(const TConflictCopy& copy);
    // Every waiting merge, at once (the close).
    void FinishNow();
    // The file holds `written`, and the merge of `copiesDone`.
    void Saved(const TSettingsVersion& written, const QStringList& copiesDone);
    bool Idle() const { return m_jobs.empty() && !m_running; }

private:
    void runNext();
    void done(quint64 ticket, const TSettingsSync::Outcome& outcome);
    void finish(const Job& job, const TSettingsSync::Outcome& outcome);

    std::function<LoadedSettings()> m_contents;
    std::function<void(const Job&, const TSettingsSync::Outcome&)> m_finished;
    std::function<bool()> m_followWanted;
    TSettingsSync m_sync;
    QList<QPair<QString, QByteArray>> m_mergedCopies; // merged, not yet removed
    std::deque<Job> m_jobs;
    QThreadPool* m_pool;
    bool m_inPlace = false;
    bool m_running = false;
    quint64 m_ticket = 0;
    LoadedSettings m_mine; // what the window held when the running merge began
};
