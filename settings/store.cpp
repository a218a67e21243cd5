#include "settings/store.h"

#include "platform/error.h"
#include "platform/intconv.h"
#include "settings/inifile.h"
#include "settings/location.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>

namespace {
const QString Section = QString::fromUtf16(SettingsSection);

// prefix followed by n, built in a buffer reused for one prefix.
const QString& numberedKey(QString& buffer, const QString& prefix, qsizetype n)
{
    if (buffer.isEmpty()) {
        buffer.reserve(prefix.size() + 20);
        buffer.append(prefix);
    }
    buffer.truncate(prefix.size());
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    buffer.append(QLatin1StringView(p, end - p));
    return buffer;
}

void writePhrases(TIniFile& ini, const QString& countKey, const QString& prefix,
                  const QStringList& phrases)
{
    ini.WriteInteger(Section, countKey, int32_t(phrases.size()));
    QString key, value;
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        value.clear();
        value.append(u'"').append(phrases.at(i)).append(u'"');
        ini.WriteString(Section, numberedKey(key, prefix, i + 1), value);
    }
}
// The number a count key holds, bounded by the lines of the file: a damaged count must not make
// the load append billions of empty phrases.
int readPhraseCount(const TIniFile& ini, const QString& countKey)
{
    const int32_t count = ini.ReadInteger(Section, countKey, 0);
    return std::min<int32_t>(count, ini.LineCount());
}

// Phrases `prefix`1 to `prefix`count, a missing key giving the empty phrase.
QStringList readPhrases(const TIniFile& ini, int count, const QString& prefix)
{
    QStringList phrases;
    if (count > 0)
        phrases.reserve(count);
    QString key;
    for (int i = 1; i <= count; ++i)
        phrases.append(ini.ReadString(Section, numberedKey(key, prefix, i), QString()));
    return phrases;
}
} // namespace

std::optional<int32_t> ReadStoredInteger(const TIniFile& ini, const QString& key)
{
    return StrToInt32(ini.ReadString(Section, key, QString()), true);
}

void WriteSettings(TIniFile& ini, const StoredSettings& s)
{
    ini.WriteInteger(Section, QStringLiteral("MainFormLeft"), s.outer.left());
    ini.WriteInteger(Section, QStringLiteral("MainFormTop"), s.outer.top());
    ini.WriteInteger(Section, QStringLiteral("MainFormWidth"), s.outer.width());
    ini.WriteInteger(Section, QStringLiteral("MainFormHeight"), s.outer.height());
    writePhrases(ini, QStringLiteral("NameCount"), QStringLiteral("Name"), s.page1);
    writePhrases(ini, QStringLiteral("NameCount2"), QStringLiteral("Name2-"), s.page2);
    ini.WriteBool(Section, QStringLiteral("StayOnTop"), s.stayOnTop);
    for (int i = 0; i < 16; ++i) {
        const QString line = i < s.colorLines.size() ? s.colorLines.at(i) : QString();
        ini.WriteString(Section, QStringLiteral("Color") + QString::number(i + 1),
                        u'"' + line + u'"');
    }
    ini.WriteInteger(Section, QStringLiteral("ColorDef"), s.colorDef);
    // A deleted phrase leaves the disk: nothing reads keys above the count, but the text of
    // a deleted phrase must not stay behind in them.
    ini.RemoveNumberedKeysAbove(Section, QStringLiteral("Name"), s.page1.size());
    ini.RemoveNumberedKeysAbove(Section, QStringLiteral("Name2-"), s.page2.size());
}

LoadedSettings ReadLoadedSettings(const TIniFile& ini)
{
    LoadedSettings s;
    s.page1 =
        readPhrases(ini, readPhraseCount(ini, QStringLiteral("NameCount")), QStringLiteral("Name"));
    s.page2 = readPhrases(ini, readPhraseCount(ini, QStringLiteral("NameCount2")),
                          QStringLiteral("Name2-"));
    if (const auto flag = ReadStoredInteger(ini, QStringLiteral("StayOnTop")))
        s.stayOnTop = *flag != 0;
    if (!ini.ReadString(Section, QStringLiteral("Color1"), QString()).isEmpty()) {
        QStringList lines;
        for (int i = 1; i <= 16; ++i)
            lines.append(
                ini.ReadString(Section, QStringLiteral("Color") + QString::number(i), QString()));
        s.colorLines = lines;
    }
    s.colorDef = ReadStoredInteger(ini, QStringLiteral("ColorDef"));
    return s;
}

// Runs the store's saves and checks, one at a time, on the store's thread.
class TSettingsWorker : public QObject {
public:
    explicit TSettingsWorker(TSettingsStore* store) : m_store(store) {}

    void Save()
    {
        std::optional<StoredSettings> settings;
        {
            QMutexLocker pending(&m_store->m_pendingLock);
            settings.swap(m_store->m_pending);
        }
        if (!settings)
            return; // a later save already wrote the newest snapshot
        QString error;
        LoadedSettings loaded;
        TSettingsStore::Result result;
        {
            QMutexLocker file(&m_store->m_fileLock);
            result = m_store->saveLocked(*settings, &error, &loaded);
        }
        switch (result) {
        case TSettingsStore::Result::Written:
        case TSettingsStore::Result::Unchanged: emit m_store->saved(); break;
        case TSettingsStore::Result::Failed: emit m_store->saveFailed(error); break;
        case TSettingsStore::Result::Conflict: emit m_store->changedOnDisk(loaded); break;
        }
    }

    void Check()
    {
        std::optional<LoadedSettings> loaded;
        {
            QMutexLocker file(&m_store->m_fileLock);
            loaded = m_store->checkLocked();
        }
        if (loaded)
            emit m_store->changedOnDisk(*loaded);
    }

private:
    TSettingsStore* m_store;
};

