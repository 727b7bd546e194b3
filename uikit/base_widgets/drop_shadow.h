#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QPainter;

// A soft shadow behind a rounded box, drawn from a cached picture instead of a
// QGraphicsDropShadowEffect (which blurs again on every paint of the box, and under a fade on
// every frame). The picture is a nine-patch made once per blur radius, corner radius and colour
// and stretched to the box; a box too small for it gets a picture of its own size, also made
// once.
//
// attach() puts a DropShadow under a widget: a sibling just below it in the stacking order that
// follows its geometry, visibility and parent, and takes no mouse input.
class DropShadow : public QWidget {
    Q_OBJECT
public:
    struct Spec {
        qreal blurRadius = 10;
        QPointF offset;
        QColor color = QColor(0, 0, 0, 64);
        qreal cornerRadius = 0;

        bool operator==(const Spec&) const = default;
    };

    // Replaces a shadow the target already has.
    static DropShadow* attach(QWidget* target, const Spec& spec);
    static DropShadow* of(const QWidget* target);
    static void detach(QWidget* target);

    // How far the shadow reaches beyond the box on each side.
    static int extent(qreal blurRadius);
    // The shadow of a box of `boxSize`: `boxSize` grown by extent() on every side, the box at
    // (extent, extent). Cached: the same arguments give the same pixmap.
    static QPixmap picture(const QSize& boxSize, const Spec& spec, qreal devicePixelRatio = 1.0);
    // The nine-patch for `spec`: the shadow of a box just large enough for its corners.
    static QPixmap ninePatch(const Spec& spec, qreal devicePixelRatio = 1.0);
    // Paints the shadow of `box` (the box's own rectangle; the offset is applied here).
    static void paint(QPainter* painter, const QRect& box, const Spec& spec);
    // Pictures made so far (the cache never makes one twice).
    static int pictureCount();

    ~DropShadow() override;

    QWidget* target() const { return m_target; }
    const Spec& spec() const { return m_spec; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    DropShadow(QWidget* target, const Spec& spec);
    void follow();

    QPointer<QWidget> m_target;
    Spec m_spec;
};
