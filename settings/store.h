#pragma once

#include "settings/settingsfile.h"

#include <QMutex>
#include <QObject>

#include <optional>

class QFileSystemWatcher;
class QThread;
class QTimer;
class TSettingsWorker;

Q_DECLARE_METATYPE(TSettingsVersion)
Q_DECLARE_METATYPE(TConflictCopy)

// Starts reading and parsing the settings file at `path` on a thread of its own while the rest
// of the start goes on; the first store made for that path takes the result in its Load instead
// of reading again. Only reads: nothing in the folder changes before that Load. A change made
// outside in between is found by the store's first look, as any change outside is.
void PreloadSettings(const QString& path);
// Waits until that reading is done (for tests that change the file after it).
void WaitForSettingsPreload();

// The settings file while the program runs. It is read once at start; every later save goes
// through here, on a thread of its own so that the window never waits for the disk:
// - Schedule() queues a save; saves run one at a time, and only the newest queued one is
//   written, so the last change always wins on disk.
// - SaveNow() saves at once, for the close.
// - A save never writes over a version of the file that the window has not taken in: a change
//   made outside (the file saved in place, replaced by rename, or deleted and renamed in) is read
//   again and handed to the window through changedOnDisk(), which merges it with its own.
// - Conflict copies that a sync engine leaves beside the file are handed over too, once each.
class TSettingsStore : public QObject {
    Q_OBJECT
public:
    explicit TSettingsStore(QString path, QObject* parent = nullptr);
    ~TSettingsStore() override;

    // Reads the file for the settings load, or takes what PreloadSettings read of it. A file
    // that cannot be read gives an empty file here, and Unreadable() tells so.
    TFileRead Load();
    // What the load made of it.
    void Loaded(const LoadedSettings& settings);
    bool Unreadable() const;
    QString UnreadableMessage() const;
    const QString& Path() const { return m_path; }

    // A look at the folder now, as after a change there: for the start, once the window listens,
    // to find the conflict copies a sync engine left while the program was not running.
    void Look();

    void Schedule(const TSaveRequest& request);
    // Saves at once; raises TError when the save fails. A Stale result carries the newest
    // version found outside: merge it and save again.
    TSettingsFile::SaveResult SaveNow(const TSaveRequest& request);
    // Waits until every queued save and check has been done (tests and benchmarks).
    void Flush();

signals:
    void saved(const TSettingsVersion& written, const QStringList& copiesDone);
    void saveFailed(const QString& message);
    void changedOnDisk(const TSettingsVersion& version);
    void conflictCopyFound(const TConflictCopy& copy);
    // Conflict copies that cannot be read or removed: one line each, all those of one look in
    // one message.
    void conflictCopyUnreadable(const QString& message);
    // A look at the file, after a change in its folder, has been taken (tests).
    void checked();

private:
    friend class TSettingsWorker;
    void watch();
    template <typename Job> void toWorker(Job job, Qt::ConnectionType type = Qt::AutoConnection);

    QString m_path;
    TDiskFiles m_disk;
    TSettingsFile m_file; // only under m_fileLock
    QThread* m_thread;
    TSettingsWorker* m_worker;
    QFileSystemWatcher* m_watcher;
    QTimer* m_checkTimer;
    // Once saves, looks and the merges they set off have been quiet for a moment: the memory
    // they let go of goes back to the system.
    QTimer* m_quietTimer;

    mutable QMutex m_fileLock; // one save or check at a time, on whichever thread
    QMutex m_pendingLock;
    std::optional<TSaveRequest> m_pending;
};
