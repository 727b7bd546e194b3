/*
 * Shows one picture that can be panned, zoomed and flicked, and passes some drags on to a slide
 * page. Mouse, wheel, pinch and double-tap input is reduced to the same sequence of scale start,
 * updates and scale end, and each update is computed from the values stored at the start. Gesture
 * changes and animation ticks arrive as a new details record that is stored and then corrected by
 * the layout, so the stored offset is one the view can show. Painting runs the same layout again
 * and adds the slide page's shift and scale on top.
 */
#include "ui/widgets/gestured_image.h"

#include "clock.h"
#include "ui/widgets/image_slide_page.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr qreal kMouseSlop = 2.0;         // a press that moves further is a drag
constexpr int kDoubleTapTimeoutMs = 300;  // a single click waits this long for a second one
// Only samples at most this much older than the last one count towards the release velocity.
constexpr qint64 kVelocityWindowMs = 100;

qreal length(const QPointF& point) {
    return std::hypot(point.x(), point.y());
}

bool same(qreal a, qreal b) {
    return std::abs(a - b) < GesturedImage::kPrecision;
}

bool same(const QPointF& a, const QPointF& b) {
    return same(a.x(), b.x()) && same(a.y(), b.y());
}

}  // namespace

GesturedImage::GesturedImage(const QPixmap& picture, ConfigProvider config,
                             DoubleTapHandler onDoubleTap, ImageSlidePage* slidePage,
                             QWidget* parent)
    : QWidget(parent),
      m_picture(picture),
      m_configProvider(std::move(config)),
      m_onDoubleTap(std::move(onDoubleTap)),
      m_slidePage(slidePage),
      m_offsetAnimation(new QVariantAnimation(this)),
      m_scaleAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("gesturedImage"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Without this grab no pinch would reach event() as a QEvent::Gesture.
    grabGesture(Qt::PinchGesture);
    initGestureConfig();

    m_offsetAnimation->setDuration(kOffsetAnimationMs);
    m_offsetAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // Each tick edits a copy of the current details, so the scale is kept. The new offset goes
    // through the layout, which stops the glide at the picture's edge.
    connect(m_offsetAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) {
                GestureDetails details = m_details;
                details.offset = value.toPointF();
                details.userOffset = true;
                setGestureDetails(details);
            });
    m_scaleAnimation->setDuration(kScaleAnimationMs);
    m_scaleAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) {
                GestureDetails details = m_details;
                details.totalScale = value.toReal();
                details.actionType = GestureDetails::ActionType::Zoom;
                // A record marked this way keeps handleScaleUpdate from handing drags to the slide
                // page until a user gesture has stored a record of its own.
                details.userOffset = false;
                setGestureDetails(details);
            });
    if (m_slidePage) {
        connect(m_slidePage, &ImageSlidePage::slideChanged, this, &GesturedImage::slideRedraw);
    }
}

GesturedImage::~GesturedImage() {
    stopAnimations();
}

// Fetches the configuration and starts from a new record only the first time or when the initial
// alignment differs; otherwise the current zoom and offset survive.
void GesturedImage::initGestureConfig() {
    const GestureConfig config = m_configProvider ? m_configProvider() : GestureConfig{};
    const bool fresh = !m_hasConfig || config.initialAlignment != m_config.initialAlignment;
    m_config = config;
    m_hasConfig = true;
    if (fresh) {
        GestureDetails details;
        details.totalScale = m_config.initialScale;
        setGestureDetails(details);
    }
}

// Returns to the default record at scale 1, whatever initialScale says. The animations stop first,
// since a later tick would write its old value over the reset.
void GesturedImage::reset() {
    stopAnimations();
    m_config = m_configProvider ? m_configProvider() : GestureConfig{};
    m_hasConfig = true;
    GestureDetails details;
    // The slide offset belongs to the slide page and not to the zoom, so it is carried over.
    details.slideOffset = m_details.slideOffset;
    setGestureDetails(details);
}

