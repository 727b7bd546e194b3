#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

// One of the kit's one-colour SVG pictures drawn at `size` logical pixels in `color` (the
// drawing's own colour is replaced, its alpha kept). `devicePixelRatio` sharpens it for the
// screen it goes to. A missing resource gives an empty pixmap.
QPixmap kuiTintedSvg(const QString& resource, const QSize& size, const QColor& color,
                     qreal devicePixelRatio = 1.0);

// The same picture in its own colours.
QPixmap kuiSvgPicture(const QString& resource, const QSize& size, qreal devicePixelRatio = 1.0);
