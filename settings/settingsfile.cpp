#include "settings/settingsfile.h"

#include "settings/location.h"
#include "system/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <optional>
#include <utility>

namespace {
// The phrases a version read from outside holds unchanged at either end of a page take the
// strings of the version before it (an unchanged page, its list), which the window holds too: the
// window's comparisons of the two then find them equal without reading them, and the versions kept
// share their memory.
void shareUnchanged(QStringList& next, const QStringList& previous)
{
    const qsizetype n = next.size(), p = previous.size();
    QString* out = next.data();
    const QString* in = previous.constData();
    qsizetype front = 0;
    for (; front < n && front < p && out[front] == in[front]; ++front)
        out[front] = in[front];
    if (front == n && n == p) {
        next = previous; // the whole page: its list too, which the window then finds equal at once
        return;
    }
    for (qsizetype back = 1;
         back <= n - front && back <= p - front && out[n - back] == in[p - back]; ++back)
        out[n - back] = in[p - back];
}

// Tells one version of the file from another; nothing here needs to resist an attacker.
QByteArray fingerprint(const QByteArray& bytes)
{
    return Sha1Of(bytes);
}

// What an unreadable file is known as: never the fingerprint of any contents.
const QByteArray UnreadableMark = QByteArrayLiteral("unreadable");

constexpr size_t HistoryLength = 8;

// Far above any real settings file: a conflict copy larger than this (a sparse file, a sync
// engine's bad day) is left where it is and said once, not read into memory.
constexpr qint64 CopyLimit = 64 * 1024 * 1024;
// The settings file itself: a file over this is no settings file (a hundred thousand phrases a
// page take a few megabytes), and is neither read into memory nor replaced.
constexpr qint64 SettingsLimit = 256 * 1024 * 1024;

// The names sync engines give their conflict copies of "name.ext":
// - Syncthing: name.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.ext
// - Dropbox: name (DEVICE's conflicted copy YYYY-MM-DD).ext, perhaps with " (1)" after it;
//   Nextcloud and ownCloud: name (conflicted copy YYYY-MM-DD hhmmss).ext; Unison's
//   copyonconflict: name (conflict on ...).ext
// - older ownCloud: name_conflict-YYYYMMDD-hhmmss.ext
// - Resilio Sync: name.Conflict.ext, name.Conflict1.ext
// - the OneDrive client for Linux: name-HOST-safeBackup-0001.ext
// Matched by hand rather than by regular expressions: the check runs right after the first
// paint of every start, and the expression engine's code and compiled patterns would be half a
// megabyte of memory for five patterns. Case is ignored throughout, as the engines differ in it.
bool isAsciiDigits(QStringView s)
{
    return !s.isEmpty() &&
           std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isConflictCopyName(QStringView name, const QString& base, const QString& suffix)
{
    if (IsOwnConflictCopyName(name, base + u'.' + suffix))
        return true;
    const QString dotSuffix = u'.' + suffix;
    if (!name.startsWith(base, Qt::CaseInsensitive) ||
        !name.endsWith(dotSuffix, Qt::CaseInsensitive) ||
        name.size() < base.size() + dotSuffix.size())
        return false;
    // What the engine put between "name" and ".ext".
    const QStringView mark = name.mid(base.size(), name.size() - base.size() - dotSuffix.size());
    const auto cut = [&](QStringView head) -> std::optional<QStringView> {
        if (!mark.startsWith(head, Qt::CaseInsensitive))
            return std::nullopt;
        return mark.mid(head.size());
    };
    if (const auto rest = cut(u".sync-conflict-")) // Syncthing
        return !rest->isEmpty();
    if (const auto rest = cut(u" (")) // Dropbox, Nextcloud, ownCloud, Unison; perhaps " (1)"
        return rest->endsWith(u')') &&
               rest->chopped(1).contains(QLatin1String("conflict"), Qt::CaseInsensitive);
    if (const auto rest = cut(u"_conflict-")) // older ownCloud: YYYYMMDD-hhmmss
        return rest->size() == 15 && rest->at(8) == u'-' && isAsciiDigits(rest->left(8)) &&
               isAsciiDigits(rest->mid(9));
    if (const auto rest = cut(u".conflict")) // Resilio Sync, perhaps numbered
        return rest->isEmpty() || isAsciiDigits(*rest);
    if (const auto rest = cut(u"-")) { // the OneDrive client: HOST-safeBackup-0001
        const QLatin1String tag("-safebackup-");
        const qsizetype at = rest->lastIndexOf(tag, -1, Qt::CaseInsensitive);
        return at > 0 && isAsciiDigits(rest->mid(at + tag.size()));
    }
    return false;
}
} // namespace

TReadState TDiskFiles::Read(const QString& path, QByteArray* bytes, TFileIdentity* identity,
                            qint64 maxSize)
{
    return ReadFileWhole(path, bytes, identity, maxSize);
}

TReplaceResult TDiskFiles::Replace(const QString& path, const QByteArray& bytes,
                                   const TReplaceCondition& condition)
{
    return ReplaceFileDurably(path, bytes, condition);
}

QStringList TDiskFiles::Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

bool TDiskFiles::Identify(const QString& path, TFileIdentity* identity)
{
    return IdentifyFile(path, identity);
}

bool TDiskFiles::Remove(const QString& path)
{
    return QFile::remove(path);
}

void TDiskFiles::Pause()
{
    QThread::msleep(50);
}

void TDiskFiles::RemoveTemporaryFiles(const QString& path)
{
    ::RemoveTemporaryFiles(path);
}

TSettingsFile::TSettingsFile(QString path, TFileAccess& files)
    : m_path(std::move(path)), m_folder(QFileInfo(m_path).absolutePath()), m_files(files),
      m_copyBase(QFileInfo(m_path).completeBaseName()), m_copySuffix(QFileInfo(m_path).suffix())
{
}

QString TSettingsFile::UnreadableMessage() const
{
    return QStringLiteral("%1 を読み込めません").arg(m_path);
}

QString TSettingsFile::cannotWrite() const
{
    return QStringLiteral("%1 に書き込めません").arg(QString::fromUtf16(SettingsFileName));
}

TFileRead ReadSettingsFile(TFileAccess& files, const QString& path)
{
    TFileRead read;
    read.state = files.Read(path, &read.bytes, &read.identity, SettingsLimit);
    if (read.state != TReadState::Read)
        read.bytes.clear();
    TDecodedSettings decoded = DecodeSettings(path, read.bytes);
    read.place = decoded.place;
    read.settings = std::move(decoded.settings);
    return read;
}

TFileRead TSettingsFile::Load(std::optional<TFileRead> read)
{
    // What a crash of an earlier run left in the folder; one running copy per settings file,
    // so no save of another can be under way.
    m_files.RemoveTemporaryFiles(m_path);
    if (!read)
        read = ReadSettingsFile(m_files, m_path);
    switch (read->state) {
    case TReadState::Missing: m_known.clear(); break;
    case TReadState::Unreadable:
        m_unreadable = true;
        m_known = UnreadableMark;
        break;
    case TReadState::Read:
        m_knownExists = true;
        m_loadedBytes = read->bytes;
        m_settled = false;
        break;
    }
    return std::move(*read);
}

void TSettingsFile::Loaded(const LoadedSettings& settings)
{
    m_current = settings;
    m_loaded = settings;
    if (m_settled)
        remember(m_known, settings, false);
}

void TSettingsFile::Settle()
{
    if (m_settled)
        return;
    m_settled = true;
    m_known = fingerprint(m_loadedBytes);
    m_loadedBytes.clear();
    if (m_loaded)
        remember(m_known, *std::exchange(m_loaded, std::nullopt), false);
}

void TSettingsFile::remember(const QByteArray& fp, const LoadedSettings& settings, bool own)
{
    const quint64 parent = m_history.empty() ? 0 : m_history.back().id;
    // Only a version we write takes the one before it as its base: a version read from outside
    // leaves the one before it no one's base, now or later.
    if (!own && !m_history.empty())
        m_history.back().settings.reset();
    m_history.push_back(Known{m_nextId++, fp, settings, parent, own});
    if (m_history.size() > HistoryLength)
        m_history.pop_front();
}

std::optional<LoadedSettings> TSettingsFile::baseOf(const QByteArray& fp) const
{
    // Only a version we wrote has a base we can trust: the file we wrote it over. A version we
    // read may have come from another line of versions than the one we had before it (a sync
    // engine's conflict winner), so what it lacks need not have been deleted.
    for (auto it = m_history.rbegin(); it != m_history.rend(); ++it) {
        if (it->fingerprint != fp)
            continue;
        if (!it->own)
            return std::nullopt;
        for (const Known& k : m_history)
            if (k.id == it->parent)
                return k.settings;
        return std::nullopt;
    }
    return std::nullopt;
}

TSettingsVersion TSettingsFile::takeOutside(const QByteArray& bytes, const QByteArray& fp)
{
    // Parsed first: a version that fails to parse (out of memory) is not taken in, so no save
    // can write over it as if the window had seen it.
    LoadedSettings settings = DecodeSettings(m_path, bytes).settings;
    for (int page = 0; page < PageCount; ++page)
        shareUnchanged(settings.pages[page], m_current.pages[page]);
    m_known = fp;
    m_knownExists = true;
    m_unreadable = false;
    m_lastWrite.reset(); // the file is no longer the last save's
    ++m_generation;
    remember(fp, settings, false);
    m_current = settings;
    m_latest = TSettingsVersion{settings, m_generation};
    return m_latest;
}

TSettingsFile::CheckResult TSettingsFile::Check()
{
    Settle();
    CheckResult result;
    QByteArray bytes;
    const TReadState state = m_files.Read(m_path, &bytes, nullptr, SettingsLimit);
    switch (state) {
    case TReadState::Read:
        if (const QByteArray fp = printOf(bytes); fp != m_known)
            result.outside = takeOutside(bytes, fp);
        break;
    case TReadState::Unreadable: m_unreadable = true; break;
    case TReadState::Missing: break; // nothing new to show; the next save writes it anew
    }
    // A conflict copy is merged only beside the file it lost to: while the file is missing, a
    // sync engine may be between renaming a version aside and renaming the winner in, and the
    // copy merged now would make the winner's merge drop what the copy holds.
    if (state == TReadState::Read)
        scanCopies(&result);
    result.copyErrors += std::exchange(m_messages, {});
    return result;
}

void TSettingsFile::report(const QString& path, const QString& message)
{
    if (m_copiesReported.contains(path))
        return;
    m_copiesReported.insert(path);
    m_messages << message;
}

void TSettingsFile::scanCopies(CheckResult* result)
{
    for (const QString& name : m_files.Names(m_folder)) {
        if (!isConflictCopyName(name, m_copyBase, m_copySuffix))
            continue;
        const QString path = m_folder + u'/' + name;
        // A copy dealt with (handed over, or said to be unreadable) is not read and parsed
        // again until it changes: a large one would cost every look.
        TFileIdentity seen;
        const bool identified = m_files.Identify(path, &seen);
        if (identified && m_copiesSeen.value(path) == seen)
            continue;
        if (identified)
            m_copiesSeen.insert(path, seen);
        try {
            QByteArray bytes;
            const TReadState state = m_files.Read(path, &bytes, nullptr, CopyLimit);
            if (state == TReadState::Missing)
                continue;
            TDecodedSettings decoded = DecodeSettings(path, bytes, MissingPhrases::Skipped);
            if (state == TReadState::Unreadable || !decoded.hasSection) {
                // Left where it is, and said once.
                report(path, QStringLiteral("%1 を読み込めません").arg(path));
                continue;
            }
            const QByteArray fp = fingerprint(bytes);
            if (m_copiesHandedOver.value(path) == fp)
                continue;
            if (decoded.undecodable) {
                // Its phrases are merged as far as they can be read; the copy itself stays.
                m_copiesKept.insert(fp);
                report(path,
                       QStringLiteral("%1 に読めない行があるため、削除せずに残します").arg(path));
            } else {
                m_copiesReported.remove(path);
            }
            TConflictCopy copy{path, fp, std::move(decoded.settings), baseOf(fp)};
            m_copiesHandedOver.insert(path, fp);
            if (!copy.base) {
                // Nothing to tell its changes from: only what the file lacks is taken.
                ForEachSetting(
                    [](const auto&, auto& copied, const auto& current) {
                        if (current)
                            copied.reset();
                    },
                    copy.settings, m_current);
            }
            result->copies.push_back(std::move(copy));
        } catch (const std::bad_alloc&) {
            // No copy stops the look at the others, nor the version taken in before.
            report(path, QStringLiteral("%1 を読み込めません").arg(path));
        }
    }
}

void TSettingsFile::removeCopies(const QList<QPair<QString, QByteArray>>& copies)
{
    for (const auto& [path, fp] : copies) {
        if (m_copiesKept.contains(fp))
            continue;
        QByteArray bytes;
        // A copy that changed since it was merged stays, and is merged again.
        if (m_files.Read(path, &bytes, nullptr, CopyLimit) == TReadState::Read &&
            fingerprint(bytes) == fp && !m_files.Remove(path))
            report(path, QStringLiteral("%1 を削除できません").arg(path));
    }
}

QByteArray TSettingsFile::printOf(const QByteArray& bytes) const
{
    if (m_lastWrite && bytes == m_lastWrite->bytes)
        return m_lastWrite->print;
    return fingerprint(bytes);
}

TSettingsFile::SaveResult TSettingsFile::Save(const TSaveRequest& request)
{
    try {
        return save(request);
    } catch (const std::bad_alloc&) {
        // Out of memory on the way is a failed save like any other: the window keeps the data.
        SaveResult result;
        result.error = cannotWrite();
        return result;
    }
}

TSettingsFile::SaveResult TSettingsFile::save(const TSaveRequest& request)
{
    Settle();
    SaveResult result;
    for (int attempt = 0; attempt < 5; ++attempt) {
        QByteArray bytes;
        TFileIdentity identity;
        TReadState state = m_files.Read(m_path, &bytes, &identity, SettingsLimit);
        // A sync engine deletes the file and renames its new one in: wait for it.
        for (int wait = 0; state == TReadState::Missing && m_knownExists && wait < 3; ++wait) {
            m_files.Pause();
            state = m_files.Read(m_path, &bytes, &identity, SettingsLimit);
        }
        if (state == TReadState::Unreadable) {
            m_unreadable = true;
            result.error = UnreadableMessage();
            return result;
        }
        // The file as the last save left it: only what changed since is written.
        const bool lastWritten =
            state == TReadState::Read && m_lastWrite && bytes == m_lastWrite->bytes;
        const QByteArray readPrint = lastWritten                 ? m_lastWrite->print
                                     : state == TReadState::Read ? fingerprint(bytes)
                                                                 : QByteArray();
        if (state == TReadState::Read) {
            if (readPrint != m_known) {
                result.outcome = Outcome::Stale;
                result.outside = takeOutside(bytes, readPrint);
                result.foundNow = true;
                return result;
            }
        }
        if (request.generation < m_generation) {
            // Made before the window took in the newest outside version: merged first.
            result.outcome = Outcome::Stale;
            result.outside = m_latest;
            return result;
        }
        m_unreadable = false;
        const TEncodedSettings encoded = EncodeSettings(
            m_path, bytes, request.settings, lastWritten ? &m_lastWrite->settings : nullptr,
            lastWritten && m_lastWrite->validUtf8);
        const QByteArray& out = encoded.bytes;
        if (state == TReadState::Read && out == bytes) {
            result.outcome = Outcome::Unchanged;
            m_lastWrite = LastWrite{bytes, readPrint, request.settings, encoded.validUtf8};
        } else {
            const TReplaceCondition condition =
                state == TReadState::Read
                    ? TReplaceCondition{TReplaceCondition::WhileSame, identity, bytes, readPrint}
                    : TReplaceCondition{TReplaceCondition::WhileMissing, {}, {}, {}};
            try {
                if (m_files.Replace(m_path, out, condition) == TReplaceResult::Changed)
                    continue; // written meanwhile: look again
            } catch (const TError& e) {
                result.error = e.Message();
                return result;
            }
            result.outcome = Outcome::Written;
            // Taken here, not on another core: that core is the window's (a thread beside it
            // made the window's answers to the user wait for a core).
            m_known = fingerprint(out);
            m_lastWrite = LastWrite{out, m_known, request.settings, encoded.validUtf8};
            m_knownExists = true;
            remember(m_known, request.settings.Contents(), true);
        }
        m_current = request.settings.Contents();
        removeCopies(request.mergedCopies);
        for (const auto& copy : request.mergedCopies)
            result.copiesDone << copy.first;
        result.copyErrors = std::exchange(m_messages, {});
        result.written = TSettingsVersion{m_current, m_generation};
        return result;
    }
    // The file kept changing under every attempt.
    result.error = cannotWrite();
    return result;
}
