/*
 * Keeps uploaded bytes under random ids: each item has a row in the media table, and its bytes lie
 * either in that row or, when a media folder is configured, in a file named after the id. Every
 * store method ends in insert(), which writes both halves. General files are only examined by
 * signature and header, while the image methods decode first and refuse what does not decode.
 * Picture work is split so that preparePicture(), which needs no store or database, can run on the
 * worker pool, and the storePrepared methods do the writing afterwards. Lookups check the id's
 * form before they use it.
 */
#include "media_store.h"

#include "auth/crypto_util.h"
#include "server_config.h"
#include "server_database.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>
#include <QUrl>

#include <memory>

namespace lumora::server {

Q_LOGGING_CATEGORY(lcMedia, "lumora.server.media")

namespace {

constexpr int kBigSide = 720;
constexpr int kSmallSide = 200;
// Applies to each side on top of the pixel limit: a 20000 x 10 picture has only 200,000 pixels but
// is still refused.
constexpr int kMaxPictureSide = 16384;
// Bounds how many jobs on the store's pool run at once, and with them the memory that decoded
// pictures take together; further jobs wait in the queue.
constexpr int kPictureWorkers = 2;
constexpr int kMaxFileNameLength = 100;

struct DecodedPicture {
    QImage image;
    QByteArray contentType;
};

// Translates a content type into the format name QImageReader expects. It has to cover every type
// imageTypeFromSignature() can return, otherwise the reader is given an empty format.
QByteArray readerFormat(const QByteArray& contentType) {
    if (contentType == "image/jpeg") return "jpeg";
    if (contentType == "image/png") return "png";
    if (contentType == "image/gif") return "gif";
    if (contentType == "image/webp") return "webp";
    if (contentType == "image/bmp") return "bmp";
    return {};
}

// The picture's size from its header alone; nullopt when the data is no picture of the type its
// signature announces, or larger than the limits (nothing is decoded).
std::optional<QSize> headerSize(QImageReader& reader, qint64 maxPixels) {
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1) return std::nullopt;
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
        qint64(size.width()) * size.height() > maxPixels) {
        return std::nullopt;
    }
    return size;
}

// The reader keeps a pointer to the buffer, so the two live together on the heap at a fixed
// address. The buffer is declared first and is therefore destroyed after the reader that uses it.
struct PictureReader {
    QBuffer buffer;
    QImageReader reader;
    QByteArray type;
};

// Reads only what the signature announces, so a file cannot pass as one format and be read
// as another.
std::unique_ptr<PictureReader> openPicture(const QByteArray& data) {
    const QByteArray type = MediaStore::imageTypeFromSignature(data);
    if (type.isEmpty()) return nullptr;
    auto picture = std::make_unique<PictureReader>();
    picture->type = type;
    picture->buffer.setData(data);
    picture->buffer.open(QIODevice::ReadOnly);
    picture->reader.setDevice(&picture->buffer);
    picture->reader.setFormat(readerFormat(type));
    picture->reader.setDecideFormatFromContent(false);
    return picture;
}

// The header check comes before read(), so a small file that announces huge dimensions is turned
// away before its pixels are allocated. For an animated picture, read() yields the first frame
// only, which is enough to prove that it decodes and to measure it.
std::optional<DecodedPicture> decodePicture(const QByteArray& data, qint64 maxPixels) {
    const auto picture = openPicture(data);
    if (!picture || !headerSize(picture->reader, maxPixels)) return std::nullopt;
    QImage image = picture->reader.read();
    // A valid header does not mean valid pixels: read() returns a null image when the data behind
    // the header is broken.
    if (image.isNull() || image.width() < 1 || image.height() < 1) return std::nullopt;
    return DecodedPicture{std::move(image), picture->type};
}

QString extensionFor(const QByteArray& contentType) {
    if (contentType == "image/png") return QStringLiteral("png");
    if (contentType == "image/gif") return QStringLiteral("gif");
    if (contentType == "image/webp") return QStringLiteral("webp");
    if (contentType == "image/bmp") return QStringLiteral("bmp");
    return QStringLiteral("jpg");
}

