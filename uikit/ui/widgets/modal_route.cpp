/*
 * Shows one content widget over a coloured barrier and turns however it ends into one awaited
 * result. open() builds the route and hands it to an overlay entry, which sizes it; later resizes
 * and the content's layout requests both lead to placeContent(). The barrier and Escape go through
 * dismiss(), while buttons and the entry's removal call close() directly. m_closed lets the first
 * ending settle the result and makes the rest return early.
 */
#include "ui/widgets/modal_route.h"

#include "ui/widgets/overlay_entry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Taken by value, so the coroutine frame holds its own Deferred and not a reference into a route
// that may be deleted while the caller still waits.
QCoro::Task<std::optional<QVariant>> awaitResult(Deferred<std::optional<QVariant>> result) {
    std::optional<QVariant> value = co_await result;
    co_return value;
}

}  // namespace

KUIKitModalRoute* KUIKitModalRoute::open(QWidget* context, QWidget* content,
                                         const Options& options) {
    // Nothing has been reparented at this point, so after a nullptr return the caller still owns
    // the content.
    if (!context || !content) return nullptr;
    auto* route = new KUIKitModalRoute(content, options);
    KUIKitOverlayEntry* entry = KUIKitOverlayEntry::insert(context, route);
    route->m_entry = entry;
    // A route whose window goes away still completes (with none).
    connect(entry, &KUIKitOverlayEntry::removed, route, [route]() { route->close(); });
    route->placeContent();
    // Puts the keyboard focus on the route so that Escape reaches keyPressEvent(); the constructor
    // has already noted the widget that gets it back.
    route->setFocus(Qt::OtherFocusReason);
    return route;
}

KUIKitModalRoute::KUIKitModalRoute(QWidget* content, const Options& options)
    : m_content(content),
      m_previousFocus(QApplication::focusWidget()),
      m_options(options),
      m_result(qApp) {
    setObjectName(QStringLiteral("kuiKitModalRoute"));
    setFocusPolicy(Qt::StrongFocus);
    content->setParent(this);
    content->installEventFilter(this);
    content->show();
}

KUIKitModalRoute::~KUIKitModalRoute() {
    // Destroyed without close(): the awaiting caller still gets none, but closed() is not emitted
    // and the focus is not given back.
    if (!m_closed) {
        m_closed = true;
        m_result.resolve(std::nullopt);
    }
}

void KUIKitModalRoute::close(std::optional<QVariant> value) {
    if (m_closed) return;
    // Must be set before m_entry->remove(), which emits removed() and so calls close() again from
    // inside this call. The nested call returns at the check above, and the caller's value is kept
    // instead of none.
    m_closed = true;
    if (m_previousFocus) m_previousFocus->setFocus(Qt::OtherFocusReason);
    if (m_entry) m_entry->remove();
    m_result.resolve(std::move(value));
    Q_EMIT closed();
}

void KUIKitModalRoute::closeOnClick(QAbstractButton* button, std::optional<QVariant> value) {
    connect(button, &QAbstractButton::clicked, this,
            [this, value = std::move(value)]() { close(value); });
}

QCoro::Task<std::optional<QVariant>> KUIKitModalRoute::result() const {
    return awaitResult(m_result);
}

void KUIKitModalRoute::dismiss() {
    if (m_closed) return;
    // The callback may call close() with a value itself; that value then stands, because the
    // close() below does nothing.
    if (m_onDismiss) m_onDismiss();
    close();
}

bool KUIKitModalRoute::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_content && event->type() == QEvent::LayoutRequest) placeContent();
    return QWidget::eventFilter(watched, event);
}

void KUIKitModalRoute::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (m_options.escapeDismissible) dismiss();
        // Escape is consumed even when it may not dismiss, so it does not travel on to the parent
        // widgets.
        return;
    }
    QWidget::keyPressEvent(event);
}

void KUIKitModalRoute::mousePressEvent(QMouseEvent* event) {
    // A press that the content ignores also arrives here, so the position decides. Press and
    // release must both hit the barrier: a drag that starts or ends on the content does not
    // dismiss.
    m_pressOnBarrier = !(m_content && m_content->geometry().contains(event->position().toPoint()));
    event->accept();
}

void KUIKitModalRoute::mouseReleaseEvent(QMouseEvent* event) {
    const bool onBarrier =
        !(m_content && m_content->geometry().contains(event->position().toPoint()));
    if (m_pressOnBarrier && onBarrier && m_options.barrierDismissible) dismiss();
    m_pressOnBarrier = false;
    event->accept();
}

void KUIKitModalRoute::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_options.barrierColor);
}

void KUIKitModalRoute::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

void KUIKitModalRoute::placeContent() {
    if (!m_content) return;
    QSize hint = m_content->sizeHint()
                     .expandedTo(m_content->minimumSize())
                     .boundedTo(m_content->maximumSize());
    if (m_options.placement == Placement::bottom) {
        int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(width()) : hint.height();
        // A sheet taller than the route is cut to its height: 700 in a 600 px route gives h = 600
        // at y = 0.
        h = qMin(h, height());
        m_content->setGeometry(0, height() - h, width(), h);
        return;
    }
    // Wrapped text is as high as the content's width makes it.
    if (m_content->hasHeightForWidth()) {
        hint.setHeight(qMax(hint.height(), m_content->heightForWidth(hint.width())));
    }
    // Never larger than the route, then centred: 300 x 200 in 800 x 600 lands at (250, 200).
    const QSize size = hint.boundedTo(this->size());
    m_content->setGeometry(
        QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}
