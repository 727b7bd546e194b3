#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpacerItem;

// The keypad that stands between the user and the application while the app lock is on, held by
// the window's AppLockShield. The unlock code lowers the shield; the wipe code erases the device's
// data, replaces the whole stack beneath with the login page and lowers the shield over it. The
// user cannot leave it any other way (Escape and the back keys are swallowed).
class AppLockScreen : public QWidget {
    Q_OBJECT
public:
    // At most this many dots are drawn, however many digits were typed.
    static constexpr int kMaxDots = 8;
    static constexpr int kKeySize = 80;
    // The keys shrink to this in a small window, and no further (the shield then scrolls).
    static constexpr int kMinKeySize = 36;

    explicit AppLockScreen(QWidget* parent = nullptr);
    ~AppLockScreen() override;

    // How many digits have been typed (the digits themselves never leave the screen).
    int enteredLength() const;
    bool isVerifying() const;
    // Lays the screen out for `room` (what its holder can give it): the full layout when it
    // fits, else closer rows without the icon, smaller keys, and in a low, wide room the text
    // beside the keypad.
    void fitTo(const QSize& room);
    int keySize() const;
    bool isSideBySide() const;
    // Whether the shield holding the screen keeps its window's input to itself now.
    bool isGuarding() const;

Q_SIGNALS:
    // The unlock code was typed; the screen closes itself right after.
    void unlocked();
    // The wipe ran; `failures` names what could not be erased (empty when everything went).
    void wipeFinished(const QStringList& failures);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onNumberTap(int digit);
    void onDelete();
    void onClear();
    QCoro::Task<> verifyPassword();
    void applyTheme();
    void refresh();

    QString m_entered;
    bool m_verifying = false;
    QBoxLayout* m_outer = nullptr;
    QGridLayout* m_keypad = nullptr;
    QList<QPushButton*> m_keys;
    QSpacerItem* m_iconGap = nullptr;
    QSpacerItem* m_dotsGap = nullptr;
    QSpacerItem* m_split = nullptr;
    QSpacerItem* m_spinnerGap = nullptr;
    QWidget* m_dots = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};
