#pragma once

#include "records/message_elements.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QThreadPool;

namespace lumora::server {

class ServerDatabase;
struct ServerConfig;

struct StoredMedia {
    QString uuid;
    QString url;
    qint64 size = 0;
    int width = 0;
    int height = 0;
};

// A picture checked, decoded and scaled away from the serving thread: storing it afterwards is
// only writes. Variants are the big and small pictures (types 1 and 2), already encoded.
struct PreparedPicture {
    struct Variant {
        int type = 0;
        int side = 0;
        QByteArray bytes;
        int width = 0;
        int height = 0;
        bool png = false;
    };
    QByteArray contentType;
    int width = 0;
    int height = 0;
    QList<Variant> variants;
};

// A stored file as the download route serves it.
struct MediaFile {
    QString uuid;
    QString fileName;        // sanitised
    QByteArray contentType;  // never a type a browser would run
    QByteArray data;
    bool isImage = false;
};

// Uploaded files, each under a fresh unguessable id (128 random bits), never under a name the
// client chose. Bytes live in files under the media folder, or in the database when no folder
// is configured (in-memory test setups).
class MediaStore {
public:
    MediaStore(ServerDatabase& db, const ServerConfig& config);
    ~MediaStore();

    bool isReady() const { return m_ready; }
    void setPublicBaseUrl(const QString& baseUrl);
    QString publicBaseUrl() const { return m_baseUrl; }

    // Any file; pictures get their width and height, everything else 0 and 0.
    std::optional<StoredMedia> store(const QString& ownerUserID, const QByteArray& data,
                                     const QString& fileNameHint);
    // Types 0 original, 1 big (longest side 720), 2 small (200); empty when the data is no
    // picture (signature of JPEG, PNG, GIF, WebP or BMP, and it must decode).
    QList<ImageVariant> storeImageWithVariants(const QString& ownerUserID, const QByteArray& data,
                                               const QString& fileNameHint);
    // A picture stored as it is (avatars); nullopt when the data is no picture.
    std::optional<StoredMedia> storeImage(const QString& ownerUserID, const QByteArray& data,
                                          const QString& fileNameHint);

    // The same two in two steps: prepare (any thread) and store what it made (this one).
    // preparePicture reads the size from the header first and refuses, undecoded, a picture of
    // more than maxPixels pixels; nullopt when the data is no picture or too large.
    static std::optional<PreparedPicture> preparePicture(const QByteArray& data, qint64 maxPixels,
                                                         bool withVariants);
    QList<ImageVariant> storePreparedWithVariants(const QString& ownerUserID,
                                                  const QByteArray& data,
                                                  const QString& fileNameHint,
                                                  const PreparedPicture& picture);
    std::optional<StoredMedia> storePreparedImage(const QString& ownerUserID,
                                                  const QByteArray& data,
                                                  const QString& fileNameHint,
                                                  const PreparedPicture& picture);
    qint64 maxPicturePixels() const { return m_maxPicturePixels; }
    // Where pictures are prepared: few threads, so that few pictures are decoded at once (each
    // may take maxPicturePixels * 4 bytes while it is).
    QThreadPool* workers() { return m_workers.get(); }

    std::optional<MediaFile> load(const QString& uuid) const;
    bool contains(const QString& uuid) const;

    // The id inside one of this store's URLs; nullopt for any other address.
    std::optional<QString> uuidFromUrl(const QString& url) const;

    static bool isValidUuid(const QString& uuid);
    // "image/jpeg" ... from the leading bytes; empty when no supported picture signature.
    static QByteArray imageTypeFromSignature(const QByteArray& data);
    static QString sanitiseFileName(const QString& hint, const QString& fallback);

private:
    std::optional<StoredMedia> insert(const QString& ownerUserID, const QByteArray& data,
                                      const QString& fileName, const QByteArray& contentType,
                                      int width, int height, bool isImage);
    QString urlFor(const QString& uuid, const QString& fileName) const;

    ServerDatabase& m_db;
    QString m_mediaDir;
    QString m_baseUrl;
    qint64 m_maxPicturePixels = 0;
    bool m_ready = false;
    std::unique_ptr<QThreadPool> m_workers;
};

}  // namespace lumora::server