// Content types for the files that are not pictures; anything unknown is served as bytes.
QByteArray contentTypeForName(const QString& fileName) {
    static const QHash<QString, QByteArray> kTypes = {
        {QStringLiteral("m4a"), "audio/mp4"},
        {QStringLiteral("aac"), "audio/aac"},
        {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("wav"), "audio/wav"},
        {QStringLiteral("ogg"), "audio/ogg"},
        {QStringLiteral("amr"), "audio/amr"},
        {QStringLiteral("mp4"), "video/mp4"},
        {QStringLiteral("mov"), "video/quicktime"},
        {QStringLiteral("webm"), "video/webm"},
        {QStringLiteral("pdf"), "application/pdf"},
        {QStringLiteral("zip"), "application/zip"},
        {QStringLiteral("txt"), "text/plain; charset=utf-8"},
    };
    // Only the last suffix counts, in any letter case: "Song.MP3" gives audio/mpeg, while
    // "a.tar.gz" is looked up as "gz" and falls back to plain bytes.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return kTypes.value(suffix, "application/octet-stream");
}

QByteArray encodeVariant(const QImage& image, bool preferPng) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (preferPng) {
        image.save(&buffer, "PNG");
    } else {
        // JPEG has no transparency, so the picture is brought to an opaque format before it is
        // encoded.
        image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85);
    }
    return out;
}

// Builds the name of a scaled copy: "photo.png" with side 720 and no PNG output becomes
// "photo_720.jpg". The base goes through chained arg() calls, where a "%2" inside it would be
// replaced by the next one; names from pictureName() have no percent signs left.
QString variantName(const QString& original, int side, bool png) {
    const QFileInfo info(original);
    QString base = info.completeBaseName();
    if (base.isEmpty()) base = QStringLiteral("image");
    return QStringLiteral("%1_%2.%3")
        .arg(base)
        .arg(side)
        .arg(png ? QStringLiteral("png") : QStringLiteral("jpg"));
}

// The first two hex digits name a subfolder, which spreads the files over up to 256 folders: an id
// starting with "3f" lies in "3f/". Writing, reading and removal share this function and must
// agree on the layout.
QString filePathFor(const QString& mediaDir, const QString& uuid) {
    return QDir(mediaDir).filePath(uuid.left(2) + QLatin1Char('/') + uuid);
}

}  // namespace

MediaStore::MediaStore(ServerDatabase& db, const ServerConfig& config)
    : m_db(db),
      m_mediaDir(config.mediaDir),
      m_maxPicturePixels(config.maxPicturePixels),
      m_workers(std::make_unique<QThreadPool>()) {
    m_workers->setMaxThreadCount(kPictureWorkers);
    // A wildcard address is good for listening but not for a link, so the URLs name the loopback
    // address instead.
    const QString host = config.host.isEmpty() || config.host == QLatin1String("0.0.0.0") ||
                                 config.host == QLatin1String("::")
                             ? QStringLiteral("127.0.0.1")
                             : config.host;
    // Provisional: it uses the configured port, which may be 0 when a free one is to be picked.
    // setPublicBaseUrl() replaces it once the real address is known.
    m_baseUrl = QStringLiteral("https://%1:%2").arg(host).arg(config.restPort);
    if (!m_mediaDir.isEmpty() && !QDir().mkpath(m_mediaDir)) {
        qCWarning(lcMedia) << "cannot create the media folder" << m_mediaDir;
        return;
    }
    // The data column may be NULL, which marks an item whose bytes are in the media folder.
    m_ready = m_db.migrate(
        QStringLiteral("media"),
        {QStringLiteral("CREATE TABLE media (uuid TEXT PRIMARY KEY, owner TEXT NOT NULL, "
                        "file_name TEXT NOT NULL, content_type TEXT NOT NULL, "
                        "size INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL, "
                        "is_image INTEGER NOT NULL, created_at INTEGER NOT NULL, data BLOB)")});
}

// Blocks until the queued and running picture jobs have finished, while the other members still
// exist.
MediaStore::~MediaStore() {
    m_workers->waitForDone();
}

// Trailing slashes are dropped because urlFor() and uuidFromUrl() add "/media/" themselves. URLs
// already handed out keep the old base, and uuidFromUrl() no longer recognises them if the base
// changes.
void MediaStore::setPublicBaseUrl(const QString& baseUrl) {
    m_baseUrl = baseUrl;
    while (m_baseUrl.endsWith(QLatin1Char('/'))) m_baseUrl.chop(1);
}

