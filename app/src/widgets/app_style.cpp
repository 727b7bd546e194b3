#include "app_style.h"

#include "src/provider/default_theme_data.h"
#include "theme/color.h"
#include "theme/kui_default_colors.h"
#include "theme/kui_fonts.h"
#include "tinted_icon.h"
#include "ui/utils/kui_text_scale.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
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
    return KUIFonts::textFamilies();
}

namespace {

QFont unscaledFontAppStyle(QFont::Weight weight) {
    // A default QFont is the application font set at the root.
    QFont f;
    f.setFamilies(fontFamilies());
    f.setWeight(weight);
    return f;
}

}  // namespace

QFont font(int pixelSize, QFont::Weight weight) {
    return KUITextScale::font(unscaledFontAppStyle(weight), pixelSize);
}

void setFont(QWidget* widget, int pixelSize, QFont::Weight weight) {
    KUITextScale::setFont(widget, unscaledFontAppStyle(weight), pixelSize);
}

void setStyleSheet(QWidget* widget, const QString& sheet) {
    KUITextScale::setStyleSheet(widget, sheet);
}

KUITheme theme() {
    return DefaultThemeData::toKitTheme(DefaultThemeData::instance().theme());
}

QColor primary() {
    return slotOr(theme().primaryColor, KUIColors::kActionBlue);
}

QColor weakBackground() {
    return slotOr(theme().weakBackgroundColor, 0xFFF3F3F3);
}

QColor text() {
    return slotOr(theme().textColor, KUIColors::kBlack);
}

QColor weakText() {
    return slotOr(theme().weakTextColor, KUIColors::kWeakText);
}

QColor weakDivider() {
    return slotOr(theme().weakDividerColor, 0x33C6C6C8);
}

QColor appBarBackground() {
    return slotOr(theme().appbarBgColor, 0xFFF9F9F9);
}

QColor appBarText() {
    return slotOr(theme().appbarTextColor, KUIColors::kBlack);
}

QColor card() {
    return slotOr(theme().white, KUIColors::kWhite);
}

bool isDark() {
    return DefaultThemeData::instance().isDark();
}

QString css(const QColor& color) {
    return kuiCss(color);
}

QString signInBadgeStyle() {
    return QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 1px 6px;")
        .arg(cssRgb(kBadgeText), cssRgb(kBadgeFill));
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

namespace {

// Formats Qt decodes itself. Told the format up front, the reader does not load and ask every
// image plugin whether it knows the file better (a dozen libraries, ~20 ms at start-up).
bool builtInFormat(const QByteArray& suffix) {
    static const QByteArrayList kBuiltIn = {"png", "bmp", "ppm", "pgm", "pbm", "xbm", "xpm"};
    return kBuiltIn.contains(suffix);
}

QImage readFitted(QImageReader& reader, const QSize& bounds) {
    const QSize full = reader.size();
    if (full.isValid() && !bounds.isEmpty()) {
        const QSize fitted = full.scaled(bounds, Qt::KeepAspectRatio);
        if (fitted != full && !fitted.isEmpty()) reader.setScaledSize(fitted);
    }
    return reader.read();
}

}  // namespace

QImage fittedPicture(const QString& path, const QSize& bounds) {
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (builtInFormat(suffix)) {
        QImageReader reader(path, suffix);
        reader.setAutoDetectImageFormat(false);
        const QImage image = readFitted(reader, bounds);
        if (!image.isNull()) return image;
    }
    // Another format, or a file whose name does not say what it holds.
    QImageReader reader(path);
    return readFitted(reader, bounds);
}

// A band of screen rows at a time: the raster engine hands a scaled blend of more than a few
// dozen rows to Qt's thread pool, and waking its threads costs several times the blend of a
// picture this small on every frame; short bands stay on this thread. Adjacent whole-pixel clips
// leave no row drawn twice or missed. For the scaling and moving transforms animations use.
void drawScaledPicture(QPainter& p, const QRectF& box, const QPixmap& picture) {
    constexpr int kBandRows = 24;
    const QTransform transform = p.transform();
    const QRect onScreen = transform.mapRect(box).toAlignedRect();
    for (int top = onScreen.top(); top <= onScreen.bottom(); top += kBandRows) {
        // Each band within the caller's own clip, which comes back unchanged after it.
        p.save();
        p.resetTransform();
        p.setClipRect(QRect(onScreen.left(), top, onScreen.width(), kBandRows), Qt::IntersectClip);
        p.setTransform(transform);
        p.drawPixmap(box, picture, QRectF(picture.rect()));
        p.restore();
    }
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
    setFont(input, 16);
    input->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
            .arg(cssRgb(kSignInInk)));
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