bool GesturedImage::isAnimating() const {
    return m_offsetAnimation->state() == QAbstractAnimation::Running ||
           m_scaleAnimation->state() == QAbstractAnimation::Running;
}

void GesturedImage::stopAnimations() {
    m_offsetAnimation->stop();
    m_scaleAnimation->stop();
}

// The record is stored before the layout runs because layoutRect() works on m_details: it limits
// the offset and recomputes the cover and boundary flags, so flags set by a caller are
// overwritten.
void GesturedImage::setGestureDetails(const GestureDetails& details) {
    m_details = details;
    layoutRect();
    update();
}

void GesturedImage::slideRedraw() {
    if (m_slidePage) m_details.slideOffset = m_slidePage->slideOffset();
    update();
}

// Fits the picture without ever enlarging it. In a 400x400 view an 800x400 picture becomes 400x200
// at (0, 100), while a 100x50 one keeps its size at (150, 175). A null picture or a view without
// size gives an empty rectangle.
QRectF GesturedImage::baseRect() const {
    const QSizeF natural = m_picture.deviceIndependentSize();
    if (natural.isEmpty() || width() <= 0 || height() <= 0) return QRectF();
    QSizeF fitted = natural;
    if (natural.width() > width() || natural.height() > height()) {
        fitted = natural.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    }
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                  fitted);
}

QRectF GesturedImage::layoutRect() {
    const QRectF base = baseRect();
    // With nothing to lay out, the details stay as they are, including the flags of the last
    // layout.
    if (base.isEmpty()) return base;
    const qreal scale = m_details.totalScale;
    // A point p of the base layout is drawn at offset + p * scale, so the base rectangle's corner
    // has to be scaled along with its size.
    QRectF rect(m_details.offset + base.topLeft() * scale, base.size() * scale);

    // Along a direction the scaled picture covers, the offset moves it but the view stays
    // covered; along one it does not cover (always at scale 1 or less), it stays centred.
    const auto hold = [](qreal start, qreal extent, qreal view, bool& covers, bool& atStart,
                         bool& atEnd) {
        covers = extent > view - kPrecision;
        if (!covers) {
            atStart = atEnd = false;
            return (view - extent) / 2;
        }
        // For a view of 400 and an extent of 600, start may run from -200 to 0: a start of 30
        // becomes 0 and sets atStart, and -250 becomes -200 and sets atEnd.
        if (start > 0) start = 0;
        if (start + extent < view) start = view - extent;
        atStart = std::abs(start) < kPrecision;
        atEnd = std::abs(start + extent - view) < kPrecision;
        return start;
    };
    GestureDetails& d = m_details;
    const bool zoomedIn = scale > 1 + kPrecision;
    if (zoomedIn) {
        rect.moveLeft(hold(rect.left(), rect.width(), width(), d.coversHorizontally, d.boundaryLeft,
                           d.boundaryRight));
        rect.moveTop(hold(rect.top(), rect.height(), height(), d.coversVertically, d.boundaryTop,
                          d.boundaryBottom));
    } else {
        // At scale 1 or less the picture cannot be larger than the view, so any pan is dropped and
        // the picture is centred.
        rect.moveCenter(QPointF(width() / 2.0, height() / 2.0));
        d.coversHorizontally = rect.width() > width() - kPrecision;
        d.coversVertically = rect.height() > height() - kPrecision;
        // A side that fills the view exactly touches both edges at once, so a drag either way
        // along it may go to the slide page.
        d.boundaryLeft = d.boundaryRight = d.coversHorizontally;
        d.boundaryTop = d.boundaryBottom = d.coversVertically;
    }
    // Converts the corrected position back into an offset. Without this the next gesture would
    // start from the unlimited offset, and the picture would seem stuck until the excess was
    // dragged back.
    d.offset = rect.topLeft() - base.topLeft() * scale;
    return rect;
}

void GesturedImage::handlePointerDown(const QPointF& position) {
    m_pointerDown = position;
    stopAnimations();
}

