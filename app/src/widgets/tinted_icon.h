#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

// One of our single-colour vector icons (":/assets/security/<name>.svg") drawn at `size` logical
// pixels in `color`, sharp on the screen's pixel ratio.
QPixmap tintedIcon(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);
