#include "ui/views/KIMUIKitContact/kim_uikit_row_painting.h"

#include "theme/kui_theme.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitContact/kim_uikit_painted_list_view.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStackedLayout>

KIMUIKitPaintedListView* paintedRecordList(
    int rowHeight, std::function<void(QPainter&, const QRect&, int)> paintRow,
    const QString& objectName, QAbstractItemModel* model, ListAvatarPainter* avatars,
    QWidget* parent) {
    auto* view = new KIMUIKitPaintedListView(
        rowHeight,
        [paintRow = std::move(paintRow)](QPainter& painter, const QRect& rect, int row,
                                         const QStyleOptionViewItem&) {
            paintRow(painter, rect, row);
        },
        parent);
    view->setObjectName(objectName);
    view->setModel(model);
    QObject::connect(avatars, &ListAvatarPainter::pictureArrived, view->viewport(),
                     qOverload<>(&QWidget::update));
    return view;
}

int paintRowStart(QPainter& painter, const QRect& row, const QColor& background, int avatarSide,
                  ListAvatarPainter& avatars, const QString& faceUrl, const KUITheme& theme) {
    painter.fillRect(row, background);
    const QRectF avatar(row.left() + 16, row.top() + (row.height() - avatarSide) / 2.0, avatarSide,
                        avatarSide);
    avatars.paint(painter, avatar, faceUrl, 1, std::nullopt, theme);
    return qRound(avatar.right()) + 12;
}

void paintRowText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
                  const QColor& color) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
}

void paintRowButton(QPainter& painter, const QRect& rect, const QString& text, bool filled,
                    const QColor& primary, const QColor& border, const QFont& font) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(filled ? primary : QColor(Qt::white));
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setFont(font);
    painter.setPen(filled ? QColor(Qt::white) : primary);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

void paintRowDivider(QPainter& painter, const QRect& row, const QColor& color) {
    painter.fillRect(QRect(row.left(), row.bottom(), row.width(), 1), color);
}

void showListOrEmpty(QStackedLayout* stack, QWidget* list, bool hasRecords,
                     QPointer<QWidget>& emptyView, const std::function<QWidget*()>& builder,
                     QWidget* owner) {
    if (hasRecords) {
        stack->setCurrentWidget(list);
        return;
    }
    if (!emptyView) {
        QWidget* view = builder ? builder() : nullptr;
        if (!view) view = new QWidget;
        view->setParent(owner);
        emptyView = view;
        stack->addWidget(view);
    }
    stack->setCurrentWidget(emptyView);
}

QFont rowFont(const QFont& base, int pixelSize, int weight) {
    QFont font = base;
    font.setPixelSize(KUITextScale::pixels(pixelSize));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}
