#pragma once

#include <QColor>
#include <QStringView>

// Six hexadecimal digits ("147AFF", either case, no "#" or "0x") to an opaque colour. Anything
// above the low 24 bits is ignored, so "80147AFF" is the same opaque colour. A text that is not a
// hexadecimal number gives an invalid QColor (isValid() false) instead of failing.
QColor hexToColor(QStringView text);