// Freezes the values that later updates build on; it must run before the first handleScaleUpdate
// of a gesture. The normalized offset is the base-layout point under the focal point: with offset
// (0, 0), scale 2 and focal point (200, 100) it is (100, 50).
void GesturedImage::handleScaleStart(const QPointF& focalPoint) {
    stopAnimations();
    m_startingScale = m_details.totalScale;
    m_normalizedOffset = (focalPoint - m_details.offset) / m_details.totalScale;
    m_startingOffset = focalPoint;
    m_pendingSlide = QPointF();
}

// Decides by the dominant axis whether a drag has no panning left to do: the picture does not
// cover the view that way, or the edge being pulled inwards is already held. With the left edge
// held, (6, -2) is allowed, but (-6, 2) needs the right edge. A zero or exactly diagonal delta is
// refused.
bool GesturedImage::slideHandOverAllowed(const QPointF& delta) const {
    const qreal dx = delta.x();
    const qreal dy = delta.y();
    if (dx != 0 && std::abs(dx) > std::abs(dy)) {
        if (!m_details.coversHorizontally) return true;
        return (dx > 0 && m_details.boundaryLeft) || (dx < 0 && m_details.boundaryRight);
    }
    if (dy != 0 && std::abs(dy) > std::abs(dx)) {
        if (!m_details.coversVertically) return true;
        return (dy > 0 && m_details.boundaryTop) || (dy < 0 && m_details.boundaryBottom);
    }
    return false;
}

// The scale factor is relative to the start of the gesture, not to the previous update. A factor
// of exactly 1.0 means a pan, anything else a zoom.
void GesturedImage::handleScaleUpdate(const QPointF& focalPoint, const QPointF& focalDelta,
                                      qreal scaleFactor) {
    if (m_slidePage && m_details.userOffset &&
        m_details.actionType == GestureDetails::ActionType::Pan) {
        // Mouse moves arrive a pixel or two at a time; they are summed until they pass the
        // hand-over threshold instead of being dropped one by one.
        m_pendingSlide += focalDelta;
        // Once the page slides, the edges no longer matter, so the drag can turn back without
        // returning to the picture.
        const bool allowed = m_slidePage->isSliding() || slideHandOverAllowed(m_pendingSlide);
        if (!allowed) {
            m_pendingSlide = QPointF();
        } else if (length(m_pendingSlide) > kSlideHandOverPx) {
            // Two moves of 3 px to an allowed side give 3, which waits, and then 6, which is above
            // 5 and is passed on whole.
            m_slidePage->slide(m_pendingSlide);
            m_pendingSlide = QPointF();
        }
    }
    // While the page slides, the picture must not pan as well, or it would move twice for one
    // drag.
    if (m_slidePage && m_slidePage->isSliding()) return;

    // With the default limits, a start scale of 1 and a factor of 0.5 give 0.6 and not 0.5. The
    // inner max keeps the upper bound from falling below the lower one, which std::clamp does not
    // permit.
    const qreal scale =
        std::clamp(m_startingScale * scaleFactor, m_config.animationMinScale,
                   std::max(m_config.animationMaxScale, m_config.animationMinScale));
    const qreal total = m_details.totalScale;
    if (scaleFactor != 1.0) {
        // At a limit, zooming further out or in is ignored altogether, so the offset does not
        // change either.
        if (same(total, m_config.animationMinScale) && scale <= total) return;
        if (same(total, m_config.animationMaxScale) && scale >= total) return;
    }
    // A pan follows the pointer; a zoom stays anchored where the gesture began. Zooming from scale
    // 1 and offset (0, 0) to 2 around (200, 100) gives the offset (-200, -100), which leaves that
    // point in place.
    const QPointF anchor = scaleFactor == 1.0 ? focalPoint : m_startingOffset;
    const QPointF offset = anchor - m_normalizedOffset * scale;
    if (same(offset, m_details.offset) && same(scale, total)) return;

    GestureDetails details = m_details;
    details.offset = offset;
    details.totalScale = scale;
    details.actionType =
        scaleFactor != 1.0 ? GestureDetails::ActionType::Zoom : GestureDetails::ActionType::Pan;
    details.userOffset = true;
    setGestureDetails(details);
}

