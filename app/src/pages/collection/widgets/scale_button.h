#pragma once

#include <QWidget>

#include <functional>

class ClockTimer;
class QVariantAnimation;

// Makes its content shrink to 98 % while it is pressed (150 ms each way, ease in and out); a
// release inside is a tap, a press held kLongPressMs a long press (then no tap follows).
class ScaleButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 150;
    static constexpr qreal kPressedScale = 0.98;
    static constexpr int kLongPressMs = 500;

    ScaleButton(QWidget* child, std::function<void()> onTap, std::function<void()> onLongPress,
                QWidget* parent = nullptr);

    qreal scale() const { return m_scale; }
    QWidget* child() const { return m_child; }
    // A gesture above took the press over (a swipe of the row): back to full size, no tap.
    void cancelPress();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void handleTapDown();
    void handleTapUp();
    void handleTapCancel();
    void applyScale();

    QWidget* m_child;
    std::function<void()> m_onTap;
    std::function<void()> m_onLongPress;
    QVariantAnimation* m_controller;
    ClockTimer* m_longPress;
    qreal m_scale = 1.0;
    bool m_pressed = false;
    bool m_longPressed = false;
};