// Lower-case hex is the form insert() produces with toHex(); an id in upper case is refused. Since
// ids become part of a file path, callers check here before they build one.
bool MediaStore::isValidUuid(const QString& uuid) {
    static const QRegularExpression kPattern(QStringLiteral("^[0-9a-f]{32}$"));
    return kPattern.match(uuid).hasMatch();
}

QByteArray MediaStore::imageTypeFromSignature(const QByteArray& data) {
    if (data.startsWith("\xFF\xD8\xFF")) return "image/jpeg";
    if (data.startsWith("\x89PNG\r\n\x1A\n")) return "image/png";
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a")) return "image/gif";
    // RIFF is a container that other formats such as WAV use too, so the type name at bytes 8 to
    // 11 has to match as well.
    if (data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return "image/webp";
    // Two letters are a weak signature that ordinary text can start with, hence the extra demand
    // on the size.
    if (data.startsWith("BM") && data.size() > 26) return "image/bmp";
    return {};
}

// Reduces a client's name to one plain file name: "C:\docs\my photo.png" becomes "my_photo.png".
// Letters and digits of any script are kept, and the fallback is used when nothing remains.
QString MediaStore::sanitiseFileName(const QString& hint, const QString& fallback) {
    QString name = hint;
    // Both separators count, whatever system the server runs on, because the name comes from the
    // client's system. With neither present, the result is -1 and the name stays whole.
    const qsizetype cut =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) name = name.mid(cut + 1);
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : std::as_const(name)) {
        if (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
            c == QLatin1Char('_')) {
            clean.append(c);
        } else if (!c.isSurrogate()) {
            // Characters outside the basic plane, such as most emoji, arrive as two surrogate
            // halves; these are dropped instead of leaving two underscores.
            clean.append(QLatin1Char('_'));
        }
    }
    while (clean.startsWith(QLatin1Char('.'))) clean.remove(0, 1);
    if (clean.size() > kMaxFileNameLength) {
        // Shortening takes from the stem so that the suffix, which decides the content type,
        // survives: with "jpeg" the stem keeps 95 characters, and the dot and suffix bring it to
        // 100.
        const QString suffix = QFileInfo(clean).suffix().left(10);
        clean = clean.left(kMaxFileNameLength - suffix.size() - 1) + QLatin1Char('.') + suffix;
    }
    if (clean.isEmpty() || clean == QLatin1String("..")) return fallback;
    return clean;
}

QString MediaStore::urlFor(const QString& uuid, const QString& fileName) const {
    return m_baseUrl + QStringLiteral("/media/") + uuid + QLatin1Char('/') +
           QString::fromLatin1(QUrl::toPercentEncoding(fileName));
}

// Accepts only URLs under the current base whose id is in the table. The name after the id is
// ignored, so a URL with a different name still resolves.
std::optional<QString> MediaStore::uuidFromUrl(const QString& url) const {
    const QString prefix = m_baseUrl + QStringLiteral("/media/");
    if (!url.startsWith(prefix)) return std::nullopt;
    const QString rest = url.mid(prefix.size());
    const QString uuid = rest.section(QLatin1Char('/'), 0, 0);
    if (!isValidUuid(uuid) || !contains(uuid)) return std::nullopt;
    return uuid;
}

