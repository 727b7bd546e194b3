#include "tinted_icon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace {

// The drawing at `target` device pixels (its own shape kept), as an icon engine would render it,
// but without loading and asking the icon engine plugins (several milliseconds at the first
// icon of the process). Another kind of file goes through QIcon.
QPixmap drawnPicture(const QString& path, const QSize& target) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return QIcon(path).pixmap(target);
    QSize fitted = renderer.defaultSize();
    if (!fitted.isNull()) fitted.scale(target, Qt::KeepAspectRatio);
    if (fitted.isEmpty()) return QPixmap();
    QImage image(fitted, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return QPixmap::fromImage(std::move(image));
}

}  // namespace

QPixmap tintedSvg(const QString& path, int size, const QColor& color, qreal devicePixelRatio) {
    const QString key = QStringLiteral("tinted:%1:%2:%3:%4")
                            .arg(path)
                            .arg(size)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    const int device = qRound(size * devicePixelRatio);
    // Drawn at the screen's own ratio over the asked size, then brought down to it, as an icon
    // asked for that size draws: the same pixels on every screen.
    const qreal screenRatio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QSize drawnSize =
        screenRatio > 1.0 ? QSize(device, device) * screenRatio : QSize(device, device);
    pixmap = drawnPicture(path, drawnSize);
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
    // A resource path stands for itself, so pages with icons of their own share the rows.
    const QString path = name.startsWith(QLatin1String(":/"))
                             ? name
                             : QStringLiteral(":/assets/security/%1.svg").arg(name);
    return tintedSvg(path, size, color, devicePixelRatio);
}
