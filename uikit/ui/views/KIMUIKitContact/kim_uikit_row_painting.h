#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class KIMUIKitPaintedListView;
class ListAvatarPainter;
class QAbstractItemModel;
class QPainter;
class QStackedLayout;
class QWidget;
struct KUITheme;

// Pieces the kit's small painted lists share.

// A painted list named `objectName` over `model`, `rowHeight` high rows drawn by `paintRow`,
// repainted whenever `avatars` receive a picture.
KIMUIKitPaintedListView* paintedRecordList(
    int rowHeight, std::function<void(QPainter&, const QRect&, int)> paintRow,
    const QString& objectName, QAbstractItemModel* model, ListAvatarPainter* avatars,
    QWidget* parent);

// The start of a row: `background` over the whole row and the avatar of `faceUrl` (a person's
// placeholder while there is no picture), `avatarSide` px square, 16 px from the row's left edge
// and centred in its height. Gives where the texts begin: 12 px right of the avatar.
int paintRowStart(QPainter& painter, const QRect& row, const QColor& background, int avatarSide,
                  ListAvatarPainter& avatars, const QString& faceUrl, const KUITheme& theme);
// One line of `text` in `rect`, elided at the right, left-aligned and centred in height; leaves
// `font` and `color` set on the painter.
void paintRowText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
                  const QColor& color);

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
