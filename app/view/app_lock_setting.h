#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class CustomOperationItem;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// Turns the app lock on or off and sets its unlock and wipe codes. Writes nothing itself: the
// codes go to AppLockManager, and only "保存" stores anything. No arguments; pushed as an
// ordinary page.
class AppLockSettingPage : public QWidget {
    Q_OBJECT
public:
    explicit AppLockSettingPage(QWidget* parent = nullptr);
    ~AppLockSettingPage() override;

    bool isLoading() const { return m_loading; }
    bool isLockSwitchOn() const { return m_enabled; }

Q_SIGNALS:
    // The stored state has been read and the form is shown.
    void loaded();
    // A save went through (the page closes right after).
    void saved();

private:
    QCoro::Task<> loadState();
    QCoro::Task<> handleSave();
    QWidget* buildInputCard(const QString& title, QLineEdit* field, bool isWarning);
    void setEnabledFlag(bool enabled);
    void close();

    bool m_enabled = false;
    bool m_loading = true;
    QStackedWidget* m_body = nullptr;
    CustomOperationItem* m_switchRow = nullptr;
    QWidget* m_cards = nullptr;
    QLineEdit* m_unlockField = nullptr;
    QLineEdit* m_destroyField = nullptr;
    QPushButton* m_saveButton = nullptr;
};
