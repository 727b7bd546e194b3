/*
 * Shows one overlay per process, either as a progress indicator with a status text or as a short
 * notice with a tick or cross. The public functions change a shared OverlayState and pass the
 * change to a widget that is created on first use in the host's window. Without a host the state
 * still changes, but nothing is drawn. Progress and notices replace each other on the same widget,
 * and a timer ends a notice through dismiss().
 */
#include "loading_overlay.h"

#include "clock.h"
#include "src/widgets/app_style.h"
#include "view/app_lock_guard.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Dark box with a fading circle of dots; it turns once while fading in and back while fading
// out. The screen under it stays usable. (The overlay's own look: content waits show the dots
// wave, progress the ring spinner.)
class LoadingOverlayWidget : public QWidget {
public:
    LoadingOverlayWidget(QWidget* window, const LoadingOverlay::Settings& settings)
        : QWidget(window), m_settings(settings) {
        setObjectName(QStringLiteral("loadingOverlay"));
        AppLockGuard::keepAcrossSignIns(this);
        setAttribute(Qt::WA_TranslucentBackground);
        // When set, clicks fall through to the window below; otherwise the overlay, which covers
        // the whole window, takes them.
        setAttribute(Qt::WA_TransparentForMouseEvents, m_settings.userInteractions);
        m_appear = new QVariantAnimation(this);
        m_appear->setDuration(200);
        m_appear->setStartValue(0.0);
        m_appear->setEndValue(1.0);
        connect(m_appear, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_appearValue = v.toDouble();
            update();
        });
        connect(m_appear, &QVariantAnimation::finished, this, [this]() {
            // The signal comes at the end of both directions; only the fade-out ends at 0.
            if (m_appearValue <= 0.0) hide();
        });
        m_spin = new QVariantAnimation(this);
        m_spin->setDuration(1200);
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(1.0);
        // Repeats until dismiss() stops it.
        m_spin->setLoopCount(-1);
        connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_phase = v.toDouble();
            update();
        });
        hide();
    }

    // kind 0: the turning indicator; 1: a success tick; 2: an error cross.
    void showWith(const QString& status, int kind = 0) {
        m_status = status;
        m_kind = kind;
        // Taken anew on each call, as the window may have changed size since the last one.
        if (parentWidget()) setGeometry(parentWidget()->rect());
        raise();
        show();
        // Has no effect while already running, so a changed status text does not make the dots
        // jump.
        m_spin->start();
        // Stopped first because a stopped animation starts from the end its direction gives:
        // forward from 0, backward from 1. A repeated call therefore fades in again from nothing.
        m_appear->stop();
        m_appear->setDirection(QAbstractAnimation::Forward);
        m_appear->start();
        update();
    }

    void dismiss() {
        m_spin->stop();
        m_appear->stop();
        m_appear->setDirection(QAbstractAnimation::Backward);
        m_appear->start();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // Shown again after it was dismissed (the app lock gives back what it hid): it has
        // nothing to show and must not stand over the window.
        QMetaObject::invokeMethod(
            this,
            [this]() {
                // Queued because showWith() calls show() before it starts the fade-in. Checked at
                // once, the value would still be 0 with no animation running, and each first show
                // would hide itself.
                if (isVisible() && m_appearValue <= 0.0 &&
                    m_appear->state() != QAbstractAnimation::Running)
                    hide();
            },
            Qt::QueuedConnection);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(m_appearValue);
        const QFont font = AppStyle::font(14);
        const QFontMetrics fm(font);
        const int size = m_settings.indicatorSize;
        const int textWidth = m_status.isEmpty() ? 0 : fm.horizontalAdvance(m_status);
        // 20 pixels of padding on each side, and a gap of 12 above the text. An indicator of 40
        // with a text 100 wide and 18 high gives a box of 140 by 110.
        const int boxW = qMax(size, textWidth) + 2 * 20;
        const int boxH = size + 2 * 20 + (m_status.isEmpty() ? 0 : fm.height() + 12);
        const QRect box((width() - boxW) / 2, (height() - boxH) / 2, boxW, boxH);
        p.setPen(Qt::NoPen);
        p.setBrush(m_settings.dark ? QColor(0, 0, 0, 0xCC) : QColor(255, 255, 255, 0xEE));
        p.drawRoundedRect(box, m_settings.radius, m_settings.radius);
        const QColor fg = m_settings.dark ? Qt::white : Qt::black;
        if (m_kind != 0) {
            // A notice: a tick or a cross where the indicator turns.
            p.save();
            // Moves the origin to the middle of the indicator, so the shapes below are given
            // relative to its centre.
            p.translate(box.center().x(), box.top() + 20 + size / 2.0);
            QPen pen(fg, 3);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // The pen is 3 wide and reaches 1.5 beyond the radius; taking off 2 keeps the ring
            // inside the indicator. Size 40 gives radius 18 and an outer edge at 19.5.
            const double r = size / 2.0 - 2;
            p.drawEllipse(QPointF(0, 0), r, r);
            if (m_kind == 1) {
                p.drawPolyline(QPolygonF({QPointF(-r * 0.45, 0), QPointF(-r * 0.1, r * 0.35),
                                          QPointF(r * 0.5, -r * 0.35)}));
            } else {
                p.drawLine(QPointF(-r * 0.35, -r * 0.35), QPointF(r * 0.35, r * 0.35));
                p.drawLine(QPointF(-r * 0.35, r * 0.35), QPointF(r * 0.35, -r * 0.35));
            }
            p.restore();
        } else {
            // Indicator: twelve dots fading around the circle, the whole turned by the appear
            // value.
            p.save();
            p.translate(box.center().x(), box.top() + 20 + size / 2.0);
            p.rotate(360.0 * m_appearValue);
            // Leaves room for the dots: with size 40 their centres lie at 16, and their own radius
            // of 3.3 brings the edge to 19.3.
            const double radius = size / 2.0 - size / 10.0;
            for (int i = 0; i < 12; ++i) {
                const double angle = 2 * M_PI * i / 12.0;
                // How far dot i lies behind the brightest one, from 0 to just under 1; the added
                // 12 keeps the fmod argument from going negative. At phase 0.25 dot 3 has 0 and
                // full opacity, dot 2 has 1/12 and about 0.93, and dot 4 has 11/12 and about 0.22.
                const double lead = std::fmod(m_phase * 12.0 - i + 12.0, 12.0) / 12.0;
                QColor c = fg;
                c.setAlphaF(0.15 + 0.85 * (1.0 - lead));
                p.setBrush(c);
                p.drawEllipse(QPointF(radius * std::cos(angle), radius * std::sin(angle)),
                              size / 12.0, size / 12.0);
            }
            p.restore();
        }
        if (!m_status.isEmpty()) {
            p.setPen(fg);
            p.setFont(font);
            p.drawText(QRect(box.left(), box.top() + 20 + size + 12, box.width(), fm.height()),
                       Qt::AlignCenter, m_status);
        }
    }

