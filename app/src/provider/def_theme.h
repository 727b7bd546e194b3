#pragma once

#include <QColor>
#include <QMap>
#include <QString>

// A colour set by slot name, as the kit's theme record reads it (a missing slot holds no colour).
using ThemeColorMap = QMap<QString, QColor>;

enum class ThemeType { light, dark, system };

// "ThemeType." followed by the value's name.
QString themeTypeName(ThemeType type);

// The application's colour sets. The light set is the one in use; `system` gives the same light
// set; the dark set is defined but nothing selects it.
class DefTheme {
public:
    static ThemeColorMap defaultTheme(ThemeType type);
    static const ThemeColorMap& light();
    static const ThemeColorMap& dark();
};
