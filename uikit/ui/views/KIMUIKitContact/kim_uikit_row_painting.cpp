#include "ui/views/KIMUIKitContact/kim_uikit_row_painting.h"

#include <QPainter>
#include <QStackedLayout>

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
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}