namespace {
enum class FileState { Missing, Unreadable, Read };

FileState readWhole(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (!file.exists())
        return FileState::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return FileState::Unreadable;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError ? FileState::Read : FileState::Unreadable;
}

// Tells one version of the file from another; nothing here needs to resist an attacker.
QByteArray fingerprint(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// What a missing file is known as.
const QByteArray Missing = QByteArrayLiteral("missing");
} // namespace

TSettingsStore::TSettingsStore(QString path, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_thread(new QThread(this)),
      m_worker(new TSettingsWorker(this)), m_watcher(new QFileSystemWatcher(this)),
      m_checkTimer(new QTimer(this))
{
    qRegisterMetaType<LoadedSettings>();
    m_worker->moveToThread(m_thread);
    m_thread->start();
    // Editors and sync tools write in several steps: look once they have settled.
    m_checkTimer->setSingleShot(true);
    m_checkTimer->setInterval(100);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_checkTimer, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_checkTimer,
            qOverload<>(&QTimer::start));
    connect(m_checkTimer, &QTimer::timeout, this, [this] {
        watch();
        QMetaObject::invokeMethod(m_worker, [this] { m_worker->Check(); });
    });
    connect(this, &TSettingsStore::saved, this, &TSettingsStore::watch);
}

TSettingsStore::~TSettingsStore()
{
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

TIniFile TSettingsStore::Load()
{
    QMutexLocker file(&m_fileLock);
    QByteArray bytes;
    switch (readWhole(m_path, &bytes)) {
    case FileState::Missing: m_known = Missing; break;
    case FileState::Unreadable:
        m_unreadable = true;
        m_known.clear();
        bytes.clear();
        break;
    case FileState::Read:
        // Hashed on the store's thread, so that the window does not wait for it.
        m_loadedBytes = bytes;
        m_loadedPending = true;
        QMetaObject::invokeMethod(m_worker, [this] {
            QMutexLocker file(&m_fileLock);
            takeLoadedHash();
        });
        break;
    }
    watch();
    return TIniFile(m_path, bytes);
}

bool TSettingsStore::Unreadable() const
{
    return m_unreadable;
}

QString TSettingsStore::UnreadableMessage() const
{
    return QStringLiteral("%1 を読み込めません").arg(m_path);
}

void TSettingsStore::watch()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!m_watcher->directories().contains(folder) && QFileInfo(folder).isDir())
        m_watcher->addPath(folder);
    // A file replaced by rename is a new file: watch it anew.
    if (!m_watcher->files().contains(m_path) && QFileInfo::exists(m_path))
        m_watcher->addPath(m_path);
}

void TSettingsStore::takeLoadedHash()
{
    if (!m_loadedPending)
        return;
    m_known = fingerprint(m_loadedBytes);
    m_loadedBytes.clear();
    m_loadedPending = false;
}

TSettingsStore::Result TSettingsStore::saveLocked(const StoredSettings& settings, QString* error,
                                                  LoadedSettings* loaded)
{
    takeLoadedHash();
    QByteArray bytes;
    const FileState state = readWhole(m_path, &bytes);
    if (state == FileState::Unreadable) {
        m_unreadable = true;
        *error = UnreadableMessage();
        return Result::Failed;
    }
    if (state == FileState::Read && fingerprint(bytes) != m_known) {
        // Changed outside since we last read or wrote it (or readable again): the file wins.
        m_known = fingerprint(bytes);
        m_unreadable = false;
        *loaded = ReadLoadedSettings(TIniFile(m_path, bytes));
        return Result::Conflict;
    }
    // A file that vanished is written anew: losing it is no change worth showing.
    m_unreadable = false;
    TIniFile ini(m_path, bytes);
    WriteSettings(ini, settings);
    const QByteArray out = ini.ToBytes();
    if (state == FileState::Read && out == bytes)
        return Result::Unchanged;
    try {
        TIniFile::ReplaceFile(m_path, out);
    } catch (const TError& e) {
        *error = e.Message();
        return Result::Failed;
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("%1 に書き込めません").arg(QFileInfo(m_path).fileName());
        return Result::Failed;
    }
    m_known = fingerprint(out);
    return Result::Written;
}

std::optional<LoadedSettings> TSettingsStore::checkLocked()
{
    takeLoadedHash();
    QByteArray bytes;
    if (readWhole(m_path, &bytes) != FileState::Read)
        return std::nullopt; // nothing new to show; a save will say what is wrong
    const QByteArray now = fingerprint(bytes);
    if (now == m_known)
        return std::nullopt; // our own save, or no change
    m_known = now;
    m_unreadable = false;
    return ReadLoadedSettings(TIniFile(m_path, bytes));
}

void TSettingsStore::Schedule(const StoredSettings& settings)
{
    {
        QMutexLocker pending(&m_pendingLock);
        m_pending = settings;
    }
    QMetaObject::invokeMethod(m_worker, [this] { m_worker->Save(); });
}

void TSettingsStore::SaveNow(const StoredSettings& settings)
{
    {
        QMutexLocker pending(&m_pendingLock);
        m_pending.reset(); // this snapshot is newer than any queued one
    }
    QString error;
    LoadedSettings loaded;
    Result result;
    {
        QMutexLocker file(&m_fileLock);
        result = saveLocked(settings, &error, &loaded);
    }
    if (result == Result::Failed)
        throw TError(error);
    if (result == Result::Conflict)
        emit changedOnDisk(loaded);
    else
        emit saved();
}

void TSettingsStore::Flush()
{
    QMetaObject::invokeMethod(
        m_worker, [] {}, Qt::BlockingQueuedConnection);
}
