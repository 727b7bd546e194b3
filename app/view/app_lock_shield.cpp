#include "app_lock_shield.h"

#include "app_lock_guard.h"
#include "app_lock_screen.h"
#include "business_logic/kui_reading_pause.h"
#include "completion.h"
#include "src/app_lock_state.h"
#include "src/error_screen.h"
#include "utils/toast_utils.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
QPointer<AppLockShield> g_shield;
}

AppLockShield* AppLockShield::raiseOver(QWidget* window, const ScreenBuilder& build) {
    if (g_shield) return g_shield;
    if (!window) return nullptr;
    g_shield = new AppLockShield(window, build);
    return g_shield;
}

AppLockShield* AppLockShield::current() {
    return g_shield.data();
}

AppLockShield* AppLockShield::holding(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* shield = qobject_cast<AppLockShield*>(const_cast<QWidget*>(w))) return shield;
    }
    return nullptr;
}

AppLockShield::AppLockShield(QWidget* window, const ScreenBuilder& build)
    : QWidget(window), m_lowered(Completion<bool>::create()) {
    setObjectName(QStringLiteral("appLockShield"));
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    AppLockState::isLockScreenShowing = true;
    // Toasts tell of messages and answers of the session: none while locked.
    ToastUtils::setHeld(true);
    // Nobody sees the chats beneath: nothing is marked read, no receipt goes out.
    KUIReadingPause::setPaused(true);

    m_guard = new AppLockGuard(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("appLockScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const ScreenBuilder make = build ? build : []() -> QWidget* { return new AppLockScreen; };
    // What cannot be built leaves the error screen, and the shield stays: it fails closed.
    m_content = ErrorScreen::build(make);
    m_scroll->setWidget(m_content);
    setFocusProxy(m_content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    setGeometry(window->rect());
    window->installEventFilter(this);
    // Shown at once (also in a hidden window, where it shows with the window), over everything.
    show();
    m_guard->engage();
}

AppLockShield::~AppLockShield() {
    if (!m_lowered->isDone()) finish(false);
}

AppLockScreen* AppLockShield::lockScreen() const {
    return qobject_cast<AppLockScreen*>(m_content);
}

bool AppLockShield::isGuarding() const {
    return m_guard && m_guard->isEngaged();
}

void AppLockShield::finish(bool unlocked) {
    if (g_shield == this) g_shield = nullptr;
    AppLockState::isLockScreenShowing = false;
    ToastUtils::setHeld(false);
    // After what was hidden shows again: the open chat marks what it shows.
    KUIReadingPause::setPaused(false);
    m_lowered->complete(unlocked);
}

void AppLockShield::lower() {
    if (m_lowered->isDone()) return;
    m_guard->release(true);
    hide();
    finish(true);
    Q_EMIT lowered(true);
    deleteLater();
}

void AppLockShield::lowerForSignIn() {
    if (m_lowered->isDone()) return;
    m_guard->release(false);
    hide();
    finish(false);
    Q_EMIT lowered(false);
    deleteLater();
}

QCoro::Task<bool> AppLockShield::waitLowered() {
    const std::shared_ptr<Completion<bool>> lowered = m_lowered;
    co_return co_await lowered->wait();
}

bool AppLockShield::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void AppLockShield::resizeEvent(QResizeEvent* event) {
    // The lock screen fits the window it covers; what still does not fit scrolls.
    if (AppLockScreen* screen = lockScreen()) screen->fitTo(event->size());
    QWidget::resizeEvent(event);
}

void AppLockShield::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    raise();
    if (m_content) m_content->setFocus(Qt::OtherFocusReason);
}

void AppLockShield::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}
