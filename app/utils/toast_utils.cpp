/*
 * Shows short text cards over a window, one after another, each fading in and out by the clock.
 * toast() filters and translates the text, drops quick repeats, then queues it on the overlay
 * bound by init() or on one made for the active window. The overlay's next() starts each card and
 * its timers, and the end of one card brings on the next. The binding, the last text with its time
 * and the held flag live in one shared ToastState.
 */
#include "toast_utils.h"

#include "clock.h"
#include "src/widgets/app_style.h"
#include "view/app_lock_guard.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <deque>

namespace {

struct PendingToast {
    QString text;
    ToastIcon icon;
};

// The card over the window: one at a time, the others wait their turn.
class ToastOverlay : public QWidget {
public:
    explicit ToastOverlay(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("toastOverlay"));
        AppLockGuard::keepAcrossSignIns(this);
        // The overlay covers the whole window, so clicks have to pass through it to the widgets
        // below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        m_effect = new QGraphicsOpacityEffect(this);
        m_effect->setOpacity(0.0);
        setGraphicsEffect(m_effect);
        // One toast's life on the clock: 350 ms in, 2 s shown, 350 ms out; the frames of the two
        // fades follow the same clock, so the card is where its time says.
        m_frames = new ClockTimer(this);
        m_frames->setInterval(kFrameMs);
        connect(m_frames, &ClockTimer::timeout, this, [this]() { step(); });
        // The fade in ends on its time (full strength), whatever the frames' phase.
        m_shown = new ClockTimer(this);
        m_shown->setSingleShot(true);
        connect(m_shown, &ClockTimer::timeout, this, [this]() { step(); });
        m_fadeOut = new ClockTimer(this);
        m_fadeOut->setSingleShot(true);
        // step() stopped the frames when the card reached full strength; the fade out needs them
        // again.
        connect(m_fadeOut, &ClockTimer::timeout, this, [this]() { m_frames->start(); });
        m_end = new ClockTimer(this);
        m_end->setSingleShot(true);
        connect(m_end, &ClockTimer::timeout, this, [this]() { next(); });
        hide();
    }

    void enqueue(PendingToast toast) {
        m_queue.push_back(std::move(toast));
        // A running m_end means a card is still in its life, and its timeout will fetch this
        // toast. Only an idle overlay has to be started here.
        if (!m_end->isActive()) next();
    }

    QString currentText() const { return m_current.text; }
    double opacity() const { return isVisible() ? m_effect->opacity() : 0.0; }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // Shown again after its toasts ended (the app lock gives back what it hid): nothing to
        // show.
        QMetaObject::invokeMethod(
            this,
            [this]() {
                // Has to run queued: next() calls show() after taking the toast off the queue but
                // before starting m_end, so a direct check would hide the new card at once.
                if (isVisible() && !m_end->isActive() && m_queue.empty()) hide();
            },
            Qt::QueuedConnection);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRect card = cardRect();
        QColor bg(0x22, 0x22, 0x22);
        bg.setAlphaF(0.9);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(card, 12, 12);
        int y = card.top() + kPadV;
        if (hasIcon()) {
            const QRect iconRect(card.center().x() - kIcon / 2, y, kIcon, kIcon);
            drawIcon(p, iconRect);
            y += kIcon + kGap;
        }
        p.setPen(Qt::white);
        p.setFont(textFont());
        p.drawText(QRect(card.left() + kPadH, y, card.width() - 2 * kPadH, textSize().height()),
                   Qt::AlignCenter | Qt::TextWordWrap, m_current.text);
    }

