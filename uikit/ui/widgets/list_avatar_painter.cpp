#include "ui/widgets/list_avatar_painter.h"

#include "ui/utils/normalize_media_url.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/image_cache.h"

#include <QPainter>
#include <QPointer>

ListAvatarPainter::ListAvatarPainter(QObject* parent) : QObject(parent) {}

void ListAvatarPainter::paint(QPainter& painter, const QRectF& box, const QString& faceUrl,
                              int type, const std::optional<UserStatus>& status,
                              const KUITheme& theme) {
    QPixmap picture;
    const std::optional<QUrl> url = faceUrl.isEmpty() ? std::nullopt : remoteMediaUrl(faceUrl);
    if (url) {
        const QString key = url->toString();
        if (const std::optional<QPixmap> cached =
                ImageCache::instance().cached(*url, ImageCache::kAvatarDecodeWidth)) {
            picture = *cached;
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
    if (picture.isNull()) picture = Avatar::fallbackPixmap(type, QSize(100, 100));
    Avatar::paintPicture(painter, box, picture, BorderRadius{});
    if (Avatar::hasStatusDot(status)) {
        Avatar::paintStatusDot(painter, Avatar::statusDotRect(box),
                               Avatar::statusDotColor(*status, theme));
    }
}
