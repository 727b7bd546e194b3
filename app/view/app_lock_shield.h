#pragma once

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

template <typename T>
class Completion;
class AppLockGuard;
class AppLockScreen;
class QScrollArea;

// The app lock as a state of the window: one widget over the whole content of the main window,
// holding the lock screen. Raised, it hides the page stack and every layer over it and alone takes
// input (AppLockGuard); page moves that complete meanwhile happen beneath it. Only the unlock code
// (lower), the wipe (lowerForSignIn) or the lock screen's own way out remove it. It keeps
// AppLockState::isLockScreenShowing set while it is up.
class AppLockShield : public QWidget {
    Q_OBJECT
public:
    // Makes what the shield shows; the lock screen unless a test says otherwise.
    using ScreenBuilder = std::function<QWidget*()>;

    // Raises the shield over `window`, at once, also while the window is hidden; the one up is
    // kept when there is one. A lock screen that cannot be built leaves the error screen in its
    // place, with no way past it.
    static AppLockShield* raiseOver(QWidget* window, const ScreenBuilder& build = {});
    // The shield up now, or nullptr.
    static AppLockShield* current();
    static bool isUp() { return current() != nullptr; }
    // The shield that holds `widget`, or nullptr.
    static AppLockShield* holding(const QWidget* widget);

    ~AppLockShield() override;

    // The lock screen it shows, or nullptr when that could not be built.
    AppLockScreen* lockScreen() const;
    QWidget* content() const { return m_content; }
    bool isGuarding() const;

    // The right code: what was hidden shows again as it was.
    void lower();
    // After the wipe: the page stack beneath (by now the login page) shows, the layers of the
    // ended session do not.
    void lowerForSignIn();
    // Completes when the shield is lowered: true after the unlock code, false otherwise.
    QCoro::Task<bool> waitLowered();

Q_SIGNALS:
    void lowered(bool unlocked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppLockShield(QWidget* window, const ScreenBuilder& build);
    void finish(bool unlocked);

    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    AppLockGuard* m_guard = nullptr;
    std::shared_ptr<Completion<bool>> m_lowered;
};
