/*
 * Turns a left press and a release inside the row into one call of the callback, repainting as the
 * pressed state changes.
 */
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_tap_row.h"

#include <QMouseEvent>

KIMUIKitSearchTapRow::KIMUIKitSearchTapRow(std::function<void()> onClick, QWidget* parent)
    : KIMUIKitStatelessWidget(parent), m_onClick(std::move(onClick)) {}

void KIMUIKitSearchTapRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void KIMUIKitSearchTapRow::mouseReleaseEvent(QMouseEvent* event) {
    // The state is cleared before the callback runs, and no member is touched after it.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    if (wasPressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()) && m_onClick) {
        m_onClick();
    }
}
