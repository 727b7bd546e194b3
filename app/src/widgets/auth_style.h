#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QLabel;
class QLayout;
class QScrollArea;
class QWidget;

// Look shared by the account pages (registration, password reset, server lines, service IDs).
namespace AuthStyle {

// Wider windows get the centred 600-pixel column.
inline constexpr int kWideBreakpoint = 600;
inline constexpr int kMaxContentWidth = 600;

// A colour of the application's current colour set, or `fallback` when the set lacks it.
QColor themeColor(const QString& slot, const QColor& fallback);
QColor primaryColor();
// Light grey of the form boxes.
QColor inputBoxColor();
// Background of list pages.
QColor pageBackgroundColor();

// The application's font family list at a pixel size.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

// One of the pages' own icons (":/assets/register/<name>.svg").
QIcon icon(const QString& name);

// "#rrggbb" or "rgba(...)" for style sheets.
QString css(const QColor& color);

// The application logo scaled to `side` pixels, or an empty pixmap when it is not packaged.
void setLogo(QLabel* label, int side);

// Makes `scroll` frameless with no horizontal bar and gives it a canvas named `canvasName`,
// filled with `background` (a style-sheet colour), that centres a column at most
// kMaxContentWidth wide. Returns the column (without a layout).
QWidget* centredColumn(QScrollArea* scroll, const QString& canvasName, const QString& background);

// Empties `layout`: its widgets leave the widget tree at once (so a search for rows finds only
// the new ones) and are deleted later.
void clearLayout(QLayout* layout);

// True when the window holding `w` is wider than the breakpoint.
bool isWide(const QWidget* w);

}  // namespace AuthStyle
