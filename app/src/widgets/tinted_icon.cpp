#include "tinted_icon.h"

#include <QIcon>
#include <QPainter>

QPixmap tintedIcon(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    const QIcon icon(QStringLiteral(":/assets/security/%1.svg").arg(name));
    const int device = qRound(size * devicePixelRatio);
    QPixmap pixmap = icon.pixmap(QSize(device, device));
    if (pixmap.isNull()) return pixmap;
    pixmap = pixmap.scaled(device, device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The drawings are black shapes; keep their alpha and paint the colour through it.
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}
