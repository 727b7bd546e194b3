#pragma once

#include <QColor>
#include <QRgb>
#include <QString>
#include <QStringView>

// Six hexadecimal digits ("147AFF", either case, no "#" or "0x") to an opaque colour. Anything
// above the low 24 bits is ignored, so "80147AFF" is the same opaque colour. A text that is not a
// hexadecimal number gives an invalid QColor (isValid() false) instead of failing.
QColor hexToColor(QStringView text);

// A colour for a style sheet: "#rrggbb", or "rgba(r,g,b,a)" when it is not opaque.
QString kuiCss(const QColor& color);
inline QString kuiCssRgb(QRgb rgba) {
    return kuiCss(QColor::fromRgba(rgba));
}
