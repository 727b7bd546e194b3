#include "app_style.h"

#include "src/provider/default_theme_data.h"
#include "tinted_icon.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

#include <optional>

namespace AppStyle {

namespace {

QColor slotOr(const std::optional<QColor>& slot, QRgb fallback) {
    return slot && slot->isValid() ? *slot : QColor::fromRgba(fallback);
}

}  // namespace

const QStringList& fontFamilies() {
    static const QStringList kFamilies{QStringLiteral("Microsoft YaHei"),
                                       QStringLiteral("Noto Sans CJK SC")};
    return kFamilies;
}

QFont font(int pixelSize, QFont::Weight weight) {
    // A default QFont is the application font set at the root.
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

KUITheme theme() {
    return DefaultThemeData::toKitTheme(DefaultThemeData::instance().theme());
}

QColor primary() {
    return slotOr(theme().primaryColor, 0xFF007AFF);
}

QColor weakBackground() {
    return slotOr(theme().weakBackgroundColor, 0xFFF3F3F3);
}

QColor text() {
    return slotOr(theme().textColor, 0xFF000000);
}

QColor weakText() {
    return slotOr(theme().weakTextColor, 0xFF999999);
}

QColor weakDivider() {
    return slotOr(theme().weakDividerColor, 0x33C6C6C8);
}

QColor appBarBackground() {
    return slotOr(theme().appbarBgColor, 0xFFF9F9F9);
}

QColor appBarText() {
    return slotOr(theme().appbarTextColor, 0xFF000000);
}

QColor card() {
    return slotOr(theme().white, 0xFFFFFFFF);
}

bool isDark() {
    return DefaultThemeData::instance().isDark();
}

QString css(const QColor& color) {
    if (color.alpha() == 255) return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QString primaryButtonStyle(int radius) {
    const QColor fill = primary();
    return QStringLiteral(
               "QPushButton { background: %1; color: white; border: none; border-radius: %3px;"
               " font-family: 'Microsoft YaHei', 'Noto Sans CJK SC'; font-size: 16px; }"
               "QPushButton:pressed { background: %2; }")
        .arg(fill.name(), fill.darker(115).name())
        .arg(radius);
}

QPixmap iconPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    return tintedSvg(QStringLiteral(":/assets/login/%1.svg").arg(name), size, color,
                     devicePixelRatio);
}

QIcon icon(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    return QIcon(iconPixmap(name, size, color, devicePixelRatio));
}

void setLogo(QLabel* label, int side) {
    label->setFixedSize(side, side);
    const QString path = QStringLiteral(":/assets/logo_transparent.png");
    if (!QFile::exists(path)) {
        label->clear();
        return;
    }
    const qreal dpr = label->devicePixelRatioF();
    QPixmap logo = QPixmap::fromImage(fittedPicture(path, QSize(side, side) * dpr));
    logo.setDevicePixelRatio(dpr);
    label->setPixmap(logo);
}

QImage fittedPicture(const QString& path, const QSize& bounds) {
    QImageReader reader(path);
    const QSize full = reader.size();
    if (full.isValid() && !bounds.isEmpty()) {
        const QSize fitted = full.scaled(bounds, Qt::KeepAspectRatio);
        if (fitted != full && !fitted.isEmpty()) reader.setScaledSize(fitted);
    }
    return reader.read();
}

QWidget* centredColumn(QScrollArea* scroll, const QString& canvasName, const QString& background) {
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* canvas = new QWidget(scroll);
    canvas->setObjectName(canvasName);
    canvas->setStyleSheet(QStringLiteral("#%1 { background: %2; }").arg(canvasName, background));
    scroll->setWidget(canvas);
    auto* centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(canvas);
    column->setMaximumWidth(kMaxContentWidth);
    centre->addWidget(column, 1);
    return column;
}

QLineEdit* formField(QWidget* parent, const QString& objectName, const QString& hint) {
    auto* input = new QLineEdit(parent);
    input->setObjectName(objectName);
    input->setPlaceholderText(hint);
    input->setFrame(false);
    input->setFont(font(16));
    input->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; color: #1f1f1f; }"));
    return input;
}

QToolButton* scanButton(QWidget* parent, const QString& objectName) {
    auto* scan = new QToolButton(parent);
    scan->setObjectName(objectName);
    scan->setIcon(
        icon(QStringLiteral("scan"), 22, QColor(0x66, 0x66, 0x66), parent->devicePixelRatioF()));
    scan->setIconSize(QSize(22, 22));
    scan->setAutoRaise(true);
    scan->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return scan;
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

bool isWide(const QWidget* w) {
    const QWidget* window = w->window();
    return (window ? window->width() : w->width()) > kWideBreakpoint;
}

}  // namespace AppStyle
