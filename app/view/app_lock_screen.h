#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class AppLockGuard;
class QLabel;

// The full-screen keypad that stands between the user and the application while the app lock is
// on. Pushed with Navigator::pushForResult; the unlock code closes it with the result true, the
// wipe code erases the device's data and replaces the whole stack with the login page. The user
// cannot leave it any other way (Escape and the back keys are swallowed).
class AppLockScreen : public QWidget {
    Q_OBJECT
public:
    // At most this many dots are drawn, however many digits were typed.
    static constexpr int kMaxDots = 8;
    static constexpr int kKeySize = 80;

    explicit AppLockScreen(QWidget* parent = nullptr);
    ~AppLockScreen() override;

    // How many digits have been typed (the digits themselves never leave the screen).
    int enteredLength() const;
    bool isVerifying() const;
    // Whether the screen keeps its window's input to itself now (while it shows).
    bool isGuarding() const;

Q_SIGNALS:
    // The unlock code was typed; the screen closes itself right after.
    void unlocked();
    // The wipe ran; `failures` names what could not be erased (empty when everything went).
    void wipeFinished(const QStringList& failures);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void onNumberTap(int digit);
    void onDelete();
    void onClear();
    QCoro::Task<> verifyPassword();
    void applyTheme();
    void refresh();

    QString m_entered;
    bool m_verifying = false;
    QWidget* m_dots = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    AppLockGuard* m_guard = nullptr;
};
