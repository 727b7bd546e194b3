#pragma once

#include <QSqlDatabase>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class SqlStatements;

// Runs the device store's writes of whole pages (JSON encoding, the upserts, the commit) on a
// thread of its own, through a connection of its own to the same file, one job after another in
// the order they were handed over; the jobs waiting at one time share a transaction. A job that
// comes in alone waits up to kGatherDelay for others to share its commit, unless someone waits for
// it (flush, shutdown). Jobs capture copies of their data; they share nothing with the UI thread
// but this queue. The statements a job is given are the worker's, kept for the jobs that follow.
class DeviceStoreWriter {
public:
    using Job = std::function<void(QSqlDatabase&, SqlStatements&)>;
    // Told on the worker thread when a job's writes did not reach the file: the commit of its
    // batch failed, and with it every write of the batch.
    using Lost = std::function<void()>;

    // A message coming in every 50 ms would otherwise pay a commit of its own; a few commits a
    // second is little to lose to a crash, and every read through the store flushes first.
    static constexpr std::chrono::milliseconds kGatherDelay{100};

    // Opens the worker's connection to a database file; null (with the reason) when it cannot.
    static std::unique_ptr<DeviceStoreWriter> start(
        const QString& filePath, QString* error,
        std::chrono::milliseconds gatherDelay = kGatherDelay);

    // Finishes every job handed over, then closes the connection.
    ~DeviceStoreWriter();
    DeviceStoreWriter(const DeviceStoreWriter&) = delete;
    DeviceStoreWriter& operator=(const DeviceStoreWriter&) = delete;

    void post(Job job, Lost lost = {});
    // Returns once every job handed over so far is done; the jobs waiting do not wait for others.
    void flush();

private:
    DeviceStoreWriter() = default;
    void run(const QString& filePath);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::chrono::milliseconds m_gatherDelay = kGatherDelay;
    struct Posted {
        Job job;
        Lost lost;
    };
    std::deque<Posted> m_jobs;
    // When the oldest job waiting was handed over: its batch is taken m_gatherDelay after it.
    std::chrono::steady_clock::time_point m_oldestPosted;
    // Callers of flush() waiting: the worker takes what is there at once.
    int m_flushing = 0;
    bool m_busy = false;
    bool m_stopping = false;
    // Set by the worker once its connection is open or has failed.
    bool m_started = false;
    QString m_openError;
};
