#pragma once

#include "records/message_records.h"

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// Fetches the media of messages into local files and reports progress: at least one intermediate
// event, then exactly one finished or one error event per download.
class MediaDownloader : public QObject {
    Q_OBJECT

public:
    // Media are at most 20 MiB on the service; a peer that sends far more is cut off.
    static constexpr qint64 kMaxBytes = 256LL * 1024 * 1024;

    struct Job {
        QString key;  // one running download per key
        QUrl url;
        QString targetPath;
        MediaDownloadProgress progress;  // msgID, type and isSnapshot of every event
    };

    using ProgressCallback = std::function<void(const MediaDownloadProgress&)>;
    using SuccessCallback = std::function<void(const QString& path)>;

    explicit MediaDownloader(QObject* parent = nullptr);
    ~MediaDownloader() override;

    void setTlsConfiguration(const QSslConfiguration& tls) { m_tls = tls; }
    void setProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }

    bool isRunning(const QString& key) const { return m_running.count(key) > 0; }

    // onSuccess runs before the finished event, so that listeners already see the local file.
    void start(const Job& job, SuccessCallback onSuccess);

    // Ends every running download with an error event (a session that ends cancels them).
    void abortAll(int code, const QString& desc);

private:
    struct Running;

    void onReadyRead(const QString& key);
    void onProgress(const QString& key, qint64 received, qint64 total);
    void onFinished(const QString& key);
    void fail(std::unique_ptr<Running> running, int code, const QString& desc);
    void emitProgress(const MediaDownloadProgress& progress);

    QNetworkAccessManager* m_network;
    QSslConfiguration m_tls;
    ProgressCallback m_progress;
    std::map<QString, std::unique_ptr<Running>> m_running;
};
