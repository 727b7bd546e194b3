#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>

#include <functional>

class ClockTimer;
class QPainter;
class QRectF;

// The toolkit's ink reaction of a tappable surface: a hover shade and a press shade that each
// fade in and out over 200 ms, and a splash that spreads from the pressed point over the same
// time. Runs on the project's Clock (tests advance a manual one); while anything moves it asks
// its owner to repaint through `repaint`, and it stops ticking once everything rests.
class InkResponse : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 200;
    static constexpr int kFrameMs = 16;
    static inline const QColor kHoverColor = QColor(0, 0, 0, 0x0A);
    static inline const QColor kPressColor = QColor(0, 0, 0, 0x1F);

    explicit InkResponse(std::function<void()> repaint, QObject* parent = nullptr);

    void setHovered(bool hovered);
    // `point`: where the press began, in the surface's coordinates.
    void setPressed(bool pressed, QPointF point = {});
    bool isHovered() const { return m_hover.target > 0; }
    bool isPressed() const { return m_press.target > 0; }

    // 0 (none) to 1 (full) at the Clock's now.
    double hoverLevel() const;
    double pressLevel() const;
    // How far the splash has spread (0 to 1) since the press began.
    double splashProgress() const;
    // Whether a shade is still fading or the splash still spreading.
    bool isAnimating() const;
    // Nothing shows and nothing moves.
    bool isIdle() const;

    // Paints the shades and the splash over `rect` (clipped to it).
    void paint(QPainter* painter, const QRectF& rect) const;

Q_SIGNALS:
    // Everything came to rest with nothing showing (an owner of many may drop this one).
    void settled();

private:
    struct Fade {
        double from = 0;
        double target = 0;
        qint64 changedMs = 0;
        double level(qint64 nowMs) const;
        bool isMoving(qint64 nowMs) const;
    };
    void retarget(Fade& fade, double target);
    void tick();

    std::function<void()> m_repaint;
    ClockTimer* m_ticker;
    Fade m_hover;
    Fade m_press;
    QPointF m_splashCentre;
    qint64 m_splashStartMs = 0;
    bool m_splashing = false;
};
