#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class QPainter;
class QStackedLayout;
class QWidget;

// Pieces the kit's small painted lists share.

// A button with a 1 px border: filled in `primary` with white text, or white with text in
// `primary`.
void paintRowButton(QPainter& painter, const QRect& rect, const QString& text, bool filled,
                    const QColor& primary, const QColor& border, const QFont& font);
// The 1 px divider along the bottom of a row.
void paintRowDivider(QPainter& painter, const QRect& row, const QColor& color);
// Shows `list` in `stack` while there are records, else the empty view: built once by `builder`
// (a plain widget when there is none or it gives none), owned by `owner` and kept in `emptyView`.
void showListOrEmpty(QStackedLayout* stack, QWidget* list, bool hasRecords,
                     QPointer<QWidget>& emptyView, const std::function<QWidget*()>& builder,
                     QWidget* owner);
// `base` at a pixel size and weight.
QFont rowFont(const QFont& base, int pixelSize, int weight = QFont::Normal);