private:
    LoadingOverlay::Settings m_settings;
    QVariantAnimation* m_appear;
    QVariantAnimation* m_spin;
    double m_appearValue = 0.0;
    double m_phase = 0.0;
    QString m_status;
    int m_kind = 0;
};

// The host and the widget can be destroyed from outside along with their window, so they are held
// by QPointer and tested before use.
struct OverlayState {
    LoadingOverlay::Settings settings;
    QPointer<QWidget> host;
    QPointer<LoadingOverlayWidget> widget;
    bool showing = false;
    QString status;
    QString notice;
    bool noticeSuccess = false;
    // Ends a notice after the display time; a later show or notice starts it afresh.
    QPointer<ClockTimer> noticeTimer;
};

OverlayState& stateLoadingOverlay() {
    static OverlayState s;
    return s;
}

// Gives null without a host, so callers must check. The parent is the host's top-level window, not
// the host itself.
LoadingOverlayWidget* widgetFor(OverlayState& s) {
    if (!s.host) return nullptr;
    if (!s.widget) s.widget = new LoadingOverlayWidget(s.host->window(), s.settings);
    return s.widget;
}

}  // namespace

void LoadingOverlay::configure(QWidget* host, const Settings& settings) {
    OverlayState& s = stateLoadingOverlay();
    s.settings = settings;
    // A widget receives its settings when it is built, so the old one is dropped and the next show
    // builds another.
    if (s.widget) s.widget->deleteLater();
    s.widget = nullptr;
    s.host = host;
}

