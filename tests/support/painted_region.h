/*
 * Collects the areas of a widget's paint events through an event filter until a test takes them.
 */
#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

#include <utility>

// The region a widget was painted in since the last take().
class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget* watched) { watched->installEventFilter(this); }
    // Hands out the union and leaves an empty region, so the next call covers only later paints.
    QRegion take() { return std::exchange(m_painted, {}); }
    bool isEmpty() const { return m_painted.isEmpty(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) m_painted += static_cast<QPaintEvent*>(event)->region();
        // False passes the event on, so the widget still paints itself.
        return false;
    }

private:
    QRegion m_painted;
};
