#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

// The client's one network image cache: bytes on disk (QNetworkDiskCache under the cache folder),
// decoded pictures in QPixmapCache. Addresses come from other users (face URLs, image variants,
// snapshots), so only http and https are fetched: Qt's network access would also read file: and
// qrc:, which would let a peer make the client show (or copy) local files. Every address is asked
// for once however many views wait for it; the waiters share the reply.
class ImageCache : public QObject {
    Q_OBJECT

public:
    // Width avatars are decoded at, whatever size they are drawn at.
    static constexpr int kAvatarDecodeWidth = 100;

    using PixmapCallback = std::function<void(const QPixmap&)>;

    // The process-wide cache (created on first use, owned by the application object).
    static ImageCache& instance();

    explicit ImageCache(QObject* parent = nullptr);
    ~ImageCache() override;

    // Only http/https addresses with a host are fetched.
    static bool isFetchableUrl(const QUrl& url);

    // The TLS settings of every request: the default configuration with the installation's CA
    // added by the application (as its REST client and the chat client do).
    void setTlsConfiguration(const QSslConfiguration& tls);
    QSslConfiguration tlsConfiguration() const { return m_tls; }
    // Folder of the disk cache; default: "images" under the application's cache folder.
    void setCacheDirectory(const QString& path);
    QString cacheDirectory() const;

    // The picture of `url` decoded at `decodeWidth` pixels wide (0: as it is), or a null pixmap
    // when it cannot be had (refused address, transport error, non-2xx reply, undecodable bytes).
    // A picture already in memory is handed over before load() returns (true is returned then);
    // otherwise `done` runs later on the UI thread, unless `context` is gone by then.
    bool load(const QUrl& url, int decodeWidth, QObject* context, PixmapCallback done);
    // The decoded picture when it is in memory.
    std::optional<QPixmap> cached(const QUrl& url, int decodeWidth) const;
    // The picture's bytes as served with a 2xx reply (from the disk cache when it holds them);
    // nullopt for a refused address or any failure.
    QCoro::Task<std::optional<QByteArray>> fetchBytes(QUrl url);

    // Forgets every decoded picture and every byte on disk.
    void clear();

    // Requests started since the cache was made (one per address and fetch): for diagnostics.
    int networkRequestCount() const { return m_requestCount; }

Q_SIGNALS:
    // Bytes of a load() of `url` received so far; `total` is -1 while the size is not known.
    void downloadProgress(const QUrl& url, qint64 received, qint64 total);

private:
    struct Waiter {
        int decodeWidth = 0;
        QPointer<QObject> context;
        PixmapCallback done;
    };
    // One address in flight: waiting for the reply, then (bytes set) decoding. Views that ask
    // meanwhile join the waiters, so the address is fetched once.
    struct Pending {
        QUrl url;
        QList<Waiter> waiters;
        std::optional<QByteArray> bytes;
        bool decoding = false;
    };

    static QString memoryKey(const QUrl& url, int decodeWidth);
    void request(const QString& key);
    void onFinished(const QString& key, QNetworkReply* reply);
    void decodeWaiting(const QString& key);

    QNetworkAccessManager* m_network = nullptr;
    QNetworkDiskCache* m_disk = nullptr;
    QSslConfiguration m_tls = QSslConfiguration::defaultConfiguration();
    QHash<QString, Pending> m_pending;  // by the address's text
    int m_requestCount = 0;
};
