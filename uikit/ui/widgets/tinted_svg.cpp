#include "ui/widgets/tinted_svg.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace {

// Cached per resource, size, tint and ratio; no tint keeps the drawing's colours.
QPixmap svgPictureTintedSvg(const QString& resource, const QSize& size, const QColor* color,
                            qreal devicePixelRatio) {
    if (size.isEmpty()) return {};
    const QString key = QStringLiteral("kuiTintedSvg|%1|%2x%3|%4|%5")
                            .arg(resource)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(color ? QString::number(color->rgba(), 16) : QStringLiteral("-"))
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    QSvgRenderer renderer(resource);
    if (!renderer.isValid()) return {};
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    if (color) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), *color);
    }
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

}  // namespace

QPixmap kuiTintedSvg(const QString& resource, const QSize& size, const QColor& color,
                     qreal devicePixelRatio) {
    return svgPictureTintedSvg(resource, size, &color, devicePixelRatio);
}

QPixmap kuiSvgPicture(const QString& resource, const QSize& size, qreal devicePixelRatio) {
    return svgPictureTintedSvg(resource, size, nullptr, devicePixelRatio);
}
