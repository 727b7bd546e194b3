/*
 * Flies a picture between two rectangles by painting pixmaps. beginFlight stores the rectangles,
 * pixmaps and slide state and hides the child; setFlightValue moves the position, and paintEvent
 * derives the frame from it. endFlight stops the painting and shows the child again. No timer runs
 * here: the caller supplies each value.
 */
#include "ui/widgets/image_hero.h"

#include "ui/widgets/image_slide_page.h"

#include <QPainter>

HeroWidget::HeroWidget(QWidget* child, const QVariant& tag, ImageSlidePage* slidePage,
                       QWidget* parent)
    : QWidget(parent), m_tag(tag), m_slidePage(slidePage) {
    setObjectName(QStringLiteral("imageHero"));
    setAttribute(Qt::WA_NoSystemBackground);
    setChild(child);
}

// Takes ownership: the child is reparented and the previous one deleted later. Without the early
// return, setting the same child again would delete it. Null leaves the hero empty.
void HeroWidget::setChild(QWidget* child) {
    if (m_child == child) return;
    if (m_child) m_child->deleteLater();
    m_child = child;
    if (!child) return;
    child->setParent(this);
    child->setGeometry(rect());
    child->setVisible(!m_flying);
}

void HeroWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_child) m_child->setGeometry(rect());
}

void HeroWidget::beginFlight(const Source& source, const QRectF& destination,
                             const QPixmap& picture, bool closing) {
    m_tween = std::make_pair(source.rect, destination);
    m_sourcePixmap = source.pixmap;
    m_picture = picture;
    m_closing = closing;
    m_flying = true;
    // Read once, so the slide page moving later cannot disturb the flight.
    m_slideOffset = m_slidePage ? m_slidePage->slideOffset() : QPointF();
    m_slideScale = m_slidePage ? m_slidePage->displayScale() : 1.0;
    if (m_child) m_child->hide();
    setFlightValue(closing ? 1.0 : 0.0);
}

void HeroWidget::setFlightValue(qreal t) {
    m_t = std::clamp(t, 0.0, 1.0);
    update();
}

void HeroWidget::endFlight() {
    m_flying = false;
    if (m_child) m_child->show();
    update();
}

QRectF HeroWidget::flightRect(qreal t) const {
    if (!m_tween) return QRectF();
    const QRectF& a = m_tween->first;
    const QRectF& b = m_tween->second;
    // From x 0, width 40 to x 100, width 600, t = 0.5 gives x 50, width 320.
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t,
                  a.width() + (b.width() - a.width()) * t,
                  a.height() + (b.height() - a.height()) * t);
}

void HeroWidget::paintEvent(QPaintEvent*) {
    if (!m_flying || !m_tween) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = flightRect(m_t);
    if (m_closing && (!m_slideOffset.isNull() || m_slideScale != 1.0)) {
        // Start from where the dragged picture was let go.
        const QPointF centre = QRectF(rect()).center();
        // The drag fades as t falls to 0: offset (0, 200) and scale 0.8 become (0, 100) and 0.9 at
        // t = 0.5. Scaling is about the centre.
        const qreal scale = 1 + (m_slideScale - 1) * m_t;
        painter.translate(centre + m_slideOffset * m_t);
        painter.scale(scale, scale);
        painter.translate(-centre);
    }
    // Set after the transform, so the clip moves and scales with the picture.
    painter.setClipRect(box);
    if (m_closing && !m_sourcePixmap.isNull()) {
        // The tapped picture at its own size, fading in as the viewer's picture fades out.
        const QSizeF size = m_tween->first.size();
        QRectF own(QPointF(), size);
        own.moveCenter(box.center());
        painter.setOpacity(1 - m_t);
        painter.drawPixmap(own, m_sourcePixmap, QRectF(m_sourcePixmap.rect()));
        painter.setOpacity(m_t);
    }
    // With no viewer's picture yet, the tapped one is stretched into the box.
    const QPixmap& shown = m_picture.isNull() ? m_sourcePixmap : m_picture;
    if (!shown.isNull()) painter.drawPixmap(box, shown, QRectF(shown.rect()));
}
