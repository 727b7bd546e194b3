#pragma once

#include <QColor>
#include <QList>
#include <QMap>

// A colour with ten shades keyed 50, 100, 200, ... 900 derived from it.
struct MaterialColor {
    QColor primary;            // the source colour, alpha kept
    QMap<int, QColor> shades;  // always opaque

    QColor shade(int key) const { return shades.value(key); }
    bool operator==(const MaterialColor&) const = default;
};

// Shades lighten towards white below 500 and darken towards black above it; shade 500 keeps the
// source's red, green and blue.
MaterialColor createMaterialColor(const QColor& color);
