#include "device_store_writer.h"

#include "sql_statements.h"

#include <QAtomicInteger>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

Q_DECLARE_LOGGING_CATEGORY(lcDeviceStore)

namespace {
QAtomicInteger<quint64> g_writerCounter;
}  // namespace

std::unique_ptr<DeviceStoreWriter> DeviceStoreWriter::start(const QString& filePath, QString* error,
                                                            std::chrono::milliseconds gatherDelay) {
    std::unique_ptr<DeviceStoreWriter> writer(new DeviceStoreWriter);
    DeviceStoreWriter* self = writer.get();
    self->m_gatherDelay = gatherDelay;
    self->m_thread = std::thread([self, filePath] { self->run(filePath); });
    std::unique_lock lock(self->m_mutex);
    self->m_done.wait(lock, [self] { return self->m_started; });
    if (self->m_openError.isNull()) return writer;
    if (error) *error = self->m_openError;
    lock.unlock();
    self->m_thread.join();
    return nullptr;
}

DeviceStoreWriter::~DeviceStoreWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void DeviceStoreWriter::post(Job job, Lost lost) {
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = m_jobs.empty();
        if (first) m_oldestPosted = std::chrono::steady_clock::now();
        m_jobs.push_back({std::move(job), std::move(lost)});
    }
    // A worker gathering is not woken for every job that joins: it goes at its time.
    if (first) m_wake.notify_one();
}

void DeviceStoreWriter::flush() {
    std::unique_lock lock(m_mutex);
    if (m_jobs.empty() && !m_busy) return;
    ++m_flushing;
    // The worker may be gathering: it goes at once.
    m_wake.notify_one();
    m_done.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
    --m_flushing;
}

void DeviceStoreWriter::run(const QString& filePath) {
    const QString name = QStringLiteral("lumora-device-store-writer-%1").arg(++g_writerCounter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(filePath);
        QString openError;
        if (!db.open()) {
            openError = db.lastError().text();
            if (openError.isNull()) openError = QStringLiteral("");
        } else {
            // Per connection; the journal mode is the file's own, set by the store's connection.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        }
        {
            std::lock_guard lock(m_mutex);
            m_started = true;
            m_openError = openError;
        }
        m_done.notify_all();
        if (openError.isNull()) {
            // Kept for every job; gone with this block, before the connection closes.
            SqlStatements statements;
            // Jobs left at shutdown are done before the connection closes: nothing handed over
            // is lost.
            for (;;) {
                std::deque<Posted> batch;
                {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                    if (m_jobs.empty()) break;
                    // The batch goes a gather delay after its oldest job came: jobs that queued up
                    // during the last commit may have waited that long already.
                    m_wake.wait_until(lock, m_oldestPosted + m_gatherDelay,
                                      [this] { return m_stopping || m_flushing > 0; });
                    batch.swap(m_jobs);
                    m_busy = true;
                }
                // What queued up meanwhile goes in one transaction: one commit, not one a job.
                if (!db.transaction()) {
                    qCWarning(lcDeviceStore)
                        << "device store writes failed:" << db.lastError().text();
                }
                for (Posted& posted : batch) posted.job(db, statements);
                if (!db.commit()) {
                    qCWarning(lcDeviceStore)
                        << "device store writes failed:" << db.lastError().text();
                    db.rollback();
                    for (const Posted& posted : batch) {
                        if (posted.lost) posted.lost();
                    }
                }
                batch.clear();
                {
                    std::lock_guard lock(m_mutex);
                    m_busy = false;
                }
                m_done.notify_all();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
