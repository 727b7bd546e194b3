#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>

class QVariantAnimation;

// The drag-to-dismiss page behind the image viewer's picture: it keeps the slide offset that
// drags handed to it add up to, shrinks the picture while it is away (to 0.8 at most) and fades
// its black background in a window taller than wide. On release it closes or returns to rest in
// 500 ms.
class ImageSlidePage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kResetMs = 500;
    static constexpr qreal kMinDisplayScale = 0.8;

    // Asked first when a slide ends: true closes the viewer; false leaves the decision to the
    // page's own rule (away more than a sixth of the page's diagonal).
    using SlideEndHandler = std::function<bool(const ImageSlidePage&, const QPointF& velocity)>;

    explicit ImageSlidePage(QWidget* parent = nullptr);

    void setSlideEndHandler(SlideEndHandler handler) { m_slideEndHandler = std::move(handler); }

    QPointF slideOffset() const { return m_offset; }
    qreal displayScale() const { return m_scale; }
    bool isSliding() const { return m_sliding; }
    bool isResetting() const;
    bool isLeaving() const { return m_leaving; }
    // The page's size as a vector: its diagonal.
    qreal diagonal() const;
    // Opacity of the black background (0 in leaving mode).
    qreal backgroundOpacity() const;

    // A drag step handed over by the picture (ignored while returning to rest).
    void slide(const QPointF& delta);
    // The drag was released.
    void endSlide(const QPointF& velocity);
    // The background turns transparent while the viewer goes away.
    void setLeaving(bool leaving);

Q_SIGNALS:
    // The slide offset or display scale changed: the picture redraws.
    void slideChanged();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setSlide(const QPointF& offset, qreal scale);

    QPointF m_offset;
    qreal m_scale = 1.0;
    bool m_sliding = false;
    bool m_leaving = false;
    SlideEndHandler m_slideEndHandler;
    QVariantAnimation* m_reset;
    QPointF m_resetFrom;
    qreal m_resetFromScale = 1.0;
};
