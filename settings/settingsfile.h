#pragma once

#include "settings/codec.h"
#include "settings/settingsdata.h"
#include "system/durablefile.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>

#include <deque>
#include <optional>
#include <vector>

// What the settings file needs of the file system. The program uses the disk; a simulation of
// several machines uses files in memory.
class TFileAccess {
public:
    virtual ~TFileAccess() = default;
    // As ReadFileWhole: anything but a regular file, or one over maxSize bytes, is Unreadable.
    virtual TReadState Read(const QString& path, QByteArray* bytes, TFileIdentity* identity,
                            qint64 maxSize = -1) = 0;
    // As ReplaceFileDurably: raises TError on failure.
    virtual TReplaceResult Replace(const QString& path, const QByteArray& bytes,
                                   const TReplaceCondition& condition) = 0;
    virtual QStringList Names(const QString& folder) = 0;
    // Which file `path` names now, without reading it; false where that cannot be told.
    virtual bool Identify(const QString& path, TFileIdentity* identity)
    {
        Q_UNUSED(path);
        Q_UNUSED(identity);
        return false;
    }
    virtual bool Remove(const QString& path) = 0;
    // A moment's wait: a sync engine replaces a file by deleting it and renaming another in.
    virtual void Pause() = 0;
    // Removes what an earlier run's crash left of its replacements of `path`.
    virtual void RemoveTemporaryFiles(const QString& path) { Q_UNUSED(path); }
};

class TDiskFiles final : public TFileAccess {
public:
    TReadState Read(const QString& path, QByteArray* bytes, TFileIdentity* identity,
                    qint64 maxSize = -1) override;
    TReplaceResult Replace(const QString& path, const QByteArray& bytes,
                           const TReplaceCondition& condition) override;
    QStringList Names(const QString& folder) override;
    bool Identify(const QString& path, TFileIdentity* identity) override;
    bool Remove(const QString& path) override;
    void Pause() override;
    void RemoveTemporaryFiles(const QString& path) override;
};

// One reading of the settings file: its bytes' state, its identity, the file parsed and the
// settings in it. Made wherever it was read (at start, on a thread of its own).
struct TFileRead {
    TReadState state = TReadState::Missing;
    QByteArray bytes; // as read; empty unless state is Read
    TFileIdentity identity;
    TStoredPlace place;
    LoadedSettings settings;
};
// Reads `path` through `files`: a file that cannot be read gives an empty file and settings.
TFileRead ReadSettingsFile(TFileAccess& files, const QString& path);

// A version of the file, numbered: each version found outside the program takes the next
// generation.
struct TSettingsVersion {
    LoadedSettings settings;
    quint64 generation = 0;
};

// A sync engine's conflict copy of the settings file found beside it.
struct TConflictCopy {
    QString path;
    QByteArray fingerprint;
    LoadedSettings settings; // with a base: as the copy says; without: only what the file lacks
                             // of stay-on-top and the colours
    std::optional<LoadedSettings> base; // the version the copy was made from, where known
};

struct TSaveRequest {
    StoredSettings settings;
    // The newest generation the window had taken in when it made these settings.
    quint64 generation = 0;
    // Conflict copies (path, fingerprint) merged into these settings: removed once the settings
    // are on disk.
    QList<QPair<QString, QByteArray>> mergedCopies;
};

// The settings file as the program sees it: the version it last read or wrote, the versions
// before (to find what a conflict copy was made from), and the rules of a save:
// - a save writes only over the version the window's settings were made from, or over its own
//   later writes; a version found outside instead is handed back (Stale), never written over;
// - the check right before the write is made again by the replacement itself;
// - a file that exists but cannot be read is never replaced;
// - a missing file is written anew only after a moment's wait, and never over a file that
//   appeared meanwhile.
// Not thread-safe: the caller runs one call at a time.
class TSettingsFile {
public:
    TSettingsFile(QString path, TFileAccess& files);

