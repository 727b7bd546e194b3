/*
 * Wraps a widget and funnels left clicks and Return, Enter or Space into activate(), which emits
 * tapped() and then runs the stored action. m_pressed links a release to its press.
 */
#include "tap_area.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

TapArea::TapArea(QWidget* content, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_content(content), m_onTap(std::move(onTap)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding the content to the layout also makes it a child of this widget, which then owns it.
    layout->addWidget(content);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void TapArea::setOnTap(std::function<void()> onTap) {
    m_onTap = std::move(onTap);
}

void TapArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TapArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        event->accept();
        // Letting go outside the area cancels the tap.
        if (rect().contains(event->position().toPoint())) activate();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TapArea::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TapArea::activate() {
    Q_EMIT tapped();
    // The action is optional; tapped() goes out either way.
    if (m_onTap) m_onTap();
}
