#pragma once

#include "test_screenshot.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPoint>
#include <QTest>
#include <QWidget>

#include <memory>

// A shown top-level window of a given size, the host of the popups under test.
inline std::unique_ptr<QWidget> makeTestWindow(int width = 1200, int height = 800) {
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("testWindow"));
    window->resize(width, height);
    // White, so that what a popup draws over it can be read off a screenshot.
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->show();
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(window.get());
    return window;
}

// A left click at `pos` of `widget` (its centre when none).
inline void clickAt(QWidget* widget, QPoint pos = QPoint(-1, -1)) {
    if (pos == QPoint(-1, -1)) pos = widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
}

// A left click at `pos` of the window, delivered to the widget the pointer would hit there.
inline QWidget* clickWindowAt(QWidget* window, const QPoint& pos) {
    QWidget* target = window->childAt(pos);
    if (!target) target = window;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(window, pos));
    return target;
}
