#pragma once

#include <QSqlDatabase>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class SqlStatements;

// Runs the device store's writes of whole pages (JSON encoding, the upserts, the commit) on a
// thread of its own, through a connection of its own to the same file, one job after another in
// the order they were handed over; the jobs waiting at one time share a transaction. Jobs capture
// copies of their data; they share nothing with the UI thread but this queue. The statements a job
// is given are the worker's, kept for the jobs that follow.
class DeviceStoreWriter {
public:
    using Job = std::function<void(QSqlDatabase&, SqlStatements&)>;

    // Opens the worker's connection to a database file; null (with the reason) when it cannot.
    static std::unique_ptr<DeviceStoreWriter> start(const QString& filePath, QString* error);

    // Finishes every job handed over, then closes the connection.
    ~DeviceStoreWriter();
    DeviceStoreWriter(const DeviceStoreWriter&) = delete;
    DeviceStoreWriter& operator=(const DeviceStoreWriter&) = delete;

    void post(Job job);
    // Returns once every job handed over so far is done.
    void flush();

private:
    DeviceStoreWriter() = default;
    void run(const QString& filePath);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    // Set by the worker once its connection is open or has failed.
    bool m_started = false;
    QString m_openError;
};
