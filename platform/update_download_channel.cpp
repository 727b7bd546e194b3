/*
 * Downloads one file at a time over HTTP or HTTPS and reports through methodCalled. start() checks
 * the address and folder, opens a .part file and sends the request; the reply's signals then write
 * data and report progress until finish() gives the file its final name. m_reply and m_file stand
 * for the running transfer, and signals of a reply that is no longer m_reply are ignored. Failures
 * go through fail(), which cleans up with cancel() before it emits; cancel() itself reports
 * nothing.
 */
#include "update_download_channel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace {

// Progress step when the server names no total: after 600000 bytes the step is 600000 / 262144 =
// 2.
constexpr qint64 kUnknownTotalStepBytes = 256 * 1024;
// Limits the time without any data moving, not the length of the whole download.
constexpr int kTransferTimeoutMs = 30000;

QString defaultFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return folder;
}

}  // namespace

UpdateDownloadChannel::UpdateDownloadChannel(QObject* parent)
    : UpdateChannel(parent), m_network(new QNetworkAccessManager(this)) {}

UpdateDownloadChannel::~UpdateDownloadChannel() {
    cancel();
}

QString UpdateDownloadChannel::targetFolder() const {
    return m_targetFolder.isEmpty() ? defaultFolder() : m_targetFolder;
}

void UpdateDownloadChannel::setTargetFolder(const QString& folder) {
    m_targetFolder = folder;
}

void UpdateDownloadChannel::setCaCertificateFile(const QString& path) {
    m_caFile = path;
}

QString UpdateDownloadChannel::fileNameFor(const QString& url) {
    // The path leaves out the query. It is decoded before the cut, so an encoded slash separates
    // too: /dl/My%20App-1.2.zip gives "My App-1.2.zip" and, after the loop, "My_App-1.2.zip".
    const QString path = QUrl(url).path(QUrl::FullyDecoded);
    QString name = path.section(QLatin1Char('/'), -1);
    // Only plain characters: nothing that names another folder or means something to a shell.
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_';
        safe.append(plain ? c : QChar(u'_'));
    }
    while (safe.startsWith(QLatin1Char('.'))) safe.remove(0, 1);
    // Empty when the path ends in a slash or the name was only dots; only underscores when no
    // character was kept, as with a name all in Chinese.
    if (safe.isEmpty() || safe.count(QLatin1Char('_')) == safe.size()) {
        return QStringLiteral("lumora-update");
    }
    return safe;
}

void UpdateDownloadChannel::invokeMethod(const QString& method, const QVariantMap& arguments) {
    if (method == QLatin1String("startDownload")) {
        start(arguments.value(QStringLiteral("url")).toString());
    } else if (method == QLatin1String("cancelDownload")) {
        cancel();
    }
}

