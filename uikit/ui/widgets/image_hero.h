#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <QWidget>

#include <optional>

class ImageSlidePage;

// The shared-element flight of the image viewer: while the viewer opens, the picture flies from
// the tapped picture's rectangle to its place; while it closes, it flies back, fading from the
// viewer's picture into the tapped one (and starting where a dragged picture was let go). Outside
// a flight it simply holds the viewer's picture view.
class HeroWidget : public QWidget {
    Q_OBJECT

public:
    // The tapped picture: where it is (in this widget's coordinates) and what it shows.
    struct Source {
        QRectF rect;
        QPixmap pixmap;
    };

    HeroWidget(QWidget* child, const QVariant& tag, ImageSlidePage* slidePage,
               QWidget* parent = nullptr);

    QVariant tag() const { return m_tag; }
    QWidget* child() const { return m_child; }
    void setChild(QWidget* child);

    // Starts a flight between `source` and `destination` (the viewer's picture rectangle),
    // drawing `picture` as the viewer's picture. The rectangle tween is remembered.
    void beginFlight(const Source& source, const QRectF& destination, const QPixmap& picture,
                     bool closing);
    // t: 0 = at the tapped picture, 1 = the viewer fully shown.
    void setFlightValue(qreal t);
    void endFlight();
    bool isFlying() const { return m_flying; }
    // The remembered tween: begin and end rectangles.
    std::optional<std::pair<QRectF, QRectF>> rectTween() const { return m_tween; }
    // The rectangle the flying picture has at t (before the slide's move and scale).
    QRectF flightRect(qreal t) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_child;
    QVariant m_tag;
    QPointer<ImageSlidePage> m_slidePage;
    std::optional<std::pair<QRectF, QRectF>> m_tween;
    QPixmap m_sourcePixmap;
    QPixmap m_picture;
    bool m_flying = false;
    bool m_closing = false;
    qreal m_t = 1.0;
    QPointF m_slideOffset;  // of the dragged picture at the moment the viewer closed
    qreal m_slideScale = 1.0;
};