// Writes the bytes first and the row second, so a row is not recorded for a file that failed to be
// written. Returns nothing when the store is not ready, the data is empty or either write fails.
std::optional<StoredMedia> MediaStore::insert(const QString& ownerUserID, const QByteArray& data,
                                              const QString& fileName,
                                              const QByteArray& contentType, int width, int height,
                                              bool isImage) {
    if (!m_ready || data.isEmpty()) return std::nullopt;
    const QString uuid = QString::fromLatin1(crypto::randomBytes(16).toHex());
    if (!m_mediaDir.isEmpty()) {
        const QString path = filePathFor(m_mediaDir, uuid);
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return std::nullopt;
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and puts it in place only at commit(), so a failed
        // or short write leaves no partial file under the final name.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            qCWarning(lcMedia) << "cannot write a media file:" << file.errorString();
            return std::nullopt;
        }
    }
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral(
        "INSERT INTO media (uuid, owner, file_name, content_type, size, width, height, is_image, "
        "created_at, data) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(uuid);
    query.addBindValue(ServerDatabase::text(ownerUserID));
    query.addBindValue(fileName);
    query.addBindValue(QString::fromLatin1(contentType));
    query.addBindValue(qint64(data.size()));
    query.addBindValue(width);
    query.addBindValue(height);
    query.addBindValue(isImage ? 1 : 0);
    query.addBindValue(QDateTime::currentSecsSinceEpoch());
    // With a media folder the column gets a typed NULL, which tells load() to look on disk.
    query.addBindValue(m_mediaDir.isEmpty() ? QVariant(data)
                                            : QVariant(QMetaType::fromType<QByteArray>()));
    if (!query.exec()) {
        qCWarning(lcMedia) << "cannot record a media file:" << query.lastError().text();
        // Without its row the file could not be found again, so it is taken back.
        if (!m_mediaDir.isEmpty()) QFile::remove(filePathFor(m_mediaDir, uuid));
        return std::nullopt;
    }
    StoredMedia stored;
    stored.uuid = uuid;
    stored.url = urlFor(uuid, fileName);
    stored.size = data.size();
    stored.width = width;
    stored.height = height;
    return stored;
}

std::optional<StoredMedia> MediaStore::store(const QString& ownerUserID, const QByteArray& data,
                                             const QString& fileNameHint) {
    // Any file: a picture is told by its header, never decoded here.
    if (const auto picture = openPicture(data)) {
        // A picture whose header is unreadable or over the limits is not refused but falls through
        // and is kept as an ordinary file. An oversized "big.png" is then stored with size 0 x 0
        // as application/octet-stream, because the name table has no picture types.
        if (const auto size = headerSize(picture->reader, m_maxPicturePixels)) {
            const QString name = sanitiseFileName(
                fileNameHint, QStringLiteral("image.") + extensionFor(picture->type));
            return insert(ownerUserID, data, name, picture->type, size->width(), size->height(),
                          true);
        }
    }
    const QString name = sanitiseFileName(fileNameHint, QStringLiteral("file"));
    return insert(ownerUserID, data, name, contentTypeForName(name), 0, 0, false);
}