// Finishes a gesture in one of three ways: a running slide takes the velocity, a scale outside the
// kept range springs back (0.7 returns to 0.8 with the defaults), or a fast enough pan glides on.
void GesturedImage::handleScaleEnd(const QPointF& velocity) {
    if (m_slidePage && m_slidePage->isSliding()) {
        m_slidePage->endSlide(velocity);
        return;
    }
    const qreal total = m_details.totalScale;
    if (total > m_config.maxScale + kPrecision) {
        animateScale(total, m_config.maxScale);
    } else if (total < m_config.minScale - kPrecision) {
        animateScale(total, m_config.minScale);
    } else if (m_details.actionType == GestureDetails::ActionType::Pan &&
               length(velocity) >= kFlingMinVelocity) {
        // Velocity only decides whether to glide and where to; the distance is fixed. A flick of
        // (800, 0) px/s with an inertialSpeed of 100 moves the offset 100 px to the right.
        const QPointF glide = velocity / length(velocity) * m_config.inertialSpeed;
        animateOffset(m_details.offset, m_details.offset + glide);
    }
}

void GesturedImage::animateScale(qreal from, qreal to) {
    m_scaleAnimation->stop();
    m_scaleAnimation->setStartValue(from);
    m_scaleAnimation->setEndValue(to);
    m_scaleAnimation->start();
}

void GesturedImage::animateOffset(const QPointF& from, const QPointF& to) {
    m_offsetAnimation->stop();
    m_offsetAnimation->setStartValue(from);
    m_offsetAnimation->setEndValue(to);
    m_offsetAnimation->start();
}

// Runs a whole gesture in one call. Without a position it zooms around the last pointer-down
// point, or the view's centre if there was none.
void GesturedImage::handleDoubleTap(qreal scale, std::optional<QPointF> position) {
    const QPointF at = position.value_or(m_pointerDown.value_or(rect().center()));
    handleScaleStart(at);
    // Dividing by the start scale just stored turns the absolute target into a factor: from 2 to 3
    // it is 1.5.
    handleScaleUpdate(at, QPointF(), scale / m_startingScale);
    if (scale < m_config.minScale || scale > m_config.maxScale) handleScaleEnd(QPointF());
}

// Treats each wheel step as a complete gesture, using the larger scroll component. A delta of 100
// multiplies the current scale by 1.1 and -100 by 0.9, and a result outside the kept range springs
// back at once.
void GesturedImage::handleWheel(const QPointF& position, const QPointF& scrollDelta) {
    const qreal d =
        std::abs(scrollDelta.y()) > std::abs(scrollDelta.x()) ? scrollDelta.y() : scrollDelta.x();
    handleScaleStart(position);
    handleScaleUpdate(position, QPointF(), 1 + d / 1000);
    handleScaleEnd(QPointF());
}

// Averages the movement from the oldest sample inside the window to the last one. With x = 0, 50
// and 100 at 0, 150 and 200 ms, the first is skipped and the result is 50 px in 0.05 s, or 1000
// px/s. If only the last sample lies in the window, the time is zero and so is the velocity.
QPointF GesturedImage::releaseVelocity() const {
    if (m_samples.size() < 2) return QPointF();
    const Sample& last = m_samples.last();
    const Sample* first = &m_samples.first();
    for (const Sample& sample : m_samples) {
        if (last.timestamp - sample.timestamp <= quint64(kVelocityWindowMs)) {
            first = &sample;
            break;
        }
    }
    const qreal seconds = qreal(last.timestamp - first->timestamp) / 1000.0;
    if (seconds <= 0) return QPointF();
    return (last.position - first->position) / seconds;
}

bool GesturedImage::event(QEvent* event) {
    if (event->type() == QEvent::Gesture) return gestureEvent(static_cast<QGestureEvent*>(event));
    return QWidget::event(event);
}

