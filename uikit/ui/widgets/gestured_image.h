#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QGestureEvent;
class QVariantAnimation;
class ImageSlidePage;

// Where the gestures have moved and zoomed the picture. A new record is made for every change.
struct GestureDetails {
    enum class ActionType { Pan, Zoom };

    QPointF offset;          // view position of the picture's origin at scale 1
    qreal totalScale = 1.0;  // 1 is the picture's base size
    ActionType actionType = ActionType::Pan;
    bool userOffset = true;  // false for records made by the scale animation
    // Set by the layout: the scaled picture covers the view in that direction...
    bool coversHorizontally = false;
    bool coversVertically = false;
    // ...and that edge of the picture is held at the view's edge.
    bool boundaryLeft = false;
    bool boundaryRight = false;
    bool boundaryTop = false;
    bool boundaryBottom = false;
    QPointF slideOffset;  // the slide page's offset, used when drawing
};

// The limits a viewer gives its zoomable picture.
struct GestureConfig {
    qreal minScale = 0.8;           // smallest scale kept after a gesture
    qreal maxScale = 5.0;           // largest scale kept after a gesture
    qreal animationMinScale = 0.6;  // smallest scale reachable during a gesture
    qreal animationMaxScale = 5.0;  // largest scale reachable during a gesture
    qreal initialScale = 1.0;
    qreal speed = 1.0;
    qreal inertialSpeed = 100.0;  // how far a flick glides on
    Qt::Alignment initialAlignment = Qt::AlignTop | Qt::AlignHCenter;
    bool hitTestOpaque = true;
    bool inPageView = false;
};

// The zoomable picture of the image viewer: turns pointer input (drag, wheel, pinch, double
// click) into a scale and an offset, springs back into the kept scale range, lets a flicked pan
// glide on, and hands suitable drags to the viewer's slide page so the picture can be dragged
// away. The scale and offset steps are public so the viewer (and tests) can drive them.
class GesturedImage : public QWidget {
    Q_OBJECT

public:
    using ConfigProvider = std::function<GestureConfig()>;
    using DoubleTapHandler = std::function<void(GesturedImage*)>;

    static constexpr qreal kPrecision = 1e-10;
    static constexpr qreal kSlideHandOverPx = 5.0;
    static constexpr qreal kFlingMinVelocity = 400.0;  // px/s
    static constexpr int kScaleAnimationMs = 250;
    static constexpr int kOffsetAnimationMs = 400;

    GesturedImage(const QPixmap& picture, ConfigProvider config, DoubleTapHandler onDoubleTap,
                  ImageSlidePage* slidePage = nullptr, QWidget* parent = nullptr);
    ~GesturedImage() override;

    const GestureDetails& gestureDetails() const { return m_details; }
    void setGestureDetails(const GestureDetails& details);
    const GestureConfig& gestureConfig() const { return m_config; }
    QPixmap picture() const { return m_picture; }
    std::optional<QPointF> pointerDownPosition() const { return m_pointerDown; }
    bool isAnimating() const;

    // The picture's base rectangle: its natural size, scaled down to fit the view when larger,
    // centred.
    QRectF baseRect() const;
    // Where the picture is drawn for the current details (before the slide page's transform);
    // also holds the offset within the pan limits and sets the covering and boundary flags.
    QRectF layoutRect();

    void handlePointerDown(const QPointF& position);
    void handleScaleStart(const QPointF& focalPoint);
    void handleScaleUpdate(const QPointF& focalPoint, const QPointF& focalDelta, qreal scale);
    void handleScaleEnd(const QPointF& velocity);
    // One tick of the viewer's double-tap animation: zoom to `scale` around `position` (the
    // last pointer-down position when absent).
    void handleDoubleTap(qreal scale, std::optional<QPointF> position = std::nullopt);
    // A wheel step from a mouse, with its scroll delta (positive = scrolling down = zoom in).
    void handleWheel(const QPointF& position, const QPointF& scrollDelta);
    // Back to scale 1 and no offset with a fresh configuration.
    void reset();
    // The slide page moved: its offset is drawn.
    void slideRedraw();

Q_SIGNALS:
    // A single click that was not the start of a double click (the viewer closes on it).
    void tapped();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void initGestureConfig();
    void stopAnimations();
    void animateScale(qreal from, qreal to);
    void animateOffset(const QPointF& from, const QPointF& to);
    bool gestureEvent(QGestureEvent* event);
    bool slideHandOverAllowed(const QPointF& delta) const;
    QPointF releaseVelocity() const;

    QPixmap m_picture;
    ConfigProvider m_configProvider;
    DoubleTapHandler m_onDoubleTap;
    QPointer<ImageSlidePage> m_slidePage;
    GestureConfig m_config;
    bool m_hasConfig = false;
    GestureDetails m_details;

    QPointF m_normalizedOffset;
    qreal m_startingScale = 1.0;
    QPointF m_startingOffset;
    std::optional<QPointF> m_pointerDown;
    QPointF m_pendingSlide;  // drag steps not yet handed to the slide page

    QVariantAnimation* m_offsetAnimation;
    QVariantAnimation* m_scaleAnimation;

    // Mouse drags: the gesture starts once the pointer moved past the slop.
    bool m_mouseDown = false;
    bool m_dragging = false;
    bool m_doubleClicked = false;
    QPointF m_lastMouse;
    struct Sample {
        QPointF position;
        quint64 timestamp;
    };
    QList<Sample> m_samples;
    quint64 m_tapGeneration = 0;
};