private:
    static constexpr int kPadH = 24;
    static constexpr int kPadV = 16;
    static constexpr int kIcon = 80;
    static constexpr int kGap = 20;

    bool hasIcon() const { return m_current.icon != ToastIcon::none; }

    static QFont textFont() { return AppStyle::font(28); }

    QSize textSize() const {
        // The text wraps at the window's width less 120, but never below 100: a window 1000 wide
        // gives 880.
        const int maxWidth = qMax(100, (parentWidget() ? parentWidget()->width() : 800) - 120);
        const QFontMetrics fm(textFont());
        // The height of 10000 is only room to wrap in; the result is the size the text really
        // takes.
        return fm
            .boundingRect(QRect(0, 0, maxWidth, 10000), Qt::AlignCenter | Qt::TextWordWrap,
                          m_current.text)
            .size();
    }

    // Centres the card in the overlay and sizes it to its content. A text of 200 by 40 with an
    // icon gives a width of 200 + 48 = 248 and a height of 100 + 40 + 32 = 172.
    QRect cardRect() const {
        const QSize ts = textSize();
        const int w = qMax(ts.width(), hasIcon() ? kIcon : 0) + 2 * kPadH;
        const int h = (hasIcon() ? kIcon + kGap : 0) + ts.height() + 2 * kPadV;
        return QRect((width() - w) / 2, (height() - h) / 2, w, h);
    }

    void drawIcon(QPainter& p, const QRect& r) {
        QPen pen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The inset keeps the 6 pixel wide stroke inside the icon's square, leaving a circle 68
        // wide from 80.
        const QRectF c = QRectF(r).adjusted(6, 6, -6, -6);
        p.drawEllipse(c);
        const QPointF m = c.center();
        // Unit for the strokes inside the circle, so that they scale with it; 13.6 for a circle 68
        // wide.
        const double k = c.width() * 0.2;
        switch (m_current.icon) {
            case ToastIcon::cancel:
                p.drawLine(m + QPointF(-k, -k), m + QPointF(k, k));
                p.drawLine(m + QPointF(-k, k), m + QPointF(k, -k));
                break;
            case ToastIcon::checkCircle: {
                QPainterPath tick;
                tick.moveTo(m + QPointF(-k * 1.2, 0));
                tick.lineTo(m + QPointF(-k * 0.3, k * 0.9));
                tick.lineTo(m + QPointF(k * 1.3, -k * 0.9));
                p.drawPath(tick);
                break;
            }
            case ToastIcon::errorOutline:
                p.drawLine(m + QPointF(0, -k * 1.3), m + QPointF(0, k * 0.3));
                p.setBrush(Qt::white);
                p.drawEllipse(m + QPointF(0, k * 1.2), 2.5, 2.5);
                break;
            case ToastIcon::none:
                break;
        }
    }

    static constexpr int kFrameMs = 16;
    static constexpr int kLifeMs = ToastUtils::kFadeMs + ToastUtils::kShowMs + ToastUtils::kFadeMs;

    // The card's opacity `elapsed` ms into its life: rising, full, falling.
    static double opacityAt(qint64 elapsed) {
        // Held as a double so that the divisions below keep their fractions. With fades of 350 ms
        // and 2 s between, 175 ms gives 0.5, 2350 ms gives 1.0 and 2525 ms gives 0.5 again.
        const double fade = ToastUtils::kFadeMs;
        if (elapsed < ToastUtils::kFadeMs) return std::clamp(elapsed / fade, 0.0, 1.0);
        const qint64 fadeOutAt = ToastUtils::kFadeMs + ToastUtils::kShowMs;
        if (elapsed < fadeOutAt) return 1.0;
        return std::clamp(1.0 - (elapsed - fadeOutAt) / fade, 0.0, 1.0);
    }

    // Works out the opacity from the time since the card appeared, not from a count of frames, so
    // late or skipped frames do not stretch the fade.
    void step() {
        const qint64 elapsed = Clock::instance().nowMs() - m_shownAtMs;
        m_effect->setOpacity(opacityAt(elapsed));
        // No frames while the card stands still between the fades.
        if (elapsed >= ToastUtils::kFadeMs && elapsed < ToastUtils::kFadeMs + ToastUtils::kShowMs)
            m_frames->stop();
    }

    // Ends the current card and starts the next one, or hides the overlay when none waits. Called
    // by enqueue() on an idle overlay and by m_end after each card.
    void next() {
        // All four timers stop first, so that none left from the previous card acts on the new
        // one.
        m_frames->stop();
        m_shown->stop();
        m_fadeOut->stop();
        m_end->stop();
        if (m_queue.empty()) {
            m_effect->setOpacity(0.0);
            hide();
            m_current = {};
            return;
        }
        m_current = m_queue.front();
        m_queue.pop_front();
        // The window's size is taken anew for each card, since it may have changed since the last
        // one.
        if (parentWidget()) setGeometry(parentWidget()->rect());
        raise();
        show();
        m_shownAtMs = Clock::instance().nowMs();
        // The previous card's opacity must not carry over; each card starts invisible and step()
        // raises it.
        m_effect->setOpacity(0.0);
        update();
        m_frames->start();
        // All three count from the same moment: full strength at 350 ms, fade out from 2350 ms,
        // end at 2700 ms.
        m_shown->start(ToastUtils::kFadeMs);
        m_fadeOut->start(ToastUtils::kFadeMs + ToastUtils::kShowMs);
        m_end->start(kLifeMs);
    }

    QGraphicsOpacityEffect* m_effect;
    ClockTimer* m_frames;
    ClockTimer* m_shown;
    ClockTimer* m_fadeOut;
    ClockTimer* m_end;
    qint64 m_shownAtMs = 0;
    std::deque<PendingToast> m_queue;
    PendingToast m_current{QString(), ToastIcon::none};
};

