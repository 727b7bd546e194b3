/*
 * Paints round avatars for list rows and keeps every costly step in a cache. paint() resolves the
 * address, takes the picture from ImageCache or falls back to the built-in head, rounds it once
 * into m_rendered and copies it to the row. A picture not yet cached is requested; its callback
 * emits pictureArrived(), and the next paint finds it under its own key.
 */
#include "ui/widgets/list_avatar_painter.h"

#include "ui/utils/normalize_media_url.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/image_cache.h"

#include <QPainter>
#include <QPointer>

ListAvatarPainter::ListAvatarPainter(QObject* parent) : QObject(parent) {}

// The reference points into m_faceAddresses, so it holds only until the next call, which may clear
// or grow the hash. An address that gives no URL is remembered too, with an empty key.
const ListAvatarPainter::FaceAddress& ListAvatarPainter::faceAddress(const QString& faceUrl) {
    const quint64 generation = mediaHostRewriteGeneration();
    if (generation != m_faceAddressesGeneration || m_faceAddresses.size() >= kMaxRendered) {
        m_faceAddresses.clear();
        m_faceAddressesGeneration = generation;
    }
    auto it = m_faceAddresses.find(faceUrl);
    if (it == m_faceAddresses.end()) {
        FaceAddress face;
        face.url = remoteMediaUrl(faceUrl);
        if (face.url) face.key = face.url->toString();
        it = m_faceAddresses.insert(faceUrl, std::move(face));
    }
    return *it;
}

void ListAvatarPainter::paint(QPainter& painter, const QRectF& box, const QString& faceUrl,
                              int type, const std::optional<UserStatus>& status,
                              const KUITheme& theme) {
    QPixmap picture;
    QString source;
    const FaceAddress* face = faceUrl.isEmpty() ? nullptr : &faceAddress(faceUrl);
    if (face && face->url) {
        const std::optional<QUrl>& url = face->url;
        const QString key = face->key;
        if (const std::optional<QPixmap> cached =
                ImageCache::instance().cached(*url, ImageCache::kAvatarDecodeWidth)) {
            picture = *cached;
            // A picture that did load is in neither set, so it is asked for again if ImageCache no
            // longer holds it.
            source = key;
        } else if (!m_failed.contains(key) && !m_pending.contains(key)) {
            // Asked once per address: a failed picture is not fetched again on every repaint.
            m_pending.insert(key);
            const QPointer<ListAvatarPainter> self(this);
            ImageCache::instance().load(*url, ImageCache::kAvatarDecodeWidth, this,
                                        [self, key](const QPixmap& loaded) {
                                            if (!self) return;
                                            self->m_pending.remove(key);
                                            if (loaded.isNull()) self->m_failed.insert(key);
                                            Q_EMIT self->pictureArrived();
                                        });
        }
    }
    // Covers an empty or unusable address, a picture still loading and a failed one. These rows
    // share one rendered head per type and size.
    if (source.isEmpty()) source = QStringLiteral("fallback:") + QString::number(type == 1 ? 1 : 2);

    // Rows repaint all the time: the round picture is drawn once per source and size, then
    // copied (the built-in head would otherwise be rendered from its SVG on every paint).
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A box of 40 at a ratio of 1.5 gives 60 x 60 device pixels and a key ending in "@60x60".
    const QSize pixels = (box.size() * dpr).toSize();
    const QString renderedKey = source + QLatin1Char('@') + QString::number(pixels.width()) +
                                QLatin1Char('x') + QString::number(pixels.height());
    auto it = m_rendered.find(renderedKey);
    if (it == m_rendered.end()) {
        if (picture.isNull()) picture = Avatar::fallbackPixmap(type, QSize(100, 100));
        QPixmap round(pixels);
        // Set before painting, so that roundPainter works in the box's logical units while filling
        // all device pixels.
        round.setDevicePixelRatio(dpr);
        round.fill(Qt::transparent);
        {
            QPainter roundPainter(&round);
            Avatar::paintPicture(roundPainter, QRectF(QPointF(0, 0), box.size()), picture,
                                 BorderRadius{});
        }
        // Emptied before the insert, not after it, because `it` must still point at a live entry
        // when the pixmap is drawn below.
        if (m_rendered.size() >= kMaxRendered) m_rendered.clear();
        it = m_rendered.insert(renderedKey, round);
    }
    painter.drawPixmap(box.topLeft(), *it);
    // Drawn straight on the row and not into the cached picture, so a change of status needs no
    // new rendering.
    if (Avatar::hasStatusDot(status)) {
        Avatar::paintStatusDot(painter, Avatar::statusDotRect(box),
                               Avatar::statusDotColor(*status, theme));
    }
}
