#include "ui/widgets/media_picture_loader.h"

#include "ui/widgets/image_cache.h"

#include <QUrl>

void loadMediaPicture(const QString& url, QObject* context,
                      std::function<void(const QPixmap&)> done) {
    // The full picture: decoded as it is, not at avatar width.
    ImageCache::instance().load(QUrl(url), 0, context, std::move(done));
}
