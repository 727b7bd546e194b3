#include "tinted_icon.h"

#include <QIcon>
#include <QPainter>
#include <QPixmapCache>

QPixmap tintedSvg(const QString& path, int size, const QColor& color, qreal devicePixelRatio) {
    const QString key = QStringLiteral("tinted:%1:%2:%3:%4")
                            .arg(path)
                            .arg(size)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    const int device = qRound(size * devicePixelRatio);
    pixmap = QIcon(path).pixmap(QSize(device, device));
    if (pixmap.isNull()) return pixmap;
    pixmap = pixmap.scaled(device, device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QPixmap tintedIcon(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    return tintedSvg(QStringLiteral(":/assets/security/%1.svg").arg(name), size, color,
                     devicePixelRatio);
}
