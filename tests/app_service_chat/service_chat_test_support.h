#pragma once

#include "test_screenshot.h"

#include <QDir>
#include <QString>
#include <QTest>
#include <QWidget>

// A left click at the centre of `widget`, or at `pos` in it.
inline void clickServiceChat(QWidget* widget, QPoint pos = QPoint(-1, -1)) {
    if (pos == QPoint(-1, -1)) pos = widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
}
