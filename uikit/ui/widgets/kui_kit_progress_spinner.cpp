/*
 * Draws either a turning arc of 270 degrees or a still arc for a known fraction, and m_progress
 * selects which. Without a value the looping animation runs while the widget is shown; with one it
 * stays stopped. The animation stores the angle and requests a repaint, and paintEvent() draws
 * from that state.
 */
#include "ui/widgets/kui_kit_progress_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

// A side of 40 gives a pen and an inset of 4; a side of 15 gives 2, since 1.5 is below the floor.
// m_inset copies m_penWidth, which must therefore stay declared before it.
KUIKitProgressSpinner::KUIKitProgressSpinner(int side, const QColor& color, QWidget* parent)
    : QWidget(parent),
      m_animation(new QVariantAnimation(this)),
      m_color(color),
      m_penWidth(qMax(2.0, side / 10.0)),
      m_inset(m_penWidth) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(360.0);
    m_animation->setDuration(1000);
    // -1 loops without end; 0 and 360 degrees draw the same arc, so the wrap does not show.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

void KUIKitProgressSpinner::setColor(const QColor& color) {
    m_color = color;
    update();
}

void KUIKitProgressSpinner::setStroke(qreal width, qreal inset) {
    m_penWidth = width;
    m_inset = inset;
    update();
}

void KUIKitProgressSpinner::setTurnDuration(int ms) {
    m_animation->setDuration(ms);
}

void KUIKitProgressSpinner::setProgress(std::optional<qreal> fraction) {
    if (fraction) fraction = qBound(0.0, *fraction, 1.0);
    m_progress = fraction;
    // A hidden spinner is not started here: showEvent() starts it once it appears.
    if (m_progress) {
        m_animation->stop();
    } else if (isVisible()) {
        m_animation->start();
    }
    update();
}

void KUIKitProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_color, m_penWidth, Qt::SolidLine, Qt::RoundCap));
    // The pen is centred on this box's outline, so an inset below half the pen width would push
    // part of the stroke out of the widget.
    const QRectF box = QRectF(rect()).adjusted(m_inset, m_inset, -m_inset, -m_inset);
    // A fraction of 0.25 spans -1440 sixteenths of a degree, a quarter turn; the minus sign makes
    // it clockwise.
    if (m_progress) {
        // From twelve o'clock, clockwise.
        painter.drawArc(box, 90 * 16, -qRound(*m_progress * 360 * 16));
        return;
    }
    // Qt angles are in 1/16 degree, counter-clockwise.
    painter.drawArc(box, qRound(-m_angle * 16), 270 * 16);
}

void KUIKitProgressSpinner::showEvent(QShowEvent* event) {
    if (!m_progress) m_animation->start();
    QWidget::showEvent(event);
}

void KUIKitProgressSpinner::hideEvent(QHideEvent* event) {
    m_animation->stop();
    QWidget::hideEvent(event);
}