bool GesturedImage::gestureEvent(QGestureEvent* event) {
    auto* pinch = static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture));
    if (!pinch) return false;
    // Pinch centres are mapped from global to widget coordinates, in which the offset is kept.
    const QPointF centre = mapFromGlobal(pinch->centerPoint());
    switch (pinch->state()) {
        case Qt::GestureStarted:
            handlePointerDown(centre);
            handleScaleStart(centre);
            break;
        case Qt::GestureUpdated:
            handleScaleUpdate(centre, centre - mapFromGlobal(pinch->lastCenterPoint()),
                              pinch->totalScaleFactor());
            break;
        case Qt::GestureFinished:
        // A cancelled pinch also ends the gesture, so a scale outside the kept range still springs
        // back.
        case Qt::GestureCanceled:
            handleScaleEnd(QPointF());
            break;
        default:
            break;
    }
    event->accept(pinch);
    return true;
}

void GesturedImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF position = event->position();
    handlePointerDown(position);
    m_mouseDown = true;
    m_dragging = false;
    m_doubleClicked = false;
    m_lastMouse = position;
    m_samples = {Sample{position, event->timestamp()}};
}

void GesturedImage::mouseMoveEvent(QMouseEvent* event) {
    if (!m_mouseDown) {
        event->ignore();
        return;
    }
    const QPointF position = event->position();
    if (!m_dragging) {
        if (!m_pointerDown || length(position - *m_pointerDown) <= kMouseSlop) return;
        m_dragging = true;
        // The gesture starts here and not at the press, so the picture does not jump by the slop
        // distance.
        handleScaleStart(position);
    } else {
        handleScaleUpdate(position, position - m_lastMouse, 1.0);
    }
    m_lastMouse = position;
    // At most 20 samples are kept, however long the drag lasts.
    m_samples.append(Sample{position, event->timestamp()});
    while (m_samples.size() > 20) m_samples.removeFirst();
}

void GesturedImage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_mouseDown) {
        event->ignore();
        return;
    }
    m_mouseDown = false;
    if (m_dragging) {
        m_dragging = false;
        handleScaleEnd(releaseVelocity());
        return;
    }
    // This release belongs to the second click, which has already been handled as a double click.
    if (m_doubleClicked) return;
    // A single click only counts once no second click followed.
    const quint64 generation = ++m_tapGeneration;
    Clock::singleShot(kDoubleTapTimeoutMs, this, [this, generation]() {
        if (generation == m_tapGeneration) Q_EMIT tapped();
    });
}

// Qt delivers this event in place of the second press, so the press state is set here too. Raising
// the generation cancels the waiting single click: a timer that captured 7 finds 8 and emits
// nothing.
void GesturedImage::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    ++m_tapGeneration;
    m_doubleClicked = true;
    m_mouseDown = true;
    m_dragging = false;
    handlePointerDown(event->position());
    if (m_onDoubleTap) m_onDoubleTap(this);
}

void GesturedImage::wheelEvent(QWheelEvent* event) {
    const QPointingDevice* device = event->pointingDevice();
    if (device && device->type() != QInputDevice::DeviceType::Mouse) {
        event->ignore();
        return;
    }
    // One wheel notch (120) is a scroll of 100; scrolling down (negative angle) enlarges.
    const QPointF delta = -QPointF(event->angleDelta()) * 100.0 / 120.0;
    handleWheel(event->position(), delta);
    event->accept();
}

void GesturedImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The offset limits depend on the view's size, so the stored offset and flags are brought up
    // to date before the next gesture reads them.
    layoutRect();
}

void GesturedImage::paintEvent(QPaintEvent*) {
    if (m_picture.isNull()) return;
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target = layoutRect();
    if (m_slidePage) {
        const QPointF centre(width() / 2.0, height() / 2.0);
        // Moving to the centre, scaling and moving back makes the page's scale act around the
        // view's centre; its offset is added outside that scale and so stays in view pixels.
        painter.translate(centre + m_slidePage->slideOffset());
        painter.scale(m_slidePage->displayScale(), m_slidePage->displayScale());
        painter.translate(-centre);
    }
    painter.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
}
