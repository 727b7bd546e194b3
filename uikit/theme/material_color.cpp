#include "theme/material_color.h"

#include <cmath>

namespace {

// One channel moved by `d` towards white (d >= 0) or black (d < 0), rounded half away from zero
// and cut to 8 bits as the swatch has always done.
int shadeChannel(int c, double d) {
    const double delta = d >= 0 ? (255 - c) * d : c * d;
    return static_cast<int>(c + static_cast<long>(std::round(delta))) & 0xFF;
}

}  // namespace

MaterialColor createMaterialColor(const QColor& color) {
    MaterialColor swatch;
    swatch.primary = color;
    QList<double> strengths{0.05};
    for (int k = 1; k <= 9; ++k) strengths.append(k * 0.1);
    const QRgb rgb = color.rgba();
    for (const double s : strengths) {
        const double d = 0.5 - s;
        const int key = static_cast<int>(std::lround(s * 1000));
        swatch.shades.insert(key, QColor(shadeChannel(qRed(rgb), d), shadeChannel(qGreen(rgb), d),
                                         shadeChannel(qBlue(rgb), d), 255));
    }
    return swatch;
}
