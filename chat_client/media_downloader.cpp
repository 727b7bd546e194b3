/*
 * Downloads files over the network and reports each one through a progress callback and a success
 * callback. start() opens a QSaveFile, sends the request and stores a Running entry under the
 * job's key; the reply's signals look that entry up again, so a signal whose entry is gone does
 * nothing. onFinished takes the entry out of the map before it commits the file or calls fail().
 * QSaveFile writes to a temporary file, so the target path changes only on a successful commit.
 */
#include "media_downloader.h"

#include "records/chat_codes.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcMediaDownloader, "lumora.chat.download")

namespace {
const QString kDownloadFailed = QStringLiteral("download file failed");
}

struct MediaDownloader::Running {
    Job job;
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QSaveFile> file;
    SuccessCallback onSuccess;
    qint64 written = 0;
    bool intermediateSent = false;
    int lastPercent = -1;
    bool tooLarge = false;
};

MediaDownloader::MediaDownloader(QObject* parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

MediaDownloader::~MediaDownloader() {
    for (auto& [key, running] : m_running) {
        Q_UNUSED(key);
        if (running->reply) {
            // Disconnecting first keeps abort() from calling onFinished on an object that is being
            // destroyed. No progress is sent from here.
            running->reply->disconnect(this);
            running->reply->abort();
        }
        if (running->file) running->file->cancelWriting();
    }
}

void MediaDownloader::emitProgress(const MediaDownloadProgress& progress) {
    if (m_progress) m_progress(progress);
}

void MediaDownloader::start(const Job& job, SuccessCallback onSuccess) {
    auto running = std::make_unique<Running>();
    running->job = job;
    running->onSuccess = std::move(onSuccess);

    QDir().mkpath(QFileInfo(job.targetPath).absolutePath());
    running->file = std::make_unique<QSaveFile>(job.targetPath);
    if (!running->file->open(QIODevice::WriteOnly)) {
        // Like every other outcome this arrives after start() has returned.
        running->file.reset();
        // A shared_ptr makes the lambda copyable, which a captured unique_ptr would not. The entry
        // never enters m_running, and Qt drops the queued call if this object is destroyed first.
        std::shared_ptr<Running> failed(std::move(running));
        QMetaObject::invokeMethod(
            this,
            [this, failed] {
                auto entry = std::make_unique<Running>(std::move(*failed));
                fail(std::move(entry), ChatCode::kFileFailed, kDownloadFailed);
            },
            Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(job.url);
    request.setSslConfiguration(m_tls);
    // Never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    running->reply = reply;
    const QString key = job.key;
    m_running[key] = std::move(running);

    connect(reply, &QNetworkReply::readyRead, this, [this, key] { onReadyRead(key); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, key](qint64 received, qint64 total) { onProgress(key, received, total); });
    connect(reply, &QNetworkReply::finished, this, [this, key] { onFinished(key); });
}

void MediaDownloader::onReadyRead(const QString& key) {
    const auto it = m_running.find(key);
    if (it == m_running.end() || !it->second->reply) return;
    Running& running = *it->second;
    const QByteArray chunk = running.reply->readAll();
    // Checked before writing, so a file of exactly kMaxBytes still passes. tooLarge must be set
    // before abort(), because onFinished reads it, and running must not be touched afterwards:
    // onFinished may already have removed it.
    if (running.written + chunk.size() > kMaxBytes) {
        running.tooLarge = true;
        running.reply->abort();  // finished() follows
        return;
    }
    running.written += chunk.size();
    running.file->write(chunk);
}

void MediaDownloader::onProgress(const QString& key, qint64 received, qint64 total) {
    const auto it = m_running.find(key);
    if (it == m_running.end()) return;
    Running& running = *it->second;
    // Qt reports an unknown total as -1, and the last step belongs to onFinished, so both are left
    // out.
    if (received <= 0 || total <= 0 || received >= total) return;
    // Integer division drops repeats within one percent: 1500 of 4000 bytes gives 37, 1510 gives
    // 37 again and is dropped, 1520 gives 38.
    const int percent = int(received * 100 / total);
    if (percent == running.lastPercent) return;
    running.lastPercent = percent;
    running.intermediateSent = true;
    MediaDownloadProgress progress = running.job.progress;
    progress.currentSize = received;
    progress.totalSize = total;
    emitProgress(progress);
}

void MediaDownloader::onFinished(const QString& key) {
    const auto it = m_running.find(key);
    if (it == m_running.end()) return;
    std::unique_ptr<Running> running = std::move(it->second);
    m_running.erase(it);
    QNetworkReply* reply = running->reply.data();
    if (reply) reply->deleteLater();

    // Bytes may still be waiting after the last readyRead; without this read the file would end
    // short.
    if (reply && !running->tooLarge && reply->bytesAvailable() > 0) {
        const QByteArray rest = reply->readAll();
        if (running->written + rest.size() > kMaxBytes) {
            running->tooLarge = true;
        } else {
            running->written += rest.size();
            running->file->write(rest);
        }
    }
    // Stays 0 when no HTTP status arrived, which the range check below counts as a failure.
    const int status =
        reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    if (!reply || running->tooLarge || reply->error() != QNetworkReply::NoError || status < 200 ||
        status >= 300) {
        qCDebug(lcMediaDownloader) << "download failed" << (reply ? reply->error() : -1) << status;
        QString desc = kDownloadFailed;
        if (status > 0) desc += QStringLiteral(", http status code:%1").arg(status);
        fail(std::move(running), ChatCode::kFileFailed, desc);
        return;
    }
    if (!running->file->commit()) {
        running->file.reset();
        fail(std::move(running), ChatCode::kFileFailed, kDownloadFailed);
        return;
    }
    const qint64 size = running->written;
    const QString path = running->job.targetPath;
    // A small file arrives all at once; callers still get the intermediate step they wait for.
    if (!running->intermediateSent && size >= 2) {
        // A size of 5 reports 2 of 5 here; a size of 1 would give a step of 0 and is skipped.
        MediaDownloadProgress step = running->job.progress;
        step.currentSize = size / 2;
        step.totalSize = size;
        emitProgress(step);
    }
    // Success is announced before the final progress. The entry has already left m_running, so a
    // callback may start the same key again.
    if (running->onSuccess) running->onSuccess(path);
    MediaDownloadProgress done = running->job.progress;
    done.isFinish = true;
    done.currentSize = size;
    done.totalSize = size;
    done.path = path;
    emitProgress(done);
}

// Drops the partial file, then sends an error progress with the bytes written so far and a total
// of -1; onSuccess is not called.
void MediaDownloader::fail(std::unique_ptr<Running> running, int code, const QString& desc) {
    if (running->file) running->file->cancelWriting();
    MediaDownloadProgress progress = running->job.progress;
    progress.isError = true;
    progress.errorCode = code;
    progress.errorDesc = desc;
    progress.currentSize = running->written;
    progress.totalSize = -1;
    emitProgress(progress);
}

void MediaDownloader::abortAll(int code, const QString& desc) {
    // Moving the map out first lets a progress callback call start() without disturbing this loop
    // or being aborted by it.
    auto running = std::move(m_running);
    m_running.clear();
    for (auto& [key, entry] : running) {
        Q_UNUSED(key);
        if (entry->reply) {
            // With the signals cut onFinished does not run, so the reply is released and the
            // failure reported here.
            entry->reply->disconnect(this);
            entry->reply->abort();
            entry->reply->deleteLater();
        }
        fail(std::move(entry), code, desc);
    }
}
