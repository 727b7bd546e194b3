#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

// Pieces the kit's small painted lists share.

// A button with a 1 px border: filled in `primary` with white text, or white with text in
// `primary`.
void paintRowButton(QPainter& painter, const QRect& rect, const QString& text, bool filled,
                    const QColor& primary, const QColor& border, const QFont& font);
// The 1 px divider along the bottom of a row.
void paintRowDivider(QPainter& painter, const QRect& row, const QColor& color);
// `base` at a pixel size and weight.
QFont rowFont(const QFont& base, int pixelSize, int weight = QFont::Normal);
