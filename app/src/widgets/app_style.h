#pragma once

#include "theme/kui_default_colors.h"
#include "theme/kui_theme.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QLabel;
class QLayout;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QWidget;

// The look the application's own screens share: the application font in the family list, the
// colours of the current colour set as typed getters, the sign-in icons tinted at load time, and
// the layout helpers of the account pages.
namespace AppStyle {

// Wider windows get the centred 600-pixel column.
inline constexpr int kWideBreakpoint = 600;
inline constexpr int kMaxContentWidth = 600;

// Fixed colours of the login and account-switch pages that the colour set does not hold.
inline constexpr QRgb kInk = 0xFF1D2129;                  // dark text
inline constexpr QRgb kMuted = 0xFF86909C;                // grey text
inline constexpr QRgb kFieldFill = KUIColors::kGreyFill;  // input boxes and chips
// Fixed colours of the white sign-in pages (server lines and services).
inline constexpr QRgb kSignInInk = 0xFF1F1F1F;    // texts, fields and the back arrow
inline constexpr QRgb kPressedFill = 0xFFF5F5F5;  // a row while pressed
inline constexpr QRgb kBadgeText = 0xFFFF8A00;    // the "默认" and "当前" badges
inline constexpr QRgb kBadgeFill = 0xFFFFF1E0;

// The family list every screen uses.
const QStringList& fontFamilies();
// The application font in the family list, at a pixel size given at the text scale 1 and drawn
// at the current scale (a painter's font).
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
// Sets that font on `widget`, bound to the text scale: a scale change re-applies it at once.
void setFont(QWidget* widget, int pixelSize, QFont::Weight weight = QFont::Normal);
// `sheet` (its "font-size: <n>px" at the text scale 1) set on `widget`, bound the same way.
void setStyleSheet(QWidget* widget, const QString& sheet);

// The application's current colour set, as the kit's typed record.
KUITheme theme();
// Slots of the current set; each falls back to the light set's colour when the set lacks it.
QColor primary();
QColor weakBackground();  // backgrounds of list and settings pages
QColor text();
QColor weakText();
QColor weakDivider();
QColor appBarBackground();
QColor appBarText();
QColor card();  // the "white" slot: rows and cards
// The dark set is told by its white app-bar text.
bool isDark();

// "#rrggbb", or "rgba(r,g,b,a)" when not opaque, for style sheets.
QString css(const QColor& color);
inline QString cssRgb(QRgb rgba) {
    return css(QColor::fromRgba(rgba));
}
// The orange badge of the sign-in pages' lists.
QString signInBadgeStyle();
// A flat button in the primary colour with white 16-pixel text, a shade darker while pressed.
QString primaryButtonStyle(int radius);

// One of the sign-in icons (":/assets/login/<name>.svg", single-colour drawings) at `size`
// logical pixels in `color`, sharp on `devicePixelRatio`. Rendered once per look and cached.
QPixmap iconPixmap(const QString& name, int size, const QColor& color,
                   qreal devicePixelRatio = 1.0);
QIcon icon(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// The application logo scaled to `side` pixels, or an empty label when it is not packaged.
void setLogo(QLabel* label, int side);
// The picture at `path` fitted inside `bounds` (device pixels), keeping its shape; the decoder
// scales while it reads, so a large picture is never held whole. Null when it cannot be read.
QImage fittedPicture(const QString& path, const QSize& bounds);
// Draws `picture` scaled into `box` (in the painter's coordinates), as drawPixmap would, without
// handing the blend to other threads: cheaper for the small pictures an animation redraws.
void drawScaledPicture(QPainter& painter, const QRectF& box, const QPixmap& picture);

// Makes `scroll` frameless with no horizontal bar and gives it a canvas named `canvasName`,
// filled with `background` (a style-sheet colour), that centres a column at most
// kMaxContentWidth wide. Returns the column (without a layout).
QWidget* centredColumn(QScrollArea* scroll, const QString& canvasName, const QString& background);

// A borderless 16-pixel field of the sign-in forms, drawn on its box's colour.
QLineEdit* formField(QWidget* parent, const QString& objectName, const QString& hint);
// The grey scanner icon at the end of the sign-in forms' ID boxes.
QToolButton* scanButton(QWidget* parent, const QString& objectName);

// Empties `layout`: its widgets leave the widget tree at once (so a search for rows finds only
// the new ones) and are deleted later.
void clearLayout(QLayout* layout);

// True when the window holding `w` is wider than the breakpoint.
bool isWide(const QWidget* w);

}  // namespace AppStyle
