#include "settings/store.h"

#include "system/background.h"
#include "system/error.h"
#include "system/heap.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>

#include <future>

// Runs the store's saves and checks, one at a time, on the store's thread.
class TSettingsWorker : public QObject {
public:
    explicit TSettingsWorker(TSettingsStore* store) : m_store(store) {}

    void Save()
    {
        TSettingsFile::SaveResult result;
        {
            // The snapshot is taken under the file's lock: a save at close that comes in between
            // finds nothing older left to write after it.
            QMutexLocker file(&m_store->m_fileLock);
            std::optional<TSaveRequest> request;
            {
                QMutexLocker pending(&m_store->m_pendingLock);
                request.swap(m_store->m_pending);
            }
            if (!request)
                return; // a later save already wrote the newest snapshot
            // The window's lists share their arrays with the request (and, through the version
            // written, with the window's base) until the window changes one: then its thread
            // would copy the whole array. A copy made here, on the store's thread, leaves the
            // window's arrays its own again.
            for (QStringList& page : request->settings.pages) {
                QStringList own;
                own.reserve(page.size());
                for (const QString& phrase : std::as_const(page)) {
                    own.append(phrase);
                    GiveWayToTheWindow();
                }
                page = std::move(own);
            }
            result = m_store->m_file.Save(*request);
        }
        switch (result.outcome) {
        case TSettingsFile::Outcome::Written:
        case TSettingsFile::Outcome::Unchanged:
            emit m_store->saved(result.written, result.copiesDone);
            break;
        case TSettingsFile::Outcome::Failed: emit m_store->saveFailed(result.error); break;
        case TSettingsFile::Outcome::Stale:
            // A version the window has not taken in yet: it merges and saves again. Handed over
            // even when a look found it first, so that no lost hand-over leaves every later
            // save stale; the window drops a version it already holds.
            emit m_store->changedOnDisk(result.outside);
            break;
        }
        if (!result.copyErrors.isEmpty())
            emit m_store->conflictCopyUnreadable(result.copyErrors.join(u'\n'));
    }

    void Check()
    {
        TSettingsFile::CheckResult result;
        {
            QMutexLocker file(&m_store->m_fileLock);
            try {
                result = m_store->m_file.Check();
            } catch (const std::bad_alloc&) {
                // Looked at again on the next change or save.
            }
        }
        if (result.outside)
            emit m_store->changedOnDisk(*result.outside);
        for (const TConflictCopy& copy : result.copies)
            emit m_store->conflictCopyFound(copy);
        if (!result.copyErrors.isEmpty())
            emit m_store->conflictCopyUnreadable(result.copyErrors.join(u'\n'));
        emit m_store->checked();
    }

    void Settle()
    {
        QMutexLocker file(&m_store->m_fileLock);
        m_store->m_file.Settle();
    }

private:
    TSettingsStore* m_store;
};

TSettingsStore::TSettingsStore(QString path, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_file(m_path, m_disk), m_thread(new QThread(this)),
      m_worker(new TSettingsWorker(this)), m_watcher(new QFileSystemWatcher(this)),
      m_checkTimer(new QTimer(this)), m_quietTimer(new QTimer(this))
{
    qRegisterMetaType<TSettingsVersion>();
    qRegisterMetaType<TConflictCopy>();
    m_worker->moveToThread(m_thread); // started on its first job: not while the window opens
    connect(m_thread, &QThread::started, m_worker, &YieldToTheWindow, Qt::DirectConnection);
    // Editors and sync tools write in several steps: look once they have settled.
    m_checkTimer->setSingleShot(true);
    m_checkTimer->setInterval(100);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_checkTimer, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_checkTimer,
            qOverload<>(&QTimer::start));
    connect(m_checkTimer, &QTimer::timeout, this, [this] {
        watch();
        toWorker([this] { m_worker->Check(); });
    });
    connect(this, &TSettingsStore::saved, this, &TSettingsStore::watch);
    // Long enough for the window's merge of a version read at 100,000 phrases per page.
    m_quietTimer->setSingleShot(true);
    m_quietTimer->setInterval(2000);
    connect(m_quietTimer, &QTimer::timeout, this,
            [this] { toWorker([] { GiveBackFreedMemory(); }); });
    connect(this, &TSettingsStore::saved, m_quietTimer, qOverload<>(&QTimer::start));
    connect(this, &TSettingsStore::changedOnDisk, m_quietTimer, qOverload<>(&QTimer::start));
    connect(this, &TSettingsStore::saveFailed, m_quietTimer, qOverload<>(&QTimer::start));
    connect(this, &TSettingsStore::checked, m_quietTimer, qOverload<>(&QTimer::start));
}

