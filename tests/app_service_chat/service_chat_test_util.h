#pragma once

#include <QDir>
#include <QString>
#include <QTest>
#include <QWidget>

// Saves a picture of `widget` as <name>.png under $LUMORA_SHOT_DIR when that is set.
inline void saveServiceChatShot(QWidget* widget, const QString& name) {
    const QByteArray dir = qgetenv("LUMORA_SHOT_DIR");
    if (dir.isEmpty() || !widget) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    widget->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name +
                        QStringLiteral(".png"));
}

// A left click at the centre of `widget`, or at `pos` in it.
inline void clickServiceChat(QWidget* widget, QPoint pos = QPoint(-1, -1)) {
    if (pos == QPoint(-1, -1)) pos = widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
}