void UpdateDownloadChannel::start(const QString& url) {
    // The running download is dropped without an onDownloadFailed of its own.
    if (m_reply) cancel();
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        fail(QStringLiteral("下载地址无效"));
        return;
    }
    const QString folder = targetFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        fail(QStringLiteral("无法创建下载目录"));
        return;
    }
    m_finalPath = QDir(folder).filePath(fileNameFor(url));
    // The final name never shows a half-written file. A leftover .part is truncated, not resumed.
    m_file = new QFile(m_finalPath + QStringLiteral(".part"), this);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // The text is copied before the file object goes. Clearing m_file here keeps cancel(),
        // called by fail(), from removing a file that was never opened.
        const QString error = m_file->errorString();
        delete m_file;
        m_file = nullptr;
        fail(QStringLiteral("无法写入下载文件: ") + error);
        return;
    }

    QNetworkRequest request(address);
    request.setTransferTimeout(kTransferTimeoutMs);
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // These certificates are added to the default ones, not put in their place; if the file cannot
    // be opened, the defaults apply alone.
    if (!m_caFile.isEmpty()) {
        QFile caFile(m_caFile);
        if (caFile.open(QIODevice::ReadOnly)) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(QSslCertificate::fromData(caFile.readAll(), QSsl::Pem));
            request.setSslConfiguration(tls);
        }
    }
    // Matches no real step, so the first report, at step 0, is not swallowed.
    m_lastStep = -1;
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply]() {
        // A late signal of an earlier reply must not write into the file of the current one.
        if (reply != m_reply || !m_file) return;
        if (m_file->write(reply->readAll()) < 0) {
            // fail() lets go of the reply before aborting it: an abort here would finish the
            // reply at once and report the cancelled transfer as a second failure.
            fail(QStringLiteral("无法写入下载文件: ") + m_file->errorString());
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) {
                if (reply != m_reply) return;
                int percent = 0;
                qint64 step = 0;
                if (total > 0) {
                    // 50 of 200 bytes give 25; the clamp covers a server that sends more than it
                    // announced.
                    percent = static_cast<int>(std::clamp<qint64>(received * 100 / total, 0, 100));
                    step = percent;
                } else {
                    step = received / kUnknownTotalStepBytes;
                }
                // Many small packets fall into one step and give one report.
                if (step == m_lastStep) return;
                m_lastStep = step;
                // 100 only once the file is complete on disk (finish()).
                if (percent >= 100) return;
                Q_EMIT methodCalled(QStringLiteral("onProgress"),
                                    {{QStringLiteral("progress"), percent},
                                     {QStringLiteral("downloaded"), received},
                                     {QStringLiteral("total"), total > 0 ? total : qint64(0)}});
            });
    connect(reply, &QNetworkReply::finished, this, [this, reply]() {
        // Deletion is deferred because this runs inside the reply's own signal.
        reply->deleteLater();
        if (reply != m_reply) return;
        finish();
    });
}

void UpdateDownloadChannel::cancel() {
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (reply) {
        // abort() emits finished at once, so the connections are cut first and the handler above
        // does not run for a cancelled reply.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_file) {
        m_file->close();
        m_file->remove();
        delete m_file;
        m_file = nullptr;
    }
}

void UpdateDownloadChannel::fail(const QString& error) {
    cancel();
    Q_EMIT methodCalled(QStringLiteral("onDownloadFailed"), {{QStringLiteral("error"), error}});
}

void UpdateDownloadChannel::finish() {
    QNetworkReply* reply = m_reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        // The status is 0 when no HTTP answer came, as with a refused connection; the reply's own
        // text is used then.
        fail(status > 0 ? QStringLiteral("HTTP %1").arg(status) : reply->errorString());
        return;
    }
    if (status < 200 || status > 299) {
        fail(QStringLiteral("HTTP %1").arg(status));
        return;
    }
    // Fetches bytes that readyRead has not handed over yet. The flush makes a full disk show up
    // here, before the rename.
    if (m_file->write(reply->readAll()) < 0 || !m_file->flush()) {
        fail(QStringLiteral("无法写入下载文件: ") + m_file->errorString());
        return;
    }
    const qint64 size = m_file->size();
    m_file->close();
    // QFile::rename() does not overwrite, so an earlier download of the same name has to go first.
    QFile::remove(m_finalPath);
    if (!m_file->rename(m_finalPath)) {
        fail(QStringLiteral("无法写入下载文件: ") + m_file->errorString());
        return;
    }
    // The file is let go without cancel(), which would delete it. The reply needs no deletion
    // here, since the finished handler has already scheduled it.
    delete m_file;
    m_file = nullptr;
    m_reply = nullptr;
    Q_EMIT methodCalled(QStringLiteral("onProgress"), {{QStringLiteral("progress"), 100},
                                                       {QStringLiteral("downloaded"), size},
                                                       {QStringLiteral("total"), size}});
    Q_EMIT methodCalled(QStringLiteral("onDownloaded"), {{QStringLiteral("path"), m_finalPath}});
}
