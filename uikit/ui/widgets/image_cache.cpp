/*
 * Loads web images and hands them out as pixmaps scaled to a requested width. load tries the
 * memory cache, then joins or opens an entry in m_pending, whose request may be answered from
 * disk; the bytes are decoded on a worker thread and turned into pixmaps back on the cache's own
 * thread. m_pending is touched only on that thread and so has no lock. fetchBytes is a separate
 * path that returns raw bytes and does not share pending loads.
 */
#include "ui/widgets/image_cache.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmapCache>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent>
#include <qcoro/qcoronetworkreply.h>

Q_LOGGING_CATEGORY(lcImageCache, "lumora.kit.imagecache")

namespace {

constexpr int kTransferTimeoutMs = 15000;
constexpr qint64 kDiskCacheBytes = 200LL * 1024 * 1024;

// The address is checked again because reply->url() is the one reached after redirects. A reply
// without an HTTP status reads as 0 and fails.
bool isSuccess(QNetworkReply* reply) {
    if (reply->error() != QNetworkReply::NoError) return false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299 && ImageCache::isFetchableUrl(reply->url());
}

// Returns a QImage because it runs on a worker thread, where pixmaps should not be made. A width
// of 0 keeps the original size.
QImage decode(const QByteArray& bytes, int width) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The stored orientation is applied after scaling, so a quarter-turned 400x300 picture asked
    // for at 100 is read as 100x75 and becomes 75x100. The width check after reading then brings
    // it to 100 wide.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (width > 0 && size.isValid() && size.width() > 0) {
        // Decoding straight at the target size keeps long lists cheap (JPEG scales in the DCT).
        const int height = qMax(1, qRound(double(size.height()) * width / size.width()));
        reader.setScaledSize(QSize(width, height));
    }
    QImage image = reader.read();
    if (!image.isNull() && width > 0 && image.width() != width) {
        // Formats without a known size up front are scaled after decoding.
        image = image.scaledToWidth(width, Qt::SmoothTransformation);
    }
    return image;
}

// A stored copy is preferred even when stale, a redirect from https to http is refused, and a
// transfer that stalls for the timeout is aborted.
QNetworkRequest imageRequest(const QUrl& url, const QSslConfiguration& tls) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    if (url.scheme() == QLatin1String("https")) request.setSslConfiguration(tls);
    return request;
}

}  // namespace

ImageCache& ImageCache::instance() {
    static QPointer<ImageCache> cache;
    // The application object deletes the cache with itself; the QPointer then reads null, so a
    // later call makes a new one instead of returning a dead object.
    if (!cache) cache = new ImageCache(QCoreApplication::instance());
    return *cache;
}

ImageCache::ImageCache(QObject* parent)
    : QObject(parent),
      m_network(new QNetworkAccessManager(this)),
      m_disk(new QNetworkDiskCache(this)) {
    m_disk->setMaximumCacheSize(kDiskCacheBytes);
    setCacheDirectory(
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath("images"));
    m_network->setCache(m_disk);
}

ImageCache::~ImageCache() = default;

bool ImageCache::isFetchableUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void ImageCache::setTlsConfiguration(const QSslConfiguration& tls) {
    m_tls = tls;
    // Open connections keep the settings they were made with.
    m_network->clearConnectionCache();
}

void ImageCache::setCacheDirectory(const QString& path) {
    QDir().mkpath(path);
    m_disk->setCacheDirectory(path);
}

QString ImageCache::cacheDirectory() const {
    return m_disk->cacheDirectory();
}

// Each width has its own entry. The prefix keeps these keys apart from others in QPixmapCache,
// which the whole process shares.
QString ImageCache::memoryKey(const QUrl& url, int decodeWidth) {
    return QStringLiteral("lumora-img|%1|%2")
        .arg(decodeWidth)
        .arg(url.toString(QUrl::FullyEncoded));
}

std::optional<QPixmap> ImageCache::cached(const QUrl& url, int decodeWidth) const {
    QPixmap pixmap;
    if (!QPixmapCache::find(memoryKey(url, decodeWidth), &pixmap)) return std::nullopt;
    return pixmap;
}

// A refused address calls done at once with a null pixmap, before load returns false, so callers
// must be ready for a call from inside load in that case as well as on a memory hit.
bool ImageCache::load(const QUrl& url, int decodeWidth, QObject* context, PixmapCallback done) {
    if (!isFetchableUrl(url)) {
        if (!url.isEmpty()) {
            qCDebug(lcImageCache) << "refused image address of scheme" << url.scheme();
        }
        if (done) done(QPixmap());
        return false;
    }
    decodeWidth = qMax(0, decodeWidth);
    if (const auto pixmap = cached(url, decodeWidth)) {
        if (done) done(*pixmap);
        return true;
    }
    const QString key = url.toString(QUrl::FullyEncoded);
    // Must be read before the next line, because operator[] inserts the entry.
    const bool first = !m_pending.contains(key);
    Pending& pending = m_pending[key];
    pending.waiters.append(Waiter{decodeWidth, context, std::move(done)});
    if (first) {
        pending.url = url;
        request(key);
    } else if (pending.bytes && !pending.decoding) {
        decodeWaiting(key);
    }
    return false;
}