TSettingsStore::~TSettingsStore()
{
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

namespace {
struct TPreload {
    QString path;
    std::future<TFileRead> read;
};

TPreload& preload()
{
    static TPreload p;
    return p;
}
} // namespace

void PreloadSettings(const QString& path)
{
    preload().path = path;
    preload().read = std::async(std::launch::async, [path] {
        TDiskFiles disk;
        return ReadSettingsFile(disk, path);
    });
}

void WaitForSettingsPreload()
{
    if (preload().read.valid())
        preload().read.wait();
}

TFileRead TSettingsStore::Load()
{
    std::optional<TFileRead> preloaded;
    if (preload().read.valid() && preload().path == m_path)
        preloaded = preload().read.get(); // what went wrong there is raised here
    TFileRead read = [&] {
        QMutexLocker file(&m_fileLock);
        return m_file.Load(std::move(preloaded));
    }();
    // Fingerprinted on the store's thread, so that the window does not wait for it: by the first
    // look (Look), or the first save, whichever comes first.
    watch();
    return read;
}

void TSettingsStore::Look()
{
    toWorker([this] { m_worker->Check(); });
}

template <typename Job> void TSettingsStore::toWorker(Job job, Qt::ConnectionType type)
{
    if (!m_thread->isRunning())
        m_thread->start();
    QMetaObject::invokeMethod(m_worker, std::move(job), type);
}

void TSettingsStore::Loaded(const LoadedSettings& settings)
{
    QMutexLocker file(&m_fileLock);
    m_file.Loaded(settings);
}

bool TSettingsStore::Unreadable() const
{
    QMutexLocker file(&m_fileLock);
    return m_file.Unreadable();
}

QString TSettingsStore::UnreadableMessage() const
{
    return QStringLiteral("%1 を読み込めません").arg(m_path);
}

void TSettingsStore::watch()
{
    // The folder, and the file in it; while the folder is missing, the nearest folder above it,
    // so that its return is seen.
    QString folder = QFileInfo(m_path).absolutePath();
    const bool folderThere = QFileInfo(folder).isDir();
    while (!QFileInfo(folder).isDir() && folder != QFileInfo(folder).absolutePath())
        folder = QFileInfo(folder).absolutePath();
    for (const QString& watched : m_watcher->directories())
        if (watched != folder)
            m_watcher->removePath(watched);
    if (!m_watcher->directories().contains(folder))
        m_watcher->addPath(folder);
    // A file replaced by rename is a new file: watch it anew. (One that cannot be read cannot be
    // watched; the folder's watch sees it become readable.)
    if (folderThere && !m_watcher->files().contains(m_path) && QFileInfo(m_path).isReadable())
        m_watcher->addPath(m_path);
}

void TSettingsStore::Schedule(const TSaveRequest& request)
{
    {
        QMutexLocker pending(&m_pendingLock);
        m_pending = request;
    }
    toWorker([this] { m_worker->Save(); });
    m_quietTimer->start();
}

TSettingsFile::SaveResult TSettingsStore::SaveNow(const TSaveRequest& request)
{
    TSettingsFile::SaveResult result;
    {
        QMutexLocker file(&m_fileLock);
        {
            QMutexLocker pending(&m_pendingLock);
            m_pending.reset(); // this request is newer than any queued one
        }
        result = m_file.Save(request);
    }
    if (result.outcome == TSettingsFile::Outcome::Failed)
        throw TError(result.error);
    if (result.outcome != TSettingsFile::Outcome::Stale)
        watch();
    return result;
}

void TSettingsStore::Flush()
{
    toWorker([] {}, Qt::BlockingQueuedConnection);
}