// Works only on its arguments, which is what lets callers run it on a worker thread. Width and
// height describe the original; the variants are encoded in memory and nothing is stored yet.
std::optional<PreparedPicture> MediaStore::preparePicture(const QByteArray& data, qint64 maxPixels,
                                                          bool withVariants) {
    auto decoded = decodePicture(data, maxPixels);
    if (!decoded) return std::nullopt;
    PreparedPicture prepared;
    prepared.contentType = decoded->contentType;
    prepared.width = decoded->image.width();
    prepared.height = decoded->image.height();
    if (!withVariants) return prepared;
    // Variants are PNG only where transparency may need keeping; a PNG without an alpha channel
    // gets the smaller JPEG variants.
    const bool png = decoded->contentType != "image/jpeg" && decoded->image.hasAlphaChannel();
    // Scaling keeps the source's pixel format, and a 1-bit picture scaled stays 1-bit and loses
    // its colours (noise in black and white); paletted, grey and 16-bit ones are scaled as 32-bit
    // colour too, so every variant shows what the original shows.
    const QImage source =
        decoded->image.convertToFormat(png ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Type 1 is the large variant and type 2 the small one. The longer side is fitted and nothing
    // is enlarged: 1600 x 900 becomes 720 x 405 for type 1, while 500 x 300 keeps its size there
    // and becomes 200 x 120 for type 2.
    for (const auto& [type, side] : {std::pair{1, kBigSide}, std::pair{2, kSmallSide}}) {
        const QImage scaled =
            std::max(source.width(), source.height()) > side
                ? source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : source;
        prepared.variants.append(PreparedPicture::Variant{type, side, encodeVariant(scaled, png),
                                                          scaled.width(), scaled.height(), png});
    }
    return prepared;
}

namespace {

// The stored name always carries the real picture type, whatever the client called it.
QString pictureName(const QString& fileNameHint, const QByteArray& contentType) {
    // Only the stem of the client's name is used, so PNG bytes sent as "cat.gif" are stored as
    // "cat.png".
    QString name = QFileInfo(MediaStore::sanitiseFileName(fileNameHint, QStringLiteral("image")))
                       .completeBaseName();
    if (name.isEmpty()) name = QStringLiteral("image");
    return name + QLatin1Char('.') + extensionFor(contentType);
}

}  // namespace

// Decodes on the calling thread. Callers that must not block run preparePicture() on workers() and
// pass the result to storePreparedImage().
std::optional<StoredMedia> MediaStore::storeImage(const QString& ownerUserID,
                                                  const QByteArray& data,
                                                  const QString& fileNameHint) {
    const auto picture = preparePicture(data, m_maxPicturePixels, false);
    if (!picture) return std::nullopt;
    return storePreparedImage(ownerUserID, data, fileNameHint, *picture);
}

// Trusts that the picture was prepared from this same data and does not check again. It runs SQL,
// so it belongs on the thread that owns the database connection, not on a worker.
std::optional<StoredMedia> MediaStore::storePreparedImage(const QString& ownerUserID,
                                                          const QByteArray& data,
                                                          const QString& fileNameHint,
                                                          const PreparedPicture& picture) {
    return insert(ownerUserID, data, pictureName(fileNameHint, picture.contentType),
                  picture.contentType, picture.width, picture.height, true);
}

QList<ImageVariant> MediaStore::storeImageWithVariants(const QString& ownerUserID,
                                                       const QByteArray& data,
                                                       const QString& fileNameHint) {
    const auto picture = preparePicture(data, m_maxPicturePixels, true);
    if (!picture) return {};
    return storePreparedWithVariants(ownerUserID, data, fileNameHint, *picture);
}

// Stores the original as type 0 and then each variant under its own id, in the order they were
// prepared. An empty list reports failure, so a caller never receives a partial set.
QList<ImageVariant> MediaStore::storePreparedWithVariants(const QString& ownerUserID,
                                                          const QByteArray& data,
                                                          const QString& fileNameHint,
                                                          const PreparedPicture& picture) {
    const QString name = pictureName(fileNameHint, picture.contentType);
    QList<ImageVariant> variants;
    auto original =
        insert(ownerUserID, data, name, picture.contentType, picture.width, picture.height, true);
    if (!original) return {};
    variants.append(ImageVariant{0, original->uuid, original->url, original->width,
                                 original->height, original->size, std::nullopt});
    for (const PreparedPicture::Variant& v : picture.variants) {
        auto stored = insert(ownerUserID, v.bytes, variantName(name, v.side, v.png),
                             v.png ? QByteArray("image/png") : QByteArray("image/jpeg"), v.width,
                             v.height, true);
        if (!stored) return {};
        variants.append(ImageVariant{v.type, stored->uuid, stored->url, stored->width,
                                     stored->height, stored->size, std::nullopt});
    }
    return variants;
}

bool MediaStore::contains(const QString& uuid) const {
    if (!m_ready || !isValidUuid(uuid)) return false;
    QSqlQuery query(m_db.db());
    query.prepare(QStringLiteral("SELECT 1 FROM media WHERE uuid = ?"));
    query.addBindValue(uuid);
    return query.exec() && query.next();
}

std::optional<MediaFile> MediaStore::load(const QString& uuid) const {
    if (!m_ready || !isValidUuid(uuid)) return std::nullopt;
    QSqlQuery query(m_db.db());
    query.prepare(
        QStringLiteral("SELECT file_name, content_type, is_image, data FROM media WHERE uuid = ?"));
    query.addBindValue(uuid);
    if (!query.exec() || !query.next()) return std::nullopt;
    MediaFile file;
    file.uuid = uuid;
    file.fileName = query.value(0).toString();
    file.contentType = query.value(1).toString().toLatin1();
    file.isImage = query.value(2).toInt() != 0;
    // The row decides where the bytes are, not the current configuration: items stored inline stay
    // readable after a media folder is set up.
    if (!query.value(3).isNull()) {
        file.data = query.value(3).toByteArray();
    } else if (!m_mediaDir.isEmpty()) {
        QFile onDisk(filePathFor(m_mediaDir, uuid));
        // A row whose file cannot be opened counts as not found.
        if (!onDisk.open(QIODevice::ReadOnly)) return std::nullopt;
        file.data = onDisk.readAll();
    } else {
        return std::nullopt;
    }
    return file;
}

}  // namespace lumora::server