void LoadingOverlay::configure(QWidget* host) {
    configure(host, Settings());
}

void LoadingOverlay::setHost(QWidget* host) {
    OverlayState& s = stateLoadingOverlay();
    // Returning early keeps a visible overlay from being torn down when the same host is set
    // again.
    if (s.host == host) return;
    if (s.widget) s.widget->deleteLater();
    s.widget = nullptr;
    s.host = host;
}

LoadingOverlay::Settings LoadingOverlay::settings() {
    return stateLoadingOverlay().settings;
}

namespace {

void stopNoticeLoadingOverlay(OverlayState& s) {
    if (s.noticeTimer) s.noticeTimer->stop();
    s.notice.clear();
}

void showNoticeLoadingOverlay(const QString& text, bool success) {
    OverlayState& s = stateLoadingOverlay();
    stopNoticeLoadingOverlay(s);
    s.showing = true;
    // status() belongs to progress only; the text of a notice is given by notice().
    s.status.clear();
    s.notice = text;
    s.noticeSuccess = success;
    if (auto* w = widgetFor(s)) w->showWith(text, success ? 1 : 2);
    if (!s.noticeTimer) {
        // Owned by the application, not by the widget, so a change of host does not destroy it.
        s.noticeTimer = new ClockTimer(qApp);
        s.noticeTimer->setSingleShot(true);
        QObject::connect(s.noticeTimer, &ClockTimer::timeout, s.noticeTimer, []() {
            OverlayState& state = stateLoadingOverlay();
            if (state.notice.isEmpty()) return;
            LoadingOverlay::dismiss();
        });
    }
    // Restarts a running timer, so a second notice gets the full display time.
    s.noticeTimer->start(s.settings.displayMs);
}

}  // namespace

void LoadingOverlay::showSuccess(const QString& text) {
    showNoticeLoadingOverlay(text, true);
}

void LoadingOverlay::showError(const QString& text) {
    showNoticeLoadingOverlay(text, false);
}

QString LoadingOverlay::notice() {
    return stateLoadingOverlay().notice;
}

bool LoadingOverlay::noticeIsSuccess() {
    // Keeps the value of the last notice after it has ended, so it has meaning only while notice()
    // is not empty.
    return stateLoadingOverlay().noticeSuccess;
}

void LoadingOverlay::show(const QString& status) {
    OverlayState& s = stateLoadingOverlay();
    // Without this, the timer of an earlier notice would run out and dismiss the progress shown
    // here.
    stopNoticeLoadingOverlay(s);
    s.showing = true;
    s.status = status;
    if (auto* w = widgetFor(s)) w->showWith(status);
}

void LoadingOverlay::dismiss() {
    OverlayState& s = stateLoadingOverlay();
    // A second dismiss would start the fade-out again from full opacity and make the overlay flash
    // up.
    if (!s.showing) return;
    stopNoticeLoadingOverlay(s);
    s.showing = false;
    s.status.clear();
    // Uses the existing widget only; none is created just to be faded out.
    if (s.widget) s.widget->dismiss();
}

bool LoadingOverlay::isShowing() {
    return stateLoadingOverlay().showing;
}

QString LoadingOverlay::status() {
    return stateLoadingOverlay().status;
}
