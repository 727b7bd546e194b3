#pragma once

#include <QColor>
#include <QWidget>

class QPainter;
class QVariantAnimation;

// A loading animation: a row of dots that rise and fall one after the other, in a square of
// `size` pixels. It runs only while shown.
class StaggeredDotsWave : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDotCount = 5;
    static constexpr int kPeriodMs = 1200;

    explicit StaggeredDotsWave(int size, const QColor& color, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    bool isRunning() const;
    QSize sizeHint() const override { return QSize(m_size, m_size); }

    // One frame of the wave in the square `box`, at `phase` (0 to 1 over a period), for places
    // that paint instead of hosting the widget; phase 0 is the resting frame.
    static void paintFrame(QPainter* painter, const QRectF& box, const QColor& color, qreal phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    QColor m_color;
    QVariantAnimation* m_animation;
    qreal m_phase = 0;
};
