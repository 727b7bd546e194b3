#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QWidget;

// The desktop window and tray layer: the close button hides the window (the process runs on
// with the tray), the tray's click shows it, and its menu offers "显示" and "退出".
class WindowsUtils : public QObject {
    Q_OBJECT
public:
    static inline const QString kTrayTitle = QStringLiteral("Lumora");
    static inline const QString kShowText = QStringLiteral("显示");
    static inline const QString kQuitText = QStringLiteral("退出");
    static inline const QString kPackagedIcon = QStringLiteral(":/assets/app_icon.ico");
    static inline const QString kRelativeIcon = QStringLiteral("assets/app_icon.ico");

    // Turns prevent-close on for `window`: its close button hides it from now on.
    static void initializeWindowManagement(QWidget* window);
    static bool isPreventClose(const QWidget* window);

    // The tray icon file: beside the executable when installed there, else the packaged icon
    // copied into the application data folder, else the relative path.
    static QString extractIcon();
    // Creates the tray icon with its menu for `window`; a desktop without a tray is logged at
    // level e and the window works on. The tray is owned by `window`.
    static QSystemTrayIcon* initSystemTray(QWidget* window);

    // Writes every pending preference to disk, then ends the event loop with code 0.
    static void quitApplication();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowsUtils(QObject* parent) : QObject(parent) {}
};