// The guarded pointers turn null when their widgets are destroyed, after which toast() falls back
// to the active window.
struct ToastState {
    QPointer<QWidget> host;
    QPointer<ToastOverlay> overlay;
    QString lastText;
    std::optional<qint64> lastShownMs;
    bool held = false;
};

ToastState& state() {
    static ToastState s;
    return s;
}

// Finds the window's overlay or makes one, so repeated calls for widgets of one window share a
// single queue. The window owns the overlay as its parent.
ToastOverlay* overlayFor(QWidget* anyWidget) {
    if (!anyWidget) return nullptr;
    QWidget* window = anyWidget->window();
    for (QObject* child : window->children()) {
        // The overlay class has no Q_OBJECT macro, which qobject_cast would need.
        if (auto* existing = dynamic_cast<ToastOverlay*>(child)) return existing;
    }
    return new ToastOverlay(window);
}

}  // namespace

void ToastUtils::init(QWidget* host) {
    ToastState& s = state();
    s.host = host;
    s.overlay = overlayFor(host);
}

// An empty result for a non-empty text tells toast() to show nothing. The download phrases match
// in any letter case, the group phrases only as written, and a group phrase found anywhere
// replaces the whole text.
QString ToastUtils::filterAndTranslate(const QString& text) {
    const QString lower = text.toLower();
    if (lower.contains(QLatin1String("download file failed")) &&
        (lower.contains(QLatin1String("http status code:516")) ||
         lower.contains(QLatin1String("storage_request_id")))) {
        return {};
    }
    if (lower.contains(QLatin1String("message is download"))) return {};
    if (text.contains(QLatin1String("this group does not exist"))) {
        return QStringLiteral("该群组不存在");
    }
    if (text.contains(QLatin1String("this group does not enable invite"))) {
        return QStringLiteral("该群不支持直接邀请");
    }
    return text;
}

void ToastUtils::toast(const QString& text, ToastIcon icon) {
    // Toasts arriving while held are dropped, not kept for later, and do not touch the repeat
    // guard. Cards already queued run on.
    if (state().held) return;
    const QString shown = filterAndTranslate(text);
    // Emptied by the filter, so swallowed; a text that was empty from the start goes on.
    if (shown.isEmpty() && !text.isEmpty()) return;
    ToastState& s = state();
    const qint64 now = Clock::instance().nowMs();
    // Compares the translated text with the last accepted one only, so A, B, A all pass. A dropped
    // repeat does not renew the time, so a steady stream of one text still shows again once the
    // guard time is over.
    if (s.lastShownMs && shown == s.lastText && now - *s.lastShownMs < kRepeatGuardMs) return;
    s.lastText = shown;
    s.lastShownMs = now;
    if (s.overlay && s.host) {
        s.overlay->enqueue({shown, icon});
    } else if (QWidget* window = QApplication::activeWindow()) {
        // Not bound yet: a plain text toast over whatever window is active.
        overlayFor(window)->enqueue({shown, ToastIcon::none});
    }
    // Sent for each accepted toast, even when there was no window to show it on.
    Q_EMIT notifier()->shown(shown);
}

void ToastUtils::setHeld(bool held) {
    state().held = held;
}

bool ToastUtils::isHeld() {
    return state().held;
}

void ToastUtils::toastSuccess(const QString& text) {
    toast(text, ToastIcon::checkCircle);
}

// Text "Failed" with code 10 shows as "Failed (10)". Since the code is part of the text, the same
// failure with another code is not a repeat.
void ToastUtils::toastError(int code, const QString& text) {
    toast(text + QStringLiteral(" (") + QString::number(code) + QStringLiteral(")"),
          ToastIcon::errorOutline);
}

void ToastUtils::log(const QString& text) {
    const QString rule(35, QLatin1Char('='));
    qInfo().noquote() << rule;
    qInfo().noquote() << QStringLiteral("IM_DEMO_PRINT:") + text;
    qInfo().noquote() << rule;
}

QString ToastUtils::lastShownText() {
    return state().lastText;
}

ToastNotifier* ToastUtils::notifier() {
    static ToastNotifier notifier;
    return &notifier;
}

QWidget* ToastUtils::host() {
    return state().host.data();
}

void ToastUtils::resetForTests() {
    ToastState& s = state();
    // Only the binding is forgotten; the overlay stays a child of its window, and a later init()
    // there finds it again.
    s.host = nullptr;
    s.overlay = nullptr;
    s.lastText.clear();
    s.lastShownMs.reset();
}

QString ToastUtils::currentOverlayText() {
    ToastState& s = state();
    return s.overlay ? s.overlay->currentText() : QString();
}

double ToastUtils::currentOverlayOpacity() {
    ToastState& s = state();
    return s.overlay ? s.overlay->opacity() : 0.0;
}