void ImageCache::request(const QString& key) {
    ++m_requestCount;
    const QUrl url = m_pending.value(key).url;
    QNetworkReply* reply = m_network->get(imageRequest(url, m_tls));
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, url](qint64 received, qint64 total) {
                Q_EMIT downloadProgress(url, received, total <= 0 ? -1 : total);
            });
    connect(reply, &QNetworkReply::finished, this,
            [this, key, reply]() { onFinished(key, reply); });
}

void ImageCache::onFinished(const QString& key, QNetworkReply* reply) {
    reply->deleteLater();
    if (!isSuccess(reply)) {
        qCDebug(lcImageCache) << "image fetch failed:" << reply->error()
                              << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The entry is removed before the callbacks run, so one that calls load again starts a
        // fresh request.
        const Pending pending = m_pending.take(key);
        for (const Waiter& waiter : pending.waiters) {
            if (waiter.context && waiter.done) waiter.done(QPixmap());
        }
        return;
    }
    m_pending[key].bytes = reply->readAll();
    decodeWaiting(key);
}

// Serves waiters in rounds. Each round takes the current list, and latecomers gather in the
// emptied one for the next. When no one is left the entry is erased, which also frees the bytes.
void ImageCache::decodeWaiting(const QString& key) {
    auto it = m_pending.find(key);
    if (it == m_pending.end() || it->decoding) return;
    const QUrl url = it->url;
    QList<Waiter> waiters;
    waiters.swap(it->waiters);
    if (waiters.isEmpty()) {
        m_pending.erase(it);
        return;
    }
    it->decoding = true;
    QList<int> widths;
    for (const Waiter& waiter : waiters) {
        // Each width is decoded once per round: waiters for 100, 100 and 300 cause two decodes.
        if (!widths.contains(waiter.decodeWidth)) widths.append(waiter.decodeWidth);
    }
    // Pictures from the network can be large: decode them off the UI thread.
    auto* watcher = new QFutureWatcher<QHash<int, QImage>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key, url, waiters]() {
        watcher->deleteLater();
        const QHash<int, QImage> images = watcher->result();
        QHash<int, QPixmap> pixmaps;
        for (auto image = images.cbegin(); image != images.cend(); ++image) {
            QPixmap pixmap = QPixmap::fromImage(image.value());
            // A failed decode is passed on as a null pixmap but not stored, so a later load tries
            // again.
            if (!pixmap.isNull()) QPixmapCache::insert(memoryKey(url, image.key()), pixmap);
            pixmaps.insert(image.key(), pixmap);
        }
        // Views that asked while this ran are served by the next round from the same bytes.
        auto pending = m_pending.find(key);
        // Looked up afresh because the hash may have changed during decoding, and cleared before
        // the callbacks so that a load made from one of them can start its own round.
        if (pending != m_pending.end()) pending->decoding = false;
        for (const Waiter& waiter : waiters) {
            if (waiter.context && waiter.done) waiter.done(pixmaps.value(waiter.decodeWidth));
        }
        decodeWaiting(key);
    });
    const QByteArray data = *it->bytes;
    // The worker gets its own copies of the bytes and widths, so it never touches m_pending.
    watcher->setFuture(QtConcurrent::run([data, widths]() {
        QHash<int, QImage> images;
        for (int width : widths) images.insert(width, decode(data, width));
        return images;
    }));
}

// The address is taken by value because the coroutine outlives the call, and a reference could
// dangle across the await.
QCoro::Task<std::optional<QByteArray>> ImageCache::fetchBytes(QUrl url) {
    if (!isFetchableUrl(url)) co_return std::nullopt;
    ++m_requestCount;
    QNetworkReply* reply = m_network->get(imageRequest(url, m_tls));
    co_await reply;
    reply->deleteLater();
    if (!isSuccess(reply)) {
        qCDebug(lcImageCache) << "image bytes fetch failed:" << reply->error()
                              << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        co_return std::nullopt;
    }
    co_return reply->readAll();
}

// Empties the process-wide pixmap cache, including entries put there by other code. Loads in
// flight are left alone and store their pictures when they finish.
void ImageCache::clear() {
    QPixmapCache::clear();
    m_disk->clear();
}
