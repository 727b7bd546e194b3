#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

// A single-colour vector drawing (the resource at `path`) at `size` logical pixels in `color`,
// sharp on the screen's pixel ratio: the drawing's alpha is kept and the colour painted through
// it, so one drawing serves every colour. Each look is rendered once and cached.
QPixmap tintedSvg(const QString& path, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// One of the account pages' icons (":/assets/security/<name>.svg"), or the drawing at `name`
// when it is itself a resource path (":/...").
QPixmap tintedIcon(const QString& name, int size, const QColor& color,
                   qreal devicePixelRatio = 1.0);
