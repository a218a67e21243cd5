#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QRect>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <optional>

class QFileSystemWatcher;
class QThread;
class QTimer;
class TIniFile;

// Everything a settings save writes, as the window holds it at the moment of the save. Lists
// are implicitly shared, so taking this snapshot copies no phrase.
struct StoredSettings {
    QRect outer; // the window's outer geometry
    QStringList page1;
    QStringList page2;
    bool stayOnTop = false;
    QStringList colorLines; // the custom-colour lines; missing lines are written empty
    int32_t colorDef = 0;
};

// What a settings file says besides the window's place: a value the file does not give (or
// gives in a form that fails its read) is empty, and the window keeps its own.
struct LoadedSettings {
    QStringList page1;
    QStringList page2;
    std::optional<bool> stayOnTop;
    std::optional<QStringList> colorLines; // only when Color1 is not empty
    std::optional<int32_t> colorDef;
};
Q_DECLARE_METATYPE(LoadedSettings)

// The integer a key of the program's section holds; empty when the key is missing or its value
// fails the integer conversion.
std::optional<int32_t> ReadStoredInteger(const TIniFile& ini, const QString& key);
LoadedSettings ReadLoadedSettings(const TIniFile& ini);

// Writes every key of a save in the save's order, then removes the phrase keys that stand above
// the new counts.
void WriteSettings(TIniFile& ini, const StoredSettings& settings);

class TSettingsWorker;

// The settings file while the program runs. It is read once at start; every later save goes
// through here, on a thread of its own so that the window never waits for the disk:
// - Schedule() queues a snapshot; saves run one at a time, and only the newest queued snapshot
//   is written, so the last change always wins on disk.
// - SaveNow() saves at once and reports failure as TError, for the close.
// - The file is the truth: a save never writes over a change made outside the program since it
//   last read or wrote the file. Such a change (the file saved in place or replaced by rename)
//   is read again and handed to the window through changedOnDisk(), and the save is dropped.
// - A file that exists but cannot be read is never replaced: every save refuses until it can
//   be read again.
class TSettingsStore : public QObject {
    Q_OBJECT
public:
    explicit TSettingsStore(QString path, QObject* parent = nullptr);
    ~TSettingsStore() override;

    // Reads the file for the settings load. A file that cannot be read gives an empty file here,
    // and Unreadable() tells so.
    TIniFile Load();
    bool Unreadable() const;
    QString UnreadableMessage() const;
    const QString& Path() const { return m_path; }

    void Schedule(const StoredSettings& settings);
    void SaveNow(const StoredSettings& settings);
    // Waits until every queued save has been written or refused (tests and benchmarks).
    void Flush();

signals:
    void saved();
    void saveFailed(const QString& message);
    void changedOnDisk(const LoadedSettings& settings);

private:
    friend class TSettingsWorker;
    enum class Result { Written, Unchanged, Conflict, Failed };
    // Saves under m_fileLock; on Conflict `loaded` holds what the file says now.
    Result saveLocked(const StoredSettings& settings, QString* error, LoadedSettings* loaded);
    // Reads the file again if it changed since we last read or wrote it.
    std::optional<LoadedSettings> checkLocked();
    void watch();

    QString m_path;
    QThread* m_thread;
    TSettingsWorker* m_worker;
    QFileSystemWatcher* m_watcher;
    QTimer* m_checkTimer;

    QMutex m_fileLock;  // one save or check at a time, on whichever thread
    QByteArray m_known; // hash of the file as we last read or wrote it
    // The file as the load read it, until its hash is taken off the window's thread.
    QByteArray m_loadedBytes;
    bool m_loadedPending = false;
    void takeLoadedHash();
    std::atomic<bool> m_unreadable = false;

    QMutex m_pendingLock;
    std::optional<StoredSettings> m_pending;
};
