#pragma once

#include "protocol/records_json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class QThread;

namespace lumora::server {

class MediaStore;
struct ServerConfig;

// One read a connection asked for: the operation as it came, and who asks.
struct ReadRequest {
    qint64 id = 0;
    QString op;
    QString userID;
    ordered_json args = ordered_json::object();
};

// Heavy reads (history pages, found and merged messages, conversation pages) run on reader
// threads, each over a read-only SQLite connection of its own to the server database: the
// write-ahead log lets them read beside the one writer, so the thread that serves everyone
// only hands requests over and sends the replies. A read sees everything committed before it
// was handed over. Reads wait in one queue and each free reader takes the oldest, so one
// connection's flood (it has one read out at a time) cannot take all of them.
class ChatReaders {
public:
    using Done = std::function<void(QByteArray reply)>;

    ChatReaders(const QString& dbPath, const ServerConfig& config, MediaStore& media, int threads);
    ~ChatReaders();
    ChatReaders(const ChatReaders&) = delete;
    ChatReaders& operator=(const ChatReaders&) = delete;

    // Whether `op` is a read the readers take.
    static bool takes(const QString& op);
    // Runs the read; `done` gets the encoded reply on the thread of `context`, which must
    // outlive these readers.
    void run(ReadRequest request, QObject* context, Done done);
    // Tests: while held, readers take no read (what waits stays in order).
    void hold(bool held);
    int threadCount() const { return int(m_threads.size()); }

private:
    struct Job {
        ReadRequest request;
        QObject* context = nullptr;
        Done done;
    };
    class Reader;

    void work();

    const QString m_dbPath;
    const ServerConfig& m_config;
    MediaStore& m_media;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    bool m_held = false;
    QList<QThread*> m_threads;
};

}  // namespace lumora::server