    // Reads the file for the settings load (or takes `read`, a reading of it made earlier); a
    // file that cannot be read gives an empty file, and Unreadable() tells so. Its fingerprint
    // is taken later, by Settle().
    TFileRead Load(std::optional<TFileRead> read = std::nullopt);
    // What the load made of the file, for the conflict copies' bases.
    void Loaded(const LoadedSettings& settings);
    // Takes the loaded file's fingerprint (deferred so that the load does not wait for it).
    void Settle();
    bool Unreadable() const { return m_unreadable; }
    QString UnreadableMessage() const;
    const QString& Path() const { return m_path; }
    quint64 Generation() const { return m_generation; }

    struct CheckResult {
        std::optional<TSettingsVersion> outside; // a version the program has not seen
        std::vector<TConflictCopy> copies;       // each handed over once
        QStringList copyErrors;                  // copies that cannot be read, each said once
    };
    CheckResult Check();

    enum class Outcome { Written, Unchanged, Stale, Failed };
    struct SaveResult {
        Outcome outcome = Outcome::Failed;
        QString error;
        // For Stale: the newest version found outside, and whether this save found it.
        TSettingsVersion outside;
        bool foundNow = false;
        // For Written and Unchanged: what the file holds now, and the conflict copies whose
        // merge it holds (removed, unless they changed since).
        TSettingsVersion written;
        QStringList copiesDone;
        // Conflict copies that could not be removed, each said once.
        QStringList copyErrors;
    };
    SaveResult Save(const TSaveRequest& request);

private:
    SaveResult save(const TSaveRequest& request);
    TSettingsVersion takeOutside(const QByteArray& bytes, const QByteArray& fingerprint);
    void remember(const QByteArray& fingerprint, const LoadedSettings& settings, bool own);
    std::optional<LoadedSettings> baseOf(const QByteArray& fingerprint) const;
    void scanCopies(CheckResult* result);
    void removeCopies(const QList<QPair<QString, QByteArray>>& copies);
    void report(const QString& path, const QString& message);
    QString cannotWrite() const;

    QString m_path;
    QString m_folder;
    TFileAccess& m_files;
    QString m_copyBase, m_copySuffix; // of the names of conflict copies
    QByteArray m_known;               // fingerprint of the file as we last read or wrote it
    // The bytes the last save left on disk and what it wrote them from: a file found to hold
    // exactly those bytes needs no fingerprint, and its phrases that did not change since need
    // not be written again (their lines already hold them).
    struct LastWrite {
        QByteArray bytes;
        QByteArray print;
        StoredSettings settings;
        bool validUtf8 = false; // no line of it kept as undecodable bytes
    };
    std::optional<LastWrite> m_lastWrite;
    // The fingerprint of bytes read from the file, quick when they are the last save's.
    QByteArray printOf(const QByteArray& bytes) const;
    bool m_knownExists = false;
    bool m_unreadable = false;
    QByteArray m_loadedBytes; // until Settle()
    bool m_settled = true;
    std::optional<LoadedSettings> m_loaded;
    quint64 m_generation = 0;
    TSettingsVersion m_latest; // the newest version found outside
    LoadedSettings m_current;  // what the file holds as we last read or wrote it

    struct Known {
        quint64 id;
        QByteArray fingerprint;
        // Kept only while some version of ours may name it as its base: the newest, and the
        // base of each version we wrote. The others are known by their fingerprint alone.
        std::optional<LoadedSettings> settings;
        quint64 parent; // 0: none
        bool own;       // written by us
    };
    std::deque<Known> m_history; // a few versions, newest last
    quint64 m_nextId = 1;
    // Each copy (path and contents) is handed over once: a copy that could not be removed is
    // not merged again, which would bring back what the user deleted since.
    QHash<QString, QByteArray> m_copiesHandedOver;
    QSet<QByteArray> m_copiesKept; // copies with lines that could not be decoded: never removed
    QSet<QString> m_copiesReported;
    QHash<QString, TFileIdentity> m_copiesSeen; // as each copy was when last dealt with
    QStringList m_messages;                     // said with the next check or save
};
