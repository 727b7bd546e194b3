#include "auth_style.h"

#include "src/provider/def_theme.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

namespace AuthStyle {

QColor themeColor(const QString& slot, const QColor& fallback) {
    const ThemeColorMap& set = DefTheme::defaultTheme(ThemeType::light);
    const auto it = set.constFind(slot);
    return it != set.constEnd() && it->isValid() ? *it : fallback;
}

QColor primaryColor() {
    return themeColor(QStringLiteral("primaryColor"), QColor(0xFF2F80ED));
}

QColor inputBoxColor() {
    return QColor(0xF5, 0xF6, 0xF8);
}

QColor pageBackgroundColor() {
    return themeColor(QStringLiteral("weakBackgroundColor"), QColor(0xF3, 0xF3, 0xF3));
}

QFont font(int pixelSize, QFont::Weight weight) {
    QFont f;
    f.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QIcon icon(const QString& name) {
    return QIcon(QStringLiteral(":/assets/register/%1.svg").arg(name));
}

QString css(const QColor& color) {
    if (color.alpha() == 255) return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

void setLogo(QLabel* label, int side) {
    label->setFixedSize(side, side);
    const QString path = QStringLiteral(":/assets/logo_transparent.png");
    if (!QFile::exists(path)) {
        label->clear();
        return;
    }
    const qreal dpr = label->devicePixelRatioF();
    QPixmap logo = QPixmap(path).scaled(QSize(side, side) * dpr, Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation);
    logo.setDevicePixelRatio(dpr);
    label->setPixmap(logo);
}

bool isWide(const QWidget* w) {
    const QWidget* window = w->window();
    return (window ? window->width() : w->width()) > kWideBreakpoint;
}

}  // namespace AuthStyle
