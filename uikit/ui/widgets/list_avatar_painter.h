#pragma once

#include "records/user_records.h"
#include "theme/kui_theme.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

class QPainter;

// Avatars of list rows, painted by the rows' delegate instead of one Avatar widget per row: the
// face picture from the network image cache (the built-in head while it loads, and for good when
// it cannot be had), clipped to a circle, with the online-status dot of the Avatar.
class ListAvatarPainter : public QObject {
    Q_OBJECT
public:
    explicit ListAvatarPainter(QObject* parent = nullptr);

    // `type` 1 is a person, anything else a group.
    void paint(QPainter& painter, const QRectF& box, const QString& faceUrl, int type,
               const std::optional<UserStatus>& status, const KUITheme& theme);

Q_SIGNALS:
    // A picture asked for while painting has arrived: the rows should be painted again.
    void pictureArrived();

private:
    static constexpr int kMaxRendered = 512;

    // A face address as it is fetched (nothing for one that is not a media URL) and its text.
    struct FaceAddress {
        std::optional<QUrl> url;
        QString key;
    };
    const FaceAddress& faceAddress(const QString& faceUrl);

    QSet<QString> m_pending;
    QSet<QString> m_failed;
    // Round pictures ready to copy, by source and pixel size.
    QHash<QString, QPixmap> m_rendered;
    // Rows paint the same few addresses over and over: each is worked out once, again after
    // the media host rewrite changed.
    QHash<QString, FaceAddress> m_faceAddresses;
    quint64 m_faceAddressesGeneration = 0;
};
