#pragma once

// Files in memory for the settings file's logic: deterministic, instant, and able to fail or to
// change under a save at any step.
#include "settings/settingsfile.h"
#include "system/error.h"

#include <QMap>
#include <QSet>

#include <functional>
#include <new>

class TMemoryFiles final : public TFileAccess {
public:
    struct File {
        QByteArray bytes;
        uint64_t version = 0;
        bool readable = true;
    };
    QMap<QString, File> files;
    uint64_t nextVersion = 1;
    int pauses = 0;
    int writes = 0;
    bool outOfMemory = false;
    QString outOfMemoryOn; // reads of this path alone run out of memory
    QSet<QString> unremovable;
    bool diskFull = false;
    // Runs before a replacement goes ahead: another writer may get in first.
    std::function<void()> beforeReplace;
    std::function<void()> onPause;

    // A write by somebody else.
    void Put(const QString& path, const QByteArray& bytes) { files[path] = {bytes, nextVersion++}; }
    QByteArray Get(const QString& path) const { return files.value(path).bytes; }

    QMap<QString, int> reads;

    TReadState Read(const QString& path, QByteArray* bytes, TFileIdentity* identity,
                    qint64 maxSize = -1) override
    {
        ++reads[path];
        if (outOfMemory || path == outOfMemoryOn)
            throw std::bad_alloc();
        const auto it = files.constFind(path);
        if (it == files.cend())
            return TReadState::Missing;
        if (!it->readable || (maxSize >= 0 && it->bytes.size() > maxSize))
            return TReadState::Unreadable;
        *bytes = it->bytes;
        if (identity)
            *identity = TFileIdentity{1, it->version, it->bytes.size(), 0};
        return TReadState::Read;
    }

    TReplaceResult Replace(const QString& path, const QByteArray& bytes,
                           const TReplaceCondition& condition) override
    {
        if (beforeReplace)
            std::exchange(beforeReplace, {})();
        if (diskFull)
            throw TError(QStringLiteral("mirvake.ini に書き込めません"));
        const auto it = files.constFind(path);
        if (condition.kind == TReplaceCondition::WhileMissing && it != files.cend())
            return TReplaceResult::Changed;
        if (condition.kind == TReplaceCondition::WhileSame &&
            (it == files.cend() || it->version != condition.identity.inode))
            return TReplaceResult::Changed;
        Put(path, bytes);
        ++writes;
        return TReplaceResult::Replaced;
    }

    QStringList Names(const QString& folder) override
    {
        QStringList names;
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            if (it.key().startsWith(folder + u'/'))
                names << it.key().mid(folder.size() + 1);
        return names;
    }

    bool Identify(const QString& path, TFileIdentity* identity) override
    {
        const auto it = files.constFind(path);
        if (it == files.cend())
            return false;
        *identity = TFileIdentity{1, it->version, it->bytes.size(), 0};
        return true;
    }

    // Whether a removal by the program fails (a read-only folder, a file held elsewhere).
    std::function<bool(const QString&)> refuseRemove;

    bool Remove(const QString& path) override
    {
        if (unremovable.contains(path) || (refuseRemove && refuseRemove(path)))
            return false;
        return files.remove(path) > 0;
    }

    void Pause() override
    {
        ++pauses;
        if (onPause)
            onPause();
    }
};
