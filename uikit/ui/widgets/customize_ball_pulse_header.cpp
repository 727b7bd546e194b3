/*
 * Draws a three-ball pulse for a pull-to-refresh control. Each layout call stores the control's
 * state in a notifier shared by copies of the header, and content widgets rebuild from it when its
 * delayed signal arrives. A rebuild only starts or flags the end of a timed loop; the loop picks
 * the ball sizes, a tween blends towards them, and painting reads the blended values.
 */
#include "ui/widgets/customize_ball_pulse_header.h"

#include "clock.h"

#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

// The fields change at once but the signal is merged: several calls in one event pass give one
// signal, and listeners then read only the last values.
void BallPulseLinkNotifier::set(RefreshIndicatorState state, qreal indicatorExtent, bool noMore) {
    m_state = state;
    m_extent = indicatorExtent;
    m_noMore = noMore;
    // The header hears of it after the control's layout pass, not in the middle of it.
    if (m_notifyPending) return;
    m_notifyPending = true;
    QTimer::singleShot(0, this, [this]() {
        // Cleared before the signal so that a listener calling set() again queues a new
        // notification.
        m_notifyPending = false;
        Q_EMIT changed();
    });
}

CustomizeBallPulseHeader::CustomizeBallPulseHeader(const QColor& primaryColor)
    : m_primaryColor(primaryColor), m_notifier(std::make_shared<BallPulseLinkNotifier>()) {}

BallPulseHeaderWidget* CustomizeBallPulseHeader::contentBuilder(RefreshIndicatorState state, qreal,
                                                                qreal, qreal indicatorExtent,
                                                                bool noMore,
                                                                QWidget* parent) const {
    // Stored before the widget is made, because its constructor already builds from the notifier.
    m_notifier->set(state, indicatorExtent, noMore);
    return new BallPulseHeaderWidget(m_primaryColor, backgroundColor(), m_notifier.get(), parent);
}

BallPulseHeaderWidget::BallPulseHeaderWidget(const QColor& colour, const QColor& background,
                                             BallPulseLinkNotifier* linkNotifier, QWidget* parent)
    : KIMUIKitState(parent),
      m_colour(colour),
      m_background(background),
      m_notifier(linkNotifier),
      m_tween(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("ballPulseHeader"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_tween->setDuration(kStepMs);
    m_tween->setStartValue(0.0);
    m_tween->setEndValue(1.0);
    connect(m_tween, &QVariantAnimation::valueChanged, this, [this]() { update(); });
    if (m_notifier) {
        connect(m_notifier, &BallPulseLinkNotifier::changed, this, [this]() { kimBuild(); });
    }
    kimBuild();
}

bool BallPulseHeaderWidget::isEmptyHeader() const {
    return m_notifier && m_notifier->noMore();
}

QSize BallPulseHeaderWidget::sizeHint() const {
    const qreal extent = m_notifier ? m_notifier->indicatorExtent() : 70;
    return QSize(3 * kCell + 2 * kGap, int(extent));
}

qreal BallPulseHeaderWidget::shownSize(int ball) const {
    // With the tween stopped a ball counts as arrived, so its target size is returned.
    const qreal t =
        m_tween->state() == QAbstractAnimation::Running ? m_tween->currentValue().toReal() : 1.0;
    return m_from[ball] + (m_size[ball] - m_from[ball]) * t;
}

// The start sizes must be taken before the targets are overwritten and the tween is stopped. A
// ball halfway from 4 to 11 is drawn at 7.5, and its next move starts from there without a jump.
void BallPulseHeaderWidget::setSizes(qreal left, qreal middle, qreal right) {
    for (int i = 0; i < 3; ++i) m_from[i] = shownSize(i);
    m_size[0] = left;
    m_size[1] = middle;
    m_size[2] = right;
    m_tween->stop();
    m_tween->start();
    update();
}

void BallPulseHeaderWidget::kuiBuild(const KUIKitBuildValue&) {
    if (!m_notifier || m_notifier->noMore()) {
        update();
        return;
    }
    const RefreshIndicatorState state = m_notifier->refreshState();
    if (state == RefreshIndicatorState::Done || state == RefreshIndicatorState::Idle) {
        m_isAnimating = false;  // the running loop notices at its next step
    } else if (!m_isAnimating) {
        // The first sizes show at once; the loop takes over one step later.
        m_isAnimating = true;
        setSizes(4, 11, 18);
        scheduleStep();
    }
    setFixedHeight(int(m_notifier->indicatorExtent()));
    update();
}

void BallPulseHeaderWidget::scheduleStep() {
    // One loop at a time: a pull that starts again before the last step ran joins that loop.
    if (m_stepPending) return;
    m_stepPending = true;
    // The context ends the loop with the widget: a step after it is gone does nothing.
    Clock::singleShot(kStepMs, this, [this]() {
        // Must be cleared first: loopAnimated() schedules the next step, which a set flag would
        // refuse, ending the loop.
        m_stepPending = false;
        loopAnimated();
    });
}

void BallPulseHeaderWidget::loopAnimated() {
    // The loop ends here by not rescheduling; the balls shrink to nothing and the next run starts
    // from phase 1.
    if (!m_isAnimating) {
        setSizes(0, 0, 0);
        m_phase = 1;
        return;
    }
    switch (m_phase) {
        case 1:
            setSizes(11, 4, 11);
            break;
        case 2:
            setSizes(18, 11, 4);
            break;
        case 3:
            setSizes(11, 18, 11);
            break;
        default:
            setSizes(4, 11, 18);
            break;
    }
    // Phases run 1, 2, 3, 4 and back to 1, since 4 % 4 + 1 = 1.
    m_phase = m_phase % 4 + 1;
    scheduleStep();
}

void BallPulseHeaderWidget::paintEvent(QPaintEvent*) {
    if (isEmptyHeader()) return;
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    // The row is 70 wide; in a widget 100 wide it starts at 15, with ball centres at 25, 50 and
    // 75.
    const qreal rowWidth = 3 * kCell + 2 * kGap;
    const qreal left = (width() - rowWidth) / 2;
    const qreal centreY = height() / 2.0;
    for (int i = 0; i < 3; ++i) {
        const qreal diameter = shownSize(i);
        if (diameter <= 0) continue;
        const QPointF centre(left + i * (kCell + kGap) + kCell / 2.0, centreY);
        painter.drawEllipse(centre, diameter / 2, diameter / 2);
    }
}
